// Any bytes as an STL file: the front end must answer without a fault, and the ASCII reader's
// byte path and wide line path must read 8-bit text alike.
#include "tests/formats/formatfiles.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A file in memory with a path the file classes can open.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFile input("fuzz_readstl"), utf16("fuzz_readstl_utf16");
    const std::u16string& path = input.set(data, size);

    CQvStlModel model;
    int32_t result = model.ReadStl(path);
    // A file in memory has no file-layer failures; rejected files leave nothing behind.
    if (result != 0 && result != 3) {
        std::fprintf(stderr, "ReadStl gave %d\n", int(result));
        std::abort();
    }
    if (result == 3 && model.Triangles().count() != 0) {
        std::fprintf(stderr, "rejected, yet %u triangles\n", model.Triangles().count());
        std::abort();
    }

    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::u16string path16;
    if (ReadsLikeUtf16(bytes)) {
        std::string wide = Utf16FromAnsi(bytes);
        path16 = utf16.set(wide.data(), wide.size());
    }
    std::string diff = DiffAsciiPaths(path, path16);
    if (!diff.empty()) {
        std::fprintf(stderr, "%s\n", diff.c_str());
        std::abort();
    }
    return 0;
}
