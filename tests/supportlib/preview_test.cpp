// The drawing preview window: standard views, the mouse's camera moves, the
// context menu, the cursors while a button is held, and the client's drawing
// left alone.
#include "platform/db/dbdatabase.h"
#include "platform/db/dbentity.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "platform/win/library.h"
#include "platform/win/winstr.h"
#include "supportlib/dwgmodelviewwnd.h"
#include "supportlib/uilibresources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

// The window under test, with its graphics view in reach.
class TestWnd : public CQvUiDwgModelViewWnd {
public:
    // Relies on the layout of the class: the CStatic base first, then one field the size of a
    // pointer, then the view. A change to the order or size of the leading fields has to be
    // followed here, as the compiler will not notice.
    AcGsView* view() const {
        // The view is the second field; read it the way the class lays it out.
        return *reinterpret_cast<AcGsView* const*>(reinterpret_cast<const char*>(this) +
                                                   sizeof(CStatic) + sizeof(void*));
    }
};

// Gives each test a preview window inside a host window, the library's resources, and a separate
// client drawing to copy from. The helpers send messages straight to the window, so no real mouse
// or menu is involved.
class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        // The library's cursors come from its own resources.
        library_ = LoadLibraryW(Utf8ToWide(QVACLIB_PATH).c_str());
        ASSERT_NE(library_, nullptr);
        host_ = CreateWindowExW(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 240, 200,
                                nullptr, 0, nullptr, nullptr);
        // The child has no border, so its client area is the full 200 by 160. The centre (100, 80)
        // and the trackball radius used in the tests follow from this size.
        HWND child = CreateWindowExW(0, u"Static", nullptr, WS_CHILD | WS_VISIBLE, 20, 10, 200, 160,
                                     host_, 100, nullptr, nullptr);
        ASSERT_TRUE(wnd_.SubclassWindow(child));
    }
    // A test that stopped halfway may leave the mouse captured, so the capture is released before
    // the windows go. Destroying the host destroys the preview with it.
    void TearDown() override {
        SetPopupMenuAnswer(nullptr);
        ReleaseCapture();
        DestroyWindow(host_);
        FreeLibrary(library_);
    }
    // The casts keep the low 16 bits of each coordinate, so a negative position keeps its sign
    // when the window unpacks it.
    LRESULT send(UINT msg, WPARAM wp, int x, int y) {
        return SendMessageW(wnd_.m_hWnd, msg, wp, MAKELPARAM(WORD(short(x)), WORD(short(y))));
    }
    // The whole distance arrives in a single move, and the button is released where that move
    // ended, so the release adds no movement.
    void drag(int x0, int y0, int x1, int y1) {
        send(WM_LBUTTONDOWN, 1, x0, y0);
        send(WM_MOUSEMOVE, 1, x1, y1);
        send(WM_LBUTTONUP, 0, x1, y1);
    }
    // Picks the command of the menu (0: none); answers whether a menu was
    // shown and the ids it showed checked.
    std::optional<std::vector<UINT>> rightClick(UINT pick = 0) {
        // Stays without a value when the menu never opens. An empty list, by contrast, means a
        // menu opened with nothing checked.
        std::optional<std::vector<UINT>> checked;
        SetPopupMenuAnswer([&](HMENU menu, POINT) {
            checked.emplace();
            // The ids come out in this order: the menu itself, then the submenus at positions 4
            // and 5. The expected lists depend on it. A position that opens no submenu gives null
            // and is skipped.
            std::vector<HMENU> all{menu, GetSubMenu(menu, 4), GetSubMenu(menu, 5)};
            for (HMENU m : all)
                for (int i = 0; m != nullptr && i < GetMenuItemCount(m); ++i)
                    if (GetMenuState(m, UINT(i), MF_BYPOSITION) & MF_CHECKED)
                        checked->push_back(GetMenuItemID(m, i));
            // The checks are read before the choice is returned, so the answer shows the state
            // before the command takes effect. Picking zoom while in pan mode still reports pan.
            return pick;
        });
        send(WM_RBUTTONDOWN, 2, 50, 50);
        // The answer refers to locals of this function, so it must not outlive the call.
        SetPopupMenuAnswer(nullptr);
        return checked;
    }
    // Adds the entity to the client's model space, which takes over its ownership; from then on it
    // is closed, not deleted. Entity, record and table are all closed on return, so the preview
    // can open the source by its id.
    AcDbObjectId appendToClient(AcDbEntity* e) {
        AcDbBlockTable* t = nullptr;
        client_.getBlockTable(t, AcDb::kForRead);
        AcDbBlockTableRecord* ms = nullptr;
        t->getAt(ACDB_MODEL_SPACE, ms, AcDb::kForWrite);
        t->close();
        e->setDatabaseDefaults(&client_);
        AcDbObjectId id;
        EXPECT_EQ(ms->appendAcDbEntity(id, e), Acad::eOk);
        e->close();
        ms->close();
        return id;
    }
    AcGsView& view() { return *wnd_.view(); }

    HMODULE library_ = nullptr;
    HWND host_ = nullptr;
    AcDbDatabase client_;
    // Declared after the client's drawing and therefore destroyed before it.
    TestWnd wnd_;
};

void expectPoint(const AcGePoint3d& a, const AcGePoint3d& b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// A standard view and the camera it must give: axis points from the target to the eye, up is the
// direction shown upwards.
struct StandardView {
    const char* name;
    void (CQvUiDwgModelViewWnd::*set)();
    AcGeVector3d axis, up;
};
const StandardView kViews[] = {
    {"top", &CQvUiDwgModelViewWnd::SetTopView, {0, 0, 1}, {0, 1, 0}},
    {"front", &CQvUiDwgModelViewWnd::SetFrontView, {0, -1, 0}, {0, 0, 1}},
    {"left", &CQvUiDwgModelViewWnd::SetLeftView, {1, 0, 0}, {0, 0, 1}},
};

TEST_F(Preview, AnEmptyPreviewLooksAtTheOriginFromOneUnitWithATenByTenField) {
    for (const StandardView& v : kViews) {
        (wnd_.*v.set)();
        expectPoint(view().target(), AcGePoint3d::kOrigin);
        // The eye stands one unit from the target along the view's axis, for instance at (0, -1,
        // 0) for the front view.
        expectPoint(view().position(), AcGePoint3d::kOrigin + v.axis);
        EXPECT_EQ(view().upVector(), v.up) << v.name;
        EXPECT_EQ(view().fieldWidth(), 10) << v.name;
        EXPECT_EQ(view().fieldHeight(), 10) << v.name;
        EXPECT_FALSE(view().isPerspective());
    }
}

TEST_F(Preview, StandardViewsFitTheExtentsWithAMargin) {
    // A tall thin box: 0.2 by 0.4 by 5, from (1, 2, 3).
    for (const AcGePoint3d& p : {AcGePoint3d(1, 2, 3), AcGePoint3d(1.2, 2.4, 8)}) {
        AcDbObjectId copy;
        ASSERT_TRUE(wnd_.AddEntity(appendToClient(new AcDbPoint(p)), copy));
    }
    // In the order of kViews, the two sides of the box each view sees: x by y from the top, x by z
    // from the front, y by z from the left. With the margin of 2.5 percent the top view's field is
    // 0.205 by 0.41; it is not widened to the window's shape.
    const double sizes[3][2] = {{0.2, 0.4}, {0.2, 5}, {0.4, 5}};
    for (int i = 0; i < 3; ++i) {
        const StandardView& v = kViews[i];
        (wnd_.*v.set)();
        // The middle of the box, halfway between the two points: (1 + 1.2) / 2, (2 + 2.4) / 2 and
        // (3 + 8) / 2.
        expectPoint(view().target(), {1.1, 2.2, 5.5});
        expectPoint(view().position(), AcGePoint3d(1.1, 2.2, 5.5) + v.axis);
        EXPECT_NEAR(view().fieldWidth(), sizes[i][0] * 1.025, 1e-12) << v.name;
        EXPECT_NEAR(view().fieldHeight(), sizes[i][1] * 1.025, 1e-12) << v.name;
    }
}

TEST_F(Preview, TheWheelAndVerticalDragsZoom) {
    wnd_.EnableUserInterface(true);
    struct Case {
        int delta;
        double factor;
    };
    // One notch is 120. One notch forward divides the field by 2 and two by 3, giving 5 and 3.33
    // from a field of 10; the same notches backward multiply it, giving 20 and 30.
    for (const Case& c : {Case{120, 2}, Case{-120, 0.5}, Case{240, 3}, Case{-240, 1.0 / 3}}) {
        // Starts each case from the field of 10 again, as the zooms would otherwise build on one
        // another.
        wnd_.SetTopView();
        // The wheel's movement travels in the high word of the first parameter, as a signed 16-bit
        // number.
        EXPECT_EQ(send(WM_MOUSEWHEEL, WPARAM(MAKELPARAM(0, WORD(short(c.delta)))), 50, 50), 0);
        EXPECT_NEAR(view().fieldWidth(), 10 / c.factor, 1e-12) << c.delta;
    }
    rightClick(1224); // zoom mode
    struct Drag {
        int dx, dy;
        double factor;
    };
    // Moving up by 85 pixels halves the field to 5 and moving down by 85 doubles it to 20.
    // Sideways movement must leave it alone.
    for (const Drag& d : {Drag{0, -85, 2}, Drag{0, 85, 0.5}, Drag{60, 0, 1}, Drag{-60, 0, 1}}) {
        wnd_.SetTopView();
        drag(100, 100, 100 + d.dx, 100 + d.dy);
        EXPECT_NEAR(view().fieldWidth(), 10 / d.factor, 1e-12) << d.dx << "," << d.dy;
    }
}

TEST_F(Preview, AnOrbitDragAndItsWayBackLeaveTheCameraWhereItWas) {
    AcDbObjectId copy;
    ASSERT_TRUE(wnd_.AddEntity(appendToClient(new AcDbLine({0, 0, 0}, {1, 2, 3})), copy));
    wnd_.EnableUserInterface(true);
    rightClick(1226);
    // Set after the orbit mode is chosen, so the camera remembered below is the one the drag
    // starts from.
    wnd_.SetFrontView();
    const AcGePoint3d eye = view().position();
    const AcGeVector3d up = view().upVector();
    send(WM_LBUTTONDOWN, 1, 100, 80);
    send(WM_MOUSEMOVE, 1, 140, 80);
    EXPECT_GT(view().position().distanceTo(eye), 0.1) << "the drag turned the camera";
    // Returns to the starting point within the same drag, so the two moves have to cancel out. The
    // check above shows that the first one did something, without which this would prove nothing.
    send(WM_MOUSEMOVE, 1, 100, 80);
    send(WM_LBUTTONUP, 0, 100, 80);
    expectPoint(view().position(), eye, 1e-9);
    expectPoint(AcGePoint3d::kOrigin + view().upVector(), AcGePoint3d::kOrigin + up, 1e-9);
}

TEST_F(Preview, APointOutsideTheTrackballLiesOnItsRim) {
    wnd_.EnableUserInterface(true);
    rightClick(1226);
    // 200 x 160: centre (100, 80), radius 0.4 * 160 = 64. From the centre to
    // anywhere beyond the rim is a quarter turn, no more.
    std::vector<AcGePoint3d> eyes;
    // 165 is 65 pixels from the centre, just past the radius of 64; 200 is at the window's edge
    // and 1000 far outside it. The three must end at the same eye.
    for (int x : {165, 200, 1000}) {
        wnd_.SetFrontView();
        drag(100, 80, x, 80);
        eyes.push_back(view().position());
    }
    expectPoint(eyes[1], eyes[0], 1e-12);
    expectPoint(eyes[2], eyes[0], 1e-12);
    // The eye moves on a circle of radius 1 around the origin, where a quarter turn has a chord of
    // the square root of 2.
    EXPECT_NEAR(eyes[0].distanceTo(AcGePoint3d(0, -1, 0)), std::sqrt(2.0), 1e-9)
        << "a quarter turn from the front";
    wnd_.SetFrontView();
    drag(100, 80, 130, 80);
    // On the same circle a chord of 1 belongs to 60 degrees, so a drag of 30 pixels, well inside
    // the rim, must turn the camera by less than that.
    EXPECT_LT(view().position().distanceTo(AcGePoint3d(0, -1, 0)), 1.0) << "less inside";
}

TEST_F(Preview, EnablingTheUserInterfaceKeepsAModeAndDisablingStopsMouseAndMenu) {
    EXPECT_FALSE(rightClick().has_value()) << "off until the client enables it";
    wnd_.EnableUserInterface(true);
    // Shows the state found on opening, pan and wireframe, although this click picks zoom. The
    // next click shows the zoom mode.
    EXPECT_EQ(rightClick(1224), (std::vector<UINT>{1225, 1230})) << "pan, wireframe";
    EXPECT_EQ(rightClick(), (std::vector<UINT>{1224, 1230}));
    wnd_.EnableUserInterface(true);
    EXPECT_EQ(rightClick(), (std::vector<UINT>{1224, 1230})) << "zoom kept";
    wnd_.EnableUserInterface(false);
    EXPECT_FALSE(rightClick().has_value());
    wnd_.SetTopView();
    // In the zoom mode kept from before, this drag would halve the field, and the wheel message
    // below would as well. A field still at 10 shows that both were ignored.
    drag(100, 100, 100, 15);
    EXPECT_NE(send(WM_MOUSEWHEEL, WPARAM(MAKELPARAM(0, 120)), 50, 50), 1);
    EXPECT_EQ(view().fieldWidth(), 10);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Preview, TheMenusChecksFollowTheModeAndTheShading) {
    wnd_.EnableUserInterface(true);
    struct Case {
        UINT pick;
        std::vector<UINT> checked;
    };
    // The cases run as one sequence, each starting from the state the one before left. The first
    // checked id is the mode and the second the shading; picking one kind must leave the other as
    // it was, so 1233 after 1226 gives both.
    for (const Case& c :
         {Case{1226, {1226, 1230}}, Case{1233, {1226, 1233}}, Case{1224, {1224, 1233}},
          Case{1231, {1224, 1231}}, Case{1232, {1224, 1232}}, Case{1234, {1224, 1234}},
          Case{1235, {1224, 1235}}, Case{1225, {1225, 1235}}, Case{1230, {1225, 1230}}}) {
        rightClick(c.pick);
        // A second click that picks nothing, needed because the first reports the checks from
        // before its own command.
        EXPECT_EQ(rightClick(), c.checked) << c.pick;
    }
    // Command 1229 sets the left view, whose eye in an empty preview is one unit along x.
    rightClick(1229);
    expectPoint(view().position(), {1, 0, 0});
}

TEST_F(Preview, ARightClickWhileDraggingShowsNoMenu) {
    wnd_.EnableUserInterface(true);
    send(WM_LBUTTONDOWN, 1, 60, 60);
    EXPECT_FALSE(rightClick().has_value());
    // Ends the drag, after which the menu must be available again, so the refusal lasts no longer
    // than the button is held.
    send(WM_LBUTTONUP, 0, 60, 60);
    EXPECT_TRUE(rightClick().has_value());
}

TEST_F(Preview, EachModeShowsTheLibrarysCursorWhileTheButtonIsDown) {
    wnd_.EnableUserInterface(true);
    CQvUiLibResources* res = CQvUiLibResources::GetInstance();
    struct Case {
        UINT command;
        HCURSOR cursor;
    };
    const HCURSOR before = LoadCursorW(nullptr, IDC_ARROW);
    // Handles can be compared directly because the library's one instance keeps each cursor it has
    // loaded and answers the same handle again.
    for (const Case& c : {Case{1225, res->getPanCursor()}, Case{1226, res->getOrbitCursor()},
                          Case{1224, res->getZoomCursor()}}) {
        ASSERT_NE(c.cursor, nullptr);
        rightClick(c.command);
        // Puts a known cursor in place first, so that its return after the button is released can
        // be told from the mode's cursor simply staying.
        SetCursor(before);
        send(WM_LBUTTONDOWN, 1, 60, 60);
        EXPECT_EQ(GetCursor(), c.cursor) << c.command;
        EXPECT_EQ(GetCapture(), wnd_.m_hWnd);
        send(WM_MOUSEMOVE, 1, 70, 65);
        EXPECT_EQ(GetCursor(), c.cursor) << c.command;
        send(WM_LBUTTONUP, 0, 70, 65);
        EXPECT_EQ(GetCursor(), before) << c.command;
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

// Runs its task when its thread ends.
struct AtThreadEnd {
    std::function<void()> task;
    // An object that was never given a task does nothing when it is destroyed.
    ~AtThreadEnd() {
        if (task)
            task();
    }
};

TEST_F(Preview, CopiesComeInTheirOrderFromAnyThreadAndFromTheEndOfOne) {
    const AcDbObjectId sources[] = {
        appendToClient(new AcDbFace({0, 0, 0}, {1, 0, 0}, {1, 1, 0})),
        appendToClient(new AcDbLine({0, 0, 0}, {1, 2, 3})),
        appendToClient(new AcDbPoint({4, 5, 6})),
        appendToClient(new AcDbFace({0, 0, 1}, {1, 0, 1}, {1, 1, 1})),
    };
    AcDbObjectId copies[4];
    bool added[4] = {};
    added[0] = wnd_.AddEntity(sources[0], copies[0]);
    std::thread([&] {
        // Made before the thread's first copy, so it ends after whatever
        // that copy set up for the thread.
        thread_local AtThreadEnd atEnd;
        // Thread-local objects are destroyed in the reverse order of their making, before join
        // returns. The third copy on this thread is thus made in its last moments, yet its result
        // is complete, and the locals it refers to still exist, when the test reads them.
        atEnd.task = [&] { added[3] = wnd_.AddEntity(sources[3], copies[3]); };
        added[1] = wnd_.AddEntity(sources[1], copies[1]);
        added[2] = wnd_.AddEntity(sources[2], copies[2]);
    }).join();
    std::vector<AcDbObjectId> want;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(added[i]) << i;
        // Each copy has to live in a drawing other than the client's.
        EXPECT_NE(copies[i].database(), &client_) << i;
        want.push_back(copies[i]);
    }
    // The window's model space holds the copies in the order they were made.
    AcDbEntity* first = nullptr;
    ASSERT_EQ(acdbOpenObject(first, copies[0], AcDb::kForRead), Acad::eOk);
    // The window's drawing is reached through the owner of one of its copies, which is the model
    // space holding them.
    const AcDbObjectId block = first->ownerId();
    first->close();
    AcDbBlockTableRecord* ms = nullptr;
    ASSERT_EQ(acdbOpenObject(ms, block, AcDb::kForRead), Acad::eOk);
    AcDbBlockTableRecordIterator* it = nullptr;
    ASSERT_EQ(ms->newIterator(it), Acad::eOk);
    std::vector<AcDbObjectId> got;
    for (it->start(); !it->done(); it->step()) {
        AcDbObjectId id;
        it->getEntityId(id);
        got.push_back(id);
    }
    // newIterator hands the iterator over to the caller, who deletes it.
    delete it;
    ms->close();
    EXPECT_EQ(got, want);
}

TEST_F(Preview, CopiesAreShownAndRemovedWithoutTouchingTheClientsDrawing) {
    const AcDbObjectId source =
        appendToClient(new AcDbFace({0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}));
    AcDbObjectId copy;
    ASSERT_TRUE(wnd_.AddEntity(source, copy));
    EXPECT_NE(copy, source);
    EXPECT_NE(copy.database(), &client_);
    // Refused because the id is not one of the window's copies. The two checks after it show that
    // neither the source nor its copy was erased by the attempt.
    EXPECT_FALSE(wnd_.RemoveEntity(source)) << "an id of the client's drawing";
    EXPECT_FALSE(source.isErased());
    EXPECT_FALSE(copy.isErased());
    wnd_.SetTopView();
    wnd_.SetShading(AcGsView::kFlatShaded);
    wnd_.UpdateModelView();
    // Marks the window for repainting and has it painted at once, so the pixel read below is from
    // the new picture.
    wnd_.Invalidate(TRUE);
    UpdateWindow(wnd_.m_hWnd);
    const COLORREF bg = RGB(0x21, 0x28, 0x30);
    // Seen from the top, the middle of the square face falls on the window's centre, so a filled
    // face must cover this pixel.
    EXPECT_NE(GetWindowPixel(wnd_.m_hWnd, 100, 80), bg);
    EXPECT_TRUE(wnd_.RemoveEntity(copy));
    EXPECT_TRUE(copy.isErased());
    EXPECT_FALSE(source.isErased());
    wnd_.Invalidate(TRUE);
    UpdateWindow(wnd_.m_hWnd);
    // The background is back after a repaint alone, with no call to UpdateModelView following the
    // removal.
    EXPECT_EQ(GetWindowPixel(wnd_.m_hWnd, 100, 80), bg);
    // A second copy, then all of them away.
    ASSERT_TRUE(wnd_.AddEntity(source, copy));
    wnd_.RemoveEntities();
    EXPECT_TRUE(copy.isErased());
    AcDbObjectId none;
    // A null id names no entity to copy, so the call has to answer false.
    EXPECT_FALSE(wnd_.AddEntity(AcDbObjectId::kNull, none));
}

} // namespace
