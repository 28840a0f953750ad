#include "host/meshport_progress.h"

#include "platform/win/winstr.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

MeshportProgress* g_progress = nullptr;

// Redrawing more often than this only costs the terminal.
constexpr auto kRedraw = std::chrono::milliseconds(100);

std::string Amount(double v, bool bytes) {
    char buf[32];
    if (bytes)
        std::snprintf(buf, sizeof buf, "%.1f MB", v / 1e6);
    else if (v >= 1e6)
        std::snprintf(buf, sizeof buf, "%.2fM", v / 1e6);
    else
        std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

void Put(const std::string& s) noexcept {
    // One write, so the line is never torn by the buffering of stderr.
    const char* p = s.data();
    size_t left = s.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= size_t(n);
    }
}

} // namespace

MeshportProgress::MeshportProgress(bool quiet) {
    enabled_ = !quiet && ::isatty(STDERR_FILENO) == 1;
    long ms = 500;
    if (const char* after = std::getenv("MESHPORT_PROGRESS_AFTER_MS")) {
        char* end = nullptr;
        const long v = std::strtol(after, &end, 10);
        if (end != after && *end == 0 && v >= 0)
            ms = v;
    }
    delay_ = std::chrono::milliseconds(ms);
    g_progress = this;
}

MeshportProgress::~MeshportProgress() {
    clear();
    g_progress = nullptr;
}

void MeshportProgress::clear() noexcept {
    if (shown_)
        Put("\r\033[K");
    shown_ = false;
}

void MeshportProgress::report(const char16_t* stage, std::uint64_t done, std::uint64_t total,
                              bool bytesUnit) noexcept {
    if (!enabled_ || stage == nullptr)
        return;
    try {
        const Clock::time_point now = Clock::now();
        if (stage_ != stage) {
            clear();
            stage_ = stage;
            start_ = now;
        }
        if (done >= total) {
            clear(); // this work is over; the next starts its own line
            return;
        }
        if (now - start_ < delay_ || (shown_ && now - drawn_ < kRedraw))
            return;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? double(done) / seconds : 0;
        std::string line = "\r\033[Kmeshport: " + WideToUtf8(stage_) + " " +
                           Amount(double(done), bytesUnit) + " of " +
                           Amount(double(total), bytesUnit);
        char buf[64];
        std::snprintf(buf, sizeof buf, " (%d%%)", int(100.0 * double(done) / double(total)));
        line += buf;
        if (rate > 0) {
            const long left = long(double(total - done) / rate + 0.5);
            line += ", " + Amount(rate, bytesUnit) + "/s";
            std::snprintf(buf, sizeof buf, ", %ld:%02ld left", left / 60, left % 60);
            line += buf;
        }
        Put(line);
        shown_ = true;
        drawn_ = now;
    } catch (...) {
        // Out of memory for a line of text: the work goes on without it.
    }
}

void MeshportClearProgress() noexcept {
    if (g_progress != nullptr)
        g_progress->clear();
}
