// The registry hive in memory, and its text form: the layout of registry
// export files, written as UTF-8 so that a person can read and edit it.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Vendor]
//   "Folder"="C:\\Data \"old\""
//   "Count"=dword:00000008
//   @="the default value"
//   "Blob"=hex:01,02,03
//   "Path"=hex(2):25,00,54,00,00,00
//
// A key's section is written when it has values or no subkeys; the parents
// of a written key exist without a section of their own.
#pragma once

#include "platform/win/registry.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cadreg {

struct RegValue {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct RegKeyNode {
    std::u16string name;
    std::vector<RegValue> values;                                  // in creation order
    std::map<std::u16string, std::unique_ptr<RegKeyNode>> subkeys; // by FoldCase of the name

    RegKeyNode* subkey(std::u16string_view keyName) const;
    RegKeyNode& addSubkey(const std::u16string& keyName);
    RegValue* value(std::u16string_view valueName);
    // Follows the path of names; null when a key on it is missing.
    RegKeyNode* find(const std::vector<std::u16string>& path);
};

// Keys below the root go as deep as in the system's registry. Writing and freeing the
// tree recurse once a level, so a path thousands of levels deep would exhaust the stack.
constexpr std::size_t kMaxKeyDepth = 512;

// Whether a name can stand in the text form: it must convert to UTF-8 and
// may not break a line.
bool storableName(std::u16string_view name);

struct HiveParseError {
    std::size_t line = 0; // 1-based; 0 for the file as a whole
    std::string reason;
};

// Reads the text form into root (which must be empty). A text that does not
// follow the form exactly is damaged: no header line, a line that is neither
// a key, a value nor blank, a value before the first key, a string without
// its closing quote, malformed numbers, a key deeper than kMaxKeyDepth, or a last
// line without its line end (the file was cut short).
// Every key's path starts with rootName, the hive's predefined key.
bool parseHive(std::string_view text, RegKeyNode& root, HiveParseError& error,
               std::u16string_view rootName = u"HKEY_CURRENT_USER");

std::string writeHive(const RegKeyNode& root, std::string_view rootName = "HKEY_CURRENT_USER");

} // namespace cadreg
