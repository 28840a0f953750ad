#include "platform/db/dbentity.h"

#include "platform/db/dbdatabase.h"

// ---- common header --------------------------------------------------------

AcDbObjectId AcDbEntity::layerId() const {
    return db_ != nullptr ? db_->layerAt(layerIndex_)->objectId() : AcDbObjectId();
}

std::u16string AcDbEntity::layer() const {
    return db_ != nullptr ? db_->layerAt(layerIndex_)->name() : std::u16string(u"0");
}

Acad::ErrorStatus AcDbEntity::setLayer(const std::u16string& name) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    if (db_ == nullptr)
        return Acad::eNoDatabase;
    const long index = db_->layerIndexOf(name);
    if (index < 0)
        return Acad::eKeyNotFound;
    layerIndex_ = static_cast<Adesk::UInt32>(index);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbEntity::setLayer(AcDbObjectId id) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    if (id.isNull())
        return Acad::eNullObjectId;
    AcDbDatabase* db = id.database();
    if (db == nullptr)
        return Acad::eNotInDatabase;
    if (db_ != nullptr && db_ != db)
        return Acad::eWrongDatabase;
    AcDbObject* obj = nullptr;
    if (const auto es = acdbOpenObject(obj, id, AcDb::kForNotify); es != Acad::eOk)
        return es;
    const long index = db->layerIndexOf(obj);
    obj->close();
    if (index < 0)
        return Acad::eNotThatKindOfClass;
    db_ = db;
    layerIndex_ = static_cast<Adesk::UInt32>(index);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbEntity::setColorIndex(Adesk::UInt16 color) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    if (color > 256)
        return Acad::eInvalidInput;
    color_ = color;
    return Acad::eOk;
}

std::u16string AcDbEntity::linetype() const {
    // The linetype table holds exactly these three, in this order.
    static const char16_t* const names[] = {u"ByBlock", u"ByLayer", u"Continuous"};
    return names[linetypeIndex_];
}

Acad::ErrorStatus AcDbEntity::setVisibility(AcDb::Visibility v) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    if (v == AcDb::kInvisible)
        bits_ |= kInvisible;
    else
        bits_ &= static_cast<Adesk::UInt8>(~kInvisible);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbEntity::setDatabaseDefaults(AcDbDatabase* db) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    if (db == nullptr)
        db = db_;
    if (db == nullptr)
        return Acad::eNoDatabase;
    if (database() != nullptr && database() != db)
        return Acad::eWrongDatabase;
    db_ = db;
    layerIndex_ = db->clayer_;
    color_ = db->cecolorIndex();
    linetypeIndex_ = 1;
    lineWeight_ = db->celweight();
    linetypeScale_ = db->celtscale();
    bits_ &= static_cast<Adesk::UInt8>(~kInvisible);
    return Acad::eOk;
}

// ---- 3D face ----------------------------------------------------------------

AcDbFace::AcDbFace(const AcGePoint3d& p0, const AcGePoint3d& p1, const AcGePoint3d& p2, bool e0vis,
                   bool e1vis, bool e2vis, bool e3vis)
    : AcDbFace(p0, p1, p2, p2, e0vis, e1vis, e2vis, e3vis) {}

AcDbFace::AcDbFace(const AcGePoint3d& p0, const AcGePoint3d& p1, const AcGePoint3d& p2,
                   const AcGePoint3d& p3, bool e0vis, bool e1vis, bool e2vis, bool e3vis)
    : AcDbEntity(Kind::Face), corner_{p0, p1, p2, p3} {
    const bool vis[4] = {e0vis, e1vis, e2vis, e3vis};
    for (int i = 0; i < 4; ++i)
        if (!vis[i])
            bits_ |= edgeBit(i);
}

Acad::ErrorStatus AcDbFace::getVertexAt(Adesk::UInt16 i, AcGePoint3d& p) const {
    if (i > 3)
        return Acad::eInvalidInput;
    p = corner_[i];
    return Acad::eOk;
}

Acad::ErrorStatus AcDbFace::setVertexAt(Adesk::UInt16 i, const AcGePoint3d& p) {
    if (i > 3)
        return Acad::eInvalidInput;
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    corner_[i] = p;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbFace::isEdgeVisibleAt(Adesk::UInt16 i, bool& visible) const {
    if (i > 3)
        return Acad::eInvalidInput;
    visible = (bits_ & edgeBit(i)) == 0;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbFace::makeEdgeInvisibleAt(Adesk::UInt16 i) {
    if (i > 3)
        return Acad::eInvalidInput;
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    bits_ |= edgeBit(i);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbFace::makeEdgeVisibleAt(Adesk::UInt16 i) {
    if (i > 3)
        return Acad::eInvalidInput;
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    bits_ &= static_cast<Adesk::UInt8>(~edgeBit(i));
    return Acad::eOk;
}

Acad::ErrorStatus AcDbFace::transformBy(const AcGeMatrix3d& m) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    for (AcGePoint3d& p : corner_)
        p.transformBy(m);
    return Acad::eOk;
}

// ---- point and line -------------------------------------------------------

Acad::ErrorStatus AcDbPoint::setPosition(const AcGePoint3d& p) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    position_ = p;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbPoint::transformBy(const AcGeMatrix3d& m) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    position_.transformBy(m);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbLine::setStartPoint(const AcGePoint3d& p) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    start_ = p;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbLine::setEndPoint(const AcGePoint3d& p) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    end_ = p;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbLine::transformBy(const AcGeMatrix3d& m) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    start_.transformBy(m);
    end_.transformBy(m);
    return Acad::eOk;
}

// ---- polyface mesh ----------------------------------------------------------

AcDbVertex::~AcDbVertex() {
    // A part deleted by its maker while its mesh is still new leaves a gap,
    // so that the mesh will not delete it a second time.
    if (owner_ != nullptr && !isResident())
        static_cast<AcDbPolyFaceMesh*>(owner_)->forget(this);
}

Acad::ErrorStatus AcDbPolyFaceMeshVertex::setPosition(const AcGePoint3d& p) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    position_ = p;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyFaceMeshVertex::transformBy(const AcGeMatrix3d& m) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    position_.transformBy(m);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbFaceRecord::getVertexAt(Adesk::UInt16 i, Adesk::Int16& v) const {
    if (i > 3)
        return Acad::eInvalidInput;
    v = index_[i];
    return Acad::eOk;
}

Acad::ErrorStatus AcDbFaceRecord::setVertexAt(Adesk::UInt16 i, Adesk::Int16 v) {
    if (i > 3)
        return Acad::eInvalidInput;
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    index_[i] = v;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbFaceRecord::transformBy(const AcGeMatrix3d&) {
    return checkWritable();
}

AcDbPolyFaceMesh::~AcDbPolyFaceMesh() {
    for (auto* list : {&vertices_, &faces_})
        for (AcDbVertex*& part : *list) {
            if (part == nullptr)
                continue;
            part->owner_ = nullptr;
            delete part;
            part = nullptr;
        }
}

Acad::ErrorStatus AcDbPolyFaceMesh::adopt(AcDbVertex* part, std::vector<AcDbVertex*>& list,
                                          int limit) {
    if (part == nullptr)
        return Acad::eNullEntityPointer;
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    if (part->owner_ != nullptr || part->isResident())
        return Acad::eAlreadyInDb;
    if (list.size() >= static_cast<std::size_t>(limit))
        return Acad::eInvalidInput;
    list.push_back(part);
    part->owner_ = this;
    part->slot_ = static_cast<Adesk::UInt32>(list.size() - 1);
    if (isResident())
        part->makeResident(db_, this, db_->takeHandle(), false);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyFaceMesh::appendVertex(AcDbPolyFaceMeshVertex* v) {
    return adopt(v, vertices_, kMaxVertices);
}

Acad::ErrorStatus AcDbPolyFaceMesh::appendFaceRecord(AcDbFaceRecord* f) {
    return adopt(f, faces_, kMaxFaces);
}

void AcDbPolyFaceMesh::forget(AcDbVertex* part) {
    for (auto* list : {&vertices_, &faces_})
        if (part->slot_ < list->size() && (*list)[part->slot_] == part)
            (*list)[part->slot_] = nullptr;
}

void AcDbPolyFaceMesh::becameResident() {
    // Handles in the order the parts are written: vertices, face records,
    // then the end of the sequence.
    for (auto* list : {&vertices_, &faces_})
        for (AcDbVertex* part : *list)
            if (part != nullptr)
                part->makeResident(db_, this, db_->takeHandle(), false);
    seqendHandle_ = db_->takeHandle();
}

Acad::ErrorStatus AcDbPolyFaceMesh::transformBy(const AcGeMatrix3d& m) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    for (AcDbVertex* part : vertices_)
        if (part != nullptr)
            static_cast<AcDbPolyFaceMeshVertex*>(part)->position_.transformBy(m);
    return Acad::eOk;
}

class PolyFaceMeshIterator : public AcDbObjectIterator {
public:
    explicit PolyFaceMeshIterator(const AcDbPolyFaceMesh* mesh) : mesh_(mesh) { start(); }

    bool done() const override { return pos_ < 0 || pos_ >= total(); }
    void start(bool atEnd) override {
        pos_ = atEnd ? total() - 1 : 0;
        settle(atEnd, true);
    }
    void start() { start(false); }
    void step(bool backwards, bool skipErased) override {
        if (done())
            return;
        pos_ += backwards ? -1 : 1;
        settle(backwards, skipErased);
    }
    AcDbEntity* entity() override {
        return done() || mesh_->objectId().isValid() ? nullptr : at(pos_);
    }
    AcDbObjectId objectId() const override {
        return done() ? AcDbObjectId() : at(pos_)->objectId();
    }

private:
    long total() const { return static_cast<long>(mesh_->vertices_.size() + mesh_->faces_.size()); }
    AcDbVertex* at(long i) const {
        const long nv = static_cast<long>(mesh_->vertices_.size());
        return i < nv ? mesh_->vertices_[static_cast<std::size_t>(i)]
                      : mesh_->faces_[static_cast<std::size_t>(i - nv)];
    }
    // Moves past gaps (and erased parts) in the direction of travel.
    void settle(bool backwards, bool skipErased) {
        while (!done()) {
            const AcDbVertex* part = at(pos_);
            if (part != nullptr && !(skipErased && part->isErased()))
                return;
            pos_ += backwards ? -1 : 1;
        }
    }

    const AcDbPolyFaceMesh* mesh_;
    long pos_ = 0;
};

AcDbObjectIterator* AcDbPolyFaceMesh::vertexIterator() const {
    return new PolyFaceMeshIterator(this);
}

// ---- 3D solid -----------------------------------------------------------------

Acad::ErrorStatus AcDb3dSolid::setBody(const void* modelerBody) {
    if (modelerBody == nullptr)
        return Acad::eInvalidInput;
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    body_.reset(static_cast<AcDbModelerBody*>(const_cast<void*>(modelerBody)));
    return Acad::eOk;
}

Acad::ErrorStatus AcDb3dSolid::transformBy(const AcGeMatrix3d& m) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    if (body_ != nullptr)
        body_->transformBy(m);
    return Acad::eOk;
}
