// meshport convert and info, run as a user runs them.
#include "formats/stlmodel.h"
#include "platform/win/winstr.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The status is the exit code, or -1 when the child did not exit normally, for instance when a
// signal ended it.
struct Result {
    int status = -1;
    std::string out, err;
};

// Reads the bytes unchanged; a file that cannot be opened gives an empty string, so a check for
// content fails rather than the helper.
std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs meshport with an argument vector; fileSizeLimit > 0 caps the size of
// files the child may write, which makes its writes fail part way.
Result Meshport(const std::vector<std::string>& args, const fs::path& dir, long fileSizeLimit = 0) {
    // The output files lie in the test's own folder, which is why Leftovers passes over them. Each
    // run truncates them, so a result holds the output of one run only.
    fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        if (fileSizeLimit > 0) {
            // By default the signal for exceeding the limit would kill the child. Ignored, it lets
            // the write fail with an error that meshport can report, and the ignoring survives
            // execv, as the limit does.
            signal(SIGXFSZ, SIG_IGN);
            rlimit r{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        std::vector<char*> argv;
        std::string exe = MESHPORT_EXE;
        argv.push_back(exe.data());
        // execv takes pointers to writable characters, so the arguments are copied; the copy has
        // to live until the call.
        std::vector<std::string> copy = args;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // Reached only if execv failed. The child is a copy of the test program and must end here,
        // without running the remaining tests or flushing the parent's buffered output a second
        // time.
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    Result r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

class MeshportCli : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time apart. Removing the folder
        // first clears what an earlier process with the same id may have left.
        dir = fs::temp_directory_path() /
              ("meshport-cli-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Names everything in the folder except the captured output, so that a test can show that a
    // run left no stray file. The order is the directory's, not sorted.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir)) {
            std::string n = e.path().filename().string();
            if (n != "stdout.txt" && n != "stderr.txt")
                names.push_back(n);
        }
        return names;
    }

    fs::path dir;
};

const std::string kBracket = std::string(MESHPORT_EXAMPLES) + "/bracket.stl";
const std::string kTorus = std::string(MESHPORT_EXAMPLES) + "/torus.stl";

TEST_F(MeshportCli, InfoDescribesEachFormat) {
    Result bin = Meshport({"info", kTorus, "--json"}, dir);
    ASSERT_EQ(bin.status, 0) << bin.err;
    EXPECT_NE(bin.out.find("\"format\": \"binary\""), std::string::npos) << bin.out;
    EXPECT_NE(bin.out.find("\"triangles\": 784"), std::string::npos) << bin.out;
    // The counts fit a closed torus, which has half as many corners as triangles: 784 / 2 = 392.
    EXPECT_NE(bin.out.find("\"distinct_vertices\": 392"), std::string::npos) << bin.out;

    Result ascii = Meshport({"info", kBracket, "--json"}, dir);
    ASSERT_EQ(ascii.status, 0) << ascii.err;
    // The whole line is compared, so the order of the keys and the spacing are fixed too, not just
    // the values.
    EXPECT_EQ(ascii.out, "{\"result\": 0, \"format\": \"ascii\", \"name\": \"bracket\", "
                         "\"triangles\": 24, \"distinct_vertices\": 14, "
                         "\"non_finite_left_out\": 0, \"bbox\": [0, 0, 0, 40, 20, 30]}\n");

    fs::path obj = dir / "bracket.obj";
    ASSERT_EQ(Meshport({"convert", kBracket, obj.string()}, dir).status, 0);
    Result o = Meshport({"info", obj.string(), "--json"}, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    // After the conversion only the format and the name differ: the geometry is the same, but the
    // name "bracket" does not come back from the OBJ file.
    EXPECT_EQ(o.out, "{\"result\": 0, \"format\": \"obj\", \"name\": \"\", \"triangles\": 24, "
                     "\"distinct_vertices\": 14, \"non_finite_left_out\": 0, "
                     "\"bbox\": [0, 0, 0, 40, 20, 30]}\n");
}

TEST_F(MeshportCli, BadInputGetsOneLineAndStatusOne) {
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the child reads it.
    std::ofstream(dir / "notes.stl") << "these are my notes\n";
    std::ofstream(dir / "empty.stl");
    fs::create_directory(dir / "folder.stl");
    struct Case {
        std::string file, reason;
        int result;
    } cases[] = {
        {(dir / "missing.stl").string(), "file not found", 76},
        {(dir / "notes.stl").string(), "not an STL file", 3},
        {(dir / "empty.stl").string(), "not an STL file", 3},
        {(dir / "folder.stl").string(), "is a directory", 72},
    };
    for (const Case& c : cases) {
        Result r = Meshport({"info", c.file, "--json"}, dir);
        EXPECT_EQ(r.status, 1) << c.file;
        // A failed info run still prints its JSON to standard output, with null for what is not
        // known, while the reason goes to standard error.
        EXPECT_EQ(r.err, "meshport: " + c.file + ": " + c.reason + "\n");
        EXPECT_NE(r.out.find("\"result\": " + std::to_string(c.result) + ", \"format\": null"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\"bbox\": null"), std::string::npos) << r.out;

        Result conv = Meshport({"convert", c.file, (dir / "out.stl").string()}, dir);
        EXPECT_EQ(conv.status, 1) << c.file;
        EXPECT_EQ(conv.err, "meshport: " + c.file + ": " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.stl"));
    }
}

// The torus goes from binary STL to ASCII, to OBJ and back to binary, each step reading what the
// one before wrote.
TEST_F(MeshportCli, ConvertRoundTripsThroughEveryForm) {
    fs::path a = dir / "a.stl", b = dir / "b.obj", c = dir / "c.stl";
    ASSERT_EQ(Meshport({"convert", kTorus, a.string(), "--ascii"}, dir).status, 0);
    ASSERT_EQ(Meshport({"convert", a.string(), b.string()}, dir).status, 0);
    ASSERT_EQ(Meshport({"convert", b.string(), c.string(), "--binary"}, dir).status, 0);
    CQvStlModel orig, back;
    ASSERT_EQ(orig.ReadStl(Utf8ToWide(kTorus)), 0);
    ASSERT_EQ(back.ReadStl(Utf8ToWide(c.string())), 0);
    EXPECT_TRUE(back.LastReadWasBinary());
    // Has to stop the test on a mismatch, since the loop below indexes both models by one count.
    ASSERT_EQ(back.Triangles().count(), orig.Triangles().count());
    // Six decimals in the text forms: the corners come back within that.
    for (uint32_t i = 0; i < orig.Triangles().count(); ++i)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(back.Triangles().at(i).vertex(k)[j],
                            orig.Triangles().at(i).vertex(k)[j], 1e-5);
    // Binary STL has an 80-byte header, a 4-byte count and 50 bytes per triangle: 84 + 50 * 784 =
    // 39284 for the torus.
    EXPECT_EQ(fs::file_size(c), 84u + 50u * orig.Triangles().count());
}

TEST_F(MeshportCli, FailedWriteLeavesTheOldFileAndNoTemporary) {
    fs::path out = dir / "keep.stl";
    std::ofstream(out) << "precious";
    // The child may write at most 4 KB: the ASCII form of the torus is far more.
    Result r = Meshport({"convert", kTorus, out.string(), "--ascii"}, dir, 4096);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("meshport: " + out.string() + ": "), std::string::npos) << r.err;
    // The old content must survive a write that broke off part way, so the target may not be
    // truncated before the new content is complete.
    EXPECT_EQ(Slurp(out), "precious");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"keep.stl"});

    Result nodir = Meshport({"convert", kTorus, (dir / "no" / "such" / "x.stl").string()}, dir);
    EXPECT_EQ(nodir.status, 1);
    // The missing folders are not created either; "no" would show up in this list.
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"keep.stl"});
}

TEST_F(MeshportCli, HelpAndUsage) {
    for (auto args :
         {std::vector<std::string>{"--help"}, {"convert", "--help"}, {"info", "--help"}}) {
        Result r = Meshport(args, dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("usage: meshport"), std::string::npos) << r.out;
    }
    // Misuse gives status 2, apart from the 1 of a run that failed on its files: here an unknown
    // command, a missing output and an output ending that convert does not accept.
    EXPECT_EQ(Meshport({"frobnicate"}, dir).status, 2);
    EXPECT_EQ(Meshport({"convert", kTorus}, dir).status, 2);
    EXPECT_EQ(Meshport({"convert", kTorus, (dir / "x.dwg").string()}, dir).status, 2);
    EXPECT_FALSE(fs::exists(dir / "x.dwg"));
}

} // namespace
