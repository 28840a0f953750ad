#include "settings/regvalueaccess.h"

#include "settings/regkey.h"

#include <cstdint>

void CQvLibRegValueAccess::setValuePath(const std::u16string& valuePath) {
    std::size_t first = valuePath.find(u'\\');
    std::size_t last = valuePath.rfind(u'\\');
    if (first == std::u16string::npos || (first == 0 && last == 0)) {
        // A bare name, or one whose only backslash leads it, names a value
        // directly below the root key.
        m_keyPath.clear();
        m_valueName = valuePath;
    } else if (first != 0) {
        m_keyPath = valuePath.substr(0, last);
        m_valueName = valuePath.substr(last + 1);
    } else {
        m_keyPath = valuePath.substr(1, last - 1);
        m_valueName = valuePath.substr(last + 1);
    }
}

bool CQvLibRegValueAccess::load() {
    CQvLibRegKey key;
    if (!key.openForRead(m_rootKey, m_keyPath))
        return finish(false);
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.handle(), m_valueName.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        type != valueType() || size == 0)
        return finish(false);
    std::vector<BYTE> buffer(size, 0);
    // The value may change between the two queries: what is assigned is what
    // the second one delivered, its type checked again and its own size.
    if (RegQueryValueExW(key.handle(), m_valueName.c_str(), nullptr, &type, buffer.data(), &size) !=
            ERROR_SUCCESS ||
        type != valueType())
        return finish(false);
    return finish(assignData(buffer.data(), size));
}

bool CQvLibRegValueAccess::save() {
    CQvLibRegKey key;
    if (!key.create(m_rootKey, m_keyPath))
        return finish(false);
    std::vector<BYTE> buffer;
    if (!buildData(buffer) || buffer.size() > UINT32_MAX)
        return finish(false);
    return finish(RegSetValueExW(key.handle(), m_valueName.c_str(), 0, valueType(), buffer.data(),
                                 DWORD(buffer.size())) == ERROR_SUCCESS);
}

bool CQvLibRegValueAccess::remove() {
    CQvLibRegKey key;
    if (!key.openForWrite(m_rootKey, m_keyPath))
        return finish(false);
    return finish(RegDeleteValueW(key.handle(), m_valueName.c_str()) == ERROR_SUCCESS);
}

bool CQvLibRegDwordAccess::assignData(const BYTE* data, DWORD size) {
    if (!data || size != sizeof(DWORD))
        return false;
    // REG_DWORD is little-endian whatever the machine.
    *m_variable =
        DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
    return true;
}

bool CQvLibRegDwordAccess::buildData(std::vector<BYTE>& buffer) {
    DWORD v = *m_variable;
    buffer = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    return true;
}

bool CQvLibRegStringAccess::assignData(const BYTE* data, DWORD size) {
    if (!data || size == 0)
        return false;
    // Whole characters only: an odd last byte is no part of the text.
    std::u16string text;
    for (DWORD i = 0; i + 2 <= size; i += 2) {
        char16_t c = char16_t(data[i] | data[i + 1] << 8);
        if (c == u'\0')
            break;
        text += c;
    }
    *m_variable = std::move(text);
    return true;
}

bool CQvLibRegStringAccess::buildData(std::vector<BYTE>& buffer) {
    const std::u16string& text = *m_variable;
    buffer.clear();
    buffer.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        buffer.push_back(BYTE(c & 0xFF));
        buffer.push_back(BYTE(c >> 8));
    }
    buffer.push_back(0);
    buffer.push_back(0);
    return true;
}
