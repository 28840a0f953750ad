// The floor for welding a binary STL's corners: one read, then an exact
// hash map from the corner's 12 bytes to its first index.
#include "wholefile.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::vector<char> file;
    if (!ReadWholeFile(argv[1], file))
        return 1;
    unsigned n;
    std::memcpy(&n, file.data() + 80, 4);
    std::unordered_map<std::string_view, unsigned> first;
    first.reserve(size_t(n) * 2);
    std::vector<unsigned> index(size_t(n) * 3);
    for (unsigned i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            std::string_view key(file.data() + 84 + size_t(i) * 50 + 12 + size_t(k) * 12, 12);
            index[size_t(i) * 3 + size_t(k)] =
                first.emplace(key, unsigned(first.size())).first->second;
        }
    std::printf("%u %zu\n", n, first.size());
    return 0;
}
