// Scratch files and small helpers shared by the file-format tests and the
// fuzz targets.
#pragma once

#include "formats/readreport.h"
#include "formats/stlmodel.h"
#include "platform/win/codepage.h"
#include "platform/win/winstr.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <vector>

// A folder of its own for one test, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/meshport-formats-XXXXXX";
        if (char* d = mkdtemp(tmpl))
            dir_ = d;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::u16string wpath(const std::string& name) const { return Utf8ToWide(path(name)); }
    // Writes the bytes to the named file and returns its path for the filers.
    std::u16string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return wpath(name);
    }

private:
    std::string dir_;
};

// Bytes in memory for the readers' byte entries.
inline std::span<const std::byte> AsBytes(std::string_view bytes) {
    return std::as_bytes(std::span(bytes.data(), bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The ANSI code page for the lifetime of the object.
class CodePageScope {
public:
    explicit CodePageScope(UINT cp) : old_(GetACP()) { SetAnsiCodePage(cp); }
    ~CodePageScope() { SetAnsiCodePage(old_); }
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;

private:
    UINT old_;
};

// Johab keeps every ASCII byte but the backslash, so it is not ASCII-compatible for the
// readers: the same bytes then go through the wide line path. For text without backslashes
// and bytes above 0x7F it reads exactly like Windows-1252.
constexpr UINT kWidePathCodePage = 1361;

inline CQvTriangle Tri(std::array<float, 3> n, std::array<float, 3> a, std::array<float, 3> b,
                       std::array<float, 3> c) {
    CQvTriangle t;
    for (int k = 0; k < 3; ++k) {
        t.normal[k] = n[size_t(k)];
        t.v1[k] = a[size_t(k)];
        t.v2[k] = b[size_t(k)];
        t.v3[k] = c[size_t(k)];
    }
    return t;
}

// A triangle as its twelve bit patterns, so that -0 and 0 differ.
using TriBits = std::array<uint32_t, 12>;

inline TriBits BitsOf(const CQvTriangle& t) {
    TriBits b;
    const float* f = &t.normal[0];
    for (size_t k = 0; k < 12; ++k)
        b[k] = std::bit_cast<uint32_t>(f[k]);
    return b;
}

inline std::vector<TriBits> BitsOf(const CQvTriangleList& list) {
    std::vector<TriBits> out;
    uint32_t n = list.count();
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(BitsOf(list.at(i)));
    return out;
}

// The bytes of an 8-bit Windows-1252 text saved as UTF-16 LE with its mark, character for
// character.
inline std::string Utf16FromAnsi(const std::string& bytes) {
    std::string out = "\xFF\xFE";
    for (char b : bytes) {
        char16_t c = 0;
        if (b != 0 && MultiByteToWideChar(1252, 0, &b, 1, &c, 1) != 1)
            c = u'\xFFFD';
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

// True when the 8-bit reader sees the same lines in the text as the UTF-16 reader sees in
// Utf16FromAnsi of it: no zero byte (the 8-bit reader cuts a line there), no line longer
// than the 8-bit reader's piece, and no mark that makes the text UTF-16 already.
inline bool ReadsLikeUtf16(const std::string& bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return false;
    size_t run = 0;
    for (char b : bytes) {
        if (b == 0)
            return false;
        run = b == '\n' ? 0 : run + 1;
        if (run > 4094)
            return false;
    }
    return true;
}

struct AsciiOutcome {
    int32_t result = -1;
    std::u16string name;
    std::vector<TriBits> triangles;
    uint32_t nonFinite = 0;

    bool operator==(const AsciiOutcome&) const = default;
};

// One ASCII STL read of the file at a path (or of bytes in memory) into a new list. Small
// chunks make the reader fill many of them; the outcome must not depend on the chunk size.
// With a split, the reader uses several threads as it says (nonFinite is the count of
// triangles left out, part of the outcome to compare).
template <typename Source>
inline AsciiOutcome ReadAscii(const Source& source, int32_t chunkSize = kTriangleChunkSize,
                              const CQvStlTextFiler::Split* split = nullptr) {
    CQvTriangleList list(chunkSize);
    CQvStlTextFiler filer(list, u"unchanged");
    if (split)
        filer.SetSplit(*split);
    AsciiOutcome out;
    out.result = filer.Read(source);
    out.name = filer.Name();
    out.triangles = BitsOf(list);
    out.nonFinite = filer.NonFiniteLeftOut();
    return out;
}

// The read on one thread against reads on `threads` with shares of each given size in a
// window of at most 16 KiB, so that windows and shares end everywhere; empty when they
// agree. The text is read through the byte path (Windows-1252).
template <typename Source>
inline std::string DiffSplitReads(const Source& source, std::initializer_list<size_t> shares,
                                  unsigned threads = 3) {
    CodePageScope cp(1252);
    CQvStlTextFiler::Split one;
    one.threads = 1;
    const AsciiOutcome want = ReadAscii(source, 7, &one);
    for (size_t share : shares) {
        CQvStlTextFiler::Split split;
        split.threads = threads;
        split.minBytes = 0;
        split.windowBytes = 1; // the reader's smallest window
        split.pieceBytes = share;
        const AsciiOutcome got = ReadAscii(source, 7, &split);
        if (!(got == want))
            return "shares of " + std::to_string(share) + " bytes: result " +
                   std::to_string(got.result) + " / " + std::to_string(want.result) +
                   ", triangles " + std::to_string(got.triangles.size()) + " / " +
                   std::to_string(want.triangles.size()) + ", left out " +
                   std::to_string(got.nonFinite) + " / " + std::to_string(want.nonFinite);
    }
    return {};
}

struct BinaryOutcome {
    int32_t result = -1;
    std::u16string name;
    std::vector<TriBits> triangles;
    uint32_t nonFinite = 0;

    bool operator==(const BinaryOutcome&) const = default;
};

// One binary STL read of the file at a path (or of bytes in memory), read as the split says,
// into a list that holds one triangle already (a read appends after what the list holds).
// Small chunks put chunk edges inside the parts and their moves.
template <typename Source>
inline BinaryOutcome ReadBinary(const Source& source, const CQvStlBinaryFiler::Split& split,
                                int32_t chunkSize = kTriangleChunkSize) {
    CQvTriangleList list(chunkSize);
    list.append(Tri({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}));
    CQvStlBinaryFiler filer(list, u"unchanged");
    filer.SetSplit(split);
    BinaryOutcome out;
    out.result = filer.Read(source);
    out.name = filer.Name();
    out.triangles = BitsOf(list);
    out.nonFinite = filer.NonFiniteLeftOut();
    return out;
}

// The binary read on one thread against reads in parts of one record up on each of these
// numbers of threads, with reads of `block` records; empty when they agree.
template <typename Source>
inline std::string DiffBinarySplitReads(const Source& source,
                                        std::initializer_list<unsigned> threads, uint32_t block,
                                        int32_t chunkSize = 7) {
    CQvStlBinaryFiler::Split one;
    one.threads = 1;
    const BinaryOutcome want = ReadBinary(source, one, chunkSize);
    for (unsigned t : threads) {
        CQvStlBinaryFiler::Split split;
        split.threads = t;
        split.minRecords = 0;
        split.partRecords = 1;
        split.blockRecords = block;
        const BinaryOutcome got = ReadBinary(source, split, chunkSize);
        if (!(got == want))
            return std::to_string(t) + " threads, blocks of " + std::to_string(block) +
                   " records: result " + std::to_string(got.result) + " / " +
                   std::to_string(want.result) + ", triangles " +
                   std::to_string(got.triangles.size()) + " / " +
                   std::to_string(want.triangles.size()) + ", left out " +
                   std::to_string(got.nonFinite) + " / " + std::to_string(want.nonFinite);
    }
    return {};
}

inline bool IsPlainAscii(const std::u16string& s) {
    for (char16_t c : s)
        if (c >= 0x80 || c == u'\\')
            return false;
    return true;
}

// Reads the same 8-bit text over the byte path and over the wide line path and returns what
// differs, empty when they agree. path8 holds the bytes; path16, when not empty, holds
// Utf16FromAnsi of them (only meaningful when ReadsLikeUtf16 of them). Sources are paths or
// bytes in memory.
template <typename Source>
inline std::string DiffAsciiReads(const Source& path8, const Source* path16) {
    AsciiOutcome bytes, wide;
    {
        CodePageScope cp(1252);
        bytes = ReadAscii(path8, 7);
    }
    {
        CodePageScope cp(kWidePathCodePage);
        wide = ReadAscii(path8, 1000);
    }
    auto describe = [](const char* what, const AsciiOutcome& a, const AsciiOutcome& b) {
        return std::string(what) + ": result " + std::to_string(a.result) + " / " +
               std::to_string(b.result) + ", triangles " + std::to_string(a.triangles.size()) +
               " / " + std::to_string(b.triangles.size()) + ", names '" + WideToUtf8(a.name) +
               "' / '" + WideToUtf8(b.name) + "'";
    };
    // Johab differs from Windows-1252 above 0x7F and at the backslash; only names made of
    // other characters must come out the same.
    if (bytes.result != wide.result || bytes.triangles != wide.triangles ||
        (IsPlainAscii(bytes.name) && bytes.name != wide.name))
        return describe("byte path / wide 8-bit path", bytes, wide);
    if (path16) {
        CodePageScope cp(1252);
        AsciiOutcome utf16 = ReadAscii(*path16, 64);
        if (!(utf16 == bytes))
            return describe("byte path / UTF-16 path", bytes, utf16);
    }
    return {};
}

inline std::string DiffAsciiPaths(const std::u16string& path8, const std::u16string& path16) {
    return DiffAsciiReads(path8, path16.empty() ? nullptr : &path16);
}

// The notes of the reading report of the ReadStl that left `model` (every field, one note to
// a line), worked out on one thread (share 0) or on `threads` with shares of `share` bytes in a
// window of at most 16 KiB.
inline std::string SplitReportNotes(std::span<const std::byte> bytes, const CQvStlModel& model,
                                    int32_t result, size_t share, unsigned threads = 3) {
    CQvStlTextFiler::Split split;
    split.threads = share ? threads : 1;
    split.minBytes = 0;
    split.windowBytes = 1;
    split.pieceBytes = share;
    std::string out;
    for (const CQvReadNote& n : ExplainStlRead(bytes, model, result, split).notes) {
        out += std::to_string(int(n.level)) + " " + n.kind + ": " + n.message;
        for (const auto& [key, value] : n.numbers)
            out += " " + key + "=" + std::to_string(value);
        out += "\n";
    }
    return out;
}
