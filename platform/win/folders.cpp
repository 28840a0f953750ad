/*
 * Answers Windows folder and file-attribute calls with POSIX calls and environment variables. A
 * folder request is worked out as a UTF-8 path, then converted and measured against MAX_PATH
 * before anything is made on disk, so a path that does not fit leaves no new folders behind. The
 * caller's buffer is filled last.
 */
#include "platform/win/folders.h"

#include "platform/win/winstr.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ProgramFolder() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating zero, so the length comes from its result.
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    // "/opt/cad/app" gives "/opt/cad", but "/app" keeps its slash and gives "/".
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string FromEnv(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

std::string FolderFor(int csidl) {
    std::string path;
    switch (csidl) {
    case CSIDL_PROGRAM_FILES_COMMON:
        path = FromEnv("CADHOST_COMMON_FILES");
        if (path.empty()) {
            path = ProgramFolder();
            if (!path.empty())
                path += path.back() == '/' ? "Common Files" : "/Common Files";
        }
        break;
    case CSIDL_APPDATA:
        path = FromEnv("XDG_CONFIG_HOME");
        if (path.empty() && !FromEnv("HOME").empty())
            path = FromEnv("HOME") + "/.config";
        break;
    case CSIDL_PERSONAL:
        path = FromEnv("HOME");
        break;
    default:
        break;
    }
    // Stops at one character so that the root "/" survives; "/home/u//" becomes "/home/u".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool MakeFolders(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Parents come first: with just "/a" present, "/a/b/c" recurses to make "/a/b", then makes
    // "c".
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    // Another process may make the folder after the stat above, so EEXIST is no failure.
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

} // namespace

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int csidl, BOOL create) {
    if (path == nullptr)
        return 0;
    path[0] = 0;
    const std::string folder = FolderFor(csidl);
    const std::u16string wide = Utf8ToWide(folder);
    // MAX_PATH includes the terminating zero, so 259 units is the longest path that fits.
    if (folder.empty() || wide.size() >= static_cast<size_t>(MAX_PATH))
        return 0;
    if (create && !MakeFolders(folder))
        return 0;
    wide.copy(path, wide.size());
    path[wide.size()] = 0;
    return 1;
}

DWORD GetFileAttributesW(LPCWSTR path) {
    if (path == nullptr || *path == 0)
        return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (::stat(WideToUtf8(path).c_str(), &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    DWORD attrs = 0;
    if (S_ISDIR(st.st_mode))
        attrs |= FILE_ATTRIBUTE_DIRECTORY;
    // Mode 0444 counts as read-only, 0644 does not; whether this process may write plays no part.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attrs |= FILE_ATTRIBUTE_READONLY;
    return attrs != 0 ? attrs : FILE_ATTRIBUTE_NORMAL;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr)
        return 0;
    const std::u16string wide = Utf8ToWide(cwd);
    std::free(cwd);
    // "/tmp" needs a size of 5: size 4 returns 5 and copies nothing, size 5 copies and returns 4.
    if (buffer == nullptr || wide.size() >= size)
        return static_cast<DWORD>(wide.size() + 1);
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = 0;
    return static_cast<DWORD>(wide.size());
}
