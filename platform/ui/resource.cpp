/*
 * Keeps one multimap from module handle to registered resource tables, guarded by one mutex.
 * CModuleResources objects add and remove the entries, and FindResourceW scans a module's tables
 * under the same lock. The HRSRC it answers is the address of the CADRESOURCE entry itself, so
 * LoadResource and SizeofResource read its fields without locking, and a table must outlive the
 * handles taken from it.
 */
#include "platform/ui/resource.h"

#include "platform/base/casefold.h"

#include <map>
#include <mutex>

namespace {

// Built on first use, so static CModuleResources objects in other files can register before this
// file's own statics would be set up.
std::mutex& TablesLock() {
    static std::mutex m;
    return m;
}

// Kept for the whole run: modules unregister from their static destructors,
// which may run after this file's statics would have gone.
std::multimap<HMODULE, const CADRESOURCETABLE*>& Tables() {
    static auto* tables = new std::multimap<HMODULE, const CADRESOURCETABLE*>;
    return *tables;
}

bool Matches(LPCWSTR wanted, WORD id, const char16_t* name) {
    if (wanted == nullptr)
        return false;
    if (IS_INTRESOURCE(wanted))
        return name == nullptr && id == WORD(reinterpret_cast<std::uintptr_t>(wanted));
    // "#200" names the numbered resource 200, as on the original system.
    if (wanted[0] == u'#' && name == nullptr) {
        unsigned long n = 0;
        const char16_t* p = wanted + 1;
        if (*p == 0)
            return false;
        for (; *p != 0; ++p) {
            // The limit is tested before each further digit, so n cannot overflow: "#70000" leaves
            // the loop as 70000, which equals no 16-bit id, and a sixth digit would be refused
            // here.
            if (*p < u'0' || *p > u'9' || n > 0xFFFF)
                return false;
            n = n * 10 + unsigned(*p - u'0');
        }
        return n == id;
    }
    return name != nullptr && SameNoCase(name, wanted);
}

} // namespace

CModuleResources::CModuleResources(const CADRESOURCETABLE& table)
    : m_module(GetModuleHandleFromAddress(&table)), m_table(&table) {
    std::lock_guard<std::mutex> lock(TablesLock());
    Tables().emplace(m_module, m_table);
}

CModuleResources::~CModuleResources() {
    std::lock_guard<std::mutex> lock(TablesLock());
    auto range = Tables().equal_range(m_module);
    // A module may have several tables, so the table's address picks the entry; the loop must stop
    // after erase, which invalidates the iterator.
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == m_table) {
            Tables().erase(it);
            break;
        }
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (module == nullptr || type == nullptr || !IS_INTRESOURCE(type))
        return nullptr;
    const WORD typeId = WORD(reinterpret_cast<std::uintptr_t>(type));
    std::lock_guard<std::mutex> lock(TablesLock());
    auto range = Tables().equal_range(module);
    for (auto it = range.first; it != range.second; ++it) {
        const CADRESOURCETABLE& table = *it->second;
        for (std::size_t i = 0; i < table.count; ++i) {
            const CADRESOURCE& r = table.entries[i];
            // Tables of one module are searched in the order they were registered, and the first
            // match wins.
            if (r.type == typeId && Matches(name, r.id, r.name))
                return reinterpret_cast<HRSRC>(const_cast<CADRESOURCE*>(&r));
        }
    }
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    return resource == nullptr ? nullptr : reinterpret_cast<const CADRESOURCE*>(resource)->data;
}

const void* LockResource(HGLOBAL data) {
    return data;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    return resource == nullptr ? 0 : reinterpret_cast<const CADRESOURCE*>(resource)->size;
}
