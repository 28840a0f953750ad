#include "formats/filer.h"
#include "formats/sink.h"

#include "platform/win/codepage.h"
#include "platform/win/file.h"
#include "platform/win/progress.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {
constexpr unsigned kRecord = 50;
constexpr unsigned kBlockRecords = 1u << 14; // 800 KB a read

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
} // namespace

int32_t CQvStlBinaryFiler::Read(const std::u16string& path) {
    try {
        CFile file(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
        return ReadFrom(file);
    } catch (const CFileException& e) {
        return CQvFilerResultFromCause(e.m_cause);
    }
}

int32_t CQvStlBinaryFiler::Read(std::span<const std::byte> bytes) {
    try {
        CStdioFile file;
        file.OpenBytes(bytes.data(), bytes.size(), CFile::modeRead | CFile::typeBinary);
        return ReadFrom(file);
    } catch (const CFileException& e) {
        return CQvFilerResultFromCause(e.m_cause);
    }
}

int32_t CQvStlBinaryFiler::ReadFrom(CFile& file) {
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
