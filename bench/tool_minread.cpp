// The floor for reading a binary STL: one read of the whole file, then the
// records copied into a flat array.
#include <cstdio>
#include <cstring>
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
    unsigned n;
    std::memcpy(&n, file.data() + 80, 4);
    std::vector<float> tri(size_t(n) * 12);
    for (unsigned i = 0; i < n; ++i)
        std::memcpy(&tri[size_t(i) * 12], file.data() + 84 + size_t(i) * 50, 48);
    std::printf("%u %g\n", n, double(tri.empty() ? 0 : tri[3]));
    return 0;
}
