// Work on the processor's cores for the drawing's walks over millions of
// entities: runs of a list side by side, the calling thread taking the first.
// The threads begin and end inside the call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace dbcores {

// How many runs a list of count items is cut into: one for every core, but
// none shorter than minRun (a short list stays on the calling thread).
inline std::size_t Runs(std::size_t count, std::size_t minRun) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max<std::size_t>(1, std::min(cores, count / minRun));
}

// run(r, from, to) for r in [0, runs), the items [from, to) of count; every
// run has been done when this returns. A run no helper thread could be
// started for is done by the calling thread.
template <class Run> void InRuns(std::size_t count, std::size_t runs, const Run& run) {
    auto one = [&](std::size_t r) { run(r, count * r / runs, count * (r + 1) / runs); };
    std::vector<std::thread> helpers;
    std::size_t started = 1;
    try {
        helpers.reserve(runs - 1);
        for (; started < runs; ++started)
            helpers.emplace_back(one, started);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    one(0);
    for (std::size_t r = started; r < runs; ++r)
        one(r);
    for (std::thread& t : helpers)
        t.join();
}

} // namespace dbcores
