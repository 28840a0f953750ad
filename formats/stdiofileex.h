// A text file whose lines reach the caller as wide strings: UTF-16 LE with
// its byte-order mark, or 8-bit text in a code page (the ANSI code page by
// default). Written text goes out in the code page, or as UTF-16 on request.
#pragma once

#include "platform/win/codepage.h"
#include "platform/win/file.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

int ConvertToWide(const char* bytes, char16_t* buffer, int bufferChars, int codePage);
int ConvertToMultiByte(const char16_t* text, char* buffer, int bufferBytes, int codePage);
int MultiByteLength(const char16_t* text, int codePage);

class CStdioFileEx : public CStdioFile {
public:
    static constexpr unsigned modeWriteUtf16 = 0x20000;
    static constexpr unsigned kLinePiece = 4095; // bytes a call on the 8-bit path
    // How the text formats open their files: a reader keeps writers out
    // while it reads; a writer creates the file or empties it.
    static constexpr unsigned kReadText = modeRead | shareDenyWrite | typeText;
    static constexpr unsigned kWriteText = modeWrite | modeCreate | typeText;

    CStdioFileEx() = default;
    // Throws CFileException when the file cannot be opened.
    CStdioFileEx(const std::u16string& path, unsigned flags);
    ~CStdioFileEx() override = default;

    virtual bool OpenFile(const std::u16string& path, unsigned flags, CFileException* error);
    // The same reading over bytes in memory, which must stay in place while they are read.
    bool OpenBytes(std::span<const std::byte> bytes, unsigned flags,
                   CFileException* error = nullptr);
    virtual void WriteText(const std::u16string& text);
    virtual bool ReadLine(std::u16string& line);

    bool IsUtf16Input() const { return m_utf16; }
    unsigned OpenFlags() const { return m_flags; }
    // -1: the ANSI code page, looked up at each conversion.
    int CodePage() const { return m_codePage; }
    void SetCodePage(int codePage) { m_codePage = codePage; }

    // The piece of the next line exactly as the 8-bit path reads it, without
    // conversion: at most kLinePiece bytes through the next LF, CR LF read as
    // LF. Returns false at the end. Readers that only look at ASCII use it to
    // skip the conversion when the code page keeps ASCII as it is.
    bool ReadLineBytes(std::string& piece);
    // The raw bytes of the file from where it stands, as many as there are
    // up to count; tells the progress meter (platform/win/progress.h) how
    // far the file has been read. For readers that cut lines themselves.
    unsigned ReadBlock(char* buffer, unsigned count);
    // Writes the bytes as they are, then tells the meter that `done` of
    // `total` items are saved.
    void WriteBlock(const char* bytes, unsigned count, uint64_t done, uint64_t total);

private:
    unsigned Detect(const std::u16string& path, unsigned flags);
    // The flags to open with once the first bytes are known (got of them in mark).
    unsigned DetectFrom(const unsigned char* mark, unsigned got, unsigned flags);
    static void StripBreak(std::u16string& line);

    bool m_utf16 = false;
    unsigned m_flags = 0;
    int m_codePage = -1;
};
