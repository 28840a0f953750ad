// A library someone left in a folder under the name of one the programs
// need: if the loader ever takes it, the program ends at once with status 99.
#include <unistd.h>

namespace {
__attribute__((constructor)) void Taken() {
    static const char kSaid[] = "a library from the current folder was loaded\n";
    [[maybe_unused]] const auto n = write(2, kSaid, sizeof kSaid - 1);
    _exit(99);
}
} // namespace
