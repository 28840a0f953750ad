// Any bytes as the per-user registry file: whatever the parser accepts, it writes back as
// text that reads again to the same keys and values, and that text is written unchanged.
#include "platform/win/reghive.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fault(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

// Same names (as spelt), values in the same order with the same types and data, and the
// same subkeys under the same folded names.
bool SameTree(const cadreg::RegKeyNode& a, const cadreg::RegKeyNode& b) {
    if (a.name != b.name || a.values.size() != b.values.size() ||
        a.subkeys.size() != b.subkeys.size())
        return false;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        const cadreg::RegValue &x = a.values[i], &y = b.values[i];
        if (x.name != y.name || x.type != y.type || x.data != y.data)
            return false;
    }
    for (auto i = a.subkeys.begin(), j = b.subkeys.begin(); i != a.subkeys.end(); ++i, ++j)
        if (i->first != j->first || !SameTree(*i->second, *j->second))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    cadreg::RegKeyNode first;
    cadreg::HiveParseError error;
    if (!cadreg::parseHive(text, first, error))
        return 0;
    std::string written = cadreg::writeHive(first);
    cadreg::RegKeyNode second;
    if (!cadreg::parseHive(written, second, error))
        Fault(("the written hive does not read: line " + std::to_string(error.line) + ", " +
               error.reason)
                  .c_str(),
              written);
    if (!SameTree(first, second))
        Fault("the written hive reads to other keys or values", written);
    if (cadreg::writeHive(second) != written)
        Fault("the hive is written differently the second time", written);
    return 0;
}
