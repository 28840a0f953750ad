// Any bytes as an OBJ file: the reader must answer 0 without a fault, and read 8-bit text
// the same as its UTF-16 form.
#include "tests/formats/formatfiles.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd_(memfd_create(name, 0)) {
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path_ = Utf8ToWide("/proc/self/fd/" + std::to_string(fd_));
    }
    const std::u16string& set(const void* data, size_t size) {
        if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != ssize_t(size)) {
            std::perror("memory file");
            std::abort();
        }
        return path_;
    }

private:
    int fd_;
    std::u16string path_;
};

std::vector<TriBits> Read(const std::u16string& path) {
    CQvTriangleList list;
    int32_t result = ReadObj(list, path);
    if (result != 0) {
        std::fprintf(stderr, "ReadObj gave %d\n", int(result));
        std::abort();
    }
    return BitsOf(list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFile input("fuzz_readobj"), utf16("fuzz_readobj_utf16");
    std::vector<TriBits> eight = Read(input.set(data, size));

    // In UTF-16 a CR CR LF keeps one CR at the line's end, which can hide a continuation
    // backslash; the 8-bit text stream drops both.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (ReadsLikeUtf16(bytes) && bytes.find("\r\r") == std::string::npos) {
        std::string wide = Utf16FromAnsi(bytes);
        if (Read(utf16.set(wide.data(), wide.size())) != eight) {
            std::fprintf(stderr, "the UTF-16 form reads differently\n");
            std::abort();
        }
    }
    return 0;
}
