/*
 * Enumerates the subkeys and values of a registry key by index, and owns the handle of one open
 * key. An iterator fetches its first entry on construction and another on each increment. When a
 * fetch finds no more, it clears its key and index, which makes it equal to the default-built end
 * iterator. The iterators never close the handle; CQvLibRegKey does.
 */
#include "settings/regkey.h"

namespace {

constexpr DWORD kFirstNameCapacity = 256;

// The name the enumeration left in buffer, up to its NUL.
std::u16string nameIn(const std::u16string& buffer) {
    return buffer.substr(0, buffer.find(u'\0'));
}

} // namespace

CQvLibRegKeyIterator::CQvLibRegKeyIterator(HKEY key) : CQvLibRegIterator(key) {
    fetchNext();
}

CQvLibRegKeyIterator& CQvLibRegKeyIterator::operator++() {
    fetchNext();
    return *this;
}

// m_index is the entry to fetch next, one past the entry now in m_entry. Once the key is null,
// further increments change nothing.
bool CQvLibRegKeyIterator::fetchNext() {
    if (!m_key)
        return false;
    std::u16string buffer(kFirstNameCapacity, u'\0');
    DWORD capacity = kFirstNameCapacity;
    for (;;) {
        buffer.resize(capacity);
        buffer[0] = u'\0';
        // The call overwrites length with the name's length, so it is set afresh for each try.
        DWORD length = capacity;
        FILETIME lastWrite{};
        LONG status = RegEnumKeyExW(m_key, m_index, buffer.data(), &length, nullptr, nullptr,
                                    nullptr, &lastWrite);
        // A success that leaves no room for the NUL is treated as a short
        // buffer too; asking again with the same size would only repeat it.
        if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && length >= buffer.size())) {
            // The index stays put, so the same entry is asked for again with room for 512
            // characters, then 1024.
            capacity *= 2;
            continue;
        }
        if (status == ERROR_SUCCESS) {
            m_entry.name = nameIn(buffer);
            ++m_index;
            return true;
        }
        // Any other status ends the walk, an error as much as the last entry passed. The index
        // must go back to 0 because equality compares it along with the key.
        m_entry.name.clear();
        m_key = nullptr;
        m_index = 0;
        return false;
    }
}

CQvLibRegValueIterator::CQvLibRegValueIterator(HKEY key) : CQvLibRegIterator(key) {
    fetchNext();
}

CQvLibRegValueIterator& CQvLibRegValueIterator::operator++() {
    fetchNext();
    return *this;
}

// Works as the subkey fetch does, but also records the type. No data buffer is passed, so the
// value's content is not read here.
bool CQvLibRegValueIterator::fetchNext() {
    if (!m_key)
        return false;
    std::u16string buffer(kFirstNameCapacity, u'\0');
    DWORD capacity = kFirstNameCapacity;
    for (;;) {
        buffer.resize(capacity);
        buffer[0] = u'\0';
        DWORD length = capacity;
        DWORD type = 0;
        LONG status =
            RegEnumValueW(m_key, m_index, buffer.data(), &length, nullptr, &type, nullptr, nullptr);
        if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && length >= buffer.size())) {
            capacity *= 2;
            continue;
        }
        if (status == ERROR_SUCCESS) {
            m_entry.name = nameIn(buffer);
            m_entry.type = type;
            ++m_index;
            return true;
        }
        m_entry.name.clear();
        m_entry.type = 0;
        m_key = nullptr;
        m_index = 0;
        return false;
    }
}

CQvLibRegKey::~CQvLibRegKey() {
    close();
}

// Takes ownership of key, null included. The callers open the new key before the old one is closed
// here, so the parent may be the handle this object holds now. A failed open still leaves the
// object empty.
bool CQvLibRegKey::hold(HKEY key) {
    close();
    m_key = key;
    return m_key != nullptr;
}

bool CQvLibRegKey::openForRead(HKEY parent, const std::u16string& subKey) {
    HKEY key = nullptr;
    RegOpenKeyExW(parent, subKey.c_str(), 0, KEY_READ, &key);
    return hold(key);
}

bool CQvLibRegKey::openForWrite(HKEY parent, const std::u16string& subKey) {
    HKEY key = nullptr;
    RegOpenKeyExW(parent, subKey.c_str(), 0, KEY_WRITE, &key);
    return hold(key);
}

bool CQvLibRegKey::create(HKEY parent, const std::u16string& subKey) {
    // Judged by the handle rather than the status, as the handle is what
    // the caller goes on to use.
    HKEY key = nullptr;
    RegCreateKeyExW(parent, subKey.c_str(), 0, const_cast<LPWSTR>(u""), REG_OPTION_NON_VOLATILE,
                    KEY_WRITE, nullptr, &key, nullptr);
    return hold(key);
}

// The handle is forgotten even if closing reports an error, so a second call or the destructor
// does not close it again.
LONG CQvLibRegKey::close() {
    if (!m_key)
        return ERROR_SUCCESS;
    LONG status = RegCloseKey(m_key);
    m_key = nullptr;
    return status;
}
