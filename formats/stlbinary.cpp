#include "formats/filer.h"
#include "formats/sink.h"

#include "platform/base/cores.h"
#include "platform/win/codepage.h"
#include "platform/win/file.h"
#include "platform/win/progress.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

namespace {
constexpr unsigned kRecord = 50;
constexpr unsigned kBlockRecords = 1u << 14; // 800 KB a read
// A read in parts is bound by the memory's bandwidth (the copies out of the
// page cache, the clearing of the list's fresh pages and the copies into
// them), which about seven cores fill: more parts only cost more threads.
constexpr size_t kMostParts = 7;

std::u16string HeaderName(const unsigned char* header, unsigned got) {
    unsigned len = 0;
    while (len < got && header[len] != 0)
        ++len;
    if (len == 0)
        return {};
    std::vector<char16_t> wide(len + 1);
    int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, reinterpret_cast<const char*>(header),
                                int(len), wide.data(), int(wide.size()));
    return std::u16string(wide.data(), size_t(n > 0 ? n : 0));
}

// What one part of a read in parts did.
struct PartRead {
    size_t begin = 0;   // its first record
    size_t reached = 0; // the record after the last whole one it read
    uint32_t kept = 0;  // triangles it wrote from position begin on
    uint32_t leftOut = 0;
    bool ended = false; // the file ended inside the part
    std::exception_ptr failed;
};

// Moves count triangles of the list's capacity from position from down to
// position to (to <= from), a chunk's piece at a time.
void MoveDown(CQvTriangleList& list, uint32_t from, uint32_t to, uint32_t count) {
    while (count > 0) {
        uint32_t source = 0, room = 0;
        const CQvTriangle* s = list.reservedSpan(from, count, source);
        CQvTriangle* d = list.reservedSpan(to, source, room);
        std::memmove(d, s, size_t(room) * sizeof(CQvTriangle));
        from += room;
        to += room;
        count -= room;
    }
}
} // namespace

int32_t CQvStlBinaryFiler::Read(const std::u16string& path) {
    try {
        CFile file(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
        return ReadFrom(file, nullptr);
    } catch (const CFileException& e) {
        return CQvFilerResultFromCause(e.m_cause);
    }
}

int32_t CQvStlBinaryFiler::Read(std::span<const std::byte> bytes) {
    try {
        CStdioFile file;
        file.OpenBytes(bytes.data(), bytes.size(), CFile::modeRead | CFile::typeBinary);
        return ReadFrom(file, reinterpret_cast<const unsigned char*>(bytes.data()));
    } catch (const CFileException& e) {
        return CQvFilerResultFromCause(e.m_cause);
    }
}

int32_t CQvStlBinaryFiler::ReadFrom(CFile& file, const unsigned char* memory) {
    m_nonFinite = 0;
    unsigned char header[80];
    unsigned got = file.Read(header, 80);
    if (got == 0)
        return kFilerInvalidInput;
    m_name = HeaderName(header, got);
    unsigned char countBytes[4] = {0, 0, 0, 0};
    if (got < 80 || file.Read(countBytes, 4) == 0)
        return kFilerInvalidInput;
    uint32_t n = uint32_t(countBytes[0]) | uint32_t(countBytes[1]) << 8 |
                 uint32_t(countBytes[2]) << 16 | uint32_t(countBytes[3]) << 24;
    // The length must match the count exactly; this is also what keeps a
    // lying count from reserving memory the file cannot fill.
    const uint64_t length = file.GetLength();
    if (length != 84 + uint64_t(kRecord) * n)
        return kFilerInvalidInput;
    m_list.reserve(m_list.count() + n);

    if (n >= m_split.minRecords && m_split.threads != 1) {
        const uint32_t partRecords = m_split.partRecords > 0 ? m_split.partRecords : 1;
        size_t parts = cadcores::Parts(n, partRecords);
        if (parts > kMostParts)
            parts = kMostParts;
        if (m_split.threads > 1) {
            const size_t byLength = n / partRecords;
            parts = m_split.threads < byLength ? m_split.threads : byLength;
        }
        if (parts > 1)
            return ReadInParts(file, memory, n, length, parts);
    }

    CQvTriangleSink sink(m_list, &m_nonFinite);
    // A small file needs no block of full size.
    const unsigned blockRecords = n < kBlockRecords ? n : kBlockRecords;
    std::unique_ptr<unsigned char[]> block(new unsigned char[blockRecords * kRecord]);
    uint32_t left = n;
    while (left > 0) {
        unsigned want = left < blockRecords ? left : blockRecords;
        unsigned bytes = file.Read(block.get(), want * kRecord);
        unsigned whole = bytes / kRecord;
        for (unsigned r = 0; r < whole; ++r) {
            // Little-endian floats in the file and in memory: the first
            // 48 bytes of a record are the triangle.
            sink.copyIfFinite(block.get() + size_t(r) * kRecord);
        }
        left -= whole;
        cadprogress::Report(u"reading", length - uint64_t(left) * kRecord, length, true);
        if (whole < want) {
            // The file got shorter while being read. A record whose
            // floats all arrived (and a byte of its attribute) still
            // counts, as it would have read field by field.
            if (bytes % kRecord >= 49) {
                sink.copyIfFinite(block.get() + size_t(whole) * kRecord);
            }
            return kFilerInvalidInput;
        }
    }
    return kFilerOk;
}

// The records cut into parts, each read on its own thread (with reads at
// its offsets, so that the copies out of the file run side by side too)
// into its own range of the reserved list, from where its first record
// would land if every record before it were kept; the first touches of
// the fresh pages fall on the part's own core. The parts are then taken in
// order, each moved down behind the one before when triangles were left
// out, up to the first part that met the end of the file (which ends the
// read as the one-thread reading ends it there) or a failure of the file.
// Progress is told from the calling thread only, in the records read by
// all parts.
int32_t CQvStlBinaryFiler::ReadInParts(const CFile& file, const unsigned char* memory, uint32_t n,
                                       uint64_t length, size_t parts) {
    const uint32_t base = m_list.count();
    // At least one record a read, at most the one-thread reading's block
    // (whose bytes a read's count holds).
    const unsigned blockRecords = m_split.blockRecords == 0              ? 1
                                  : m_split.blockRecords < kBlockRecords ? m_split.blockRecords
                                                                         : kBlockRecords;
    std::vector<PartRead> got(parts);
    std::atomic<uint64_t> done{0};
    const std::thread::id caller = std::this_thread::get_id();
    uint64_t told = 0;
    const auto tell = [&](uint64_t position) {
        if (position > told) {
            told = position;
            cadprogress::Report(u"reading", position, length, true);
        }
    };
    cadcores::InParts(n, parts, [&](size_t p, size_t begin, size_t end) {
        PartRead& r = got[p];
        r.begin = r.reached = begin;
        CQvTriangleRangeSink sink(m_list, base + uint32_t(begin));
        const bool calling = std::this_thread::get_id() == caller;
        try {
            std::unique_ptr<unsigned char[]> block;
            if (memory == nullptr)
                block.reset(new unsigned char[size_t(blockRecords) * kRecord]);
            while (r.reached < end) {
                const unsigned want =
                    end - r.reached < blockRecords ? unsigned(end - r.reached) : blockRecords;
                const uint64_t at = 84 + uint64_t(r.reached) * kRecord;
                const unsigned char* records = block.get();
                unsigned bytes = want * kRecord;
                if (memory != nullptr)
                    records = memory + at;
                else
                    bytes = file.ReadAt(at, block.get(), want * kRecord);
                const unsigned whole = bytes / kRecord;
                for (unsigned k = 0; k < whole; ++k)
                    sink.copyIfFinite(records + size_t(k) * kRecord);
                r.reached += whole;
                const uint64_t all = done.fetch_add(whole, std::memory_order_relaxed) + whole;
                if (calling)
                    tell(84 + all * kRecord);
                if (whole < want) {
                    // As in the one-thread reading: a record whose floats
                    // all arrived (and a byte of its attribute) still counts.
                    if (bytes % kRecord >= 49)
                        sink.copyIfFinite(records + size_t(whole) * kRecord);
                    r.ended = true;
                    break;
                }
            }
        } catch (...) {
            r.failed = std::current_exception();
        }
        r.kept = sink.kept();
        r.leftOut = sink.leftOut();
    });

    uint32_t kept = 0;
    int32_t result = kFilerOk;
    std::exception_ptr failed;
    for (const PartRead& r : got) {
        if (kept != r.begin)
            MoveDown(m_list, base + uint32_t(r.begin), base + kept, r.kept);
        kept += r.kept;
        m_nonFinite += r.leftOut;
        if (r.failed) {
            failed = r.failed;
            break;
        }
        if (r.ended) {
            result = kFilerInvalidInput;
            tell(84 + uint64_t(r.reached) * kRecord);
            break;
        }
    }
    m_list.setCount(base + kept);
    if (failed)
        std::rethrow_exception(failed);
    if (result == kFilerOk)
        tell(length);
    return result;
}

int32_t CQvStlBinaryFiler::Write(const std::u16string& path) {
    // As the text writers: no mesh file gets a number no reader takes back.
    if (HasNonFinite(m_list, true))
        return kFilerInvalidInput;
    try {
        CFile file(path, CFile::modeWrite | CFile::modeCreate | CFile::typeBinary);
        unsigned char header[80] = {};
        if (!m_name.empty()) {
            int need = WideCharToMultiByte(CP_ACP, 0, m_name.data(), int(m_name.size()), nullptr, 0,
                                           nullptr, nullptr);
            if (need > 0) {
                std::vector<char> bytes(static_cast<size_t>(need));
                WideCharToMultiByte(CP_ACP, 0, m_name.data(), int(m_name.size()), bytes.data(),
                                    need, nullptr, nullptr);
                std::memcpy(header, bytes.data(), size_t(need < 79 ? need : 79));
            }
        }
        file.Write(header, 80);
        uint32_t n = m_list.count();
        unsigned char countBytes[4] = {
            static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
            static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
        file.Write(countBytes, 4);
        std::unique_ptr<unsigned char[]> block(new unsigned char[kBlockRecords * kRecord]);
        uint32_t i = 0;
        while (i < n) {
            unsigned k = 0;
            for (; k < kBlockRecords && i < n; ++k, ++i) {
                unsigned char* rec = block.get() + size_t(k) * kRecord;
                std::memcpy(rec, &m_list.at(i), 48);
                rec[48] = rec[49] = 0;
            }
            file.Write(block.get(), k * kRecord);
            cadprogress::Report(u"saving", i, n, false);
        }
        file.Close();
        return kFilerOk;
    } catch (const CFileException& e) {
        return CQvFilerResultFromCause(e.m_cause);
    }
}
