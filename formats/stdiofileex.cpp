/*
 * Reads lines into wide strings and writes wide strings out, as UTF-16 LE or as 8-bit text in a
 * code page. Opening for text reading first looks at the two leading bytes; DetectFrom records
 * whether they are the UTF-16 mark and settles the open flags, and ReadLine later picks its path
 * by that record. WriteText goes instead by modeWriteUtf16 in the open flags. Each open puts the
 * code page back to -1, so SetCodePage has to come after opening and before the first line.
 */
#include "formats/stdiofileex.h"

#include "platform/win/progress.h"
#include "platform/win/winstr.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {
UINT CodePageOf(int codePage) {
    return codePage == -1 ? CP_ACP : UINT(codePage);
}
} // namespace

int ConvertToWide(const char* bytes, char16_t* buffer, int bufferChars, int codePage) {
    if (bufferChars < 1)
        return 0;
    std::memset(buffer, 0, size_t(bufferChars) * sizeof(char16_t));
    UINT cp = CodePageOf(codePage);
    // MultiByteToWideChar refuses MB_PRECOMPOSED for UTF-8, so the flag is dropped both when UTF-8
    // is named and when it is the ANSI code page.
    DWORD flags = GetACP() == CP_UTF8 && cp == CP_ACP ? 0 : (cp == CP_UTF8 ? 0 : MB_PRECOMPOSED);
    int n = MultiByteToWideChar(cp, flags, bytes, -1, buffer, bufferChars);
    // With a length of -1 the count includes the closing zero: "ab" gives 3, returned as 2. A
    // failed conversion returns 0, like empty text.
    return n > 0 ? n - 1 : 0;
}

int ConvertToMultiByte(const char16_t* text, char* buffer, int bufferBytes, int codePage) {
    if (bufferBytes < 1)
        return 0;
    std::memset(buffer, 0, size_t(bufferBytes));
    UINT cp = CodePageOf(codePage);
    bool utf8 = cp == CP_UTF8 || (cp == CP_ACP && GetACP() == CP_UTF8);
    // For UTF-8 the flags and the substitute character must be zero and null, or the call fails.
    // Other code pages get "#" for characters they lack.
    int n = utf8 ? WideCharToMultiByte(cp, 0, text, -1, buffer, bufferBytes, nullptr, nullptr)
                 : WideCharToMultiByte(cp, WC_COMPOSITECHECK | WC_SEPCHARS, text, -1, buffer,
                                       bufferBytes, "#", nullptr);
    return n > 0 ? n - 1 : 0;
}

// Unlike ConvertToMultiByte, the result counts the closing zero. Flags and substitute must stay
// the same in both, or the measured size would not fit the conversion.
int MultiByteLength(const char16_t* text, int codePage) {
    UINT cp = CodePageOf(codePage);
    bool utf8 = cp == CP_UTF8 || (cp == CP_ACP && GetACP() == CP_UTF8);
    return utf8 ? WideCharToMultiByte(cp, 0, text, -1, nullptr, 0, nullptr, nullptr)
                : WideCharToMultiByte(cp, WC_COMPOSITECHECK | WC_SEPCHARS, text, -1, nullptr, 0,
                                      "#", nullptr);
}

CStdioFileEx::CStdioFileEx(const std::u16string& path, unsigned flags) {
    CFileException e;
    // During construction this virtual call reaches this class's OpenFile, not an override in a
    // derived class.
    if (!OpenFile(path, flags, &e))
        throw e;
}

namespace {
bool ReadsForMark(unsigned flags) {
    return (flags & CFile::typeText) && !(flags & CFile::modeCreate) && !(flags & CFile::modeWrite);
}
} // namespace

unsigned CStdioFileEx::DetectFrom(const unsigned char* mark, unsigned got, unsigned flags) {
    // got is tested before mark, so bytes that were never read are not looked at.
    m_utf16 = ReadsForMark(flags) && got == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
    // Text mode translates single bytes, which would break up 16-bit units; UTF-16 is therefore
    // read as binary.
    if (m_utf16)
        flags = (flags & ~unsigned(typeText)) | typeBinary;
    return flags;
}

unsigned CStdioFileEx::Detect(const std::u16string& path, unsigned flags) {
    unsigned char mark[2];
    unsigned got = 0;
    if (ReadsForMark(flags)) {
        CFile probe;
        if (probe.Open(path, modeRead | typeBinary)) {
            try {
                got = probe.Read(mark, 2);
            } catch (const CFileException&) {
                // No mark readable: the real open below reports what is wrong.
            }
        }
    }
    return DetectFrom(mark, got, flags);
}

bool CStdioFileEx::OpenFile(const std::u16string& path, unsigned flags, CFileException* error) {
    m_flags = Detect(path, flags);
    m_codePage = -1;
    return CStdioFile::Open(path, m_flags, error);
}

bool CStdioFileEx::OpenBytes(std::span<const std::byte> bytes, unsigned flags,
                             CFileException* error) {
    const auto* mark = reinterpret_cast<const unsigned char*>(bytes.data());
    // Fewer than two bytes cannot hold the mark and count as none.
    m_flags = DetectFrom(mark, bytes.size() < 2 ? 0 : 2, flags);
    m_codePage = -1;
    return CStdioFile::OpenBytes(bytes.data(), bytes.size(), m_flags, error);
}

void CStdioFileEx::StripBreak(std::u16string& line) {
    size_t n = line.size();
    if (n >= 2 && line[n - 2] == u'\r' && line[n - 1] == u'\n')
        line.resize(n - 2);
    else if (n >= 1 && (line[n - 1] == u'\r' || line[n - 1] == u'\n'))
        line.resize(n - 1);
}

bool CStdioFileEx::ReadLineBytes(std::string& piece) {
    char buf[kLinePiece + 1];
    unsigned n = ReadString(buf, kLinePiece + 1);
    if (n == 0)
        return false;
    // Assigned by count, so zero bytes inside the piece are kept.
    piece.assign(buf, n);
    return true;
}

unsigned CStdioFileEx::ReadBlock(char* buffer, unsigned count) {
    const unsigned got = ReadRaw(buffer, count);
    cadprogress::Report(u"reading", GetPosition(), GetLength(), true);
    return got;
}

void CStdioFileEx::WriteBlock(const char* bytes, unsigned count, uint64_t done, uint64_t total) {
    Write(bytes, count);
    cadprogress::Report(u"saving", done, total, false);
}

bool CStdioFileEx::ReadLine(std::u16string& line) {
    if (m_utf16) {
        // The mark is skipped once, by the call that finds the file at its start.
        if (GetPosition() == 0) {
            unsigned char mark[2];
            Read(mark, 2);
        }
        line.clear();
        unsigned char unit[2];
        // Tells an empty line from the end: a lone LF sets it and returns an empty line, while no
        // unit at all returns false.
        bool any = false;
        for (;;) {
            unsigned got;
            try {
                got = Read(unit, 2);
            } catch (const CFileException& e) {
                throw CFileException(CFileException::genericException, e.m_lOsError, m_strFileName);
            }
            if (got < 2)
                break; // a lone last byte is no unit
            any = true;
            char16_t c = char16_t(unit[0] | (unit[1] << 8));
            if (c == u'\n')
                break;
            line += c;
        }
        if (!any)
            return false;
        // The LF was not appended, so for a CR LF ending only the CR is left to remove.
        StripBreak(line);
        return true;
    }

    // Two buffers a call, released on the way out, as the 8-bit path has
    // always done; a read error ends the reading like the end of the file.
    auto bytes = std::make_unique<char[]>(kLinePiece + 1);
    // A longer line comes back over several calls: 5000 bytes through the LF arrive as 4095, then
    // 905.
    unsigned n = ReadString(bytes.get(), kLinePiece + 1);
    if (n == 0)
        return false;
    auto wide = std::make_unique<char16_t[]>(kLinePiece + 1);
    int chars = ConvertToWide(bytes.get(), wide.get(), int(kLinePiece + 1), m_codePage);
    line.assign(wide.get(), size_t(chars > 0 ? chars : 0));
    StripBreak(line);
    return true;
}

void CStdioFileEx::WriteText(const std::u16string& text) {
    if (m_flags & modeWriteUtf16) {
        // An open file at position 0 gets the mark first, even for empty text; later calls find
        // the position past it.
        if (!IsOpen() || GetPosition() == 0) {
            static const unsigned char mark[2] = {0xFF, 0xFE};
            Write(mark, 2);
        }
        std::vector<unsigned char> out(text.size() * 2);
        for (size_t i = 0; i < text.size(); ++i) {
            out[2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
            out[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
        }
        if (!out.empty())
            Write(out.data(), unsigned(out.size()));
        return;
    }
    // ASCII text in a code page that keeps ASCII needs no conversion.
    UINT cp = CodePageOf(m_codePage);
    bool ascii = IsAsciiCompatibleCodePage(cp);
    // A zero unit rules out the direct write, so that text goes through the conversion, which
    // stops at the zero.
    for (size_t i = 0; ascii && i < text.size(); ++i)
        ascii = text[i] != 0 && text[i] < 0x80;
    if (ascii) {
        std::string s(text.begin(), text.end());
        if (!s.empty())
            Write(s.data(), unsigned(s.size()));
        return;
    }
    // One accented letter in a single-byte code page needs 2 bytes with the closing zero, and 1 is
    // written.
    int need = MultiByteLength(text.c_str(), m_codePage);
    if (need <= 0)
        return;
    std::vector<char> out(size_t(need) + 1);
    int n = ConvertToMultiByte(text.c_str(), out.data(), need, m_codePage);
    if (n > 0)
        Write(out.data(), unsigned(n));
}
