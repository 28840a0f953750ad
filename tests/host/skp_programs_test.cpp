// SketchUp models in the programs: cadhost's REGSVR32 registers a component
// library, meshport convert and info go through it, and without one (or with
// one that fails) the user gets one line and status 1, never a crash.
#include "tests/e2e/processrun.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;

const std::string kReader = "{00470CA1-83DD-4ACC-A804-685CC58CD530}";
const std::string kBuilder = "{D2A374E2-BE0A-4146-A6E2-D4205B002C7F}";

class SkpPrograms : public ::testing::Test {
protected:
    proc::Result run(const std::string& program, std::vector<std::string> args,
                     const std::string& failAt = "") {
        args.insert(args.begin(), program);
        return proc::Run(args,
                         {{"XDG_CONFIG_HOME", (scratch / "config").string()},
                          {"CADHOST_COMMON_FILES", (scratch / "common").string()},
                          {"MESHPORT_SKP_TEST_FAIL", failAt}},
                         scratch.path());
    }
    proc::Result meshport(std::vector<std::string> args, const std::string& failAt = "") {
        return run(MESHPORT_BIN, std::move(args), failAt);
    }
    proc::Result regsvr(const std::string& how) {
        return run(CADHOST_BIN, {"-c", "REGSVR32 " + how});
    }
    void registerComponent() {
        const auto r = regsvr("\"" + std::string(SKP_COMPONENT) + "\"");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_NE(r.out.find("Registered "), std::string::npos) << r.out;
    }
    fs::path in() { return fs::path(MESHPORT_EXAMPLES) / "bracket.stl"; }
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(scratch.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    proc::Scratch scratch;
};

std::size_t Lines(const std::string& text) {
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(SkpPrograms, WithoutAComponentEachUseIsOneLineNamingTheClass) {
    proc::WriteAll(scratch / "m.skp", "old");
    proc::WriteAll(scratch / "keep.stl", "old");
    struct Row {
        std::vector<std::string> args;
        std::string named;
    };
    const Row rows[] = {
        {{"info", "m.skp"}, kReader},
        {{"info", "m.skp", "--json"}, kReader},
        {{"convert", "m.skp", "keep.stl"}, kReader},
        {{"convert", in().string(), "m.skp"}, kBuilder},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0] + " " + row.args[1]);
        const auto r = meshport(row.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("no SketchUp component is registered (class " + row.named +
                             ", HRESULT 0x80040154)"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_EQ(proc::ReadAll(scratch / "m.skp"), "old");
    EXPECT_EQ(proc::ReadAll(scratch / "keep.stl"), "old");
}

TEST_F(SkpPrograms, ARegisteredComponentCarriesAMeshThereAndBack) {
    registerComponent();
    auto r = meshport({"convert", in().string(), "m.skp"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = meshport({"info", "m.skp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("format:            skp\n"), std::string::npos) << r.out;
    r = meshport({"convert", "m.skp", "back.stl"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The same triangles, vertices and box as the source.
    // What the mesh holds; the reading report's notes tell of each file's own form.
    auto tail = [](const std::string& info) {
        const size_t from = info.find("triangles:");
        return info.substr(from, info.find("notes:") - from);
    };
    const auto original = meshport({"info", in().string()});
    const auto back = meshport({"info", "back.stl"});
    EXPECT_EQ(tail(back.out), tail(original.out));

    r = regsvr("/u \"" + std::string(SKP_COMPONENT) + "\"");
    EXPECT_EQ(r.status, 0) << r.out;
    r = meshport({"info", "m.skp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no SketchUp component is registered"), std::string::npos) << r.err;
}

TEST_F(SkpPrograms, AFailingComponentIsOneLineWithItsHresultAndTheOutputStays) {
    registerComponent();
    ASSERT_EQ(meshport({"convert", in().string(), "m.skp"}).status, 0);
    proc::WriteAll(scratch / "out.skp", "old");
    const auto before = entries();
    struct Row {
        std::vector<std::string> args;
        std::string failAt; // a step of tests/formats/skpcomponent.h
        std::string line;
    };
    const Row rows[] = {
        {{"info", "m.skp"}, "1", "m.skp: the SketchUp component failed (HRESULT 0x80004005)"},
        {{"info", "m.skp"}, "4", "m.skp: the SketchUp component did not read the model"},
        {{"convert", in().string(), "out.skp"},
         "9",
         "out.skp: the SketchUp component failed (HRESULT 0x80004005)"},
        {{"convert", in().string(), "out.skp"},
         "12",
         "out.skp: the SketchUp component did not save the model"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const auto r = meshport(row.args, row.failAt);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "meshport: " + row.line + "\n");
    }
    EXPECT_EQ(proc::ReadAll(scratch / "out.skp"), "old");
    EXPECT_EQ(entries(), before); // no temporary left behind
}

TEST_F(SkpPrograms, ALibraryThatCannotRegisterIsReported) {
    proc::WriteAll(scratch / "not-a-library.so", "text");
    const auto r = regsvr("\"" + (scratch / "not-a-library.so").string() + "\"");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Cannot register " + (scratch / "not-a-library.so").string() +
                         " (HRESULT 0x800401F8)."),
              std::string::npos)
        << r.out;
}

} // namespace
