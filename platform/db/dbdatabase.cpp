/*
 * Builds the default drawing and finds its layers by position. The constructor makes the tables,
 * the fixed records and both spaces, taking every handle from one rising counter, so the order of
 * its statements is the order of the numbers. Layer lookups go from a name or an object to an
 * index into the layer table's records, the form in which the current layer is kept.
 */
#include "platform/db/dbdatabase.h"

AcDbDatabase::AcDbDatabase() {
    // Handles follow the order in which the DXF form lists the objects, so a
    // saved drawing reads in ascending handle order.
    blockTable_ = new AcDbBlockTable;
    layerTable_ = new AcDbLayerTable;
    linetypeTable_ = new AcDbLinetypeTable;
    // The counter starts at 1, so vportTable gets 1 and the linetype table 2; moving a line here
    // renumbers what follows.
    fixed_.vportTable = takeHandle();
    adoptFixed(linetypeTable_, nullptr);
    adoptFixed(layerTable_, nullptr);
    fixed_.styleTable = takeHandle();
    fixed_.viewTable = takeHandle();
    fixed_.ucsTable = takeHandle();
    fixed_.appidTable = takeHandle();
    fixed_.dimstyleTable = takeHandle();
    adoptFixed(blockTable_, nullptr);

    fixed_.vportActive = takeHandle();
    auto addFixed = [this](AcDbSymbolTable* table, AcDbSymbolTableRecord* rec,
                           const char16_t* name) {
        rec->name_ = name;
        rec->fixed_ = true;
        table->records_.push_back(rec);
        adoptFixed(rec, table);
    };
    for (const char16_t* name : {u"ByBlock", u"ByLayer", u"Continuous"})
        addFixed(linetypeTable_, new AcDbLinetypeTableRecord, name);
    // The first layer record, hence position 0, where clayer_ starts.
    addFixed(layerTable_, new AcDbLayerTableRecord, u"0");
    fixed_.styleStandard = takeHandle();
    fixed_.appidAcad = takeHandle();
    fixed_.dimstyleStandard = takeHandle();
    modelSpace_ = new AcDbBlockTableRecord;
    paperSpace_ = new AcDbBlockTableRecord;
    addFixed(blockTable_, modelSpace_, ACDB_MODEL_SPACE);
    addFixed(blockTable_, paperSpace_, ACDB_PAPER_SPACE);
    for (AcDbBlockTableRecord* block : {modelSpace_, paperSpace_}) {
        block->blockBeginHandle_ = takeHandle();
        block->blockEndHandle_ = takeHandle();
    }
    fixed_.rootDict = takeHandle();
    fixed_.groupDict = takeHandle();
}

AcDbDatabase::~AcDbDatabase() {
    delete blockTable_;
    delete layerTable_;
    delete linetypeTable_;
}

// Left closed: with the write flag still set, the first open for read or write would fail with
// eWasOpenedForWrite.
void AcDbDatabase::adoptFixed(AcDbObject* obj, AcDbObject* owner) {
    obj->makeResident(this, owner, takeHandle(), false);
}

Acad::ErrorStatus AcDbDatabase::getSymbolTable(AcDbBlockTable*& table, AcDb::OpenMode mode) const {
    return acdbOpenObject(table, blockTableId(), mode);
}

Acad::ErrorStatus AcDbDatabase::getSymbolTable(AcDbLayerTable*& table, AcDb::OpenMode mode) const {
    return acdbOpenObject(table, layerTableId(), mode);
}

long AcDbDatabase::layerIndexOf(const AcDbObject* layer) const {
    const auto& recs = layerTable_->records_;
    for (std::size_t i = 0; i < recs.size(); ++i)
        if (recs[i] == layer)
            return static_cast<long>(i);
    return -1;
}

long AcDbDatabase::layerIndexOf(const std::u16string& name) const {
    const AcDbSymbolTableRecord* rec = layerTable_->find(name);
    return rec != nullptr ? layerIndexOf(rec) : -1;
}

AcDbObjectId AcDbDatabase::clayer() const {
    return layerAt(clayer_)->objectId();
}

Acad::ErrorStatus AcDbDatabase::setClayer(AcDbObjectId layerId) {
    if (layerId.isNull())
        return Acad::eNullObjectId;
    if (layerId.database() != this)
        return Acad::eWrongDatabase;
    AcDbObject* obj = nullptr;
    // Notify mode lets a layer become current while others hold it for reading or writing, yet an
    // erased one is still refused.
    if (const auto es = acdbOpenObject(obj, layerId, AcDb::kForNotify); es != Acad::eOk)
        return es;
    const long index = layerIndexOf(obj);
    obj->close();
    // An object of this drawing that is not a layer record can be opened too, but it is not among
    // the layer records, so the search gives -1.
    if (index < 0)
        return Acad::eNotThatKindOfClass;
    clayer_ = static_cast<Adesk::UInt32>(index);
    return Acad::eOk;
}
