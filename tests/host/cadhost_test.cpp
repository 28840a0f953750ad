// cadhost run as a user runs it: commands from -c and scripts, the host's own
// commands, modules loaded and unloaded, menus.
#include "tests/e2e/processrun.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class CadHost : public ::testing::Test {
protected:
    proc::Result run(std::vector<std::string> args) {
        args.insert(args.begin(), CADHOST_BIN);
        return proc::Run(args,
                         {{"XDG_CONFIG_HOME", (scratch / "config").string()},
                          {"PROBE_LOG", (scratch / "log").string()},
                          {"CADHOST_COMMON_FILES", (scratch / "common").string()}},
                         scratch.path());
    }
    std::string events() { return proc::ReadAll(scratch / "log"); }
    proc::Scratch scratch;
};

TEST_F(CadHost, ModulesGetTheirMessagesAndTheirCommandsRun) {
    const auto r = run({"--load", PROBE_MODULE, "-c", "PROBE _probe"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(events(), "attach\ninit\ncommand\ncommand\nunload\ndetach\ngone\n");
}

TEST_F(CadHost, ArxCommandLoadsAndUnloads) {
    const std::string probe = PROBE_MODULE;
    const auto r =
        run({"-c", "ARX Load \"" + probe + "\" PROBE ARX ? ARX Unload \"" + probe + "\" PROBE"});
    EXPECT_EQ(r.status, 1); // PROBE is unknown once unloaded
    EXPECT_NE(r.out.find(fs::canonical(probe).string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Unknown command \"PROBE\""), std::string::npos) << r.out;
    EXPECT_EQ(events(), "attach\ninit\ncommand\nunload\ndetach\ngone\n");
}

TEST_F(CadHost, AModuleThatDoesNotLoadIsReported) {
    proc::WriteAll(scratch / "not-a-module.arx", "text");
    const auto r = run({"--load", (scratch / "not-a-module.arx").string(), "-c", "MENUBAR"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not-a-module.arx"), std::string::npos) << r.err;
}

TEST_F(CadHost, ScriptsMenusAndTransparentCommands) {
    proc::WriteAll(scratch / "script.scr",
                   "LAYER Make \"Mesh parts\"\n"
                   "UCS Origin 'MENUBAR 10,0,0\n" // MENUBAR runs inside the prompt
                   "MENU \"File/Save\" \"" +
                       (scratch / "menu.dxf").string() + "\"\n");
    const auto r = run({"-s", (scratch / "script.scr").string(), "-c", "CLAYER 0 NOSUCH", "-o",
                        (scratch / "out.dxf").string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err; // NOSUCH
    EXPECT_NE(r.out.find("File\n  Save  [^[^[_SAVE ]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Unknown command \"NOSUCH\""), std::string::npos) << r.out;
    // The menu entry's macro ran SAVE; the end of the run did not save to
    // -o, as NOSUCH failed.
    const std::string menuDxf = proc::ReadAll(scratch / "menu.dxf");
    EXPECT_NE(menuDxf.find("Mesh parts"), std::string::npos);
    EXPECT_FALSE(fs::exists(scratch / "out.dxf"));
    EXPECT_NE(r.err.find("out.dxf: not saved"), std::string::npos) << r.err;
}

TEST_F(CadHost, ModalCommandsAreNotTransparent) {
    // The prompt asks again and LAYER takes its answers, but the script's
    // 'UCS did not run as written: the run fails.
    const auto r = run({"-c", "LAYER 'UCS Make X"});
    EXPECT_NE(r.out.find("may not be invoked transparently"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1) << r.out << r.err;
}

} // namespace
