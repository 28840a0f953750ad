// MESHPORT_LEAK_CHECKER is 1 in builds with the address sanitizer's leak
// checker, whichever compiler made them.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define MESHPORT_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MESHPORT_LEAK_CHECKER 1
#endif
#endif
#ifndef MESHPORT_LEAK_CHECKER
#define MESHPORT_LEAK_CHECKER 0
#endif
