// meshport preview, run as a user runs it: its options, and pictures read
// back from the PNG files it writes.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The status is the exit code, or -1 when the program did not exit normally, for instance when a
// signal ended it. The tests expect 0, 1 or 2, so both -1 and the 127 of a failed execv count as
// failures.
struct PreviewRun {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened gives an empty string rather than an error, so a missing output
// shows up as a failed text search in the test.
std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the program in a child process with no shell between, so arguments need no quoting. Both
// streams go to files in dir, which each call overwrites; read the returned strings, not the
// files, once another run has started.
PreviewRun Preview(const std::vector<std::string>& args, const fs::path& dir) {
    const fs::path out = dir / "out.txt", err = dir / "err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        // A pending alarm survives execv, so a run that hangs is ended by SIGALRM after 60 seconds
        // and comes back as status -1 instead of blocking waitpid.
        alarm(60);
        std::vector<std::string> all = {MESHPORT_EXE, "preview"};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers go into the strings of all, so that vector must be complete before they
        // are taken and stay unchanged until execv.
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from
        // the test process, which would otherwise run or be flushed twice.
        _exit(127);
    }
    int st = 0;
    // The child must have ended before the files are read, or the captured text could be cut
    // short.
    waitpid(pid, &st, 0);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, Slurp(out), Slurp(err)};
}

// Pixels are packed three bytes each, row after row from the top, without padding: in a picture
// 120 wide, pixel(2, 1) starts at byte 3 * (120 + 2) = 366. It returns 0xRRGGBB and checks no
// bounds, so callers assert the size first. A width of 0 means the PNG could not be read.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    unsigned pixel(int x, int y) const {
        const unsigned char* p = &rgb[3 * (std::size_t(y) * width + x)];
        return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    }
};

Picture ReadPng(const fs::path& path) {
    Picture pic;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return pic;
    // The format has to be set between the two libpng calls: PNG_IMAGE_SIZE depends on it, and the
    // finishing call converts whatever the file holds to it.
    image.format = PNG_FORMAT_RGB;
    pic.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr))
        return Picture{};
    pic.width = int(image.width);
    pic.height = int(image.height);
    return pic;
}

// A binary STL of a box with outward-wound faces, after `inside` small
// triangles within it.
void WriteBox(const fs::path& path, float sx, float sy, float sz, std::uint32_t inside = 0) {
    // The bits of the corner number choose the far side on each axis: 1 for x, 2 for y, 4 for z.
    // Corner 5 is (sx, 0, sz).
    const auto C = [&](int i) {
        return std::array<float, 3>{i & 1 ? sx : 0, i & 2 ? sy : 0, i & 4 ? sz : 0};
    };
    // Each row lists one face's corners counter-clockwise as seen from outside. Reordering a row
    // can turn its normal inward.
    const int q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::ofstream f(path, std::ios::binary);
    const std::string header(80, '\0');
    f.write(header.data(), 80);
    // Six faces of two triangles make 12. The count must match the records written below, each 50
    // bytes: twelve floats and a two-byte attribute.
    const std::uint32_t n = 12 + inside;
    f.write(reinterpret_cast<const char*>(&n), 4);
    for (std::uint32_t i = 0; i < inside; ++i) {
        // Each its own, along the box's length.
        const float x = sx * (0.1f + 0.8f * float(i) / float(inside));
        // A zero normal, then three vertices. With sx = 2 and 300000 triangles, x runs from 0.2 to
        // just under 1.8, and y and z stay between 0.4 and 0.6 of their sides, so these triangles
        // never widen the box's extent.
        const float rec[12] = {0,         0,         0,         x,         sy * 0.4f, sz * 0.4f,
                               x + 1e-3f, sy * 0.4f, sz * 0.4f, x + 5e-4f, sy * 0.6f, sz * 0.6f};
        f.write(reinterpret_cast<const char*>(rec), sizeof rec);
        const std::uint16_t attr = 0;
        f.write(reinterpret_cast<const char*>(&attr), 2);
    }
    for (const auto& quad : q)
        for (const auto& tri : {std::array<int, 3>{quad[0], quad[1], quad[2]},
                                std::array<int, 3>{quad[0], quad[2], quad[3]}}) {
            float rec[12] = {0, 0, 0};
            for (int k = 0; k < 3; ++k)
                for (int a = 0; a < 3; ++a)
                    rec[3 + 3 * k + a] = C(tri[std::size_t(k)])[std::size_t(a)];
            f.write(reinterpret_cast<const char*>(rec), sizeof rec);
            const std::uint16_t attr = 0;
            f.write(reinterpret_cast<const char*>(&attr), 2);
        }
}

class PreviewCli : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's files.
        dir_ = fs::temp_directory_path() / ("meshport-preview-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        box_ = dir_ / "box.stl";
        WriteBox(box_, 2, 1, 1);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_, box_;
};

// A bad or missing option must give status 2, an unusable input file status 1. In each case the
// error text names the culprit and no picture is left behind.
TEST_F(PreviewCli, RefusesWhatItCannotDo) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const std::string png = (dir_ / "x.png").string(), box = box_.string();
    for (const Case& c : {
             Case{{box}, 2, "-o"},
             Case{{box, "-o", png, "--shade", "cartoon"}, 2, "--shade"},
             Case{{box, "-o", png, "--create", "voxels"}, 2, "--create"},
             Case{{box, "-o", png, "--view", "back"}, 2, "--view"},
             Case{{box, "-o", png, "--size", "800"}, 2, "--size"},
             Case{{box, "-o", png, "--size", "0x10"}, 2, "--size"},
             Case{{box, "-o", png, "--orbit", "a,b"}, 2, "--orbit"},
             Case{{box, "-o", png, "--frobnicate"}, 2, "--frobnicate"},
             Case{{(dir_ / "missing.stl").string(), "-o", png}, 1, "missing.stl"},
             Case{{dir_.string(), "-o", png}, 1, "is a directory"},
         }) {
        const PreviewRun r = Preview(c.args, dir_);
        EXPECT_EQ(r.status, c.status) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(png)) << c.says;
    }
    const PreviewRun help = Preview({"--help"}, dir_);
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"--create", "--view", "--shade", "--size", "--orbit", "front-right"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

TEST_F(PreviewCli, DrawsEveryKindInEveryShadingAtTheSizeAsked) {
    const unsigned background = 0x212830;
    struct Case {
        const char* create;
        const char* shade;
        // A lower bound, not an exact count, so small changes in rasterising do not break the
        // test.
        int least; // pixels drawn
    };
    // The eight corners of the box are eight points apart in the picture.
    for (const Case& c : {Case{"faces", "gouraud-edges", 1000}, Case{"solid", "flat", 1000},
                          Case{"polyface", "hidden", 100}, Case{"points", "wireframe", 8},
                          Case{"lines", "gouraud", 100}, Case{"faces", "flat-edges", 1000}}) {
        const fs::path png = dir_ / (std::string(c.create) + "-" + c.shade + ".png");
        const PreviewRun r = Preview({box_.string(), "-o", png.string(), "--create", c.create,
                                      "--shade", c.shade, "--size", "120x90"},
                                     dir_);
        ASSERT_EQ(r.status, 0) << r.err;
        const Picture pic = ReadPng(png);
        ASSERT_EQ(pic.width, 120);
        ASSERT_EQ(pic.height, 90);
        int drawn = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x)
                drawn += pic.pixel(x, y) != background;
        EXPECT_GE(drawn, c.least) << c.create << " " << c.shade;
    }
}

TEST_F(PreviewCli, TheTopViewOfABoxFillsTheRectangleOfItsFittedField) {
    // 2 x 1 seen from above on 200 x 100: the field 2.05 x 1.025 fills the
    // window, 200 / 2.05 pixels a unit, the box centred.
    const fs::path png = dir_ / "top.png";
    const PreviewRun r = Preview({box_.string(), "-o", png.string(), "--view", "top", "--shade",
                                  "flat", "--size", "200x100"},
                                 dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture pic = ReadPng(png);
    ASSERT_EQ(pic.width, 200);
    const double ppu = 200 / 2.05;
    int wrong = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            // Samples the pixel's centre, with y flipped because rows count downwards. The box's
            // left edge falls at 100 - 97.56 = 2.44 pixels, so column 2, centred at 2.5, is in and
            // column 1 is out.
            const double u = (x + 0.5 - 100) / ppu, v = (50 - y - 0.5) / ppu;
            const bool in = u > -1 && u < 1 && v > -0.5 && v < 0.5;
            // Counts missing and surplus pixels alike, so zero means an exact match.
            wrong += in != (pic.pixel(x, y) != 0x212830u);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(PreviewCli, TheDefaultViewShowsTheWholeMeshWithAMargin) {
    // Shapes the turned view widens differently, in pictures wide and tall.
    // And a box whose faces come last, after more triangles than one thread
    // takes: the fit sees the whole mesh, not the first share of it.
    const fs::path tall = dir_ / "tall.stl", flat = dir_ / "flat.stl", late = dir_ / "late.stl";
    WriteBox(tall, 0.2f, 0.2f, 3);
    WriteBox(flat, 3, 2, 0.1f);
    WriteBox(late, 2, 1, 1, 300000);
    const fs::path plate = dir_ / "plate.stl"; // no thickness at all
    // With zero height the top and bottom coincide and the four side faces have no area.
    WriteBox(plate, 3, 2, 0);
    const std::string bracket = std::string(MESHPORT_EXAMPLES) + "/bracket.stl";
    struct Case {
        std::string file;
        int w, h;
    };
    for (const Case& c :
         {Case{bracket, 800, 600}, Case{bracket, 300, 400}, Case{tall.string(), 400, 300},
          Case{flat.string(), 400, 300}, Case{box_.string(), 200, 400},
          Case{late.string(), 200, 400}, Case{plate.string(), 400, 300}}) {
        const fs::path png = dir_ / "default.png";
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        const PreviewRun r = Preview({c.file, "-o", png.string(), "--size", size}, dir_);
        ASSERT_EQ(r.status, 0) << r.err;
        const Picture pic = ReadPng(png);
        ASSERT_EQ(pic.width, c.w);
        // The bounds start inside out. A blank picture leaves them so and passes the four margin
        // checks, but the last check then fails on negative spans.
        int x0 = c.w, x1 = -1, y0 = c.h, y1 = -1;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (pic.pixel(x, y) != 0x212830u) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        const std::string what = c.file + " at " + size;
        // A margin of 2 % each way at least, and the mesh not lost in it.
        EXPECT_GE(x0, c.w / 50) << what;
        EXPECT_LT(x1, c.w - c.w / 50) << what;
        EXPECT_GE(y0, c.h / 50) << what;
        EXPECT_LT(y1, c.h - c.h / 50) << what;
        // One direction is enough, since the picture's shape decides which one limits the fit: at
        // 200x400 the mesh must span more than 120 pixels across or 240 down.
        EXPECT_TRUE(x1 - x0 > c.w * 6 / 10 || y1 - y0 > c.h * 6 / 10) << what;
    }
}

} // namespace
