// meshport preview: a mesh as a picture, drawn by the support library's
// preview window on a dialog of the host, and saved as PNG.
#include "formats/filer.h"
#include "formats/stlmodel.h"
#include "host/meshport.h"
#include "host/meshport_progress.h"
#include "host/meshport_scene.h"
#include "mesh/importmethods.h"
#include "platform/base/leakchecker.h"
#include "platform/ui/paint.h"
#include "platform/win/winstr.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char* kPreviewHelp =
    "usage: meshport preview FILE -o OUT.png [--create solid|polyface|faces|points|lines]\n"
    "                        [--view top|front|left]\n"
    "                        [--shade wireframe|hidden|flat|gouraud|flat-edges|gouraud-edges]\n"
    "                        [--size WxH] [--orbit DX,DY]\n"
    "\n"
    "Reads FILE (STL, or OBJ when it ends in .obj), builds its entities in a\n"
    "drawing as the import does (faces unless --create says otherwise), shows\n"
    "them in the preview window at WxH pixels (default 800x600) with the shading\n"
    "(default gouraud-edges) and saves the window's picture as PNG.\n"
    "\n"
    "The view is the standard view given, fitted to the mesh. --orbit turns it\n"
    "in orbit mode by left-button drags from the window's centre: DX pixels\n"
    "sideways, then DY pixels down (negative: up). Without --view and --orbit the picture looks "
    "from front-right-above:\n"
    "the front view turned by --orbit -160,-120 at the default size (the drag\n"
    "is scaled to other sizes) and zoomed with the wheel until the whole mesh\n"
    "fits with a margin.\n";

// The run is over once the picture is saved: freeing the two drawings (the
// scene's and the window's) and the mesh one object at a time would only
// delay the exit, which gives all of it back at once. The sanitizer build
// tears everything down, so that its leak check still sees every object.
void EndRun() {
    if (MESHPORT_LEAK_CHECKER)
        return;
    MeshportClearProgress();
    std::fflush(nullptr);
    _exit(0);
}

int Usage(const std::string& why) {
    std::fprintf(stderr, "meshport preview: %s\n%s", why.c_str(), kPreviewHelp);
    return 2;
}

} // namespace

const MeshportShade* MeshportFindShade(const std::string& word) {
    static constexpr MeshportShade kShades[] = {
        {"wireframe", AcGsView::kWireframe},
        {"hidden", AcGsView::kHiddenLine},
        {"flat", AcGsView::kFlatShaded},
        {"gouraud", AcGsView::kGouraudShaded},
        {"flat-edges", AcGsView::kFlatShadedWithWireframe},
        {"gouraud-edges", AcGsView::kGouraudShadedWithWireframe},
    };
    for (const MeshportShade& s : kShades)
        if (word == s.word)
            return &s;
    return nullptr;
}

bool MeshportParsePair(const std::string& s, char sep, long& a, long& b) {
    const std::size_t at = s.find(sep);
    if (at == std::string::npos)
        return false;
    char* end = nullptr;
    const std::string first = s.substr(0, at), second = s.substr(at + 1);
    a = std::strtol(first.c_str(), &end, 10);
    if (first.empty() || *end != 0)
        return false;
    b = std::strtol(second.c_str(), &end, 10);
    return !second.empty() && *end == 0;
}

bool MeshportReadMesh(const std::string& file, CQvStlModel& model) {
    const std::string refusal = MeshportInputRefusal(file);
    if (!refusal.empty()) {
        MeshportFail(file, refusal);
        return false;
    }
    if (MeshportIsDirectory(file)) {
        MeshportFail(file, kMeshportDirectoryReason);
        return false;
    }
    const std::u16string wfile = Utf8ToWide(file);
    const bool obj = file.size() >= 4 && (file.compare(file.size() - 4, 4, ".obj") == 0 ||
                                          file.compare(file.size() - 4, 4, ".OBJ") == 0);
    const int32_t read = obj ? ReadObj(model.Triangles(), wfile) : model.ReadStl(wfile);
    if (read != kFilerOk) {
        MeshportFail(file, MeshportReason(read, !obj));
        return false;
    }
    return true;
}

int MeshportPreview(const std::vector<std::string>& args) {
    std::string file, out, create = "faces", view, shade = "gouraud-edges", size, orbit;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kPreviewHelp, stdout);
            return 0;
        }
        const bool takesValue = a == "-o" || a == "--create" || a == "--view" || a == "--shade" ||
                                a == "--size" || a == "--orbit";
        if (takesValue) {
            if (i + 1 >= args.size())
                return Usage(a + " needs a value");
            const std::string& v = args[++i];
            (a == "-o"         ? out
             : a == "--create" ? create
             : a == "--view"   ? view
             : a == "--shade"  ? shade
             : a == "--size"   ? size
                               : orbit) = v;
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            return Usage("one FILE only");
        }
    }
    if (file.empty() || out.empty())
        return Usage("FILE and -o OUT.png are needed");
    const CQvImportMethod* method = QvImportMethodOfOption(create);
    if (method == nullptr)
        return Usage("unknown --create " + create);
    const MeshportShade* chosen = MeshportFindShade(shade);
    if (chosen == nullptr)
        return Usage("unknown --shade " + shade);
    if (!view.empty() && view != "top" && view != "front" && view != "left")
        return Usage("unknown --view " + view);
    long w = 800, h = 600, dx = 0, dy = 0;
    if (!size.empty() &&
        (!MeshportParsePair(size, 'x', w, h) || w < 1 || h < 1 || w > 16384 || h > 16384))
        return Usage("--size is WxH, each 1 to 16384");
    if (!orbit.empty() && !MeshportParsePair(orbit, ',', dx, dy))
        return Usage("--orbit is DX,DY in pixels");
    CQvStlModel model;
    if (!MeshportReadMesh(file, model))
        return 1;
    MeshportScene scene;
    if (!scene.build(model.Triangles(), method->flag, w, h)) {
        MeshportFail(file, "nothing to show");
        return 1;
    }
    std::string why;
    if (!scene.open(w, h, &why)) {
        MeshportFail("QvAcLib17.dll", why);
        return 1;
    }
    if (view.empty() && orbit.empty()) {
        scene.setShading(chosen->mode);
        scene.defaultView();
    } else {
        scene.setView(view);
        scene.setShading(chosen->mode);
        if (dx != 0 || dy != 0)
            scene.orbit(dx, dy);
    }
    scene.paint();
    const std::u16string wout = Utf8ToWide(out);
    if (!SaveWindowImage(scene.control(), wout.c_str())) {
        MeshportFail(out, "cannot be written");
        return 1;
    }
    EndRun();
    return 0;
}
