// Times the hive parser on a generated hive of one key with N values, each given twice (the
// second time in other case, so that it replaces the first):
//   tool_parsehive N
#include "platform/win/reghive.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tool_parsehive N\n");
        return 2;
    }
    const long n = std::atol(argv[1]);
    std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Many]\n";
    for (int pass = 0; pass < 2; ++pass)
        for (long i = 0; i < n; ++i)
            text += (pass ? "\"VALUE" : "\"value") + std::to_string(i) + "\"=dword:0000000" +
                    std::to_string(pass) + "\n";
    auto start = std::chrono::steady_clock::now();
    cadreg::RegKeyNode root;
    cadreg::HiveParseError error;
    bool ok = cadreg::parseHive(text, root, error);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %ld values, %zu bytes, %.3f s\n", ok ? "read" : "damaged", n, text.size(), s);
    return ok ? 0 : 1;
}
