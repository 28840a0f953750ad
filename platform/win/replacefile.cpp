#include "platform/win/replacefile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cadfs {

namespace {

// The temporaries that exist right now, for the signal handlers: fixed
// storage, so that the handler reads it without allocating or locking.
struct LiveTemp {
    std::atomic<bool> live{false};
    char path[PATH_MAX];
};
constexpr int kSlots = 32;
LiveTemp g_live[kSlots];
std::atomic<bool> g_claimed[kSlots];

extern "C" void RemoveTempsAndDie(int sig) {
    for (LiveTemp& t : g_live)
        if (t.live.load())
            ::unlink(t.path);
    ::signal(sig, SIG_DFL);
    ::raise(sig); // delivered when the handler returns: the default end
}

// Looked at on every replacement rather than once: a program may change
// its dispositions, and a forked child starts with its parent's.
void InstallHandlers() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A program's own handler, or a signal ignored on purpose (nohup), is
        // left as it is.
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
            (old.sa_flags & SA_SIGINFO) != 0)
            continue;
        struct sigaction sa {};
        sa.sa_handler = RemoveTempsAndDie;
        sigemptyset(&sa.sa_mask);
        for (int other : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&sa.sa_mask, other);
        ::sigaction(sig, &sa, nullptr);
    }
    struct sigaction old {};
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
        (old.sa_flags & SA_SIGINFO) == 0)
        ::signal(SIGXFSZ, SIG_IGN);
}

// -1 when the table is full (more temporaries at once than slots): that one
// is then not removed by a signal.
int Claim(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (g_claimed[i].compare_exchange_strong(expected, true)) {
            std::memcpy(g_live[i].path, path.c_str(), path.size() + 1);
            g_live[i].live.store(true);
            return i;
        }
    }
    return -1;
}

void Release(int slot) {
    if (slot < 0)
        return;
    g_live[slot].live.store(false);
    g_claimed[slot].store(false);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::string_view kTempMark = ".~";
constexpr std::string_view kTempEnd = ".tmp";

// The process id in a name of our temporary pattern for `base`
// (base.~PID-N.tmp), or 0 when the name is not one.
pid_t TempOwner(std::string_view name, std::string_view base) {
    if (name.size() <= base.size() + kTempMark.size() + kTempEnd.size() ||
        name.substr(0, base.size()) != base ||
        name.substr(base.size(), kTempMark.size()) != kTempMark ||
        name.substr(name.size() - kTempEnd.size()) != kTempEnd)
        return 0;
    std::string_view middle = name.substr(base.size() + kTempMark.size());
    middle.remove_suffix(kTempEnd.size());
    const std::size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size())
        return 0;
    long long pid = 0;
    for (std::size_t i = 0; i < middle.size(); ++i) {
        if (i == dash)
            continue;
        if (middle[i] < '0' || middle[i] > '9')
            return 0;
        if (i < dash && (pid = pid * 10 + (middle[i] - '0')) > INT_MAX)
            return 0;
    }
    return pid_t(pid);
}

// Temporaries of ours beside the target whose writer is gone (killed
// outright, or the machine went down) would otherwise stay for ever.
void RemoveStaleTemps(const std::string& target) {
    const std::string folder = FolderOf(target), base = BaseOf(target);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* e = ::readdir(dir)) {
        const pid_t owner = TempOwner(e->d_name, base);
        if (owner <= 0 || owner == ::getpid())
            continue;
        if (::kill(owner, 0) == 0 || errno != ESRCH)
            continue; // its writer may still be at work
        const std::string path = folder + "/" + e->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}

} // namespace

std::string ReplaceErrorText(int err) {
    switch (err) {
    case 0:
        return "no error";
    case kNotRegularFile:
        return "not a regular file (a device, FIFO or socket is never replaced)";
    case ENOSPC:
    case EDQUOT:
        return "disk full";
    case EACCES:
    case EPERM:
    case EROFS:
        return "access denied";
    case EISDIR:
        return "is a folder";
    default: {
        std::string text = std::strerror(err);
        if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
            text[0] = char(text[0] - 'A' + 'a');
        return text;
    }
    }
}

int FollowLinks(const std::string& path, std::string& resolved) {
    resolved = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0; // what is not there is created under this name
        std::string link(std::size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(resolved.c_str(), link.data(), link.size());
        if (n < 0)
            return errno;
        if (std::size_t(n) >= link.size())
            return ENAMETOOLONG; // the link changed while it was read
        link.resize(std::size_t(n));
        if (link.empty())
            return ENOENT;
        resolved = link[0] == '/' || resolved.find('/') == std::string::npos
                       ? link
                       : resolved.substr(0, resolved.rfind('/') + 1) + link;
    }
    return ELOOP;
}

ReplaceFile::~ReplaceFile() {
    Abandon();
}

int ReplaceFile::Begin(const std::string& target, mode_t newMode) {
    Abandon();
    if (target.empty())
        return ENOENT;
    if (int err = FollowLinks(target, target_))
        return err;

    struct stat st {};
    bool exists = false;
    if (::lstat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (!S_ISREG(st.st_mode))
            return kNotRegularFile;
        exists = true;
        mode_ = st.st_mode & 0777;
    } else if (errno != ENOENT) {
        return errno;
    }

    InstallHandlers();
    RemoveStaleTemps(target_);

    // An existing file's bits are set at the end; until then the temporary
    // stays writable by name for writers that open it themselves.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = target_ + std::string(kTempMark) + std::to_string(::getpid()) + "-" +
                std::to_string(counter.fetch_add(1) + 1) + std::string(kTempEnd);
        // Known to the handlers before it exists, so no signal can leave it.
        slot_ = Claim(temp_);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     exists ? mode_t(0600) : newMode);
        if (fd_ >= 0)
            break;
        const int err = errno;
        Release(slot_);
        slot_ = -1;
        if (err != EEXIST) {
            temp_.clear();
            return err;
        }
    }
    if (fd_ < 0) {
        temp_.clear();
        return EEXIST;
    }
    if (!exists) {
        // The mode the umask left, kept as it is.
        if (::fstat(fd_, &st) == 0)
            mode_ = st.st_mode & 0777;
        else
            mode_ = newMode & 0777;
    }
    return 0;
}

int ReplaceFile::Write(const void* data, std::size_t size) {
    if (fd_ < 0)
        return EBADF;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        size -= std::size_t(n);
    }
    return 0;
}

int ReplaceFile::Commit() {
    if (fd_ < 0)
        return EBADF;
    int err = 0;
    if (::fchmod(fd_, mode_) != 0)
        err = errno;
    if (err == 0 && ::fsync(fd_) != 0)
        err = errno;
    if (::close(fd_) != 0 && err == 0)
        err = errno;
    fd_ = -1;
    if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0)
        err = errno;
    if (err != 0) {
        Abandon();
        return err;
    }
    Release(slot_);
    slot_ = -1;
    temp_.clear();
    // The rename itself becomes durable with the folder; a folder that
    // cannot be synced still holds the new file, so this is best effort.
    const int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

void ReplaceFile::Abandon() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    Release(slot_);
    slot_ = -1;
}

} // namespace cadfs
