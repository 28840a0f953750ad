#include "platform/win/codepage.h"

#include "platform/win/termtext.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::atomic<UINT> g_acp{0};

constexpr UINT kFallbackAcp = 1252;

bool UsableAsAnsi(UINT cp);

// The environment's code page when this system can use it as the ANSI code
// page; otherwise Windows-1252, with one warning for each value refused.
UINT InitialAcp() {
    const char* env = std::getenv("CADHOST_ANSI_CODEPAGE");
    if (env == nullptr || *env == 0)
        return kFallbackAcp;
    char* end = nullptr;
    unsigned long v = std::strtoul(env, &end, 10);
    if (end != env && *end == 0 && v > 0 && v < 100000 && UsableAsAnsi(UINT(v)))
        return UINT(v);
    static std::mutex m;
    static std::string warned;
    std::lock_guard lock(m);
    if (warned != env) {
        warned = env;
        std::fprintf(stderr,
                     "cadhost: CADHOST_ANSI_CODEPAGE=%s is not a code page that can be used "
                     "here (one that keeps ASCII as it is, which iconv converts); Windows-1252 "
                     "is used\n",
                     TerminalText(env).c_str());
    }
    return kFallbackAcp;
}

UINT Resolve(UINT cp) {
    return cp == CP_ACP ? GetACP() : cp;
}

std::string IconvName(UINT cp) {
    switch (cp) {
    case CP_UTF8:
        return "UTF-8";
    case 20127:
        return "ASCII";
    case 28591:
        return "ISO-8859-1";
    case 1200:
        return "UTF-16LE";
    default:
        return "CP" + std::to_string(cp);
    }
}

// iconv descriptors are costly to open; keep one per direction and code
// page for each thread.
struct Converters {
    std::map<UINT, iconv_t> toWide, fromWide;
    ~Converters() {
        for (auto& [cp, cd] : toWide)
            if (cd != iconv_t(-1))
                iconv_close(cd);
        for (auto& [cp, cd] : fromWide)
            if (cd != iconv_t(-1))
                iconv_close(cd);
    }
    iconv_t get(UINT cp, bool wide) {
        auto& m = wide ? toWide : fromWide;
        auto it = m.find(cp);
        if (it == m.end()) {
            std::string name = IconvName(cp);
            iconv_t cd =
                wide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
            it = m.emplace(cp, cd).first;
        }
        if (it->second != iconv_t(-1))
            iconv(it->second, nullptr, nullptr, nullptr, nullptr); // reset shift state
        return it->second;
    }
};

Converters& Conv() {
    thread_local Converters c;
    return c;
}

// The ANSI code page holds STL headers and text files: iconv must convert it
// both ways and it must keep each ASCII byte as that character, as every
// Windows ANSI code page does. UTF-16 and UTF-32 (1200, 1201, 12000) do not.
bool UsableAsAnsi(UINT cp) {
    for (bool wide : {true, false}) {
        const std::string name = IconvName(cp);
        iconv_t cd =
            wide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
        if (cd == iconv_t(-1))
            return false;
        iconv_close(cd);
    }
    return IsAsciiCompatibleCodePage(cp);
}

bool IsSingleByte(UINT cp) {
    static std::mutex m;
    static std::map<UINT, bool> cache;
    std::lock_guard lock(m);
    auto it = cache.find(cp);
    if (it != cache.end())
        return it->second;
    bool single = cp != CP_UTF8;
    if (single) {
        // A code page is single-byte when each byte alone converts to one
        // unit or is undefined; a lead byte waits for more input (EINVAL).
        iconv_t cd = iconv_open("UTF-16LE", IconvName(cp).c_str());
        if (cd == iconv_t(-1)) {
            single = false;
        } else {
            for (int b = 0x80; b < 0x100 && single; ++b) {
                char in = char(b), out[8];
                char* ip = &in;
                char* op = out;
                size_t il = 1, ol = sizeof out;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) && errno == EINVAL)
                    single = false;
            }
            iconv_close(cd);
        }
    }
    cache[cp] = single;
    return single;
}

std::vector<char16_t> ToWide(UINT cp, const char* src, size_t len) {
    std::vector<char16_t> out;
    out.reserve(len);
    const bool single = IsSingleByte(cp);
    // Where a byte below 0x80 is always a character of its own, ASCII is
    // copied and only the runs between go through iconv. In a double-byte
    // code page (932, 936, 949, 950) such a byte may be the second half of a
    // character, so there the whole text is converted at once.
    const bool runs = IsAsciiCompatibleCodePage(cp) && (single || cp == CP_UTF8);
    iconv_t cd = Conv().get(cp, true);
    size_t i = 0;
    while (i < len) {
        if (runs && static_cast<unsigned char>(src[i]) < 0x80) {
            out.push_back(char16_t(static_cast<unsigned char>(src[i])));
            ++i;
            continue;
        }
        if (cd == iconv_t(-1)) {
            out.push_back(u'\xFFFD');
            ++i;
            continue;
        }
        size_t j = runs ? i : len;
        while (j < len && static_cast<unsigned char>(src[j]) >= 0x80)
            ++j;
        char* ip = const_cast<char*>(src + i);
        size_t il = j - i;
        while (il > 0) {
            char16_t buf[256];
            char* op = reinterpret_cast<char*>(buf);
            size_t ol = sizeof buf;
            size_t r = iconv(cd, &ip, &il, &op, &ol);
            out.insert(out.end(), buf, buf + (reinterpret_cast<char16_t*>(op) - buf));
            if (r == size_t(-1) && errno != E2BIG) {
                // An undefined byte or a cut sequence: one replacement, go on.
                unsigned char b = static_cast<unsigned char>(*ip);
                out.push_back(single ? char16_t(b) : u'\xFFFD');
                ++ip;
                --il;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        i = j;
    }
    return out;
}

std::string FromWide(UINT cp, const char16_t* src, size_t len, const char* defaultChar,
                     bool& usedDefault) {
    std::string out;
    out.reserve(len);
    bool ascii = IsAsciiCompatibleCodePage(cp);
    iconv_t cd = Conv().get(cp, false);
    const char* dflt = defaultChar ? defaultChar : "?";
    size_t i = 0;
    while (i < len) {
        if (ascii && src[i] < 0x80) {
            out += char(src[i]);
            ++i;
            continue;
        }
        // One character (a surrogate pair counts as one) at a time, so an
        // unconvertible one is replaced alone.
        size_t n = (src[i] >= 0xD800 && src[i] <= 0xDBFF && i + 1 < len && src[i + 1] >= 0xDC00 &&
                    src[i + 1] <= 0xDFFF)
                       ? 2
                       : 1;
        bool ok = false;
        if (cd != iconv_t(-1)) {
            char* ip = reinterpret_cast<char*>(const_cast<char16_t*>(src + i));
            size_t il = n * 2;
            char buf[16];
            char* op = buf;
            size_t ol = sizeof buf;
            if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0) {
                char* op2 = op;
                size_t ol2 = ol;
                iconv(cd, nullptr, nullptr, &op2, &ol2); // flush a shift sequence
                out.append(buf, size_t(op2 - buf));
                ok = true;
            } else {
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        if (!ok) {
            if (cp == CP_UTF8) {
                out += "\xEF\xBF\xBD";
            } else {
                out += dflt;
                usedDefault = true;
            }
        }
        i += n;
    }
    return out;
}

} // namespace

UINT GetACP() {
    UINT v = g_acp.load();
    if (v == 0) {
        v = InitialAcp();
        g_acp.store(v);
    }
    return v;
}

void SetAnsiCodePage(UINT codePage) {
    g_acp.store(codePage == CP_ACP ? InitialAcp() : codePage);
}

bool IsAsciiCompatibleCodePage(UINT codePage) {
    UINT cp = Resolve(codePage);
    static std::mutex m;
    static std::map<UINT, bool> cache;
    std::lock_guard lock(m);
    auto it = cache.find(cp);
    if (it != cache.end())
        return it->second;
    bool ok = false;
    iconv_t cd = iconv_open("UTF-16LE", IconvName(cp).c_str());
    if (cd != iconv_t(-1)) {
        char in[127];
        for (int b = 1; b < 128; ++b)
            in[b - 1] = char(b);
        char16_t out[128];
        char* ip = in;
        char* op = reinterpret_cast<char*>(out);
        size_t il = sizeof in, ol = sizeof out;
        if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1) &&
            op - reinterpret_cast<char*>(out) == 127 * 2) {
            ok = true;
            for (int b = 1; b < 128; ++b)
                ok = ok && out[b - 1] == char16_t(b);
        }
        iconv_close(cd);
    }
    cache[cp] = ok;
    return ok;
}

int MultiByteToWideChar(UINT codePage, DWORD, const char* src, int srcLen, char16_t* dst,
                        int dstLen) {
    if (!src || dstLen < 0)
        return 0;
    size_t len = srcLen < 0 ? std::strlen(src) + 1 : size_t(srcLen);
    if (len == 0)
        return 0;
    std::vector<char16_t> w = ToWide(Resolve(codePage), src, len);
    if (dstLen == 0)
        return int(w.size());
    if (w.size() > size_t(dstLen))
        return 0; // the caller's buffer is too small
    std::memcpy(dst, w.data(), w.size() * sizeof(char16_t));
    return int(w.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, const char16_t* src, int srcLen, char* dst,
                        int dstLen, const char* defaultChar, BOOL* usedDefaultChar) {
    if (!src || dstLen < 0)
        return 0;
    UINT cp = Resolve(codePage);
    if (cp == CP_UTF8 && (defaultChar || usedDefaultChar))
        return 0; // as on Windows: UTF-8 takes no default character
    size_t len = 0;
    if (srcLen < 0) {
        while (src[len])
            ++len;
        ++len;
    } else {
        len = size_t(srcLen);
    }
    if (len == 0)
        return 0;
    bool used = false;
    std::string s = FromWide(cp, src, len, defaultChar, used);
    if (usedDefaultChar)
        *usedDefaultChar = used;
    if (dstLen == 0)
        return int(s.size());
    if (s.size() > size_t(dstLen))
        return 0;
    std::memcpy(dst, s.data(), s.size());
    return int(s.size());
}
