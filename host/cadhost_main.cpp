// cadhost: the host as a console. Loads modules, reads commands from a
// script, from -c or from a prompt, and saves the drawing as DXF.
#include "host/cadhost.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/ui/fontconfigleak.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "platform/win/winstr.h"

namespace {

const char* kUsage =
    "usage: cadhost [-o DRAWING.dxf] [--load MODULE]... [-s SCRIPT] [-c \"COMMANDS\"]\n"
    "               [--no-menu] [--window-pictures FOLDER]\n"
    "\n"
    "Runs the commands of the script and of -c, in that order; with neither, reads\n"
    "them from the terminal (or from standard input when it is not one). The\n"
    "drawing is saved to -o when the commands end or at QUIT.\n"
    "\n"
    "--window-pictures FOLDER  saves what each window (a dialog, say) shows as it\n"
    "                          closes, as FOLDER/window-001.png, window-002.png, ...\n";

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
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
            std::fprintf(stderr, "cadhost: unknown argument '%s'\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    std::string scriptText;
    if (haveScript && !ReadFile(script, scriptText)) {
        std::fprintf(stderr, "cadhost: %s: cannot read the script\n", script.c_str());
        return 2;
    }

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
                std::fprintf(stderr, "cadhost: %s%s: cannot save the picture\n", pictures.c_str(),
                             name);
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
        AcEdInput input(
            [](std::string& line) { return static_cast<bool>(std::getline(std::cin, line)); },
            terminal);
        session.run(input);
        if (terminal)
            std::fputs("\n", stdout);
    }
    if (!drawing.empty())
        session.save(drawing);
    return session.failed() ? 1 : 0;
}
