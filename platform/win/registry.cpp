/*
 * Implements the Windows registry calls over hives that are loaded anew for the work of a call. A
 * handle is a number that looks up an OpenKey in g_keys; a call copies that entry, checks its
 * rights, loads the hive and follows the path again, so a key deleted in the meantime answers
 * ERROR_KEY_DELETED. Reading calls use a tree of their own from loadHive. Changes are made by a
 * function handed to updateHive, which edits the tree it is given and sets changed when it altered
 * something.
 */
#include "platform/win/registry.h"

#include "platform/base/casefold.h"
#include "platform/win/regstore.h"

#include <cstring>
#include <iterator>
#include <mutex>
#include <unordered_map>

using cadreg::RegKeyNode;
using cadreg::RegValue;

namespace {

// An open key is its hive, the path of names from the hive's root, spelled
// as the hive spells them, and the rights it was opened with. It holds nothing of
// the hive itself: every call finds the key again in the file as it is now.
struct OpenKey {
    cadreg::Hive hive = cadreg::Hive::CurrentUser;
    std::vector<std::u16string> path;
    REGSAM access = 0;
};

// Guards g_keys and g_nextHandle. It is held for the table access alone, not while a hive is
// loaded or updated.
std::mutex g_mutex;
std::unordered_map<std::uintptr_t, OpenKey> g_keys;
// Counts up by 8 and does not go back when a key is closed, so a stale handle is refused and does
// not match a key opened later.
std::uintptr_t g_nextHandle = 0x1000;

// The range set aside for predefined keys: addHandle steps over it, and RegCloseKey accepts it
// without a lookup.
constexpr std::uintptr_t kPredefinedFirst = 0x80000000u;
constexpr std::uintptr_t kPredefinedLast = 0x800000FFu;

std::uintptr_t bits(HKEY h) {
    return reinterpret_cast<std::uintptr_t>(h);
}

// Hands out a copy, so the caller can go on without the lock even if another thread closes the
// handle. The two predefined roots have an empty path and full rights; other predefined handles
// are not in the table and give ERROR_INVALID_HANDLE.
LONG resolve(HKEY h, OpenKey& out) {
    if (h == HKEY_CURRENT_USER || h == HKEY_CLASSES_ROOT) {
        out = {h == HKEY_CLASSES_ROOT ? cadreg::Hive::ClassesRoot : cadreg::Hive::CurrentUser,
               {},
               KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> guard(g_mutex);
    auto it = g_keys.find(bits(h));
    if (it == g_keys.end())
        return ERROR_INVALID_HANDLE;
    out = it->second;
    return ERROR_SUCCESS;
}

HKEY addHandle(OpenKey key) {
    std::lock_guard<std::mutex> guard(g_mutex);
    // On reaching 0x80000000 the counter jumps to 0x80000100.
    if (g_nextHandle >= kPredefinedFirst && g_nextHandle <= kPredefinedLast)
        g_nextHandle = kPredefinedLast + 1;
    std::uintptr_t id = g_nextHandle;
    g_nextHandle += 8;
    g_keys.emplace(id, std::move(key));
    return reinterpret_cast<HKEY>(id);
}

bool allows(const OpenKey& key, REGSAM needed) {
    // All the needed bits must be present; sharing some of them is not enough.
    return (key.access & needed) == needed;
}

// A subkey path is names separated by single backslashes. It may end with
// one backslash but not begin with one, and no name in it is empty.
LONG splitPath(LPCWSTR subKey, std::vector<std::u16string>& parts) {
    parts.clear();
    // No path means the key itself, returned as an empty list of names.
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    std::u16string_view text(subKey);
    if (text.front() == u'\\')
        return ERROR_BAD_PATHNAME;
    // Removes one backslash at most: "A\B\" gives A and B, while "A\\B" and "A\\" leave an empty
    // name and are refused.
    if (text.back() == u'\\')
        text.remove_suffix(1);
    for (std::size_t start = 0;;) {
        std::size_t end = text.find(u'\\', start);
        std::u16string_view part = text.substr(start, end - start);
        if (part.empty())
            return ERROR_BAD_PATHNAME;
        parts.emplace_back(part);
        if (end == std::u16string_view::npos)
            return ERROR_SUCCESS;
        start = end + 1;
    }
}

std::u16string nameOf(LPCWSTR name) {
    return name ? std::u16string(name) : std::u16string();
}

// Follows rel below base; each name found takes the hive's own spelling.
RegKeyNode* walk(RegKeyNode* base, const std::vector<std::u16string>& rel,
                 std::vector<std::u16string>& path) {
    // Names are added to path as they are found, so after a null result path holds the part that
    // exists.
    for (const std::u16string& part : rel) {
        base = base->subkey(part);
        if (!base)
            return nullptr;
        path.push_back(base->name);
    }
    return base;
}

} // namespace

// The key behind an open handle as the hive holds it now, for a caller that
// needs the given access to it; root keeps the loaded hive alive.
static LONG readKey(HKEY hKey, REGSAM access, RegKeyNode& root, RegKeyNode*& node,
                    unsigned long long* lastWrite = nullptr) {
    OpenKey key;
    // ERROR_SUCCESS is 0, so this form of test returns any failure and lets success go on.
    if (LONG st = resolve(hKey, key))
        return st;
    if (!allows(key, access))
        return ERROR_ACCESS_DENIED;
    if (LONG st = cadreg::loadHive(key.hive, root, lastWrite))
        return st;
    // node points into the caller's root and is valid only while that tree lives.
    node = root.find(key.path);
    return node ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired,
                   PHKEY phkResult) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    // The caller's handle is already null here, so the failures below leave it null.
    OpenKey parent;
    std::vector<std::u16string> rel;
    if (LONG st = resolve(hKey, parent))
        return st;
    if (LONG st = splitPath(lpSubKey, rel))
        return st;
    RegKeyNode root;
    if (LONG st = cadreg::loadHive(parent.hive, root))
        return st;
    RegKeyNode* base = root.find(parent.path);
    if (!base)
        return ERROR_KEY_DELETED;
    // The path starts as the parent's and walk extends it. The rights are those asked for, not
    // those of the parent handle.
    OpenKey key{parent.hive, parent.path, samDesired};
    if (!walk(base, rel, key.path))
        return ERROR_FILE_NOT_FOUND;
    *phkResult = addHandle(std::move(key));
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*Reserved*/, LPWSTR /*lpClass*/,
                     DWORD dwOptions, REGSAM samDesired,
                     LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, PHKEY phkResult,
                     LPDWORD lpdwDisposition) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    // A null subkey is refused here, though RegOpenKeyExW takes it as the key itself. An empty
    // string passes and opens the parent.
    if (!lpSubKey || dwOptions != REG_OPTION_NON_VOLATILE)
        return ERROR_INVALID_PARAMETER;
    OpenKey parent;
    std::vector<std::u16string> rel;
    if (LONG st = resolve(hKey, parent))
        return st;
    if (LONG st = splitPath(lpSubKey, rel))
        return st;
    // Names are tested before the hive is touched: a line break in one would split its section
    // line in the text form.
    for (const std::u16string& part : rel)
        if (!cadreg::storableName(part))
            return ERROR_INVALID_PARAMETER;
    // A deeper key would make a hive that no longer reads.
    if (parent.path.size() + rel.size() > cadreg::kMaxKeyDepth)
        return ERROR_INVALID_PARAMETER;

    // An existing key opens without taking the lock, so a host whose hive
    // cannot be written still opens its keys this way.
    OpenKey key{parent.hive, parent.path, samDesired};
    {
        RegKeyNode root;
        if (LONG st = cadreg::loadHive(parent.hive, root))
            return st;
        RegKeyNode* base = root.find(parent.path);
        if (!base)
            return ERROR_KEY_DELETED;
        if (walk(base, rel, key.path)) {
            if (lpdwDisposition)
                *lpdwDisposition = REG_OPENED_EXISTING_KEY;
            *phkResult = addHandle(std::move(key));
            return ERROR_SUCCESS;
        }
    }
    // Tested after the first look, so opening an existing key does not need the right to create
    // subkeys.
    if (!allows(parent, KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;

    // Stays "opened" if another process made the key between the look above and this update,
    // because then nothing is added.
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    LONG st = cadreg::updateHive(parent.hive, [&](RegKeyNode& root, bool& changed) -> LONG {
        // The failed walk above may have left some names in key.path, so it starts again from the
        // parent's path.
        key.path = parent.path;
        RegKeyNode* node = root.find(parent.path);
        if (!node)
            return ERROR_KEY_DELETED;
        for (const std::u16string& part : rel) {
            RegKeyNode* next = node->subkey(part);
            // Creates each missing level: with "Software" present, "Software\A\B" adds A and B,
            // and one new level is enough for the "created" answer.
            if (!next) {
                next = &node->addSubkey(part);
                changed = true;
            }
            key.path.push_back(next->name);
            node = next;
        }
        if (changed)
            disposition = REG_CREATED_NEW_KEY;
        return ERROR_SUCCESS;
    });
    // The handle is made after the update succeeded, so a failed write leaves no entry in g_keys.
    if (st != ERROR_SUCCESS)
        return st;
    if (lpdwDisposition)
        *lpdwDisposition = disposition;
    *phkResult = addHandle(std::move(key));
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData) {
    if (lpReserved || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    RegKeyNode root;
    RegKeyNode* node = nullptr;
    if (LONG st = readKey(hKey, KEY_QUERY_VALUE, root, node))
        return st;
    // A null name turns into the empty one, which is the key's default value.
    const RegValue* v = node->value(nameOf(lpValueName));
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    DWORD size = DWORD(v->data.size());
    if (lpType)
        *lpType = v->type;
    if (lpData) {
        // A buffer that is too small gets no data, just the size needed; the type has been
        // reported by then. With a null lpData the call is a query for type and size.
        if (*lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        // An empty vector may return a null data pointer, which memcpy must not be given.
        if (size)
            std::memcpy(lpData, v->data.data(), size);
    }
    if (lpcbData)
        *lpcbData = size;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                    const BYTE* lpData, DWORD cbData) {
    if (!lpData && cbData)
        return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (LONG st = resolve(hKey, key))
        return st;
    if (!allows(key, KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::u16string name = nameOf(lpValueName);
    if (!cadreg::storableName(name))
        return ERROR_INVALID_PARAMETER;
    // Copies the caller's bytes before the update; the function below then works from this copy.
    std::vector<BYTE> data(lpData, lpData + cbData);
    return cadreg::updateHive(key.hive, [&](RegKeyNode& root, bool& changed) -> LONG {
        RegKeyNode* node = root.find(key.path);
        if (!node)
            return ERROR_KEY_DELETED;
        if (RegValue* v = node->value(name)) {
            // The value keeps the spelling it was created with.
            v->type = dwType;
            v->data = data;
        } else {
            // New values go at the end, so the indexes RegEnumValueW uses for the existing ones do
            // not move.
            node->values.push_back({name, dwType, data});
        }
        // Set even when the new type and data equal the old ones.
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    OpenKey key;
    if (LONG st = resolve(hKey, key))
        return st;
    if (!allows(key, KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::u16string name = nameOf(lpValueName);
    // Runs twice: first on a private copy whose change is thrown away, then inside the update. The
    // hive may change between the two, so the second run searches again and can itself answer
    // ERROR_FILE_NOT_FOUND.
    auto removeFrom = [&](RegKeyNode& root, bool& changed) -> LONG {
        RegKeyNode* node = root.find(key.path);
        if (!node)
            return ERROR_KEY_DELETED;
        for (auto it = node->values.begin(); it != node->values.end(); ++it) {
            if (SameNoCase(it->name, name)) {
                // Erasing makes the iterator invalid, so the loop must end here. Later values move
                // down one index.
                node->values.erase(it);
                changed = true;
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    };
    // Look first without the lock: deleting what is not there changes nothing.
    RegKeyNode current;
    bool wouldChange = false;
    if (LONG st = cadreg::loadHive(key.hive, current))
        return st;
    if (LONG st = removeFrom(current, wouldChange))
        return st;
    return cadreg::updateHive(key.hive, removeFrom);
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass))
        return ERROR_INVALID_PARAMETER;
    RegKeyNode root;
    RegKeyNode* node = nullptr;
    unsigned long long lastWrite = 0;
    if (LONG st = readKey(hKey, KEY_ENUMERATE_SUB_KEYS, root, node, &lastWrite))
        return st;
    if (dwIndex >= node->subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    // The order is that of the folded names, so a key added or deleted between two calls can shift
    // the index of others.
    const std::u16string& name = std::next(node->subkeys.begin(), dwIndex)->second->name;
    // The count includes the terminating zero on the way in but not on the way out: "abc" needs 4
    // and reports 3.
    if (*lpcchName <= name.size())
        return ERROR_MORE_DATA;
    // Keys carry no class here: an empty one is reported.
    if (lpClass) {
        if (*lpcchClass < 1)
            return ERROR_MORE_DATA;
        lpClass[0] = 0;
    }
    if (lpcchClass)
        *lpcchClass = 0;
    std::memcpy(lpName, name.data(), name.size() * sizeof(WCHAR));
    lpName[name.size()] = 0;
    *lpcchName = DWORD(name.size());
    // The hive keeps no time per key; the file's own time is the latest
    // write that can have touched the key.
    if (lpftLastWriteTime) {
        // Splits the 64-bit time into its low and high 32 bits.
        lpftLastWriteTime->dwLowDateTime = DWORD(lastWrite);
        lpftLastWriteTime->dwHighDateTime = DWORD(lastWrite >> 32);
    }
    return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    RegKeyNode root;
    RegKeyNode* node = nullptr;
    if (LONG st = readKey(hKey, KEY_QUERY_VALUE, root, node))
        return st;
    if (dwIndex >= node->values.size())
        return ERROR_NO_MORE_ITEMS;
    // Values are numbered in creation order, unlike subkeys. A loop that deletes index 0 and asks
    // for index 0 again reaches them all.
    const RegValue& v = node->values[dwIndex];
    DWORD size = DWORD(v.data.size());
    // Both size tests come before the copying, so a failure never leaves a name without its data.
    // A short name buffer changes no output; a short data buffer changes just *lpcbData.
    if (*lpcchValueName <= v.name.size())
        return ERROR_MORE_DATA;
    if (lpData && *lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    std::memcpy(lpValueName, v.name.data(), v.name.size() * sizeof(WCHAR));
    lpValueName[v.name.size()] = 0;
    *lpcchValueName = DWORD(v.name.size());
    if (lpType)
        *lpType = v.type;
    if (lpData && size)
        std::memcpy(lpData, v.data.data(), size);
    if (lpcbData)
        *lpcbData = size;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    std::uintptr_t id = bits(hKey);
    if (id >= kPredefinedFirst && id <= kPredefinedLast)
        return ERROR_SUCCESS; // the predefined keys are never really open
    std::lock_guard<std::mutex> guard(g_mutex);
    // Closing drops the table entry and nothing more, since changes went to updateHive in the
    // calls that made them. A second close of the same handle gives ERROR_INVALID_HANDLE.
    return g_keys.erase(id) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
