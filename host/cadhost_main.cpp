// cadhost: the host as a console. Loads modules, reads commands from a
// script, from -c or from a prompt, and saves the drawing as DXF.
#include "host/cadhost.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/ui/fontconfigleak.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "platform/win/termtext.h"
#include "platform/win/winstr.h"

namespace {

const char* kUsage =
    "usage: cadhost [-o DRAWING.dxf] [--load MODULE]... [-s SCRIPT] [-c \"COMMANDS\"]\n"
    "               [--no-menu] [--window-pictures FOLDER]\n"
    "\n"
    "Runs the commands of the script and of -c, in that order; with neither, reads\n"
    "them from the terminal (or from standard input when it is not one). The\n"
    "drawing is saved to -o when the commands end or at QUIT, unless one of them\n"
    "failed.\n"
    "\n"
    "A command fails when it is unknown, when it did not do what it was asked\n"
    "(an import that placed nothing, a layer name it refuses, an error), and, in a\n"
    "run without a terminal, when an answer is refused (a word that is no option,\n"
    "no number or no point; a command that may not run inside another), when a\n"
    "dialog is cancelled, and when the input ends at a prompt. Each failure is one\n"
    "line on the command line naming the command and why; the other commands still\n"
    "run, and cadhost exits 1. At a terminal a refused answer is asked for again.\n"
    "Exit status: 0 when every command succeeded (and the drawing was saved), 1 when\n"
    "a command or a module's load failed or the drawing could not be saved, 2 for\n"
    "bad arguments or a script that cannot be run.\n"
    "\n"
    "--window-pictures FOLDER  saves what each window (a dialog, say) shows as it\n"
    "                          closes, as FOLDER/window-001.png, window-002.png, ...\n";

// Longer than any command or answer a person or a script would give: a
// line beyond it is a mistake (a binary file, a device that never ends a
// line) that would otherwise take all memory.
constexpr std::size_t kMaxLine = 64 * 1024;

// The number (from 1) of the first line longer than kMaxLine, or 0.
std::size_t FirstLongLine(const std::string& text) {
    std::size_t line = 1;
    for (std::size_t from = 0; from <= text.size(); ++line) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        if (end - from > kMaxLine)
            return line;
        from = end + 1;
    }
    return 0;
}

// A script is a regular file: a folder holds no commands, and a device or
// FIFO may never end.
bool ReadScript(const std::string& path, std::string& text) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "cadhost: %s: not a regular file\n", TerminalText(path).c_str());
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cadhost: %s: cannot read the script\n", TerminalText(path).c_str());
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

bool RefuseLongLine(const std::string& source, const std::string& text) {
    if (const std::size_t line = FirstLongLine(text)) {
        std::fprintf(stderr, "cadhost: %s: line %zu is longer than %zu bytes\n",
                     TerminalText(source).c_str(), line, kMaxLine);
        return true;
    }
    return false;
}

// One line of the standard input, without its end; false at the end of the
// input, and after a line longer than kMaxLine (the session fails).
bool ReadLine(std::string& line, CadHostSession& session) {
    line.clear();
    std::streambuf* in = std::cin.rdbuf();
    for (;;) {
        const int c = in->sbumpc();
        if (c == std::char_traits<char>::eof())
            return !line.empty();
        if (c == '\n')
            return true;
        if (line.size() == kMaxLine) {
            std::fprintf(stderr, "cadhost: a command line is longer than %zu bytes; input ends\n",
                         kMaxLine);
            session.markFailed();
            return false;
        }
        line += char(c);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> modules;
    std::string drawing, script, commands, pictures;
    bool haveScript = false, haveCommands = false, standardMenu = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "-o" && value(v)) {
            drawing = v;
        } else if (a == "--load" && value(v)) {
            modules.push_back(v);
        } else if (a == "-s" && value(v)) {
            script = v;
            haveScript = true;
        } else if (a == "-c" && value(v)) {
            commands = v;
            haveCommands = true;
        } else if (a == "--window-pictures" && value(v)) {
            pictures = v;
        } else if (a == "--no-menu") {
            standardMenu = false;
        } else {
            std::fprintf(stderr, "cadhost: unknown argument '%s'\n%s", TerminalText(a).c_str(),
                         kUsage);
            return 2;
        }
    }
    std::string scriptText;
    if (haveScript && (!ReadScript(script, scriptText) || RefuseLongLine(script, scriptText)))
        return 2;
    if (haveCommands && RefuseLongLine("-c", commands))
        return 2;

    if (!pictures.empty()) {
        // Painted first, so that the picture holds what the window would
        // have shown on a screen.
        SetTopLevelDestroyHook([pictures, n = 0](HWND hwnd) mutable {
            // A window never shown (a tool tip that never popped up) showed
            // nothing.
            RECT client{};
            GetClientRect(hwnd, &client);
            if (!IsWindowVisible(hwnd) || client.right <= 0 || client.bottom <= 0)
                return;
            UpdateWindow(hwnd);
            char name[32];
            std::snprintf(name, sizeof name, "/window-%03d.png", ++n);
            if (!SaveWindowImage(hwnd, Utf8ToWide(pictures + name).c_str()))
                std::fprintf(stderr, "cadhost: %s: cannot save the picture\n",
                             TerminalText(pictures + name).c_str());
        });
    }

    CadHostSession session(standardMenu);
    session.setDrawingName(drawing);
    for (const std::string& m : modules)
        session.loadModule(m);

    if (haveScript || haveCommands) {
        AcEdInput input;
        input.addText(Utf8ToWide(scriptText));
        input.addText(Utf8ToWide(commands));
        session.run(input);
    } else {
        const bool terminal = ::isatty(0) != 0;
        AcEdInput input([&](std::string& line) { return ReadLine(line, session); }, terminal);
        session.run(input);
        if (terminal)
            std::fputs("\n", stdout);
    }
    // A drawing of a run that went wrong is not what the user asked for;
    // the file under that name is worth more than it.
    if (!drawing.empty()) {
        if (session.failed())
            std::fprintf(stderr, "cadhost: %s: not saved, the commands did not all succeed\n",
                         TerminalText(drawing).c_str());
        else
            session.save(drawing);
    }
    return session.failed() ? 1 : 0;
}
