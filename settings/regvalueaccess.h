// Typed registry values bound to a variable of the caller: load copies the
// stored value into the variable, save writes the variable back. Each call
// opens the key, does its work and closes the key again.
#pragma once

#include "platform/win/registry.h"

#include <string>
#include <vector>

class CQvLibRegValueAccess {
public:
    CQvLibRegValueAccess(const CQvLibRegValueAccess&) = delete;
    CQvLibRegValueAccess& operator=(const CQvLibRegValueAccess&) = delete;
    virtual ~CQvLibRegValueAccess() = default;

    // Stores raw value data into the bound variable; false leaves it as it was.
    virtual bool assignData(const BYTE* data, DWORD size) = 0;
    // Fills buffer (given empty) with the raw data of the bound variable.
    virtual bool buildData(std::vector<BYTE>& buffer) = 0;
    // The one registry type this accessor reads and writes.
    virtual DWORD valueType() const = 0;

    void setRootKey(HKEY rootKey) { m_rootKey = rootKey; }
    void setKeyPath(const std::u16string& keyPath) { m_keyPath = keyPath; }
    void setValueName(const std::u16string& valueName) { m_valueName = valueName; }
    // Splits a full path into the key path and the value name after its last
    // backslash; a path ending with a backslash names the key's default value.
    void setValuePath(const std::u16string& valuePath);

    HKEY rootKey() const { return m_rootKey; }
    const std::u16string& keyPath() const { return m_keyPath; }
    const std::u16string& valueName() const { return m_valueName; }

    bool load();
    bool save();
    bool remove();
    bool lastSucceeded() const { return m_lastSucceeded; }

protected:
    CQvLibRegValueAccess() = default;

private:
    bool finish(bool succeeded) {
        m_lastSucceeded = succeeded;
        return succeeded;
    }

    HKEY m_rootKey = HKEY_CURRENT_USER;
    bool m_lastSucceeded = false;
    std::u16string m_valueName;
    std::u16string m_keyPath;
};

// A REG_DWORD value of exactly four bytes.
class CQvLibRegDwordAccess : public CQvLibRegValueAccess {
public:
    explicit CQvLibRegDwordAccess(DWORD* variable) : m_variable(variable) {}

    bool assignData(const BYTE* data, DWORD size) override;
    bool buildData(std::vector<BYTE>& buffer) override;
    DWORD valueType() const override { return REG_DWORD; }

private:
    DWORD* m_variable;
};

// A REG_SZ value: UTF-16 text stored with its terminating NUL.
class CQvLibRegStringAccess : public CQvLibRegValueAccess {
public:
    explicit CQvLibRegStringAccess(std::u16string* variable) : m_variable(variable) {}

    bool assignData(const BYTE* data, DWORD size) override;
    bool buildData(std::vector<BYTE>& buffer) override;
    DWORD valueType() const override { return REG_SZ; }

private:
    std::u16string* m_variable;
};
