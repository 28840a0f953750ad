// Extents of model space, and copies of entities from one drawing into
// another.
#include "platform/base/cores.h"
#include "platform/db/dbdatabase.h"
#include "platform/db/dbentity.h"
#include "platform/db/dbtables.h"
#include "platform/db/facetedbody.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

AcDbDatabase::AcDbDatabase(bool, bool) : AcDbDatabase() {}

bool AcDbIdMapping::compute(AcDbIdPair& pair) const {
    for (std::size_t i = 0; i < count_; ++i)
        if (at(i).key() == pair.key()) {
            pair = at(i);
            return true;
        }
    return false;
}

namespace {

void addEntityExtents(const AcDbEntity* e, AcDbExtents& box) {
    if (const AcDbFace* f = dynamic_cast<const AcDbFace*>(e)) {
        for (Adesk::UInt16 i = 0; i < 4; ++i) {
            AcGePoint3d p;
            f->getVertexAt(i, p);
            box.addPoint(p);
        }
    } else if (const AcDbPoint* pt = dynamic_cast<const AcDbPoint*>(e)) {
        box.addPoint(pt->position());
    } else if (const AcDbLine* l = dynamic_cast<const AcDbLine*>(e)) {
        box.addPoint(l->startPoint());
        box.addPoint(l->endPoint());
    } else if (const AcDbPolyFaceMesh* m = dynamic_cast<const AcDbPolyFaceMesh*>(e)) {
        std::unique_ptr<AcDbObjectIterator> it(m->vertexIterator());
        for (it->start(); !it->done(); it->step()) {
            AcDbEntity* part = it->entity();
            AcDbObject* opened = nullptr;
            if (part == nullptr &&
                acdbOpenObject(opened, it->objectId(), AcDb::kForRead) == Acad::eOk)
                part = AcDbEntity::cast(opened);
            if (const auto* v = dynamic_cast<const AcDbPolyFaceMeshVertex*>(part))
                box.addPoint(v->position());
            if (opened != nullptr)
                opened->close();
        }
    } else if (const AcDb3dSolid* s = dynamic_cast<const AcDb3dSolid*>(e)) {
        if (const auto* body = dynamic_cast<const AcFacetedBody*>(s->body()))
            for (int i = 0; i < body->vertexCount(); ++i)
                box.addPoint(body->vertexPoint(i));
    }
}

// The corners of a box as it grows: each coordinate is replaced only by a
// smaller (larger) one, as AcDbExtents::addPoint does it, so that of equal
// values (0 and -0) the first one stays, and one that is not a number never
// enters.
} // namespace

struct AcDbDatabase::Bounds {
    double lo[3] = {kInf, kInf, kInf};
    double hi[3] = {-kInf, -kInf, -kInf};
    static constexpr double kInf = std::numeric_limits<double>::infinity();

    void add(double x, double y, double z) {
        lo[0] = x < lo[0] ? x : lo[0];
        lo[1] = y < lo[1] ? y : lo[1];
        lo[2] = z < lo[2] ? z : lo[2];
        hi[0] = x > hi[0] ? x : hi[0];
        hi[1] = y > hi[1] ? y : hi[1];
        hi[2] = z > hi[2] ? z : hi[2];
    }
    // The box of the entities after this one's: the same as adding them here.
    void add(const Bounds& later) {
        for (int i = 0; i < 3; ++i) {
            lo[i] = later.lo[i] < lo[i] ? later.lo[i] : lo[i];
            hi[i] = later.hi[i] > hi[i] ? later.hi[i] : hi[i];
        }
    }
};

// The box of a run of model space's entities that are not erased. Faces and
// lines, the kinds a mesh brings by the million, are read as stored; the
// other kinds through the box of one entity.
void AcDbDatabase::addExtents(EntityIt first, EntityIt last, Bounds& b) {
    for (; first != last; ++first) {
        const AcDbEntity* e = *first;
        if (e == nullptr || e->isErased())
            continue;
        if (e->kind_ == AcDbEntity::Kind::Face) {
            const auto* f = static_cast<const AcDbFace*>(e);
            if (f->bits_ & AcDbFace::kWide) {
                const AcGePoint3d* p = HeldPoints(f->store_);
                for (int i = 0; i < 4; ++i)
                    b.add(p[i].x, p[i].y, p[i].z);
            } else {
                // The fourth corner repeats the third.
                float c[9];
                std::memcpy(c, f->store_, sizeof c);
                for (int i = 0; i < 9; i += 3)
                    b.add(c[i], c[i + 1], c[i + 2]);
            }
        } else if (e->kind_ == AcDbEntity::Kind::Line) {
            const auto* l = static_cast<const AcDbLine*>(e);
            const AcGePoint3d s = l->startPoint(), t = l->endPoint();
            b.add(s.x, s.y, s.z);
            b.add(t.x, t.y, t.z);
        } else {
            AcDbExtents box(AcGePoint3d(b.lo[0], b.lo[1], b.lo[2]),
                            AcGePoint3d(b.hi[0], b.hi[1], b.hi[2]));
            addEntityExtents(e, box);
            const AcGePoint3d lo = box.minPoint(), hi = box.maxPoint();
            b.lo[0] = lo.x, b.lo[1] = lo.y, b.lo[2] = lo.z;
            b.hi[0] = hi.x, b.hi[1] = hi.y, b.hi[2] = hi.z;
        }
    }
}

namespace {

// A new entity with the source's geometry; null for kinds that are not
// copied (mesh parts travel with their mesh).
AcDbEntity* copyGeometry(const AcDbEntity* e) {
    if (const AcDbFace* f = dynamic_cast<const AcDbFace*>(e)) {
        AcGePoint3d p[4];
        bool vis[4];
        for (Adesk::UInt16 i = 0; i < 4; ++i) {
            f->getVertexAt(i, p[i]);
            f->isEdgeVisibleAt(i, vis[i]);
        }
        return new AcDbFace(p[0], p[1], p[2], p[3], vis[0], vis[1], vis[2], vis[3]);
    }
    if (const AcDbPoint* pt = dynamic_cast<const AcDbPoint*>(e))
        return new AcDbPoint(pt->position());
    if (const AcDbLine* l = dynamic_cast<const AcDbLine*>(e))
        return new AcDbLine(l->startPoint(), l->endPoint());
    if (const AcDbPolyFaceMesh* m = dynamic_cast<const AcDbPolyFaceMesh*>(e)) {
        auto copy = std::make_unique<AcDbPolyFaceMesh>();
        std::unique_ptr<AcDbObjectIterator> it(m->vertexIterator());
        for (it->start(); !it->done(); it->step()) {
            AcDbEntity* part = it->entity();
            AcDbObject* opened = nullptr;
            if (part == nullptr &&
                acdbOpenObject(opened, it->objectId(), AcDb::kForRead) == Acad::eOk)
                part = AcDbEntity::cast(opened);
            if (const auto* v = dynamic_cast<const AcDbPolyFaceMeshVertex*>(part)) {
                auto* nv = new AcDbPolyFaceMeshVertex(v->position());
                if (copy->appendVertex(nv) != Acad::eOk)
                    delete nv;
            } else if (const auto* r = dynamic_cast<const AcDbFaceRecord*>(part)) {
                Adesk::Int16 idx[4];
                for (Adesk::UInt16 i = 0; i < 4; ++i)
                    r->getVertexAt(i, idx[i]);
                auto* nr = new AcDbFaceRecord(idx[0], idx[1], idx[2], idx[3]);
                if (copy->appendFaceRecord(nr) != Acad::eOk)
                    delete nr;
            }
            if (opened != nullptr)
                opened->close();
        }
        return copy.release();
    }
    if (const AcDb3dSolid* s = dynamic_cast<const AcDb3dSolid*>(e)) {
        auto* copy = new AcDb3dSolid();
        if (s->body() != nullptr)
            copy->setBody(s->body()->clone().release());
        return copy;
    }
    return nullptr;
}

} // namespace

inline void AcDbDatabase::copyHeader(const AcDbEntity& src, AcDbEntity& copy, Adesk::UInt32 layer) {
    // What this drawing's defaults and then the source's own header leave in
    // the copy: the layer found for it, the rest the source's.
    copy.db_ = this;
    copy.layerIndex_ = layer;
    copy.color_ = src.color_;
    copy.lineWeight_ = src.lineWeight_;
    copy.linetypeIndex_ = src.linetypeIndex_;
    copy.linetypeScale_ = src.linetypeScale_;
    copy.bits_ = static_cast<Adesk::UInt8>((copy.bits_ & ~AcDbEntity::kInvisible) |
                                           (src.bits_ & AcDbEntity::kInvisible));
}

long AcDbDatabase::copyLayer(const AcDbEntity& src) {
    const std::u16string layerName = src.layer();
    long layerIndex = layerIndexOf(layerName);
    if (layerIndex < 0) {
        auto* layer = new AcDbLayerTableRecord();
        AcDbLayerTableRecord* srcLayer = nullptr;
        Adesk::Int16 colour = 7;
        if (acdbOpenObject(srcLayer, src.layerId(), AcDb::kForRead) == Acad::eOk) {
            colour = srcLayer->colorIndex();
            srcLayer->close();
        }
        layer->setColorIndex(colour);
        AcDbLayerTable* table = nullptr;
        if (layer->setName(layerName) == Acad::eOk &&
            getLayerTable(table, AcDb::kForWrite) == Acad::eOk) {
            if (table->add(layer) == Acad::eOk)
                layer->close();
            else
                delete layer;
            table->close();
        } else {
            delete layer;
        }
    }
    if (layerIndex < 0)
        layerIndex = layerIndexOf(layerName);
    return layerIndex;
}

Acad::ErrorStatus AcDbDatabase::updateExt(bool) {
    // Runs of the entities side by side on the processor's cores, each a box
    // of its own, joined in the order of the runs: the same box as one walk.
    const AcDbEntityList& all = modelSpace_->entities_;
    const std::size_t runs = cadcores::Parts(all.size(), std::size_t(1) << 16);
    std::vector<Bounds> boxes(runs);
    cadcores::InParts(all.size(), runs, [&](std::size_t r, std::size_t from, std::size_t to) {
        addExtents(all.begin() + std::ptrdiff_t(from), all.begin() + std::ptrdiff_t(to), boxes[r]);
    });
    Bounds box;
    for (const Bounds& b : boxes)
        box.add(b);
    ext_ = AcDbExtents(AcGePoint3d(box.lo[0], box.lo[1], box.lo[2]),
                       AcGePoint3d(box.hi[0], box.hi[1], box.hi[2]));
    return Acad::eOk;
}

inline Acad::ErrorStatus AcDbBlockTableRecord::appendCopy(AcDbObjectId& id, AcDbEntity* copy) {
    if (db_->appendFault_) {
        if (const auto es = db_->appendFault_(*copy); es != Acad::eOk)
            return es;
    }
    try {
        entities_.push_back(copy);
    } catch (const std::bad_alloc&) {
        return Acad::eOutOfMemory;
    }
    copy->makeResident(db_, this, db_->takeHandle(), false);
    id = copy->objectId();
    return Acad::eOk;
}

Acad::ErrorStatus AcDbDatabase::wblockCloneObjects(const AcDbObjectIdArray& ids, AcDbObjectId owner,
                                                   AcDbIdMapping& mapping,
                                                   AcDb::DuplicateRecordCloning, bool) {
    mapping.dest_ = this;
    // A window copies its entities one call each, by the million: a block of
    // the platform's own class that nothing holds open is opened for write
    // here and closed again at the end with the very changes of state that
    // acdbOpenObject and close make; any other owner goes through them.
    AcDbBlockTableRecord* block = nullptr;
    AcDbObject* const held = owner.object_;
    if (held != nullptr && held->state_ == 0 && held->readers_ == 0 && held->notifiers_ == 0 &&
        typeid(*held) == typeid(AcDbBlockTableRecord)) {
        held->state_ = AcDbObject::kWriteOpen;
        block = static_cast<AcDbBlockTableRecord*>(held);
    } else if (const Acad::ErrorStatus es = acdbOpenObject(block, owner, AcDb::kForWrite);
               es != Acad::eOk) {
        return es;
    }
    if (block->database() != this) {
        block->close();
        return Acad::eWrongDatabase;
    }
    for (int i = 0; i < ids.length(); ++i) {
        // Faces and lines come by the million, one call each: one that could
        // be opened for read is read as it stands (an open and its close
        // change nothing), and its points are copied as stored.
        AcDbObject* o = ids[i].object_;
        AcDbEntity* src = nullptr;
        AcDbEntity* copy = nullptr;
        bool opened = false;
        const bool readable = o != nullptr && !o->isErased() && !o->isWriteOpen() &&
                              o->readers_ < std::numeric_limits<decltype(o->readers_)>::max();
        if (readable && typeid(*o) == typeid(AcDbFace)) {
            src = static_cast<AcDbFace*>(o);
            copy = static_cast<const AcDbFace*>(src)->duplicateGeometry();
        } else if (readable && typeid(*o) == typeid(AcDbLine)) {
            src = static_cast<AcDbLine*>(o);
            copy = static_cast<const AcDbLine*>(src)->duplicateGeometry();
        } else {
            if (acdbOpenObject(src, ids[i], AcDb::kForRead) != Acad::eOk)
                continue;
            opened = true;
            copy = copyGeometry(src);
        }
        if (copy != nullptr) {
            // The layer by name, made here when missing (else the current
            // layer). Copies come one by one from a drawing of a few layers:
            // the layer the last copy went to is tried first, and taken when
            // its name is the very same.
            const AcDbDatabase* from = src->db_;
            const AcDbLayerTableRecord* fromLayer =
                from != nullptr && src->layerIndex_ < from->layerTable_->records_.size()
                    ? from->layerAt(src->layerIndex_)
                    : nullptr;
            long layerIndex = -1;
            if (fromLayer != nullptr && copiedLayer_ < layerTable_->records_.size() &&
                layerAt(copiedLayer_)->name() == fromLayer->name())
                layerIndex = long(copiedLayer_);
            else
                layerIndex = copyLayer(*src);
            if (layerIndex >= 0)
                copiedLayer_ = Adesk::UInt32(layerIndex);
            copyHeader(*src, *copy, layerIndex >= 0 ? Adesk::UInt32(layerIndex) : clayer_);
            AcDbObjectId copyId;
            if (block->appendCopy(copyId, copy) == Acad::eOk)
                mapping.assign(AcDbIdPair(ids[i], copyId, true));
            else
                delete copy;
        }
        if (opened)
            src->close();
    }
    block->close();
    return Acad::eOk;
}
