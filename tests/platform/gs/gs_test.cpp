// The graphics system: camera moves, what a model regenerates, and the
// pictures a device draws, checked against geometry computed here.
#include "platform/db/dbdatabase.h"
#include "platform/db/dbentity.h"
#include "platform/db/facetedbody.h"
#include "platform/gs/gs.h"
#include "platform/gs/gscache.h"
#include "platform/gs/gsraster.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

void expectNear(const AcGePoint3d& a, const AcGePoint3d& b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
void expectNear(const AcGeVector3d& a, const AcGeVector3d& b, double tol = 1e-9) {
    expectNear(AcGePoint3d(a.x, a.y, a.z), AcGePoint3d(b.x, b.y, b.z), tol);
}

using Tri = std::array<AcGePoint3d, 3>;

// A drawing, a window and the graphics objects that show its model space.
class Scene {
public:
    Scene(int w, int h) : w_(w), h_(h) {
        hwnd_ = CreateWindowExW(0, u"Static", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr,
                                0, nullptr, nullptr);
        AcGsManager* gs = acgsGetGsManager();
        view_ = gs->getGSClassFactory()->createView();
        model_ = gs->createAutoCADModel();
        device_ = gs->createAutoCADDevice(hwnd_);
        AcDbBlockTable* table = nullptr;
        db_.getBlockTable(table, AcDb::kForRead);
        AcDbBlockTableRecord* ms = nullptr;
        table->getAt(ACDB_MODEL_SPACE, ms, AcDb::kForRead);
        msId_ = ms->objectId();
        view_->add(ms, model_);
        ms->close();
        table->close();
        device_->onSize(w, h);
        device_->add(view_);
    }
    ~Scene() {
        AcGsManager* gs = acgsGetGsManager();
        device_->eraseAll();
        gs->destroyAutoCADDevice(device_);
        view_->eraseAll();
        gs->getGSClassFactory()->deleteView(view_);
        gs->destroyAutoCADModel(model_);
        DestroyWindow(hwnd_);
    }

    AcDbObjectId append(AcDbEntity* e, int colour = 256) {
        AcDbBlockTableRecord* ms = nullptr;
        EXPECT_EQ(acdbOpenObject(ms, msId_, AcDb::kForWrite), Acad::eOk);
        e->setDatabaseDefaults(&db_);
        if (colour != 256)
            e->setColorIndex(Adesk::UInt16(colour));
        AcDbObjectId id;
        EXPECT_EQ(ms->appendAcDbEntity(id, e), Acad::eOk);
        e->close();
        ms->close();
        return id;
    }
    void faces(const std::vector<Tri>& tris, int colour = 256) {
        for (const Tri& t : tris)
            append(new AcDbFace(t[0], t[1], t[2]), colour);
    }
    void look(const AcGePoint3d& target, const AcGeVector3d& back, const AcGeVector3d& up,
              double fw, double fh, AcGsView::RenderMode mode) {
        view_->setView(target + back, target, up, fw, fh);
        view_->setMode(mode);
        view_->invalidate();
        view_->update();
    }
    std::uint32_t pixel(int x, int y) const {
        const COLORREF c = GetWindowPixel(hwnd_, x, y);
        return ((c & 0xff) << 16) | (c & 0xff00) | ((c >> 16) & 0xff);
    }
    bool drawn(int x, int y) const { return pixel(x, y) != AcGsDevice::kBackground; }

    int w_, h_;
    HWND hwnd_;
    AcDbDatabase db_;
    AcDbObjectId msId_;
    AcGsView* view_;
    AcGsModel* model_;
    AcGsDevice* device_;
};

std::vector<Tri> box(const AcGePoint3d& lo, const AcGePoint3d& hi) {
    const auto P = [&](int i) {
        return AcGePoint3d(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    };
    // Outward-wound quads, two triangles each.
    const int q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<Tri> out;
    for (const auto& f : q) {
        out.push_back({P(f[0]), P(f[1]), P(f[2])});
        out.push_back({P(f[0]), P(f[2]), P(f[3])});
    }
    return out;
}

std::vector<Tri> sphere(double r, int rings, int segs) {
    std::vector<Tri> out;
    auto P = [&](int i, int j) {
        const double th = kPi * i / rings, ph = 2 * kPi * j / segs;
        return AcGePoint3d(r * std::sin(th) * std::cos(ph), r * std::sin(th) * std::sin(ph),
                           r * std::cos(th));
    };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segs; ++j) {
            if (i > 0)
                out.push_back({P(i, j), P(i + 1, j), P(i, j + 1)});
            if (i < rings - 1)
                out.push_back({P(i, j + 1), P(i + 1, j), P(i + 1, j + 1)});
        }
    return out;
}

TEST(GsView, CameraMovesHaveTheHostsMeaning) {
    Scene s(200, 100);
    AcGsView& v = *s.view_;
    v.setView({0, -5, 0}, {0, 0, 0}, {0, 0, 1}, 4, 2);
    // Front view: camera x is world +X, camera y world +Z, camera z +Y.
    v.dolly(1, 2, 3);
    expectNear(v.position(), {1, -2, 2});
    expectNear(v.target(), {1, 3, 2});
    v.setView({0, -5, 0}, {0, 0, 0}, {0, 0, 1}, 4, 2);
    v.zoom(2);
    EXPECT_DOUBLE_EQ(v.fieldWidth(), 2);
    EXPECT_DOUBLE_EQ(v.fieldHeight(), 1);
    v.zoom(0.5);
    EXPECT_DOUBLE_EQ(v.fieldWidth(), 4);
    // Rolling by a quarter turn counter-clockwise: up turns to the left.
    v.roll(kPi / 2);
    expectNear(v.upVector(), {-1, 0, 0});
    v.roll(-kPi / 2);
    // Orbiting by x carries the eye to the right, by y up and over.
    v.orbit(kPi / 2, 0);
    expectNear(v.position(), {5, 0, 0});
    expectNear(v.upVector(), {0, 0, 1});
    v.orbit(-kPi / 2, 0);
    v.orbit(0, kPi / 2);
    expectNear(v.position(), {0, 0, 5});
    expectNear(v.upVector(), {0, 1, 0});
    v.orbit(0, -kPi / 2);
    expectNear(v.position(), {0, -5, 0});
    expectNear(v.target(), {0, 0, 0});
}

TEST(GsView, TheFieldIsFittedToTheViewportKeepingItsAspect) {
    struct Case {
        int w, h;
        double fw, fh, pixelsPerUnit;
    };
    for (const Case& c : {Case{200, 100, 4, 1, 50}, Case{200, 100, 1, 4, 25},
                          Case{100, 100, 10, 10, 10}, Case{300, 100, 3, 1, 100},
                          // A flat drawing seen edge-on: a field of no height or no width.
                          Case{200, 100, 4, 0, 50}, Case{200, 100, 0, 1, 100}}) {
        Scene s(c.w, c.h);
        s.view_->setView({0, 0, 1}, {0, 0, 0}, {0, 1, 0}, c.fw, c.fh);
        const AcGeMatrix3d m = s.view_->worldToDeviceMatrix();
        AcGePoint3d o(0, 0, 0), p(1, 1, 0);
        o.transformBy(m);
        p.transformBy(m);
        EXPECT_NEAR(o.x, c.w / 2.0, 1e-9);
        EXPECT_NEAR(o.y, c.h / 2.0, 1e-9);
        EXPECT_NEAR(p.x - o.x, c.pixelsPerUnit, 1e-9) << c.w << "x" << c.h;
        EXPECT_NEAR(p.y - o.y, c.pixelsPerUnit, 1e-9) << "device y grows upwards";
        AcGsDCRect r;
        s.view_->getViewport(r);
        EXPECT_EQ(r.m_max.x - r.m_min.x + 1, c.w);
        EXPECT_EQ(r.m_max.y - r.m_min.y + 1, c.h);
    }
}

// The rectangle of drawn pixels; left > right when nothing is drawn.
RECT drawnBounds(const Scene& s, int w, int h) {
    RECT r{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (s.drawn(x, y)) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x);
                r.bottom = std::max<LONG>(r.bottom, y);
            }
    return r;
}

TEST(GsPicture, WhatWasInSightStaysInSightCentredWhenTheWindowIsResized) {
    // A 3.6 x 2.6 box seen from above on 400 x 300, with a field that the
    // window widened in one direction to 4 x 3 (100 pixels a unit): all of
    // the box is in the picture. After the resize it still is, centred, at
    // the scale that fits the 4 x 3 that was shown into the new window.
    struct Case {
        double fw, fh; // the field asked for before the resize
        int w, h;      // the new size
    };
    for (const Case& c :
         {Case{4, 1, 600, 300}, Case{1, 3, 400, 600}, Case{4, 1, 400, 450}, Case{1, 3, 600, 300},
          Case{4, 3, 300, 300}, Case{4, 1, 200, 100}, Case{4, 1, 400, 300}}) {
        Scene s(400, 300);
        s.faces(box({-1.8, -1.3, 0}, {1.8, 1.3, 1}));
        s.look({0, 0, 0.5}, {0, 0, 1}, {0, 1, 0}, c.fw, c.fh, AcGsView::kFlatShaded);
        const RECT before = drawnBounds(s, 400, 300);
        ASSERT_EQ(before.right - before.left + 1, 360) << "the box fills 360 x 260 before";
        ASSERT_EQ(before.bottom - before.top + 1, 260);

        MoveWindow(s.hwnd_, 0, 0, c.w, c.h, TRUE);
        s.device_->onSize(c.w, c.h);
        s.view_->update();
        const double scale = std::min(c.w / 4.0, c.h / 3.0);
        const RECT r = drawnBounds(s, c.w, c.h);
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " from field " +
                                 std::to_string(c.fw) + "x" + std::to_string(c.fh);
        EXPECT_GT(r.left, 0) << what;
        EXPECT_GT(r.top, 0) << what;
        EXPECT_LT(r.right, c.w - 1) << what;
        EXPECT_LT(r.bottom, c.h - 1) << what;
        EXPECT_NEAR(r.right - r.left + 1, 3.6 * scale, 1) << what;
        EXPECT_NEAR(r.bottom - r.top + 1, 2.6 * scale, 1) << what;
        EXPECT_NEAR(r.left, c.w - 1 - r.right, 1) << what << ": centred across";
        EXPECT_NEAR(r.top, c.h - 1 - r.bottom, 1) << what << ": centred up and down";
    }
}

TEST(GsView, APanVectorInDevicePixelsDolliesByThatManyUnits) {
    Scene s(200, 100);
    AcGsView& v = *s.view_;
    v.setView({3, 4, 10}, {3, 4, 0}, {0, 1, 0}, 20, 10); // 10 pixels per unit
    AcGeVector3d d(-20, 10, 0);                          // mouse moved 20 right and 10 down
    d.transformBy(v.viewingMatrix() * v.worldToDeviceMatrix().inverse());
    v.dolly(d);
    expectNear(v.target(), {1, 5, 0});
}

TEST(GsModel, RegeneratesOnlyAfterItIsToldOfAChange) {
    Scene s(50, 50);
    s.faces({{AcGePoint3d(-1, -1, 0), AcGePoint3d(1, -1, 0), AcGePoint3d(0, 1, 0)}});
    s.look({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 4, 4, AcGsView::kFlatShaded);
    EXPECT_EQ(s.model_->regenerations(), 1u);
    EXPECT_TRUE(s.drawn(25, 25));
    const AcDbObjectId id = s.append(new AcDbFace({-2, -2, 0}, {-1.5, -2, 0}, {-2, -1.5, 0}));
    s.view_->invalidate();
    s.view_->update();
    EXPECT_EQ(s.model_->regenerations(), 1u);
    EXPECT_FALSE(s.drawn(1, 48)) << "not regenerated, so the new face is not shown yet";
    AcDbEntity* e = nullptr;
    ASSERT_EQ(acdbOpenObject(e, id, AcDb::kForRead), Acad::eOk);
    s.model_->onModified(e, e->ownerId());
    e->close();
    s.view_->invalidate();
    s.view_->update();
    EXPECT_EQ(s.model_->regenerations(), 2u);
    EXPECT_TRUE(s.drawn(1, 48));
    for (auto hint : {AcGsModel::kInvalidateNone, AcGsModel::kInvalidateViewportCache}) {
        s.model_->invalidate(hint);
        s.view_->invalidate();
        s.view_->update();
        EXPECT_EQ(s.model_->regenerations(), 2u);
    }
    s.model_->invalidate(AcGsModel::kInvalidateAll);
    s.view_->update();
    s.view_->invalidate();
    s.view_->update();
    EXPECT_EQ(s.model_->regenerations(), 3u);
}

// Each edge of the model's faces once: position pairs (either way round)
// with how many times they are drawn.
std::map<std::pair<std::uint32_t, std::uint32_t>, int> drawnEdges(const gscache::Geometry& g) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> out;
    auto add = [&](std::uint32_t a, std::uint32_t b) { ++out[{std::min(a, b), std::max(a, b)}]; };
    for (std::size_t t = 0; t < g.triangles.size(); ++t)
        for (int k = 0; k < 3; ++k)
            if (g.sides[t] & (1u << k))
                add(g.shadingAt[g.triangles[t].v[k]], g.shadingAt[g.triangles[t].v[(k + 1) % 3]]);
    for (const gscache::Segment& e : g.edges)
        add(e.a, e.b);
    return out;
}

TEST(GsModel, EachEdgeOfTheFacesIsDrawnOnce) {
    const std::vector<Tri> cube = box({0, 0, 0}, {1, 1, 1});
    std::vector<AcGePoint3d> pts;
    std::vector<int32_t> idx;
    for (const Tri& t : cube)
        for (const AcGePoint3d& p : t) {
            const auto at = std::find(pts.begin(), pts.end(), p);
            idx.push_back(int32_t(at - pts.begin()));
            if (at == pts.end())
                pts.push_back(p);
        }
    struct Case {
        const char* what;
        std::function<void(Scene&)> fill;
        std::size_t edges; // distinct edges drawn
    };
    const Case cases[] = {
        // Twelve sides of the cube and a diagonal on each of its six faces.
        {"3D faces", [&](Scene& s) { s.faces(cube); }, 18},
        {"a solid",
         [&](Scene& s) {
             auto* solid = new AcDb3dSolid();
             ASSERT_EQ(solid->setBody(AcFacetedBody::fromTriangles(pts, idx).release()), Acad::eOk);
             s.append(solid);
         },
         18},
        {"a polyface mesh of quads with the diagonals inside",
         [&](Scene& s) {
             auto* mesh = new AcDbPolyFaceMesh();
             for (const AcGePoint3d& p : pts)
                 mesh->appendVertex(new AcDbPolyFaceMeshVertex(p));
             for (std::size_t f = 0; f < idx.size(); f += 6)
                 mesh->appendFaceRecord(new AcDbFaceRecord(
                     Adesk::Int16(idx[f] + 1), Adesk::Int16(idx[f + 1] + 1),
                     Adesk::Int16(idx[f + 2] + 1), Adesk::Int16(idx[f + 5] + 1)));
             s.append(mesh);
         },
         12},
        {"quads as 3D faces, one with its edges hidden, and a face of two corners",
         [&](Scene& s) {
             s.append(new AcDbFace({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}));
             s.append(new AcDbFace({1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, false, false, false,
                                   false));
             s.append(new AcDbFace({1, 1, 0}, {2, 1, 0}, {2, 1, 0}, {2, 1, 0}));
         },
         5},
        // More corners at one point than its neighbours are walked for.
        {"a fan of 100 faces round one corner",
         [&](Scene& s) {
             std::vector<Tri> fan;
             for (int i = 0; i < 100; ++i) {
                 const double a0 = 2 * M_PI * i / 100, a1 = 2 * M_PI * (i + 1) / 100;
                 fan.push_back(
                     {AcGePoint3d(0.5, 0.5, 0.5),
                      AcGePoint3d(0.5 + 0.4 * std::cos(a0), 0.5 + 0.4 * std::sin(a0), 0.5),
                      AcGePoint3d(0.5 + 0.4 * std::cos(a1), 0.5 + 0.4 * std::sin(a1), 0.5)});
             }
             s.faces(fan);
         },
         200},
        {"one face 150 times over",
         [&](Scene& s) {
             s.faces(std::vector<Tri>(
                 150, Tri{AcGePoint3d(0, 0, 0), AcGePoint3d(1, 0, 0), AcGePoint3d(0, 1, 1)}));
         },
         3},
    };
    for (const Case& c : cases) {
        Scene s(40, 40);
        c.fill(s);
        s.look({0.5, 0.5, 0.5}, {0.3, -1, 0.6}, {0, 0, 1}, 3, 3, AcGsView::kWireframe);
        const auto edges = drawnEdges(s.model_->geometry(s.msId_));
        EXPECT_EQ(edges.size(), c.edges) << c.what;
        for (const auto& [pair, times] : edges)
            EXPECT_EQ(times, 1) << c.what << ": edge " << pair.first << "-" << pair.second;
    }
}

TEST(GsModel, ADrawingOfFacesAloneIsWeldedAsOneWithOtherKinds) {
    // A drawing of nothing but faces has its corners welded on all cores; one
    // with any other kind goes face by face. Both must number the positions
    // alike: faces enough for many blocks, and among them corners at -0 and
    // +0, corners no float holds, quads, a face with two corners alike, and
    // the same point reached by faces far apart.
    auto fill = [](Scene& s) {
        s.faces(sphere(1.0, 120, 160), 3);
        s.append(new AcDbFace({0, 0, 0}, {-0.0, 1, 0}, {0, 0, -0.0}));
        s.append(new AcDbFace({0.1, 0.2, 0.3}, {1.1, 0.2, 0.3}, {1.1, 1.2, 0.3}, {0.1, 1.2, 0.3},
                              true, false, true, false));
        s.append(new AcDbFace({2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}));
        s.append(new AcDbFace({2, 0, 0}, {2, 0, 0}, {3, 1, 0}));
        s.faces({{AcGePoint3d(0, 0, 1), AcGePoint3d(0.1, 0.2, 0.3), AcGePoint3d(3, 1, 0)}}, 5);
    };
    Scene mixed(20, 20);
    fill(mixed);
    mixed.append(new AcDbPoint({9, 9, 9}));
    const gscache::Geometry& want = mixed.model_->geometry(mixed.msId_);
    ASSERT_EQ(want.points.size(), 1u);
    std::vector<float> wantPositions(want.positions.begin(), want.positions.end() - 3);
    for (int threads : {1, 7}) {
        Scene faces(20, 20);
        fill(faces);
        faces.model_->setThreadCount(threads);
        const gscache::Geometry& got = faces.model_->geometry(faces.msId_);
        EXPECT_EQ(got.positions, wantPositions) << threads << " threads";
        ASSERT_EQ(got.triangles.size(), want.triangles.size()) << threads << " threads";
        for (std::size_t t = 0; t < got.triangles.size(); ++t)
            ASSERT_TRUE(std::equal(got.triangles[t].v, got.triangles[t].v + 3, want.triangles[t].v))
                << "triangle " << t << ", " << threads << " threads";
        EXPECT_EQ(got.sides, want.sides) << threads << " threads";
        EXPECT_EQ(got.shadingAt, want.shadingAt) << threads << " threads";
        EXPECT_EQ(got.normals, want.normals) << threads << " threads";
        EXPECT_EQ(got.edges.size(), want.edges.size()) << threads << " threads";
        EXPECT_EQ(got.colours.size(), want.colours.size()) << threads << " threads";
    }
}

// The whole geometry, compared field by field.
void expectSameGeometry(const gscache::Geometry& got, const gscache::Geometry& want,
                        const std::vector<float>& wantPositions, const std::string& what) {
    EXPECT_EQ(got.positions, wantPositions) << what;
    ASSERT_EQ(got.triangles.size(), want.triangles.size()) << what;
    for (std::size_t t = 0; t < got.triangles.size(); ++t)
        ASSERT_TRUE(std::equal(got.triangles[t].v, got.triangles[t].v + 3, want.triangles[t].v))
            << what << ": triangle " << t;
    EXPECT_EQ(got.sides, want.sides) << what;
    EXPECT_EQ(got.shadingAt, want.shadingAt) << what;
    EXPECT_EQ(got.normals, want.normals) << what;
    ASSERT_EQ(got.edges.size(), want.edges.size()) << what;
    for (std::size_t e = 0; e < got.edges.size(); ++e)
        EXPECT_TRUE(got.edges[e].a == want.edges[e].a && got.edges[e].b == want.edges[e].b &&
                    got.edges[e].rgb == want.edges[e].rgb)
            << what << ": edge " << e;
    ASSERT_EQ(got.colours.size(), want.colours.size()) << what;
    for (std::size_t c = 0; c < got.colours.size(); ++c)
        EXPECT_TRUE(got.colours[c].first == want.colours[c].first &&
                    got.colours[c].rgb == want.colours[c].rgb)
            << what << ": colour run " << c;
}

TEST(GsModel, FacesReadOnAllCoresMakeWhatTheFaceByFaceReadMakes) {
    // Each drawing once as faces alone (read on all cores) and once with a
    // point appended (read entity by entity), on several thread counts.
    struct Case {
        const char* what;
        // Entities it leaves open for write go in `held`, closed after the
        // model has read the drawing.
        std::function<void(Scene&, std::vector<AcDbEntity*>& held)> fill;
    };
    auto soup = [](Scene& s, std::vector<AcDbEntity*>&) {
        // Triangles that share no corner: more points than the welding
        // table is first made for.
        for (int i = 0; i < 3000; ++i) {
            const double x = i % 60, y = i / 60;
            s.append(new AcDbFace({x, y, 0}, {x + 0.5, y, 0.1}, {x, y + 0.5, 0.2}));
        }
    };
    auto skipped = [](Scene& s, std::vector<AcDbEntity*>& held) {
        // Faces the drawing shows alongside ones it does not: erased,
        // invisible, open for write while the model reads, and an invisible
        // line, which leaves the drawing one of faces alone.
        s.faces(sphere(1.0, 40, 60), 2);
        AcDbFace* hidden = new AcDbFace({0, 0, 2}, {1, 0, 2}, {0, 1, 2});
        hidden->setVisibility(AcDb::kInvisible);
        s.append(hidden);
        const AcDbObjectId erased = s.append(new AcDbFace({0, 0, 3}, {1, 0, 3}, {0, 1, 3}));
        AcDbEntity* e = nullptr;
        ASSERT_EQ(acdbOpenObject(e, erased, AcDb::kForWrite), Acad::eOk);
        ASSERT_EQ(e->erase(), Acad::eOk);
        e->close();
        const AcDbObjectId busy = s.append(new AcDbFace({0, 0, 4}, {1, 0, 4}, {0, 1, 4}));
        ASSERT_EQ(acdbOpenObject(e, busy, AcDb::kForWrite), Acad::eOk);
        held.push_back(e);
        auto* line = new AcDbLine({-5, -5, -5}, {5, 5, 5});
        line->setVisibility(AcDb::kInvisible);
        s.append(line);
        s.faces(sphere(0.5, 30, 40), 4);
    };
    auto colours = [](Scene& s, std::vector<AcDbEntity*>&) {
        // Colours of their own, by layer and by block, on layers of two
        // colours, changing within and across the blocks faces are read in;
        // quads, hidden sides and faces that are lines or points.
        AcDbLayerTable* layers = nullptr;
        ASSERT_EQ(s.db_.getLayerTable(layers, AcDb::kForWrite), Acad::eOk);
        AcDbObjectId ids[2];
        const char16_t* names[2] = {u"BLUE", u"CYAN"};
        for (int i = 0; i < 2; ++i) {
            auto* layer = new AcDbLayerTableRecord();
            layer->setName(names[i]);
            layer->setColorIndex(Adesk::Int16(i == 0 ? 5 : 4));
            ASSERT_EQ(layers->add(ids[i], layer), Acad::eOk);
            layer->close();
        }
        layers->close();
        const std::vector<Tri> tris = sphere(1.0, 80, 120);
        for (std::size_t i = 0; i < tris.size(); ++i) {
            const Tri& t = tris[i];
            auto* f = (i % 7 == 0) ? new AcDbFace(t[0], t[1], t[2], t[2] + AcGeVector3d(0, 0, 0.01),
                                                  true, i % 2 == 0, true, false)
                                   : new AcDbFace(t[0], t[1], t[2]);
            if (i % 11 == 0)
                f->setVertexAt(1, t[0]); // two corners alike
            if (i % 13 == 0) {
                f->setVertexAt(1, t[0]);
                f->setVertexAt(2, t[0]); // one point
            }
            const int colour = (i / 3000) % 4 == 0 ? 256 : (i / 3000) % 4 == 1 ? 0 : 6;
            ASSERT_EQ(s.db_.setClayer(ids[(i / 1000) % 2]), Acad::eOk);
            s.append(f, colour);
        }
    };
    const Case cases[] = {
        {"a soup of triangles", soup},
        {"faces beside ones not drawn", skipped},
        {"colours, quads, hidden sides and degenerate faces", colours},
    };
    for (const Case& c : cases) {
        Scene mixed(20, 20);
        std::vector<AcDbEntity*> held;
        c.fill(mixed, held);
        mixed.append(new AcDbPoint({9, 9, 9}));
        const gscache::Geometry& want = mixed.model_->geometry(mixed.msId_);
        for (AcDbEntity* e : held)
            e->close();
        held.clear();
        ASSERT_EQ(want.points.size(), 1u) << c.what;
        std::vector<float> wantPositions(want.positions.begin(), want.positions.end() - 3);
        for (int threads : {1, 3, 16}) {
            Scene faces(20, 20);
            c.fill(faces, held);
            faces.model_->setThreadCount(threads);
            const gscache::Geometry& got = faces.model_->geometry(faces.msId_);
            for (AcDbEntity* e : held)
                e->close();
            held.clear();
            expectSameGeometry(got, want, wantPositions,
                               std::string(c.what) + ", " + std::to_string(threads) + " threads");
        }
    }
}

// A fan of `n` triangles around an apex above a ring, like a cone's side.
std::vector<Tri> cone(const AcGePoint3d& base, double r, double h, int n) {
    std::vector<Tri> out;
    auto ring = [&](int j) {
        const double a = 2 * kPi * j / n;
        return base + AcGeVector3d(r * std::cos(a), r * std::sin(a), 0);
    };
    for (int j = 0; j < n; ++j)
        out.push_back({base + AcGeVector3d(0, 0, h), ring(j), ring(j + 1)});
    return out;
}

TEST(GsModel, EachCornerIsShadedWithTheAreaWeightedNormalOfTheFacesWithinTheCrease) {
    // Positions in several of the blocks the model works in; at the poles
    // and the apex of the wider cone more corners meet than the model walks
    // pair by pair; a box's corners have three normals each.
    Scene s(20, 20);
    s.faces(sphere(1.0, 120, 160));
    s.faces(box({3, 0, 0}, {4, 1, 2}));
    s.faces(cone({6, 0, 0}, 1, 1, 42));
    s.faces(cone({9, 0, 0}, 1, 1, 90));
    const gscache::Geometry& g = s.model_->geometry(s.msId_);
    ASSERT_EQ(g.triangles.size(), 120u * 160 * 2 - 2 * 160 + 12 + 42 + 90);
    ASSERT_EQ(g.normals.size(), 3 * g.shadingAt.size());
    // Each face's unit normal and area from the model's positions, and the
    // faces at each position.
    const std::size_t nt = g.triangles.size();
    std::vector<AcGeVector3d> normal(nt);
    std::vector<double> area(nt);
    std::map<std::uint32_t, std::vector<std::size_t>> facesAt;
    auto at = [&](std::uint32_t p) {
        return AcGePoint3d(g.positions[3 * p], g.positions[3 * p + 1], g.positions[3 * p + 2]);
    };
    for (std::size_t t = 0; t < nt; ++t) {
        const std::uint32_t* v = g.triangles[t].v;
        ASSERT_TRUE(v[0] < g.shadingAt.size() && v[1] < g.shadingAt.size() &&
                    v[2] < g.shadingAt.size());
        const AcGePoint3d a = at(g.shadingAt[v[0]]);
        const AcGeVector3d n = (at(g.shadingAt[v[1]]) - a).crossProduct(at(g.shadingAt[v[2]]) - a);
        area[t] = n.length();
        normal[t] = n * (1 / area[t]);
        for (int k = 0; k < 3; ++k)
            facesAt[g.shadingAt[v[k]]].push_back(t);
    }
    for (std::size_t t = 0; t < nt; ++t)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t sv = g.triangles[t].v[k];
            AcGeVector3d want(0, 0, 0);
            for (const std::size_t o : facesAt[g.shadingAt[sv]])
                if (normal[o].dotProduct(normal[t]) >= 0.5)
                    want = want + normal[o] * area[o];
            want = want.normal();
            const AcGeVector3d got(g.normals[3 * sv], g.normals[3 * sv + 1], g.normals[3 * sv + 2]);
            ASSERT_LT((got - want).length(), 1e-5) << "triangle " << t << ", corner " << k;
        }
    // Corners whose normals agree share their shading vertex.
    std::map<std::uint32_t, std::size_t> vertices;
    for (const std::uint32_t p : g.shadingAt)
        ++vertices[p];
    EXPECT_EQ(vertices.size(), g.positions.size() / 3);
    // A box's corners have three each, a cone's apex one for each face (no
    // two of its faces have the same faces within the crease).
    EXPECT_EQ(g.shadingAt.size(), vertices.size() + 8 * 2 + 41 + 89);
}

TEST(GsRaster, TrianglesSharingEdgesCoverEveryCentreExactlyOnce) {
    // A rectangle cut into a grid of triangles, once with vertices between
    // pixel centres and off the grid, once with every vertex on a centre (so
    // that edges run through centres): the covered counts add up to the
    // pixels painted (none twice), every centre inside is painted and none
    // outside.
    struct Case {
        float x0, y0, x1, y1, jitter;
    };
    for (const Case& c :
         {Case{3.25f, 2.25f, 60.75f, 45.75f, 0.4f}, Case{4.5f, 4.5f, 60.5f, 46.5f, 0.0f}}) {
        const int w = 64, h = 48, n = 7;
        std::vector<std::uint32_t> colour(w * h, 0);
        std::vector<float> depth(w * h, 1e30f);
        gsraster::Canvas canvas(w, h, colour.data(), depth.data());
        std::vector<gsraster::Vertex> p;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                float x = c.x0 + (c.x1 - c.x0) * i / n, y = c.y0 + (c.y1 - c.y0) * j / n;
                if (i > 0 && i < n && j > 0 && j < n) {
                    x += c.jitter * std::sin(float(i * 7 + j));
                    y += c.jitter * std::cos(float(i * 3 + j * 5));
                }
                p.push_back({x, y, 1.0f, 1.0f});
            }
        long covered = 0;
        int k = 0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i, ++k) {
                const auto& a = p[j * (n + 1) + i];
                const auto& b = p[j * (n + 1) + i + 1];
                const auto& d = p[(j + 1) * (n + 1) + i];
                const auto& e = p[(j + 1) * (n + 1) + i + 1];
                // Both windings, and both diagonals.
                if (k % 2) {
                    covered += canvas.fillTriangle(a, b, e, 1, true, true);
                    covered += canvas.fillTriangle(a, d, e, 1, true, true);
                } else {
                    covered += canvas.fillTriangle(a, b, d, 1, true, true);
                    covered += canvas.fillTriangle(b, e, d, 1, true, true);
                }
            }
        long painted = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                const bool paint = colour[y * w + x] != 0;
                painted += paint;
                if (cx > c.x0 && cx < c.x1 && cy > c.y0 && cy < c.y1) {
                    EXPECT_TRUE(paint) << "crack at " << x << "," << y;
                }
                if (cx < c.x0 || cx > c.x1 || cy < c.y0 || cy > c.y1) {
                    EXPECT_FALSE(paint) << "outside at " << x << "," << y;
                }
            }
        EXPECT_EQ(covered, painted) << "a centre was covered twice";
    }
}

TEST(GsPicture, ACubeInTheTopViewFillsTheRectangleTheFieldPredicts) {
    Scene s(160, 120);
    s.faces(box({0, 0, 0}, {2, 1, 1}));
    // Field 4 x 2 on 160 x 120: 40 pixels a unit (the height grows to 3).
    // Edges lie on the rectangle's border, which is a pixel border: they
    // may take the pixels on either side of it.
    for (auto mode : {AcGsView::kFlatShaded, AcGsView::kGouraudShaded, AcGsView::kHiddenLine,
                      AcGsView::kGouraudShadedWithWireframe}) {
        const bool edges = mode != AcGsView::kFlatShaded && mode != AcGsView::kGouraudShaded;
        s.look({1, 0.5, 0.5}, {0, 0, 1}, {0, 1, 0}, 4, 2, mode);
        int wrong = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                const bool in = cx > 40 && cx < 120 && cy > 40 && cy < 80;
                const bool rim = (cx > 39 && cx < 121 && cy > 39 && cy < 81) &&
                                 !(cx > 41 && cx < 119 && cy > 41 && cy < 79);
                if (mode == AcGsView::kHiddenLine) {
                    // Faces fill with the background; only edges are drawn,
                    // the faces' diagonals among them.
                    wrong += !in && !rim && s.drawn(x, y);
                } else if (!(edges && rim)) {
                    wrong += s.drawn(x, y) != in;
                }
            }
        EXPECT_EQ(wrong, 0) << "mode " << mode;
    }
}

// The share of pixels on which the picture's coverage agrees with the
// projection of the triangles, computed from the camera alone.
double silhouetteAgreement(const Scene& s, const std::vector<Tri>& tris, const AcGePoint3d& target,
                           const AcGeVector3d& right, const AcGeVector3d& up, double perPixel) {
    std::vector<std::array<double, 6>> proj;
    for (const Tri& t : tris) {
        std::array<double, 6> q{};
        for (int k = 0; k < 3; ++k) {
            q[2 * k] = (t[k] - target).dotProduct(right);
            q[2 * k + 1] = (t[k] - target).dotProduct(up);
        }
        proj.push_back(q);
    }
    long agree = 0;
    for (int y = 0; y < s.h_; ++y)
        for (int x = 0; x < s.w_; ++x) {
            const double u = (x + 0.5 - s.w_ / 2.0) * perPixel;
            const double v = (s.h_ / 2.0 - y - 0.5) * perPixel;
            bool in = false;
            for (const auto& q : proj) {
                const double d1 = (q[2] - q[0]) * (v - q[1]) - (q[3] - q[1]) * (u - q[0]);
                const double d2 = (q[4] - q[2]) * (v - q[3]) - (q[5] - q[3]) * (u - q[2]);
                const double d3 = (q[0] - q[4]) * (v - q[5]) - (q[1] - q[5]) * (u - q[4]);
                if ((d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0)) {
                    in = true;
                    break;
                }
            }
            agree += in == s.drawn(x, y);
        }
    return double(agree) / (s.w_ * s.h_);
}

TEST(GsPicture, TheSilhouetteInEachStandardViewIsTheProjectionOfTheTriangles) {
    std::vector<Tri> tris = sphere(1.0, 8, 12);
    for (Tri& t : tris)
        for (AcGePoint3d& p : t)
            p = AcGePoint3d(p.x * 0.6 + 0.2, p.y * 1.3, p.z * 0.9 + p.x * 0.3);
    struct Case {
        const char* name;
        AcGeVector3d back, up, right;
    };
    for (const Case& c : {Case{"top", {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
                          Case{"front", {0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
                          Case{"left", {1, 0, 0}, {0, 0, 1}, {0, 1, 0}}}) {
        for (auto mode : {AcGsView::kFlatShaded, AcGsView::kGouraudShadedWithWireframe}) {
            Scene s(240, 180);
            s.faces(tris);
            s.look({0.1, 0.05, 0}, c.back, c.up, 3.2, 2.4, mode); // 3.2 / 240 units a pixel
            EXPECT_GT(silhouetteAgreement(s, tris, {0.1, 0.05, 0}, c.right, c.up, 3.2 / 240), 0.99)
                << c.name << " mode " << mode;
        }
    }
}

TEST(GsPicture, HiddenLinesHideTheFarSideOfACube) {
    Scene s(200, 200);
    s.faces(box({-1, -1, -1}, {1, 1, 1}));
    const AcGeVector3d back = AcGeVector3d(1, 2, 3).normal() * 10;
    const AcGeVector3d up(0, 0, 1);
    // The three edges at the far corner (-1,-1,-1) are hidden; their middles
    // are well inside the picture of the near faces.
    const AcGeVector3d b = back.normal(), r = up.crossProduct(b).normal(), u = b.crossProduct(r);
    const double ppu = 200 / 5.0;
    auto at = [&](const AcGePoint3d& p) {
        const AcGeVector3d d = p - AcGePoint3d::kOrigin;
        return std::pair<int, int>(int(std::floor(100 + d.dotProduct(r) * ppu)),
                                   int(std::floor(100 - d.dotProduct(u) * ppu)));
    };
    const AcGePoint3d middles[3] = {{0, -1, -1}, {-1, 0, -1}, {-1, -1, 0}};
    for (auto mode : {AcGsView::kWireframe, AcGsView::kHiddenLine}) {
        s.look({0, 0, 0}, back, up, 5, 5, mode);
        for (const AcGePoint3d& m : middles) {
            const auto [x, y] = at(m);
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    edge = edge || s.drawn(x + dx, y + dy);
            EXPECT_EQ(edge, mode == AcGsView::kWireframe)
                << "mode " << mode << " at " << x << "," << y;
        }
    }
    // The near corner's edges are drawn in hidden-line mode.
    const auto [x, y] = at({1, 1, 0});
    bool edge = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            edge = edge || s.drawn(x + dx, y + dy);
    EXPECT_TRUE(edge);
}

TEST(GsPicture, GouraudShadingOfASphereDarkensTowardsItsRim) {
    Scene s(200, 200);
    s.faces(sphere(1.0, 24, 48));
    s.look({0, 0, 0}, {0, -5, 0}, {0, 0, 1}, 2.5, 2.5, AcGsView::kGouraudShaded);
    // Along the horizontal through the centre, from the middle outwards.
    int prev = 256, rises = 0;
    for (int x = 100; x < 100 + 78; ++x) {
        const int g = int((s.pixel(x, 100) >> 8) & 0xff);
        if (g > prev)
            rises += g - prev;
        prev = std::min(prev, g);
    }
    EXPECT_EQ(rises, 0);
    const int centre = int((s.pixel(100, 100) >> 8) & 0xff);
    const int rim = int((s.pixel(100 + 78, 100) >> 8) & 0xff);
    EXPECT_GT(centre, 240);
    EXPECT_LT(rim, centre - 60);
}

TEST(GsPicture, EveryKindOfEntityIsDrawnInItsLayersColour) {
    Scene s(100, 100);
    AcDbLayerTable* layers = nullptr;
    ASSERT_EQ(s.db_.getLayerTable(layers, AcDb::kForWrite), Acad::eOk);
    auto* red = new AcDbLayerTableRecord();
    red->setName(u"RED");
    red->setColorIndex(1);
    AcDbObjectId redId;
    ASSERT_EQ(layers->add(redId, red), Acad::eOk);
    red->close();
    layers->close();
    ASSERT_EQ(s.db_.setClayer(redId), Acad::eOk);
    // A line, a point, and a solid (a tetrahedron facing the viewer).
    s.append(new AcDbLine({-4, 3, 0}, {4, 3, 0}));
    s.append(new AcDbPoint({-3, -4, 0}));
    const std::vector<AcGePoint3d> pts = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {0, 0, -1}};
    const std::vector<int32_t> idx = {0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0};
    auto* solid = new AcDb3dSolid();
    ASSERT_EQ(solid->setBody(AcFacetedBody::fromTriangles(pts, idx).release()), Acad::eOk);
    s.append(solid);
    // A polyface mesh of one triangle, green by its own colour.
    auto* mesh = new AcDbPolyFaceMesh();
    for (const AcGePoint3d& p :
         {AcGePoint3d(2, -4, 0), AcGePoint3d(4, -4, 0), AcGePoint3d(3, -2, 0)})
        mesh->appendVertex(new AcDbPolyFaceMeshVertex(p));
    mesh->appendFaceRecord(new AcDbFaceRecord(1, 2, 3, 0));
    s.append(mesh, 3);
    s.look({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 10, 10, AcGsView::kFlatShaded);
    EXPECT_EQ(s.pixel(50, 20), 0xff0000u) << "line at y = 3";
    EXPECT_EQ(s.pixel(20, 90), 0xff0000u) << "point";
    EXPECT_EQ(s.pixel(50, 50), 0xff0000u) << "solid, lit head-on";
    EXPECT_EQ(s.pixel(80, 78), 0x00ff00u) << "mesh";
    EXPECT_FALSE(s.drawn(20, 50));
}

TEST(GsPicture, ThinFeaturesAreNotLost) {
    Scene s(200, 100);
    // A sliver a hundredth of a pixel wide, 40 units long.
    s.faces({{AcGePoint3d(-20, 0.3, 0), AcGePoint3d(20, 0.3, 0), AcGePoint3d(20, 0.301, 0)}});
    s.look({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 100, 50, AcGsView::kGouraudShaded);
    int drawn = 0;
    for (int x = 0; x < 200; ++x)
        for (int y = 45; y < 55; ++y)
            drawn += s.drawn(x, y);
    EXPECT_GE(drawn, 78);
}

} // namespace

namespace {

TEST(GsPicture, AnyNumberOfThreadsDrawsTheSamePicture) {
    // Slivers and big faces crossing the bands, edges, lines and points;
    // enough faces that the model's build is shared out too.
    Scene s(157, 101);
    s.faces(sphere(1.0, 9, 13), 4);
    std::vector<Tri> dense = sphere(0.5, 120, 160);
    for (Tri& t : dense)
        for (AcGePoint3d& p : t)
            p.x += 1.1;
    s.faces(dense, 5);
    s.faces(
        {{AcGePoint3d(-1.5, -1.2, 0.5), AcGePoint3d(1.5, 1.1, 0.5), AcGePoint3d(1.5, 1.1003, 0.5)}},
        1);
    s.append(new AcDbLine({-1.4, 1.2, 0}, {1.3, -1.1, 0}), 2);
    s.append(new AcDbPoint({0.9, 0.9, 1.2}), 6);
    for (int mode = AcGsView::kWireframe; mode <= AcGsView::kGouraudShadedWithWireframe; ++mode) {
        std::vector<std::vector<std::uint32_t>> pictures;
        for (int threads : {1, 2, 3, 7, 16}) {
            s.device_->setThreadCount(threads);
            // The model is built again on as many threads.
            s.model_->setThreadCount(threads);
            s.model_->invalidate(AcGsModel::kInvalidateAll);
            s.look({0, 0, 0}, AcGeVector3d(0.3, -1, 0.6) * 5, {0, 0, 1}, 3.3, 2.2,
                   AcGsView::RenderMode(mode));
            std::vector<std::uint32_t> pic;
            for (int y = 0; y < s.h_; ++y)
                for (int x = 0; x < s.w_; ++x)
                    pic.push_back(s.pixel(x, y));
            pictures.push_back(pic);
        }
        for (std::size_t i = 1; i < pictures.size(); ++i)
            EXPECT_EQ(pictures[i], pictures[0]) << "mode " << mode << ", picture " << i;
    }
}

} // namespace

namespace {

TEST(GsParallelFor, EveryIndexOnceWhenLoopsNestOrRunFromTwoThreadsAtOnce) {
    // The helper threads serve one loop at a time: a loop started inside
    // another, or from a second thread while one runs, must still visit
    // every index once and return.
    constexpr std::size_t kOuter = 64, kInner = 1000;
    auto nested = [&](int threads) {
        std::vector<std::atomic<int>> seen(kOuter * kInner);
        auto outer = [&](std::size_t b, std::size_t e) {
            for (std::size_t o = b; o < e; ++o) {
                auto inner = [&](std::size_t ib, std::size_t ie) {
                    for (std::size_t i = ib; i < ie; ++i)
                        seen[o * kInner + i].fetch_add(1);
                };
                gscache::parallelFor(kInner, 100, threads, nullptr, inner);
            }
        };
        gscache::parallelFor(kOuter, 1, threads, nullptr, outer);
        return std::all_of(seen.begin(), seen.end(), [](const auto& n) { return n == 1; });
    };
    for (int threads : {1, 3, 16}) {
        EXPECT_TRUE(nested(threads)) << threads << " threads, nested";
        bool a = false, b = false;
        std::thread other([&] { a = nested(threads); });
        b = nested(threads);
        other.join();
        EXPECT_TRUE(a && b) << threads << " threads, from two threads";
    }
}

} // namespace
