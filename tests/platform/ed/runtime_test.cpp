// The host runtime as modules and commands meet it: applications and their
// messages, the command stack, the command line, folders and the opener.
#include "platform/ed/docman.h"
#include "platform/ed/edinput.h"
#include "platform/rx/rxappmodule.h"
#include "platform/rx/rxcommands.h"
#include "platform/ui/resource.h"
#include "platform/win/folders.h"
#include "platform/win/library.h"
#include "platform/win/shell.h"
#include "platform/win/winstr.h"
#include "tests/e2e/processrun.h"

#include <gtest/gtest.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts them back afterwards.
class EnvScope {
public:
    // Saves the old value before overwriting it; an empty optional records that the variable was
    // not set at all, which is not the same as set to nothing.
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvScope() {
        // Newest first, so that a variable set twice ends with its oldest value. The Folders test
        // sets CADHOST_COMMON_FILES to `common/` and then to a long path: going back restores
        // `common/` first and the value from before the test last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Puts the log on one line so that a whole sequence compares as one string. The last event has a
// newline too, hence the space at the end of each expected text.
std::string Events(const fs::path& log) {
    std::string s = proc::ReadAll(log);
    for (char& c : s)
        if (c == '\n')
            c = ' ';
    return s;
}

// PROBE_MODULE is a string literal with the path of the built module.
const std::u16string kProbe = Utf8ToWide(PROBE_MODULE);

TEST(Applications, LoadSendsInitAfterAttachAndUnloadSendsUnloadBeforeDetach) {
    proc::Scratch scratch;
    EnvScope env;
    // Has to come before the load, since the module looks up PROBE_LOG at each event and logs
    // nothing without it. `env` is declared after `scratch`, so the variables are restored before
    // the scratch object is destroyed.
    env.set("PROBE_LOG", (scratch / "log").string());

    ASSERT_TRUE(acrxLoadApp(kProbe, false));
    EXPECT_EQ(Events(scratch / "log"), "attach init ");
    ASSERT_NE(acedRegCmds->lookupCmd(u"probe"), nullptr);
    EXPECT_FALSE(acrxIsApplicationLocked(kProbe));
    EXPECT_TRUE(acrxIsAppMDIAware(kProbe));
    // A second load of the same file is the same application.
    EXPECT_TRUE(acrxLoadApp(kProbe, false));
    // The log is not read here, but the full sequence checked after the unload holds a single
    // `attach init`, so the second load sent no messages either.
    EXPECT_EQ(acrxLoadedApps().size(), 1u);

    ASSERT_TRUE(acrxUnloadApp(kProbe));
    // `gone` comes from the destructor of a static object in the module, so it shows that the
    // library was really unmapped and not just struck off the list.
    EXPECT_EQ(Events(scratch / "log"), "attach init unload detach gone ");
    EXPECT_EQ(acedRegCmds->lookupCmd(u"probe"), nullptr);
    EXPECT_TRUE(acrxLoadedApps().empty());
    EXPECT_FALSE(acrxUnloadApp(kProbe));
}

TEST(Applications, RefusedModulesLeaveNothingLoaded) {
    // The events show how far each load got. A wrong version never reaches `init`, so the version
    // is checked before the first message. A refusal comes after `init`, and then the library is
    // detached without an `unload` message, as the application never started.
    const struct {
        const char* variable;
        const char* value;
        const char* events;
    } cases[] = {
        {"PROBE_VERSION", "0x100000", "attach detach gone "}, // another major version
        {"PROBE_VERSION", "0x120000", "attach detach gone "},
        {"PROBE_REFUSE", "1", "attach init detach gone "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        proc::Scratch scratch;
        EnvScope env;
        env.set("PROBE_LOG", (scratch / "log").string());
        // The module reads this with base 0, so the `0x` prefix makes it hexadecimal.
        env.set(c.variable, c.value);
        EXPECT_FALSE(acrxLoadApp(kProbe, false));
        EXPECT_EQ(Events(scratch / "log"), c.events);
        EXPECT_TRUE(acrxLoadedApps().empty());
    }
    // Not an application at all: a plain library.
    EXPECT_FALSE(acrxLoadApp(Utf8ToWide(PROBE_MODULE ".missing"), false));
}

// An application that added commands and then refused to start leaves none
// behind: their handlers would run in a library no longer mapped.
TEST(Applications, ARefusedApplicationLeavesNoCommands) {
    proc::Scratch scratch;
    EnvScope env;
    env.set("PROBE_LOG", (scratch / "log").string());
    // With "2" the module's test for "1" fails and it goes on to the branch that adds PROBE by
    // hand and then returns an error.
    env.set("PROBE_REFUSE", "2");
    EXPECT_FALSE(acrxLoadApp(kProbe, false));
    EXPECT_EQ(Events(scratch / "log"), "attach init detach gone ");
    EXPECT_EQ(acedRegCmds->lookupCmd(u"PROBE"), nullptr);
    EXPECT_EQ(acedRegCmds->groupOwner(u"PROBE"), nullptr);
}

TEST(Applications, ALockedApplicationStaysUntilTheHostGoes) {
    proc::Scratch scratch;
    EnvScope env;
    env.set("PROBE_LOG", (scratch / "log").string());
    // In this mode the module adds its command itself and returns without calling the base class's
    // init handler, which leaves the application locked.
    env.set("PROBE_LOCKED", "1");
    ASSERT_TRUE(acrxLoadApp(kProbe, false));
    EXPECT_TRUE(acrxIsApplicationLocked(kProbe));
    EXPECT_FALSE(acrxUnloadApp(kProbe));
    // The refused unload must not have sent anything: the log is the same as after the load.
    EXPECT_EQ(Events(scratch / "log"), "attach init ");
    // The unload at the host's end passes over the lock, yet the module still gets its messages in
    // the usual order.
    acrxUnloadAllApps();
    EXPECT_EQ(Events(scratch / "log"), "attach init unload detach gone ");
    // The command stack is shared by the whole process. The module added this command by hand, so
    // the group is dropped here to keep a handler in an unmapped library away from later tests.
    acedRegCmds->removeGroup(u"PROBE");
}

TEST(Library, ModuleHandleNamesItsFileAndFindsExports) {
    HMODULE h = LoadLibraryW(kProbe.c_str());
    ASSERT_NE(h, nullptr);
    // The way back from an address to its module: an export's address must lead to the handle it
    // was looked up in.
    EXPECT_EQ(GetModuleHandleFromAddress(
                  reinterpret_cast<const void*>(GetProcAddress(h, "acrxEntryPoint"))),
              h);
    WCHAR buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(h, buf, MAX_PATH);
    // The count leaves out the terminator. The path is compared in canonical form, with symbolic
    // links resolved.
    EXPECT_EQ(std::u16string(buf, n), Utf8ToWide(fs::canonical(PROBE_MODULE).string()));
    // A short buffer gets the beginning, terminated.
    WCHAR small[5];
    // The result equals the buffer size when the name was cut: 5 for four characters and the
    // terminator. A name that fits gives less than the size, which is how a caller tells the two
    // apart.
    EXPECT_EQ(GetModuleFileNameW(h, small, 5), 5u);
    EXPECT_EQ(std::u16string(small), std::u16string(buf, 4));
    EXPECT_EQ(GetProcAddress(h, "noSuchExport"), nullptr);
    EXPECT_TRUE(FreeLibrary(h));
    // The one reference from the load above went with the first call, so the handle is no longer
    // valid.
    EXPECT_FALSE(FreeLibrary(h));
    EXPECT_EQ(LoadLibraryW(u"/nonexistent/lib.so"), nullptr);
}

// Handlers for registration only; the tests look commands up and never run them.
void Noop() {}
void Noop2() {}

TEST(CommandStack, NamesAreFoundAsTheHostFindsThem) {
    AcEdCommandStack stack;
    // The two groups share the local name LINE but have different global names, so the global name
    // found tells which group answered. One global name has its own underscore and ZOOM has none,
    // to cover both ways of matching a typed underscore.
    ASSERT_EQ(stack.addCommand(u"LOW", u"_LINE", u"LINE", ACRX_CMD_MODAL, &Noop), Acad::eOk);
    ASSERT_EQ(stack.addCommand(u"LOW", u"ZOOM", u"Z", ACRX_CMD_TRANSPARENT, &Noop), Acad::eOk);
    ASSERT_EQ(stack.addCommand(u"TOP", u"_LINE2", u"LINE", ACRX_CMD_MODAL, &Noop2), Acad::eOk);
    const struct {
        const char16_t* typed;
        const char16_t* global; // null: not found
    } cases[] = {
        {u"LINE", u"_LINE2"}, // the group added last is searched first
        {u"line", u"_LINE2"}, // without regard to case
        {u"_LINE", u"_LINE"}, // the global name as registered
        {u"_line2", u"_LINE2"}, {u"Z", u"ZOOM"},
        {u"_ZOOM", u"ZOOM"}, // a leading underscore asks for the global name
        {u"_Z", nullptr},    // ... never for a local one
        {u"ZOOM", u"ZOOM"},     {u"", nullptr},
        {u"_", nullptr},
    };
    // `_LINE` finds the command in LOW although TOP is searched first, because TOP has LINE only
    // as a local name. `_` alone finds nothing, as no name is left after the underscore.
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.typed));
        const AcEdCommand* cmd = stack.lookupCmd(c.typed);
        if (c.global == nullptr) {
            EXPECT_EQ(cmd, nullptr);
        } else {
            // Must stop the test here, as the next line dereferences the pointer.
            ASSERT_NE(cmd, nullptr);
            EXPECT_EQ(cmd->globalName(), c.global);
        }
    }
    EXPECT_TRUE(stack.lookupCmd(u"Z")->isTransparent());
    // A name a group already has, as global or local name, is refused.
    EXPECT_EQ(stack.addCommand(u"low", u"_line", u"OTHER", 0, &Noop), Acad::eDuplicateRecordName);
    EXPECT_EQ(stack.addCommand(u"LOW", u"OTHER", u"z", 0, &Noop), Acad::eDuplicateRecordName);
    // A command needs a global name and a handler; without either one nothing is added.
    EXPECT_EQ(stack.addCommand(u"LOW", u"", u"X", 0, &Noop), Acad::eInvalidInput);
    EXPECT_EQ(stack.addCommand(u"LOW", u"X", u"X", 0, nullptr), Acad::eInvalidInput);
    // Removing the top group's command uncovers the lower one.
    EXPECT_EQ(stack.removeCmd(u"TOP", u"_line2"), Acad::eOk);
    EXPECT_EQ(stack.lookupCmd(u"LINE")->globalName(), u"_LINE");
    EXPECT_EQ(stack.removeCmd(u"TOP", u"_LINE2"), Acad::eKeyNotFound);
    // `_LINE` and ZOOM are left, so none of the refused additions got in halfway.
    EXPECT_EQ(stack.commands().size(), 2u);
}

TEST(CommandStack, AGroupBelongsToTheApplicationThatAddedIt) {
    AcEdCommandStack stack;
    // Only the addresses matter; the values are never read.
    int first = 0, second = 0; // two applications, by the address that names them
    // The registrant is a state of the stack: it holds for the calls that follow until it is set
    // again, and null stands for the host.
    stack.setRegistrant(&first);
    ASSERT_EQ(stack.addCommand(u"SHARED", u"ONE", u"ONE", 0, &Noop), Acad::eOk);
    stack.setRegistrant(nullptr);
    ASSERT_EQ(stack.addCommand(u"HOST", u"H", u"H", 0, &Noop), Acad::eOk);

    // The steps build on each other and run on one stack, so their order matters: the host can
    // remove MINE at the end only because the second application added it before.
    struct Step {
        const void* who;
        const char* what; // add or remove
        const char16_t* group;
        const char16_t* command;
        Acad::ErrorStatus result;
    } steps[] = {
        {&second, "add", u"shared", u"TWO", Acad::eDuplicateRecordName},
        {&second, "remove", u"SHARED", u"ONE", Acad::eKeyNotFound},
        {&second, "add", u"HOST", u"H2", Acad::eOk}, // the host's groups are open
        {&second, "add", u"OWN", u"MINE", Acad::eOk},
        {&first, "add", u"SHARED", u"ONE2", Acad::eOk},
        {&first, "remove", u"OWN", u"MINE", Acad::eKeyNotFound},
        {nullptr, "remove", u"OWN", u"MINE", Acad::eOk}, // the host may
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.what) + " " + WideToUtf8(s.command));
        stack.setRegistrant(s.who);
        const Acad::ErrorStatus es = std::string(s.what) == "add"
                                         ? stack.addCommand(s.group, s.command, s.command, 0, &Noop)
                                         : stack.removeCmd(s.group, s.command);
        EXPECT_EQ(es, s.result);
    }
    stack.setRegistrant(nullptr);
    // The owner stays the one that created the group, even after others tried to add to it. A null
    // owner is the host's.
    EXPECT_EQ(stack.groupOwner(u"shared"), &first);
    EXPECT_EQ(stack.groupOwner(u"HOST"), nullptr);
    // Taking the list also empties it. It has the name as first registered, though the refused
    // call spelt it `shared`. Only refused additions count: the first application was refused a
    // removal from OWN, and its list is empty.
    EXPECT_EQ(stack.takeRefusedGroups(&second), std::vector<std::u16string>{u"SHARED"});
    EXPECT_TRUE(stack.takeRefusedGroups(&second).empty());
    EXPECT_TRUE(stack.takeRefusedGroups(&first).empty());
    EXPECT_NE(stack.lookupCmd(u"ONE"), nullptr);
    EXPECT_EQ(stack.lookupCmd(u"TWO"), nullptr);
}

TEST(CommandLine, WordsAndAnswers) {
    // Quotes keep a space inside a word and make an empty word possible. A line end separates
    // words like a space, and the escape character is a word of its own even with UCS right behind
    // it.
    EXPECT_EQ(AcEdInput::split(u"  LAYER Make \"My layer\" \"\"\n\x1bUCS"),
              (std::vector<std::u16string>{u"LAYER", u"Make", u"My layer", u"", u"\x1b", u"UCS"}));

    AcEdInput input;
    acedSetInput(&input);
    // Each request below takes one word from this queue, so the requests must stay in the order of
    // the words. In text `^C` means cancel; `addWord` queues its word as it is.
    input.addText(u"ma \"\" bad 1,2,3 1,2 1,2,3,4 ^C");
    input.addWord(u"^C");
    std::u16string kw;
    acedInitGet(0, u"Make Set New");
    EXPECT_EQ(acedGetKword(u"", kw), RTNORM);
    EXPECT_EQ(kw, u"Make"); // a unique beginning is enough
    acedInitGet(0, u"Make Set New");
    EXPECT_EQ(acedGetKword(u"", kw), RTNONE); // empty answer: the default
    acedInitGet(0, u"Make Set New");
    EXPECT_EQ(acedGetKword(u"", kw), RTERROR); // a script answering wrongly stops
    double p[3] = {};
    EXPECT_EQ(acedGetPoint(nullptr, u"", p), RTNORM);
    EXPECT_EQ(p[2], 3.0);
    EXPECT_EQ(acedGetPoint(nullptr, u"", p), RTNORM);
    EXPECT_EQ(p[0], 1.0);
    // With two coordinates the third is set to 0; it does not keep the 3 from the call before.
    EXPECT_EQ(p[2], 0.0);
    // Four coordinates are not a point, and with queued input there is nobody to ask again.
    EXPECT_EQ(acedGetPoint(nullptr, u"", p), RTERROR);
    std::u16string s;
    EXPECT_EQ(acedGetString(0, u"", s), RTCAN);
    // The same text given as one word from outside is just text.
    EXPECT_EQ(acedGetString(0, u"", s), RTNORM);
    EXPECT_EQ(s, u"^C");
    EXPECT_EQ(acedGetString(0, u"", s), RTCAN); // the input has ended
    // The global pointer must not outlive the local `input`.
    acedSetInput(nullptr);
}

// At a terminal the prompt is shown before a line is read; outside text in
// it (a folder, a layer's name) and in what a command writes never reaches
// the terminal as it is. A refused answer is asked for again.
TEST(CommandLine, PromptsAndMessagesShowOutsideTextEscaped) {
    // The first line is not a point and is refused; the second is the answer to the repeated
    // prompt.
    std::vector<std::string> lines = {"a,b", "1,2"};
    // The reader returns false when there are no more lines, which ends the input.
    AcEdInput input(
        [&](std::string& line) {
            if (lines.empty())
                return false;
            line = lines.front();
            lines.erase(lines.begin());
            return true;
        },
        true);
    acedSetInput(&input);
    double p[3] = {};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(acedGetPoint(nullptr, u"Point in \x1b]0;owned\x07\n\xdce9 <0,0>: ", p), RTNORM);
    acedPrompt(u"two\nlines \x1b[2J\u009b\n");
    const std::string shown = ::testing::internal::GetCapturedStdout();
    // In the prompt even the line break is escaped, while in a command's message it stays a line
    // break. The lone surrogate U+DCE9 stands for the raw byte E9 and is shown as that byte;
    // U+009B is shown as its two UTF-8 bytes.
    EXPECT_EQ(shown, "Point in \\x1b]0;owned\\x07\\n\\xe9 <0,0>: Invalid point.\n"
                     "Point in \\x1b]0;owned\\x07\\n\\xe9 <0,0>: "
                     "two\nlines \\x1b[2J\\xc2\\x9b\n");
    EXPECT_EQ(p[1], 2.0);
    acedSetInput(nullptr);
}

TEST(CommandLine, ATransparentCommandRunsInsideAPromptThatThenAsksAgain) {
    AcEdInput input;
    acedSetInput(&input);
    std::vector<std::u16string> ran;
    // The runner's result says whether it knew the name. HELPME runs and the prompt goes on to the
    // next word; NOTTHERE is turned down and skipped as well, so `answer` is what the request
    // returns.
    acedSetTransparentRunner([&](const std::u16string& name) {
        if (name != u"HELPME")
            return false;
        ran.push_back(name);
        return true;
    });
    input.addText(u"'HELPME 'NOTTHERE answer");
    input.addWord(u"'HELPME"); // a name from outside is never a command
    std::u16string s;
    EXPECT_EQ(acedGetString(0, u"", s), RTNORM);
    EXPECT_EQ(s, u"answer");
    EXPECT_EQ(ran, std::vector<std::u16string>{u"HELPME"});
    EXPECT_EQ(acedGetString(0, u"", s), RTNORM);
    EXPECT_EQ(s, u"'HELPME");
    EXPECT_EQ(ran.size(), 1u);
    // The runner holds a reference to the local `ran`, so it has to be cleared before the test
    // ends.
    acedSetTransparentRunner({});
    acedSetInput(nullptr);
}

TEST(Documents, AResourceHandlePushIsCurrentUntilItsPop) {
    AcApDocManager* dm = acDocManagerPtr();
    ASSERT_NE(dm, nullptr);
    const HINSTANCE before = AfxGetResourceHandle();
    int a = 0, b = 0;
    const HINSTANCE first = reinterpret_cast<HINSTANCE>(&a);
    const HINSTANCE second = reinterpret_cast<HINSTANCE>(&b);
    dm->pushResourceHandle(first);
    EXPECT_EQ(AfxGetResourceHandle(), first);
    dm->pushResourceHandle(second);
    EXPECT_EQ(dm->curResourceHandle(), second);
    dm->popResourceHandle();
    EXPECT_EQ(AfxGetResourceHandle(), first);
    dm->popResourceHandle();
    EXPECT_EQ(AfxGetResourceHandle(), before);
    // A pop without its push changes nothing.
    dm->popResourceHandle();
    EXPECT_EQ(AfxGetResourceHandle(), before);
}

TEST(Folders, CommonFilesAndAttributes) {
    proc::Scratch scratch;
    EnvScope env;
    WCHAR buf[MAX_PATH];
    // The slash at the end is deliberate: the folder is reported without it.
    env.set("CADHOST_COMMON_FILES", (scratch / "common/").string());
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, buf, CSIDL_PROGRAM_FILES_COMMON, 0));
    EXPECT_EQ(std::u16string(buf), Utf8ToWide((scratch / "common").string()));
    // With a last argument of 0 the path is only named and the folder need not exist; the call
    // below with 1 creates it.
    EXPECT_EQ(GetFileAttributesW(buf), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, buf, CSIDL_PROGRAM_FILES_COMMON, 1));
    EXPECT_EQ(GetFileAttributesW(buf) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    proc::WriteAll(scratch / "file", "x");
    EXPECT_EQ(GetFileAttributesW(Utf8ToWide((scratch / "file").string()).c_str()),
              FILE_ATTRIBUTE_NORMAL);
    // A folder this system does not know, and one too long for the buffer.
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buf, 9999, 0));
    // A failed call empties the buffer, so a caller that ignores the result does not go on with
    // the path from the call before.
    EXPECT_EQ(buf[0], 0);
    // 301 characters, more than a buffer of MAX_PATH can hold.
    env.set("CADHOST_COMMON_FILES", "/" + std::string(300, 'x'));
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, buf, CSIDL_PROGRAM_FILES_COMMON, 0));
    EXPECT_EQ(buf[0], 0);
}

// The host ignores the file-size signal for its own saves; the opener must not
// inherit that (an ignored signal stays ignored across exec).
TEST(Shell, TheOpenerStartsWithTheSignalsAtTheirDefaults) {
    proc::Scratch scratch;
    EnvScope env;
    const fs::path record = scratch / "record";
    const fs::path opener = scratch / "opener";
    // The script stands in for the opener and records its own mask of ignored signals; `$$` is the
    // process of the script's shell, not that of grep.
    proc::WriteAll(opener,
                   "#!/bin/sh\ngrep '^SigIgn:' /proc/$$/status > '" + record.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    env.set("CADHOST_OPENER", opener.string());
    proc::WriteAll(scratch / "help.chm", "");
    const auto before = std::signal(SIGXFSZ, SIG_IGN);
    const std::u16string file = Utf8ToWide((scratch / "help.chm").string());
    ShellExecuteW(nullptr, u"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Put back before the checks, as a failing ASSERT leaves the test at once and the signal would
    // stay ignored for the tests after it.
    std::signal(SIGXFSZ, before);
    // Reading the record right away relies on the opener having finished when ShellExecuteW
    // returns.
    const std::string line = proc::ReadAll(record);
    ASSERT_EQ(line.rfind("SigIgn:\t", 0), 0u) << line;
    // The label and its tab are 8 characters; after them comes a hexadecimal mask in which signal
    // n has bit n - 1. Where SIGXFSZ is 25, that is bit 24, or 0x1000000.
    const unsigned long long ignored = std::stoull(line.substr(8), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << line;
}

TEST(Shell, TheOpenerGetsThePathAsOneArgumentAndNoShellSeesIt) {
    proc::Scratch scratch;
    EnvScope env;
    const fs::path record = scratch / "record";
    const fs::path opener = scratch / "opener";
    // Records the number of arguments, the working folder and the first argument. It appends, so
    // each call that reaches the opener leaves one line.
    proc::WriteAll(opener, "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$PWD\" \"$1\" >> '" +
                               record.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    env.set("CADHOST_OPENER", opener.string());
    // A shell that read this name would split it at the space, end the command at the semicolon
    // and create `pwned`.
    const std::string odd = (scratch / "a b;$(touch pwned)`id`.chm").string();
    proc::WriteAll(odd, "");
    proc::WriteAll(scratch / "-x.chm", "");
    const std::u16string dir = Utf8ToWide(scratch.path().string());

    // ShellExecuteW returns a number dressed as a handle; by its convention a value above 32 means
    // success.
    auto ok = [](HINSTANCE h) { return reinterpret_cast<std::intptr_t>(h) > 32; };
    EXPECT_TRUE(ok(ShellExecuteW(nullptr, u"open", Utf8ToWide(odd).c_str(), nullptr, dir.c_str(),
                                 SW_SHOWNORMAL)));
    EXPECT_TRUE(
        ok(ShellExecuteW(nullptr, nullptr, u"-x.chm", nullptr, dir.c_str(), SW_SHOWNORMAL)));
    EXPECT_FALSE(
        ok(ShellExecuteW(nullptr, u"print", Utf8ToWide(odd).c_str(), nullptr, nullptr, 1)));
    EXPECT_FALSE(ok(ShellExecuteW(nullptr, u"open", u"/no/such/file", nullptr, nullptr, 1)));
    // Two lines for four calls: the unsupported verb and the missing file never got to the opener.
    // The relative name arrives as `./-x.chm`, so that its dash cannot be taken for an option, and
    // it was found in the folder passed as the working folder.
    EXPECT_EQ(proc::ReadAll(record), "1|" + scratch.path().string() + "|" + odd + "\n1|" +
                                         scratch.path().string() + "|./-x.chm\n");
    // Looked for both in the opener's working folder and in that of the test itself.
    EXPECT_FALSE(fs::exists(scratch / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));

    env.set("CADHOST_OPENER", (scratch / "no-such-opener").string());
    EXPECT_FALSE(ok(ShellExecuteW(nullptr, u"open", Utf8ToWide(odd).c_str(), nullptr, nullptr, 1)));
}

TEST(Shell, AUrlGoesToTheOpenerAsItIsWithTheShowCommand) {
    proc::Scratch scratch;
    EnvScope env;
    const fs::path record = scratch / "record";
    const fs::path opener = scratch / "opener";
    proc::WriteAll(opener, "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$1\" \"$CADHOST_SHOW\" >> '" +
                               record.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    env.set("CADHOST_OPENER", opener.string());
    env.set("CADHOST_SHOW", "9"); // the caller's own value does not leak through
    auto result = [](HINSTANCE h) { return reinterpret_cast<std::intptr_t>(h); };
    struct Case {
        const char16_t* file;
        int show;
        bool opened;
    };
    for (const Case& c : {Case{u"https://example.com/a b?q=$(id)&r=`id`", SW_SHOWMINIMIZED, true},
                          Case{u"mailto:someone@example.com", SW_SHOWNORMAL, true},
                          Case{u"x-custom+1.2:thing", SW_SHOW, true},
                          // Not schemes: one letter, or not starting with a letter.
                          Case{u"c:no-such-file", SW_SHOWNORMAL, false},
                          Case{u"1http://no-such", SW_SHOWNORMAL, false}})
        EXPECT_EQ(result(ShellExecuteW(nullptr, u"open", c.file, nullptr, nullptr, c.show)) > 32,
                  c.opened)
            << WideToUtf8(c.file);
    // The last field is the show command of each call, 2, 1 and 5, and not the 9 set above. The
    // two names that are not URLs leave no line.
    EXPECT_EQ(proc::ReadAll(record), "1|https://example.com/a b?q=$(id)&r=`id`|2\n"
                                     "1|mailto:someone@example.com|1\n"
                                     "1|x-custom+1.2:thing|5\n");
    // Without a scheme the text is taken as a file name, so the error is that of a missing file.
    EXPECT_EQ(result(ShellExecuteW(nullptr, u"open", u"c:no-such-file", nullptr, nullptr, 1)),
              SE_ERR_FNF);
}

} // namespace
