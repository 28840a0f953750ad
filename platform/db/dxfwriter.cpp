// DXF R2000 text of a drawing: header, empty classes, the tables a reader
// expects, the two layout blocks, the entities and the root dictionaries.
//
// Speed matters: a million faces make some 350 MB of text. The text is built
// in one large buffer with plain copies, and numbers go through to_chars in
// its shortest form, which reads back as the very same double.
#include "platform/db/dxfout.h"

#include "platform/db/dbdatabase.h"
#include "platform/db/modelerbody.h"
#include "platform/win/progress.h"
#include "platform/win/replacefile.h"
#include "platform/win/winstr.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Text for a DXF string value in the drawing's code page, Windows-1252 (the
// header says ANSI_1252): what the code page holds as its byte, anything
// else as the \U+XXXX escape of R2000 files. A reader takes a caret and the
// character after it for a control character, so a caret of the text goes
// out as "^ ", and a control character (which would break the line) in the
// caret form.
std::string dxfText(std::u16string_view s) {
    // Windows-1252 bytes 0x80 to 0x9F; 0 where the code page has no character.
    static const char16_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    out.reserve(s.size());
    for (char16_t c : s) {
        if (c < 0x20 || c == '^') {
            out += '^';
            out += c == '^' ? ' ' : static_cast<char>(c + 0x40);
            continue;
        }
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        int byte = -1;
        for (int i = 0; i < 32 && byte < 0; ++i)
            if (high[i] == c && c != 0)
                byte = 0x80 + i;
        if (byte >= 0) {
            out += static_cast<char>(byte);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\U+%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

char* putHex(char* p, Adesk::UInt64 v) {
    char tmp[16];
    int n = 0;
    do {
        tmp[n++] = "0123456789ABCDEF"[v & 15];
        v >>= 4;
    } while (v != 0);
    while (n > 0)
        *p++ = tmp[--n];
    return p;
}

std::string hex(Adesk::UInt64 v) {
    char buf[16];
    return std::string(buf, putHex(buf, v));
}

// Set when a number that DXF cannot carry (an infinity, not a number) was
// put; per thread, as helper threads format entities side by side.
thread_local bool t_nonFinite = false;

// The shortest text that reads back as v. An integral value gets ".0" so
// that no reader takes it for an integer field.
char* putReal(char* p, double v) {
    if (!std::isfinite(v)) [[unlikely]]
        t_nonFinite = true;
    char* const start = p;
    p = std::to_chars(p, p + 32, v).ptr;
    for (const char* c = start; c < p; ++c)
        if (*c == '.' || *c == 'e' || *c == 'n' || *c == 'i')
            return p;
    *p++ = '.';
    *p++ = '0';
    return p;
}

template <std::size_t N> inline char* put(char* p, const char (&lit)[N]) {
    std::memcpy(p, lit, N - 1);
    return p + N - 1;
}

inline char* put(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

} // namespace

class DxfWriter {
public:
    explicit DxfWriter(const AcDbDatabase& db, const DxfSink& sink)
        : db_(db), sink_(&sink), cap_(kBufferSize), buf_(new char[cap_]), p_(buf_.get()) {}

    bool run() {
        t_nonFinite = false;
        prepare();
        header();
        classes();
        tables();
        blocks();
        entities();
        objects();
        ensure(16);
        p_ = put(p_, "  0\nEOF\n");
        flush();
        return ok_;
    }

    bool nonFinite() const { return nonFinite_; }

private:
    static constexpr std::size_t kBufferSize = std::size_t(8) << 20;
    // Every piece is put with at most this much text; longer strings (names)
    // are bounded by the 255-character rule times the escape width.
    static constexpr std::size_t kPieceMax = 4096;
    // Entities a helper thread formats at a time.
    static constexpr std::size_t kSlice = 4096;
    // The pieces of a body's SAT text from which helpers format it.
    static constexpr int kSatPiecesForHelpers = 16;

    // A helper that formats entities into a buffer of its own, which grows
    // instead of going to the sink.
    explicit DxfWriter(const DxfWriter& parent)
        : db_(parent.db_), sink_(nullptr), cap_(kSlice * 512), buf_(new char[cap_]), p_(buf_.get()),
          layerName_(parent.layerName_), layerTag_(parent.layerTag_), msOwner_(parent.msOwner_),
          psOwner_(parent.psOwner_) {}

    std::size_t used() const { return static_cast<std::size_t>(p_ - buf_.get()); }
    void flush() {
        const std::size_t n = used();
        // Text with a number that is not finite never reaches the sink.
        if (t_nonFinite) {
            nonFinite_ = true;
            ok_ = false;
        }
        if (ok_ && n > 0)
            ok_ = (*sink_)(buf_.get(), n);
        p_ = buf_.get();
    }
    void ensure(std::size_t n) {
        if (cap_ - used() >= n)
            return;
        if (sink_ != nullptr) {
            flush();
            if (cap_ >= n)
                return;
        }
        const std::size_t keep = used();
        const std::size_t cap = std::max(cap_ * 2, keep + n);
        std::unique_ptr<char[]> bigger(new char[cap]);
        std::memcpy(bigger.get(), buf_.get(), keep);
        buf_ = std::move(bigger);
        cap_ = cap;
        p_ = buf_.get() + keep;
    }

    // Small tags for the fixed part of the file.
    void tag(std::string_view code, std::string_view value) {
        ensure(kPieceMax);
        p_ = put(p_, code);
        *p_++ = '\n';
        p_ = put(p_, value);
        *p_++ = '\n';
    }
    void tag(std::string_view code, long value) {
        ensure(64);
        p_ = put(p_, code);
        *p_++ = '\n';
        p_ = std::to_chars(p_, p_ + 24, value).ptr;
        *p_++ = '\n';
    }
    void tagHex(std::string_view code, Adesk::UInt64 handle) {
        ensure(64);
        p_ = put(p_, code);
        *p_++ = '\n';
        p_ = putHex(p_, handle);
        *p_++ = '\n';
    }
    void tagReal(std::string_view code, double v) {
        ensure(64);
        p_ = put(p_, code);
        *p_++ = '\n';
        p_ = putReal(p_, v);
        *p_++ = '\n';
    }

    void prepare() {
        for (const AcDbSymbolTableRecord* rec : db_.layerTable_->records_) {
            layerName_.push_back(dxfText(rec->name()));
            layerTag_.push_back("  8\n" + layerName_.back() + "\n");
        }
        msOwner_ = "330\n" + hex(db_.modelSpace_->handle_) + "\n100\nAcDbEntity\n";
        psOwner_ = "330\n" + hex(db_.paperSpace_->handle_) + "\n100\nAcDbEntity\n 67\n1\n";
        modelExtents();
        // The layout objects take handles of their own above every handle
        // of the drawing; the seed goes past them.
        layoutDict_ = db_.nextHandle_;
        layoutModel_ = layoutDict_ + 1;
        layoutPaper_ = layoutDict_ + 2;
        handseed_ = layoutDict_ + 3;
    }

    // The box around what model space shows, so that a reader opens the
    // drawing framed on it. Only finite points count.
    void modelExtents() {
        // From an empty box at the infinities, the first point is the box
        // and every later one widens it as it would a box made of that
        // first point.
        constexpr double inf = std::numeric_limits<double>::infinity();
        double boxLo[3] = {inf, inf, inf}, boxHi[3] = {-inf, -inf, -inf};
        auto add = [&](const AcGePoint3d& p) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                return;
            const double v[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; ++a) {
                boxLo[a] = std::min(boxLo[a], v[a]);
                boxHi[a] = std::max(boxHi[a], v[a]);
            }
            hasExtents_ = true;
        };
        for (const AcDbEntity* e : db_.modelSpace_->entities_) {
            if (e->isErased())
                continue;
            switch (e->kind_) {
            case AcDbEntity::Kind::Face: {
                // A face of floats repeats its third corner as the fourth.
                const auto* f = static_cast<const AcDbFace*>(e);
                for (int i = 0, n = (f->bits_ & AcDbFace::kWide) ? 4 : 3; i < n; ++i)
                    add(f->corner(i));
                break;
            }
            case AcDbEntity::Kind::Point:
                add(static_cast<const AcDbPoint*>(e)->position_);
                break;
            case AcDbEntity::Kind::Line:
                add(static_cast<const AcDbLine*>(e)->end(0));
                add(static_cast<const AcDbLine*>(e)->end(1));
                break;
            case AcDbEntity::Kind::PolyFaceMesh:
                for (const AcDbVertex* v : static_cast<const AcDbPolyFaceMesh*>(e)->vertices_)
                    if (present(v))
                        add(static_cast<const AcDbPolyFaceMeshVertex*>(v)->position_);
                break;
            case AcDbEntity::Kind::Solid:
                if (const AcDbModelerBody* b = static_cast<const AcDb3dSolid*>(e)->body_.get()) {
                    AcGePoint3d lo, hi;
                    if (b->extents(lo, hi)) {
                        add(lo);
                        add(hi);
                    }
                }
                break;
            default:
                break;
            }
        }
        if (hasExtents_) {
            extMin_ = AcGePoint3d(boxLo[0], boxLo[1], boxLo[2]);
            extMax_ = AcGePoint3d(boxHi[0], boxHi[1], boxHi[2]);
        }
    }

    void header() {
        tag("  0", "SECTION");
        tag("  2", "HEADER");
        tag("  9", "$ACADVER");
        tag("  1", "AC1015");
        tag("  9", "$DWGCODEPAGE");
        tag("  3", "ANSI_1252");
        tag("  9", "$INSBASE");
        tagReal(" 10", 0.0);
        tagReal(" 20", 0.0);
        tagReal(" 30", 0.0);
        tag("  9", "$CLAYER");
        tag("  8", layerName_[db_.clayer_]);
        tag("  9", "$CELTYPE");
        tag("  6", "ByLayer");
        tag("  9", "$CECOLOR");
        tag(" 62", 256L);
        tag("  9", "$CELTSCALE");
        tagReal(" 40", 1.0);
        tag("  9", "$CELWEIGHT");
        tag("370", -1L);
        // An empty drawing has the inverted box readers take for "none".
        const AcGePoint3d none(1e20, 1e20, 1e20);
        tag("  9", "$EXTMIN");
        point3(hasExtents_ ? extMin_ : none);
        tag("  9", "$EXTMAX");
        point3(hasExtents_ ? extMax_ : AcGePoint3d(-none.x, -none.y, -none.z));
        // Unitless, so that no reader rescales the imported mesh.
        tag("  9", "$INSUNITS");
        tag(" 70", 0L);
        tag("  9", "$HANDSEED");
        tagHex("  5", handseed_);
        tag("  0", "ENDSEC");
    }

    void classes() {
        tag("  0", "SECTION");
        tag("  2", "CLASSES");
        tag("  0", "ENDSEC");
    }

    void tableHead(std::string_view name, Adesk::UInt64 handle, long count) {
        tag("  0", "TABLE");
        tag("  2", name);
        tagHex("  5", handle);
        tag("330", "0");
        tag("100", "AcDbSymbolTable");
        tag(" 70", count);
    }
    void recordHead(std::string_view kind, Adesk::UInt64 handle, Adesk::UInt64 table,
                    std::string_view subclass, std::string_view name,
                    std::string_view handleCode = "  5") {
        tag("  0", kind);
        tagHex(handleCode, handle);
        tagHex("330", table);
        tag("100", "AcDbSymbolTableRecord");
        tag("100", subclass);
        tag("  2", name);
        tag(" 70", 0L);
    }

    void tables() {
        const auto& fx = db_.fixed_;
        tag("  0", "SECTION");
        tag("  2", "TABLES");

        tableHead("VPORT", fx.vportTable, 1);
        recordHead("VPORT", fx.vportActive, fx.vportTable, "AcDbViewportTableRecord", "*ACTIVE");
        // A plan view of the extents: centred on them, as high as they are
        // or as their width needs at the view's aspect ratio.
        constexpr double aspect = 1.5;
        double cx = 0, cy = 0, height = 10;
        if (hasExtents_) {
            cx = extMin_.x / 2 + extMax_.x / 2;
            cy = extMin_.y / 2 + extMax_.y / 2;
            const double h = std::max(extMax_.y - extMin_.y, (extMax_.x - extMin_.x) / aspect);
            if (h > 0 && std::isfinite(h))
                height = h;
            if (!std::isfinite(cx) || !std::isfinite(cy))
                cx = cy = 0;
        }
        const std::pair<const char*, double> view[] = {
            {" 10", 0.0},  {" 20", 0.0}, {" 11", 1.0}, {" 21", 1.0},    {" 12", cx},
            {" 22", cy},   {" 13", 0.0}, {" 23", 0.0}, {" 14", 1.0},    {" 24", 1.0},
            {" 15", 1.0},  {" 25", 1.0}, {" 16", 0.0}, {" 26", 0.0},    {" 36", 1.0},
            {" 17", 0.0},  {" 27", 0.0}, {" 37", 0.0}, {" 40", height}, {" 41", aspect},
            {" 42", 50.0}, {" 43", 0.0}, {" 44", 0.0}, {" 50", 0.0},    {" 51", 0.0}};
        for (const auto& [code, v] : view)
            tagReal(code, v);
        tag("  0", "ENDTAB");

        const auto& ltypes = db_.linetypeTable_->records_;
        tableHead("LTYPE", db_.linetypeTable_->handle_, static_cast<long>(ltypes.size()));
        for (const AcDbSymbolTableRecord* rec : ltypes) {
            recordHead("LTYPE", rec->handle_, db_.linetypeTable_->handle_,
                       "AcDbLinetypeTableRecord", dxfText(rec->name()));
            tag("  3", rec->name() == u"Continuous" ? "Solid line" : "");
            tag(" 72", 65L);
            tag(" 73", 0L);
            tagReal(" 40", 0.0);
        }
        tag("  0", "ENDTAB");

        const auto& layers = db_.layerTable_->records_;
        tableHead("LAYER", db_.layerTable_->handle_, static_cast<long>(layers.size()));
        for (std::size_t i = 0; i < layers.size(); ++i) {
            const auto* rec = static_cast<const AcDbLayerTableRecord*>(layers[i]);
            recordHead("LAYER", rec->handle_, db_.layerTable_->handle_, "AcDbLayerTableRecord",
                       layerName_[i]);
            tag(" 62", static_cast<long>(rec->colorIndex()));
            tag("  6", "Continuous");
            tag("370", static_cast<long>(AcDb::kLnWtByLwDefault));
        }
        tag("  0", "ENDTAB");

        tableHead("STYLE", fx.styleTable, 1);
        recordHead("STYLE", fx.styleStandard, fx.styleTable, "AcDbTextStyleTableRecord",
                   "Standard");
        tagReal(" 40", 0.0);
        tagReal(" 41", 1.0);
        tagReal(" 50", 0.0);
        tag(" 71", 0L);
        tagReal(" 42", 2.5);
        tag("  3", "txt");
        tag("  4", "");
        tag("  0", "ENDTAB");

        tableHead("VIEW", fx.viewTable, 0);
        tag("  0", "ENDTAB");
        tableHead("UCS", fx.ucsTable, 0);
        tag("  0", "ENDTAB");

        tableHead("APPID", fx.appidTable, 1);
        recordHead("APPID", fx.appidAcad, fx.appidTable, "AcDbRegAppTableRecord", "ACAD");
        tag("  0", "ENDTAB");

        // The one table with a subclass of its own, and the one record whose
        // handle goes in group 105.
        tableHead("DIMSTYLE", fx.dimstyleTable, 1);
        tag("100", "AcDbDimStyleTable");
        recordHead("DIMSTYLE", fx.dimstyleStandard, fx.dimstyleTable, "AcDbDimStyleTableRecord",
                   "Standard", "105");
        tag("  0", "ENDTAB");

        const auto& blocks = db_.blockTable_->records_;
        tableHead("BLOCK_RECORD", db_.blockTable_->handle_, static_cast<long>(blocks.size()));
        for (const AcDbSymbolTableRecord* rec : blocks) {
            recordHead("BLOCK_RECORD", rec->handle_, db_.blockTable_->handle_,
                       "AcDbBlockTableRecord", dxfText(rec->name()));
            // A layout block points at its layout.
            if (rec == db_.modelSpace_)
                tagHex("340", layoutModel_);
            else if (rec == db_.paperSpace_)
                tagHex("340", layoutPaper_);
        }
        tag("  0", "ENDTAB");

        tag("  0", "ENDSEC");
    }

    void blocks() {
        tag("  0", "SECTION");
        tag("  2", "BLOCKS");
        for (const AcDbBlockTableRecord* block : {db_.modelSpace_, db_.paperSpace_}) {
            const bool paper = block == db_.paperSpace_;
            const std::string name = dxfText(block->name());
            tag("  0", "BLOCK");
            tagHex("  5", block->blockBeginHandle_);
            tagHex("330", block->handle_);
            tag("100", "AcDbEntity");
            if (paper)
                tag(" 67", 1L);
            tag("  8", "0");
            tag("100", "AcDbBlockBegin");
            tag("  2", name);
            tag(" 70", 0L);
            tagReal(" 10", 0.0);
            tagReal(" 20", 0.0);
            tagReal(" 30", 0.0);
            tag("  3", name);
            tag("  1", "");
            tag("  0", "ENDBLK");
            tagHex("  5", block->blockEndHandle_);
            tagHex("330", block->handle_);
            tag("100", "AcDbEntity");
            if (paper)
                tag(" 67", 1L);
            tag("  8", "0");
            tag("100", "AcDbBlockEnd");
        }
        tag("  0", "ENDSEC");
    }

    // The part every entity starts with, up to its subclass marker. The
    // buffer has room for kPieceMax characters when this is called.
    char* entityHead(char* p, const AcDbEntity& e, std::string_view kind, Adesk::UInt32 handle,
                     std::string_view owner) {
        p = put(p, "  0\n");
        p = put(p, kind);
        p = put(p, "\n  5\n");
        p = putHex(p, handle);
        *p++ = '\n';
        p = put(p, owner);
        p = put(p, layerTag_[e.layerIndex_]);
        if (e.linetypeIndex_ != 1) {
            p = put(p, "  6\n");
            p = put(p, e.linetypeIndex_ == 0 ? std::string_view("ByBlock")
                                             : std::string_view("Continuous"));
            *p++ = '\n';
        }
        if (e.color_ != 256) {
            p = put(p, " 62\n");
            p = std::to_chars(p, p + 8, e.color_).ptr;
            *p++ = '\n';
        }
        if (e.lineWeight_ != AcDb::kLnWtByLayer) {
            p = put(p, "370\n");
            p = std::to_chars(p, p + 8, e.lineWeight_).ptr;
            *p++ = '\n';
        }
        if (e.linetypeScale_ != 1.0) {
            p = put(p, " 48\n");
            p = putReal(p, e.linetypeScale_);
            *p++ = '\n';
        }
        if (e.bits_ & AcDbEntity::kInvisible)
            p = put(p, " 60\n1\n");
        return p;
    }

    static char* point(char* p, const AcGePoint3d& pt, char digit) {
        const char x[] = {' ', '1', digit, '\n'};
        const char y[] = {' ', '2', digit, '\n'};
        const char z[] = {' ', '3', digit, '\n'};
        std::memcpy(p, x, 4);
        p = putReal(p + 4, pt.x);
        *p++ = '\n';
        std::memcpy(p, y, 4);
        p = putReal(p + 4, pt.y);
        *p++ = '\n';
        std::memcpy(p, z, 4);
        p = putReal(p + 4, pt.z);
        *p++ = '\n';
        return p;
    }

    void entities() {
        tag("  0", "SECTION");
        tag("  2", "ENTITIES");
        for (const AcDbBlockTableRecord* block : {db_.modelSpace_, db_.paperSpace_}) {
            const std::string_view owner = block == db_.paperSpace_ ? psOwner_ : msOwner_;
            const std::size_t threads =
                std::min<std::size_t>(8, std::thread::hardware_concurrency());
            if (threads > 1 && block->entities_.size() >= 4 * kSlice)
                entitiesInParallel(block->entities_, owner, threads);
            else
                entityRange(block->entities_, 0, block->entities_.size(), owner);
            if (!ok_)
                return;
        }
        tag("  0", "ENDSEC");
    }

    void entityRange(const AcDbEntityList& list, std::size_t from, std::size_t to,
                     std::string_view owner) {
        for (std::size_t i = from; i < to && ok_; ++i)
            if (!list[i]->isErased())
                entity(*list[i], owner);
    }

    // Helpers format jobs side by side, a round at a time, while this thread
    // hands the previous round's text to the sink in job order: the bytes are
    // those of formatting one job after another here. format(helper, job)
    // writes a job's text into a helper; round(firstJob) starts each round.
    template <class Format, class Round>
    void inRounds(std::size_t jobs, std::size_t threads, const Format& format, const Round& round) {
        std::vector<std::unique_ptr<DxfWriter>> rounds[2];
        for (auto& r : rounds)
            for (std::size_t j = 0; j < threads; ++j)
                r.push_back(std::unique_ptr<DxfWriter>(new DxfWriter(*this)));
        std::size_t ready = 0; // helpers of the previous round with text to hand on
        int cur = 0;
        auto handOn = [&](std::vector<std::unique_ptr<DxfWriter>>& done, std::size_t count) {
            flush();
            for (std::size_t j = 0; j < count && ok_; ++j) {
                if (done[j]->nonFinite_) {
                    nonFinite_ = true;
                    ok_ = false;
                    break;
                }
                ok_ = (*sink_)(done[j]->buf_.get(), done[j]->used());
            }
        };
        for (std::size_t start = 0; start < jobs && ok_; start += threads) {
            round(start);
            auto& helpers = rounds[cur];
            const std::size_t count = std::min(threads, jobs - start);
            std::vector<std::exception_ptr> errors(count);
            auto work = [&, start](std::size_t j) {
                try {
                    DxfWriter& h = *helpers[j];
                    h.p_ = h.buf_.get();
                    // This thread's flag, kept for the writer that may run
                    // a job here itself.
                    const bool before = t_nonFinite;
                    t_nonFinite = false;
                    format(h, start + j);
                    h.nonFinite_ = h.nonFinite_ || t_nonFinite;
                    t_nonFinite = before;
                } catch (...) {
                    errors[j] = std::current_exception();
                }
            };
            std::vector<std::thread> pool;
            std::vector<std::size_t> inline_;
            for (std::size_t j = 0; j < count; ++j) {
                try {
                    pool.emplace_back(work, j);
                } catch (const std::system_error&) {
                    inline_.push_back(j); // no thread to be had: do it here
                }
            }
            handOn(rounds[1 - cur], ready);
            for (std::size_t j : inline_)
                work(j);
            for (std::thread& t : pool)
                t.join();
            for (const std::exception_ptr& e : errors)
                if (e)
                    std::rethrow_exception(e);
            ready = count;
            cur = 1 - cur;
        }
        handOn(rounds[1 - cur], ready);
    }

    // Formatting numbers is most of the work, and entities are independent:
    // helpers format slices of kSlice entities in rounds.
    void entitiesInParallel(const AcDbEntityList& list, std::string_view owner,
                            std::size_t threads) {
        const std::size_t n = list.size();
        inRounds(
            (n + kSlice - 1) / kSlice, threads,
            [&](DxfWriter& h, std::size_t slice) {
                const std::size_t from = slice * kSlice;
                h.entityRange(list, from, std::min(n, from + kSlice), owner);
            },
            [&](std::size_t slice) { cadprogress::Report(u"saving", slice * kSlice, n, false); });
    }

    void entity(const AcDbEntity& e, std::string_view owner) {
        ensure(kPieceMax);
        char* p = p_;
        switch (e.kind_) {
        case AcDbEntity::Kind::Face: {
            const auto& f = static_cast<const AcDbFace&>(e);
            p = entityHead(p, e, "3DFACE", e.handle_, owner);
            p = put(p, "100\nAcDbFace\n");
            for (int i = 0; i < 4; ++i)
                p = point(p, f.corner(i), static_cast<char>('0' + i));
            const int hidden = (e.bits_ >> 1) & 15;
            if (hidden != 0) {
                p = put(p, " 70\n");
                p = std::to_chars(p, p + 4, hidden).ptr;
                *p++ = '\n';
            }
            break;
        }
        case AcDbEntity::Kind::Point:
            p = entityHead(p, e, "POINT", e.handle_, owner);
            p = put(p, "100\nAcDbPoint\n");
            p = point(p, static_cast<const AcDbPoint&>(e).position_, '0');
            break;
        case AcDbEntity::Kind::Line:
            p = entityHead(p, e, "LINE", e.handle_, owner);
            p = put(p, "100\nAcDbLine\n");
            p = point(p, static_cast<const AcDbLine&>(e).end(0), '0');
            p = point(p, static_cast<const AcDbLine&>(e).end(1), '1');
            break;
        case AcDbEntity::Kind::PolyFaceMesh:
            p_ = p;
            mesh(static_cast<const AcDbPolyFaceMesh&>(e), owner);
            return;
        case AcDbEntity::Kind::Solid:
            p_ = p;
            solid(static_cast<const AcDb3dSolid&>(e), owner);
            return;
        default:
            // Nothing else can be appended to a block here.
            break;
        }
        p_ = p;
    }

    static bool present(const AcDbVertex* part) { return part != nullptr && !part->isErased(); }

    void mesh(const AcDbPolyFaceMesh& m, std::string_view owner) {
        long nv = 0, nf = 0;
        for (const AcDbVertex* v : m.vertices_)
            nv += present(v);
        for (const AcDbVertex* f : m.faces_)
            nf += present(f);
        char* p = entityHead(p_, m, "POLYLINE", m.handle_, owner);
        p = put(p, "100\nAcDbPolyFaceMesh\n 66\n1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n64\n 71\n");
        p = std::to_chars(p, p + 8, nv).ptr;
        p = put(p, "\n 72\n");
        p = std::to_chars(p, p + 8, nf).ptr;
        *p++ = '\n';
        p_ = p;

        // The parts are owned by the mesh and carry its layer.
        std::string partOwner = "330\n" + hex(m.handle_) + "\n100\nAcDbEntity\n";
        if (owner == psOwner_)
            partOwner += " 67\n1\n";
        const std::string_view layer = layerTag_[m.layerIndex_];
        for (const AcDbVertex* v : m.vertices_) {
            if (!present(v))
                continue;
            ensure(kPieceMax);
            p = put(p_, "  0\nVERTEX\n  5\n");
            p = putHex(p, v->handle_);
            *p++ = '\n';
            p = put(p, partOwner);
            p = put(p, layer);
            p = put(p, "100\nAcDbVertex\n100\nAcDbPolyFaceMeshVertex\n");
            p = point(p, static_cast<const AcDbPolyFaceMeshVertex*>(v)->position_, '0');
            p_ = put(p, " 70\n192\n");
        }
        for (const AcDbVertex* f : m.faces_) {
            if (!present(f))
                continue;
            const auto* rec = static_cast<const AcDbFaceRecord*>(f);
            ensure(kPieceMax);
            p = put(p_, "  0\nVERTEX\n  5\n");
            p = putHex(p, f->handle_);
            *p++ = '\n';
            p = put(p, partOwner);
            p = put(p, layer);
            p = put(p, "100\nAcDbFaceRecord\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n128\n");
            for (int i = 0; i < 4; ++i) {
                if (i == 3 && rec->index_[3] == 0)
                    break;
                const char code[] = {' ', '7', static_cast<char>('1' + i), '\n'};
                std::memcpy(p, code, 4);
                p = std::to_chars(p + 4, p + 12, rec->index_[i]).ptr;
                *p++ = '\n';
            }
            p_ = p;
        }
        ensure(kPieceMax);
        p = put(p_, "  0\nSEQEND\n  5\n");
        p = putHex(p, m.seqendHandle_);
        *p++ = '\n';
        p = put(p, partOwner);
        p_ = put(p, layer);
    }

    void solid(const AcDb3dSolid& s, std::string_view owner) {
        p_ = entityHead(p_, s, "3DSOLID", s.handle_, owner);
        p_ = put(p_, "100\nAcDbModelerGeometry\n 70\n1\n");
        const AcDbModelerBody* body = s.body_.get();
        if (body == nullptr)
            return;
        // The body hands its text over a line at a time, straight into the
        // buffer: the drawing never holds the whole text at once. Only the
        // writer that feeds the sink spreads a large body's pieces over
        // helpers (a small one is not worth the threads); a helper that
        // formats a slice of entities writes a body itself.
        const int pieces = body->satPieceCount(kDrawingSatVersion);
        const std::size_t threads = std::min<std::size_t>(8, std::thread::hardware_concurrency());
        if (sink_ != nullptr && threads > 1 && pieces >= kSatPiecesForHelpers)
            satInParallel(*body, pieces, threads);
        else
            for (int i = 0; i < pieces && ok_; ++i)
                satPiece(*body, i);
    }

    void satPiece(const AcDbModelerBody& body, int piece) {
        body.writeSatPiece(kDrawingSatVersion, piece, [this](std::string_view line) {
            if (ok_)
                satLine(line);
        });
    }

    // A large body is most of a drawing's text, and its pieces are
    // independent: helpers format them in rounds.
    void satInParallel(const AcDbModelerBody& body, int pieces, std::size_t threads) {
        inRounds(
            static_cast<std::size_t>(pieces), threads,
            [&](DxfWriter& h, std::size_t piece) { h.satPiece(body, static_cast<int>(piece)); },
            [](std::size_t) {});
    }

    // One SAT line, encoded, as a group 1 tag of at most 255 characters and,
    // for the rest of a longer line, group 3 tags of as many, never cutting
    // a "^ " pair apart. Each encoded character takes at most two bytes, and
    // each tag adds eight. A body prints its numbers itself; one that is not
    // finite shows as a word of its own, which is looked for on the way.
    void satLine(std::string_view line) {
        static const SatCode code = satCode();
        ensure(2 * line.size() + 8 * (2 * line.size() / 254 + 2));
        if (mayNotBeFinite(line))
            checkWords(line);
        // Most records fit one tag and have no 'A': a plain loop the
        // compiler can vectorise.
        const std::size_t n = line.size();
        if (n <= 255 && std::memchr(line.data(), 'A', n) == nullptr) {
            char* p = put(p_, "  1\n");
            const unsigned char* in = reinterpret_cast<const unsigned char*>(line.data());
            if (!encodeAscii(in, n, p))
                for (std::size_t i = 0; i < n; ++i)
                    p[i] = code.enc[in[i]];
            p += n;
            *p++ = '\n';
            p_ = p;
            return;
        }
        char* p = put(p_, "  1\n");
        std::size_t inTag = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            const std::size_t width = code.width[c];
            if (inTag + width > 255) [[unlikely]] {
                p = put(p, "\n  3\n");
                inTag = 0;
            }
            p[0] = code.enc[c];
            p[1] = ' ';
            p += width;
            inTag += width;
        }
        *p++ = '\n';
        p_ = p;
    }

    // 159 minus each character, eight at a time: below 128 no character
    // borrows from its neighbour, and the 127 that a space becomes goes back
    // to a space. False, with the output unfinished, for text with a byte
    // of 128 or more.
    static bool encodeAscii(const unsigned char* in, std::size_t n, char* out) {
        constexpr std::uint64_t k159 = 0x9F9F9F9F9F9F9F9FULL, k7F = 0x7F7F7F7F7F7F7F7FULL;
        constexpr std::uint64_t k80 = 0x8080808080808080ULL;
        std::uint64_t high = 0;
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, in + i, 8);
            high |= w;
            std::uint64_t r = k159 - w;
            const std::uint64_t t = r ^ k7F; // a zero byte where a space was
            const std::uint64_t zero = ~(((t & k7F) + k7F) | t) & k80;
            r ^= (zero >> 7) * std::uint64_t(0x7F ^ ' ');
            std::memcpy(out + i, &r, 8);
        }
        for (; i < n; ++i) {
            high |= in[i];
            out[i] = static_cast<char>(in[i] == ' ' ? ' ' : 159 - in[i]);
        }
        return (high & k80) == 0;
    }

    struct SatCode {
        char enc[256];
        unsigned char width[256];
    };
    // Every character but the space becomes 159 minus its code; the caret
    // that 'A' turns into is written "^ ", the caret escape of DXF strings.
    static SatCode satCode() {
        SatCode t{};
        for (int c = 0; c < 256; ++c) {
            t.enc[c] = c == ' ' ? ' ' : static_cast<char>(159 - c);
            t.width[c] = t.enc[c] == '^' ? 2 : 1;
        }
        return t;
    }
    // Text with neither "inf" nor "nan" in it holds no number that is not
    // finite; a quick search first, the words only where it finds one.
    static bool mayNotBeFinite(std::string_view line) {
        return line.find("inf") != std::string_view::npos ||
               line.find("nan") != std::string_view::npos;
    }
    static void checkWords(std::string_view line) {
        std::size_t at = 0;
        while (at < line.size()) {
            std::size_t end = line.find(' ', at);
            if (end == std::string_view::npos)
                end = line.size();
            std::string_view w = line.substr(at, end - at);
            if (!w.empty() && (w[0] == '-' || w[0] == '+'))
                w.remove_prefix(1);
            if (w == "inf" || w == "nan" || w == "infinity")
                t_nonFinite = true;
            at = end + 1;
        }
    }

    void objects() {
        const auto& fx = db_.fixed_;
        tag("  0", "SECTION");
        tag("  2", "OBJECTS");
        tag("  0", "DICTIONARY");
        tagHex("  5", fx.rootDict);
        tag("330", "0");
        tag("100", "AcDbDictionary");
        tag("281", 1L);
        tag("  3", "ACAD_GROUP");
        tagHex("350", fx.groupDict);
        tag("  3", "ACAD_LAYOUT");
        tagHex("350", layoutDict_);
        tag("  0", "DICTIONARY");
        tagHex("  5", fx.groupDict);
        tagHex("330", fx.rootDict);
        tag("100", "AcDbDictionary");
        tag("281", 1L);
        tag("  0", "DICTIONARY");
        tagHex("  5", layoutDict_);
        tagHex("330", fx.rootDict);
        tag("100", "AcDbDictionary");
        tag("281", 1L);
        tag("  3", "Layout1");
        tagHex("350", layoutPaper_);
        tag("  3", "Model");
        tagHex("350", layoutModel_);
        layout(layoutModel_, "Model", 0, db_.modelSpace_->handle_);
        layout(layoutPaper_, "Layout1", 1, db_.paperSpace_->handle_);
        tag("  0", "ENDSEC");
    }

    void point3(const AcGePoint3d& p) {
        tagReal(" 10", p.x);
        tagReal(" 20", p.y);
        tagReal(" 30", p.z);
    }

    // A layout with the plot settings of an A3 sheet, unplotted; the model
    // layout carries the drawing's extents.
    void layout(Adesk::UInt64 handle, std::string_view name, long tab, Adesk::UInt64 block) {
        tag("  0", "LAYOUT");
        tagHex("  5", handle);
        tagHex("330", layoutDict_);
        tag("100", "AcDbPlotSettings");
        tag("  1", "");
        tag("  2", "none_device");
        tag("  4", "");
        tag("  6", "");
        for (const auto& [code, v] :
             std::initializer_list<std::pair<const char*, double>>{{" 40", 7.5},
                                                                   {" 41", 20.0},
                                                                   {" 42", 7.5},
                                                                   {" 43", 20.0},
                                                                   {" 44", 420.0},
                                                                   {" 45", 297.0},
                                                                   {" 46", 0.0},
                                                                   {" 47", 0.0},
                                                                   {" 48", 0.0},
                                                                   {" 49", 0.0},
                                                                   {"140", 0.0},
                                                                   {"141", 0.0},
                                                                   {"142", 1.0},
                                                                   {"143", 1.0}})
            tagReal(code, v);
        tag(" 70", tab == 0 ? 1024L : 0L);
        tag(" 72", 1L);
        tag(" 73", 0L);
        tag(" 74", 5L);
        tag("  7", "");
        tag(" 75", 16L);
        tagReal("147", 1.0);
        tag("100", "AcDbLayout");
        tag("  1", name);
        tag(" 70", 1L);
        tag(" 71", tab);
        tagReal(" 10", 0.0);
        tagReal(" 20", 0.0);
        tagReal(" 11", 420.0);
        tagReal(" 21", 297.0);
        tagReal(" 12", 0.0);
        tagReal(" 22", 0.0);
        tagReal(" 32", 0.0);
        const bool model = tab == 0 && hasExtents_;
        const AcGePoint3d lo = model ? extMin_ : AcGePoint3d(1e20, 1e20, 1e20);
        const AcGePoint3d hi = model ? extMax_ : AcGePoint3d(-1e20, -1e20, -1e20);
        tagReal(" 14", lo.x);
        tagReal(" 24", lo.y);
        tagReal(" 34", lo.z);
        tagReal(" 15", hi.x);
        tagReal(" 25", hi.y);
        tagReal(" 35", hi.z);
        tagReal("146", 0.0);
        tagReal(" 13", 0.0);
        tagReal(" 23", 0.0);
        tagReal(" 33", 0.0);
        tagReal(" 16", 1.0);
        tagReal(" 26", 0.0);
        tagReal(" 36", 0.0);
        tagReal(" 17", 0.0);
        tagReal(" 27", 1.0);
        tagReal(" 37", 0.0);
        tag(" 76", 0L);
        tagHex("330", block);
    }

    const AcDbDatabase& db_;
    const DxfSink* sink_; // null for a helper
    std::size_t cap_;
    std::unique_ptr<char[]> buf_;
    char* p_;
    bool ok_ = true;
    bool nonFinite_ = false;
    std::vector<std::string> layerName_;
    std::vector<std::string> layerTag_; // "  8\n<name>\n" per layer
    std::string msOwner_, psOwner_;
    bool hasExtents_ = false;
    AcGePoint3d extMin_, extMax_;
    Adesk::UInt64 layoutDict_ = 0, layoutModel_ = 0, layoutPaper_ = 0, handseed_ = 0;
};

bool writeDrawingDxf(const AcDbDatabase& db, const DxfSink& sink, bool* nonFinite) {
    DxfWriter writer(db, sink);
    const bool ok = writer.run();
    if (nonFinite != nullptr)
        *nonFinite = writer.nonFinite();
    return ok;
}

// ---- saving to a file ---------------------------------------------------------

namespace {

Acad::ErrorStatus statusOf(int err) {
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return Acad::eOutOfDisk;
    case EACCES:
    case EPERM:
    case EROFS:
        return Acad::eFileAccessErr;
    case EMFILE:
    case ENFILE:
        return Acad::eTooManyOpenFiles;
    case ENOMEM:
        return Acad::eOutOfMemory;
    default:
        return Acad::eFileSystemErr;
    }
}

} // namespace

Acad::ErrorStatus AcDbDatabase::saveAsDxf(const std::u16string& path, int* osError) const {
    if (osError)
        *osError = 0;
    if (path.empty())
        return Acad::eInvalidInput;
    auto fail = [&](int err) {
        if (osError)
            *osError = err;
        return err == cadfs::kNotRegularFile ? Acad::eNotApplicable : statusOf(err);
    };
    cadfs::ReplaceFile file;
    if (int err = file.Begin(WideToUtf8(path)))
        return fail(err);

    int err = 0;
    bool ok = false;
    bool nonFinite = false;
    try {
        // Start the disk on each piece at once, so that the final fsync has
        // little left to wait for while the rest is still being formatted.
        off_t written = 0;
        ok = writeDrawingDxf(
            *this,
            [&](const char* data, std::size_t size) {
                if ((err = file.Write(data, size)) != 0)
                    return false;
                ::sync_file_range(file.Fd(), written, static_cast<off_t>(size),
                                  SYNC_FILE_RANGE_WRITE);
                written += static_cast<off_t>(size);
                return true;
            },
            &nonFinite);
    } catch (const std::bad_alloc&) {
        err = ENOMEM;
    }
    if (ok)
        err = file.Commit();
    else if (err == 0 && !nonFinite)
        err = EIO;
    if (!ok || err != 0) {
        file.Abandon();
        if (nonFinite)
            return Acad::eInvalidInput;
        return fail(err);
    }
    return Acad::eOk;
}

std::string dxfRealText(double v) {
    char buf[40];
    return std::string(buf, putReal(buf, v));
}

std::string dxfStringText(std::u16string_view s) {
    return dxfText(s);
}
