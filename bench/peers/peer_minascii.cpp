// The floor for reading an ASCII STL: the whole file in memory, every
// number taken with std::from_chars into a flat array of floats.
#include "wholefile.h"

#include <charconv>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::vector<char> file;
    if (!ReadWholeFile(argv[1], file))
        return 1;
    std::vector<float> values;
    values.reserve(file.size() / 20);
    const char* p = file.data();
    const char* e = p + file.size();
    while (p < e) {
        char c = *p;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
            float v;
            auto r = std::from_chars(p, e, v);
            if (r.ec == std::errc()) {
                values.push_back(v);
                p = r.ptr;
                continue;
            }
        }
        ++p;
    }
    std::printf("%zu\n", values.size() / 12);
    return 0;
}
