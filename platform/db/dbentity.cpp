#include "platform/db/dbentity.h"

#include "platform/base/bigarray.h"
#include "platform/base/cores.h"
#include "platform/base/leakchecker.h"
#include "platform/db/dbdatabase.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

#define CAD_ENTITY_BLOCKS (!MESHPORT_LEAK_CHECKER)

// Objects of one size carved out of blocks of two megabytes: no allocator
// header per object and no search on the way in or out. A freed object's
// room goes to a list for the next one of its kind; the blocks stay for the
// life of the program, mapped from the system (the allocator's counts leave
// them out). The address sanitizer gets the ordinary heap, so that it still
// sees every object's use after free.
//
// Every thread keeps a run of fresh rooms and a list of freed ones of its
// own, so that making and freeing a face takes no lock: a drawing of a
// million faces is made, copied and freed one call at a time. The shared
// state is touched once per run (a few hundred rooms) and when a thread
// ends, which hands its rooms back for any thread to take.
template <std::size_t Size> class EntityBlocks {
public:
    // A free room; the first of a list handed back by a thread also links
    // the next such list and knows its own last room.
    struct Free {
        Free* next;
        Free* nextList;
        Free* last;
    };
    static_assert(sizeof(Free) <= Size);
    // What one thread holds.
    struct Cache {
        Free* free = nullptr;
        Free* last = nullptr; // of the list above, to hand it on whole
        unsigned char* next = nullptr;
        unsigned char* end = nullptr;
    };

    void* take(Cache& c) {
        if (c.free != nullptr) {
            Free* f = c.free;
            c.free = f->next;
            if (c.free == nullptr)
                c.last = nullptr;
            return f;
        }
        if (c.next == c.end)
            refill(c);
        if (c.free != nullptr)
            return take(c);
        void* p = c.next;
        c.next += Size;
        return p;
    }
    static void give(Cache& c, void* p) noexcept {
        Free* f = static_cast<Free*>(p);
        f->next = c.free;
        if (c.free == nullptr)
            c.last = f;
        c.free = f;
    }
    // A thread's rooms back to the shared state, for whichever thread asks
    // next: its freed list whole, and the rest of its run.
    void handBack(Cache& c) noexcept {
        while (c.next != c.end) {
            give(c, c.next);
            c.next += Size;
        }
        if (c.free == nullptr)
            return;
        c.free->last = c.last;
        std::lock_guard<std::mutex> lock(mutex_);
        c.free->nextList = free_;
        free_ = c.free;
        c.free = c.last = nullptr;
    }
    // For a thread whose own cache is gone (its end has begun).
    void* takeShared() {
        Cache c;
        refill(c);
        void* p = take(c);
        handBack(c);
        return p;
    }
    void giveShared(void* p) noexcept {
        Cache c;
        give(c, p);
        handBack(c);
    }

    // Room for count more objects than the blocks hold now, mapped at once
    // and first touched on helper threads while the caller goes on: the
    // system's clearing of a fresh page costs its first toucher more than
    // the writes that follow. A block is handed out only once its helper
    // is done with it; a caller that runs ahead of the helpers maps blocks
    // of its own meanwhile.
    void reserve(std::size_t count) {
        constexpr std::size_t perBlock = kBlock / Size;
        // A few helpers, and none on a single core, where the caller's own
        // touches cost no more.
        const std::size_t helpers = std::min<std::size_t>(4, cadcores::Cores() - 1);
        unsigned char* first = nullptr;
        std::size_t blocks = 0;
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            // Freed rooms are taken first, and their pages are no longer
            // fresh: while any wait here nothing is mapped ahead, or it
            // would lie unused beside them.
            const std::size_t have =
                std::size_t(end_ - next_) / Size + (ready_.size() + touching_) * perBlock;
            if (count <= have || free_ != nullptr)
                return;
            blocks = (count - have + perBlock - 1) / perBlock;
            // The helpers' hand-over must not fail for want of memory.
            ready_.reserve(ready_.size() + touching_ + blocks);
            first = mapBlocks(blocks);
            touching_ += blocks;
        } catch (const std::bad_alloc&) {
            return; // ahead of need: the objects take their room as they come
        }
        if (helpers == 0) {
            for (std::size_t b = 0; b < blocks; ++b)
                ready(first + b * kBlock);
            return;
        }
        const std::size_t parts = std::min(helpers, blocks);
        for (std::size_t h = 0; h < parts; ++h) {
            const std::size_t from = blocks * h / parts, to = blocks * (h + 1) / parts;
            try {
                std::thread([this, first, from, to] {
                    for (std::size_t b = from; b < to; ++b)
                        touched(first + b * kBlock);
                }).detach();
            } catch (const std::system_error&) {
                for (std::size_t b = from; b < to; ++b)
                    ready(first + b * kBlock);
            }
        }
    }

private:
    static constexpr std::size_t kBlock = std::size_t(2) << 20;
    // Rooms a thread takes from the shared state at a time.
    static constexpr std::size_t kRun = 512;

    // A list that a thread handed back first, else a run of fresh rooms.
    void refill(Cache& c) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_ != nullptr) {
            c.free = free_;
            c.last = free_->last;
            free_ = free_->nextList;
            return;
        }
        if (next_ == end_) {
            unsigned char* block = nullptr;
            if (!ready_.empty()) {
                block = ready_.back();
                ready_.pop_back();
            } else {
                block = mapBlocks(1);
            }
            next_ = block;
            end_ = block + kBlock / Size * Size;
        }
        c.next = next_;
        c.end = next_ + std::min<std::size_t>(kRun * Size, std::size_t(end_ - next_));
        next_ = c.end;
    }

    // Blocks on a boundary of their own size, one after the other.
    static unsigned char* mapBlocks(std::size_t blocks) {
        static_assert(kBlock == cadmem::kHugePage);
        return cadmem::MapHugeBlocks(blocks);
    }

    std::mutex mutex_;
    unsigned char* next_ = nullptr;
    unsigned char* end_ = nullptr;
    Free* free_ = nullptr; // lists handed back, linked by nextList
    // Blocks that reserve mapped: those its helpers have touched, and how
    // many they are still at.
    std::vector<unsigned char*> ready_;
    std::size_t touching_ = 0;

    // A fresh block's pages faulted in by writing them (a huge page takes
    // one write; without them, each small page its own).
    void touched(unsigned char* block) {
        for (std::size_t at = 0; at < kBlock; at += 4096)
            static_cast<volatile unsigned char*>(block)[at] = 0;
        ready(block);
    }
    void ready(unsigned char* block) {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back(block);
        --touching_;
    }
};

// Never destroyed: a drawing that lives in a static is freed after every
// static of this file.
template <std::size_t Size> EntityBlocks<Size>& entityBlocks() {
    static EntityBlocks<Size>* const blocks = new EntityBlocks<Size>;
    return *blocks;
}

// This thread's rooms of one size. Plain data, so that reaching it costs no
// check of a first use (and, in the platform's library, which every program
// loads at its start, no call either); what hands the rooms back when the
// thread ends is set up the first time the thread holds any.
template <std::size_t Size> struct ThreadRooms {
    typename EntityBlocks<Size>::Cache cache;
    bool handsBack = false; // the thread's end will hand them back
    bool gone = false;      // it has: rooms go to the shared state directly
};
template <std::size_t Size>
constinit thread_local ThreadRooms<Size> tRooms __attribute__((tls_model("initial-exec")));

template <std::size_t Size> struct HandBackAtEnd {
    ~HandBackAtEnd() {
        ThreadRooms<Size>& rooms = tRooms<Size>;
        entityBlocks<Size>().handBack(rooms.cache);
        rooms.handsBack = false;
        rooms.gone = true;
    }
};

template <std::size_t Size> [[gnu::noinline]] void handBackAtEnd(ThreadRooms<Size>& rooms) {
    thread_local HandBackAtEnd<Size> atEnd;
    (void)atEnd;
    rooms.handsBack = true;
}

template <class T> [[gnu::noinline]] void* takeEntityRoomSlowly(std::size_t size) {
    if (!CAD_ENTITY_BLOCKS || size != sizeof(T))
        return ::operator new(size);
    ThreadRooms<sizeof(T)>& rooms = tRooms<sizeof(T)>;
    if (!rooms.handsBack) [[unlikely]] {
        if (rooms.gone)
            return entityBlocks<sizeof(T)>().takeShared();
        handBackAtEnd(rooms);
    }
    return entityBlocks<sizeof(T)>().take(rooms.cache);
}

// The usual case inline, the next fresh room of this thread's run (what
// take() would hand out); everything else out of line.
template <class T> [[gnu::always_inline]] inline void* takeEntityRoom(std::size_t size) {
    static_assert(alignof(T) <= alignof(std::max_align_t));
    if (CAD_ENTITY_BLOCKS && size == sizeof(T)) {
        ThreadRooms<sizeof(T)>& rooms = tRooms<sizeof(T)>;
        typename EntityBlocks<sizeof(T)>::Cache& c = rooms.cache;
        if (rooms.handsBack && c.free == nullptr && c.next != c.end) [[likely]] {
            void* p = c.next;
            c.next += sizeof(T);
            return p;
        }
    }
    return takeEntityRoomSlowly<T>(size);
}

template <class T> void giveEntityRoom(void* p, std::size_t size) noexcept {
    if (p == nullptr)
        return;
    if (!CAD_ENTITY_BLOCKS || size != sizeof(T)) {
        ::operator delete(p);
        return;
    }
    ThreadRooms<sizeof(T)>& rooms = tRooms<sizeof(T)>;
    if (!rooms.handsBack) [[unlikely]] {
        if (rooms.gone) {
            entityBlocks<sizeof(T)>().giveShared(p);
            return;
        }
        handBackAtEnd(rooms);
    }
    EntityBlocks<sizeof(T)>::give(rooms.cache, p);
}

} // namespace

#if defined(__x86_64__)
// What a face and a line cost in the drawing, beside their slots in the
// block's list.
static_assert(sizeof(AcDbFace) == 88);
static_assert(sizeof(AcDbLine) == 80);
#endif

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
    : AcDbEntity(Kind::Face) {
    setCorners({p0, p1, p2, p3});
    const bool vis[4] = {e0vis, e1vis, e2vis, e3vis};
    for (int i = 0; i < 4; ++i)
        if (!vis[i])
            bits_ |= edgeBit(i);
}

AcDbFace* AcDbFace::duplicateGeometry() const {
    // What new AcDbFace() does, with the room taken here rather than
    // through a call to the class's operator new.
    auto* copy = ::new (takeEntityRoom<AcDbFace>(sizeof(AcDbFace))) AcDbFace();
    copy->bits_ = static_cast<Adesk::UInt8>(bits_ & ~kInvisible);
    if (bits_ & kWide) {
        const AcGePoint3d* wide = HeldPoints(store_);
        auto* own = new AcGePoint3d[4];
        std::copy(wide, wide + 4, own);
        std::memcpy(copy->store_, &own, sizeof own);
    } else {
        std::memcpy(copy->store_, store_, sizeof store_);
    }
    return copy;
}

void AcDbFace::reserve(std::size_t count) {
    if (CAD_ENTITY_BLOCKS)
        entityBlocks<sizeof(AcDbFace)>().reserve(count);
}

void* AcDbFace::operator new(std::size_t size) {
    return takeEntityRoom<AcDbFace>(size);
}

void AcDbFace::operator delete(void* p, std::size_t size) noexcept {
    giveEntityRoom<AcDbFace>(p, size);
}

AcDbFace::~AcDbFace() {
    if (bits_ & kWide) {
        delete[] HeldPoints(store_);
    }
}

namespace {

// The float that gives back exactly v, zero's sign included.
inline bool asFloat(double v, float& f) {
    const bool fits = std::fabs(v) <= double(std::numeric_limits<float>::max());
    f = fits ? static_cast<float>(v) : 0.0f; // a larger value (or not a number) has no float
    return fits && std::bit_cast<std::uint64_t>(double(f)) == std::bit_cast<std::uint64_t>(v);
}

bool sameBits(const AcGePoint3d& a, const AcGePoint3d& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A matrix that moves a finite point nowhere, in the exact arithmetic of
// AcGePoint3d::transformBy: ones on the diagonal, zeros of either sign
// elsewhere and no negative zero in the shift, so that every coordinate c
// becomes c + 0 (which only turns -0 into 0).
bool movesNothing(const AcGeMatrix3d& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const double e = m.entry[r][c];
            if (e != (r == c ? 1.0 : 0.0))
                return false;
        }
    for (int r = 0; r < 3; ++r)
        if (std::signbit(m.entry[r][3]))
            return false;
    return true;
}

} // namespace

void AcDbFace::setCorners(const AcGePoint3d (&p)[4]) {
    float f[9];
    // Every coordinate is looked at, with no early way out to branch on.
    int floats = 1;
    for (int i = 0; i < 3; ++i) {
        floats &= int(asFloat(p[i].x, f[3 * i]));
        floats &= int(asFloat(p[i].y, f[3 * i + 1]));
        floats &= int(asFloat(p[i].z, f[3 * i + 2]));
    }
    const bool narrow = floats != 0 && sameBits(p[3], p[2]);
    AcGePoint3d* wide = nullptr;
    if (bits_ & kWide)
        wide = HeldPoints(store_);
    if (narrow) {
        delete[] wide;
        bits_ &= static_cast<Adesk::UInt8>(~kWide);
        std::memcpy(store_, f, sizeof f);
        return;
    }
    if (wide == nullptr) {
        wide = new AcGePoint3d[4];
        bits_ |= kWide;
        HoldPoints(store_, wide);
    }
    std::copy(p, p + 4, wide);
}

Acad::ErrorStatus AcDbFace::getVertexAt(Adesk::UInt16 i, AcGePoint3d& p) const {
    if (i > 3)
        return Acad::eInvalidInput;
    p = corner(i);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbFace::setVertexAt(Adesk::UInt16 i, const AcGePoint3d& p) {
    if (i > 3)
        return Acad::eInvalidInput;
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    AcGePoint3d c[4] = {corner(0), corner(1), corner(2), corner(3)};
    c[i] = p;
    setCorners(c);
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
    if (!(bits_ & kWide) && movesNothing(m)) {
        // The world UCS of most imports: floats stay floats (they are all
        // finite: an infinity is kept as a double).
        float f[9];
        std::memcpy(f, store_, sizeof f);
        for (float& v : f)
            v += 0.0f;
        std::memcpy(store_, f, sizeof f);
        return Acad::eOk;
    }
    AcGePoint3d c[4] = {corner(0), corner(1), corner(2), corner(3)};
    for (AcGePoint3d& p : c)
        p.transformBy(m);
    setCorners(c);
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

AcDbLine* AcDbLine::duplicateGeometry() const {
    // What new AcDbLine() does, with the room taken here rather than
    // through a call to the class's operator new.
    auto* copy = ::new (takeEntityRoom<AcDbLine>(sizeof(AcDbLine))) AcDbLine();
    copy->bits_ = static_cast<Adesk::UInt8>(bits_ & ~kInvisible);
    if (bits_ & kWide) {
        const AcGePoint3d* wide = HeldPoints(store_);
        auto* own = new AcGePoint3d[2];
        std::copy(wide, wide + 2, own);
        HoldPoints(copy->store_, own);
    } else {
        std::memcpy(copy->store_, store_, sizeof store_);
    }
    return copy;
}

void AcDbLine::reserve(std::size_t count) {
    if (CAD_ENTITY_BLOCKS)
        entityBlocks<sizeof(AcDbLine)>().reserve(count);
}

void* AcDbLine::operator new(std::size_t size) {
    return takeEntityRoom<AcDbLine>(size);
}

void AcDbLine::operator delete(void* p, std::size_t size) noexcept {
    giveEntityRoom<AcDbLine>(p, size);
}

AcDbLine::~AcDbLine() {
    if (bits_ & kWide) {
        delete[] HeldPoints(store_);
    }
}

void AcDbLine::setEnds(const AcGePoint3d& start, const AcGePoint3d& end) {
    float f[6];
    int floats = int(asFloat(start.x, f[0]));
    floats &= int(asFloat(start.y, f[1]));
    floats &= int(asFloat(start.z, f[2]));
    floats &= int(asFloat(end.x, f[3]));
    floats &= int(asFloat(end.y, f[4]));
    floats &= int(asFloat(end.z, f[5]));
    const bool narrow = floats != 0;
    AcGePoint3d* wide = nullptr;
    if (bits_ & kWide)
        wide = HeldPoints(store_);
    if (narrow) {
        delete[] wide;
        bits_ &= static_cast<Adesk::UInt8>(~kWide);
        std::memcpy(store_, f, sizeof f);
        return;
    }
    if (wide == nullptr) {
        wide = new AcGePoint3d[2];
        bits_ |= kWide;
        HoldPoints(store_, wide);
    }
    wide[0] = start;
    wide[1] = end;
}

Acad::ErrorStatus AcDbLine::setStartPoint(const AcGePoint3d& p) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    setEnds(p, end(1));
    return Acad::eOk;
}

Acad::ErrorStatus AcDbLine::setEndPoint(const AcGePoint3d& p) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    setEnds(end(0), p);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbLine::transformBy(const AcGeMatrix3d& m) {
    if (const auto es = checkWritable(); es != Acad::eOk)
        return es;
    if (!(bits_ & kWide) && movesNothing(m)) {
        float f[6];
        std::memcpy(f, store_, sizeof f);
        for (float& v : f)
            v += 0.0f;
        std::memcpy(store_, f, sizeof f);
        return Acad::eOk;
    }
    AcGePoint3d s = end(0), e = end(1);
    s.transformBy(m);
    e.transformBy(m);
    setEnds(s, e);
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
