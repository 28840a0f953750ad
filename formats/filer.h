// Filers: short-lived objects bound to one triangle list that read a file
// into it or write it out, reporting the outcome as a result code.
#pragma once

#include "mesh/triangle.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class CFile;
class CStdioFileEx;

// The host's error-status numbers for the same conditions.
enum CQvFilerResult : int32_t {
    kFilerOk = 0,
    kFilerInvalidInput = 3,
    kFilerDiskFull = 27,
    kFilerEndOfFile = 41,
    kFilerAccessDenied = 72,
    kFilerFileSystemError = 73,
    kFilerTooManyOpenFiles = 75,
    kFilerFileNotFound = 76,
    kFilerLockViolation = 320,
};

// The result code for a file exception's cause.
int32_t CQvFilerResultFromCause(int cause);

class CQvTriFiler {
public:
    explicit CQvTriFiler(CQvTriangleList& list) : m_list(list) {}
    CQvTriFiler(const CQvTriFiler&) = delete;
    CQvTriFiler& operator=(const CQvTriFiler&) = delete;
    virtual ~CQvTriFiler() = default;
    virtual int32_t Read(const std::u16string& path) = 0;
    // The same reading over the bytes of a file, held in memory.
    virtual int32_t Read(std::span<const std::byte> bytes) = 0;
    virtual int32_t Write(const std::u16string& path) = 0;
    // Triangles the last Read left out because a coordinate was an infinity
    // or not a number.
    uint32_t NonFiniteLeftOut() const { return m_nonFinite; }

protected:
    CQvTriangleList& m_list;
    uint32_t m_nonFinite = 0;
};

class CQvStlFiler : public CQvTriFiler {
public:
    CQvStlFiler(CQvTriangleList& list, std::u16string name)
        : CQvTriFiler(list), m_name(std::move(name)) {}
    ~CQvStlFiler() override = default;
    const std::u16string& Name() const { return m_name; }

protected:
    std::u16string m_name;
};

class CQvStlTextFiler : public CQvStlFiler {
public:
    using CQvStlFiler::CQvStlFiler;
    int32_t Read(const std::u16string& path) override;
    int32_t Read(std::span<const std::byte> bytes) override;
    int32_t Write(const std::u16string& path) override;

    // How a large 8-bit text is read on several threads. What a read gives
    // never depends on these; the tests make the pieces small so that their
    // edges fall everywhere.
    struct Split {
        unsigned threads = 0; // 0: the cores this process may run on; 1: one thread
        uint64_t minBytes = uint64_t{4} << 20; // below this, one thread reads
        size_t windowBytes = size_t{8} << 20;  // bytes in memory at a time, twice over
        size_t pieceBytes = 0; // the threads' share; 0: from the window and the threads
    };
    void SetSplit(const Split& split) { m_split = split; }

private:
    int32_t ReadFrom(CStdioFileEx& file);
    Split m_split;
};

class CQvStlBinaryFiler : public CQvStlFiler {
public:
    using CQvStlFiler::CQvStlFiler;
    int32_t Read(const std::u16string& path) override;
    int32_t Read(std::span<const std::byte> bytes) override;
    int32_t Write(const std::u16string& path) override;

    // How a large file's records are read in parts, one a thread, each part
    // into its own range of the list. What a read gives never depends on
    // these; the tests make the parts small so that their edges fall
    // everywhere.
    struct Split {
        unsigned threads = 0; // 0: the cores this process may run on, at most 7; 1: one thread
        uint32_t minRecords = 1u << 18;   // below this, one thread reads
        uint32_t partRecords = 1u << 16;  // no part is shorter
        uint32_t blockRecords = 1u << 11; // a part's reads, 100 KB each
    };
    void SetSplit(const Split& split) { m_split = split; }

private:
    // memory: the file's bytes when they are in memory, else null.
    int32_t ReadFrom(CFile& file, const unsigned char* memory);
    int32_t ReadInParts(const CFile& file, const unsigned char* memory, uint32_t n, uint64_t length,
                        size_t parts);
    Split m_split;
};

class CQvObjFiler : public CQvTriFiler {
public:
    using CQvTriFiler::CQvTriFiler;
    int32_t Read(const std::u16string& path) override;
    int32_t Read(std::span<const std::byte> bytes) override;
    int32_t Write(const std::u16string& path) override;
    // Triangles the last Read left out for a vertex number outside the
    // points read so far, and for having no area.
    uint32_t OutOfRangeLeftOut() const { return m_outOfRange; }
    uint32_t DegenerateLeftOut() const { return m_degenerate; }

private:
    int32_t ReadFrom(CStdioFileEx& file);
    uint32_t m_outOfRange = 0;
    uint32_t m_degenerate = 0;
};

// True when a triangle of the list has a number that is not finite: the text
// writers refuse such a list (with kFilerInvalidInput) before they create
// the file, rather than write "nan" or "inf" no reader takes back.
bool HasNonFinite(const CQvTriangleList& list, bool withNormals);

// Library operations on a triangle list. nonFinite, when given, gets the
// number of triangles left out for a coordinate that is not finite.
int32_t ReadObj(CQvTriangleList& list, const std::u16string& path, uint32_t* nonFinite = nullptr);
int32_t ReadObj(CQvTriangleList& list, std::span<const std::byte> bytes,
                uint32_t* nonFinite = nullptr);
int32_t WriteObj(CQvTriangleList& list, const std::u16string& path);
