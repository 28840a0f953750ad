// Special folders and file attributes of the host's operating system.
//
// The folders are host settings with defaults that suit a program installed
// in one tree:
//   CSIDL_PROGRAM_FILES_COMMON  $CADHOST_COMMON_FILES, else "Common Files"
//                               beside the running program
//   CSIDL_APPDATA               $XDG_CONFIG_HOME, else ~/.config
//   CSIDL_PERSONAL              $HOME
#pragma once

#include "platform/base/windef.h"

#include <string>

inline constexpr int MAX_PATH = 260;
// Paths are joined with this separator; registry key paths keep the backslash.
inline constexpr WCHAR kPlatformPathSeparator = u'/';

inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_APPDATA = 26;
inline constexpr int CSIDL_PROGRAM_FILES_COMMON = 43;

// Fills path (room for MAX_PATH characters) with the folder, without a
// trailing separator. False, with path empty, for a folder this system does
// not know, or one whose path does not fit. With create, a missing folder is
// made (with its parents).
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);

inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// The attributes of what the path names (following symbolic links), or
// INVALID_FILE_ATTRIBUTES when there is nothing there or it cannot be seen.
DWORD GetFileAttributesW(LPCWSTR path);

// The process's current folder into a buffer of size characters. Returns the
// characters copied without the terminating zero; when the folder does not
// fit (or size is 0), nothing is copied and the answer is the size needed,
// terminating zero included. 0 on failure.
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
