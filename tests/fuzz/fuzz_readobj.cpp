// Any bytes as an OBJ file: the reader must answer 0 without a fault, and read 8-bit text
// the same as its UTF-16 form.
#include "tests/formats/formatfiles.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::vector<TriBits> Read(std::string_view bytes) {
    CQvTriangleList list;
    int32_t result = ReadObj(list, AsBytes(bytes));
    if (result != 0) {
        std::fprintf(stderr, "ReadObj gave %d\n", int(result));
        std::abort();
    }
    return BitsOf(list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<TriBits> eight = Read(bytes);

    // In UTF-16 a CR CR LF keeps one CR at the line's end, which can hide a continuation
    // backslash; the 8-bit text stream drops both.
    if (ReadsLikeUtf16(bytes) && bytes.find("\r\r") == std::string::npos) {
        if (Read(Utf16FromAnsi(bytes)) != eight) {
            std::fprintf(stderr, "the UTF-16 form reads differently\n");
            std::abort();
        }
    }
    return 0;
}
