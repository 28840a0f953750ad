// The floor for reading a binary STL: one read of the whole file, then the
// records copied into a flat array.
#include "peers/wholefile.h"

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::vector<char> file;
    if (!ReadWholeFile(argv[1], file))
        return 1;
    unsigned n;
    std::memcpy(&n, file.data() + 80, 4);
    std::vector<float> tri(size_t(n) * 12);
    for (unsigned i = 0; i < n; ++i)
        std::memcpy(&tri[size_t(i) * 12], file.data() + 84 + size_t(i) * 50, 48);
    std::printf("%u %g\n", n, double(tri.empty() ? 0 : tri[3]));
    return 0;
}
