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

namespace {

// Outside texts that would drive a terminal, as a name may hold them (no
// slash, no NUL, no double quote), and how every line shows them.
struct OutsideText {
    const char* what;
    std::string text, shown;
};
const OutsideText kOutside[] = {
    {"an ESC sequence", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
    {"a title change ended by BEL", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
    {"a newline that fakes a line", "x\ncadhost: ok", "x\\ncadhost: ok"},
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

} // namespace

TEST_F(CadHost, OutsideTextInEchoesAndFileLinesIsShownEscaped) {
    for (const OutsideText& t : kOutside) {
        SCOPED_TRACE(t.what);
        const std::string word = "\"" + t.text + "\"";
        // A typed command's name, a layer's name and an unknown word as
        // the command line echoes them; the drawing's name in its line.
        const std::string drawing = (scratch / ("d" + t.text + ".dxf")).string();
        const std::string shownDrawing = (scratch / ("d" + t.shown + ".dxf")).string();
        const auto r = run({"-c", word + " CLAYER " + word + " ARX " + word, "-o", drawing});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Unknown command \"" + t.shown + "\".\nCLAYER: Cannot find layer \"" +
                             t.shown + "\".\nARX: Invalid option keyword \"" + t.shown + "\".\n");
        EXPECT_EQ(r.err,
                  "cadhost: " + shownDrawing + ": not saved, the commands did not all succeed\n");
        // A script that cannot be read.
        const std::string script = (scratch / ("s" + t.text + ".scr")).string();
        const auto s = run({"-s", script});
        EXPECT_EQ(s.status, 2);
        EXPECT_EQ(s.err, "cadhost: " + (scratch / ("s" + t.shown + ".scr")).string() +
                             ": cannot read the script\n");
    }
}

// One rule: a command that is refused, or whose answers are refused in a run
// without a terminal, or whose input ends at a prompt, fails the run with
// one line naming it and why; the other commands still run.
TEST_F(CadHost, EveryFailedCommandFailsTheRunWithOneLine) {
    const struct {
        const char* commands;
        int status;
        const char* out;
    } cases[] = {
        {"UCS Origin 1,2,3 LAYER Make Parts CLAYER 0 UCS X 30 UCS World", 0, ""},
        {"UCS Origin \"\" UCS \"\"", 0, ""}, // empty answers take the defaults
        {"ARX Frob", 1, "ARX: Invalid option keyword \"Frob\".\n"},
        {"UCS Origin a,b,c", 1, "UCS: Invalid point \"a,b,c\".\n"},
        {"UCS Z ten", 1, "UCS: Invalid number \"ten\".\n"},
        {"LAYER Make a<b", 1, "LAYER: Invalid layer name \"a<b\".\n"},
        {"LAYER Set Nowhere", 1, "LAYER: Cannot find layer \"Nowhere\".\n"},
        {"CLAYER Nowhere", 1, "CLAYER: Cannot find layer \"Nowhere\".\n"},
        {"MENU No/Such", 1, "MENU: No menu entry \"No/Such\".\n"},
        {"FROB", 1, "Unknown command \"FROB\".\n"},
        {"LAYER 'UCS Make X", 1, "LAYER: \"'UCS\" may not be invoked transparently.\n"},
        {"UCS Origin", 1,
         "UCS: The input ended at the prompt \"Specify new origin point <0,0,0>\".\n"},
        {"LAYER", 1, "LAYER: The input ended at the prompt \"Enter an option [Make/Set/New]\".\n"},
        // A transparent command's failure is its own, not the one's it
        // interrupted.
        {"UCS Origin 'CLAYER Nowhere 1,2,3", 1, "CLAYER: Cannot find layer \"Nowhere\".\n"},
        // The run goes on after a failure; each failure is its own line.
        {"ARX Frob UCS Origin 1,2,3 UCS Origin x", 1,
         "ARX: Invalid option keyword \"Frob\".\nUCS: Invalid point \"x\".\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands);
        proc::WriteAll(scratch / "keep.dxf", "the old drawing");
        const auto r = run({"-c", c.commands, "-o", "keep.dxf"});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(proc::ReadAll(scratch / "keep.dxf") == "the old drawing", c.status != 0);
    }
    EXPECT_NE(run({"--help"})
                  .out.find("Each failure is one\nline on the command line naming the "
                            "command and why"),
              std::string::npos);
}
