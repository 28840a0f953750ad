// Entities of the drawing: the common header (layer, colour, linetype, ...)
// and the kinds the importer makes: 3D face, point, line, polyface mesh with
// its vertices and face records, and 3D solid.
#pragma once

#include "platform/db/dbcore.h"
#include "platform/db/modelerbody.h"
#include "platform/ge/gegeometry.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

// Faces and lines whose points floats cannot give back keep them as doubles
// in an array of their own, its address in the first bytes of their inline
// store.
inline AcGePoint3d* HeldPoints(const unsigned char* store) {
    AcGePoint3d* points;
    std::memcpy(&points, store, sizeof points);
    return points;
}
inline void HoldPoints(unsigned char* store, AcGePoint3d* points) {
    std::memcpy(store, &points, sizeof points);
}

class AcDbEntity : public AcDbObject {
public:
    static AcDbEntity* cast(AcDbObject* o) { return dynamic_cast<AcDbEntity*>(o); }

    // The layer as stored in its database; "0" while the entity has none.
    AcDbObjectId layerId() const;
    std::u16string layer() const;
    // Needs a database (the entity's own, or the one defaults came from).
    Acad::ErrorStatus setLayer(const std::u16string& name);
    Acad::ErrorStatus setLayer(AcDbObjectId layerId);

    // 0 is ByBlock, 256 ByLayer, 1 to 255 a colour of the palette.
    Adesk::UInt16 colorIndex() const { return color_; }
    Acad::ErrorStatus setColorIndex(Adesk::UInt16 color);
    // "ByLayer", "ByBlock" or "Continuous".
    std::u16string linetype() const;
    AcDb::LineWeight lineWeight() const { return static_cast<AcDb::LineWeight>(lineWeight_); }
    double linetypeScale() const { return linetypeScale_; }
    AcDb::Visibility visibility() const {
        return (bits_ & kInvisible) ? AcDb::kInvisible : AcDb::kVisible;
    }
    Acad::ErrorStatus setVisibility(AcDb::Visibility v);

    // The drawing's current layer, colour, linetype, line weight, linetype
    // scale and visibility. Null means the database the entity already knows.
    Acad::ErrorStatus setDatabaseDefaults(AcDbDatabase* db = nullptr);

    // Moves the entity by a 4x4 transform; new entities need no open.
    virtual Acad::ErrorStatus transformBy(const AcGeMatrix3d& m) = 0;

protected:
    // What the writer needs to tell the kinds apart without a cast per entity.
    enum class Kind : Adesk::UInt8 {
        Other,
        Face,
        Point,
        Line,
        PolyFaceMesh,
        Vertex,
        FaceRecord,
        Solid
    };
    AcDbEntity() = default;
    explicit AcDbEntity(Kind kind) : kind_(kind) {}
    // Spare bits that the kinds use for their own small flags, so that an
    // entity header stays one machine word after the object's state.
    enum : Adesk::UInt8 { kInvisible = 1, kKindBit0 = 2 };

private:
    friend class DxfWriter;
    friend class AcDbBlockTableRecord;
    friend class AcDbDatabase; // copies headers between drawings
    // The double comes first and the small fields after it, so that they
    // end on a 4-byte boundary with no padding, and a kind's own fields of
    // floats begin right there: a face stays 88 bytes.
    double linetypeScale_ = 1.0;

protected:
    Adesk::UInt8 bits_ = 0;

private:
    // Entries of the database's layer and linetype tables, by position, so
    // that millions of entities share one copy of every name.
    Adesk::UInt8 linetypeIndex_ = 1; // ByLayer
    Adesk::UInt16 color_ = 256;
    Adesk::Int16 lineWeight_ = AcDb::kLnWtByLayer;
    Kind kind_ = Kind::Other;
    Adesk::UInt32 layerIndex_ = 0;
};

class AcDbFace : public AcDbEntity {
public:
    static AcDbFace* cast(AcDbObject* o) { return dynamic_cast<AcDbFace*>(o); }

    AcDbFace() : AcDbEntity(Kind::Face) { std::memset(store_, 0, sizeof store_); }
    // The three-point face repeats its third corner as the fourth.
    AcDbFace(const AcGePoint3d& p0, const AcGePoint3d& p1, const AcGePoint3d& p2, bool e0vis = true,
             bool e1vis = true, bool e2vis = true, bool e3vis = true);
    AcDbFace(const AcGePoint3d& p0, const AcGePoint3d& p1, const AcGePoint3d& p2,
             const AcGePoint3d& p3, bool e0vis = true, bool e1vis = true, bool e2vis = true,
             bool e3vis = true);

    Acad::ErrorStatus getVertexAt(Adesk::UInt16 i, AcGePoint3d& p) const;
    Acad::ErrorStatus setVertexAt(Adesk::UInt16 i, const AcGePoint3d& p);
    Acad::ErrorStatus isEdgeVisibleAt(Adesk::UInt16 i, bool& visible) const;
    Acad::ErrorStatus makeEdgeInvisibleAt(Adesk::UInt16 i);
    Acad::ErrorStatus makeEdgeVisibleAt(Adesk::UInt16 i);
    Acad::ErrorStatus transformBy(const AcGeMatrix3d& m) override;
    ~AcDbFace() override;

    // Faces come by the million and are made and freed together: they are
    // carved out of large blocks kept for faces (a class of another size
    // that derives from this one goes to the ordinary heap).
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
    // Room for count more faces, taken now and its pages faulted in on
    // helper threads meanwhile: for a caller about to make that many. Does
    // nothing while freed faces' rooms wait to be reused.
    static void reserve(std::size_t count);

private:
    friend class DxfWriter;
    friend class AcDbDatabase; // copies faces between drawings
    // A new face with this one's corners and edges, their storage copied as
    // it is (no corner goes through doubles and back); the header is left at
    // its defaults for the copier to set.
    AcDbFace* duplicateGeometry() const;
    // The four invisible-edge bits live in the entity's spare bits, and so
    // does the mark of a face whose corners are held as doubles.
    static constexpr Adesk::UInt8 edgeBit(int i) {
        return static_cast<Adesk::UInt8>(kKindBit0 << i);
    }
    static constexpr Adesk::UInt8 kWide = static_cast<Adesk::UInt8>(kKindBit0 << 4);

    AcGePoint3d corner(int i) const {
        if (bits_ & kWide) {
            return HeldPoints(store_)[i];
        }
        float f[3];
        std::memcpy(f, store_ + 12 * (i < 3 ? i : 2), sizeof f);
        return AcGePoint3d(f[0], f[1], f[2]);
    }
    void setCorners(const AcGePoint3d (&p)[4]);

    // A face of an STL file has corners of single precision and repeats its
    // third corner: then the three are kept here as floats, which give the
    // very same doubles back. Any other face keeps its four corners as
    // doubles in a block of their own, whose address is kept here instead.
    alignas(4) unsigned char store_[36];
};

class AcDbPoint : public AcDbEntity {
public:
    static AcDbPoint* cast(AcDbObject* o) { return dynamic_cast<AcDbPoint*>(o); }

    AcDbPoint() : AcDbEntity(Kind::Point) {}
    explicit AcDbPoint(const AcGePoint3d& p) : AcDbEntity(Kind::Point), position_(p) {}
    AcGePoint3d position() const { return position_; }
    Acad::ErrorStatus setPosition(const AcGePoint3d& p);
    Acad::ErrorStatus transformBy(const AcGeMatrix3d& m) override;

private:
    friend class DxfWriter;
    AcGePoint3d position_;
};

class AcDbLine : public AcDbEntity {
public:
    static AcDbLine* cast(AcDbObject* o) { return dynamic_cast<AcDbLine*>(o); }

    AcDbLine() : AcDbEntity(Kind::Line) { std::memset(store_, 0, sizeof store_); }
    AcDbLine(const AcGePoint3d& start, const AcGePoint3d& end) : AcDbEntity(Kind::Line) {
        setEnds(start, end);
    }
    AcGePoint3d startPoint() const { return end(0); }
    AcGePoint3d endPoint() const { return end(1); }
    Acad::ErrorStatus setStartPoint(const AcGePoint3d& p);
    Acad::ErrorStatus setEndPoint(const AcGePoint3d& p);
    Acad::ErrorStatus transformBy(const AcGeMatrix3d& m) override;
    ~AcDbLine() override;

    // From blocks kept for lines, as faces are; reserve as the faces'.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
    static void reserve(std::size_t count);

private:
    friend class DxfWriter;
    friend class AcDbDatabase; // copies lines between drawings
    static constexpr Adesk::UInt8 kWide = kKindBit0;

    // A new line with this one's ends, their storage copied as it is; the
    // header is left at its defaults for the copier to set.
    AcDbLine* duplicateGeometry() const;

    AcGePoint3d end(int i) const {
        if (bits_ & kWide) {
            return HeldPoints(store_)[i];
        }
        float f[3];
        std::memcpy(f, store_ + 12 * i, sizeof f);
        return AcGePoint3d(f[0], f[1], f[2]);
    }
    void setEnds(const AcGePoint3d& start, const AcGePoint3d& end);

    // Both ends as floats when floats give them back exactly (as for a face),
    // or else the address of the two doubles.
    alignas(4) unsigned char store_[24];
};

class AcDbPolyFaceMesh;

// A part of a polyface mesh. While the mesh is new, deleting a part takes it
// out of the mesh, so a caller may delete every part it walks and then the
// mesh, or only the mesh.
class AcDbVertex : public AcDbEntity {
public:
    static AcDbVertex* cast(AcDbObject* o) { return dynamic_cast<AcDbVertex*>(o); }
    ~AcDbVertex() override;

protected:
    explicit AcDbVertex(Kind kind) : AcDbEntity(kind) {}

private:
    friend class AcDbPolyFaceMesh;
    Adesk::UInt32 slot_ = 0; // position in the mesh's list, while owner_ is a mesh
};

class AcDbPolyFaceMeshVertex : public AcDbVertex {
public:
    static AcDbPolyFaceMeshVertex* cast(AcDbObject* o) {
        return dynamic_cast<AcDbPolyFaceMeshVertex*>(o);
    }
    AcDbPolyFaceMeshVertex() : AcDbVertex(Kind::Vertex) {}
    explicit AcDbPolyFaceMeshVertex(const AcGePoint3d& p)
        : AcDbVertex(Kind::Vertex), position_(p) {}
    AcGePoint3d position() const { return position_; }
    Acad::ErrorStatus setPosition(const AcGePoint3d& p);
    Acad::ErrorStatus transformBy(const AcGeMatrix3d& m) override;

private:
    friend class DxfWriter;
    friend class AcDbPolyFaceMesh;
    AcGePoint3d position_;
};

// One face of a polyface mesh: up to four 1-based vertex numbers; a negative
// number hides the edge that starts at that corner, 0 marks an unused corner.
class AcDbFaceRecord : public AcDbVertex {
public:
    static AcDbFaceRecord* cast(AcDbObject* o) { return dynamic_cast<AcDbFaceRecord*>(o); }
    AcDbFaceRecord() : AcDbVertex(Kind::FaceRecord) {}
    AcDbFaceRecord(Adesk::Int16 v0, Adesk::Int16 v1, Adesk::Int16 v2, Adesk::Int16 v3)
        : AcDbVertex(Kind::FaceRecord), index_{v0, v1, v2, v3} {}
    Acad::ErrorStatus getVertexAt(Adesk::UInt16 i, Adesk::Int16& v) const;
    Acad::ErrorStatus setVertexAt(Adesk::UInt16 i, Adesk::Int16 v);
    // A face record has no geometry of its own. Defined out of line, so the
    // class's virtual table lives in the platform: a record that a module
    // made outlives the module in the drawing.
    Acad::ErrorStatus transformBy(const AcGeMatrix3d&) override;

private:
    friend class DxfWriter;
    Adesk::Int16 index_[4] = {0, 0, 0, 0};
};

class AcDbPolyFaceMesh : public AcDbEntity {
public:
    static AcDbPolyFaceMesh* cast(AcDbObject* o) { return dynamic_cast<AcDbPolyFaceMesh*>(o); }
    // Vertex numbers are 16-bit, so a mesh holds at most this many of each.
    static constexpr int kMaxVertices = 32767;
    static constexpr int kMaxFaces = 32767;

    AcDbPolyFaceMesh() : AcDbEntity(Kind::PolyFaceMesh) {}
    // Deletes the parts it still holds.
    ~AcDbPolyFaceMesh() override;

    // The mesh takes the part; on an error the caller keeps it. A part that
    // already belongs to a mesh or a database, a null part and one over the
    // limit are refused.
    Acad::ErrorStatus appendVertex(AcDbPolyFaceMeshVertex* v);
    Acad::ErrorStatus appendFaceRecord(AcDbFaceRecord* f);
    Adesk::Int16 numVertices() const { return static_cast<Adesk::Int16>(vertices_.size()); }
    Adesk::Int16 numFaces() const { return static_cast<Adesk::Int16>(faces_.size()); }

    // Walks the vertices, then the face records. The caller deletes it.
    AcDbObjectIterator* vertexIterator() const;
    Acad::ErrorStatus transformBy(const AcGeMatrix3d& m) override;

protected:
    void becameResident() override;

private:
    friend class AcDbVertex;
    friend class DxfWriter;
    friend class PolyFaceMeshIterator;
    Acad::ErrorStatus adopt(AcDbVertex* part, std::vector<AcDbVertex*>& list, int limit);
    void forget(AcDbVertex* part);

    std::vector<AcDbVertex*> vertices_; // a gap (null) where a new part was deleted
    std::vector<AcDbVertex*> faces_;
    Adesk::UInt32 seqendHandle_ = 0; // the end-of-sequence record written after the parts
};

class AcDb3dSolid : public AcDbEntity {
public:
    static AcDb3dSolid* cast(AcDbObject* o) { return dynamic_cast<AcDb3dSolid*>(o); }
    AcDb3dSolid() : AcDbEntity(Kind::Solid) {}

    // Takes ownership of an AcDbModelerBody (the handle the solid-body module
    // returns). A null body is refused and the solid keeps what it had; so is
    // a resident solid that is not open for write, and then the caller keeps
    // the body.
    Acad::ErrorStatus setBody(const void* modelerBody);
    const AcDbModelerBody* body() const { return body_.get(); }
    bool isNull() const { return body_ == nullptr; }
    Acad::ErrorStatus transformBy(const AcGeMatrix3d& m) override;

private:
    friend class DxfWriter;
    std::unique_ptr<AcDbModelerBody> body_;
};

// Opening an entity as an entity: the platform's own kinds are told by
// their types, which costs a comparison where the walk through the class
// hierarchy costs many (a million faces feel it); a kind of another maker's
// takes the walk.
template <>
inline Acad::ErrorStatus acdbOpenObject<AcDbEntity>(AcDbEntity*& obj, AcDbObjectId id,
                                                    AcDb::OpenMode mode, bool openErased) {
    obj = nullptr;
    AcDbObject* o = nullptr;
    const Acad::ErrorStatus es = acdbOpenObject(o, id, mode, openErased);
    if (es != Acad::eOk)
        return es;
    const std::type_info& type = typeid(*o);
    obj = type == typeid(AcDbFace) || type == typeid(AcDbLine) || type == typeid(AcDbPoint) ||
                  type == typeid(AcDbPolyFaceMesh) || type == typeid(AcDb3dSolid)
              ? static_cast<AcDbEntity*>(o)
              : dynamic_cast<AcDbEntity*>(o);
    if (obj == nullptr) {
        o->close();
        return Acad::eNotThatKindOfClass;
    }
    return Acad::eOk;
}
