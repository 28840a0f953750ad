// The file classes of the host's class library, over POSIX descriptors.
// Failures are thrown as CFileException whose cause is mapped from errno.
#pragma once

#include <cstdint>
#include <string>

class CFileException {
public:
    enum Cause {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    CFileException(int cause = none, long osError = 0, std::u16string fileName = {})
        : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)) {}

    // The cause for an errno value.
    static int OsErrorToException(int err);
    [[noreturn]] static void ThrowOsError(int err, const std::u16string& fileName = {});
    [[noreturn]] static void Throw(int cause, const std::u16string& fileName = {});

    int m_cause;
    long m_lOsError;
    std::u16string m_strFileName;
};

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    // Opens or throws CFileException.
    CFile(const std::u16string& path, unsigned flags);
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    // Reports failure through the result and *error instead of throwing.
    virtual bool Open(const std::u16string& path, unsigned flags, CFileException* error = nullptr);
    // Returns the bytes read; 0 at the end of the file.
    virtual unsigned Read(void* buffer, unsigned count);
    virtual void Write(const void* buffer, unsigned count);
    // Reads up to count bytes from the given position without moving the
    // file's position, as reading with an offset does; returns the bytes
    // read, fewer only at the end of the file. Several threads may read so
    // at once.
    virtual unsigned ReadAt(uint64_t position, void* buffer, unsigned count) const;
    virtual uint64_t Seek(int64_t offset, unsigned from);
    virtual uint64_t GetLength() const;
    virtual uint64_t GetPosition() const;
    // Throws when data could not be written; the descriptor is closed either way.
    virtual void Close();
    // Closes without reporting anything (destructors, error paths).
    virtual void Abort();

    bool IsOpen() const { return m_hFile >= 0; }
    const std::u16string& GetFilePath() const { return m_strFileName; }

protected:
    int m_hFile = -1;
    std::u16string m_strFileName;
};

// Buffered file. In text mode a CR LF pair reads as LF; writing never
// translates. Reads and writes share one buffer and one position.
class CStdioFile : public CFile {
public:
    CStdioFile() = default;
    CStdioFile(const std::u16string& path, unsigned flags);
    ~CStdioFile() override;

    bool Open(const std::u16string& path, unsigned flags, CFileException* error = nullptr) override;
    // Reads bytes held in memory as the content of a file opened for reading with these
    // flags: the same buffering and text-mode translation, no descriptor, writing refused.
    // The bytes must stay in place until the file is closed.
    bool OpenBytes(const void* data, uint64_t size, unsigned flags,
                   CFileException* error = nullptr);
    unsigned Read(void* buffer, unsigned count) override;
    void Write(const void* buffer, unsigned count) override;
    // The content as it stands, without translation (in memory, or in the
    // file: bytes still waiting to be written are not among them); the
    // buffer and the position are not used.
    unsigned ReadAt(uint64_t position, void* buffer, unsigned count) const override;
    uint64_t Seek(int64_t offset, unsigned from) override;
    uint64_t GetLength() const override;
    uint64_t GetPosition() const override;
    void Close() override;
    void Abort() override;

    // Like fgets: at most maxBytes - 1 bytes, up to and including the next
    // LF; returns the count (0 at the end of the file). The buffer gets a
    // terminating zero. On a read error returns what it has and remembers the
    // error (ReadFailed).
    unsigned ReadString(char* buffer, unsigned maxBytes);
    bool ReadFailed() const { return m_readError != 0; }
    // Unbuffered continuation: the bytes still buffered first, then the file,
    // without any translation. Throws on a read error.
    unsigned ReadRaw(void* buffer, unsigned count);
    bool IsTextMode() const { return m_text; }

protected:
    // Next byte of the (translated, in text mode) stream, -1 at end or error.
    int GetByte();
    bool Fill();
    void FlushWrite();
    // The next bytes of the content in memory, at most count; 0 at its end.
    unsigned ReadBytes(char* out, unsigned count);

    static constexpr unsigned kBufferSize = 1u << 16;
    char* m_buf = nullptr;
    unsigned m_pos = 0, m_len = 0; // read window
    unsigned m_wlen = 0;           // bytes waiting to be written
    uint64_t m_filePos = 0;        // descriptor position
    bool m_text = false;
    int m_readError = 0;
    bool m_inMemory = false; // opened by OpenBytes
    const char* m_mem = nullptr;
    uint64_t m_memSize = 0;
};
