// The floor for reading an ASCII STL on all cores: the whole file in memory
// with one read, then cut at line ends into one part per core, every number
// of a part taken with std::from_chars into the part's own flat array.
#include "wholefile.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::vector<char> file;
    if (!ReadWholeFile(argv[1], file))
        return 1;
    cpu_set_t set;
    unsigned cores = sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set)) : 1;
    const char* const b = file.data();
    const char* const e = b + file.size();
    std::vector<const char*> cuts{b};
    for (unsigned k = 1; k < cores; ++k) {
        const char* c = b + file.size() / cores * k;
        if (c <= cuts.back())
            continue;
        const char* lf = static_cast<const char*>(std::memchr(c, '\n', size_t(e - c)));
        cuts.push_back(lf ? lf + 1 : e);
    }
    cuts.push_back(e);
    std::vector<std::vector<float>> values(cuts.size() - 1);
    auto scan = [&](size_t part) {
        std::vector<float>& out = values[part];
        out.reserve(size_t(cuts[part + 1] - cuts[part]) / 20);
        const char* p = cuts[part];
        const char* end = cuts[part + 1];
        while (p < end) {
            char c = *p;
            if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
                float v;
                auto r = std::from_chars(p, end, v);
                if (r.ec == std::errc()) {
                    out.push_back(v);
                    p = r.ptr;
                    continue;
                }
            }
            ++p;
        }
    };
    {
        std::vector<std::jthread> pool;
        for (size_t part = 1; part < values.size(); ++part)
            pool.emplace_back(scan, part);
        scan(0);
    }
    size_t n = 0;
    for (const auto& v : values)
        n += v.size();
    std::printf("%zu\n", n / 12);
    return 0;
}
