/*
 * Reads, writes and seeks files through POSIX descriptors, turning errno values into
 * CFileException causes. CFile works directly on the descriptor, while CStdioFile adds one heap
 * buffer, used either as a read window or for bytes waiting to be written, and can also read a
 * block of memory with no descriptor. The buffered reads refill through Fill, and FlushWrite
 * empties waiting bytes before the descriptor is read, moved or closed. m_filePos follows the
 * descriptor, so the caller's position is derived from it and the buffer counters. A file must be
 * opened before it is read or written.
 */
#include "platform/win/file.h"

#include "platform/win/winstr.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Several errno values share one cause, for example EROFS and EPERM both give accessDenied.
// ThrowOsError therefore keeps the errno itself in m_lOsError as well.
int CFileException::OsErrorToException(int err) {
    switch (err) {
    case 0:
        return none;
    case ENOENT:
        return fileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return accessDenied;
    case ENOSPC:
    case EDQUOT:
        return diskFull;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return badPath;
    case ESPIPE:
        return badSeek;
    case EIO:
        return hardIO;
    default:
        return genericException;
    }
}

void CFileException::ThrowOsError(int err, const std::u16string& fileName) {
    throw CFileException(OsErrorToException(err), err, fileName);
}

// For causes that are not taken from errno; m_lOsError stays 0.
void CFileException::Throw(int cause, const std::u16string& fileName) {
    throw CFileException(cause, 0, fileName);
}

CFile::CFile(const std::u16string& path, unsigned flags) {
    CFileException e;
    if (!CFile::Open(path, flags, &e))
        throw e;
}

CFile::~CFile() {
    CFile::Abort();
}

bool CFile::Open(const std::u16string& path, unsigned flags, CFileException* error) {
    // The call is virtual: on an open CStdioFile it also drops bytes still waiting to be written,
    // so call Close first to keep them.
    if (IsOpen())
        Abort();
    int oflags = O_CLOEXEC;
    // Only the two low bits choose the access; the sharing and type bits lie above them. Without
    // modeWrite or modeReadWrite the file is opened for reading only.
    switch (flags & 3) {
    case modeWrite:
        oflags |= O_WRONLY;
        break;
    case modeReadWrite:
        oflags |= O_RDWR;
        break;
    default:
        oflags |= O_RDONLY;
        break;
    }
    // modeCreate alone empties an existing file; with modeNoTruncate its content is kept and a
    // file is created only when there is none.
    if (flags & modeCreate)
        oflags |= O_CREAT | ((flags & modeNoTruncate) ? 0 : O_TRUNC);
    // Sharing modes have no counterpart here: Linux does not lock files
    // against other openers, so they are accepted and not enforced.
    std::string p = WideToUtf8(path);
    int fd = ::open(p.c_str(), oflags, 0666);
    // errno is taken at once, since later calls may overwrite it.
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
        // Opening a directory for reading succeeds on Linux; a file is
        // expected, so refuse it as the host's file layer does.
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            fd = -1;
            err = EISDIR;
        }
    }
    if (fd < 0) {
        if (error)
            *error = CFileException(CFileException::OsErrorToException(err), err, path);
        return false;
    }
    m_hFile = fd;
    m_strFileName = path;
    return true;
}

// read may deliver less than asked, so it is repeated until count is reached or it returns 0 at
// the end. An interrupted call is simply tried again.
unsigned CFile::Read(void* buffer, unsigned count) {
    char* out = static_cast<char*>(buffer);
    unsigned done = 0;
    while (done < count) {
        ssize_t r = ::read(m_hFile, out + done, count - done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            CFileException::ThrowOsError(errno, m_strFileName);
        }
        if (r == 0)
            break;
        done += unsigned(r);
    }
    return done;
}

unsigned CFile::ReadAt(uint64_t position, void* buffer, unsigned count) const {
    char* out = static_cast<char*>(buffer);
    unsigned done = 0;
    while (done < count) {
        // pread takes its own offset and leaves the descriptor's alone, which is why this can be
        // const and run beside other readers.
        ssize_t r = ::pread(m_hFile, out + done, count - done, off_t(position + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            CFileException::ThrowOsError(errno, m_strFileName);
        }
        if (r == 0)
            break;
        done += unsigned(r);
    }
    return done;
}

void CFile::Write(const void* buffer, unsigned count) {
    const char* in = static_cast<const char*>(buffer);
    while (count > 0) {
        ssize_t r = ::write(m_hFile, in, count);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            CFileException::ThrowOsError(errno, m_strFileName);
        }
        in += r;
        // write may accept only part of the data; the loop goes on with the rest.
        count -= unsigned(r);
    }
}

uint64_t CFile::Seek(int64_t offset, unsigned from) {
    off_t r = ::lseek(m_hFile, offset,
                      from == begin     ? SEEK_SET
                      : from == current ? SEEK_CUR
                                        : SEEK_END);
    if (r < 0)
        CFileException::Throw(CFileException::badSeek, m_strFileName);
    return uint64_t(r);
}

uint64_t CFile::GetLength() const {
    struct stat st;
    if (fstat(m_hFile, &st) != 0)
        CFileException::ThrowOsError(errno, m_strFileName);
    return uint64_t(st.st_size);
}

uint64_t CFile::GetPosition() const {
    off_t r = ::lseek(m_hFile, 0, SEEK_CUR);
    if (r < 0)
        CFileException::Throw(CFileException::badSeek, m_strFileName);
    return uint64_t(r);
}

void CFile::Close() {
    if (!IsOpen())
        return;
    int fd = m_hFile;
    // The member is cleared before the call, so a failing close that throws cannot lead to a
    // second close of a number that may by then belong to another file.
    m_hFile = -1;
    // On Linux the descriptor is gone even after EINTR, so that is neither retried nor reported.
    if (::close(fd) != 0 && errno != EINTR)
        CFileException::ThrowOsError(errno, m_strFileName);
}

void CFile::Abort() {
    if (IsOpen()) {
        ::close(m_hFile);
        m_hFile = -1;
    }
}

// ---------------------------------------------------------------------------

CStdioFile::CStdioFile(const std::u16string& path, unsigned flags) {
    CFileException e;
    if (!CStdioFile::Open(path, flags, &e))
        throw e;
}

CStdioFile::~CStdioFile() {
    // Closing flushes what is still buffered, as closing a stream does; a
    // destructor has no one to report a failure to.
    try {
        CStdioFile::Close();
    } catch (const CFileException&) {
        CStdioFile::Abort();
    }
    // The buffer outlives Close and Abort, to be used again by the next Open or OpenBytes; it is
    // released only here.
    delete[] m_buf;
}

bool CStdioFile::Open(const std::u16string& path, unsigned flags, CFileException* error) {
    // Content in memory has no descriptor, so IsOpen is false and CFile::Open would not drop it.
    if (m_inMemory)
        Abort();
    if (!CFile::Open(path, flags, error))
        return false;
    if (!m_buf)
        m_buf = new char[kBufferSize];
    m_pos = m_len = m_wlen = 0;
    m_filePos = 0;
    m_readError = 0;
    // typeBinary wins when both type flags are given.
    m_text = (flags & typeText) != 0 && (flags & typeBinary) == 0;
    return true;
}

bool CStdioFile::OpenBytes(const void* data, uint64_t size, unsigned flags, CFileException* error) {
    Abort();
    if ((flags & 3) != modeRead || (flags & modeCreate)) {
        if (error)
            *error = CFileException(CFileException::accessDenied, 0, {});
        return false;
    }
    if (!m_buf)
        m_buf = new char[kBufferSize];
    m_pos = m_len = m_wlen = 0;
    m_filePos = 0;
    m_readError = 0;
    m_text = (flags & typeText) != 0 && (flags & typeBinary) == 0;
    m_strFileName.clear();
    m_inMemory = true;
    m_mem = static_cast<const char*>(data);
    m_memSize = size;
    return true;
}

unsigned CStdioFile::ReadBytes(char* out, unsigned count) {
    // The position may lie beyond the end after a Seek; nothing is left then, and the subtraction
    // must not wrap.
    uint64_t left = m_filePos < m_memSize ? m_memSize - m_filePos : 0;
    unsigned n = left < count ? unsigned(left) : count;
    if (n)
        std::memcpy(out, m_mem + m_filePos, n);
    m_filePos += n;
    return n;
}

// Replaces the read window, so it may be called only when the window is used up. At the end of the
// content the window is left empty and the result is false.
bool CStdioFile::Fill() {
    if (m_readError)
        return false;
    if (m_inMemory) {
        m_pos = 0;
        m_len = ReadBytes(m_buf, kBufferSize);
        return m_len > 0;
    }
    // Waiting bytes lie in the same buffer and belong before the descriptor's next read, so they
    // go out first.
    FlushWrite();
    for (;;) {
        ssize_t r = ::read(m_hFile, m_buf, kBufferSize);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            // The error stays set until the next Open or OpenBytes, and every Fill until then
            // fails at once.
            m_readError = errno;
            return false;
        }
        m_filePos += uint64_t(r);
        m_pos = 0;
        m_len = unsigned(r);
        return r > 0;
    }
}

int CStdioFile::GetByte() {
    if (m_pos == m_len && !Fill())
        return -1;
    unsigned char c = static_cast<unsigned char>(m_buf[m_pos++]);
    if (c == '\r' && m_text) {
        // The CR may be the last byte of the window. Refilling overwrites the buffer, but the CR
        // is already held in c; with nothing after it, it is returned as it is.
        if (m_pos == m_len && !Fill())
            return '\r';
        if (m_buf[m_pos] == '\n') {
            ++m_pos;
            return '\n';
        }
    }
    return c;
}

// With maxBytes 4 and "ab", CR, LF, "cd" in text mode, the scan stops at the CR with k = 2 and
// copies "ab"; GetByte turns the pair into LF, and the result is 3 bytes plus the terminating
// zero.
unsigned CStdioFile::ReadString(char* buffer, unsigned maxBytes) {
    if (maxBytes == 0)
        return 0;
    unsigned n = 0;
    while (n + 1 < maxBytes) {
        // Copy straight from the buffer while no CR needs a look ahead.
        if (m_pos < m_len) {
            const char* s = m_buf + m_pos;
            unsigned avail = m_len - m_pos;
            unsigned room = maxBytes - 1 - n;
            unsigned lim = avail < room ? avail : room;
            unsigned k = 0;
            bool stop = false;
            while (k < lim) {
                char c = s[k];
                if (c == '\n') {
                    ++k;
                    stop = true;
                    break;
                }
                if (c == '\r' && m_text)
                    break;
                ++k;
            }
            std::memcpy(buffer + n, s, k);
            n += k;
            m_pos += k;
            if (stop)
                break;
            // The scan ended early without an LF, so a CR is next; the window is not empty and
            // GetByte cannot return -1 here.
            if (k < lim) {
                // A CR in text mode: let GetByte decide about the pair.
                int c = GetByte();
                buffer[n++] = char(c);
                if (c == '\n')
                    break;
            }
            continue;
        }
        int c = GetByte();
        if (c < 0)
            break;
        buffer[n++] = char(c);
        if (c == '\n')
            break;
    }
    buffer[n] = 0;
    return n;
}

unsigned CStdioFile::ReadRaw(void* buffer, unsigned count) {
    char* out = static_cast<char*>(buffer);
    unsigned done = 0;
    while (done < count) {
        if (m_pos < m_len) {
            unsigned k = m_len - m_pos < count - done ? m_len - m_pos : count - done;
            std::memcpy(out + done, m_buf + m_pos, k);
            m_pos += k;
            done += k;
            continue;
        }
        // With 100 bytes buffered and 70000 asked for, the 100 are copied first and the other
        // 69900, no less than the buffer's 65536, bypass it.
        if (count - done >= kBufferSize) {
            // Large reads go straight to the caller's memory.
            if (m_inMemory) {
                done += ReadBytes(out + done, count - done);
                break;
            }
            FlushWrite();
            unsigned r = CFile::Read(out + done, count - done);
            m_filePos += r;
            done += r;
            break;
        }
        if (!Fill()) {
            if (m_readError)
                CFileException::ThrowOsError(m_readError, m_strFileName);
            break;
        }
    }
    return done;
}

unsigned CStdioFile::Read(void* buffer, unsigned count) {
    if (!m_text)
        return ReadRaw(buffer, count);
    char* out = static_cast<char*>(buffer);
    unsigned n = 0;
    while (n < count) {
        int c = GetByte();
        if (c < 0)
            break;
        out[n++] = char(c);
    }
    // After an error, bytes already gathered are returned first; the next call gets none and
    // throws.
    if (n == 0 && m_readError)
        CFileException::ThrowOsError(m_readError, m_strFileName);
    return n;
}

unsigned CStdioFile::ReadAt(uint64_t position, void* buffer, unsigned count) const {
    if (!m_inMemory)
        return CFile::ReadAt(position, buffer, count);
    const uint64_t left = position < m_memSize ? m_memSize - position : 0;
    const unsigned n = left < count ? unsigned(left) : count;
    if (n)
        std::memcpy(buffer, m_mem + position, n);
    return n;
}

void CStdioFile::FlushWrite() {
    if (m_wlen == 0)
        return;
    unsigned n = m_wlen;
    // Cleared before writing, so that after a failed write a later Close does not send the same
    // bytes again.
    m_wlen = 0;
    // The qualified call reaches the descriptor; the virtual Write would put the bytes back into
    // the buffer.
    CFile::Write(m_buf, n);
    m_filePos += n;
}

void CStdioFile::Write(const void* buffer, unsigned count) {
    if (m_inMemory)
        CFileException::Throw(CFileException::accessDenied);
    if (m_pos != m_len) {
        // Switching from reading to writing: put the descriptor where the
        // reader is.
        ::lseek(m_hFile, -int64_t(m_len - m_pos), SEEK_CUR);
        // After a fill of 65536 bytes of which 10 were read, the descriptor goes back 65526 to
        // position 10. The window is then dropped, so unread and waiting bytes never share the
        // buffer.
        m_filePos -= (m_len - m_pos);
        m_pos = m_len = 0;
    }
    const char* in = static_cast<const char*>(buffer);
    if (count >= kBufferSize) {
        // Earlier small writes must reach the file before this large one, which skips the buffer.
        FlushWrite();
        CFile::Write(in, count);
        m_filePos += count;
        return;
    }
    if (m_wlen + count > kBufferSize)
        FlushWrite();
    std::memcpy(m_buf + m_wlen, in, count);
    m_wlen += count;
}

uint64_t CStdioFile::Seek(int64_t offset, unsigned from) {
    if (m_inMemory) {
        int64_t base = from == begin     ? 0
                       : from == current ? int64_t(GetPosition())
                                         : int64_t(m_memSize);
        // Refuses a target before the start and a sum that would overflow: from position 4, an
        // offset of -5 throws. A target past the end is allowed, and reads there return 0.
        if (offset < -base || offset > INT64_MAX - base)
            CFileException::Throw(CFileException::badSeek);
        m_pos = m_len = 0;
        m_filePos = uint64_t(base + offset);
        return m_filePos;
    }
    FlushWrite();
    // The descriptor is ahead of the reader by the unread bytes. At 65536 with the reader at 100,
    // moving by 10 becomes 10 - 65436 = -65426, which lands on 110.
    if (from == current)
        offset -= int64_t(m_len - m_pos);
    m_pos = m_len = 0;
    m_filePos = CFile::Seek(offset, from);
    return m_filePos;
}

uint64_t CStdioFile::GetLength() const {
    if (m_inMemory)
        return m_memSize;
    uint64_t len = CFile::GetLength();
    // Waiting bytes may extend the file: 20 of them at position 100 of a 100-byte file give 120,
    // while at position 10 the length stays 100.
    uint64_t written = m_filePos + m_wlen;
    return written > len ? written : len;
}

uint64_t CStdioFile::GetPosition() const {
    // Waiting bytes count as written and unread ones as not yet passed; at most one of the two is
    // nonzero.
    return m_filePos + m_wlen - (m_len - m_pos);
}

void CStdioFile::Close() {
    if (m_inMemory)
        Abort();
    if (!IsOpen())
        return;
    try {
        FlushWrite();
    } catch (...) {
        // The descriptor is released even when the last bytes could not be written, and the caller
        // still gets the exception.
        CFile::Abort();
        throw;
    }
    m_pos = m_len = 0;
    CFile::Close();
}

// Waiting bytes are discarded, not written; Close is the call that keeps them.
void CStdioFile::Abort() {
    m_wlen = 0;
    m_pos = m_len = 0;
    m_inMemory = false;
    m_mem = nullptr;
    m_memSize = 0;
    CFile::Abort();
}
