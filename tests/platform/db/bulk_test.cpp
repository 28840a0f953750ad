// Drawings of many entities: the extents and the freeing of a block, which
// walk them on several threads, give what one walk gives; entities made and
// freed on several threads never share memory, also while room reserved
// ahead for them is still being faulted in.
#include "dbtest.h"
#include "platform/db/dbdatabase.h"
#include "platform/db/dbentity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Enough entities that a walk is cut into several runs.
constexpr int kMany = 300000;

using dbtest::modelSpaceOf;

// Appends every entity the maker gives for 0 <= i < n, erasing those it asks to.
void fill(AcDbDatabase& db, int n, const std::function<AcDbEntity*(int)>& make,
          const std::function<bool(int)>& erased) {
    AcDbBlockTableRecord* ms = nullptr;
    ASSERT_EQ(acdbOpenObject(ms, modelSpaceOf(db), AcDb::kForWrite), Acad::eOk);
    for (int i = 0; i < n; ++i) {
        AcDbEntity* e = make(i);
        e->setDatabaseDefaults(&db);
        ASSERT_EQ(ms->appendAcDbEntity(e), Acad::eOk);
        if (erased(i))
            e->erase(true);
        e->close();
    }
    ms->close();
}

// The box one walk through the public interface gives, point by point.
AcDbExtents oneWalk(AcDbDatabase& db) {
    AcDbExtents box;
    AcDbBlockTableRecord* ms = nullptr;
    EXPECT_EQ(acdbOpenObject(ms, modelSpaceOf(db), AcDb::kForRead), Acad::eOk);
    AcDbBlockTableRecordIterator* it = nullptr;
    ms->newIterator(it);
    for (it->start(); !it->done(); it->step()) {
        AcDbEntity* e = nullptr;
        if (it->getEntity(e, AcDb::kForRead) != Acad::eOk)
            continue;
        if (auto* f = AcDbFace::cast(e)) {
            for (Adesk::UInt16 i = 0; i < 4; ++i) {
                AcGePoint3d p;
                f->getVertexAt(i, p);
                box.addPoint(p);
            }
        } else if (auto* l = AcDbLine::cast(e)) {
            box.addPoint(l->startPoint());
            box.addPoint(l->endPoint());
        } else if (auto* p = AcDbPoint::cast(e)) {
            box.addPoint(p->position());
        } else if (auto* m = AcDbPolyFaceMesh::cast(e)) {
            std::unique_ptr<AcDbObjectIterator> parts(m->vertexIterator());
            for (parts->start(); !parts->done(); parts->step()) {
                AcDbPolyFaceMeshVertex* v = nullptr;
                if (acdbOpenObject(v, parts->objectId(), AcDb::kForRead) == Acad::eOk) {
                    box.addPoint(v->position());
                    v->close();
                }
            }
        }
        e->close();
    }
    delete it;
    ms->close();
    return box;
}

// Bit for bit: the sign of a zero and the place of an infinity count.
void expectSameBits(const AcGePoint3d& a, const AcGePoint3d& b, const char* what) {
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0)
        << what << ": " << a.x << " " << a.y << " " << a.z << " vs " << b.x << " " << b.y << " "
        << b.z << (std::signbit(a.x) ? " (-x)" : "") << (std::signbit(b.x) ? " (-x)" : "");
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct ExtentsCase {
    const char* name;
    std::function<AcDbEntity*(int)> make;
    std::function<bool(int)> erased;
};

double wave(int i, int k) {
    return std::sin(0.001 * i * (k + 1)) * (100 + k);
}

TEST(Bulk, ExtentsOfManyEntitiesAreThoseOfOneWalk) {
    const ExtentsCase cases[] = {
        {"faces of floats",
         [](int i) {
             auto c = [&](int k) {
                 return AcGePoint3d(float(wave(i, k)), float(wave(i, k + 1)),
                                    float(wave(i, k + 2)));
             };
             return new AcDbFace(c(0), c(3), c(6));
         },
         [](int) { return false; }},
        {"faces of doubles, lines, points, meshes; some erased",
         [](int i) -> AcDbEntity* {
             const AcGePoint3d p(wave(i, 0) + 0.1, wave(i, 1), wave(i, 2) - 0.3);
             switch (i % 5) {
             case 0:
                 return new AcDbFace(p, p + AcGeVector3d(1, 0, 0), p + AcGeVector3d(0, 1, 0),
                                     p + AcGeVector3d(0, 0, 1));
             case 1:
                 return new AcDbLine(p, AcGePoint3d(float(p.x), 2, float(p.z)));
             case 2:
                 return new AcDbPoint(p);
             case 3: {
                 auto* m = new AcDbPolyFaceMesh;
                 m->appendVertex(new AcDbPolyFaceMeshVertex(p));
                 m->appendVertex(new AcDbPolyFaceMeshVertex(p + AcGeVector3d(0, 0, 2)));
                 m->appendFaceRecord(new AcDbFaceRecord(1, 2, 2, 0));
                 return m;
             }
             default:
                 return new AcDbFace(AcGePoint3d(float(p.x), 0, 0), AcGePoint3d(0, float(p.y), 0),
                                     AcGePoint3d(0, 0, float(p.z)));
             }
         },
         // The entities with the largest values go, so the box is smaller.
         [](int i) { return i % 7 == 0 || std::fabs(wave(i, 0)) > 99.9; }},
        {"zeros of both signs, the first of equals staying",
         [](int i) {
             // Runs of +0 and -0 in every coordinate, in a different order
             // per coordinate, so that which one comes first differs.
             const double x = (i / 1000) % 2 ? -0.0 : 0.0;
             const double y = (i / 77000) % 2 ? 0.0 : -0.0;
             const double z = i < kMany - 5 ? 0.0 : -0.0;
             return new AcDbLine(AcGePoint3d(x, y, z), AcGePoint3d(-x, y, z));
         },
         [](int i) { return i < 3; }},
        {"not a number and infinities among the points",
         [](int i) -> AcDbEntity* {
             if (i == 200000)
                 return new AcDbPoint(AcGePoint3d(kNaN, -kInf, 5));
             if (i == 250000)
                 return new AcDbFace({kInf, 0, kNaN}, {0, 1, 0}, {1, kNaN, 0});
             if (i == 10)
                 return new AcDbPoint(AcGePoint3d(kNaN, kNaN, kNaN));
             return new AcDbPoint(AcGePoint3d(wave(i, 0), wave(i, 1), kNaN));
         },
         [](int) { return false; }},
    };
    for (const ExtentsCase& c : cases) {
        AcDbDatabase db;
        fill(db, kMany, c.make, c.erased);
        db.updateExt();
        const AcDbExtents ref = oneWalk(db);
        expectSameBits(db.extmin(), ref.minPoint(), c.name);
        expectSameBits(db.extmax(), ref.maxPoint(), c.name);
    }
}

// An entity of another maker's kind, which tells when and where it ends.
struct Ended {
    int index;
    std::thread::id thread;
};
class Marker : public AcDbEntity {
public:
    Marker(int index, std::vector<Ended>& ends) : index_(index), ends_(ends) {}
    ~Marker() override { ends_.push_back({index_, std::this_thread::get_id()}); }
    Acad::ErrorStatus transformBy(const AcGeMatrix3d&) override { return Acad::eOk; }

private:
    int index_;
    std::vector<Ended>& ends_;
};

TEST(Bulk, FreeingManyEntitiesEndsOtherKindsOnceInOrderOnTheFreeingThread) {
    std::vector<Ended> ends;
    int markers = 0;
    {
        AcDbDatabase db;
        fill(
            db, kMany,
            [&](int i) -> AcDbEntity* {
                if (i % 997 == 0)
                    return new Marker(markers++, ends);
                if (i % 2)
                    return new AcDbLine({0.1 * i, 0, 0}, {0, 1, 0});
                return new AcDbFace({float(i), 0, 0}, {0, 1, 0}, {0, 0, 1});
            },
            [](int i) { return i % 3 == 0; });
        EXPECT_TRUE(ends.empty());
    }
    ASSERT_EQ(ends.size(), std::size_t(markers));
    for (int i = 0; i < markers; ++i) {
        EXPECT_EQ(ends[std::size_t(i)].index, i);
        EXPECT_EQ(ends[std::size_t(i)].thread, std::this_thread::get_id());
    }
}

// Faces made on some threads and freed on others, whose threads then end,
// round after round: the room of every face stays its own while it lives,
// and a face holds what it was given.
TEST(Bulk, FacesMadeAndFreedOnManyThreadsNeverShareMemory) {
    constexpr int kThreads = 6, kEach = 40000, kRounds = 3;
    struct Held {
        AcDbFace* face;
        AcGePoint3d corner;
    };
    std::vector<std::vector<Held>> held(kThreads);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> makers;
        for (int t = 0; t < kThreads; ++t)
            makers.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    const AcGePoint3d c{double(float(t)), double(float(i)), double(round)};
                    held[std::size_t(t)].push_back({new AcDbFace(c, {0, 0, 0}, {1, 1, 1}), c});
                }
            });
        for (std::thread& m : makers)
            m.join();
        std::set<const void*> rooms;
        std::size_t live = 0;
        for (const auto& list : held)
            for (const Held& h : list) {
                rooms.insert(h.face);
                ++live;
                AcGePoint3d p;
                h.face->getVertexAt(0, p);
                ASSERT_EQ(p, h.corner) << "round " << round;
            }
        ASSERT_EQ(rooms.size(), live) << "round " << round;
        // Every other face of the next thread's is freed here; the rest
        // live on into the next round.
        std::vector<std::thread> freers;
        for (int t = 0; t < kThreads; ++t)
            freers.emplace_back([&, t] {
                std::vector<Held>& list = held[std::size_t((t + 1) % kThreads)];
                std::vector<Held> kept;
                for (std::size_t i = 0; i < list.size(); ++i) {
                    if (i % 2 == 0)
                        delete list[i].face;
                    else
                        kept.push_back(list[i]);
                }
                list.swap(kept);
            });
        for (std::thread& f : freers)
            f.join();
    }
    for (const auto& list : held)
        for (const Held& h : list)
            delete h.face;
}

// The lists of blocks filled side by side on several threads, while other
// drawings' lists are freed and their room taken again: every list keeps
// its own entities in the order they were appended.
TEST(Bulk, BlockListsFilledAndFreedOnManyThreadsKeepTheirEntitiesInOrder) {
    constexpr int kThreads = 4, kEach = 50000, kRounds = 3;
    std::vector<std::unique_ptr<AcDbDatabase>> kept(kThreads);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> fillers;
        for (int t = 0; t < kThreads; ++t)
            fillers.emplace_back([&, t] {
                // Half the drawings of the round before are freed while the
                // new ones fill.
                if (t % 2 == round % 2)
                    kept[std::size_t(t)].reset();
                auto db = std::make_unique<AcDbDatabase>();
                fill(
                    *db, kEach + t,
                    [&](int i) {
                        return new AcDbPoint({double(i), double(t), double(round)});
                    },
                    [](int) { return false; });
                if (kept[std::size_t(t)] == nullptr)
                    kept[std::size_t(t)] = std::move(db);
            });
        for (std::thread& f : fillers)
            f.join();
        for (int t = 0; t < kThreads; ++t) {
            AcDbDatabase& db = *kept[std::size_t(t)];
            AcDbBlockTableRecord* ms = nullptr;
            ASSERT_EQ(acdbOpenObject(ms, modelSpaceOf(db), AcDb::kForRead), Acad::eOk);
            AcDbBlockTableRecordIterator* it = nullptr;
            ms->newIterator(it);
            int i = 0;
            double made = -1;
            for (it->start(); !it->done(); it->step(), ++i) {
                AcDbEntity* e = nullptr;
                ASSERT_EQ(it->getEntity(e, AcDb::kForRead), Acad::eOk);
                const AcGePoint3d p = AcDbPoint::cast(e)->position();
                e->close();
                if (i == 0)
                    made = p.z;
                ASSERT_EQ(p, AcGePoint3d(double(i), double(t), made))
                    << "round " << round << ", drawing " << t << ", entity " << i;
            }
            delete it;
            ms->close();
            EXPECT_EQ(i, kEach + t) << "round " << round << ", drawing " << t;
        }
    }
}

// Room reserved ahead is faulted in on helper threads while entities are
// already being made: one made at once, on the reserving thread or on
// others, has a room of its own and keeps what it was given, and so do the
// ones made after the reserved room is used up. Faces and lines, the kinds
// kept in blocks.
TEST(Bulk, EntitiesMadeWhileReservedRoomIsFaultedInKeepTheirPoints) {
    struct Kind {
        const char* name;
        void (*reserve)(std::size_t);
        AcDbEntity* (*make)(const AcGePoint3d& first);
        // The point given first and the one every entity shares.
        std::pair<AcGePoint3d, AcGePoint3d> (*points)(const AcDbEntity*);
    };
    const Kind kinds[] = {
        {"faces", &AcDbFace::reserve,
         [](const AcGePoint3d& p) -> AcDbEntity* {
             return new AcDbFace(p, {2, 3, 4}, {5, 6, 7});
         },
         [](const AcDbEntity* e) {
             AcGePoint3d first, last;
             static_cast<const AcDbFace*>(e)->getVertexAt(0, first);
             static_cast<const AcDbFace*>(e)->getVertexAt(2, last);
             return std::pair(first, last);
         }},
        {"lines", &AcDbLine::reserve,
         [](const AcGePoint3d& p) -> AcDbEntity* {
             return new AcDbLine(p, {5, 6, 7});
         },
         [](const AcDbEntity* e) {
             const auto* l = static_cast<const AcDbLine*>(e);
             return std::pair(l->startPoint(), l->endPoint());
         }},
    };
    constexpr int kEach = 150000;
    for (const Kind& kind : kinds)
        for (const int threads : {1, 4}) {
            kind.reserve(std::size_t(threads) * kEach / 2);
            auto made = std::vector<std::vector<AcDbEntity*>>(std::size_t(threads));
            const auto make = [&](int t) {
                for (int i = 0; i < kEach; ++i)
                    made[std::size_t(t)].push_back(kind.make({double(t), double(i), 1}));
            };
            // Maker 0 is the reserving thread. No other maker has ended yet
            // when a row reserves (a thread's end hands its rooms back, and
            // with rooms to reuse nothing is reserved).
            std::vector<std::thread> makers;
            for (int t = 1; t < threads; ++t)
                makers.emplace_back(make, t);
            make(0);
            for (std::thread& m : makers)
                m.join();
            std::set<const void*> rooms;
            for (int t = 0; t < threads; ++t)
                for (int i = 0; i < kEach; ++i) {
                    const AcDbEntity* e = made[std::size_t(t)][std::size_t(i)];
                    rooms.insert(e);
                    const auto [first, last] = kind.points(e);
                    ASSERT_EQ(first, AcGePoint3d(t, i, 1)) << kind.name << ", " << threads;
                    ASSERT_EQ(last, AcGePoint3d(5, 6, 7)) << kind.name << ", " << threads;
                }
            EXPECT_EQ(rooms.size(), std::size_t(threads) * kEach) << kind.name;
            for (const auto& list : made)
                for (AcDbEntity* e : list)
                    delete e;
        }
}

} // namespace
