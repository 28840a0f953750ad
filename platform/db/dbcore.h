// The host's drawing-database basics: open modes, handles, object ids and
// the object base with its open/close state.
//
// An object id is the address of a database-resident object. A resident
// object is never freed before its database (erasing only marks it), so an
// id stays good for the life of the database that issued it.
#pragma once

#include "platform/base/adesk.h"

#include <cstdint>
#include <string>
#include <typeinfo>

namespace AcDb {
enum OpenMode { kForRead = 0, kForWrite = 1, kForNotify = 2 };
enum Visibility { kVisible = 0, kInvisible = 1 };
// Line weights in hundredths of a millimetre, or one of the inherited kinds.
enum LineWeight : Adesk::Int16 {
    kLnWtByLayer = -1,
    kLnWtByBlock = -2,
    kLnWtByLwDefault = -3,
};
} // namespace AcDb

// A drawing-wide object number; 0 is no handle. Written in hexadecimal.
class AcDbHandle {
public:
    constexpr AcDbHandle() = default;
    constexpr explicit AcDbHandle(Adesk::UInt64 v) : value_(v) {}
    constexpr Adesk::UInt64 value() const { return value_; }
    constexpr bool isNull() const { return value_ == 0; }
    constexpr bool operator==(const AcDbHandle&) const = default;
    constexpr auto operator<=>(const AcDbHandle&) const = default;

private:
    Adesk::UInt64 value_ = 0;
};

class AcDbObject;
class AcDbDatabase;

class AcDbObjectId {
public:
    constexpr AcDbObjectId() = default;
    static const AcDbObjectId kNull;

    bool isNull() const { return object_ == nullptr; }
    bool isValid() const { return object_ != nullptr; }
    bool isErased() const;
    AcDbHandle handle() const;
    AcDbDatabase* database() const;
    void setNull() { object_ = nullptr; }

    bool operator==(const AcDbObjectId&) const = default;
    auto operator<=>(const AcDbObjectId&) const = default;

private:
    friend class AcDbObject;
    friend class AcDbDatabase;
    friend Acad::ErrorStatus acdbOpenObject(AcDbObject*&, AcDbObjectId, AcDb::OpenMode, bool);
    explicit AcDbObjectId(AcDbObject* o) : object_(o) {}
    AcDbObject* object_ = nullptr;
};

// Base of everything a drawing holds. A new object belongs to whoever made it
// and may be changed freely; once resident (appended to a table, a block or a
// mesh that is in the database) it belongs to the database and is reached by
// opening its id: any number of readers, or one writer, plus notifiers; each
// open is matched by a close.
class AcDbObject {
public:
    AcDbObject() = default;
    AcDbObject(const AcDbObject&) = delete;
    AcDbObject& operator=(const AcDbObject&) = delete;
    virtual ~AcDbObject();

    // Null while the object is not in a database.
    AcDbObjectId objectId() const { return AcDbObjectId(isResident() ? self() : nullptr); }
    AcDbObjectId ownerId() const;
    AcDbHandle objectHandle() const { return AcDbHandle(handle_); }
    void getAcDbHandle(AcDbHandle& h) const { h = objectHandle(); }
    AcDbDatabase* database() const { return isResident() ? db_ : nullptr; }

    bool isErased() const { return (state_ & kErased) != 0; }
    // A new object is always writable; a resident one only while so opened.
    bool isReadEnabled() const { return !isResident() || readers_ > 0 || isWriteOpen(); }
    bool isWriteEnabled() const { return !isResident() || isWriteOpen(); }
    bool isNotifyEnabled() const { return isResident() && notifiers_ > 0; }
    bool isNewObject() const { return !isResident(); }

    // Ends one open: a notify first, then the write, then one read. A new
    // object has no open to end (its maker deletes it instead).
    Acad::ErrorStatus close() {
        if (!isResident())
            return Acad::eNotInDatabase;
        if (notifiers_ > 0) {
            --notifiers_;
            return Acad::eOk;
        }
        if (isWriteOpen()) {
            state_ &= static_cast<Adesk::UInt8>(~kWriteOpen);
            return Acad::eOk;
        }
        if (readers_ > 0) {
            --readers_;
            return Acad::eOk;
        }
        return Acad::eNotOpenForRead;
    }
    // Marks (or unmarks) a resident object as erased; it must be open for
    // write. Erased objects stay in memory until the database goes, are
    // skipped by iterators and are not saved.
    Acad::ErrorStatus erase(bool erasing = true);

protected:
    Acad::ErrorStatus checkWritable() const {
        return isWriteEnabled() ? Acad::eOk : Acad::eNotOpenForWrite;
    }
    Acad::ErrorStatus checkReadable() const {
        return isReadEnabled() ? Acad::eOk : Acad::eNotOpenForRead;
    }
    // Tables and the records a drawing cannot do without refuse to go.
    virtual bool canBeErased() const { return true; }
    // Called when the object becomes resident, so that parts it owns (a
    // mesh's vertices) receive handles too.
    virtual void becameResident() {}

private:
    friend class AcDbDatabase;
    friend class AcDbEntity;
    friend class AcDbSymbolTable;
    friend class AcDbSymbolTableRecord;
    friend class AcDbBlockTableRecord;
    friend class AcDbPolyFaceMesh;
    friend class AcDbVertex;
    friend class DxfWriter;
    friend Acad::ErrorStatus acdbOpenObject(AcDbObject*&, AcDbObjectId, AcDb::OpenMode, bool);

    enum : Adesk::UInt8 { kWriteOpen = 1, kErased = 2 };

    bool isResident() const { return handle_ != 0; }
    bool isWriteOpen() const { return (state_ & kWriteOpen) != 0; }
    AcDbObject* self() const { return const_cast<AcDbObject*>(this); }
    Acad::ErrorStatus openFor(AcDb::OpenMode mode, bool openErased);
    // Gives the object its handle, owner and database; an appended object is
    // left open for write, the parts that come with it are not.
    void makeResident(AcDbDatabase* db, AcDbObject* owner, Adesk::UInt32 handle, bool leaveOpen) {
        db_ = db;
        owner_ = owner;
        handle_ = handle;
        if (leaveOpen)
            state_ |= kWriteOpen;
        becameResident();
    }

    // Kept small: a drawing may hold millions of faces.
    AcDbDatabase* db_ = nullptr;  // set by setDatabaseDefaults or by becoming resident
    AcDbObject* owner_ = nullptr; // the block, table or mesh holding it
    Adesk::UInt32 handle_ = 0;    // 0 while not resident
    Adesk::UInt16 readers_ = 0;
    Adesk::UInt8 notifiers_ = 0;
    Adesk::UInt8 state_ = 0;
};

Acad::ErrorStatus acdbOpenObject(AcDbObject*& obj, AcDbObjectId id, AcDb::OpenMode mode,
                                 bool openErased = false);

// Opens an object as one of its kinds; an object of another kind is not left
// open and gives eNotThatKindOfClass.
template <class T>
Acad::ErrorStatus acdbOpenObject(T*& obj, AcDbObjectId id, AcDb::OpenMode mode,
                                 bool openErased = false) {
    obj = nullptr;
    AcDbObject* o = nullptr;
    const Acad::ErrorStatus es = acdbOpenObject(o, id, mode, openErased);
    if (es != Acad::eOk)
        return es;
    // Most opens ask for the object's own class, which its type tells at
    // once; only a base class needs the walk through the hierarchy.
    obj = typeid(*o) == typeid(T) ? static_cast<T*>(o) : dynamic_cast<T*>(o);
    if (obj == nullptr) {
        o->close();
        return Acad::eNotThatKindOfClass;
    }
    return Acad::eOk;
}

// The host's iterator over the parts of an object (a mesh's vertices and face
// records). Deleting a part of a new object while walking is allowed: the
// walk skips the gap it leaves.
class AcDbEntity;
class AcDbObjectIterator {
public:
    virtual ~AcDbObjectIterator() = default;
    virtual bool done() const = 0;
    virtual void start(bool atEnd = false) = 0;
    virtual void step(bool backwards = false, bool skipErased = true) = 0;
    // The part itself while its owner is new; null once the owner is resident
    // (open the part by its id then).
    virtual AcDbEntity* entity() = 0;
    virtual AcDbObjectId objectId() const = 0;
};
