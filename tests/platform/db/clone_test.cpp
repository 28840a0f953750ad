// Copies of entities between drawings, the extents of model space, and the
// walk of a block that skips what was erased.
#include "dbtest.h"
#include "platform/db/dbdatabase.h"
#include "platform/db/dbentity.h"
#include "platform/db/facetedbody.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

using dbtest::modelSpaceOf;

// Appends to model space and returns the new id. The block is opened for write here, so a caller
// must not still hold it open. Defaults such as the current layer are taken from db before the
// append, so a layer meant for the entity has to be made current first. The entity is closed at
// the end so that later opens by id succeed; the drawing then owns it, and the caller's pointer is
// good only as long as the drawing lives.
AcDbObjectId append(AcDbDatabase& db, AcDbEntity* e) {
    AcDbBlockTableRecord* ms = nullptr;
    EXPECT_EQ(acdbOpenObject(ms, modelSpaceOf(db), AcDb::kForWrite), Acad::eOk);
    e->setDatabaseDefaults(&db);
    AcDbObjectId id;
    EXPECT_EQ(ms->appendAcDbEntity(id, e), Acad::eOk);
    e->close();
    ms->close();
    return id;
}

// Collects ids in block order without opening the entities, so an entity may be open while this
// runs, though the block itself must be free for a read open. The two flags start the iterator at
// the front and leave erased entities out.
std::vector<AcDbObjectId> walk(AcDbObjectId block) {
    AcDbBlockTableRecord* ms = nullptr;
    EXPECT_EQ(acdbOpenObject(ms, block, AcDb::kForRead), Acad::eOk);
    AcDbBlockTableRecordIterator* it = nullptr;
    EXPECT_EQ(ms->newIterator(it, true, true), Acad::eOk);
    std::vector<AcDbObjectId> ids;
    for (it->start(); !it->done(); it->step()) {
        AcDbObjectId id;
        it->getEntityId(id);
        ids.push_back(id);
    }
    delete it;
    ms->close();
    return ids;
}

TEST(Clone, EveryKindIsCopiedWithItsGeometryLayerAndColour) {
    AcDbDatabase source;
    AcDbLayerTable* layers = nullptr;
    ASSERT_EQ(source.getLayerTable(layers, AcDb::kForWrite), Acad::eOk);
    auto* blue = new AcDbLayerTableRecord();
    blue->setName(u"Blue parts");
    blue->setColorIndex(5);
    AcDbObjectId blueId;
    ASSERT_EQ(layers->add(blueId, blue), Acad::eOk);
    blue->close();
    layers->close();
    // This must come before the entities are appended: append() gives each one the drawing's
    // current layer, and that is how all five land on "Blue parts" without a setLayer call.
    source.setClayer(blueId);

    auto* mesh = new AcDbPolyFaceMesh();
    for (const AcGePoint3d& p : {AcGePoint3d(0, 0, 0), AcGePoint3d(1, 0, 0), AcGePoint3d(0, 1, 0)})
        mesh->appendVertex(new AcDbPolyFaceMeshVertex(p));
    // Vertex numbers count from 1. The minus sign marks the edge that starts at vertex 2 as
    // hidden, and the final 0 means there is no fourth corner, so this is a triangle.
    mesh->appendFaceRecord(new AcDbFaceRecord(1, -2, 3, 0));
    auto* solid = new AcDb3dSolid();
    // A tetrahedron: four corners, then twelve indices read three at a time as four triangles,
    // counted from 0 unlike the mesh's face record. release() hands the body over, so the solid is
    // its owner from here on.
    solid->setBody(AcFacetedBody::fromTriangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                                {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2})
                       .release());
    // Only the second of the four edge flags is false. The copy is asked about edge index 1
    // further down, which is this one.
    auto* face = new AcDbFace({0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, true, false, true, true);
    auto* line = new AcDbLine({-1, -2, -3}, {4, 5, 6});
    auto* point = new AcDbPoint({7, 8, 9});
    // The order matters, because later checks use positions: 0 is the face, 1 the line that gets
    // its own colour, and 4 the solid.
    const std::vector<AcDbEntity*> made = {face, line, point, mesh, solid};
    AcDbObjectIdArray ids;
    for (AcDbEntity* e : made)
        ids.append(append(source, e));
    {
        AcDbEntity* e = nullptr;
        // Only the line gets a colour of its own. The others keep 256, which means colour by
        // layer, so the check on the copies tells an explicit colour from an inherited one.
        ASSERT_EQ(acdbOpenObject(e, ids[1], AcDb::kForWrite), Acad::eOk);
        e->setColorIndex(3);
        e->close();
    }

    AcDbDatabase preview(true, true);
    preview.disableUndoRecording(true);
    AcDbIdMapping mapping;
    ASSERT_EQ(preview.wblockCloneObjects(ids, modelSpaceOf(preview), mapping, AcDb::kDrcIgnore),
              Acad::eOk);
    // The mapping is expected to list one pair for each id passed in, in the same order. The
    // mesh's vertices and face record must not show up as pairs of their own, or the count would
    // be more than five.
    AcDbIdMappingIter iter(mapping);
    std::vector<AcDbIdPair> pairs;
    for (iter.start(); !iter.done(); iter.next()) {
        AcDbIdPair pair;
        ASSERT_TRUE(iter.getMap(pair));
        pairs.push_back(pair);
    }
    ASSERT_EQ(pairs.size(), made.size());
    for (int i = 0; i < ids.length(); ++i) {
        EXPECT_EQ(pairs[std::size_t(i)].key(), ids[i]);
        const AcDbObjectId copyId = pairs[std::size_t(i)].value();
        EXPECT_EQ(copyId.database(), &preview);
        AcDbEntity* copy = nullptr;
        ASSERT_EQ(acdbOpenObject(copy, copyId, AcDb::kForRead), Acad::eOk);
        EXPECT_EQ(copy->layer(), u"Blue parts");
        EXPECT_EQ(copy->ownerId(), modelSpaceOf(preview));
        EXPECT_EQ(copy->colorIndex(), i == 1 ? 3 : 256);
        copy->close();
    }
    AcDbLayerTableRecord* copied = nullptr;
    AcDbLayerTable* previewLayers = nullptr;
    preview.getLayerTable(previewLayers, AcDb::kForRead);
    // The layer was never added to the preview by the test, so finding it here with colour 5 shows
    // that the copy brought the layer record along with its properties, not just its name.
    ASSERT_EQ(previewLayers->getAt(u"Blue parts", copied, AcDb::kForRead), Acad::eOk);
    EXPECT_EQ(copied->colorIndex(), 5);
    copied->close();
    previewLayers->close();

    // Geometry, through the extents of each drawing.
    source.updateExt();
    preview.updateExt();
    EXPECT_EQ(preview.extmin(), source.extmin());
    EXPECT_EQ(preview.extmax(), source.extmax());
    // Known numbers as well as equality of the two drawings, which could both be wrong in the same
    // way. The low corner is the line's start and the high corner is the point; the face, mesh and
    // solid lie between them.
    EXPECT_EQ(preview.extmin(), AcGePoint3d(-1, -2, -3));
    EXPECT_EQ(preview.extmax(), AcGePoint3d(7, 8, 9));
    AcDbFace* f = nullptr;
    ASSERT_EQ(acdbOpenObject(f, pairs[0].value(), AcDb::kForRead), Acad::eOk);
    // Starts as true, so a call that failed to write the flag would fail the check below.
    bool vis = true;
    f->isEdgeVisibleAt(1, vis);
    EXPECT_FALSE(vis);
    f->close();
    AcDb3dSolid* s = nullptr;
    ASSERT_EQ(acdbOpenObject(s, pairs[4].value(), AcDb::kForRead), Acad::eOk);
    ASSERT_NE(s->body(), nullptr);
    EXPECT_NE(s->body(), solid->body()) << "the copy has a body of its own";
    s->close();
}

// What the preview window does: one call per entity.
AcDbObjectId copyOne(AcDbDatabase& to, AcDbObjectId source) {
    AcDbObjectIdArray ids;
    ids.append(source);
    // A new mapping for every call, so nothing is remembered through it from one copy to the next.
    // Whatever a later copy reuses, such as a layer, has to be found in the target drawing.
    AcDbIdMapping mapping;
    EXPECT_EQ(to.wblockCloneObjects(ids, modelSpaceOf(to), mapping, AcDb::kDrcIgnore), Acad::eOk);
    // The lookup goes by the key; compute() fills in the value, which starts out null.
    AcDbIdPair pair(source, AcDbObjectId::kNull, false);
    EXPECT_TRUE(mapping.compute(pair));
    return pair.value();
}

// Adds a layer but does not make it current, so entities appended afterwards stay on "0" until
// setLayer is called. Both the record and the table are closed, since either one left open would
// block a later open for write.
AcDbObjectId addLayer(AcDbDatabase& db, const std::u16string& name) {
    AcDbLayerTable* layers = nullptr;
    EXPECT_EQ(db.getLayerTable(layers, AcDb::kForWrite), Acad::eOk);
    auto* layer = new AcDbLayerTableRecord();
    layer->setName(name);
    AcDbObjectId id;
    EXPECT_EQ(layers->add(id, layer), Acad::eOk);
    layer->close();
    layers->close();
    return id;
}

TEST(Clone, FacesOneByOneKeepTheirCornersEdgesAndLayersByName) {
    AcDbDatabase first, second, preview;
    const AcDbObjectId blue = addLayer(first, u"Blue parts");
    const AcDbObjectId upper = addLayer(second, u"BLUE PARTS");
    struct Case {
        const char* what;
        AcDbDatabase* from;
        AcDbObjectId layer;                   // null: "0"
        std::u16string renameFirstCopysLayer; // before this copy, when given
        AcGePoint3d p[4];
        std::u16string wantLayer;
    };
    // The cases share one preview and depend on their order. The first copy brings "Blue parts" in
    // and the second finds it there. The fourth comes from "BLUE PARTS" and must land on the
    // existing layer with its first spelling, as names match regardless of case. Before the fifth,
    // that layer is renamed, so the copy must end up on a layer called "Blue parts" again and not
    // on the one used last time.
    const Case cases[] = {
        {"corners of single precision",
         &first,
         blue,
         u"",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}},
         u"Blue parts"},
        {"corners no float holds",
         &first,
         blue,
         u"",
         {{0.1, 0.2, 0.3}, {1, 0, 0}, {1, 1, 0}, {0.7, 0.1, 0}},
         u"Blue parts"},
        {"a quad on layer 0",
         &first,
         {},
         u"",
         {{-0.0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         u"0"},
        {"a layer of another drawing, the same name in other case",
         &second,
         upper,
         u"",
         {{0, 0, 5}, {1, 0, 5}, {1, 1, 5}, {1, 1, 5}},
         u"Blue parts"},
        {"the layer the last copy went to renamed since",
         &first,
         blue,
         u"Renamed",
         {{0, 0, 7}, {1, 0, 7}, {1, 1, 7}, {1, 1, 7}},
         u"Blue parts"},
    };
    AcDbObjectId firstCopy;
    for (const Case& c : cases) {
        // Edges 1 and 2 are visible, 0 and 3 hidden. The pattern is mixed so that flags that were
        // lost, inverted or all set alike would show.
        auto* face = new AcDbFace(c.p[0], c.p[1], c.p[2], c.p[3], false, true, true, false);
        const AcDbObjectId id = append(*c.from, face);
        if (!c.layer.isNull()) {
            AcDbEntity* e = nullptr;
            ASSERT_EQ(acdbOpenObject(e, id, AcDb::kForWrite), Acad::eOk);
            ASSERT_EQ(e->setLayer(c.layer), Acad::eOk);
            e->close();
        }
        if (!c.renameFirstCopysLayer.empty()) {
            AcDbEntity* e = nullptr;
            // Reaches the preview's layer through the first copy, which sits on it. The source
            // drawing's own layer keeps its name, so the two drawings now disagree about what this
            // layer is called.
            ASSERT_EQ(acdbOpenObject(e, firstCopy, AcDb::kForRead), Acad::eOk);
            AcDbLayerTableRecord* layer = nullptr;
            ASSERT_EQ(acdbOpenObject(layer, e->layerId(), AcDb::kForWrite), Acad::eOk);
            e->close();
            ASSERT_EQ(layer->setName(c.renameFirstCopysLayer), Acad::eOk);
            layer->close();
        }
        const AcDbObjectId copyId = copyOne(preview, id);
        // Set once, by the first case, and kept for the rename in the last one.
        if (firstCopy.isNull())
            firstCopy = copyId;
        AcDbFace* copy = nullptr;
        ASSERT_EQ(acdbOpenObject(copy, copyId, AcDb::kForRead), Acad::eOk) << c.what;
        EXPECT_EQ(copy->layer(), c.wantLayer) << c.what;
        for (Adesk::UInt16 k = 0; k < 4; ++k) {
            AcGePoint3d p;
            copy->getVertexAt(k, p);
            // Compared as bytes because == takes -0.0 and 0.0 as equal, and the quad on layer 0
            // has a corner with a negative zero.
            EXPECT_EQ(std::memcmp(&p, &c.p[k], sizeof p), 0) << c.what << ", corner " << k;
            bool visible = false;
            copy->isEdgeVisibleAt(k, visible);
            EXPECT_EQ(visible, k == 1 || k == 2) << c.what << ", edge " << k;
        }
        copy->close();
    }
}

TEST(Clone, LinesOneByOneKeepTheirEndsBitForBitAndTheirHeader) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        AcGePoint3d start, end;
        bool invisible;
        Adesk::UInt16 colour;
    };
    // Values that a detour through single precision would damage: 0.1 would be rounded, 1e300 is
    // above the largest float (about 3.4e38), and -1e-300 would shrink to a zero. The header
    // fields vary along with them, so that colour and visibility are checked on lines of each
    // sort.
    const Case cases[] = {
        {"ends of single precision", {0, 0, 0}, {1, 2, 3}, false, 256},
        {"an end no float holds", {0.1, 0.2, 0.3}, {1, 2, 3}, false, 1},
        {"zeros of both signs", {-0.0, 0, 0}, {1, -0.0, 2}, true, 256},
        {"beyond the floats", {1e300, 0, 0}, {0, 0, -1e-300}, false, 256},
        {"an infinity and not a number", {inf, 0, 0}, {1, nan, 1}, true, 7},
    };
    AcDbDatabase source, preview;
    for (const Case& c : cases) {
        const AcDbObjectId id = append(source, new AcDbLine(c.start, c.end));
        AcDbEntity* e = nullptr;
        ASSERT_EQ(acdbOpenObject(e, id, AcDb::kForWrite), Acad::eOk);
        ASSERT_EQ(e->setColorIndex(c.colour), Acad::eOk);
        if (c.invisible) {
            ASSERT_EQ(e->setVisibility(AcDb::kInvisible), Acad::eOk);
        }
        // Has to happen before the copy: a source still open for write is passed over, and
        // copyOne() would then find no pair.
        e->close();
        AcDbLine* copy = nullptr;
        ASSERT_EQ(acdbOpenObject(copy, copyOne(preview, id), AcDb::kForRead), Acad::eOk) << c.what;
        const AcGePoint3d s = copy->startPoint(), t = copy->endPoint();
        // Bytes again, here also because a NaN never equals itself, so == would fail even on a
        // perfect copy.
        EXPECT_EQ(std::memcmp(&s, &c.start, sizeof s), 0) << c.what;
        EXPECT_EQ(std::memcmp(&t, &c.end, sizeof t), 0) << c.what;
        EXPECT_EQ(copy->visibility(), c.invisible ? AcDb::kInvisible : AcDb::kVisible) << c.what;
        EXPECT_EQ(copy->colorIndex(), c.colour) << c.what;
        EXPECT_EQ(copy->layer(), u"0") << c.what;
        copy->close();
    }
}

TEST(Clone, ErasedAndMissingSourcesMakeNoPair) {
    AcDbDatabase source, preview;
    const AcDbObjectId kept = append(source, new AcDbPoint({1, 1, 1}));
    const AcDbObjectId gone = append(source, new AcDbPoint({2, 2, 2}));
    AcDbEntity* e = nullptr;
    ASSERT_EQ(acdbOpenObject(e, gone, AcDb::kForWrite), Acad::eOk);
    ASSERT_EQ(e->erase(true), Acad::eOk);
    e->close();
    // The two ids that cannot be copied come first, so the good one is reached only if they are
    // skipped and do not end the call. The status is left unchecked; what counts is the mapping
    // and the contents of the drawings.
    AcDbObjectIdArray ids;
    ids.append(gone);
    ids.append(AcDbObjectId::kNull);
    ids.append(kept);
    AcDbIdMapping mapping;
    preview.wblockCloneObjects(ids, modelSpaceOf(preview), mapping, AcDb::kDrcIgnore);
    AcDbIdPair pair(gone, AcDbObjectId::kNull, false);
    EXPECT_FALSE(mapping.compute(pair));
    pair = AcDbIdPair(kept, AcDbObjectId::kNull, false);
    EXPECT_TRUE(mapping.compute(pair));
    // Exactly one entity, and the very one the mapping names: neither the erased source nor the
    // null id left anything behind in the preview.
    EXPECT_EQ(walk(modelSpaceOf(preview)), std::vector<AcDbObjectId>{pair.value()});
    EXPECT_EQ(walk(modelSpaceOf(source)), std::vector<AcDbObjectId>{kept});
}

TEST(Clone, FacesAndLinesAreCopiedOnlyWhenTheyCouldBeOpenedForReadAndAreLeftAsTheyWere) {
    // What the source's state allows, and what is still open on it after
    // the copy (each open by the test, closed again at the end).
    struct Case {
        const char* what;
        int readers, notifiers;
        bool write, erased;
        bool copied;
    };
    // A read open is refused only by a writer or by erasure, so readers and notifiers do not stand
    // in the way of the copy.
    const Case cases[] = {
        {"closed", 0, 0, false, false, true},
        {"open for read twice", 2, 0, false, false, true},
        {"open for notify", 0, 1, false, false, true},
        {"open for write", 0, 0, true, false, false},
        {"erased", 0, 0, false, true, false},
    };
    // Holds a maker and not an entity, because every case appends to a new drawing that takes
    // ownership, so each needs an entity of its own.
    struct Kind {
        const char* name;
        std::function<AcDbEntity*()> make;
    };
    const Kind kinds[] = {
        {"face",
         [] {
             return new AcDbFace({0, 0, 0}, {1, 0, 0}, {1, 1, 0});
         }},
        {"line",
         [] {
             return new AcDbLine({0, 0, 0}, {1, 2, 3});
         }},
    };
    for (const Kind& kind : kinds)
        for (const Case& c : cases) {
            SCOPED_TRACE(kind.name);
            AcDbDatabase source, preview;
            const AcDbObjectId id = append(source, kind.make());
            AcDbObject* o = nullptr;
            if (c.erased) {
                ASSERT_EQ(acdbOpenObject(o, id, AcDb::kForWrite), Acad::eOk);
                ASSERT_EQ(o->erase(true), Acad::eOk);
                o->close();
            }
            // These opens are left standing on purpose, here and in the two steps below, so that
            // the copy meets the source in this state. The closing loop at the end gives them
            // back.
            for (int i = 0; i < c.readers; ++i) {
                ASSERT_EQ(acdbOpenObject(o, id, AcDb::kForRead), Acad::eOk);
            }
            for (int i = 0; i < c.notifiers; ++i) {
                ASSERT_EQ(acdbOpenObject(o, id, AcDb::kForNotify), Acad::eOk);
            }
            if (c.write) {
                ASSERT_EQ(acdbOpenObject(o, id, AcDb::kForWrite), Acad::eOk);
            }

            AcDbObjectIdArray ids;
            ids.append(id);
            AcDbIdMapping mapping;
            // The call answers eOk even when the source is passed over; only the mapping and the
            // empty model space tell that nothing was copied.
            ASSERT_EQ(
                preview.wblockCloneObjects(ids, modelSpaceOf(preview), mapping, AcDb::kDrcIgnore),
                Acad::eOk);
            AcDbIdPair pair(id, AcDbObjectId::kNull, false);
            EXPECT_EQ(mapping.compute(pair), c.copied) << c.what;
            EXPECT_EQ(walk(modelSpaceOf(preview)).size(), c.copied ? 1u : 0u) << c.what;

            // Exactly the test's own opens are left: one close each, then none.
            AcDbObject* src = nullptr;
            // Gets at the object whatever its state: a notify open gets along with the other
            // opens, and the last argument admits an erased object. It adds one open of its own,
            // which is closed at once so that the flags and counts below show only what was there
            // before.
            acdbOpenObject(src, id, AcDb::kForNotify, true);
            ASSERT_NE(src, nullptr);
            src->close();
            EXPECT_EQ(src->isWriteEnabled(), c.write) << c.what;
            EXPECT_EQ(src->isNotifyEnabled(), c.notifiers > 0) << c.what;
            const int opens = c.readers + c.notifiers + (c.write ? 1 : 0);
            for (int i = 0; i < opens; ++i)
                EXPECT_EQ(src->close(), Acad::eOk) << c.what << ", close " << i;
            // Had the copy left an open behind, this extra close would succeed. Had it closed one
            // too many, a close in the loop above would already have failed.
            EXPECT_EQ(src->close(), Acad::eNotOpenForRead) << c.what;
        }
}

TEST(Clone, AnOwnerThatCannotBeOpenedForWriteGetsNoCopyAndIsLeftAsItWas) {
    // What the owner is or holds open (each open by the test, closed again
    // at the end), and what the copy answers.
    enum class Owner { ModelSpace, Null, LayerTable, OtherDrawing };
    struct Case {
        const char* what;
        Owner owner;
        int readers, notifiers;
        bool write;
        Acad::ErrorStatus want;
    };
    const Case cases[] = {
        {"closed", Owner::ModelSpace, 0, 0, false, Acad::eOk},
        {"open for read", Owner::ModelSpace, 1, 0, false, Acad::eWasOpenedForRead},
        {"open for write", Owner::ModelSpace, 0, 0, true, Acad::eWasOpenedForWrite},
        {"open for notify", Owner::ModelSpace, 0, 1, false, Acad::eWasOpenedForNotify},
        {"no owner", Owner::Null, 0, 0, false, Acad::eNullObjectId},
        {"not a block", Owner::LayerTable, 0, 0, false, Acad::eNotThatKindOfClass},
        {"a block of another drawing", Owner::OtherDrawing, 0, 0, false, Acad::eWrongDatabase},
    };
    for (const Case& c : cases) {
        AcDbDatabase source, preview;
        const AcDbObjectId id = append(source, new AcDbFace({0, 0, 0}, {1, 0, 0}, {1, 1, 0}));
        // For OtherDrawing the owner is the model space that holds the source face itself: a valid
        // block, but not one of the drawing asked to do the copying.
        const AcDbObjectId owner = c.owner == Owner::ModelSpace     ? modelSpaceOf(preview)
                                   : c.owner == Owner::LayerTable   ? preview.layerTableId()
                                   : c.owner == Owner::OtherDrawing ? modelSpaceOf(source)
                                                                    : AcDbObjectId::kNull;
        AcDbObject* o = nullptr;
        for (int i = 0; i < c.readers; ++i) {
            ASSERT_EQ(acdbOpenObject(o, owner, AcDb::kForRead), Acad::eOk);
        }
        for (int i = 0; i < c.notifiers; ++i) {
            ASSERT_EQ(acdbOpenObject(o, owner, AcDb::kForNotify), Acad::eOk);
        }
        if (c.write) {
            ASSERT_EQ(acdbOpenObject(o, owner, AcDb::kForWrite), Acad::eOk);
        }

        // While the copy is appended its block is open for write.
        Acad::ErrorStatus readDuringAppend = Acad::eOk;
        // The hook runs in the middle of the append and tries to read the block. It returns eOk so
        // that the append goes on. Since the result variable starts as eOk and eWasOpenedForWrite
        // is expected later, a hook that never ran would fail the test too.
        preview.setAppendFaultForTesting([&](const AcDbEntity&) {
            AcDbObject* block = nullptr;
            readDuringAppend = acdbOpenObject(block, owner, AcDb::kForRead);
            if (block != nullptr)
                block->close();
            return Acad::eOk;
        });
        AcDbObjectIdArray ids;
        ids.append(id);
        AcDbIdMapping mapping;
        EXPECT_EQ(preview.wblockCloneObjects(ids, owner, mapping, AcDb::kDrcIgnore), c.want)
            << c.what;
        AcDbIdPair pair(id, AcDbObjectId::kNull, false);
        EXPECT_EQ(mapping.compute(pair), c.want == Acad::eOk) << c.what;
        if (c.want == Acad::eOk) {
            EXPECT_EQ(readDuringAppend, Acad::eWasOpenedForWrite) << c.what;
        }
        const int opens = c.readers + c.notifiers + (c.write ? 1 : 0);
        // There is no object behind a null id, so there is nothing to open or count.
        if (c.owner == Owner::Null)
            continue;
        // The owner's own opens are the test's alone: one close each, then
        // none; an empty drawing was left empty.
        AcDbObject* held = nullptr;
        ASSERT_EQ(acdbOpenObject(held, owner, AcDb::kForNotify), Acad::eOk) << c.what;
        held->close();
        EXPECT_EQ(held->isWriteEnabled(), c.write) << c.what;
        for (int i = 0; i < opens; ++i) {
            EXPECT_EQ(held->close(), Acad::eOk) << c.what << ", close " << i;
        }
        EXPECT_EQ(held->close(), Acad::eNotOpenForRead) << c.what;
        // Done last because walk() opens model space for read, which would be refused while the
        // test's own write open was still held.
        EXPECT_EQ(walk(modelSpaceOf(preview)).size(), c.want == Acad::eOk ? 1u : 0u) << c.what;
    }
}

TEST(Extents, FollowTheEntitiesThatAreNotErased) {
    AcDbDatabase db;
    db.updateExt();
    // With nothing to measure, the drawing must give the same corners as a box to which no point
    // was ever added, not a box at the origin.
    EXPECT_EQ(db.extmin(), AcDbExtents().minPoint()) << "empty";
    EXPECT_EQ(db.extmax(), AcDbExtents().maxPoint());
    append(db, new AcDbLine({0, 0, 0}, {1, 2, 3}));
    const AcDbObjectId far = append(db, new AcDbPoint({10, -10, 0}));
    db.updateExt();
    // The corner mixes both entities: x comes from the point, y and z from the line.
    EXPECT_EQ(db.extmax(), AcGePoint3d(10, 2, 3));
    AcDbEntity* e = nullptr;
    ASSERT_EQ(acdbOpenObject(e, far, AcDb::kForWrite), Acad::eOk);
    e->erase(true);
    e->close();
    EXPECT_EQ(db.extmax(), AcGePoint3d(10, 2, 3)) << "kept until the next update";
    // Erasing alone leaves the stored box as it was. This update measures afresh instead of only
    // growing the old box, so x falls from 10 to 1 and the low y rises from -10 to 0, leaving just
    // the line.
    db.updateExt(false);
    EXPECT_EQ(db.extmin(), AcGePoint3d(0, 0, 0));
    EXPECT_EQ(db.extmax(), AcGePoint3d(1, 2, 3));
}

} // namespace
