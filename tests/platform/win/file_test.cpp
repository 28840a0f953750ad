// The file classes against the real file system: failure kinds taken from
// what the system reports, text-mode line ends, and the buffered file's
// shared read and write position.
#include "platform/win/file.h"
#include "platform/win/winstr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Exercises CFile and CStdioFile on real files in a temporary folder made afresh for each test.
// Tests put bytes in place with plain stdio, so that the classes under test have no part in it,
// then open them and compare content, positions and the cause carried by CFileException. Work that
// lowers a process limit or gives up root runs in a forked child, and only its exit status comes
// back. Bytes opened from memory are held to the same results as a file with that content.
class FileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the string must be writable, and afterwards it
        // holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "filetest.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        dir_ = pattern;
    }
    void TearDown() override {
        // With an error_code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::u16string wpath(const std::string& name) const { return Utf8ToWide(path(name)); }

    // A failed ASSERT returns from this helper only. The failure is recorded, but the calling test
    // goes on.
    void writeBytes(const std::string& name, const std::string& bytes) const {
        FILE* f = std::fopen(path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string readBytes(const std::string& name) const {
        std::string out;
        FILE* f = std::fopen(path(name).c_str(), "rb");
        // A missing file gives a text of its own, so that a comparison cannot take it for an empty
        // file.
        if (!f)
            return "<missing>";
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
        return out;
    }

    // The cause with which opening fails, or -1 when it opens.
    static int openCause(const std::u16string& p, unsigned flags) {
        CFile f;
        CFileException e;
        if (f.Open(p, flags, &e))
            return -1;
        return e.m_cause;
    }

    // Runs body in a child process and returns its exit status.
    template <typename F> static int inChild(F body) {
        // Output still buffered at the fork would exist in both processes and could be written
        // twice.
        std::fflush(nullptr);
        pid_t pid = fork();
        // _exit ends the child on the spot. It must not return into the test, whose teardown would
        // delete the folder the parent is still using, nor run the parent's exit handlers.
        if (pid == 0)
            _exit(body());
        int status = 0;
        waitpid(pid, &status, 0);
        // 200 means the child did not exit normally, for instance because a signal ended it. An
        // exit status keeps only eight bits, so bodies must return small non-negative numbers
        // other than 200. Test failures recorded in the child do not reach the parent, which is
        // why the bodies return codes instead of using EXPECT.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
    }

    std::string dir_;
};

} // namespace

TEST_F(FileTest, OpenFailureCauses) {
    writeBytes("plain", "x");
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    struct Case {
        const char* what;
        std::string name;
        unsigned flags;
        int cause;
    };
    // Linux reports a missing file and a missing folder with the same error, hence one cause for
    // both, while a file in the place of a folder has an error of its own. Opening a directory for
    // reading succeeds at system level, so that refusal has to come from the class. The 300-letter
    // name exceeds the 255 bytes that common Linux file systems allow.
    const Case cases[] = {
        {"missing file", "absent.stl", CFile::modeRead, CFileException::fileNotFound},
        {"missing folder", "nowhere/absent.stl", CFile::modeRead, CFileException::fileNotFound},
        {"missing folder, create", "nowhere/new.stl", CFile::modeWrite | CFile::modeCreate,
         CFileException::fileNotFound},
        {"a file used as a folder", "plain/x", CFile::modeRead, CFileException::badPath},
        {"directory read as a file", "sub", CFile::modeRead, CFileException::accessDenied},
        {"directory written as a file", "sub", CFile::modeWrite, CFileException::accessDenied},
        {"directory created as a file", "sub", CFile::modeWrite | CFile::modeCreate,
         CFileException::accessDenied},
        {"name too long", std::string(300, 'n'), CFile::modeRead, CFileException::badPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFile f;
        CFileException e;
        EXPECT_FALSE(f.Open(wpath(c.name), c.flags, &e));
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(e.m_cause, c.cause) << "errno " << e.m_lOsError;
        EXPECT_EQ(e.m_strFileName, wpath(c.name));
    }
    // The throwing constructor carries the same cause.
    try {
        CFile f(wpath("absent.stl"), CFile::modeRead);
        ADD_FAILURE() << "opened a missing file";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        EXPECT_EQ(e.m_lOsError, ENOENT);
    }
    try {
        CStdioFile f(wpath("sub"), CFile::modeRead | CFile::typeText);
        ADD_FAILURE() << "opened a directory";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    }
}

TEST_F(FileTest, FileWithoutReadPermissionIsAccessDenied) {
    writeBytes("secret", "x");
    writeBytes("open", "x");
    // 0200 lets the owner write but not read. Other users get nothing, so the child below is
    // refused for reading and for read-write alike.
    ASSERT_EQ(chmod(path("secret").c_str(), 0200), 0);
    ASSERT_EQ(chmod(path("open").c_str(), 0644), 0);
    // mkdtemp makes the folder with mode 0700; without this the child's user could not enter it,
    // and even the neighbour would fail to open.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const std::u16string p = wpath("secret");
    // The neighbour must open, so that the refusal comes from the file's own
    // permission and not from a folder on the way.
    const std::u16string neighbour = wpath("open");
    if (geteuid() != 0) {
        ASSERT_EQ(openCause(neighbour, CFile::modeRead), -1);
        EXPECT_EQ(openCause(p, CFile::modeRead), CFileException::accessDenied);
        return;
    }
    // Root reads everything; drop to an ordinary user in a child.
    constexpr int kCannotDrop = 100;
    int status = inChild([&p, &neighbour] {
        // The group goes first: once setuid has given up root, setgid would be refused.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return kCannotDrop;
        if (openCause(neighbour, CFile::modeRead) != -1)
            return 99;
        int read = openCause(p, CFile::modeRead);
        int write = openCause(p, CFile::modeReadWrite);
        // Adding 10 keeps a wrong cause apart from 0, which means success. A read that opened
        // gives -1 and so status 9, still a failure.
        return read == CFileException::accessDenied && write == CFileException::accessDenied
                   ? 0
                   : 10 + read;
    });
    if (status == kCannotDrop)
        GTEST_SKIP() << "running as root and setuid(65534) is refused here; cannot take away "
                        "read permission";
    EXPECT_NE(status, 99) << "user 65534 cannot reach the test folder";
    EXPECT_EQ(status, 0) << "cause + 10 for reading as user 65534";
}

TEST_F(FileTest, TooManyOpenFiles) {
    writeBytes("one", "x");
    const std::u16string p = wpath("one");
    // The limit belongs to the process, so lowering it in a child leaves the test program's own
    // limit alone.
    int status = inChild([&p] {
        struct rlimit limit;
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 101;
        // Descriptors already open count too. With just the three standard streams, numbers 3 to
        // 15 are free: thirteen opens succeed and the fourteenth fails, far short of the 64 tries.
        limit.rlim_cur = 16;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 102;
        // Each CFile stays open until the child exits.
        for (int i = 0; i < 64; ++i) {
            CFile* f = new CFile;
            CFileException e;
            if (!f->Open(p, CFile::modeRead, &e))
                return e.m_cause;
        }
        return 103;
    });
    EXPECT_EQ(status, CFileException::tooManyOpenFiles);
}

TEST_F(FileTest, FullDiskIsReported) {
    // The device /dev/full accepts being opened and fails writes with ENOSPC, which gives a full
    // disk without filling one.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not available";
    const std::u16string full = u"/dev/full";
    {
        CFile f;
        ASSERT_TRUE(f.Open(full, CFile::modeWrite));
        try {
            f.Write("abc", 3);
            ADD_FAILURE() << "write to /dev/full succeeded";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::diskFull);
            EXPECT_EQ(e.m_lOsError, ENOSPC);
            EXPECT_EQ(e.m_strFileName, full);
        }
    }
    // Buffered: the error arrives when the buffer goes out, at Write for a
    // block larger than the buffer, else at Close, which closes the file
    // even so.
    struct Case {
        unsigned size;
        bool atWrite;
    };
    for (Case c : {Case{10, false}, Case{200000, true}}) {
        SCOPED_TRACE(c.size);
        CStdioFile f;
        ASSERT_TRUE(f.Open(full, CFile::modeWrite | CFile::modeCreate | CFile::typeBinary));
        std::string data(c.size, 'x');
        int cause = -1;
        bool atWrite = false;
        try {
            // The flag is true only while Write runs, so after an exception it tells which of the
            // two calls threw. If neither throws, cause stays -1 and the check below fails.
            atWrite = true;
            f.Write(data.data(), c.size);
            atWrite = false;
            f.Close();
        } catch (const CFileException& e) {
            cause = e.m_cause;
        }
        EXPECT_EQ(cause, CFileException::diskFull);
        EXPECT_EQ(atWrite, c.atWrite);
        if (!atWrite) {
            EXPECT_FALSE(f.IsOpen());
        }
    }
}

TEST_F(FileTest, TextModeReadsCrLfAsLfAndKeepsLoneCr) {
    // The CR LF pair at 65535/65536 straddles the end of the read buffer, and
    // a CR is the last byte of the file.
    const std::string head = "one\r\ntwo\rthree\r\n\r\nfour\n\rfive\r\r\n";
    // The head is 31 bytes long, so 65504 letters follow and the next CR falls at offset 65535,
    // with its LF at 65536.
    const std::string big(65535 - head.size(), 'a');
    const std::string content = head + big + "\r\nend\r";
    ASSERT_EQ(content.substr(65535, 2), "\r\n");
    writeBytes("text", content);

    // Only a CR directly before an LF goes away: "\r\r\n" keeps its first CR, and "\n\r" stays as
    // it is.
    const std::string expected = "one\ntwo\rthree\n\nfour\n\rfive\r\n" + big + "\nend\r";
    {
        CStdioFile f;
        ASSERT_TRUE(f.Open(wpath("text"), CFile::modeRead | CFile::typeText));
        std::string got;
        std::vector<std::string> lines;
        char buf[100000];
        // ReadString returns the length without the terminator, and 0 at the end. The buffer must
        // hold the longest line, 65505 characters with its LF; otherwise that line would come in
        // pieces and the count of seven would be wrong.
        while (unsigned n = f.ReadString(buf, sizeof buf)) {
            EXPECT_EQ(std::strlen(buf), n);
            lines.emplace_back(buf, n);
            got.append(buf, n);
        }
        EXPECT_FALSE(f.ReadFailed());
        EXPECT_EQ(got, expected);
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[0], "one\n");
        EXPECT_EQ(lines[1], "two\rthree\n");
        EXPECT_EQ(lines[4], "\rfive\r\n");
        EXPECT_EQ(lines[6], "end\r");
    }
    {
        // Block reads translate the same way.
        CStdioFile f;
        ASSERT_TRUE(f.Open(wpath("text"), CFile::modeRead | CFile::typeText));
        std::string got;
        // 777 does not divide 65536, so the requests do not line up with the end of the read
        // buffer.
        char buf[777];
        while (unsigned n = f.Read(buf, sizeof buf))
            got.append(buf, n);
        EXPECT_EQ(got, expected);
    }
    {
        // Short lines: ReadString stops one byte short of the buffer.
        CStdioFile f;
        ASSERT_TRUE(f.Open(wpath("text"), CFile::modeRead | CFile::typeText));
        char buf[4];
        ASSERT_EQ(f.ReadString(buf, sizeof buf), 3u);
        EXPECT_STREQ(buf, "one");
        // The rest of a cut line comes with the next call; here that is the CR LF pair, already
        // turned into one character.
        ASSERT_EQ(f.ReadString(buf, sizeof buf), 1u);
        EXPECT_STREQ(buf, "\n");
    }
    {
        // Binary mode changes nothing.
        CStdioFile f;
        ASSERT_TRUE(f.Open(wpath("text"), CFile::modeRead | CFile::typeBinary));
        EXPECT_FALSE(f.IsTextMode());
        std::string got;
        char buf[100000];
        while (unsigned n = f.ReadString(buf, sizeof buf))
            got.append(buf, n);
        EXPECT_EQ(got, content);
    }
}

TEST_F(FileTest, BufferedReadsAndWritesShareOnePosition) {
    {
        CStdioFile f;
        ASSERT_TRUE(f.Open(wpath("data"), CFile::modeWrite | CFile::modeCreate));
        f.Write("abcdefghij", 10);
        // Still in the buffer, yet counted.
        EXPECT_EQ(f.GetLength(), 10u);
        EXPECT_EQ(f.GetPosition(), 10u);
        // Close sends the buffer out. readBytes uses a stream of its own and sees only what has
        // reached the file.
        f.Close();
    }
    EXPECT_EQ(readBytes("data"), "abcdefghij");
    {
        CStdioFile f;
        ASSERT_TRUE(f.Open(wpath("data"), CFile::modeReadWrite));
        char buf[4] = {};
        // Reading ahead may have fetched all ten bytes by now. The position reported, and used by
        // the next write, must still be 3, the number of bytes handed out.
        ASSERT_EQ(f.Read(buf, 3), 3u);
        EXPECT_EQ(std::string(buf, 3), "abc");
        EXPECT_EQ(f.GetPosition(), 3u);
        f.Write("XY", 2); // lands where the reader stopped
        EXPECT_EQ(f.GetPosition(), 5u);
        ASSERT_EQ(f.Read(buf, 2), 2u); // and reading goes on after it
        EXPECT_EQ(std::string(buf, 2), "fg");
        EXPECT_EQ(f.Seek(-1, CFile::end), 9u);
        ASSERT_EQ(f.Read(buf, 4), 1u);
        EXPECT_EQ(buf[0], 'j');
        EXPECT_EQ(f.Seek(1, CFile::begin), 1u);
        // This leaves the position at 2, so moving on by 2 gives 4, where the Y written earlier
        // stands. A relative seek must count a write that may still be in the buffer.
        f.Write("-", 1);
        EXPECT_EQ(f.Seek(2, CFile::current), 4u);
        ASSERT_EQ(f.Read(buf, 1), 1u);
        EXPECT_EQ(buf[0], 'Y');
        f.Close();
    }
    EXPECT_EQ(readBytes("data"), "a-cXYfghij");
}

// Bytes in memory read exactly as the same bytes in a file: every kind of read, in text
// and binary mode, across the buffer's end and past the end of the content.
TEST_F(FileTest, BytesInMemoryReadLikeTheSameFile) {
    const std::string head = "one\r\ntwo\rthree\r\n\r\nfour\n\rfive\r\r\n";
    const std::string straddling = head + std::string(65535 - head.size(), 'a') + "\r\nend\r";
    std::string large;
    // Every third line, starting with the first, ends in a bare LF and the others in CR LF, so
    // both kinds occur all through the content.
    for (int i = 0; large.size() < 300000; ++i)
        large += std::to_string(i) + (i % 3 ? "\r\n" : "\n");
    const std::string contents[] = {"", "x", "\r", straddling, large};

    // One pass of mixed reads; each step's bytes and position go into the record.
    auto record = [](CStdioFile& f) {
        std::string out;
        char buf[200000];
        const unsigned sizes[] = {1, 2, 7, 4096, 70000, 131072};
        // The size repeats every six rounds and the kind of read every three, so each kind keeps
        // two sizes: ReadString 1 and 4096, Read 2 and 70000, ReadRaw 7 and 131072. Two such
        // cycles use up even the large content, and the later rounds read past its end.
        for (int round = 0; round < 40; ++round) {
            unsigned size = sizes[round % 6];
            unsigned n = 0;
            switch (round % 3) {
            case 0:
                // ReadString keeps one byte for the terminator, so it is given one more than the
                // characters wanted.
                n = f.ReadString(buf, size + 1);
                break;
            case 1:
                n = f.Read(buf, size);
                break;
            case 2:
                n = f.ReadRaw(buf, size);
                break;
            }
            // Count and position are recorded for each step, so two files that return the same
            // bytes in differently sized pieces still compare as different.
            out += std::to_string(n) + "@" + std::to_string(f.GetPosition()) + ":";
            out.append(buf, n);
        }
        return out + "#" + std::to_string(f.GetLength());
    };
    for (const std::string& content : contents) {
        writeBytes("content", content);
        for (unsigned mode : {CFile::typeText, CFile::typeBinary}) {
            SCOPED_TRACE(std::to_string(content.size()) + " bytes, mode " + std::to_string(mode));
            CStdioFile onDisk, inMemory;
            ASSERT_TRUE(onDisk.Open(wpath("content"), CFile::modeRead | mode));
            ASSERT_TRUE(inMemory.OpenBytes(content.data(), content.size(), CFile::modeRead | mode));
            EXPECT_EQ(inMemory.IsTextMode(), onDisk.IsTextMode());
            EXPECT_EQ(record(inMemory), record(onDisk));
            EXPECT_FALSE(inMemory.ReadFailed());
        }
    }
}

// Reads at a position give the bytes stored there, untranslated, fewer at the
// end, and leave the position of the ordinary reads where it was: the same
// for a plain file, a buffered one in text mode and bytes in memory.
TEST_F(FileTest, ReadsAtAPositionLeaveThePositionAlone) {
    std::string content = "ab\r\ncd";
    // The content must grow past 65536 bytes, so that the read of 20 bytes at 65530 crosses that
    // offset.
    for (int i = 0; content.size() < 70000; ++i)
        content += std::to_string(i) + "\r\n";
    writeBytes("content", content);
    struct At {
        uint64_t position;
        unsigned count;
    };
    const At reads[] = {{0, 4},
                        {2, 3},
                        {65530, 20},
                        {uint64_t(content.size()) - 3, 10},
                        {uint64_t(content.size()), 5},
                        {uint64_t(content.size()) + 100, 5},
                        {7, 0}};
    CFile plain;
    CStdioFile buffered, inMemory;
    ASSERT_TRUE(plain.Open(wpath("content"), CFile::modeRead));
    ASSERT_TRUE(buffered.Open(wpath("content"), CFile::modeRead | CFile::typeText));
    ASSERT_TRUE(
        inMemory.OpenBytes(content.data(), content.size(), CFile::modeRead | CFile::typeText));
    // The calls go through the base pointer, so each class must give its own reading behaviour
    // when used as a plain CFile.
    for (CFile* f : {&plain, static_cast<CFile*>(&buffered), static_cast<CFile*>(&inMemory)}) {
        SCOPED_TRACE(f == &plain ? "plain" : f == &buffered ? "buffered" : "in memory");
        char first[3];
        ASSERT_EQ(f->Read(first, 3), 3u);
        for (const At& r : reads) {
            SCOPED_TRACE(r.position);
            // A byte that ReadAt counts but does not fill in would show as a question mark.
            std::string got(r.count, '?');
            const unsigned n = f->ReadAt(r.position, got.data(), r.count);
            got.resize(n);
            // substr shortens the count at the end of the content by itself, but throws for a
            // start beyond it, hence the test of the position.
            EXPECT_EQ(got, r.position < content.size() ? content.substr(r.position, r.count) : "");
        }
        // The ordinary reads go on where they were (text mode reads the CR
        // LF pair as LF).
        EXPECT_EQ(std::string(first, 3), f == &plain ? "ab\r" : "ab\n");
        // Three characters took the plain file to offset 3, between CR and LF, but the text-mode
        // files to offset 4, past the pair. If ReadAt had moved the position, these two bytes
        // would differ.
        char next[2];
        ASSERT_EQ(f->Read(next, 2), 2u);
        EXPECT_EQ(std::string(next, 2), f == &plain ? "\nc" : "cd");
    }
    // A failure of the system comes as the file exception.
    CFile writeOnly;
    // The file is open for writing alone, so the system itself refuses the read.
    ASSERT_TRUE(writeOnly.Open(wpath("content"), CFile::modeWrite | CFile::modeNoTruncate));
    char buf[4];
    EXPECT_THROW(writeOnly.ReadAt(0, buf, 4), CFileException);
}

TEST_F(FileTest, BytesInMemorySeekAndRefuseWriting) {
    const std::string content = "0123456789";
    CStdioFile f;
    CFileException error;
    // Asking to create is refused even together with reading. The same object is used again below,
    // so a failed OpenBytes must leave it fit for another open.
    for (unsigned flags : {unsigned(CFile::modeWrite), unsigned(CFile::modeReadWrite),
                           unsigned(CFile::modeRead | CFile::modeCreate)}) {
        EXPECT_FALSE(f.OpenBytes(content.data(), content.size(), flags, &error)) << flags;
        EXPECT_EQ(error.m_cause, CFileException::accessDenied);
    }
    ASSERT_TRUE(f.OpenBytes(content.data(), content.size(), CFile::modeRead));
    char buf[16];
    ASSERT_EQ(f.Read(buf, 3), 3u);
    EXPECT_EQ(f.Seek(2, CFile::current), 5u);
    ASSERT_EQ(f.Read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "56");
    EXPECT_EQ(f.Seek(-1, CFile::end), 9u);
    ASSERT_EQ(f.Read(buf, 5), 1u);
    EXPECT_EQ(buf[0], '9');
    // Seeking past the end is allowed and is no error; a read from there just returns 0.
    EXPECT_EQ(f.Seek(20, CFile::begin), 20u);
    EXPECT_EQ(f.Read(buf, 5), 0u);
    try {
        // 20 - 21 gives -1, a position before the first byte.
        f.Seek(-21, CFile::current);
        ADD_FAILURE() << "sought before the start";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::badSeek);
    }
    try {
        f.Write("x", 1);
        ADD_FAILURE() << "wrote into bytes in memory";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    }
    EXPECT_EQ(content, "0123456789");
    // Opening a file afterwards reads the file.
    writeBytes("after", "file");
    // There is no Close in between: Open itself must drop the bytes in memory and the position
    // left by the earlier reads.
    ASSERT_TRUE(f.Open(wpath("after"), CFile::modeRead));
    ASSERT_EQ(f.Read(buf, 16), 4u);
    EXPECT_EQ(std::string(buf, 4), "file");
}
