#include "host/meshport_scene.h"

#include "mesh/entitybuilder.h"
#include "mesh/entitylist.h"
#include "platform/base/cores.h"
#include "platform/db/dbentity.h"
#include "platform/rx/rxdynlinker.h"
#include "platform/ui/menu.h"
#include "platform/ui/paint.h"
#include "platform/win/library.h"
#include "platform/win/progress.h"
#include "supportlib/dwgmodelviewwnd.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

// The support library, loaded from the shared folder as the system loads it
// (the program is not linked with it), and the members of its preview
// window that a scene calls, bound by their exported names.
struct MeshportScene::Library {
    Library() {
        module = LoadLibraryW((acrxSharedModuleFolder() + u"/QvAcLib17.dll").c_str());
        if (module == nullptr)
            return;
        bind(construct, "_ZN20CQvUiDwgModelViewWndC1Ev");
        bind(addEntity, "_ZN20CQvUiDwgModelViewWnd9AddEntityERK12AcDbObjectIdRS0_");
        bind(updateModelView, "_ZN20CQvUiDwgModelViewWnd15UpdateModelViewEv");
        bind(setTopView, "_ZN20CQvUiDwgModelViewWnd10SetTopViewEv");
        bind(setFrontView, "_ZN20CQvUiDwgModelViewWnd12SetFrontViewEv");
        bind(setLeftView, "_ZN20CQvUiDwgModelViewWnd11SetLeftViewEv");
        bind(setShading, "_ZN20CQvUiDwgModelViewWnd10SetShadingEN8AcGsView10RenderModeE");
        bind(enableUserInterface, "_ZN20CQvUiDwgModelViewWnd19EnableUserInterfaceEi");
    }
    ~Library() {
        if (module != nullptr)
            FreeLibrary(module);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool ok() const { return module != nullptr && complete; }

    // The object's address is the first argument of a member, as the
    // platform's C++ passes it.
    using Wnd = void;
    void (*construct)(Wnd*) = nullptr;
    bool (*addEntity)(Wnd*, const AcDbObjectId&, AcDbObjectId&) = nullptr;
    void (*updateModelView)(Wnd*) = nullptr;
    void (*setTopView)(Wnd*) = nullptr;
    void (*setFrontView)(Wnd*) = nullptr;
    void (*setLeftView)(Wnd*) = nullptr;
    void (*setShading)(Wnd*, AcGsView::RenderMode) = nullptr;
    void (*enableUserInterface)(Wnd*, int) = nullptr;

    template <class F> void bind(F& f, const char* name) {
        f = reinterpret_cast<F>(GetProcAddress(module, name));
        complete = complete && f != nullptr;
    }
    HMODULE module = nullptr;
    bool complete = true;
};

namespace {
LPARAM At(long x, long y) {
    return MAKELPARAM(WORD(short(x)), WORD(short(y)));
}
constexpr std::align_val_t kWndAlign{alignof(CQvUiDwgModelViewWnd)};

// The default view's drags, scaled from 160 x 120 pixels at 800 x 600.
long DefaultDx(long w) {
    return -160 * w / 800;
}
long DefaultDy(long h) {
    return -120 * h / 600;
}

// The wheel delta that fits the mesh, turned as the default view turns it,
// into a w x h picture with a margin: the front view's field (fitted to the
// mesh's extents in x and z), then a drag of dx pixels sideways, which turns
// the mesh about the picture's vertical by asin(dx / r) on the window's
// trackball of radius r, and one of dy up or down, which tilts it about the
// horizontal. Each point is bounded whichever way the turns go, so the fit
// holds for any mesh: its extent across the picture is at most
// |x| cos a + |y| sin a, and up the picture |z| cos b + (|x| sin a + |y| cos a)
// sin b, from the centre of its extents.
long FittingWheelDelta(const CQvTriangleList& tris, long w, long h, long dx, long dy) {
    if (tris.count() == 0)
        return 0;
    // Both passes on all cores: minima and maxima are the same whichever
    // way the triangles are shared out. Every part starts from the first
    // vertex, as one walk in order does, so a NaN there still gives NaN.
    const uint32_t n = tris.count();
    const std::size_t parts = cadcores::Parts(n, 65536);
    struct Box {
        float lo[3], hi[3];
    };
    std::vector<Box> boxes(parts);
    cadcores::InParts(n, parts, [&](std::size_t p, std::size_t begin, std::size_t end) {
        Box b;
        for (int a = 0; a < 3; ++a)
            b.lo[a] = b.hi[a] = tris.at(0).v1[a];
        tris.forRange(uint32_t(begin), uint32_t(end), [&](const CQvTriangle& t, uint32_t) {
            for (int k = 0; k < 3; ++k)
                for (int a = 0; a < 3; ++a) {
                    b.lo[a] = std::min(b.lo[a], t.vertex(k)[a]);
                    b.hi[a] = std::max(b.hi[a], t.vertex(k)[a]);
                }
        });
        boxes[p] = b;
    });
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
        lo[a] = hi[a] = tris.at(0).v1[a];
    for (const Box& b : boxes)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], b.lo[a]);
            hi[a] = std::max(hi[a], b.hi[a]);
        }
    double mid[3], size[3];
    for (int a = 0; a < 3; ++a) {
        mid[a] = 0.5 * (double(lo[a]) + double(hi[a]));
        size[a] = double(hi[a]) - double(lo[a]);
    }
    const double r = double(0.4f) * double(std::min(w, h));
    const double sa = std::min(1.0, std::fabs(double(dx)) / r), ca = std::sqrt(1 - sa * sa);
    const double sb = std::min(1.0, std::fabs(double(dy)) / r), cb = std::sqrt(1 - sb * sb);
    std::vector<std::pair<double, double>> reach(parts);
    cadcores::InParts(n, parts, [&](std::size_t p, std::size_t begin, std::size_t end) {
        double across = 0, up = 0;
        tris.forRange(uint32_t(begin), uint32_t(end), [&](const CQvTriangle& t, uint32_t) {
            for (int k = 0; k < 3; ++k) {
                const double x = std::fabs(t.vertex(k)[0] - mid[0]);
                const double y = std::fabs(t.vertex(k)[1] - mid[1]);
                const double z = std::fabs(t.vertex(k)[2] - mid[2]);
                across = std::max(across, x * ca + y * sa);
                up = std::max(up, z * cb + (x * sa + y * ca) * sb);
            }
        });
        reach[p] = {across, up};
    });
    double across = 0, up = 0;
    for (const auto& [a, u] : reach) {
        across = std::max(across, a);
        up = std::max(up, u);
    }
    // The front view's field as the window shows it: widened to the
    // picture's aspect.
    const double aspect = double(w) / double(h);
    double fh = size[2] * 1.025, fw = size[0] * 1.025;
    if (fw / fh > aspect)
        fh = fw / aspect;
    fw = fh * aspect;
    if (!(fw > 0) || !(fh > 0))
        return 0;
    // The mesh in the middle 90 % each way.
    constexpr double kMargin = 0.9;
    const double grow = std::max(2 * across / (fw * kMargin), 2 * up / (fh * kMargin));
    if (!(grow > 0) || !std::isfinite(grow))
        return 0;
    // A wheel delta d < 0 widens the field by 1 + |d| / 120, d > 0 narrows it
    // by as much; rounded so that the mesh stays inside.
    const double d = grow >= 1 ? -std::ceil((grow - 1) * 120) : std::floor((1 / grow - 1) * 120);
    return long(std::clamp(d, -32000.0, 32000.0));
}
} // namespace

MeshportScene::MeshportScene() = default;

MeshportScene::~MeshportScene() {
    if (dialog_ != nullptr && IsWindow(dialog_))
        DestroyWindow(dialog_);
    if (preview_ != nullptr) {
        // The destructor is virtual: the library's own runs. Only the library
        // knows its class: this side sees the window through its base, which
        // starts the object.
        reinterpret_cast<CWnd*>(preview_)->~CWnd();
        ::operator delete(preview_, kWndAlign);
    }
    lib_.reset();
}

bool MeshportScene::build(CQvTriangleList& triangles, uint32_t methodFlag, long width,
                          long height) {
    fitWheel_ = FittingWheelDelta(triangles, width, height, DefaultDx(width), DefaultDy(height));
    if (methodFlag == 1)
        acrxLoadModule(acrxSharedModuleFolder() + u"/AsdkHlrApi17.dbx", false);
    CQvEntityList entities;
    CQvEntityBuilder builder(entities);
    if (builder.build(triangles, methodFlag) != kQvBuilt)
        return false;
    // The drawing holds the mesh from here on.
    triangles.clear();
    AcDbSymbolTableRecordPointer<AcDbBlockTableRecord> ms(ACDB_MODEL_SPACE, &drawing_,
                                                          AcDb::kForWrite);
    const uint32_t count = entities.count();
    // The window copies each face or line into a drawing of its own: the
    // room for the copies is faulted in on other cores while the entities
    // are placed.
    if (methodFlag == 4)
        AcDbFace::reserve(count);
    else if (methodFlag == 16)
        AcDbLine::reserve(count);
    ids_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if ((i & 0xffff) == 0xffff)
            cadprogress::Report(u"placing", i, count, false);
        AcDbEntity* e = entities.at(i);
        e->setDatabaseDefaults(&drawing_);
        AcDbObjectId id;
        if (ms->appendAcDbEntity(id, e) == Acad::eOk) {
            e->close();
            ids_.push_back(id);
        } else {
            delete e;
        }
    }
    return true;
}

bool MeshportScene::open(long width, long height, std::string* why) {
    width_ = width;
    height_ = height;
    dialog_ = CreateWindowExW(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, int(width),
                              int(height), nullptr, 0, nullptr, nullptr);
    // SS_NOTIFY: the mouse reaches the preview instead of passing through
    // the static control to the dialog.
    control_ = CreateWindowExW(0, u"Static", nullptr, WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, 0,
                               int(width), int(height), dialog_, 100, nullptr, nullptr);
    lib_ = std::make_unique<Library>();
    if (!lib_->ok()) {
        if (why != nullptr)
            *why = "the support library cannot be loaded from the shared folder";
        return false;
    }
    preview_ = ::operator new(sizeof(CQvUiDwgModelViewWnd), kWndAlign);
    lib_->construct(preview_);
    reinterpret_cast<CWnd*>(preview_)->SubclassWindow(control_);
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        AcDbObjectId copy;
        lib_->addEntity(preview_, ids_[i], copy);
        if ((i & 0xffff) == 0xffff)
            cadprogress::Report(u"copying", i, ids_.size(), false);
    }
    lib_->updateModelView(preview_);
    return true;
}

void MeshportScene::setView(const std::string& view) {
    if (view == "top")
        lib_->setTopView(preview_);
    else if (view == "left")
        lib_->setLeftView(preview_);
    else
        lib_->setFrontView(preview_);
}

void MeshportScene::setShading(AcGsView::RenderMode mode) {
    lib_->setShading(preview_, mode);
}

void MeshportScene::enableUserInterface(bool on) {
    lib_->enableUserInterface(preview_, on);
}

void MeshportScene::command(UINT id) {
    SendMessageW(control_, WM_COMMAND, id, 0);
}

void MeshportScene::orbit(long dx, long dy) {
    enableUserInterface(true);
    command(kOrbitMode);
    // Sideways first, then up or down, each a drag from the centre: upright
    // edges of the mesh stay upright in the picture.
    const long cx = width_ / 2, cy = height_ / 2;
    for (const auto& [mx, my] : {std::pair<long, long>{dx, 0}, {0, dy}}) {
        if (mx == 0 && my == 0)
            continue;
        SendMessageW(control_, WM_LBUTTONDOWN, 1, At(cx, cy));
        SendMessageW(control_, WM_MOUSEMOVE, 1, At(cx + mx, cy + my));
        SendMessageW(control_, WM_LBUTTONUP, 0, At(cx + mx, cy + my));
    }
}

void MeshportScene::wheel(int delta) {
    SendMessageW(control_, WM_MOUSEWHEEL, WPARAM(MAKELPARAM(0, WORD(short(delta)))),
                 At(width_ / 2, height_ / 2));
}

void MeshportScene::defaultView() {
    setView("front");
    orbit(DefaultDx(width_), DefaultDy(height_));
    // A turned view reaches past the field fitted to the front: the wheel
    // brings the whole mesh back into the picture.
    if (fitWheel_ != 0)
        wheel(int(fitWheel_));
}

void MeshportScene::paint() {
    InvalidateRect(control_, nullptr, TRUE);
    UpdateWindow(control_);
}
