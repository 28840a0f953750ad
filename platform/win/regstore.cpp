#include "platform/win/regstore.h"

#include "platform/win/replacefile.h"
#include "platform/win/termtext.h"
#include "platform/win/winstr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cadreg {

namespace {

struct HivePaths {
    Hive which = Hive::CurrentUser;
    std::string folder; // $XDG_CONFIG_HOME/cadhost
    std::string hive;   // the hive itself
    std::string lock;   // the file every writer locks; never removed, so
                        // all writers always lock the same file
};

LONG statusOf(int err, LONG otherwise) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_OUTOFMEMORY;
    default:
        return otherwise;
    }
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    passwd pw{};
    passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// Looked up on every call, so that a change of XDG_CONFIG_HOME takes effect
// at once, as everything else about the hive does.
bool hivePaths(Hive hive, HivePaths& p) {
    p.which = hive;
    std::string base;
    // Relative values are ignored, as the XDG base directory rules ask.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        std::string home = homeFolder();
        if (home.empty())
            return false;
        base = home + "/.config";
    }
    p.folder = base + "/cadhost";
    p.hive = p.folder + (hive == Hive::ClassesRoot ? "/classes.reg" : "/registry.reg");
    p.lock = p.hive + ".lock";
    return true;
}

std::u16string_view rootName(const HivePaths& p) {
    return p.which == Hive::ClassesRoot ? u"HKEY_CLASSES_ROOT" : u"HKEY_CURRENT_USER";
}

int readWhole(const std::string& path, std::string& out, struct stat& st) {
    out.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = 0;
    if (fstat(fd, &st) != 0) {
        err = errno;
    } else {
        char buf[65536];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, std::size_t(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                err = errno;
                break;
            }
        }
    }
    close(fd);
    return err;
}

int makeFolders(const std::string& folder) {
    for (std::size_t pos = 1;; ++pos) {
        pos = folder.find('/', pos);
        std::string prefix = folder.substr(0, pos);
        if (mkdir(prefix.c_str(), 0700) != 0) {
            if (errno != EEXIST)
                return errno;
            struct stat st;
            if (stat(prefix.c_str(), &st) != 0)
                return errno;
            if (!S_ISDIR(st.st_mode))
                return ENOTDIR;
        }
        if (pos == std::string::npos)
            return 0;
    }
}

class HiveLock {
public:
    HiveLock() = default;
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    ~HiveLock() {
        if (fd >= 0)
            close(fd); // releases the lock
    }

    int acquire(const std::string& path) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno;
        while (flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int err = errno;
                close(fd);
                fd = -1;
                return err;
            }
        }
        return 0;
    }

private:
    int fd = -1;
};

unsigned long long fileTimeOf(const struct stat& st) {
    constexpr unsigned long long kUnixEpochIn1601 = 116444736000000000ull;
    return kUnixEpochIn1601 + (unsigned long long)st.st_mtim.tv_sec * 10000000ull +
           (unsigned long long)st.st_mtim.tv_nsec / 100;
}

std::string describe(const HiveParseError& e) {
    if (e.line == 0)
        return e.reason;
    return "line " + std::to_string(e.line) + ": " + e.reason;
}

// The warning once for each id; the hive is met again on every call.
void warnOnceFor(const std::string& id, const std::string& message) {
    static std::mutex mutex;
    static std::set<std::string> warned;
    std::lock_guard<std::mutex> guard(mutex);
    if (warned.insert(id).second)
        std::fprintf(stderr, "%s\n", TerminalText(message).c_str());
}

// A damaged hive that cannot be set aside: one warning per file (and per
// version of it) is enough.
void warnOnce(const std::string& hive, const struct stat& st, const std::string& message) {
    warnOnceFor(hive + '|' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
                    std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
                    std::to_string(st.st_mtim.tv_nsec),
                message);
}

// A hive that is there but cannot be read (a folder, a folder on its path
// that is a file, no permission) would otherwise leave the user with the
// defaults and no word why: one warning for each hive and reason.
void warnUnreadable(const HivePaths& p, int err) {
    warnOnceFor(p.hive + "|unreadable:" + std::to_string(err),
                "cadhost: the registry hive " + p.hive + " cannot be read (" + std::strerror(err) +
                    "); its settings are ignored");
}

// Moves a damaged hive out of the way under a name that no earlier damaged
// copy has, so that nothing the user may still want is ever overwritten.
// Runs under the hive's lock.
int setAside(const HivePaths& p, const struct stat& st, const HiveParseError& e) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // A link stays where it is; the damaged file it points to is moved.
    std::string damaged;
    if (int err = cadfs::FollowLinks(p.hive, damaged))
        return err;
    std::string base = damaged + ".damaged-" + stamp;
    std::string keptAs;
    for (int n = 1;; ++n) {
        keptAs = n == 1 ? base : base + '-' + std::to_string(n);
        struct stat other;
        if (lstat(keptAs.c_str(), &other) != 0 && errno == ENOENT)
            break;
        if (n == 1000)
            return EEXIST;
    }
    int err = rename(damaged.c_str(), keptAs.c_str()) == 0 ? 0 : errno;
    if (err == 0)
        std::fprintf(stderr,
                     "cadhost: the registry hive %s is damaged (%s); it is kept as %s and the "
                     "settings start afresh\n",
                     TerminalText(p.hive).c_str(), TerminalText(describe(e)).c_str(),
                     TerminalText(keptAs).c_str());
    else
        warnOnce(p.hive, st,
                 "cadhost: the registry hive " + p.hive + " is damaged (" + describe(e) +
                     ") and cannot be set aside (" + std::strerror(err) +
                     "); its settings are ignored");
    return err;
}

// Writes the new hive beside the old one and renames it over it, so that a
// reader sees either the old file or the new one, never a part of either.
// A hive that is a link keeps the link; the file it points to is replaced.
int replaceHive(const HivePaths& p, const std::string& text) {
    cadfs::ReplaceFile file;
    if (int err = file.Begin(p.hive, 0600))
        return err == cadfs::kNotRegularFile ? EACCES : err;
    if (int err = file.Write(text.data(), text.size()))
        return err;
    return file.Commit();
}

// Read-only by its mode: access() would let root write over a hive its
// owner has made read-only.
bool isReadOnly(const std::string& hive, const struct stat& st) {
    return (st.st_mode & S_IWUSR) == 0 || access(hive.c_str(), W_OK) != 0;
}

void clear(RegKeyNode& root) {
    root.values.clear();
    root.subkeys.clear();
}

} // namespace

LONG loadHive(Hive hive, RegKeyNode& root, unsigned long long* lastWrite) {
    clear(root);
    if (lastWrite)
        *lastWrite = 0;
    HivePaths p;
    if (!hivePaths(hive, p))
        return ERROR_SUCCESS; // nowhere to keep settings: there are none
    std::string text;
    struct stat st {};
    int err = readWhole(p.hive, text, st);
    if (err == ENOENT)
        return ERROR_SUCCESS;
    if (err == ENOTDIR) {
        // No hive can be there; the settings are the defaults, as before
        // the first one is stored, but the user hears why.
        warnUnreadable(p, err);
        return ERROR_SUCCESS;
    }
    if (err != 0) {
        warnUnreadable(p, err);
        return statusOf(err, ERROR_READ_FAULT);
    }
    HiveParseError e;
    if (parseHive(text, root, e, rootName(p))) {
        if (lastWrite)
            *lastWrite = fileTimeOf(st);
        return ERROR_SUCCESS;
    }
    clear(root);

    // Damaged. Look again under the lock: a writer may have replaced the
    // file since, and then it is the writer's file that must be read, not
    // set aside.
    HiveLock lock;
    err = lock.acquire(p.lock);
    if (err == 0) {
        err = readWhole(p.hive, text, st);
        if (err == ENOENT)
            return ERROR_SUCCESS;
        if (err == 0) {
            if (parseHive(text, root, e, rootName(p))) {
                if (lastWrite)
                    *lastWrite = fileTimeOf(st);
                return ERROR_SUCCESS;
            }
            clear(root);
            setAside(p, st, e);
            return ERROR_SUCCESS;
        }
    }
    warnOnce(p.hive, st,
             "cadhost: the registry hive " + p.hive + " is damaged (" + describe(e) +
                 ") and cannot be set aside (" + std::strerror(err) +
                 "); its settings are ignored");
    return ERROR_SUCCESS;
}

LONG updateHive(Hive hive, const std::function<LONG(RegKeyNode& root, bool& changed)>& edit) {
    HivePaths p;
    if (!hivePaths(hive, p))
        return ERROR_PATH_NOT_FOUND;
    if (int err = makeFolders(p.folder))
        return statusOf(err, ERROR_WRITE_FAULT);
    HiveLock lock;
    if (int err = lock.acquire(p.lock))
        return statusOf(err, ERROR_WRITE_FAULT);

    RegKeyNode root;
    std::string text;
    struct stat st {};
    int err = readWhole(p.hive, text, st);
    if (err != 0 && err != ENOENT) {
        warnUnreadable(p, err);
        return statusOf(err, ERROR_READ_FAULT);
    }
    if (err == 0) {
        HiveParseError e;
        if (!parseHive(text, root, e, rootName(p))) {
            clear(root);
            // Never written over: a damaged hive that cannot be moved aside
            // makes the change fail.
            if (int moved = setAside(p, st, e))
                return statusOf(moved, ERROR_WRITE_FAULT);
        } else if (isReadOnly(p.hive, st)) {
            // A hive made read-only is not replaced behind its owner's back.
            return ERROR_ACCESS_DENIED;
        }
    }

    bool changed = false;
    LONG status = edit(root, changed);
    if (status != ERROR_SUCCESS || !changed)
        return status;
    return statusOf(replaceHive(p, writeHive(root, WideToUtf8(rootName(p)))), ERROR_WRITE_FAULT);
}

} // namespace cadreg
