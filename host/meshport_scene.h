// A mesh in the support library's preview window, on a dialog of the host:
// what meshport preview saves as a picture and meshport view shows on the
// screen. The entities are built in a drawing of the scene's own as the
// import builds them; the window copies them into its private drawing.
#pragma once

#include "mesh/triangle.h"
#include "platform/base/bigarray.h"
#include "platform/db/dbdatabase.h"
#include "platform/gs/gs.h"
#include "platform/ui/window.h"

#include <memory>
#include <string>
#include <vector>

class MeshportScene {
public:
    // The window's menu commands, which are also how a program drives it.
    enum Command : UINT {
        kZoomMode = 1224,
        kPanMode = 1225,
        kOrbitMode = 1226,
        kTopView = 1227,
        kFrontView = 1228,
        kLeftView = 1229,
        kWireframe = 1230, // then hidden, flat, Gouraud, flat and Gouraud with edges
        kGouraudWithEdges = 1235,
    };

    MeshportScene();
    ~MeshportScene();
    MeshportScene(const MeshportScene&) = delete;
    MeshportScene& operator=(const MeshportScene&) = delete;

    // Builds the triangles' entities by the import method's flag and lets
    // the triangles go once the drawing holds them; false when nothing could
    // be built. The default view is fitted to a window of width x height.
    bool build(CQvTriangleList& triangles, uint32_t methodFlag, long width, long height);
    std::size_t entityCount() const { return ids_.size(); }

    // The dialog of width x height with the preview window filling it, the
    // entities added; false with what failed when the support library cannot
    // be loaded from the shared folder.
    bool open(long width, long height, std::string* why);
    HWND dialog() const { return dialog_; }
    HWND control() const { return control_; }

    // "top", "front" or "left" (anything else: front), fitted to the mesh.
    void setView(const std::string& view);
    void setShading(AcGsView::RenderMode mode);
    void enableUserInterface(bool on);
    void command(UINT id);
    // Turns the view with left-button drags from the centre in orbit mode:
    // dx sideways, then dy down (negative: up). The user interface is left
    // on, in orbit mode.
    void orbit(long dx, long dy);
    // One wheel turn over the window: +120 a notch forward.
    void wheel(int delta);
    // The look a viewer shows first: the front view, turned right and
    // down from above by drags scaled to the size, zoomed with the wheel
    // until the whole mesh fits with a margin.
    void defaultView();

    // The window's surface, once painted.
    void paint();

private:
    struct Library;
    AcDbDatabase drawing_;
    std::vector<AcDbObjectId, cadmem::BigArrayAllocator<AcDbObjectId>> ids_;
    std::unique_ptr<Library> lib_;
    HWND dialog_ = nullptr;
    HWND control_ = nullptr;
    void* preview_ = nullptr; // the library's window object, made by the library
    long width_ = 0, height_ = 0;
    long fitWheel_ = 0; // the wheel delta of the default view
};
