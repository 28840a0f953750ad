#include "formats/filer.h"
#include "formats/sink.h"
#include "formats/textscan.h"

#include "mesh/chunkedlist.h"
#include "mesh/cornerindex.h"
#include "platform/base/casefold.h"
#include "platform/win/progress.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace {

struct ObjPoint {
    float x, y, z;
};
// 833,333 points of 12 bytes: just under 10,000,000 bytes a chunk.
constexpr int32_t kPointChunkSize = 833333;

// "%d" on a token: optional sign and digits; values past 32 bits saturate
// (and are then out of range as vertex numbers).
template <typename C> bool ScanInt(const C* p, const C* e, int32_t& out) {
    bool neg = false;
    if (p < e && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    if (p == e || *p < '0' || *p > '9')
        return false;
    int64_t v = 0;
    for (; p < e && *p >= '0' && *p <= '9'; ++p)
        if (v < int64_t(INT_MAX) + 1)
            v = v * 10 + (*p - '0');
    if (neg)
        v = -v;
    out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int32_t(v);
    return true;
}

// The reader works on one line at a time, the same way for bytes and for
// wide text.
class ObjReader {
public:
    ObjReader(CQvTriangleList& list, uint32_t& nonFinite, uint32_t& outOfRange,
              uint32_t& degenerate)
        : sink_(list), nonFinite_(nonFinite), outOfRange_(outOfRange), degenerate_(degenerate) {}

    template <typename C> void line(const C* p, const C* e) {
        if (p == e || *p == '#')
            return;
        // Tabs count as spaces.
        lineBuf_.resize(size_t(e - p));
        for (size_t k = 0; k < lineBuf_.size(); ++k) {
            char16_t c = char16_t(std::make_unsigned_t<C>(p[k]));
            lineBuf_[k] = c == u'\t' ? u' ' : c;
        }
        const char16_t* s = lineBuf_.data();
        const char16_t* t = s + lineBuf_.size();
        const char16_t* rest = s;
        if (!continuation_) {
            const char16_t* sp = s;
            while (sp < t && *sp != u' ')
                ++sp;
            keyword_.assign(s, sp);
            for (char16_t& c : keyword_)
                c = LowerCase(c);
            rest = sp < t ? sp + 1 : t;
        }
        continuation_ = rest < t && t[-1] == u'\\';
        if (keyword_ == u"v") {
            float v[3];
            const char16_t* q = rest;
            for (int k = 0; k < 3 && q; ++k)
                q = ScanStlFloat(SkipTextSpace(q, t), t, v[k]);
            if (q)
                points_.append({v[0], v[1], v[2]});
            return;
        }
        if (keyword_ != u"f")
            return;
        // Tokens at single spaces; runs of spaces give empty tokens.
        const char16_t* q = rest;
        while (q <= t) {
            const char16_t* end = q;
            while (end < t && *end != u' ')
                ++end;
            int32_t index;
            if (end > q && ScanInt(q, end, index))
                polygon_.push_back(index);
            q = end + 1;
        }
        if (continuation_)
            return;
        triangulate();
        polygon_.clear();
    }

private:
    void triangulate() {
        // Vertices are numbered across the whole file, as every OBJ writer
        // numbers them; negative numbers count back from the last read.
        int64_t count = points_.count();
        auto position = [count](int32_t m) -> int64_t {
            return m < 0 ? count + m : int64_t(m) - 1;
        };
        for (size_t k = 1; k + 1 < polygon_.size(); ++k) {
            int64_t a = position(polygon_[0]), b = position(polygon_[k]),
                    c = position(polygon_[k + 1]);
            if (a < 0 || a >= count || b < 0 || b >= count || c < 0 || c >= count) {
                ++outOfRange_;
                continue;
            }
            CQvTriangle tri{};
            const ObjPoint* pts[3] = {&points_.at(uint32_t(a)), &points_.at(uint32_t(b)),
                                      &points_.at(uint32_t(c))};
            float* dst[3] = {tri.v1, tri.v2, tri.v3};
            for (int v = 0; v < 3; ++v) {
                dst[v][0] = pts[v]->x;
                dst[v][1] = pts[v]->y;
                dst[v][2] = pts[v]->z;
            }
            // A point beyond float's range leaves its triangles out, counted
            // apart from the degenerate ones.
            if (HasNonFinite(tri))
                ++nonFinite_;
            else if (tri.computeNormal())
                sink_.push(tri);
            else
                ++degenerate_;
        }
    }

    CQvTriangleSink sink_;
    uint32_t& nonFinite_;
    uint32_t& outOfRange_;
    uint32_t& degenerate_;
    CQvChunkedList<ObjPoint> points_{kPointChunkSize};
    std::vector<int32_t> polygon_;
    std::u16string lineBuf_, keyword_;
    bool continuation_ = false;
};

void AppendLine(std::u16string& out, const char* s, const char* e) {
    for (; s < e; ++s)
        out += char16_t(static_cast<unsigned char>(*s));
}

// "%f": six decimals, every digit before the point however many there are
// (a float near 1e38 has 39).
char* PutFixed(char* p, char* end, double v) {
    return std::to_chars(p, end, v, std::chars_format::fixed, 6).ptr;
}

} // namespace

int32_t CQvObjFiler::Read(const std::u16string& path) {
    try {
        CStdioFileEx file(path, CStdioFileEx::kReadText);
        return ReadFrom(file);
    } catch (const CFileException& e) {
        return CQvFilerResultFromCause(e.m_cause);
    }
}

int32_t CQvObjFiler::Read(std::span<const std::byte> bytes) {
    try {
        CStdioFileEx file;
        file.OpenBytes(bytes, CStdioFileEx::kReadText);
        return ReadFrom(file);
    } catch (const CFileException& e) {
        return CQvFilerResultFromCause(e.m_cause);
    }
}

int32_t CQvObjFiler::ReadFrom(CStdioFileEx& file) {
    m_nonFinite = m_outOfRange = m_degenerate = 0;
    ObjReader reader(m_list, m_nonFinite, m_outOfRange, m_degenerate);
    if (!file.IsUtf16Input() && IsAsciiCompatibleCodePage(CP_ACP)) {
        // The line reader's pieces, taken as bytes: the text that
        // matters here is ASCII, so no conversion is needed.
        std::string piece;
        const uint64_t length = file.GetLength();
        for (uint32_t lines = 1; file.ReadLineBytes(piece); ++lines) {
            if (lines % 65536 == 0)
                cadprogress::Report(u"reading", file.GetPosition(), length, true);
            size_t zero = piece.find('\0');
            if (zero != std::string::npos)
                piece.resize(zero);
            size_t n = piece.size();
            if (n >= 2 && piece[n - 2] == '\r' && piece[n - 1] == '\n')
                n -= 2;
            else if (n >= 1 && (piece[n - 1] == '\r' || piece[n - 1] == '\n'))
                n -= 1;
            reader.line(piece.data(), piece.data() + n);
        }
    } else {
        std::u16string line;
        while (file.ReadLine(line))
            reader.line(line.data(), line.data() + line.size());
    }
    return kFilerOk;
}

int32_t CQvObjFiler::Write(const std::u16string& path) {
    if (HasNonFinite(m_list, false))
        return kFilerInvalidInput;
    try {
        CStdioFileEx file(path, CStdioFileEx::kWriteText);
        uint32_t c = m_list.count();
        std::vector<int32_t> corner;
        corner.reserve(size_t(c) * 3);
        std::vector<AcGePoint3d> unique;
        unique.reserve(size_t(c) * 3 / 2);
        CQvCornerIndex index(m_list);
        for (uint32_t i = 0; i < c; ++i) {
            if (i % 65536 == 0)
                cadprogress::Report(u"matching vertices", i, c, false);
            const CQvTriangle& t = m_list.at(i);
            for (int k = 0; k < 3; ++k) {
                uint32_t e = index.earlier(i, k);
                if (e != CQvCornerIndex::kNone) {
                    corner.push_back(corner[e]);
                } else {
                    corner.push_back(int32_t(unique.size()));
                    unique.push_back(t.point(k));
                }
            }
        }
        std::u16string out;
        // Room for three numbers of any double's length: 309 digits before
        // the point, the point, six decimals and a sign.
        char buf[3 * 320 + 16];
        char* const end = buf + sizeof buf;
        auto flush = [&](bool force) {
            if (out.size() > (1u << 16) || (force && !out.empty())) {
                file.WriteText(out);
                out.clear();
            }
        };
        for (const AcGePoint3d& p : unique) {
            char* q = buf;
            *q++ = 'v';
            for (double v : {p.x, p.y, p.z}) {
                *q++ = ' ';
                q = PutFixed(q, end, v);
            }
            *q++ = '\r';
            *q++ = '\n';
            AppendLine(out, buf, q);
            flush(false);
        }
        if (!unique.empty())
            out += u"\r\n";
        for (size_t k = 0; k + 3 <= corner.size(); k += 3) {
            if (k % (3 << 16) == 0)
                cadprogress::Report(u"saving", k / 3, c, false);
            const int n = std::snprintf(buf, sizeof buf, "f %d %d %d\r\n", corner[k] + 1,
                                        corner[k + 1] + 1, corner[k + 2] + 1);
            AppendLine(out, buf, buf + n);
            flush(false);
        }
        flush(true);
        file.Close();
        return kFilerOk;
    } catch (const CFileException& e) {
        return CQvFilerResultFromCause(e.m_cause);
    }
}
