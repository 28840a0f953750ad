// Symbol tables of the drawing: blocks (model and paper space), layers and
// linetypes, and the pointer that opens a record by name for one scope.
#pragma once

#include "platform/db/dbcore.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

inline constexpr char16_t ACDB_MODEL_SPACE[] = u"*Model_Space";
inline constexpr char16_t ACDB_PAPER_SPACE[] = u"*Paper_Space";

class AcDbEntity;
class AcDbSymbolTable;
class AcDbBlockTable;
class AcDbLayerTable;

class AcDbSymbolTableRecord : public AcDbObject {
public:
    Acad::ErrorStatus getName(std::u16string& name) const;
    // A valid, unused name: 1 to 255 characters, none of <>/\":;?*|=` and no
    // control character; names compare without regard to ASCII case.
    Acad::ErrorStatus setName(const std::u16string& name);
    const std::u16string& name() const { return name_; }

protected:
    AcDbSymbolTableRecord() = default;
    bool canBeErased() const override { return false; }

private:
    friend class AcDbSymbolTable;
    friend class AcDbDatabase;
    std::u16string name_;
    bool fixed_ = false; // made by the database, which relies on its name
};

class AcDbSymbolTable : public AcDbObject {
public:
    ~AcDbSymbolTable() override;
    bool has(const std::u16string& name) const;
    Acad::ErrorStatus getAt(const std::u16string& name, AcDbObjectId& id,
                            bool getErased = false) const;

protected:
    AcDbSymbolTable() = default;
    bool canBeErased() const override { return false; }
    // The table must be open for write; it takes the record on success.
    Acad::ErrorStatus addRecord(AcDbObjectId& id, AcDbSymbolTableRecord* rec);
    Acad::ErrorStatus getRecord(const std::u16string& name, AcDbObject*& rec, AcDb::OpenMode mode,
                                bool openErased) const;
    AcDbSymbolTableRecord* find(const std::u16string& name) const;

private:
    friend class AcDbDatabase;
    friend class AcDbSymbolTableRecord;
    friend class DxfWriter;
    std::vector<AcDbSymbolTableRecord*> records_;
};

class AcDbBlockTableRecordIterator;

// The runs of slots of a block's entity list. A list of a million entities
// takes some 16,000 runs of 512 bytes, filled one after the other right
// after they are taken: they come from blocks of 2 MB kept in huge pages
// (their first touches fault once a block instead of every 4 KB), and a
// freed run waits for the next list. Runs of other sizes (the list's index
// of runs) come from the ordinary heap.
struct AcDbEntityListRuns {
    static void* take(std::size_t bytes);
    static void give(void* p, std::size_t bytes) noexcept;
};
template <class T> struct AcDbEntityListAllocator {
    using value_type = T;
    AcDbEntityListAllocator() = default;
    template <class U> AcDbEntityListAllocator(const AcDbEntityListAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AcDbEntityListRuns::take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { AcDbEntityListRuns::give(p, n * sizeof(T)); }
    template <class U> bool operator==(const AcDbEntityListAllocator<U>&) const noexcept {
        return true;
    }
};
// A deque grows in small runs, so a million entities cost one pointer each
// and no large reallocation.
using AcDbEntityList = std::deque<AcDbEntity*, AcDbEntityListAllocator<AcDbEntity*>>;

class AcDbBlockTableRecord : public AcDbSymbolTableRecord {
public:
    using TableType = AcDbBlockTable;
    AcDbBlockTableRecord() = default;
    ~AcDbBlockTableRecord() override;
    static AcDbBlockTableRecord* cast(AcDbObject* o) {
        return dynamic_cast<AcDbBlockTableRecord*>(o);
    }

    // The record must be open for write. On eOk the entity is resident,
    // owned by this block and open for write (close it when done); on any
    // other status it is untouched and its maker still owns it.
    Acad::ErrorStatus appendAcDbEntity(AcDbObjectId& id, AcDbEntity* entity);
    Acad::ErrorStatus appendAcDbEntity(AcDbEntity* entity);
    // Walks the block's entities in the order they were appended.
    Acad::ErrorStatus newIterator(AcDbBlockTableRecordIterator*& it, bool atBeginning = true,
                                  bool skipDeleted = true) const;
    // The entities from `first` on, erased ones too, up to `count` of them
    // copied into `out` in the order they were appended, none of them opened;
    // returns how many the block holds in all (0 when it is not open for
    // read). For readers that share out the walk over a block among threads.
    std::size_t entitiesAt(std::size_t first, std::size_t count, AcDbEntity** out) const;

private:
    friend class AcDbBlockTableRecordIterator;
    friend class AcDbDatabase;
    friend class DxfWriter;
    // A copy the database has just made for this block (new, of a kind a
    // block holds, with this drawing's header): resident and closed on eOk.
    Acad::ErrorStatus appendCopy(AcDbObjectId& id, AcDbEntity* copy);
    AcDbEntityList entities_;
    Adesk::UInt32 blockBeginHandle_ = 0, blockEndHandle_ = 0;
};

class AcDbBlockTableRecordIterator {
public:
    void start(bool atBeginning = true);
    bool done() const { return pos_ >= end(); }
    void step(bool forward = true, bool skipDeleted = true);
    Acad::ErrorStatus getEntityId(AcDbObjectId& id) const;
    Acad::ErrorStatus getEntity(AcDbEntity*& entity, AcDb::OpenMode mode,
                                bool openErased = false) const;

private:
    friend class AcDbBlockTableRecord;
    AcDbBlockTableRecordIterator(const AcDbBlockTableRecord* block, bool skipDeleted)
        : block_(block), skipDeleted_(skipDeleted) {}
    std::size_t end() const { return block_->entities_.size(); }
    void skip(bool forward);
    const AcDbBlockTableRecord* block_;
    bool skipDeleted_;
    std::size_t pos_ = 0;
};

class AcDbBlockTable : public AcDbSymbolTable {
public:
    static AcDbBlockTable* cast(AcDbObject* o) { return dynamic_cast<AcDbBlockTable*>(o); }
    using AcDbSymbolTable::getAt;
    // The table must be open for read.
    Acad::ErrorStatus getAt(const std::u16string& name, AcDbBlockTableRecord*& rec,
                            AcDb::OpenMode mode, bool openErased = false) const;
};

class AcDbLayerTableRecord : public AcDbSymbolTableRecord {
public:
    using TableType = AcDbLayerTable;
    AcDbLayerTableRecord() = default;
    static AcDbLayerTableRecord* cast(AcDbObject* o) {
        return dynamic_cast<AcDbLayerTableRecord*>(o);
    }
    // 1 to 255; a new layer is white (7).
    Adesk::Int16 colorIndex() const { return color_; }
    Acad::ErrorStatus setColorIndex(Adesk::Int16 color);

private:
    Adesk::Int16 color_ = 7;
};

class AcDbLayerTable : public AcDbSymbolTable {
public:
    static AcDbLayerTable* cast(AcDbObject* o) { return dynamic_cast<AcDbLayerTable*>(o); }
    using AcDbSymbolTable::getAt;
    Acad::ErrorStatus getAt(const std::u16string& name, AcDbLayerTableRecord*& rec,
                            AcDb::OpenMode mode, bool openErased = false) const;
    // The table must be open for write; the record needs a valid name no
    // other layer has. On eOk the record is resident and open for write.
    Acad::ErrorStatus add(AcDbObjectId& id, AcDbLayerTableRecord* rec);
    Acad::ErrorStatus add(AcDbLayerTableRecord* rec);
};

class AcDbLinetypeTableRecord : public AcDbSymbolTableRecord {
public:
    AcDbLinetypeTableRecord() = default;
};
class AcDbLinetypeTable : public AcDbSymbolTable {};
