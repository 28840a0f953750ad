// meshport's progress line: long reading, building and saving show how far
// they got on stderr, redrawn in place and cleared at the end.
#pragma once

#include "platform/win/progress.h"

#include <chrono>
#include <cstdint>
#include <string>

class MeshportProgress : public cadprogress::Meter {
public:
    // Shows nothing when quiet or when stderr is not a terminal. Work shows
    // once it has taken longer than half a second (MESHPORT_PROGRESS_AFTER_MS
    // sets another delay, in milliseconds).
    explicit MeshportProgress(bool quiet);
    ~MeshportProgress() override;

    void report(const char16_t* stage, std::uint64_t done, std::uint64_t total,
                bool bytesUnit) noexcept override;
    // Takes the line off the terminal, so that a message starts on a clean
    // line; the next report draws it again.
    void clear() noexcept;

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_ = false;
    bool shown_ = false;
    std::u16string stage_;
    Clock::time_point start_{}, drawn_{};
    Clock::duration delay_{};
};

// Clears the progress line of the meter meshport runs with, if any.
void MeshportClearProgress() noexcept;
