/*
 * Converts a tree of registry keys to and from its line-based text form. parseHive cuts the text
 * into lines; a bracketed line selects the current key, and the value lines after it are stored
 * there, until the first bad line ends the parse with its number and reason. writeHive walks the
 * tree recursively and gives a value the quoted or dword form when that reads back to the same
 * bytes, else a hex list. Names are matched by folded case but keep the spelling they were first
 * given.
 */
#include "platform/win/reghive.h"

#include "platform/base/casefold.h"
#include "platform/win/winstr.h"

#include <cstdio>
#include <unordered_map>

namespace cadreg {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

// The result is false in all cases, so a parser step can record the error and leave in one
// statement.
bool fail(HiveParseError& error, std::size_t line, std::string reason) {
    error.line = line;
    error.reason = std::move(reason);
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Dropping '\r' as well lets text with CRLF line ends parse like text with plain LF.
std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Used for the continuation lines of a hex list. A key or value line is not trimmed on the left,
// so an indented one is refused.
std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// A quoted string starting at s[pos] (the opening quote); only \\ and \"
// are escapes. On success pos is just past the closing quote.
bool readQuoted(std::string_view s, std::size_t& pos, std::u16string& out, std::string& why) {
    // Bytes are gathered first and converted once at the end. Testing single bytes for a quote or
    // backslash is sound because neither occurs inside a multi-byte UTF-8 sequence.
    std::string bytes;
    std::size_t i = pos + 1;
    for (;;) {
        if (i >= s.size()) {
            why = "a string without its closing quote";
            return false;
        }
        char c = s[i];
        if (c == '"')
            break;
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) {
                why = "a backslash that escapes neither a backslash nor a quote";
                return false;
            }
            // Moves to the escaped character, which is then added without being tested as a
            // closing quote.
            c = s[++i];
        }
        bytes += c;
        ++i;
    }
    if (!TryUtf8ToWide(bytes, out)) {
        why = "text that is not UTF-8";
        return false;
    }
    pos = i + 1;
    return true;
}

// Wants two digits a byte with single commas between and no spaces: "01,ff" gives 01 and FF. An
// empty list is valid and means a value without data; a trailing comma fails because no two digits
// follow it.
bool readHexList(std::string_view list, std::vector<BYTE>& out) {
    out.clear();
    if (list.empty())
        return true;
    std::size_t i = 0;
    for (;;) {
        if (i + 2 > list.size())
            return false;
        int hi = hexDigit(list[i]), lo = hexDigit(list[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(BYTE(hi * 16 + lo));
        i += 2;
        if (i == list.size())
            return true;
        if (list[i] != ',')
            return false;
        ++i;
    }
}

void appendQuoted(std::string& out, std::u16string_view text) {
    std::string utf8;
    // The result is not tested here: value text has passed plainString, and names were read from
    // UTF-8 or passed storableName in the registry calls.
    TryWideToUtf8(text, utf8);
    out += '"';
    for (char c : utf8) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

// REG_SZ data that reads back exactly from the quoted form: whole UTF-16
// units, one NUL at the end and none before it, no control characters
// but the tab.
bool plainString(const RegValue& v, std::u16string& text) {
    const std::vector<BYTE>& d = v.data;
    if (v.type != REG_SZ || d.size() < 2 || d.size() % 2 != 0)
        return false;
    text.clear();
    for (std::size_t i = 0; i + 2 <= d.size(); i += 2) {
        // Units are stored low byte first: 41 00 is 'A'.
        char16_t c = char16_t(d[i] | (d[i + 1] << 8));
        bool last = i + 2 == d.size();
        // The first test is true both for a NUL before the end and for a last unit that is not
        // NUL, so "a", NUL, "b", NUL is left to the hex form. A line feed inside the text would
        // split the line on reading, hence the test for control characters.
        if (last != (c == 0) || (!last && c < 0x20 && c != u'\t'))
            return false;
        if (!last)
            text += c;
    }
    std::string probe;
    return TryWideToUtf8(text, probe);
}

// An empty name is the key's default value, written as @. The forms are tried in order: quoted
// string, dword, hex. A REG_DWORD whose data is not four bytes long falls through to hex, so its
// odd length survives.
void appendValue(std::string& out, const RegValue& v) {
    if (v.name.empty())
        out += '@';
    else
        appendQuoted(out, v.name);
    out += '=';
    std::u16string text;
    if (plainString(v, text)) {
        appendQuoted(out, text);
        out += '\n';
        return;
    }
    char buf[32];
    if (v.type == REG_DWORD && v.data.size() == 4) {
        // Put together low byte first whatever the host's byte order: 08 00 00 00 is written as
        // dword:00000008.
        DWORD n = DWORD(v.data[0]) | DWORD(v.data[1]) << 8 | DWORD(v.data[2]) << 16 |
                  DWORD(v.data[3]) << 24;
        std::snprintf(buf, sizeof buf, "dword:%08x\n", unsigned(n));
        out += buf;
        return;
    }
    if (v.type == REG_BINARY) {
        out += "hex:";
    } else {
        std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(v.type));
        out += buf;
    }
    // Long data wraps as the registry editor wraps it: a backslash after a
    // comma, the list going on indented on the next line.
    std::size_t lineStart = out.rfind('\n') + 1;
    for (std::size_t i = 0; i < v.data.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", unsigned(v.data[i]));
        out += buf;
        // Leaving before the comma keeps the list from ending in a comma or a continuation
        // backslash, both of which the parser would refuse.
        if (i + 1 == v.data.size())
            break;
        out += ',';
        if (out.size() - lineStart >= 76) {
            out += "\\\n  ";
            // The two indenting spaces count towards the new line's length. A continuation line
            // therefore takes 25 bytes: 2 + 24 * 3 = 74 is still below 76, and 2 + 25 * 3 = 77
            // wraps.
            lineStart = out.size() - 2;
        }
    }
    out += '\n';
}

void appendKey(std::string& out, const RegKeyNode& node, const std::string& path, bool isRoot) {
    // A key with subkeys but no values is implied by their paths. One with neither needs its own
    // section, or it would vanish on the next read.
    if (!node.values.empty() || (!isRoot && node.subkeys.empty())) {
        out += "\n[";
        out += path;
        out += "]\n";
        for (const RegValue& v : node.values)
            appendValue(out, v);
    }
    for (const auto& entry : node.subkeys) {
        std::string name;
        // The path uses the node's own spelling; the map's key is the folded one.
        TryWideToUtf8(entry.second->name, name);
        appendKey(out, *entry.second, path + '\\' + name, false);
    }
}

} // namespace

RegKeyNode* RegKeyNode::subkey(std::u16string_view keyName) const {
    auto it = subkeys.find(FoldCase(keyName));
    return it == subkeys.end() ? nullptr : it->second.get();
}

// Finds or creates. Adding "SOFTWARE" where "Software" exists returns the existing node with its
// spelling unchanged. The node stays owned by the map, and its address holds while other subkeys
// are added.
RegKeyNode& RegKeyNode::addSubkey(const std::u16string& keyName) {
    auto& slot = subkeys[FoldCase(keyName)];
    if (!slot) {
        slot = std::make_unique<RegKeyNode>();
        slot->name = keyName;
    }
    return *slot;
}

// A linear search. The pointer leads into the values vector, so adding or erasing a value makes it
// invalid.
RegValue* RegKeyNode::value(std::u16string_view valueName) {
    for (RegValue& v : values)
        if (SameNoCase(v.name, valueName))
            return &v;
    return nullptr;
}

// An empty path gives this node itself, which is how a handle to a hive's root is found.
RegKeyNode* RegKeyNode::find(const std::vector<std::u16string>& path) {
    RegKeyNode* node = this;
    for (const std::u16string& part : path) {
        node = node->subkey(part);
        if (!node)
            return nullptr;
    }
    return node;
}

bool storableName(std::u16string_view name) {
    if (name.find_first_of(u"\r\n") != std::u16string_view::npos)
        return false;
    std::string probe;
    return TryWideToUtf8(name, probe);
}

// Keys and values go into root as they are read, so after a failure root holds the part before the
// bad line and should not be used as a whole hive.
bool parseHive(std::string_view text, RegKeyNode& root, HiveParseError& error,
               std::u16string_view rootName) {
    // Skips a UTF-8 byte order mark, which would otherwise make the header comparison fail.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (text.empty())
        return fail(error, 0, "the file is empty");
    if (text.back() != '\n')
        return fail(error, 0, "the last line has no line end, so the file was cut short");

    std::vector<std::string_view> lines;
    // The last character is known to be a line feed, so find succeeds on each pass and end is
    // never npos.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        lines.push_back(trimRight(text.substr(start, end - start)));
        start = end + 1;
    }
    if (lines[0] != kHeader)
        return fail(error, 1, "the first line is not \"" + std::string(kHeader) + "\"");

    RegKeyNode* current = nullptr;
    // Each key's values by folded name: a later line for a value replaces it without a walk
    // through all the key's values, which made a key of many values take quadratic time.
    std::unordered_map<const RegKeyNode*, std::unordered_map<std::u16string, std::size_t>> valueAt;
    // Continuation lines advance i further inside the loop, while lineNo stays at the value's
    // first line for error messages.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        std::size_t lineNo = i + 1;
        if (line.empty())
            continue;

        if (line.front() == '[') {
            // Just the outer brackets are tested, so a key name may itself contain brackets.
            if (line.size() < 2 || line.back() != ']')
                return fail(error, lineNo, "a key without its closing bracket");
            std::u16string path;
            if (!TryUtf8ToWide(line.substr(1, line.size() - 2), path))
                return fail(error, lineNo, "text that is not UTF-8");
            std::vector<std::u16string> parts;
            for (std::size_t start = 0;;) {
                std::size_t end = path.find(u'\\', start);
                // For the last name end is npos, and substr cuts the oversized count to what is
                // left.
                parts.push_back(path.substr(start, end - start));
                if (end == std::u16string::npos)
                    break;
                start = end + 1;
            }
            if (!SameNoCase(parts[0], rootName))
                return fail(error, lineNo, "a key outside " + WideToUtf8(rootName));
            // parts[0] is the root's name and does not count towards the depth.
            if (parts.size() - 1 > kMaxKeyDepth)
                return fail(error, lineNo, "a key path deeper than 512 levels");
            current = &root;
            for (std::size_t k = 1; k < parts.size(); ++k) {
                if (parts[k].empty())
                    return fail(error, lineNo, "a key path with an empty name");
                // Missing parents are made on the way, and a section that appears twice goes on
                // filling the same key.
                current = &current->addSubkey(parts[k]);
            }
            continue;
        }

        if (line.front() != '"' && line.front() != '@')
            return fail(error, lineNo, "a line that is neither a key, a value nor blank");
        if (!current)
            return fail(error, lineNo, "a value before the first key");

        RegValue v;
        std::size_t pos = 0;
        std::string why;
        if (line.front() == '@')
            pos = 1;
        else if (!readQuoted(line, pos, v.name, why))
            return fail(error, lineNo, why);
        if (pos >= line.size() || line[pos] != '=')
            return fail(error, lineNo, "a value name without '=' after it");
        std::string_view data = line.substr(pos + 1);

        if (!data.empty() && data.front() == '"') {
            std::u16string str;
            std::size_t end = 0;
            if (!readQuoted(data, end, str, why))
                return fail(error, lineNo, why);
            if (end != data.size())
                return fail(error, lineNo, "text after the closing quote");
            v.type = REG_SZ;
            // "ab" becomes the bytes 61 00 62 00 00 00, with the terminating NUL that the text
            // form leaves out.
            for (char16_t c : str) {
                v.data.push_back(BYTE(c & 0xFF));
                v.data.push_back(BYTE(c >> 8));
            }
            v.data.push_back(0);
            v.data.push_back(0);
        } else if (data.starts_with("dword:")) {
            std::string_view digits = data.substr(6);
            // Exactly eight digits fill the 32 bits of n, so the shifts below lose nothing.
            if (digits.size() != 8)
                return fail(error, lineNo, "a dword that is not eight hexadecimal digits");
            DWORD n = 0;
            for (char c : digits) {
                int d = hexDigit(c);
                if (d < 0)
                    return fail(error, lineNo, "a dword that is not eight hexadecimal digits");
                n = n << 4 | DWORD(d);
            }
            v.type = REG_DWORD;
            for (int k = 0; k < 4; ++k)
                v.data.push_back(BYTE(n >> (8 * k)));
        } else if (data.starts_with("hex")) {
            std::string_view rest = data.substr(3);
            if (rest.starts_with(":")) {
                v.type = REG_BINARY;
                rest.remove_prefix(1);
            } else {
                std::size_t close = rest.find("):");
                // In "(2):" close is 2. The bounds 2 and 9 therefore admit one to eight digits,
                // which fit in a DWORD.
                if (!rest.starts_with("(") || close == std::string_view::npos || close < 2 ||
                    close > 9)
                    return fail(error, lineNo, "a value of unknown form");
                DWORD type = 0;
                for (char c : rest.substr(1, close - 1)) {
                    int d = hexDigit(c);
                    if (d < 0)
                        return fail(error, lineNo, "a value of unknown form");
                    type = type << 4 | DWORD(d);
                }
                v.type = type;
                rest.remove_prefix(close + 2);
            }
            std::string list(rest);
            // Joins the wrapped lines into one list: "01,\" followed by "  02" becomes "01,02".
            // The loop then tests the new end, so a list may span many lines.
            while (!list.empty() && list.back() == '\\') {
                list.pop_back();
                if (++i >= lines.size())
                    return fail(error, lineNo, "a list of bytes cut short");
                list += trimLeft(lines[i]);
            }
            if (!readHexList(list, v.data))
                return fail(error, lineNo, "a malformed list of bytes");
        } else {
            return fail(error, lineNo, "a value of unknown form");
        }

        // Stores the index the value is about to get. An index stays right when the vector grows,
        // where a pointer would not.
        auto [at, added] = valueAt[current].try_emplace(FoldCase(v.name), current->values.size());
        if (added) {
            current->values.push_back(std::move(v));
        } else {
            RegValue& old = current->values[at->second];
            // A repeated name replaces type and data; the first spelling and the position in the
            // key stay.
            old.type = v.type;
            old.data = std::move(v.data);
        }
    }
    return true;
}

// Even an empty tree gives the header with its line end, which parseHive requires.
std::string writeHive(const RegKeyNode& root, std::string_view rootName) {
    std::string out(kHeader);
    out += '\n';
    appendKey(out, root, std::string(rootName), true);
    return out;
}

} // namespace cadreg
