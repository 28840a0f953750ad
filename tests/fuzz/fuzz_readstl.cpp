// Any bytes as an STL file: the front end must answer without a fault, the ASCII reader's
// byte path and wide line path must read 8-bit text alike, and the reading on several threads
// must give what one thread gives (the text's and the binary file's), and so must the
// reading report.
#include "tests/formats/formatfiles.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::span<const std::byte> input = AsBytes(bytes);

    CQvStlModel model;
    int32_t result = model.ReadStl(input);
    // Bytes in memory have no file-layer failures; rejected files leave nothing behind.
    if (result != 0 && result != 3) {
        std::fprintf(stderr, "ReadStl gave %d\n", int(result));
        std::abort();
    }
    if (result == 3 && model.Triangles().count() != 0) {
        std::fprintf(stderr, "rejected, yet %u triangles\n", model.Triangles().count());
        std::abort();
    }

    std::string wide;
    std::span<const std::byte> input16;
    if (ReadsLikeUtf16(std::string(bytes))) {
        wide = Utf16FromAnsi(std::string(bytes));
        input16 = AsBytes(wide);
    }
    std::string diff = DiffAsciiReads(input, wide.empty() ? nullptr : &input16);
    // Shares from one byte up, so that their edges fall everywhere; two threads, as every
    // thread started costs more than the reads themselves here.
    if (diff.empty())
        diff = DiffSplitReads(input, {1 + size % 61, 1 + size % 997}, 2);
    // The binary reading in parts of one record up on two and three threads.
    if (diff.empty())
        diff = DiffBinarySplitReads(input, {2, 3}, uint32_t(1 + size % 5));
    if (diff.empty() && SplitReportNotes(input, model, result, 0) !=
                            SplitReportNotes(input, model, result, 1 + size % 61, 2))
        diff = "the reading report on three threads differs from one thread's";
    if (!diff.empty()) {
        std::fprintf(stderr, "%s\n", diff.c_str());
        std::abort();
    }
    return 0;
}
