// The host's graphics system: the manager that hands out models, devices and
// (through its view factory) views; a view is a camera over drawables, a
// device draws its views into a window's pixel surface, and a model caches
// what the drawables of the views look like until it is told they changed.
//
// Coordinates. The viewing matrix maps world coordinates to eye coordinates:
// x to the right of the picture, y up, z towards the viewer, the target at
// the origin. The world-to-device matrix maps world coordinates to device
// pixels with x to the right and y upwards from the bottom of the viewport,
// so a vector between two mouse positions (y down) becomes a device vector by
// negating its y. Camera moves take their vectors in camera space: x to the
// right, y along the up vector and z from the eye towards the target.
#pragma once

#include "platform/db/dbcore.h"
#include "platform/ge/gegeometry.h"
#include "platform/ui/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What a view shows: here always an object of the drawing (a block record
// shows the entities it holds).
using AcGiDrawable = AcDbObject;

struct AcGsDCPoint {
    long x = 0, y = 0;
};
// A rectangle of device pixels, both corners inside it.
struct AcGsDCRect {
    AcGsDCPoint m_min, m_max;
};

class AcGsModel;
class AcGsDevice;
namespace gscache {
struct Geometry;
}
struct AcGsClientViewInfo {};

class AcGsView {
public:
    enum RenderMode {
        kBoundingBox = 0,
        k2DOptimized = 1,
        kWireframe = 2,
        kHiddenLine = 3,
        kFlatShaded = 4,
        kGouraudShaded = 5,
        kFlatShadedWithWireframe = 6,
        kGouraudShadedWithWireframe = 7,
    };
    enum Projection { kParallel = 0, kPerspective = 1 };

    AcGsView();
    ~AcGsView();
    AcGsView(const AcGsView&) = delete;
    AcGsView& operator=(const AcGsView&) = delete;

    // The drawable is shown with the geometry the model keeps for it.
    bool add(AcGiDrawable* drawable, AcGsModel* model);
    bool erase(AcGiDrawable* drawable);
    void eraseAll();

    void setMode(RenderMode mode) { mode_ = mode; }
    RenderMode mode() const { return mode_; }

    // A zero field or a direction without length keeps the camera as it was.
    void setView(const AcGePoint3d& position, const AcGePoint3d& target,
                 const AcGeVector3d& upVector, double fieldWidth, double fieldHeight,
                 Projection projection = kParallel);
    AcGePoint3d position() const { return eye_; }
    AcGePoint3d target() const { return target_; }
    AcGeVector3d upVector() const { return up_; }
    double fieldWidth() const { return fieldWidth_; }
    double fieldHeight() const { return fieldHeight_; }
    bool isPerspective() const { return projection_ == kPerspective; }

    // The view covers its whole device.
    void getViewport(AcGsDCRect& rect) const;
    AcGeMatrix3d viewingMatrix() const;
    AcGeMatrix3d worldToDeviceMatrix() const;

    // Moves eye and target together by a camera-space vector.
    void dolly(const AcGeVector3d& vector);
    void dolly(double x, double y, double z) { dolly(AcGeVector3d(x, y, z)); }
    // Turns the up vector about the line of sight, counter-clockwise as the
    // viewer sees it.
    void roll(double angle);
    // Moves the eye over the sphere about the target: first by x about the
    // up vector (the eye moves to the right for a positive x), then by y
    // about the camera's x axis (the eye moves up, the up vector with it).
    void orbit(double x, double y);
    // Factors above 1 make the picture larger (the field smaller).
    void zoom(double factor);

    void invalidate() { valid_ = false; }
    bool isValid() const { return valid_; }
    // Draws the view into its device's window now.
    void update();

    AcGsDevice* device() const { return device_; }

private:
    friend class AcGsDevice;
    struct Entry {
        AcDbObjectId drawable;
        AcGsModel* model;
    };
    // The field as shown: the asked field widened in one direction to the
    // viewport's aspect.
    void shownField(double& width, double& height) const;
    void basis(AcGeVector3d& right, AcGeVector3d& up, AcGeVector3d& back) const;

    std::vector<Entry> drawables_;
    RenderMode mode_ = kWireframe;
    AcGePoint3d eye_{0, 0, 1}, target_{0, 0, 0};
    AcGeVector3d up_{0, 1, 0};
    double fieldWidth_ = 1, fieldHeight_ = 1;
    Projection projection_ = kParallel;
    AcGsDevice* device_ = nullptr;
    bool valid_ = false;
};

class AcGsModel {
public:
    enum InvalidationHint {
        kInvalidateNone = 0,
        kInvalidateIsolines = 1,
        kInvalidateViewportCache = 2,
        kInvalidateAll = 3,
    };

    AcGsModel();
    ~AcGsModel();
    AcGsModel(const AcGsModel&) = delete;
    AcGsModel& operator=(const AcGsModel&) = delete;

    // kInvalidateAll drops every cached entity; they are read again at the
    // next draw. Smaller hints keep the cache.
    void invalidate(InvalidationHint hint);
    // The entity (added, changed or erased) is read again at the next draw.
    void onModified(AcGiDrawable* modified, AcDbObjectId parent);

    // How many threads read the entities into the model (0, the default: one
    // per core, at most 16). The model is the same with any number.
    void setThreadCount(int threads);
    // The memory the model holds for its drawables.
    std::size_t bytes() const;

    // How many times the model has read its drawables' entities, for the
    // tests of what is and is not regenerated.
    std::uint64_t regenerations() const;

    // The geometry of the drawable's entities, brought up to date.
    const gscache::Geometry& geometry(AcDbObjectId drawable);

private:
    struct Cache;
    std::unique_ptr<Cache> cache_;
};

class AcGsDevice {
public:
    explicit AcGsDevice(HWND window);
    ~AcGsDevice();
    AcGsDevice(const AcGsDevice&) = delete;
    AcGsDevice& operator=(const AcGsDevice&) = delete;

    // The size of the pixel area; views draw into the top left of the
    // window's client area with it. What each view showed stays in sight,
    // fitted to the new aspect.
    void onSize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    bool add(AcGsView* view);
    bool erase(AcGsView* view);
    void eraseAll();

    void invalidate();
    // Draws every view that is not valid (all of them after invalidate).
    void update();

    HWND window() const { return window_; }

    // The colour (0x00RRGGBB) where nothing is drawn.
    static constexpr std::uint32_t kBackground = 0x212830;
    // How many threads draw (0, the default: one per core, at most 16). The
    // picture is the same with any number.
    void setThreadCount(int threads) { threads_ = threads < 0 ? 0 : threads; }

private:
    friend class AcGsView;
    void draw(AcGsView& view);

    HWND window_;
    int width_ = 0, height_ = 0;
    int threads_ = 0;
    std::vector<AcGsView*> views_;
    // The picture's buffers and a draw's buffers per drawable, kept for the
    // next draw.
    struct Scratch;
    std::unique_ptr<Scratch> scratch_;
};

class AcGsClassFactory {
public:
    AcGsView* createView(const AcGsClientViewInfo* info = nullptr,
                         bool enableLayerVisibilityPerView = false);
    void deleteView(AcGsView* view);
};

class AcGsManager {
public:
    AcGsClassFactory* getGSClassFactory() { return &factory_; }
    AcGsModel* createAutoCADModel();
    AcGsDevice* createAutoCADDevice(HWND window);
    void destroyAutoCADModel(AcGsModel* model);
    void destroyAutoCADDevice(AcGsDevice* device);

private:
    AcGsClassFactory factory_;
};

// The one manager of the process; the view argument is not used here.
AcGsManager* acgsGetGsManager(void* view = nullptr);

// The colour (0x00RRGGBB) of an index of the host's 256-colour palette.
std::uint32_t acgsPaletteColour(int colorIndex);
