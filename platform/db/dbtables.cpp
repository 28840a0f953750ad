/*
 * Keeps the named records of a drawing and the entity list of each block, and frees both when
 * their owners go. A new record or entity passes a chain of checks, is pushed onto its owner's
 * list and only then made resident with a fresh handle, so a refusal leaves it with its maker.
 * Lookups by name scan the table for an ID, and the typed getters open the object through that ID.
 * Iterators walk a block by position and read its list live, while the list's storage comes from a
 * pool shared by the whole program under one mutex.
 */
#include "platform/db/dbtables.h"

#include "platform/base/bigarray.h"
#include "platform/base/casefold.h"
#include "platform/base/cores.h"
#include "platform/base/leakchecker.h"
#include "platform/db/dbdatabase.h"

#include <mutex>
#include <new>
#include <typeinfo>
#include <vector>

namespace {

// The address sanitizer gets the ordinary heap, so that it still sees every
// run's use after free.
#define CAD_ENTITY_LIST_RUNS (!MESHPORT_LEAK_CHECKER)

// Runs of 512 bytes (a deque's run of 64 pointers) out of blocks of 2 MB on
// a boundary of their own size, mapped from the system and kept for the
// life of the program; a freed run goes to a list for the next one taken.
class ListRuns {
public:
    // Divides a 2 MB block exactly, into 4096 runs, so next_ lands on end_ precisely and an
    // equality test is enough to see that a block is used up.
    static constexpr std::size_t kRun = 512;

    // Prefers the run freed last and cuts a new one from the current block only when the free list
    // is empty.
    void* take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_ != nullptr) {
            Free* f = free_;
            free_ = f->next;
            return f;
        }
        // Both pointers start as null, so the very first call also comes through here and maps a
        // block.
        if (next_ == end_) {
            unsigned char* block = cadmem::MapHugeBlocks(1);
            next_ = block;
            end_ = block + cadmem::kHugePage;
        }
        void* p = next_;
        next_ += kRun;
        return p;
    }
    // The link is written into the freed run itself, so giving back needs no allocation and can
    // stay noexcept. It overwrites the run's first bytes, which the list must no longer be using.
    void give(void* p) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        Free* f = static_cast<Free*>(p);
        f->next = free_;
        free_ = f;
    }

private:
    struct Free {
        Free* next;
    };
    std::mutex mutex_;
    unsigned char* next_ = nullptr;
    unsigned char* end_ = nullptr;
    Free* free_ = nullptr;
};

// Never destroyed: a drawing that lives in a static is freed after every
// static of this file.
ListRuns& listRuns() {
    static ListRuns* const runs = new ListRuns;
    return *runs;
}

// The characters a DXF reader would take for syntax in a table name.
bool isValidName(const std::u16string& name) {
    // The size is in UTF-16 units, so a character outside the basic plane counts as two of the
    // 255.
    if (name.empty() || name.size() > 255)
        return false;
    for (char16_t c : name)
        if (c < 0x20 || c == 0x7f ||
            std::u16string_view(u"<>/\\\":;?*|=`").find(c) != std::u16string_view::npos)
            return false;
    return true;
}

} // namespace

void* AcDbEntityListRuns::take(std::size_t bytes) {
    // The byte count alone chooses the source, and give() repeats the same test, so a run must be
    // given back with the size it was taken with; otherwise it would reach the wrong heap.
    if (!CAD_ENTITY_LIST_RUNS || bytes != ListRuns::kRun)
        return ::operator new(bytes);
    return listRuns().take();
}

void AcDbEntityListRuns::give(void* p, std::size_t bytes) noexcept {
    // The pool writes its link through the pointer, so null has to stop here.
    if (p == nullptr)
        return;
    if (!CAD_ENTITY_LIST_RUNS || bytes != ListRuns::kRun) {
        ::operator delete(p);
        return;
    }
    listRuns().give(p);
}

// ---- records and tables ---------------------------------------------------------

Acad::ErrorStatus AcDbSymbolTableRecord::getName(std::u16string& name) const {
    if (const auto es = checkReadable(); es != Acad::eOk)
        return es;
    name = name_;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbSymbolTableRecord::setName(const std::u16string& name) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    if (fixed_)
        return Acad::eNotApplicable;
    if (!isValidName(name))
        return Acad::eInvalidSymbolTableName;
    // A record without an owner has no table to clash with yet; addRecord makes the duplicate test
    // when it joins one.
    if (owner_ != nullptr) {
        const AcDbSymbolTableRecord* other = static_cast<AcDbSymbolTable*>(owner_)->find(name);
        // Finding the record itself is no clash, which lets a name change only in case, as from
        // "Walls" to "WALLS".
        if (other != nullptr && other != this)
            return Acad::eDuplicateRecordName;
    }
    name_ = name;
    return Acad::eOk;
}

AcDbSymbolTable::~AcDbSymbolTable() {
    for (AcDbSymbolTableRecord* rec : records_)
        delete rec;
}

// A linear scan that asks neither for open state nor for erasure; getAt adds both checks for its
// callers. Returns null when no name matches.
AcDbSymbolTableRecord* AcDbSymbolTable::find(const std::u16string& name) const {
    for (AcDbSymbolTableRecord* rec : records_)
        if (SameNoCase(rec->name_, name))
            return rec;
    return nullptr;
}

bool AcDbSymbolTable::has(const std::u16string& name) const {
    return find(name) != nullptr;
}

Acad::ErrorStatus AcDbSymbolTable::getAt(const std::u16string& name, AcDbObjectId& id,
                                         bool getErased) const {
    id.setNull();
    if (const auto es = checkReadable(); es != Acad::eOk)
        return es;
    const AcDbSymbolTableRecord* rec = find(name);
    if (rec == nullptr || (rec->isErased() && !getErased))
        return Acad::eKeyNotFound;
    id = rec->objectId();
    return Acad::eOk;
}

Acad::ErrorStatus AcDbSymbolTable::getRecord(const std::u16string& name, AcDbObject*& rec,
                                             AcDb::OpenMode mode, bool openErased) const {
    rec = nullptr;
    AcDbObjectId id;
    // The same flag serves the lookup and the opening, so an erased record is either let through
    // by both or already refused here as not found.
    if (const auto es = getAt(name, id, openErased); es != Acad::eOk)
        return es;
    return acdbOpenObject(rec, id, mode, openErased);
}

Acad::ErrorStatus AcDbSymbolTable::addRecord(AcDbObjectId& id, AcDbSymbolTableRecord* rec) {
    id.setNull();
    if (rec == nullptr)
        return Acad::eNullEntityPointer;
    if (db_ == nullptr || !isResident())
        return Acad::eNoDatabase;
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    // Belonging to any table is enough to refuse the record, since each table deletes what it
    // lists and a shared record would be deleted twice.
    if (rec->isResident() || rec->owner_ != nullptr)
        return Acad::eAlreadyInDb;
    if (!isValidName(rec->name_))
        return Acad::eInvalidSymbolTableName;
    if (find(rec->name_) != nullptr)
        return Acad::eDuplicateRecordName;
    try {
        // Comes before makeResident because it is the step that can run out of memory: on failure
        // no handle has been taken and the record is unchanged.
        records_.push_back(rec);
    } catch (const std::bad_alloc&) {
        return Acad::eOutOfMemory;
    }
    rec->makeResident(db_, this, db_->takeHandle(), true);
    id = rec->objectId();
    return Acad::eOk;
}

// ---- blocks -----------------------------------------------------------------------

AcDbBlockTableRecord::~AcDbBlockTableRecord() {
    // A block of a million faces is freed on the processor's cores: faces
    // and lines (of exactly the platform's classes, whose end frees nothing
    // but their own memory) go on the thread that meets them; every other
    // kind is left for this thread, which deletes them in their order.
    const std::size_t count = entities_.size();
    const std::size_t runs = cadcores::Parts(count, std::size_t(1) << 16);
    if (runs <= 1) {
        for (AcDbEntity* e : entities_)
            delete e;
        return;
    }
    // One list for each run, so the threads collect into separate vectors and need no lock.
    std::vector<std::vector<AcDbEntity*>> others(runs);
    cadcores::InParts(count, runs, [&](std::size_t r, std::size_t from, std::size_t to) {
        for (auto it = entities_.begin() + std::ptrdiff_t(from),
                  end = entities_.begin() + std::ptrdiff_t(to);
             it != end; ++it) {
            AcDbEntity* e = *it;
            // Applying typeid to a null pointer's target throws, whereas the plain loop above can
            // hand null to delete without harm.
            if (e == nullptr)
                continue;
            // Compares the exact dynamic type, so a class derived from a face or line, whose
            // destructor may do more, is kept for this thread.
            const std::type_info& type = typeid(*e);
            if (type == typeid(AcDbFace) || type == typeid(AcDbLine)) {
                delete e;
                continue;
            }
            try {
                others[r].push_back(e);
            } catch (const std::bad_alloc&) {
                delete e; // rather here than never
            }
        }
    });
    for (const std::vector<AcDbEntity*>& run : others)
        for (AcDbEntity* e : run)
            delete e;
}

Acad::ErrorStatus AcDbBlockTableRecord::appendAcDbEntity(AcDbObjectId& id, AcDbEntity* entity) {
    id.setNull();
    if (db_ == nullptr || !isResident())
        return Acad::eNoDatabase;
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    if (entity == nullptr)
        return Acad::eNullEntityPointer;
    if (entity->isResident() || entity->owner_ != nullptr)
        return Acad::eAlreadyInDb;
    // Mesh parts live only inside their mesh. The kinds of the platform say
    // so without a walk through the class hierarchy (which compares type
    // names, a cost that a million faces feel); a kind of another maker's
    // is asked.
    const AcDbEntity::Kind kind = entity->kind_;
    if (kind == AcDbEntity::Kind::Vertex || kind == AcDbEntity::Kind::FaceRecord ||
        (kind == AcDbEntity::Kind::Other && AcDbVertex::cast(entity) != nullptr))
        return Acad::eNotApplicable;
    // An entity may know its database before it is appended, for example after taking defaults
    // from it; its layer and linetype are positions in that database's tables and would mean
    // something else in another.
    if (entity->db_ != nullptr && entity->db_ != db_)
        return Acad::eWrongDatabase;
    // An optional hook that can refuse the entity. It is asked after the other checks and before
    // the list changes, so its error also leaves the entity untouched.
    if (db_->appendFault_) {
        if (const auto es = db_->appendFault_(*entity); es != Acad::eOk)
            return es;
    }
    try {
        entities_.push_back(entity);
    } catch (const std::bad_alloc&) {
        return Acad::eOutOfMemory;
    }
    // Follows the push, so the entity becomes resident only once the block's list holds it.
    entity->makeResident(db_, this, db_->takeHandle(), true);
    id = entity->objectId();
    return Acad::eOk;
}

Acad::ErrorStatus AcDbBlockTableRecord::appendAcDbEntity(AcDbEntity* entity) {
    AcDbObjectId id;
    return appendAcDbEntity(id, entity);
}

Acad::ErrorStatus AcDbBlockTableRecord::newIterator(AcDbBlockTableRecordIterator*& it,
                                                    bool atBeginning, bool skipDeleted) const {
    it = nullptr;
    if (const auto es = checkReadable(); es != Acad::eOk)
        return es;
    // The block keeps no record of its iterators: the caller deletes this one, and must not use it
    // after the block is gone.
    it = new AcDbBlockTableRecordIterator(this, skipDeleted);
    it->start(atBeginning);
    return Acad::eOk;
}

void AcDbBlockTableRecordIterator::skip(bool forward) {
    // The end position means done in both directions, because an unsigned position cannot go below
    // 0. With three entities and the first erased, a backward step from 1 reaches 0, finds it
    // erased and sets the position to 3, which ends the walk.
    while (!done() && skipDeleted_ && block_->entities_[pos_]->isErased()) {
        if (forward)
            ++pos_;
        else if (pos_ == 0)
            pos_ = end();
        else
            --pos_;
    }
}

void AcDbBlockTableRecordIterator::start(bool atBeginning) {
    // With five entities a backward walk starts at 4; in an empty block position 0 equals the end,
    // so done() holds at once.
    pos_ = atBeginning || end() == 0 ? 0 : end() - 1;
    skip(atBeginning);
}

void AcDbBlockTableRecordIterator::step(bool forward, bool skipDeleted) {
    if (done())
        return;
    if (forward)
        ++pos_;
    else if (pos_ == 0)
        pos_ = end();
    else
        --pos_;
    // Replaces the choice given to newIterator, so a walk that wants erased entities has to pass
    // false at every step, the default being true.
    skipDeleted_ = skipDeleted;
    skip(forward);
}

Acad::ErrorStatus AcDbBlockTableRecordIterator::getEntityId(AcDbObjectId& id) const {
    if (done()) {
        id.setNull();
        return Acad::eInvalidInput;
    }
    id = block_->entities_[pos_]->objectId();
    return Acad::eOk;
}

Acad::ErrorStatus AcDbBlockTableRecordIterator::getEntity(AcDbEntity*& entity, AcDb::OpenMode mode,
                                                          bool openErased) const {
    entity = nullptr;
    AcDbObjectId id;
    if (const auto es = getEntityId(id); es != Acad::eOk)
        return es;
    return acdbOpenObject(entity, id, mode, openErased);
}

Acad::ErrorStatus AcDbBlockTable::getAt(const std::u16string& name, AcDbBlockTableRecord*& rec,
                                        AcDb::OpenMode mode, bool openErased) const {
    AcDbObject* obj = nullptr;
    const Acad::ErrorStatus es = getRecord(name, obj, mode, openErased);
    // The cast is unchecked and relies on this table holding block records only. After a failed
    // lookup obj is still null, and so is rec.
    rec = static_cast<AcDbBlockTableRecord*>(obj);
    return es;
}

// ---- layers -----------------------------------------------------------------------

Acad::ErrorStatus AcDbLayerTableRecord::setColorIndex(Adesk::Int16 color) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    // An entity's 0 (ByBlock) and 256 (ByLayer) are refused: a layer needs a palette colour of its
    // own, as it is what ByLayer refers to.
    if (color < 1 || color > 255)
        return Acad::eInvalidInput;
    color_ = color;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbLayerTable::getAt(const std::u16string& name, AcDbLayerTableRecord*& rec,
                                        AcDb::OpenMode mode, bool openErased) const {
    AcDbObject* obj = nullptr;
    const Acad::ErrorStatus es = getRecord(name, obj, mode, openErased);
    rec = static_cast<AcDbLayerTableRecord*>(obj);
    return es;
}

Acad::ErrorStatus AcDbLayerTable::add(AcDbObjectId& id, AcDbLayerTableRecord* rec) {
    // Taking only layer records here is what getAt's unchecked cast depends on.
    return addRecord(id, rec);
}

Acad::ErrorStatus AcDbLayerTable::add(AcDbLayerTableRecord* rec) {
    AcDbObjectId id;
    return add(id, rec);
}

std::size_t AcDbBlockTableRecord::entitiesAt(std::size_t first, std::size_t count,
                                             AcDbEntity** out) const {
    if (checkReadable() != Acad::eOk)
        return 0;
    const std::size_t n = entities_.size();
    // Comparing i - first with count avoids the sum first + count, which could overflow for a very
    // large count. With 12 entities, first 10 and count 4, entities 10 and 11 go to out[0] and
    // out[1] and 12 is returned, so the caller works out from the total how many slots were
    // filled. A first at or past the end copies nothing.
    for (std::size_t i = first; i < n && i - first < count; ++i)
        out[i - first] = entities_[i];
    return n;
}
