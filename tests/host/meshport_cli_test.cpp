// meshport convert and info, run as a user runs them.
#include "formats/stlmodel.h"
#include "platform/win/winstr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// How one meshport run ended. The status is the exit code, or -1 when a signal ended the child, so
// a run stopped by its alarm or by SIGXFSZ cannot be mistaken for the 0, 1 or 2 the tests expect.
struct Result {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened gives an empty string, the same as an empty file, so a test that
// cares about the difference has to check that the file exists as well.
std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs meshport with an argument vector; fileSizeLimit > 0 caps the size of
// files the child may write, which makes its writes fail part way (with
// SIGXFSZ ignored unless told otherwise, as a shell would have it). inDir
// runs it in dir, for relative names. A child that hangs is ended after a
// while rather than the test.
Result Meshport(const std::vector<std::string>& args, const fs::path& dir, long fileSizeLimit = 0,
                bool ignoreSizeSignal = true, bool inDir = false) {
    // The child's output goes to files rather than pipes, so it cannot block on a full pipe while
    // the parent only waits. Each run truncates both files, and Leftovers skips their two names.
    fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        // The paths opened below are built from dir, so dir has to be absolute when inDir is set;
        // a relative one would be looked up again from inside itself.
        if (inDir && chdir(dir.c_str()) != 0)
            _exit(126);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        // A pending alarm survives execv, so SIGALRM ends a meshport that hangs. The parent then
        // sees a child that did not exit and reports -1.
        alarm(30);
        // Both the limit and an ignored signal are inherited through execv. With SIG_IGN a write
        // past the limit returns an error that meshport can report; with SIG_DFL the signal kills
        // it unless meshport changes that itself. The limit is per file and covers the two
        // captured streams too.
        if (fileSizeLimit > 0) {
            signal(SIGXFSZ, ignoreSizeSignal ? SIG_IGN : SIG_DFL);
            rlimit r{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        // execv wants pointers to writable characters, so the arguments are copied first. The
        // pointers lead into exe and copy, and neither may be changed or destroyed before the
        // call.
        std::vector<char*> argv;
        std::string exe = MESHPORT_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // This is reached only if execv failed. _exit skips the exit handlers and stream buffers
        // inherited from the test process, which would otherwise run or be flushed twice.
        _exit(127);
    }
    int st = 0;
    // The capture files are read only after the child has ended, so they hold all it wrote.
    waitpid(pid, &st, 0);
    Result r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

// Gives each test an empty folder of its own, which serves as work area and as evidence: tests
// compare its whole contents to prove that a command left nothing unexpected behind.
class MeshportCli : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name together keep tests apart when several processes run
        // at the same time.
        dir = fs::temp_directory_path() /
              ("meshport-cli-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reached TearDown, and process ids are reused, so a folder of
        // the same name may still be there with old files in it.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Lists the names directly in dir, folders included but not what they hold. The directory
    // iterator promises no order, so a test that expects more than one name sorts the result
    // before comparing.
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

// The tests lean on the contents of both examples: the bracket is ASCII with 24 triangles and 14
// distinct vertices, the torus is binary with 784 and 392. Replacing either file means changing
// the numbers below.
const std::string kBracket = std::string(MESHPORT_EXAMPLES) + "/bracket.stl";
const std::string kTorus = std::string(MESHPORT_EXAMPLES) + "/torus.stl";

TEST_F(MeshportCli, InfoDescribesEachFormat) {
    // The counts fit a closed torus, where vertices - edges + faces is 0 and edges are 3/2 of the
    // faces, so faces are twice the vertices: 784 = 2 x 392.
    Result bin = Meshport({"info", kTorus, "--json"}, dir);
    ASSERT_EQ(bin.status, 0) << bin.err;
    EXPECT_NE(bin.out.find("\"format\": \"binary\""), std::string::npos) << bin.out;
    EXPECT_NE(bin.out.find("\"triangles\": 784"), std::string::npos) << bin.out;
    EXPECT_NE(bin.out.find("\"distinct_vertices\": 392"), std::string::npos) << bin.out;

    Result ascii = Meshport({"info", kBracket, "--json"}, dir);
    ASSERT_EQ(ascii.status, 0) << ascii.err;
    EXPECT_EQ(ascii.out, "{\"result\": 0, \"format\": \"ascii\", \"name\": \"bracket\", "
                         "\"triangles\": 24, \"distinct_vertices\": 14, "
                         "\"non_finite_left_out\": 0, \"bbox\": [0, 0, 0, 40, 20, 30], "
                         "\"notes\": [{\"kind\": \"ascii\", \"level\": \"info\", "
                         "\"message\": \"read as ASCII STL\", \"numbers\": {}}, "
                         "{\"kind\": \"binary-size\", \"level\": \"info\", "
                         "\"message\": \"as binary STL, size 6524 is not 84 + 50 x 544367988 = "
                         "27218399484\", \"numbers\": {\"count\": 544367988, \"size\": 6524, "
                         "\"expected\": 27218399484, \"difference\": -27218392960}}, "
                         "{\"kind\": \"endsolid\", \"level\": \"info\", "
                         "\"message\": \"read 24 facets up to `endsolid` at line 170\", "
                         "\"numbers\": {\"line\": 170, \"facets_read\": 24}}]}\n");

    // The same mesh as OBJ keeps its counts and box, but the name comes back empty and the notes
    // hold only the OBJ line, with none of the STL checks.
    fs::path obj = dir / "bracket.obj";
    ASSERT_EQ(Meshport({"convert", kBracket, obj.string()}, dir).status, 0);
    Result o = Meshport({"info", obj.string(), "--json"}, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "{\"result\": 0, \"format\": \"obj\", \"name\": \"\", \"triangles\": 24, "
                     "\"distinct_vertices\": 14, \"non_finite_left_out\": 0, "
                     "\"bbox\": [0, 0, 0, 40, 20, 30], \"notes\": [{\"kind\": \"obj\", "
                     "\"level\": \"info\", \"message\": \"read as OBJ: 24 triangles\", "
                     "\"numbers\": {\"triangles\": 24}}]}\n");
}

// The exit status is 1 for every kind of unreadable input; the kinds are told apart by the reason
// on stderr and by the result number in the JSON, which is still printed, with null for the format
// and the box.
TEST_F(MeshportCli, BadInputGetsOneLineAndStatusOne) {
    std::ofstream(dir / "notes.stl") << "these are my notes\n";
    std::ofstream(dir / "empty.stl");
    fs::create_directory(dir / "folder.stl");
    struct Case {
        std::string file, reason;
        int result;
    } cases[] = {
        {(dir / "missing.stl").string(), "file not found", 76},
        {(dir / "notes.stl").string(),
         "not an STL file: the first line does not start with `solid`; found `these`", 3},
        {(dir / "empty.stl").string(), "not an STL file: the file is empty", 3},
        {(dir / "folder.stl").string(), "is a directory", 72},
    };
    for (const Case& c : cases) {
        Result r = Meshport({"info", c.file, "--json"}, dir);
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, "meshport: " + c.file + ": " + c.reason + "\n");
        EXPECT_NE(r.out.find("\"result\": " + std::to_string(c.result) + ", \"format\": null"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\"bbox\": null"), std::string::npos) << r.out;

        // convert must give the same line as info for the same file, and must fail before it
        // creates its output.
        Result conv = Meshport({"convert", c.file, (dir / "out.stl").string()}, dir);
        EXPECT_EQ(conv.status, 1) << c.file;
        EXPECT_EQ(conv.err, "meshport: " + c.file + ": " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.stl"));
    }
}

// Goes from binary to ASCII STL, to OBJ and back to binary. The corners are compared index by
// index, so the chain must also keep the order of the triangles and of the corners in each.
TEST_F(MeshportCli, ConvertRoundTripsThroughEveryForm) {
    fs::path a = dir / "a.stl", b = dir / "b.obj", c = dir / "c.stl";
    ASSERT_EQ(Meshport({"convert", kTorus, a.string(), "--ascii"}, dir).status, 0);
    ASSERT_EQ(Meshport({"convert", a.string(), b.string()}, dir).status, 0);
    ASSERT_EQ(Meshport({"convert", b.string(), c.string(), "--binary"}, dir).status, 0);
    CQvStlModel orig, back;
    ASSERT_EQ(orig.ReadStl(Utf8ToWide(kTorus)), 0);
    ASSERT_EQ(back.ReadStl(Utf8ToWide(c.string())), 0);
    // Shows that --binary took effect; the .stl extension alone does not tell the two forms apart.
    EXPECT_TRUE(back.LastReadWasBinary());
    ASSERT_EQ(back.Triangles().count(), orig.Triangles().count());
    // Six decimals in the text forms: the corners come back within that.
    for (uint32_t i = 0; i < orig.Triangles().count(); ++i)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(back.Triangles().at(i).vertex(k)[j],
                            orig.Triangles().at(i).vertex(k)[j], 1e-5);
    // A binary STL is an 80-byte header, a 4-byte count and 50 bytes a triangle, so the 784
    // triangles of the torus make 84 + 39200 = 39284 bytes.
    EXPECT_EQ(fs::file_size(c), 84u + 50u * orig.Triangles().count());
}

TEST_F(MeshportCli, FailedWriteLeavesTheOldFileAndNoTemporary) {
    fs::path out = dir / "keep.stl";
    std::ofstream(out) << "precious";
    // The child may write at most 4 KB: the ASCII form of the torus is far more.
    Result r = Meshport({"convert", kTorus, out.string(), "--ascii"}, dir, 4096);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("meshport: " + out.string() + ": "), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(out), "precious");
    // Equality with the one name also catches a temporary file left under whatever name the writer
    // chose.
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"keep.stl"});

    // The parent folders are missing here. The command must fail without creating them, as a new
    // "no" folder would show up among the leftovers.
    Result nodir = Meshport({"convert", kTorus, (dir / "no" / "such" / "x.stl").string()}, dir);
    EXPECT_EQ(nodir.status, 1);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"keep.stl"});
}

TEST_F(MeshportCli, ConvertOfNoTrianglesLeavesTheOutputAlone) {
    // Each with the reason the reading report gives, where it has one.
    const struct {
        const char* name;
        std::string bytes;
        std::string reason;
    } inputs[] = {
        {"empty-binary.stl", std::string(80, 'h') + std::string(4, '\0'), "no triangles"},
        {"cr-only.stl", "solid cr\r\r\r\r",
         "no triangles: the file ends after 0 facets without `endsolid`: it may have been cut "
         "short"},
        {"long-first-line.stl", "solid " + std::string(5000, 'n') + "\nfacet normal 0 0 1\n",
         "no triangles: line 1 is longer than 4095 bytes and was read as 2 lines of at most 4095 "
         "bytes"},
        {"header-only.stl", "solid a\nendsolid a\n", "no triangles"},
        {"empty.obj", "# no faces\n", "no triangles"},
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.name);
        std::ofstream(dir / in.name, std::ios::binary) << in.bytes;
        // Both output formats are tried, so that neither writer can replace an existing file with
        // an empty mesh.
        for (const char* out : {"keep.stl", "keep.obj"}) {
            std::ofstream(dir / out) << "precious";
            Result r = Meshport({"convert", (dir / in.name).string(), (dir / out).string()}, dir);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "meshport: " + (dir / in.name).string() + ": " + in.reason + "\n");
            EXPECT_EQ(Slurp(dir / out), "precious");
        }
    }
}

// Names one file in four ways: its own path, a path through ".", a hard link and a symbolic link.
// Comparing path strings would miss the last three, and the hard link cannot be found by resolving
// links either, so the check must be on the identity of the file.
TEST_F(MeshportCli, TheInputIsNeverItsOwnOutput) {
    const fs::path in = dir / "part.stl";
    fs::copy_file(kBracket, in);
    fs::create_hard_link(in, dir / "hard.stl");
    fs::create_symlink("part.stl", dir / "soft.stl");
    const std::string original = Slurp(in);
    for (const std::string& out : {in.string(), (dir / "." / "part.stl").string(),
                                   (dir / "hard.stl").string(), (dir / "soft.stl").string()}) {
        SCOPED_TRACE(out);
        Result r = Meshport({"convert", in.string(), out, "--ascii"}, dir);
        // The status is 2, as for wrong arguments, and not the 1 of a failed read or write.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "meshport: " + out + ": is the input file; name another output\n");
        EXPECT_EQ(Slurp(in), original);
        // Had the output been moved over the link's own name, the link would have turned into a
        // regular file even with the input's bytes unchanged.
        EXPECT_TRUE(fs::is_symlink(dir / "soft.stl"));
    }
}

TEST_F(MeshportCli, InputThatIsNotARegularFileIsRefusedAtOnce) {
    // A FIFO with no writer: a reader that opened it would wait for ever.
    ASSERT_EQ(mkfifo((dir / "fifo.stl").c_str(), 0644), 0);
    const std::string fifo = (dir / "fifo.stl").string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", fifo},
          {"info", fifo, "--json"},
          {"convert", fifo, (dir / "out.stl").string()},
          {"import", fifo, "-o", (dir / "out.dxf").string()}}) {
        SCOPED_TRACE(args[0]);
        Result r = Meshport(args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "meshport: " + fifo + ": not a regular file\n");
        EXPECT_EQ(Leftovers(), std::vector<std::string>{"fifo.stl"});
    }

    // Standard input on a pipe, as in `cat part.stl | meshport info /dev/stdin`.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // Once the read end is standard input, both original descriptors are closed. A write end
        // kept open in the child would stop standard input from ever reaching its end.
        dup2(fds[0], 0);
        close(fds[0]);
        close(fds[1]);
        int e = open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(e, 2);
        alarm(30);
        execl(MESHPORT_EXE, MESHPORT_EXE, "info", "/dev/stdin", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    const std::string bytes = Slurp(kBracket);
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fds[1]);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_EQ(Slurp(dir / "stderr.txt"), "meshport: /dev/stdin: not a regular file\n");
}

TEST_F(MeshportCli, OutputsAreReplacedOnlyWhereAFileCanBe) {
    // Nodes of this test's own, never the system's.
    ASSERT_EQ(mkfifo((dir / "fifo.stl").c_str(), 0644), 0);
    // Making a device node normally needs the CAP_MKNOD privilege on Linux; without it the test
    // stops at this assertion.
    ASSERT_EQ(mknod((dir / "null.stl").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real" / "linked.stl") << "old";
    // The target of the link is relative, so it is resolved from the folder of the link and not
    // from the current folder.
    fs::create_symlink("real/linked.stl", dir / "link.stl");
    std::ofstream(dir / "private.stl") << "old";
    // Sets the mode explicitly, since the mode of a newly created file depends on the umask the
    // tests run under.
    chmod((dir / "private.stl").c_str(), 0600);

    const struct {
        const char* out;
        int status;
        fs::file_type type; // of the name afterwards
    } cases[] = {
        {"fifo.stl", 1, fs::file_type::fifo},
        {"null.stl", 1, fs::file_type::character},
        {"link.stl", 0, fs::file_type::symlink},
        {"private.stl", 0, fs::file_type::regular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const fs::path out = dir / c.out;
        Result r = Meshport({"convert", kBracket, out.string()}, dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        // symlink_status does not follow links, so this sees the name itself: the link must still
        // be a link after its target was written.
        EXPECT_EQ(fs::symlink_status(out).type(), c.type);
        if (c.status != 0) {
            EXPECT_EQ(r.err, "meshport: " + out.string() +
                                 ": not a regular file (a device, FIFO or socket is never "
                                 "replaced)\n");
        }
    }
    // The link still has its old text and the file behind it has the new mesh, 84 + 50 x 24 = 1284
    // bytes, so the write went through the link.
    EXPECT_EQ(fs::read_symlink(dir / "link.stl"), "real/linked.stl");
    EXPECT_EQ(fs::file_size(dir / "real" / "linked.stl"), 84u + 50u * 24u);
    struct stat st {};
    ASSERT_EQ(stat((dir / "private.stl").c_str(), &st), 0);
    // The replaced file keeps its 0600. Were it given the default mode of a new file, a private
    // drawing could become readable to others.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 84 + 50 * 24);
    auto left = Leftovers();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"fifo.stl", "link.stl", "null.stl", "private.stl",
                                              "real"}));
}

// Differs from the failed write above in the signal: SIGXFSZ arrives at its default action, so
// meshport itself must keep it from being fatal. A status of -1 here would mean that the signal
// killed it.
TEST_F(MeshportCli, AWritePastTheSizeLimitIsAnErrorNotAKill) {
    fs::path out = dir / "keep.stl";
    std::ofstream(out) << "precious";
    // SIGXFSZ left at its default, which ends a program on the spot.
    Result r = Meshport({"convert", kTorus, out.string(), "--ascii"}, dir, 4096, false);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "meshport: " + out.string() + ": file too large\n");
    EXPECT_EQ(Slurp(out), "precious");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"keep.stl"});
}

// A binary STL of the given triangles (normal, then three vertices).
std::string BinaryStl(const std::vector<std::array<float, 12>>& tris) {
    // A header of zero bytes does not begin with `solid`, so the text cannot be taken for an ASCII
    // file.
    std::string s(80, '\0');
    const uint32_t n = uint32_t(tris.size());
    // The count and the floats are copied in the machine's own byte order, which gives a valid STL
    // only on a little-endian machine.
    s.append(reinterpret_cast<const char*>(&n), 4);
    for (const auto& t : tris) {
        s.append(reinterpret_cast<const char*>(t.data()), 48);
        // The two attribute bytes bring each record from 48 to the 50 bytes that the format's size
        // rule counts on; four triangles give 84 + 200 = 284 bytes.
        s.append(2, '\0');
    }
    return s;
}

// The six numbers of the "bbox" array in meshport info --json.
std::vector<double> BoxOf(const std::string& json) {
    std::vector<double> box;
    std::size_t at = json.find("\"bbox\": [");
    // A box that is null has no bracket after the key, so the result is empty and differs from any
    // six expected numbers.
    if (at == std::string::npos)
        return box;
    // 9 is the length of the searched key with its colon, space and bracket, so p starts at the
    // first number.
    const char* p = json.c_str() + at + 9;
    for (int k = 0; k < 6; ++k) {
        char* end = nullptr;
        box.push_back(std::strtod(p, &end));
        // After the sixth number this steps past the closing bracket, but p is not read again.
        p = end + 2; // ", "
    }
    return box;
}

TEST_F(MeshportCli, TrianglesWithNonFiniteCoordinatesAreLeftOutAndCounted) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const fs::path in = dir / "holes.stl";
    // The second triangle has a NaN and the fourth a negative infinity, each in a single
    // coordinate, which is enough to drop the whole triangle. The first and third are identical,
    // so 2 triangles remain with only 3 distinct vertices.
    std::ofstream(in, std::ios::binary) << BinaryStl({{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0},
                                                      {0, 0, 1, nan, 0, 0, 1, 0, 0, 0, 1, 0},
                                                      {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0},
                                                      {0, 0, 1, 0, 0, 0, 1, -inf, 0, 0, 1, 0}});
    const std::string note = "meshport: " + in.string() +
                             ": warning: 2 triangles with non-finite coordinates left out\n";
    Result r = Meshport({"info", in.string(), "--json"}, dir);
    // Leaving triangles out is a warning: the status stays 0 and the note goes to stderr, which
    // leaves the JSON on stdout clean to parse.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, note);
    EXPECT_NE(r.out.find("\"triangles\": 2, \"distinct_vertices\": 3, \"non_finite_left_out\": 2"),
              std::string::npos)
        << r.out;
    Result text = Meshport({"info", in.string()}, dir);
    EXPECT_EQ(text.err, note);

    // convert carries the finite ones over and says what it left out.
    const fs::path out = dir / "out.stl";
    Result conv = Meshport({"convert", in.string(), out.string(), "--ascii"}, dir);
    EXPECT_EQ(conv.status, 0);
    EXPECT_EQ(conv.err, note);
    const std::string written = Slurp(out);
    // Looks at the raw text as well as the count below, since a coordinate printed as a word would
    // make the file unreadable to other programs.
    EXPECT_EQ(written.find("nan"), std::string::npos);
    EXPECT_EQ(written.find("inf"), std::string::npos);
    CQvStlModel back;
    ASSERT_EQ(back.ReadStl(Utf8ToWide(out.string())), 0);
    EXPECT_EQ(back.Triangles().count(), 2u);
}

// Guards against a box that starts from fixed limits. With a lower corner starting at 1e20, for
// example, no corner of a mesh between 3e25 and 4e25 would ever be smaller, and the box would
// report 1e20. The last case lies just under the largest float.
TEST_F(MeshportCli, TheBoxOfAMeshFarFromTheOriginIsItsOwn) {
    struct Case {
        const char* what;
        float lo, hi; // every coordinate of the mesh lies between them
    } cases[] = {
        {"beyond +1e20", 3e25f, 4e25f},
        {"beyond -1e20", -4e25f, -3e25f},
        {"near the largest float", 1e38f, 3.4e38f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path in = dir / "far.stl";
        const float a = c.lo, b = c.hi;
        // The corners (a,a,a), (b,a,a) and (a,b,b) reach both ends on every axis, so the box must
        // run from a to b in all three.
        std::ofstream(in, std::ios::binary) << BinaryStl({{0, 0, 1, a, a, a, b, a, a, a, b, b}});
        Result r = Meshport({"info", in.string(), "--json"}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        // The floats are widened to double and compared exactly. 3e25f is not quite 3e25, so a box
        // printed with too few digits would read back as a different double and fail.
        const std::vector<double> want = {a, a, a, b, b, b};
        EXPECT_EQ(BoxOf(r.out), want) << r.out;
    }
}

TEST_F(MeshportCli, NamesThatAreNotUtf8AreUsedByteForByte) {
    // 0xE9 begins a three-byte sequence in UTF-8, but a dot follows it, so the name is not valid
    // UTF-8. Linux takes any bytes but slash and NUL in a name.
    const std::string in = (dir / "o\xe9.stl").string();
    ASSERT_TRUE(fs::copy_file(kBracket, in));
    Result info = Meshport({"info", in}, dir);
    EXPECT_EQ(info.status, 0) << info.err;
    // Read under its own name, shown with the byte that is not UTF-8 escaped.
    EXPECT_NE(info.out.find("file:              " + (dir / "o\\xe9.stl").string() + "\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("triangles:         24\n"), std::string::npos) << info.out;

    // Three ways to be invalid: a lead byte with nothing fitting after it, two bytes that UTF-8
    // never uses, and a two-byte lead followed by a bracket.
    for (const char* name : {"p\xe9.obj", "q\xff\xfe.stl", "r\xc3(.stl"}) {
        SCOPED_TRACE(name);
        const std::string out = (dir / name).string();
        Result conv = Meshport({"convert", in, out}, dir);
        EXPECT_EQ(conv.status, 0) << conv.err;
        Result back = Meshport({"info", out, "--json"}, dir);
        EXPECT_NE(back.out.find("\"triangles\": 24"), std::string::npos) << back.out;
    }
    // Nothing else was written, under any other spelling.
    std::vector<std::string> names = Leftovers();
    std::sort(names.begin(), names.end());
    // The file listing is the real check: a name that went through a lossy conversion on the way
    // to the disk would appear here under other bytes.
    EXPECT_EQ(names,
              (std::vector<std::string>{"o\xe9.stl", "p\xe9.obj", "q\xff\xfe.stl", "r\xc3(.stl"}));
}

TEST_F(MeshportCli, DoubleDashEndsTheOptions) {
    // The names have to begin with a dash, which an absolute path cannot, so these runs pass inDir
    // and use bare names.
    ASSERT_TRUE(fs::copy_file(kBracket, dir / "-in.stl"));
    struct Case {
        std::vector<std::string> args;
        const char* made; // the file the command writes, if any
    } cases[] = {
        {{"info", "--", "-in.stl"}, nullptr},
        {{"info", "--json", "--", "-in.stl"}, nullptr},
        {{"convert", "--", "-in.stl", "-out.obj"}, "-out.obj"},
        {{"convert", "--ascii", "--", "-in.stl", "--binary.stl"}, "--binary.stl"},
        {{"convert", "-in.stl", "--", "-x.stl"}, nullptr}, // an option before the "--"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        Result r = Meshport(c.args, dir, 0, true, true);
        // Only the last case puts the dashed name ahead of the "--", where it is read as an option
        // and refused with status 2.
        const bool optionFirst = c.args[1] == "-in.stl";
        EXPECT_EQ(r.status, optionFirst ? 2 : 0) << r.err;
        if (c.made != nullptr) {
            EXPECT_TRUE(fs::exists(dir / c.made));
            // An ASCII STL begins with `solid `. The one output that must is the one made with
            // --ascii, although its name, --binary.stl, would read as the opposite option if "--"
            // did not end them. The OBJ output must not begin that way.
            EXPECT_EQ(Slurp(dir / c.made).rfind("solid ", 0) == 0,
                      std::string(c.made) == "--binary.stl");
        }
    }
    EXPECT_FALSE(fs::exists(dir / "-x.stl"));
}

// The folder is the input in the first three cases and the output in the last two. Their
// extensions are valid ones, so the refusal comes from the folder and not from an unknown format.
TEST_F(MeshportCli, ADirectoryGetsTheSameReasonWhereverItIsNamed) {
    fs::create_directory(dir / "folder.stl");
    fs::create_directory(dir / "folder.obj");
    const std::string folder = (dir / "folder.stl").string();
    const std::string objFolder = (dir / "folder.obj").string();
    struct Case {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"info", folder}, folder},
        {{"info", objFolder}, objFolder},
        {{"convert", folder, (dir / "x.stl").string()}, folder},
        {{"convert", kBracket, folder}, folder},
        {{"convert", kBracket, objFolder}, objFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Result r = Meshport(c.args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "meshport: " + c.named + ": is a directory\n");
    }
    // An empty folder shows that no output or temporary file was put inside it in place of
    // replacing it.
    EXPECT_TRUE(fs::is_empty(dir / "folder.stl"));
    EXPECT_FALSE(fs::exists(dir / "x.stl"));
}

TEST_F(MeshportCli, AnUnusableCodePageSettingFallsBackTo1252) {
    const char* saved = std::getenv("CADHOST_ANSI_CODEPAGE");
    // The value is copied because setenv may invalidate what getenv returned; afterwards the
    // pointer is only tested for null.
    const std::string before = saved != nullptr ? saved : "";
    for (const char* value : {"99999", "1200", "1201", "12000"}) {
        SCOPED_TRACE(value);
        // Meshport's child inherits this process's environment, so the setting is changed here and
        // put back at the end for the tests that follow.
        setenv("CADHOST_ANSI_CODEPAGE", value, 1);
        const fs::path out = dir / "text.stl";
        Result conv = Meshport({"convert", kBracket, out.string(), "--ascii"}, dir);
        EXPECT_EQ(conv.status, 0) << conv.err;
        // One warning, naming the setting.
        EXPECT_EQ(conv.err.rfind("cadhost: CADHOST_ANSI_CODEPAGE=" + std::string(value) + " ", 0),
                  0u)
            << conv.err;
        EXPECT_EQ(std::count(conv.err.begin(), conv.err.end(), '\n'), 1) << conv.err;
        // The name in the file and the name read back show that text still converts under the
        // fallback.
        EXPECT_EQ(Slurp(out).rfind("solid bracket\r\n", 0), 0u);
        Result info = Meshport({"info", out.string(), "--json"}, dir);
        EXPECT_NE(info.out.find("\"name\": \"bracket\", \"triangles\": 24"), std::string::npos)
            << info.out;
    }
    // An unset variable and one set to an empty string are different states, so the one that was
    // found is restored.
    if (saved != nullptr)
        setenv("CADHOST_ANSI_CODEPAGE", before.c_str(), 1);
    else
        unsetenv("CADHOST_ANSI_CODEPAGE");
}

TEST_F(MeshportCli, HelpAndUsage) {
    for (auto args :
         {std::vector<std::string>{"--help"}, {"convert", "--help"}, {"info", "--help"}}) {
        Result r = Meshport(args, dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("usage: meshport"), std::string::npos) << r.out;
    }
    // An unknown command, a missing output name and an unknown output extension are all mistakes
    // in the arguments, so each gives 2, and the last must not create the file.
    EXPECT_EQ(Meshport({"frobnicate"}, dir).status, 2);
    EXPECT_EQ(Meshport({"convert", kTorus}, dir).status, 2);
    EXPECT_EQ(Meshport({"convert", kTorus, (dir / "x.dwg").string()}, dir).status, 2);
    EXPECT_FALSE(fs::exists(dir / "x.dwg"));
}

// A folder with a mesh in it may hold anything else: libraries named as the
// ones the programs and modules load are never taken from the folder the
// user runs meshport in (an import loads the command's module and the solid
// module, a preview the support library).
TEST_F(MeshportCli, NoLibraryIsLoadedFromTheCurrentFolder) {
    // The loader searches the current folder when a library path has an empty entry, for instance.
    // That is why the runs below start inside dir, where one planted library lies under each of
    // these names.
    for (const char* name : {"libgcc_s.so.1", "libstdc++.so.6", "libm.so.6", "libz.so.1",
                             "libpng16.so.16", "libfreetype.so.6", "libfontconfig.so.1"})
        fs::copy_file(PLANTED_LIBRARY, dir / name);
    fs::copy_file(kBracket, dir / "bracket.stl");
    const std::vector<std::vector<std::string>> runs = {
        {"info", "bracket.stl"},
        {"import", "bracket.stl", "--create", "solid", "-o", "bracket.dxf"},
        {"preview", "bracket.stl", "-o", "bracket.png"},
    };
    // The three commands differ in what they load, so each is run, and each has to succeed with
    // the planted files beside the mesh.
    for (const auto& args : runs) {
        const Result r = Meshport(args, dir, 0, true, true);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }
    EXPECT_TRUE(fs::exists(dir / "bracket.dxf"));
    EXPECT_TRUE(fs::exists(dir / "bracket.png"));
}

} // namespace

namespace {

// Outside texts that would drive a terminal, as a file name may hold them,
// and how every line shows them.
struct OutsideText {
    // A label for the test trace; the raw bytes are in text, and shown is what must appear on the
    // screen.
    const char* what;
    std::string text, shown;
};
// Two entries are split into adjacent literals because a hex escape takes every hex digit that
// follows: "\x9b2J" would be read as \x9b2. The control U+009B is the bytes C2 9B in UTF-8 and is
// escaped byte by byte, while printable UTF-8 is left alone.
const OutsideText kOutside[] = {
    {"an ESC sequence", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
    {"a title change ended by BEL", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
    {"a newline that fakes a line", "x\nmeshport: ok", "x\\nmeshport: ok"},
    {"a C1 control in UTF-8",
     "\xc2\x9b"
     "2J",
     "\\xc2\\x9b2J"},
    {"a C1 byte alone",
     "a\x9b"
     "b",
     "a\\x9bb"},
    {"a byte that is not UTF-8", "o\xe9", "o\\xe9"},
    {"UTF-8 text, as it is", "テスト", "テスト"},
};

std::string BinaryStlWithHeader(const std::string& header) {
    std::string s = header;
    // Pads a short header with zeros to the 80 bytes the format wants, and would cut a longer one.
    // With the count and one record the file has 84 + 50 = 134 bytes.
    s.resize(80, '\0');
    const uint32_t one = 1;
    s.append(reinterpret_cast<const char*>(&one), 4);
    const float tri[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    s.append(reinterpret_cast<const char*>(tri), sizeof tri);
    s.append(2, '\0');
    return s;
}

} // namespace

TEST_F(MeshportCli, OutsideTextInInfoAndErrorLinesIsShownEscaped) {
    for (const OutsideText& t : kOutside) {
        SCOPED_TRACE(t.what);
        const fs::path in = dir / ("m" + t.text + ".stl");
        const std::string shown = (dir / ("m" + t.shown + ".stl")).string();
        ASSERT_TRUE(fs::copy_file(kBracket, in, fs::copy_options::overwrite_existing));
        Result info = Meshport({"info", in.string()}, dir);
        EXPECT_EQ(info.status, 0) << info.err;
        // The label is 19 characters long, so the search for the end of the line starts at the
        // path. A raw newline in the name would end the line early and fail the comparison. With
        // no newline at all, npos + 1 wraps to 0 and the empty string fails it too.
        EXPECT_EQ(info.out.substr(0, info.out.find('\n', 19) + 1),
                  "file:              " + shown + "\n");
        // Every error line that names a file: reading, writing, arguments.
        const fs::path missing = dir / ("n" + t.text + ".stl");
        const std::string missingShown = (dir / ("n" + t.shown + ".stl")).string();
        EXPECT_EQ(Meshport({"info", missing.string()}, dir).err,
                  "meshport: " + missingShown + ": file not found\n");
        EXPECT_EQ(
            Meshport({"convert", in.string(), (dir / ("o" + t.text + ".ply")).string()}, dir).err,
            "meshport: " + (dir / ("o" + t.shown + ".ply")).string() +
                ": unknown output format (use .stl, .obj or .skp)\n");
        const Result import = Meshport({"import", missing.string(), "-o", "x.dxf"}, dir);
        EXPECT_EQ(import.err, "meshport: " + missingShown + ": file not found\n");
        // The whole option is outside text as well. Only the first line is compared, so other
        // lines may follow it.
        const Result option = Meshport({"info", "--" + t.text}, dir);
        EXPECT_EQ(option.err.substr(0, option.err.find('\n', 30) + 1),
                  "meshport info: unknown option '--" + t.shown + "'\n");
    }
    // A binary file's header is read through the ANSI code page (1252
    // here): its controls, C1 among them (0x81 stays U+0081), are shown
    // escaped; --json keeps its own escaping.
    const struct {
        const char* what;
        std::string header, shown, json;
    } headers[] = {
        {"an ESC sequence", "\x1b[2Jpart", "\\x1b[2Jpart", "\\u001b[2Jpart"},
        {"BEL and a newline", "a\x07\nb", "a\\x07\\nb", "a\\u0007\\nb"},
        {"a C1 control",
         "a\x81"
         "b",
         "a\\xc2\\x81b",
         "a\xc2\x81"
         "b"},
        {"DEL", "a\x7f", "a\\x7f", "a\x7f"},
    };
    for (const auto& h : headers) {
        SCOPED_TRACE(h.what);
        const fs::path in = dir / "header.stl";
        std::ofstream(in, std::ios::binary) << BinaryStlWithHeader(h.header);
        Result info = Meshport({"info", in.string()}, dir);
        EXPECT_EQ(info.status, 0) << info.err;
        // The newline ahead of the label makes sure that it starts a line and is not matched
        // inside another one.
        EXPECT_NE(info.out.find("\nname:              " + h.shown + "\n"), std::string::npos)
            << info.out;
        Result json = Meshport({"info", in.string(), "--json"}, dir);
        EXPECT_NE(json.out.find("\"name\": \"" + h.json + "\""), std::string::npos) << json.out;
    }
    // The reading report quotes what the file holds where a read stopped:
    // its notes, and the warning that repeats one, show it escaped too.
    const fs::path quoted = dir / "quoted.stl";
    // The third vertex line is the damaged one: its first word begins with an ESC sequence, and
    // the report quotes that word as what it found in place of `vertex`.
    std::ofstream(quoted, std::ios::binary)
        << "solid q\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
           "\x1b[31mvertx 0 1 0\nendloop\n";
    Result info = Meshport({"info", quoted.string()}, dir);
    EXPECT_EQ(info.out.find('\x1b'), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("found `\\x1b[31mvertx`"), std::string::npos) << info.out;
    EXPECT_EQ(info.err.find('\x1b'), std::string::npos) << info.err;
}

// info prints the whole reading report; info and convert warn with its most
// important line, and convert still writes what was read.
TEST_F(MeshportCli, TheReadingReportIsPrintedAndItsLineWarned) {
    const std::string whole = Slurp(kBracket);
    // The bracket with a number of its 13th facet turned into a word.
    size_t at = 0;
    // Searching from at + 1 steps past the previous match, so 13 rounds end at the 13th facet.
    // `endfacet` lines do not match, as no ` normal` follows them.
    for (int facet = 0; facet < 13; ++facet)
        at = whole.find("facet normal", at + 1);
    at = whole.find("vertex", at) + 6;
    std::string damaged = whole;
    damaged.insert(at, " x");
    const fs::path in = dir / "damaged.stl";
    std::ofstream(in, std::ios::binary) << damaged;
    // Ends inside the quoted line, because what follows are coordinates of the example; the end of
    // the warning is checked separately below.
    const std::string warning = "meshport: " + in.string() +
                                ": warning: stopped at line 88 of 170: expected `vertex` and "
                                "three numbers, found `vertex x";

    Result text = Meshport({"info", in.string()}, dir);
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("triangles:         12\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("notes:             read as ASCII STL\n"), std::string::npos)
        << text.out;
    // Further notes are indented by the 19 columns of the label, so they line up under the first.
    EXPECT_NE(text.out.find("\n                   stopped at line 88 of 170"), std::string::npos)
        << text.out;
    EXPECT_EQ(text.err.rfind(warning, 0), 0u) << text.err;
    EXPECT_NE(text.err.find("`; 12 of 24 facets read\n"), std::string::npos) << text.err;

    Result json = Meshport({"info", in.string(), "--json"}, dir);
    EXPECT_NE(json.out.find("{\"kind\": \"stopped\", \"level\": \"loss\", \"message\": \"stopped "
                            "at line 88 of 170"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"numbers\": {\"line\": 88, \"lines\": 170, \"facets_read\": 12, "
                            "\"facets_in_file\": 24}"),
              std::string::npos)
        << json.out;

    Result conv = Meshport({"convert", in.string(), (dir / "out.stl").string()}, dir);
    EXPECT_EQ(conv.status, 0);
    // Both commands must warn in the same words, and a read that stopped early still counts as
    // success, with the 12 facets before the damage written out.
    EXPECT_EQ(conv.err, text.err);
    CQvStlModel back;
    ASSERT_EQ(back.ReadStl(Utf8ToWide((dir / "out.stl").string())), 0);
    EXPECT_EQ(back.Triangles().count(), 12u);
}

// Runs meshport with stdout and stderr on a pseudo-terminal, as in a shell
// (stderr to errFile instead, when it is given), and returns all that the
// terminal received. Progress shows from the first report, so that the test
// does not hang on how fast the machine is.
Result OnTerminal(const std::vector<std::string>& args, const fs::path& dir,
                  const fs::path& errFile = {}) {
    int master = -1;
    // forkpty gives the child a new terminal as its standard streams, so stdout and stderr arrive
    // mixed in out, in the order written. err stays empty unless errFile moves stderr away.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        if (!errFile.empty()) {
            const int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(e, 2);
        }
        // Set after the fork, so that only this child sees it and the test process keeps its
        // environment.
        setenv("MESHPORT_PROGRESS_AFTER_MS", "0", 1);
        alarm(60);
        std::vector<std::string> copy = args;
        // The cast only meets the signature of execv, which does not write to its arguments.
        std::vector<char*> argv{const_cast<char*>(MESHPORT_EXE)};
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(MESHPORT_EXE, argv.data());
        _exit(127);
    }
    Result r;
    char buf[4096];
    // The terminal has to be drained before waitpid: its buffer is small, and a child blocked on a
    // full one would never exit.
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break; // EIO once the child has closed its side
        r.out.append(buf, size_t(n));
    }
    close(master);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (!errFile.empty())
        r.err = Slurp(errFile);
    return r;
}

// A binary STL of n right triangles of unit legs on a grid of perRow columns.
bool WriteGridStl(const fs::path& path, uint32_t n, uint32_t perRow) {
    CQvStlModel model;
    model.Triangles().reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Triangle i lies in column i % perRow and row i / perRow: with 2000 columns, i = 2001 is
        // at (1, 1). All z stay 0 from the braces below.
        const float x = float(i % perRow), y = float(i / perRow);
        CQvTriangle t{};
        t.normal[2] = 1;
        t.v1[0] = x;
        t.v1[1] = y;
        t.v2[0] = x + 1;
        t.v2[1] = y;
        t.v3[0] = x;
        t.v3[1] = y + 1;
        model.Triangles().append(t);
    }
    // The true asks for the binary form, and a failed write comes back as false, which the callers
    // assert on.
    return model.WriteStl(Utf8ToWide(path.string()), true) == 0;
}

TEST_F(MeshportCli, LongWorkShowsProgressOnATerminalOnly) {
    // Two million triangles: 100 MB of binary STL.
    ASSERT_TRUE(WriteGridStl(dir / "big.stl", 2000000, 2000));
    const std::vector<std::string> convert = {"convert", "big.stl", "out.stl"};

    Result shown = OnTerminal(convert, dir);
    EXPECT_EQ(shown.status, 0) << shown.out;
    // Each report begins with a carriage return and the sequence that clears to the end of the
    // line, so it overwrites the one before.
    for (const char* stage : {"reading", "saving"})
        EXPECT_NE(shown.out.find(std::string("\r\033[Kmeshport: ") + stage + " "),
                  std::string::npos)
            << stage << " in " << shown.out;
    EXPECT_NE(shown.out.find(" of 100.0 MB ("), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(" of 2.00M ("), std::string::npos) << shown.out;
    // Redrawn in place (never a new line) and taken off at the end.
    EXPECT_EQ(shown.out.find('\n'), std::string::npos) << shown.out;
    // Without this, a shorter output would make the subtraction below wrap round and substr throw.
    ASSERT_GE(shown.out.size(), 4u);
    EXPECT_EQ(shown.out.substr(shown.out.size() - 4), "\r\033[K") << shown.out;
    EXPECT_EQ(fs::file_size(dir / "out.stl"), fs::file_size(dir / "big.stl"));

    // A read that stops part way leaves its line up; the warning after it
    // takes it off first.
    {
        CQvStlModel model;
        // Each triangle has a different height, so no two facets of the text are the same.
        for (uint32_t i = 0; i < 50000; ++i) {
            CQvTriangle t{};
            t.v2[0] = 1;
            t.v3[1] = float(i + 1);
            model.Triangles().append(t);
        }
        const std::string path = (dir / "long.stl").string();
        ASSERT_EQ(model.WriteStl(Utf8ToWide(path), false), 0);
        std::string text = Slurp(path);
        // Damages the first vertex line past the middle of the text, so the read has enough behind
        // it to show progress and stops well before the end.
        text.insert(text.find("vertex", text.size() / 2) + 6, " x");
        std::ofstream(path, std::ios::binary) << text;
    }
    Result warned = OnTerminal({"convert", "long.stl", "long-out.stl"}, dir);
    EXPECT_EQ(warned.status, 0);
    EXPECT_NE(warned.out.find("\r\033[Kmeshport: reading "), std::string::npos) << warned.out;
    // The clearing sequence directly ahead of the warning is the point: without it the warning
    // would be printed onto what is left of the progress line.
    EXPECT_NE(warned.out.find("\r\033[Kmeshport: long.stl: warning: stopped at line "),
              std::string::npos)
        << warned.out;

    // stderr is still a terminal here, so the silence comes from the option alone.
    Result quiet = OnTerminal({"convert", "--quiet", "big.stl", "out.stl"}, dir);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");

    // stdout stays on the terminal while stderr goes to a file. Nothing may appear in either, so
    // the choice to show progress must follow stderr and not stdout.
    Result toFile = OnTerminal(convert, dir, dir / "err.txt");
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(toFile.err, "");
}

TEST_F(MeshportCli, ThePreviewShowsProgressOfCopyingPreparingAndDrawing) {
    // 300,000 triangles of a grid: enough for a report of each stage.
    ASSERT_TRUE(WriteGridStl(dir / "grid.stl", 300000, 600));
    Result shown = OnTerminal({"preview", "grid.stl", "-o", "grid.png", "--size", "200x150"}, dir);
    EXPECT_EQ(shown.status, 0) << shown.out;
    for (const char* stage : {"copying", "preparing the picture", "drawing"})
        EXPECT_NE(shown.out.find(std::string("\r\033[Kmeshport: ") + stage + " "),
                  std::string::npos)
            << stage << " in " << shown.out;
    // The same rules as for convert: one line redrawn in place, cleared as the last thing written.
    EXPECT_EQ(shown.out.find('\n'), std::string::npos) << shown.out;
    ASSERT_GE(shown.out.size(), 4u);
    EXPECT_EQ(shown.out.substr(shown.out.size() - 4), "\r\033[K") << shown.out;
    EXPECT_TRUE(fs::exists(dir / "grid.png"));
}
