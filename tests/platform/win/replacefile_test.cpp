// Replacing a file in one step, against the real file system: what is
// renamed over and what is refused, links, permission bits, leftovers of
// earlier runs, and a program stopped while it writes.
#include "platform/win/replacefile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "replacefile.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void put(const std::string& name, const std::string& text, mode_t mode = 0644) const {
        { std::ofstream(path(name), std::ios::binary) << text; }
        ::chmod(path(name).c_str(), mode);
    }
    std::string get(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        if (!in)
            return "<missing>";
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_))
            out.insert(e.path().filename().string());
        return out;
    }
    // Replaces name with text; the status of the first step that failed.
    static int replace(const std::string& target, const std::string& text) {
        cadfs::ReplaceFile file;
        if (int err = file.Begin(target))
            return err;
        if (int err = file.Write(text.data(), text.size()))
            return err;
        return file.Commit();
    }

    std::string dir_;
};

// Runs body in a child process; its exit code, or 1000 + the signal that
// ended it.
int inChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST_F(ReplaceFileTest, OnlyARegularFileOrAMissingNameIsRenamedOver) {
    // Nodes made here, never the system's own: the numbers of the null
    // device, so that a write into it could not hurt either.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0)
        << std::strerror(errno);
    fs::create_directory(path("folder"));
    put("plain", "old");
    struct Case {
        std::string name;
        int result;
        std::string after;
        fs::file_type type;
    } cases[] = {
        {"missing", 0, "new", fs::file_type::regular},
        {"plain", 0, "new", fs::file_type::regular},
        {"fifo", cadfs::kNotRegularFile, "", fs::file_type::fifo},
        {"null", cadfs::kNotRegularFile, "", fs::file_type::character},
        {"folder", EISDIR, "", fs::file_type::directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replace(path(c.name), "new"), c.result);
        EXPECT_EQ(fs::symlink_status(path(c.name)).type(), c.type);
        if (c.type == fs::file_type::regular) {
            EXPECT_EQ(get(c.name), c.after);
        }
    }
    EXPECT_EQ(names(), (std::set<std::string>{"fifo", "folder", "missing", "null", "plain"}));
    EXPECT_NE(cadfs::ReplaceErrorText(cadfs::kNotRegularFile).find("not a regular file"),
              std::string::npos);
}

TEST_F(ReplaceFileTest, ALinkIsFollowedAndStays) {
    fs::create_directory(path("real"));
    put("real/target", "old");
    struct Case {
        const char* link;
        const char* to;       // what the link holds
        const char* replaced; // the file that gets the new content
    } cases[] = {
        {"relative", "real/target", "real/target"},
        {"absolute", nullptr, "real/target"},
        {"chain", "relative", "real/target"},
        {"dangling", "real/not-yet", "real/not-yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string to = c.to != nullptr ? c.to : path("real/target");
        fs::create_symlink(to, path(c.link));
        ASSERT_EQ(replace(path(c.link), std::string("via ") + c.link), 0);
        ASSERT_TRUE(fs::is_symlink(path(c.link)));
        EXPECT_EQ(fs::read_symlink(path(c.link)), to);
        EXPECT_EQ(get(c.replaced), std::string("via ") + c.link);
    }
    EXPECT_EQ(names(),
              (std::set<std::string>{"absolute", "chain", "dangling", "real", "relative"}));
    std::set<std::string> real;
    for (const auto& e : fs::directory_iterator(path("real")))
        real.insert(e.path().filename().string());
    EXPECT_EQ(real, (std::set<std::string>{"not-yet", "target"}));

    // A cycle of links is refused, not followed for ever.
    fs::create_symlink("loop-b", path("loop-a"));
    fs::create_symlink("loop-a", path("loop-b"));
    EXPECT_EQ(replace(path("loop-a"), "x"), ELOOP);
}

TEST_F(ReplaceFileTest, ThePermissionBitsOfTheOldFileStay) {
    const mode_t mask = ::umask(022);
    for (mode_t mode : {0600, 0640, 0444, 0755}) {
        SCOPED_TRACE(mode);
        put("f", "old", mode);
        ASSERT_EQ(replace(path("f"), "new"), 0);
        struct stat st {};
        ASSERT_EQ(::stat(path("f").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(get("f"), "new");
    }
    // A new file gets what the umask leaves of the mode asked for.
    ASSERT_EQ(replace(path("fresh"), "x"), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path("fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ::umask(mask);
}

TEST_F(ReplaceFileTest, TemporariesOfProgramsThatAreGoneAreRemovedAtTheNextSave) {
    // A process id that is surely not running: a child that has ended.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone);
    put("d.dxf", "old");
    const std::set<std::string> kept = {
        "d.dxf.~1-3.tmp",                // its writer (init) still runs
        "d.dxf.~" + dead + "-x.tmp",     // not our pattern
        "d.dxf.~" + dead + ".tmp",       // not our pattern
        "other.dxf.~" + dead + "-1.tmp", // beside another target
        "d.dxf.bak",
    };
    for (const std::string& n : kept)
        put(n, "keep");
    put("d.dxf.~" + dead + "-1.tmp", "stale");
    put("d.dxf.~" + dead + "-27.tmp", "stale");

    ASSERT_EQ(replace(path("d.dxf"), "new"), 0);
    std::set<std::string> expected = kept;
    expected.insert("d.dxf");
    EXPECT_EQ(names(), expected);
}

TEST_F(ReplaceFileTest, AStopSignalRemovesTheTemporary) {
    put("drawing.dxf", "old");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const std::string target = path("drawing.dxf");
        const int ended = inChild([&] {
            cadfs::ReplaceFile file;
            if (file.Begin(target) != 0 || file.Write("half", 4) != 0)
                return 1;
            if (::access(file.TempPath().c_str(), F_OK) != 0)
                return 2;
            ::raise(sig);
            return 3; // not reached: the signal ends the program
        });
        EXPECT_EQ(ended, 1000 + sig);
        EXPECT_EQ(names(), std::set<std::string>{"drawing.dxf"});
        EXPECT_EQ(get("drawing.dxf"), "old");
    }
}

TEST_F(ReplaceFileTest, AWritePastTheFileSizeLimitFailsInsteadOfKilling) {
    put("big.stl", "old");
    const std::string target = path("big.stl");
    const int ended = inChild([&] {
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit small{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
            return 1;
        cadfs::ReplaceFile file;
        if (file.Begin(target) != 0)
            return 2;
        const std::string block(64 * 1024, 'x');
        return file.Write(block.data(), block.size()) == EFBIG ? 0 : 3;
    });
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(names(), std::set<std::string>{"big.stl"});
    EXPECT_EQ(get("big.stl"), "old");
    EXPECT_EQ(cadfs::ReplaceErrorText(EFBIG), "file too large");
}

} // namespace
