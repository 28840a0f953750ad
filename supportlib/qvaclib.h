// What clients of the support library link against carries QVACLIB_API;
// everything else in the library stays inside it.
#pragma once

#define QVACLIB_API __attribute__((visibility("default")))
