/*
 * Keeps the current cursor as a single process-wide handle, with system cursors that carry no
 * image and exist only to be compared.
 */
#include "platform/ui/cursor.h"

#include <array>
#include <cstdint>

namespace {

HCURSOR g_current = nullptr;

// Shared handles stand for the system's cursors; they are never freed.
struct SystemCursor {
    WORD id;
    char tag;
};
// The address of an entry's tag is the handle, so the table must keep static storage; the letter
// is not read here.
constexpr std::array<SystemCursor, 5> kSystem{{{IDC_ARROW_ID, 'a'},
                                               {IDC_IBEAM_ID, 'i'},
                                               {IDC_WAIT_ID, 'w'},
                                               {IDC_CROSS_ID, 'c'},
                                               {IDC_HAND_ID, 'h'}}};

} // namespace

HCURSOR LoadSystemCursor(LPCWSTR name) {
    // A pointer to real text must be refused before it is cut down to a WORD.
    if (!IS_INTRESOURCE(name))
        return nullptr;
    const auto id = WORD(reinterpret_cast<std::uintptr_t>(name));
    for (const SystemCursor& c : kSystem)
        if (c.id == id)
            return reinterpret_cast<HCURSOR>(const_cast<char*>(&c.tag));
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR before = g_current;
    g_current = cursor;
    return before;
}

HCURSOR GetCursor() {
    return g_current;
}
