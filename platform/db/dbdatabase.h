// The drawing database: owns every resident object, hands out handles, holds
// the symbol tables and the current settings, and saves itself as DXF.
#pragma once

#include "platform/db/dbcore.h"
#include "platform/db/dbentity.h"
#include "platform/db/dbtables.h"

#include "platform/db/acarray.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

using AcDbObjectIdArray = AcArray<AcDbObjectId>;

namespace AcDb {
// What a clone does with a named record the destination already has.
enum DuplicateRecordCloning {
    kDrcNotApplicable = 0,
    kDrcIgnore = 1,
    kDrcReplace = 2,
    kDrcXrefMangleName = 3,
    kDrcMangleName = 4,
    kDrcUnmangleName = 5,
};
} // namespace AcDb

// A source object and its copy.
class AcDbIdPair {
public:
    AcDbIdPair() = default;
    AcDbIdPair(AcDbObjectId key, AcDbObjectId value, bool isCloned)
        : key_(key), value_(value), cloned_(isCloned) {}
    AcDbObjectId key() const { return key_; }
    AcDbObjectId value() const { return value_; }
    bool isCloned() const { return cloned_; }

private:
    AcDbObjectId key_, value_;
    bool cloned_ = false;
};

// The pairs of one clone operation, in the order the copies were made. The
// first pair is kept inline: a window that copies entities one call at a
// time makes a mapping of one pair a million times.
class AcDbIdMapping {
public:
    void assign(const AcDbIdPair& pair) {
        if (count_ == 0)
            first_ = pair;
        else
            more_.push_back(pair);
        ++count_;
    }
    // The pair whose key is the id; false when there is none.
    bool compute(AcDbIdPair& pair) const;
    AcDbDatabase* destDb() const { return dest_; }

private:
    friend class AcDbIdMappingIter;
    friend class AcDbDatabase;
    std::size_t size() const { return count_; }
    const AcDbIdPair& at(std::size_t i) const { return i == 0 ? first_ : more_[i - 1]; }
    std::size_t count_ = 0;
    AcDbIdPair first_;
    std::vector<AcDbIdPair> more_;
    AcDbDatabase* dest_ = nullptr;
};

class AcDbIdMappingIter {
public:
    explicit AcDbIdMappingIter(const AcDbIdMapping& map) : map_(map) {}
    Acad::ErrorStatus iterateOn(const AcDbIdMapping&) { return Acad::eOk; }
    void start() { pos_ = 0; }
    bool done() const { return pos_ >= map_.size(); }
    bool next() {
        ++pos_;
        return !done();
    }
    bool getMap(AcDbIdPair& pair) const {
        if (done())
            return false;
        pair = map_.at(pos_);
        return true;
    }

private:
    const AcDbIdMapping& map_;
    std::size_t pos_ = 0;
};

class AcDbDatabase {
public:
    // A new drawing: model and paper space, layer "0" (current), the
    // linetypes ByBlock, ByLayer and Continuous, and the fixed records the
    // DXF form needs.
    AcDbDatabase();
    // Every database here is built with the default drawing and belongs to
    // no document; the arguments are the host's.
    explicit AcDbDatabase(bool buildDefaultDrawing, bool noDocument = false);
    AcDbDatabase(const AcDbDatabase&) = delete;
    AcDbDatabase& operator=(const AcDbDatabase&) = delete;
    // Deletes every object it owns; ids from it are dead afterwards.
    ~AcDbDatabase();

    AcDbObjectId blockTableId() const { return blockTable_->objectId(); }
    AcDbObjectId layerTableId() const { return layerTable_->objectId(); }
    AcDbObjectId linetypeTableId() const { return linetypeTable_->objectId(); }
    Acad::ErrorStatus getSymbolTable(AcDbBlockTable*& table, AcDb::OpenMode mode) const;
    Acad::ErrorStatus getSymbolTable(AcDbLayerTable*& table, AcDb::OpenMode mode) const;
    Acad::ErrorStatus getBlockTable(AcDbBlockTable*& table, AcDb::OpenMode mode) const {
        return getSymbolTable(table, mode);
    }
    Acad::ErrorStatus getLayerTable(AcDbLayerTable*& table, AcDb::OpenMode mode) const {
        return getSymbolTable(table, mode);
    }

    // The current layer: what setDatabaseDefaults gives a new entity.
    AcDbObjectId clayer() const;
    Acad::ErrorStatus setClayer(AcDbObjectId layerId);
    // The other defaults, fixed for this host: colour and linetype ByLayer,
    // line weight ByLayer, linetype scale 1.
    Adesk::UInt16 cecolorIndex() const { return 256; }
    AcDb::LineWeight celweight() const { return AcDb::kLnWtByLayer; }
    double celtscale() const { return 1.0; }

    // The drawing keeps no undo record here; the flag is kept for callers
    // that ask.
    void disableUndoRecording(bool disable) { undoDisabled_ = disable; }
    bool undoRecordingDisabled() const { return undoDisabled_; }

    // The box of model space's entities that are not erased, kept until the
    // next updateExt; an empty drawing's box is the empty AcDbExtents.
    Acad::ErrorStatus updateExt(bool exact = false);
    AcGePoint3d extmin() const { return ext_.minPoint(); }
    AcGePoint3d extmax() const { return ext_.maxPoint(); }

    // Copies the entities of another (or this) drawing into the block
    // record owner of this drawing. Each copy is recorded in the mapping as
    // (source, copy, cloned); ids that are not entities, or erased, are left
    // out. A copy's layer is the one of the same name here, made with the
    // source layer's colour when this drawing lacks it.
    Acad::ErrorStatus wblockCloneObjects(const AcDbObjectIdArray& ids, AcDbObjectId owner,
                                         AcDbIdMapping& mapping, AcDb::DuplicateRecordCloning drc,
                                         bool deferXlation = false);

    // Above every handle given out so far.
    AcDbHandle handseed() const { return AcDbHandle(nextHandle_); }

    // Writes the drawing as ASCII DXF R2000 through a temporary file beside
    // the target, renamed over it at the end; on any failure the temporary
    // file is removed, an existing target is left as it was, and the status
    // says why (eOutOfDisk, eFileAccessErr, eFileSystemErr, ...), and
    // *osError the cause in the terms of cadfs::ReplaceErrorText. A device,
    // FIFO or socket is never written (eNotApplicable); a link is followed.
    Acad::ErrorStatus saveAsDxf(const std::u16string& path, int* osError = nullptr) const;

    // Test hook: before every append the function is asked; any status but
    // eOk makes the append fail with it, leaving the entity with its maker.
    using AppendFault = std::function<Acad::ErrorStatus(const AcDbEntity&)>;
    void setAppendFaultForTesting(AppendFault fault) { appendFault_ = std::move(fault); }

private:
    friend class AcDbEntity;
    friend class AcDbBlockTableRecord;
    friend class AcDbSymbolTable;
    friend class AcDbPolyFaceMesh;
    friend class DxfWriter;

    Adesk::UInt32 takeHandle() { return static_cast<Adesk::UInt32>(nextHandle_++); }
    void adoptFixed(AcDbObject* obj, AcDbObject* owner);
    AcDbLayerTableRecord* layerAt(Adesk::UInt32 index) const {
        return static_cast<AcDbLayerTableRecord*>(layerTable_->records_[index]);
    }
    // Position of a layer record in the layer table, or -1.
    long layerIndexOf(const AcDbObject* layer) const;
    long layerIndexOf(const std::u16string& name) const;
    // Grows a box by the entities that are not erased.
    struct Bounds;
    using EntityIt = AcDbEntityList::const_iterator;
    static void addExtents(EntityIt first, EntityIt last, Bounds& box);
    // A copy's header: this drawing and the layer given, and the source's
    // colour, linetype, line weight, linetype scale and visibility.
    void copyHeader(const AcDbEntity& src, AcDbEntity& copy, Adesk::UInt32 layer);
    // The layer of this drawing with the name of the source entity's layer,
    // made with its colour when missing; -1 when none can be made.
    long copyLayer(const AcDbEntity& src);

    Adesk::UInt64 nextHandle_ = 1;
    AcDbBlockTable* blockTable_ = nullptr;
    AcDbLayerTable* layerTable_ = nullptr;
    AcDbLinetypeTable* linetypeTable_ = nullptr;
    AcDbBlockTableRecord* modelSpace_ = nullptr;
    AcDbBlockTableRecord* paperSpace_ = nullptr;
    Adesk::UInt32 clayer_ = 0;      // position in the layer table
    Adesk::UInt32 copiedLayer_ = 0; // where the last entity copied in went
    // Handles of the records the DXF form needs but the drawing never uses:
    // the other tables, their fixed records, and the root dictionaries.
    struct FixedHandles {
        Adesk::UInt32 vportTable, vportActive, styleTable, styleStandard, viewTable, ucsTable,
            appidTable, appidAcad, dimstyleTable, dimstyleStandard, rootDict, groupDict;
    } fixed_{};
    AppendFault appendFault_;
    bool undoDisabled_ = false;
    AcDbExtents ext_;
};

// Opens a symbol table record for one scope: by name (the table is opened
// for read just long enough to find it) or by id; closes it when it goes.
template <class T> class AcDbSymbolTableRecordPointer {
public:
    AcDbSymbolTableRecordPointer() = default;
    AcDbSymbolTableRecordPointer(const std::u16string& name, AcDbDatabase* db, AcDb::OpenMode mode,
                                 bool openErased = false) {
        status_ = open(name, db, mode, openErased);
    }
    AcDbSymbolTableRecordPointer(AcDbObjectId id, AcDb::OpenMode mode, bool openErased = false) {
        status_ = open(id, mode, openErased);
    }
    AcDbSymbolTableRecordPointer(const AcDbSymbolTableRecordPointer&) = delete;
    AcDbSymbolTableRecordPointer& operator=(const AcDbSymbolTableRecordPointer&) = delete;
    ~AcDbSymbolTableRecordPointer() { close(); }

    Acad::ErrorStatus open(const std::u16string& name, AcDbDatabase* db, AcDb::OpenMode mode,
                           bool openErased = false) {
        close();
        if (db == nullptr)
            return status_ = Acad::eNoDatabase;
        typename T::TableType* table = nullptr;
        Acad::ErrorStatus es = db->getSymbolTable(table, AcDb::kForRead);
        if (es == Acad::eOk) {
            es = table->getAt(name, record_, mode, openErased);
            table->close();
        }
        return status_ = es;
    }
    Acad::ErrorStatus open(AcDbObjectId id, AcDb::OpenMode mode, bool openErased = false) {
        close();
        return status_ = acdbOpenObject(record_, id, mode, openErased);
    }
    Acad::ErrorStatus close() {
        if (record_ == nullptr)
            return Acad::eNullObjectId;
        const Acad::ErrorStatus es = record_->close();
        record_ = nullptr;
        status_ = Acad::eNullObjectId;
        return es;
    }

    Acad::ErrorStatus openStatus() const { return status_; }
    T* object() const { return record_; }
    T* operator->() const { return record_; }
    explicit operator bool() const { return record_ != nullptr; }

private:
    T* record_ = nullptr;
    Acad::ErrorStatus status_ = Acad::eNullObjectId;
};
