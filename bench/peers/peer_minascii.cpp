// The floor for reading an ASCII STL: the whole file in memory, every
// number taken with std::from_chars into a flat array of floats.
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    int fd = open(argv[1], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return 1;
    std::vector<char> file(size_t(st.st_size));
    size_t got = 0;
    while (got < file.size()) {
        ssize_t r = read(fd, file.data() + got, file.size() - got);
        if (r <= 0)
            return 1;
        got += size_t(r);
    }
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
