// The floor for writing an OBJ with shared vertices from a binary STL: one
// read, a flat open-addressing hash from a corner's 12 bytes (-0 as 0) to
// its vertex number, the "v" lines in the writer's layout (six decimals,
// CR LF) and the "f" lines formatted with std::to_chars into one buffer,
// one write and an fsync (the program's save is durable too).
//   peer_minobjwrite IN.stl OUT.obj
#include "wholefile.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

struct Key {
    uint32_t w[3];
};

uint64_t Hash(const Key& k) {
    uint64_t h = (uint64_t(k.w[0]) << 32 | k.w[1]) * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + uint64_t(k.w[2]) * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 32);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    std::vector<char> file;
    if (!ReadWholeFile(argv[1], file))
        return 1;
    uint32_t n;
    std::memcpy(&n, file.data() + 80, 4);

    size_t slots = 16;
    while (slots < size_t(n) * 3)
        slots *= 2;
    struct Slot {
        Key key;
        uint32_t number = UINT32_MAX;
    };
    std::vector<Slot> table(slots); // the key in the slot: one miss a lookup
    std::vector<Key> unique;
    unique.reserve(size_t(n) * 3 / 2);
    std::vector<uint32_t> corner(size_t(n) * 3);
    for (uint32_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            Key key;
            std::memcpy(key.w, file.data() + 84 + size_t(i) * 50 + 12 + size_t(k) * 12, 12);
            for (uint32_t& w : key.w)
                if (w == 0x80000000u)
                    w = 0;
            size_t s = Hash(key) & (slots - 1);
            for (;; s = (s + 1) & (slots - 1)) {
                Slot& slot = table[s];
                if (slot.number == UINT32_MAX) {
                    slot = {key, uint32_t(unique.size())};
                    unique.push_back(key);
                    break;
                }
                if (std::memcmp(slot.key.w, key.w, 12) == 0)
                    break;
            }
            corner[size_t(i) * 3 + size_t(k)] = table[s].number;
        }

    // Left uninitialised: every byte written is formatted first.
    const size_t room = unique.size() * 3 * 48 + size_t(n) * 40 + 16;
    std::unique_ptr<char[]> out(new char[room]);
    char* q = out.get();
    char* const e = q + room;
    for (const Key& key : unique) {
        *q++ = 'v';
        for (uint32_t w : key.w) {
            float f;
            std::memcpy(&f, &w, 4);
            *q++ = ' ';
            q = std::to_chars(q, e, double(f), std::chars_format::fixed, 6).ptr;
        }
        *q++ = '\r';
        *q++ = '\n';
    }
    if (!unique.empty()) {
        *q++ = '\r';
        *q++ = '\n';
    }
    for (size_t c = 0; c < corner.size(); c += 3) {
        *q++ = 'f';
        for (int k = 0; k < 3; ++k) {
            *q++ = ' ';
            q = std::to_chars(q, e, corner[c + size_t(k)] + 1).ptr;
        }
        *q++ = '\r';
        *q++ = '\n';
    }
    int o = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0)
        return 1;
    for (const char* w = out.get(); w < q;) {
        ssize_t r = write(o, w, size_t(q - w));
        if (r <= 0)
            return 1;
        w += r;
    }
    if (fsync(o) != 0 || close(o) != 0)
        return 1;
    std::printf("%u %zu\n", n, unique.size());
    return 0;
}
