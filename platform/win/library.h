// Loading libraries at run time: the loader calls of the host's operating
// system over the dynamic linker. A module handle is the address at which the
// library is mapped, as it is on the original system, so code can find its
// own handle from any address inside it.
//
// A library that exports DllMain (C linkage, int(HINSTANCE, DWORD, void*)) is
// told when it is attached (reason 1) on its first load and detached (reason
// 0) before its last free, after its static objects were constructed and
// before they are destroyed.
#pragma once

#include "platform/base/windef.h"

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;

// Loads the library at the path (a name without a folder is searched for
// as the dynamic linker does). Null on failure; each success needs its
// FreeLibrary.
HMODULE LoadLibraryW(LPCWSTR path);
BOOL FreeLibrary(HMODULE module);
// An exported symbol of a library this loader loaded (or of the library that
// holds the address a handle stands for); null when there is none.
FARPROC GetProcAddress(HMODULE module, const char* name);
// The full path of the library, or of the program for a null handle, into a
// buffer of size characters. Returns the characters copied without the
// terminating zero; a path that does not fit is cut to size - 1 characters
// (and the result is size). 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
// The handle of the library (or the program) that holds the address.
HMODULE GetModuleHandleFromAddress(const void* address);

// The module whose resources are looked up when no module is named (the
// class library's resource handle). Null (the default) is the host program.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE resources);
