// meshport-view, which meshport view runs: the preview window on the screen,
// turned with the mouse.
#include "host/meshport.h"
#include "host/meshport_scene.h"
#include "mesh/importmethods.h"
#include "platform/screen/displayleaks.h"
#include "platform/screen/screen.h"
#include "platform/win/progress.h"
#include "platform/win/termtext.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* kViewHelp =
    "usage: meshport view FILE [--create solid|polyface|faces|points|lines]\n"
    "                     [--shade wireframe|hidden|flat|gouraud|flat-edges|gouraud-edges]\n"
    "                     [--size WxH]\n"
    "\n"
    "Shows FILE (STL, or OBJ when it ends in .obj) in the preview window on the\n"
    "screen (X11 or Wayland), in a window of WxH pixels (default 800x600) that\n"
    "can be resized. It opens with meshport preview's first look (from\n"
    "front-right-above), shaded as --shade says (default gouraud-edges); the\n"
    "title names the file and its triangles.\n"
    "\n"
    "Mouse: the left button drags in the window's mode, pan at first (orbit\n"
    "turns the mesh like a trackball, zoom zooms as the mouse goes up or\n"
    "down); the wheel zooms; the right button opens the window's menu of\n"
    "modes (Zoom, Pan, Orbit), shading modes and preset views.\n"
    "\n"
    "Keys: t, f, l   the top, front and left views\n"
    "      1 to 6    wireframe, hidden, flat, gouraud, flat-edges, gouraud-edges\n"
    "      q, Esc    quit\n"
    "\n"
    "While the first picture of a big mesh is prepared, the window says how far\n"
    "it got; q, Esc or closing the window end it at once.\n"
    "\n"
    "Without a display it says so in one line and exits 1.\n";

int Usage(const std::string& why) {
    std::fprintf(stderr, "meshport view: %s\n%s", why.c_str(), kViewHelp);
    return 2;
}

// The dialog keeps the preview filling it when the screen's window is
// resized.
WNDPROC g_dialogProc = nullptr;
LRESULT FillOnResize(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CallWindowProcW(g_dialogProc, hwnd, message, wParam, lParam);
    if (message == WM_SIZE)
        if (HWND control = GetDlgItem(hwnd, 100))
            MoveWindow(control, 0, 0, LOWORD(WPARAM(lParam)), HIWORD(WPARAM(lParam)), TRUE);
    return result;
}

// Keys that count while the first picture is being prepared: only quitting.
bool QuitKey(CadScreen& screen, const MSG& msg) {
    if (msg.message == WM_KEYDOWN && (msg.wParam == 'Q' || msg.wParam == VK_ESCAPE))
        screen.Quit();
    return true;
}

// The first paint builds the graphics model, seconds for a million faces,
// inside the window's paint handler. Its progress reports show the window's
// background with a line saying how far it got, and keep the display
// answered. The build cannot be stopped halfway, and a viewer has nothing to
// save: a close meanwhile ends the process there and then.
class FirstPictureMeter : public cadprogress::Meter {
public:
    explicit FirstPictureMeter(CadScreen& screen) : screen_(screen) {}
    void report(const char16_t* stage, std::uint64_t done, std::uint64_t total,
                bool) noexcept override {
        if (screen_.framesPresented() != 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(40))
            return;
        last_ = now;
        std::u16string text = stage;
        text += u"\u2026";
        if (total > 0) {
            const std::string percent = " " + std::to_string(done * 100 / total) + " %";
            text.append(percent.begin(), percent.end());
        }
        if (!screen_.ShowWhileBusy(text, AcGsDevice::kBackground,
                                   [this](const MSG& m) { return QuitKey(screen_, m); })) {
            std::fflush(nullptr);
            std::_Exit(0);
        }
    }

private:
    CadScreen& screen_;
    std::chrono::steady_clock::time_point last_{};
};

// Meshes this big take long enough to their first picture for the line to
// be read; smaller ones show their picture at once, without a flash before.
constexpr std::size_t kSlowFirstPicture = 50000;

} // namespace

int MeshportView(const std::vector<std::string>& args) {
    std::string file, create = "faces", shade = "gouraud-edges", size;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kViewHelp, stdout);
            return 0;
        }
        if (a == "--create" || a == "--shade" || a == "--size") {
            if (i + 1 >= args.size())
                return Usage(a + " needs a value");
            (a == "--create" ? create : a == "--shade" ? shade : size) = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            return Usage("one FILE only");
        }
    }
    if (file.empty())
        return Usage("FILE is needed");
    const CQvImportMethod* method = QvImportMethodOfOption(create);
    if (method == nullptr)
        return Usage("unknown --create " + create);
    const MeshportShade* chosen = MeshportFindShade(shade);
    if (chosen == nullptr)
        return Usage("unknown --shade " + shade);
    long w = 800, h = 600;
    if (!size.empty() &&
        (!MeshportParsePair(size, 'x', w, h) || w < 1 || h < 1 || w > 8192 || h > 8192))
        return Usage("--size is WxH, each 1 to 8192");

    // Before the mesh is read: without a display there is nothing to wait for.
    std::string why;
    std::unique_ptr<CadScreen> screen = CadScreen::Open(&why);
    if (screen == nullptr) {
        std::fprintf(stderr, "meshport view: no display to show the window on: %s\n", why.c_str());
        return 1;
    }
    CQvStlModel model;
    if (!MeshportReadMesh(file, model))
        return 1;
    const uint32_t triangles = model.Triangles().count();
    MeshportScene scene;
    if (!scene.build(model.Triangles(), method->flag, w, h)) {
        MeshportFail(file, "nothing to show");
        return 1;
    }
    if (!scene.open(w, h, &why)) {
        MeshportFail("QvAcLib17.dll", why);
        return 1;
    }
    scene.setShading(chosen->mode);
    scene.defaultView();
    scene.command(MeshportScene::kPanMode);
    g_dialogProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(scene.dialog(), GWLP_WNDPROC));
    SetWindowLongPtrW(scene.dialog(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FillOnResize));

    const std::string title = TerminalText(file) + " - " + std::to_string(triangles) +
                              (triangles == 1 ? " triangle" : " triangles") + " - meshport view";
    if (!screen->Show(scene.dialog(), title, &why)) {
        std::fprintf(stderr, "meshport view: the window cannot be shown: %s\n", why.c_str());
        return 1;
    }
    // For benchmarks: close after so many pictures.
    if (const char* frames = std::getenv("MESHPORT_VIEW_FRAMES"))
        screen->QuitAfterFrames(std::atol(frames));
    FirstPictureMeter meter(*screen);
    if (triangles >= kSlowFirstPicture &&
        !screen->ShowWhileBusy(u"preparing the picture\u2026", AcGsDevice::kBackground,
                               [&](const MSG& m) { return QuitKey(*screen, m); }))
        return 0;
    screen->Run([&](const MSG& msg) {
        if (msg.message != WM_KEYDOWN)
            return false;
        const WPARAM key = msg.wParam;
        if (key == 'Q' || key == VK_ESCAPE)
            screen->Quit();
        else if (key == 'T')
            scene.command(MeshportScene::kTopView);
        else if (key == 'F')
            scene.command(MeshportScene::kFrontView);
        else if (key == 'L')
            scene.command(MeshportScene::kLeftView);
        else if (key >= '1' && key <= '6')
            scene.command(MeshportScene::kWireframe + UINT(key - '1'));
        else
            return false;
        return true;
    });
    return 0;
}

int main(int argc, char** argv) {
    // meshport has taken out its own options (--quiet) already.
    return MeshportView(std::vector<std::string>(argv + 1, argv + argc));
}
