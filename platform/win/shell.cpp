#include "platform/win/shell.h"

#include "platform/win/winstr.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

HINSTANCE Result(std::intptr_t code) {
    return reinterpret_cast<HINSTANCE>(code);
}

bool Empty(LPCWSTR s) {
    return s == nullptr || *s == 0;
}

// A scheme is a letter, then letters, digits, '+', '-' or '.', then ':'.
// One letter alone would be a drive, not a scheme.
bool IsUrl(std::u16string_view s) {
    const auto colon = s.find(u':');
    if (colon == std::u16string_view::npos || colon < 2)
        return false;
    auto alpha = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (!alpha(s[0]))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char16_t c = s[i];
        if (!alpha(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

} // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        int show) {
    if (!Empty(verb) && std::u16string_view(verb) != u"open")
        return Result(SE_ERR_NOASSOC);
    if (!Empty(parameters) || Empty(file))
        return Result(SE_ERR_NOASSOC);
    const std::string path = WideToUtf8(file);
    std::string dir;
    if (!Empty(directory))
        dir = WideToUtf8(directory);
    // A relative path is relative to the folder the opener starts in.
    const bool url = IsUrl(file);
    const std::string seen = path[0] != '/' && !dir.empty() ? dir + "/" + path : path;
    struct stat st {};
    if (!url && ::stat(seen.c_str(), &st) != 0)
        return Result(errno == ENOENT ? SE_ERR_FNF : SE_ERR_PNF);

    const char* env = std::getenv("CADHOST_OPENER");
    const std::string opener = env != nullptr && *env != 0 ? env : "xdg-open";

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return Result(SE_ERR_OOM);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // The argument vector is the opener and the path: no shell sees either.
    // A path that starts with '-' would read as an option, so it is made
    // explicit as relative to the current folder.
    std::string arg = path;
    if (!arg.empty() && arg[0] == '-')
        arg = "./" + arg;
    char* argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(arg.c_str()), nullptr};
    std::vector<std::string> envText;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp(*e, "CADHOST_SHOW=", 13) != 0)
            envText.emplace_back(*e);
    envText.push_back("CADHOST_SHOW=" + std::to_string(show));
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The opener starts with the signals at their defaults: what this
    // process ignores for its own saves (the file-size signal) is not the
    // opener's business, and an ignored signal would pass on to it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, opener.c_str(), &actions, &attr, argv, envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return Result(rc == ENOENT ? SE_ERR_NOASSOC : SE_ERR_ACCESSDENIED);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Result(SE_ERR_NOASSOC);
    return Result(42);
}
