/*
 * Runs the preview window from its attachment to a window handle until that handle goes.
 * PreSubclassWindow builds a private database, a view, a model and a device on the window, and
 * cleanup takes them down in dependency order and nulls the pointers, which the other methods test
 * before use. The mode field is both the choice of mouse action and the on/off switch of the
 * interface. A drag is marked by mouse capture: button down takes it, moves change the camera step
 * by step, and button up releases it. Camera changes made by mouse or menu become visible through
 * Invalidate and OnPaint, while the public methods leave the repaint to their caller.
 */
#include "supportlib/dwgmodelviewwnd.h"

#include "platform/db/dbentity.h"
#include "platform/db/dbtables.h"
#include "platform/ui/menu.h"
#include "supportlib/uilibresources.h"

#include <cmath>
#include <cstdlib>

namespace {
// The context menu sends these ids back to this window as WM_COMMAND, and the message map compares
// them with the low word, so each must be distinct and fit in 16 bits.
enum : UINT {
    kCmdZoom = 1224,
    kCmdPan = 1225,
    kCmdOrbit = 1226,
    kCmdTop = 1227,
    kCmdFront = 1228,
    kCmdLeft = 1229,
    kCmdWireframe = 1230,
    kCmdHidden = 1231,
    kCmdFlat = 1232,
    kCmdGouraud = 1233,
    kCmdFlatEdges = 1234,
    kCmdGouraudEdges = 1235,
};
enum { kModeNone = 0, kModePan = 1, kModeOrbit = 2, kModeZoom = 3 };
constexpr double kHalfPi = 1.570796326795;

// The casts to short keep the sign. During a captured drag the mouse may be left of or above the
// window: a low word of 0xFFFB must become -5, not 65531.
CPoint pointOf(LPARAM lp) {
    return CPoint(short(LOWORD(WPARAM(lp))), short(HIWORD(WPARAM(lp))));
}

// A menu pick has zero in the high word of wp; control notifications and accelerators put other
// values there and are refused. Returning false leaves the message unhandled by this entry.
#define QV_COMMAND(id, member)                                                                     \
    {WM_COMMAND, [](CWnd* w, WPARAM wp, LPARAM, LRESULT* r) {                                      \
         if (HIWORD(wp) != 0 || LOWORD(wp) != WORD(id))                                            \
             return false;                                                                         \
         static_cast<ThisClass*>(w)->member();                                                     \
         *r = 0;                                                                                   \
         return true;                                                                              \
     }},
#define QV_MOUSE(msg, member)                                                                      \
    {msg, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT* r) {                                          \
         static_cast<ThisClass*>(w)->member(UINT(wp), pointOf(lp));                                \
         *r = 0;                                                                                   \
         return true;                                                                              \
     }},
} // namespace

BEGIN_MESSAGE_MAP(CQvUiDwgModelViewWnd,
                  CStatic){WM_ERASEBKGND,
                           [](CWnd* w, WPARAM wp, LPARAM, LRESULT* r) {
                               // The device context belongs to the sender of the message. The
                               // wrapper must let go of it before going out of scope, because the
                               // destructor of CDC deletes a handle it still holds.
                               CDC dc;
                               dc.Attach(reinterpret_cast<HDC>(wp));
                               *r = static_cast<ThisClass*>(w)->OnEraseBkgnd(&dc);
                               dc.Detach();
                               return true;
                           }},
    ON_WM_PAINT() ON_WM_SIZE() QV_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
        QV_MOUSE(WM_MOUSEMOVE, OnMouseMove) QV_MOUSE(WM_LBUTTONUP, OnLButtonUp)
            QV_MOUSE(WM_RBUTTONDOWN, OnRButtonDown){
                // The wheel message carries screen coordinates, unlike the button and move
                // messages, which carry client coordinates. OnMouseWheel ignores the point; code
                // that starts to use it has to convert it first.
                WM_MOUSEWHEEL,
                [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT* r) {
                    // Not handled: the default processing passes it on.
                    if (!static_cast<ThisClass*>(w)->OnMouseWheel(
                            UINT(LOWORD(wp)), GET_WHEEL_DELTA_WPARAM(wp), pointOf(lp)))
                        return false;
                    *r = 0;
                    return true;
                }},
    QV_COMMAND(kCmdZoom, OnModeZoom) QV_COMMAND(kCmdPan, OnModePan)
        QV_COMMAND(kCmdOrbit, OnModeOrbit) QV_COMMAND(kCmdTop, OnViewTop)
            QV_COMMAND(kCmdFront, OnViewFront) QV_COMMAND(kCmdLeft, OnViewLeft)
                QV_COMMAND(kCmdWireframe, OnShadeWireframe) QV_COMMAND(kCmdHidden, OnShadeHidden)
                    QV_COMMAND(kCmdFlat, OnShadeFlat) QV_COMMAND(kCmdGouraud, OnShadeGouraud)
                        QV_COMMAND(kCmdFlatEdges, OnShadeFlatWithEdges)
                            QV_COMMAND(kCmdGouraudEdges, OnShadeGouraudWithEdges) END_MESSAGE_MAP()

                                CQvUiDwgModelViewWnd::CQvUiDwgModelViewWnd()
    : m_pDevice(nullptr), m_pView(nullptr), m_pModel(nullptr), m_pDb(nullptr), m_idModelSpace(),
      m_iMode(kModeNone), m_iLastX(0), m_iLastY(0), m_hSavedCursor(nullptr) {}

CQvUiDwgModelViewWnd::~CQvUiDwgModelViewWnd() {
    // A window destroyed with its object ends in PostNcDestroy; this covers
    // an object that never had one.
    CleanDwgModelView();
}

// Runs once the window handle is attached, for a created window as well as a subclassed dialog
// control. The handle must exist by now, as the graphics device is created on it.
void CQvUiDwgModelViewWnd::PreSubclassWindow() {
    CStatic::PreSubclassWindow();
    InitDwgModelView();
}

void CQvUiDwgModelViewWnd::PostNcDestroy() {
    CleanDwgModelView();
    CStatic::PostNcDestroy();
}

// Builds the private drawing and joins model space, view and device. If the block table cannot be
// opened, the four objects exist but the view is not put on the device, and the model space id
// stays null.
void CQvUiDwgModelViewWnd::InitDwgModelView() {
    // The arguments ask for a default drawing, which brings the block table and model space opened
    // below, and for a database that is tied to no document.
    m_pDb = new AcDbDatabase(true, true);
    m_pDb->disableUndoRecording(true);
    AcGsManager* gs = acgsGetGsManager();
    m_pView = gs->getGSClassFactory()->createView(nullptr, false);
    m_pModel = gs->createAutoCADModel();
    m_pDevice = gs->createAutoCADDevice(m_hWnd);
    AcDbBlockTable* table = nullptr;
    if (m_pDb->getBlockTable(table, AcDb::kForRead) != Acad::eOk)
        return;
    AcDbBlockTableRecord* ms = nullptr;
    if (table->getAt(ACDB_MODEL_SPACE, ms, AcDb::kForRead) == Acad::eOk) {
        // Only the id outlives this method; the record itself is closed again. AddEntity uses the
        // id as the owner of the copies and RemoveEntities opens the record through it.
        m_idModelSpace = ms->objectId();
        m_pView->add(ms, m_pModel);
        RECT rc;
        GetClientRect(&rc);
        // A subclassed control already has its size and may get no WM_SIZE, so the device is given
        // the current client size here.
        m_pDevice->onSize(rc.right - rc.left, rc.bottom - rc.top);
        m_pDevice->add(m_pView);
        ms->close();
    }
    table->close();
}

// Takes things down from the outside in: the view comes off the device before it is deleted, and
// the database goes last because the view shows its model space. Each pointer is nulled, so the
// second call, from the destructor after PostNcDestroy, finds nothing left to free.
void CQvUiDwgModelViewWnd::CleanDwgModelView() {
    AcGsManager* gs = acgsGetGsManager();
    AcGsClassFactory* factory = gs->getGSClassFactory();
    if (m_pDevice != nullptr) {
        m_pDevice->eraseAll();
        gs->destroyAutoCADDevice(m_pDevice);
        m_pDevice = nullptr;
    }
    if (m_pView != nullptr) {
        m_pView->eraseAll();
        factory->deleteView(m_pView);
        m_pView = nullptr;
    }
    if (m_pModel != nullptr) {
        gs->destroyAutoCADModel(m_pModel);
        m_pModel = nullptr;
    }
    if (m_pDb != nullptr) {
        delete m_pDb;
        m_pDb = nullptr;
    }
}

namespace {

// A client adds its entities one call at a time, by the million: the id
// array that AddEntity hands to the copy keeps its room from call to call,
// one per thread, as windows of other threads may be adding too. The
// pointer to it is plain data of the initial-exec kind, so that reaching it
// costs no call (a library loaded at run time asks the loader for its other
// thread data on every use); the array is made on the thread's first call
// and goes with the thread.
constinit thread_local AcDbObjectIdArray* tIds __attribute__((tls_model("initial-exec"))) = nullptr;
// Tells two cases of a null tIds apart: false means the thread has not made its array yet, true
// means the array is already destroyed and must not be used again.
constinit thread_local bool tIdsGone __attribute__((tls_model("initial-exec"))) = false;

struct ThreadIds {
    AcDbObjectIdArray ids;
    ~ThreadIds() {
        tIds = nullptr;
        tIdsGone = true;
    }
};

// The function-local object is constructed on the thread's first call and its destructor runs at
// thread exit. Staying out of line keeps that initialization check off AddEntity's usual path.
[[gnu::noinline]] AcDbObjectIdArray* firstIds() {
    thread_local ThreadIds held;
    tIds = &held.ids;
    return tIds;
}

// Clones one entity into owner and finds the result in the id mapping. Success is judged by that
// mapping: without a pair for source it returns false and leaves copy as it was.
bool copyOne(AcDbDatabase& db, AcDbObjectId owner, AcDbObjectIdArray& ids,
             const AcDbObjectId& source, AcDbObjectId& copy) {
    // The array holds the last call's id: it is overwritten in place.
    if (ids.length() == 1) {
        ids[0] = source;
    } else {
        // Taken on the first call, when the array is empty. The append makes the length 1, so
        // later calls with the same array take the branch above.
        ids.setLogicalLength(0);
        ids.append(source);
    }
    AcDbIdMapping mapping;
    // With kDrcIgnore, a named record such as a layer that the private drawing already has is kept
    // rather than replaced by the source's.
    db.wblockCloneObjects(ids, owner, mapping, AcDb::kDrcIgnore, false);
    AcDbIdMappingIter iter(mapping);
    // Cloning may bring along objects the entity refers to, so the mapping can hold several pairs;
    // only the one whose key is source gives the entity's copy.
    for (iter.start(); !iter.done(); iter.next()) {
        AcDbIdPair pair;
        if (iter.getMap(pair) && pair.key() == source) {
            copy = pair.value();
            return true;
        }
    }
    return false;
}

} // namespace

// Returns false while there is no private drawing, that is before the window is attached and after
// cleanup. Otherwise the thread's array is used, made by firstIds on the first call.
bool CQvUiDwgModelViewWnd::AddEntity(const AcDbObjectId& source, AcDbObjectId& copy) {
    if (m_pDb == nullptr)
        return false;
    AcDbObjectIdArray* ids = tIds;
    if (ids == nullptr) [[unlikely]] {
        // A call from the end of a thread, after its array went: one of
        // its own.
        if (tIdsGone) {
            AcDbObjectIdArray own;
            return copyOne(*m_pDb, m_idModelSpace, own, source, copy);
        }
        ids = firstIds();
    }
    return copyOne(*m_pDb, m_idModelSpace, *ids, source, copy);
}

bool CQvUiDwgModelViewWnd::RemoveEntity(AcDbObjectId copy) {
    if (m_pDb == nullptr || copy.database() != m_pDb)
        return false;
    AcDbEntity* e = nullptr;
    // The last argument refuses erased objects, so removing the same copy twice returns false the
    // second time.
    if (acdbOpenObject(e, copy, AcDb::kForWrite, false) != Acad::eOk)
        return false;
    // The model is told while the entity is still open, since it receives the object's pointer and
    // owner id, which must not be read after close.
    e->erase(true);
    if (m_pModel != nullptr)
        m_pModel->onModified(e, e->ownerId());
    e->close();
    return true;
}

// Erases the copies one by one but tells the model only once, at the end, by invalidating it
// whole. The record needs no more than read access because only the entities change; one that
// cannot be opened is skipped.
void CQvUiDwgModelViewWnd::RemoveEntities() {
    AcDbBlockTableRecord* ms = nullptr;
    if (acdbOpenObject(ms, m_idModelSpace, AcDb::kForRead) == Acad::eOk) {
        AcDbBlockTableRecordIterator* it = nullptr;
        if (ms->newIterator(it, true, true) == Acad::eOk && it != nullptr) {
            for (it->start(); !it->done(); it->step()) {
                AcDbObjectId id;
                AcDbEntity* e = nullptr;
                if (it->getEntityId(id) == Acad::eOk &&
                    acdbOpenObject(e, id, AcDb::kForWrite) == Acad::eOk) {
                    e->erase(true);
                    e->close();
                }
            }
            // The caller owns the iterator, and it is deleted before the record it walks is
            // closed.
            delete it;
        }
        ms->close();
    }
    if (m_pModel != nullptr)
        m_pModel->invalidate(AcGsModel::kInvalidateAll);
}

void CQvUiDwgModelViewWnd::UpdateEntityView(AcDbObjectId copy) {
    if (m_pDb == nullptr || copy.database() != m_pDb)
        return;
    AcDbEntity* e = nullptr;
    // Opening for notify also succeeds while the client still holds the copy open for read or
    // write.
    if (acdbOpenObject(e, copy, AcDb::kForNotify) == Acad::eOk) {
        if (m_pModel != nullptr)
            m_pModel->onModified(e, e->ownerId());
        e->close();
    }
}

// AddEntity does not notify the model, so this serves to refresh it once after a batch of
// additions.
void CQvUiDwgModelViewWnd::UpdateModelView() {
    if (m_pModel != nullptr)
        m_pModel->invalidate(AcGsModel::kInvalidateAll);
}

namespace {
// The camera of a standard view: looking at the extents' centre from one
// unit along the axis, the field the extents' size on the view's plane.
void SetStandardView(AcDbDatabase* db, AcGsView* view, const AcGeVector3d& axis,
                     const AcGeVector3d& up, int widthAxis, int heightAxis) {
    if (db == nullptr || view == nullptr)
        return;
    // Copies may have been added or erased since the last view was set, so the extents are updated
    // before they are read.
    db->updateExt(false);
    const AcGePoint3d mn = db->extmin(), mx = db->extmax();
    const AcDbExtents empty;
    // The empty box's corners are infinities, which the tolerance compare
    // never finds equal; equal corners count as equal first.
    auto same = [](const AcGePoint3d& a, const AcGePoint3d& b) { return a == b || a.isEqualTo(b); };
    // These defaults serve an empty drawing: a field of 10 by 10 units around the origin.
    AcGePoint3d target = AcGePoint3d::kOrigin;
    double width = 10, height = 10;
    if (!(same(mn, empty.minPoint()) && same(mx, empty.maxPoint()))) {
        // The factor leaves a margin of 2.5 percent. Extents from (0,0,0) to (100,40,20) give the
        // target (50,20,10); the front view, with axes 0 and 2, then gets a field of 102.5 by 20.5
        // and a camera at (50,19,10).
        const AcGeVector3d size = mx - mn;
        target = mn + size * 0.5;
        const double s[3] = {size.x, size.y, size.z};
        width = s[widthAxis] * 1.025;
        height = s[heightAxis] * 1.025;
    }
    // In a parallel projection the distance of the camera does not scale the picture, so one unit
    // is enough and the field alone sets the size.
    view->setView(target + axis, target, up, width, height, AcGsView::kParallel);
}
} // namespace

// The two numbers pick the components of the extents (0 for x, 1 for y, 2 for z) that become the
// width and height of the field.
void CQvUiDwgModelViewWnd::SetTopView() {
    SetStandardView(m_pDb, m_pView, AcGeVector3d::kZAxis, AcGeVector3d::kYAxis, 0, 1);
}

void CQvUiDwgModelViewWnd::SetFrontView() {
    SetStandardView(m_pDb, m_pView, -AcGeVector3d::kYAxis, AcGeVector3d::kZAxis, 0, 2);
}

void CQvUiDwgModelViewWnd::SetLeftView() {
    SetStandardView(m_pDb, m_pView, AcGeVector3d::kXAxis, AcGeVector3d::kZAxis, 1, 2);
}

void CQvUiDwgModelViewWnd::SetShading(AcGsView::RenderMode mode) {
    if (m_pView != nullptr)
        m_pView->setMode(mode);
}

// The mode starts as kModeNone, so the mouse, the wheel and the context menu do nothing until a
// client calls this with a nonzero value.
void CQvUiDwgModelViewWnd::EnableUserInterface(int enable) {
    if (!enable)
        m_iMode = kModeNone;
    else if (m_iMode == kModeNone)
        m_iMode = kModePan;
}

// Claims the background as erased without drawing, as the view paints the picture itself; erasing
// first would flicker on each step of a drag.
BOOL CQvUiDwgModelViewWnd::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CQvUiDwgModelViewWnd::OnPaint() {
    // Needed although nothing draws with it: its construction and destruction validate the update
    // region, without which WM_PAINT would keep coming.
    CPaintDC dc(this);
    if (m_pView != nullptr) {
        // Marks the whole view as outdated, so that update redraws it even when neither model nor
        // camera has changed, for example after another window uncovered it.
        m_pView->invalidate();
        m_pView->update();
    }
}

// The device is null for sizes that arrive before initialization or after cleanup;
// InitDwgModelView sets the first size itself.
void CQvUiDwgModelViewWnd::OnSize(UINT type, int cx, int cy) {
    CStatic::OnSize(type, cx, cy);
    if (m_pDevice != nullptr)
        m_pDevice->onSize(cx, cy);
}

void CQvUiDwgModelViewWnd::OnLButtonDown(UINT, CPoint point) {
    if (m_iMode == kModeNone)
        return;
    CQvUiLibResources* res = CQvUiLibResources::GetInstance();
    HCURSOR cursor = m_iMode == kModePan     ? res->getPanCursor()
                     : m_iMode == kModeOrbit ? res->getOrbitCursor()
                                             : res->getZoomCursor();
    // SetCursor returns the cursor shown until now, which OnLButtonUp puts back. The focus is
    // taken next because wheel messages go to the window that has it.
    m_hSavedCursor = ::SetCursor(cursor);
    ::SetFocus(m_hWnd);
    // Capture keeps the moves coming when the mouse leaves the window, and is also the sign of a
    // running drag that OnMouseMove and OnRButtonDown test.
    SetCapture();
    m_iLastX = point.x;
    m_iLastY = point.y;
}

// Releasing the capture is what ends the drag: from then on OnMouseMove ignores the moves.
void CQvUiDwgModelViewWnd::OnLButtonUp(UINT, CPoint) {
    if (m_iMode == kModeNone)
        return;
    ::SetCursor(m_hSavedCursor);
    ::ReleaseCapture();
}

namespace {
// One step of the virtual trackball, from the last mouse point to the new.
void OrbitStep(AcGsView* view, int lastX, int lastY, int x, int y) {
    AcGsDCRect rc;
    view->getViewport(rc);
    // The corners are inclusive, hence the 1: 0 to 399 is 400 pixels. In a viewport of 400 by 300
    // the ball's radius is 0.4 * 300 = 120 pixels.
    const int w = int(rc.m_max.x - rc.m_min.x + 1), h = int(rc.m_max.y - rc.m_min.y + 1);
    const int cx = w / 2 + int(rc.m_min.x), cy = h / 2 + int(rc.m_min.y);
    const double r = double(0.4f) * double(w < h ? w : h);
    // Lifts a point onto the front of a unit ball; a point outside the ball's outline is pulled to
    // its rim, with z 0. The callers flip y because mouse y grows downward.
    auto onBall = [](AcGeVector3d v) {
        if (v.x * v.x + v.y * v.y > 1.0)
            return v.normal(AcGeContext::gTol);
        v.z = std::sqrt(1.0 - v.x * v.x - v.y * v.y);
        return v;
    };
    const AcGeVector3d last = onBall({(lastX - cx) / r, (cy - lastY) / r, 0});
    const AcGeVector3d next = onBall({(x - cx) / r, (cy - y) / r, 0});
    // The cross product is the axis of the turn and its length the sine of the angle. With radius
    // 120, moving from the centre to 60 pixels right of it gives (0,0,1) and (0.5,0,0.866), so the
    // axis is (0,0.5,0) and the rotation asin(0.5), 30 degrees.
    const AcGeVector3d axis = last.crossProduct(next);
    const double rollAngle = std::atan2(axis.x, axis.y);
    double len = axis.length();
    // Two equal points give an axis of length 0; the test avoids dividing by it, and the rotation
    // is then 0.
    const double orbitAngle = len != 0 ? std::acos(axis.z / len) + kHalfPi : kHalfPi;
    // Rounding can push the length just above 1, where asin would return NaN.
    if (len > 1)
        len = 1;
    const double rotation = std::asin(len);
    // The first two calls align the camera with the axis, the third makes the turn, and the last
    // two undo the alignment in reverse order. Changing the order would leave the view tilted.
    view->roll(rollAngle);
    view->orbit(0, orbitAngle);
    view->orbit(rotation, 0);
    view->orbit(0, -orbitAngle);
    view->roll(-rollAngle);
}
} // namespace

void CQvUiDwgModelViewWnd::OnMouseMove(UINT, CPoint point) {
    if (m_iMode == kModeNone || ::GetCapture() != m_hWnd || m_pView == nullptr)
        return;
    const int x = point.x, y = point.y;
    switch (m_iMode) {
    case kModePan: {
        // The camera moves against the mouse, so the picture follows it: 10 pixels right and 5
        // down give (-10, 5, 0). The matrices then take this vector from device to world and on to
        // the eye coordinates that dolly expects.
        AcGeVector3d v(double(m_iLastX - x), double(y - m_iLastY), 0);
        v.transformBy(m_pView->viewingMatrix() * m_pView->worldToDeviceMatrix().inverse());
        m_pView->dolly(v);
        break;
    }
    case kModeOrbit:
        OrbitStep(m_pView, m_iLastX, m_iLastY, x, y);
        break;
    case kModeZoom: {
        // Moving up enlarges and moving down shrinks. A step of 17 pixels gives 1 + 17/85 = 1.2
        // upward and 1/1.2 downward, so an equal step back restores the size.
        const int dy = y - m_iLastY;
        const double f = 1.0 + std::abs(dy) / 85.0;
        m_pView->zoom(dy <= 0 ? f : 1.0 / f);
        break;
    }
    default:
        break;
    }
    // Each move is measured from the one before, not from the start of the drag, because the
    // camera has already taken the earlier steps.
    m_iLastX = x;
    m_iLastY = y;
    Invalidate(TRUE);
}

BOOL CQvUiDwgModelViewWnd::OnMouseWheel(UINT, short delta, CPoint) {
    if (m_iMode == kModeNone)
        return FALSE;
    // One wheel notch is 120, so a notch forward doubles the size and a notch back halves it.
    // Notches joined in one message add up rather than multiply: 240 gives a factor of 3.
    const double f = 1.0 + std::abs(int(delta)) / 120.0;
    if (m_pView != nullptr)
        m_pView->zoom(delta >= 0 ? f : 1.0 / f);
    Invalidate(TRUE);
    return TRUE;
}

// Opens no menu while the interface is off or a drag is running, so the mode cannot be switched by
// menu in the middle of a drag.
void CQvUiDwgModelViewWnd::OnRButtonDown(UINT, CPoint point) {
    if (m_iMode == kModeNone || ::GetCapture() == m_hWnd)
        return;
    HMENU views = CreatePopupMenu();
    AppendMenuW(views, MF_STRING, kCmdTop, u"Top");
    AppendMenuW(views, MF_STRING, kCmdFront, u"Front");
    AppendMenuW(views, MF_STRING, kCmdLeft, u"Left");
    HMENU shading = CreatePopupMenu();
    // Without a view, -1 matches no entry and no shading item is checked.
    const int current = m_pView != nullptr ? int(m_pView->mode()) : -1;
    // The mode numbers are compared with the view's render mode, so they must agree with the
    // AcGsView values that the OnShade handlers set, or the check mark lands on the wrong item.
    const struct {
        UINT id;
        const char16_t* text;
        int mode;
    } shades[] = {{kCmdWireframe, u"Wireframe", 2},
                  {kCmdHidden, u"Hidden", 3},
                  {kCmdFlat, u"Flat Shaded", 4},
                  {kCmdGouraud, u"Gouraud Shaded", 5},
                  {kCmdFlatEdges, u"Flat Shaded, Edges On", 6},
                  {kCmdGouraudEdges, u"Gouraud Shaded, Edges On", 7}};
    for (const auto& s : shades)
        AppendMenuW(shading, MF_STRING | (current == s.mode ? MF_CHECKED : MF_UNCHECKED), s.id,
                    s.text);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING | (m_iMode == kModeZoom ? MF_CHECKED : 0), kCmdZoom, u"Zoom");
    AppendMenuW(menu, MF_STRING | (m_iMode == kModePan ? MF_CHECKED : 0), kCmdPan, u"Pan");
    AppendMenuW(menu, MF_STRING | (m_iMode == kModeOrbit ? MF_CHECKED : 0), kCmdOrbit, u"Orbit");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(shading), u"Shading Modes");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(views), u"Preset Views");
    // The mouse message gives client coordinates, while TrackPopupMenu expects screen coordinates.
    // The pick is not returned here but reaches this window as WM_COMMAND.
    POINT screen{point.x, point.y};
    ::ClientToScreen(m_hWnd, &screen);
    ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr);
    // The menu holds the two popups: destroying it destroys all three.
    DestroyMenu(menu);
}

// Changing the mode leaves the picture as it is, so no repaint is needed; the new mode's cursor
// appears at the next press of the left button.
void CQvUiDwgModelViewWnd::OnModeZoom() {
    m_iMode = kModeZoom;
}
void CQvUiDwgModelViewWnd::OnModePan() {
    m_iMode = kModePan;
}
void CQvUiDwgModelViewWnd::OnModeOrbit() {
    m_iMode = kModeOrbit;
}
// SetTopView only moves the camera, so the menu handler asks for the repaint itself.
void CQvUiDwgModelViewWnd::OnViewTop() {
    SetTopView();
    Invalidate(TRUE);
}
void CQvUiDwgModelViewWnd::OnViewFront() {
    SetFrontView();
    Invalidate(TRUE);
}
void CQvUiDwgModelViewWnd::OnViewLeft() {
    SetLeftView();
    Invalidate(TRUE);
}
// Sets the mode on the view and stores it nowhere else; OnRButtonDown reads it back from there to
// place the check mark.
void CQvUiDwgModelViewWnd::OnShadeWireframe() {
    if (m_pView != nullptr)
        m_pView->setMode(AcGsView::kWireframe);
    Invalidate(TRUE);
}
void CQvUiDwgModelViewWnd::OnShadeHidden() {
    if (m_pView != nullptr)
        m_pView->setMode(AcGsView::kHiddenLine);
    Invalidate(TRUE);
}
void CQvUiDwgModelViewWnd::OnShadeFlat() {
    if (m_pView != nullptr)
        m_pView->setMode(AcGsView::kFlatShaded);
    Invalidate(TRUE);
}
void CQvUiDwgModelViewWnd::OnShadeGouraud() {
    if (m_pView != nullptr)
        m_pView->setMode(AcGsView::kGouraudShaded);
    Invalidate(TRUE);
}
void CQvUiDwgModelViewWnd::OnShadeFlatWithEdges() {
    if (m_pView != nullptr)
        m_pView->setMode(AcGsView::kFlatShadedWithWireframe);
    Invalidate(TRUE);
}
void CQvUiDwgModelViewWnd::OnShadeGouraudWithEdges() {
    if (m_pView != nullptr)
        m_pView->setMode(AcGsView::kGouraudShadedWithWireframe);
    Invalidate(TRUE);
}
