// Progress of long work (reading, building, saving), for a program that
// shows it. Code that works through a large file or list says how far it
// got now and then; a program that wants a progress line installs a meter
// for the time it runs. Without one, a report costs a test of one pointer,
// so a caller may report as often as once a block without measuring it.
#pragma once

#include <cstdint>

namespace cadprogress {

// Reports come on the thread that runs the work the meter was installed
// for, one at a time.
class Meter {
public:
    // The meter gets the reports from now on, until it goes and the one
    // before it (if any) comes back.
    Meter();
    virtual ~Meter();
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    // `done` of `total` units (bytesUnit: bytes, else items such as
    // triangles or entities) of the work named by `stage`.
    virtual void report(const char16_t* stage, std::uint64_t done, std::uint64_t total,
                        bool bytesUnit) noexcept = 0;

private:
    Meter* previous_;
};

// Reports to the current meter, if there is one. Never fails the work.
void Report(const char16_t* stage, std::uint64_t done, std::uint64_t total,
            bool bytesUnit) noexcept;

} // namespace cadprogress
