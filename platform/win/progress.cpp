/*
 * Keeps the installed meters as a stack linked through previous_, so meters must be destroyed in
 * reverse order of construction.
 */
#include "platform/win/progress.h"

namespace cadprogress {

namespace {
Meter* g_meter = nullptr;
} // namespace

Meter::Meter() : previous_(g_meter) {
    g_meter = this;
}

Meter::~Meter() {
    g_meter = previous_;
}

void Report(const char16_t* stage, std::uint64_t done, std::uint64_t total,
            bool bytesUnit) noexcept {
    if (g_meter != nullptr)
        g_meter->report(stage, done, total, bytesUnit);
}

} // namespace cadprogress
