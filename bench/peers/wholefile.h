// The floors' way in: a whole file in memory with plain reads, nothing
// between the disk and the bytes the floor then works on.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

inline bool ReadWholeFile(const char* path, std::vector<char>& file) {
    const int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    file.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    while (got < file.size()) {
        const ssize_t r = read(fd, file.data() + got, file.size() - got);
        if (r <= 0) {
            close(fd);
            return false;
        }
        got += std::size_t(r);
    }
    close(fd);
    return true;
}
