// A holder of one open registry key, and iterators over the subkeys and the
// values of the key it holds.
#pragma once

#include "platform/win/registry.h"

#include <string>

struct CQvLibRegKeyObject {
    std::u16string name;
};

struct CQvLibRegValueObject {
    std::u16string name;
    DWORD type = 0;
};

// The position of the next entry to fetch and the borrowed key handle; a
// null handle is the end. Two iterators are equal when both agree.
template <class Entry> class CQvLibRegIterator {
public:
    virtual ~CQvLibRegIterator() = default;

    const Entry& operator*() const { return m_entry; }
    const Entry* operator->() const { return &m_entry; }
    bool operator==(const CQvLibRegIterator& other) const {
        return m_key == other.m_key && m_index == other.m_index;
    }

protected:
    explicit CQvLibRegIterator(HKEY key) : m_key(key) {}

    DWORD m_index = 0;
    HKEY m_key = nullptr;
    Entry m_entry{};
};

class CQvLibRegKeyIterator : public CQvLibRegIterator<CQvLibRegKeyObject> {
public:
    // Positioned on the first subkey of key; null gives the end iterator.
    explicit CQvLibRegKeyIterator(HKEY key = nullptr);
    CQvLibRegKeyIterator& operator++();

private:
    bool fetchNext();
};

class CQvLibRegValueIterator : public CQvLibRegIterator<CQvLibRegValueObject> {
public:
    explicit CQvLibRegValueIterator(HKEY key = nullptr);
    CQvLibRegValueIterator& operator++();

private:
    bool fetchNext();
};

class CQvLibRegKey {
public:
    CQvLibRegKey() = default;
    CQvLibRegKey(const CQvLibRegKey&) = delete;
    CQvLibRegKey& operator=(const CQvLibRegKey&) = delete;
    ~CQvLibRegKey();

    // Each of these first lets go of a key held before; the result says
    // whether a key is held now.
    bool openForRead(HKEY parent, const std::u16string& subKey);
    bool openForWrite(HKEY parent, const std::u16string& subKey);
    bool create(HKEY parent, const std::u16string& subKey);
    // The status of closing, or 0 when nothing was open.
    LONG close();

    HKEY handle() const { return m_key; }

    // The iterators borrow the handle: keep this object open while they are
    // in use. Enumerating needs a key opened for reading.
    CQvLibRegKeyIterator beginKeys() const { return CQvLibRegKeyIterator(m_key); }
    CQvLibRegKeyIterator endKeys() const { return CQvLibRegKeyIterator(); }
    CQvLibRegValueIterator beginValues() const { return CQvLibRegValueIterator(m_key); }
    CQvLibRegValueIterator endValues() const { return CQvLibRegValueIterator(); }

private:
    bool hold(HKEY key);

    HKEY m_key = nullptr;
};
