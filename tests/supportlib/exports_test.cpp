// What QvAcLib17 shows its clients of the two controls: the members a
// client links against and the type information and virtual tables of the
// classes, nothing of the toolkit the library is built on.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, n);
    ::pclose(p);
    return out;
}

// "CQvMfcStaticLink::SetLinkUrl(...)" -> "CQvMfcStaticLink::SetLinkUrl";
// "vtable for CQvMfcStaticLink" as it is.
std::string Member(std::string symbol) {
    const auto paren = symbol.find('(');
    if (paren != std::string::npos)
        symbol.resize(paren);
    const auto abi = symbol.find("[abi:");
    if (abi != std::string::npos)
        symbol.resize(abi);
    return symbol;
}

TEST(Exports, TheControlsShowExactlyTheirInterface) {
    const std::string table = Capture(std::string("nm -DC --defined-only '") + QVACLIB_FILE + "'");
    ASSERT_FALSE(table.empty());
    std::set<std::string> link, text, other;
    std::size_t at = 0;
    while (at < table.size()) {
        auto end = table.find('\n', at);
        if (end == std::string::npos)
            end = table.size();
        const std::string line = table.substr(at, end - at);
        at = end + 1;
        // "<address> <kind> <name>"
        const auto first = line.find(' ');
        const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string name = Member(line.substr(second + 1));
        // A sanitizer build adds its own markers beside the exported data.
        if (name.rfind("__odr_asan", 0) == 0 || name.rfind("__asan", 0) == 0)
            continue;
        if (name.find("CQvMfcStaticLink") != std::string::npos)
            link.insert(name);
        else if (name.find("CQvMfcStaticText") != std::string::npos)
            text.insert(name);
        else
            other.insert(name);
    }
    auto in = [](const char* cls, std::initializer_list<const char*> members) {
        std::set<std::string> s;
        for (const char* m : members)
            s.insert(std::string(cls) + "::" + m);
        s.insert(std::string("vtable for ") + cls);
        s.insert(std::string("typeinfo for ") + cls);
        s.insert(std::string("typeinfo name for ") + cls);
        return s;
    };
    EXPECT_EQ(link,
              in("CQvMfcStaticLink",
                 {"CQvMfcStaticLink",    "~CQvMfcStaticLink", "ActiveToolTip",  "CtlColor",
                  "GetLinkText",         "GetLinkUrl",        "GetMessageMap",  "GetThisMessageMap",
                  "GoToLinkUrl",         "HYPERLINK_EVENT",   "m_iToolTipCtrl", "OnClicked",
                  "OnMouseMove",         "OnNotify",          "OnSetCursor",    "PreSubclassWindow",
                  "PreTranslateMessage", "SetFireChild",      "SetHoverColor",  "SetLinkColor",
                  "SetLinkText",         "SetLinkUrl",        "SetTootTipText", "SetToolTipBgColor",
                  "SetToolTipTextColor", "SetVisitedColor"}));
    EXPECT_EQ(text, in("CQvMfcStaticText",
                       {"CQvMfcStaticText", "~CQvMfcStaticText", "GetBgColor", "GetTextColor",
                        "GetMessageMap", "GetThisMessageMap", "OnPaint", "PreSubclassWindow",
                        "SetBgColor", "SetFont", "SetTextColor"}));
    // Nothing of the toolkit or the standard library leaks out with them.
    for (const std::string& name : other)
        for (const char* leak : {"CWnd", "CStatic", "CFont", "CDC", "std::"})
            EXPECT_EQ(name.find(leak), std::string::npos) << name;
}

} // namespace
