// Work over positions 0..n-1 cut into contiguous parts, one part a thread on
// the cores this process may run on, for the walks over millions of
// triangles or entities. Callers keep the result independent of the cut:
// each part writes only its own positions, or gives a partial result that
// the caller combines in part order. The threads start and end inside the
// call, so callers see one thread.
#pragma once

#include <cstddef>
#include <exception>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace cadcores {

// The cores this process may run on, at least one.
inline std::size_t Cores() {
    cpu_set_t set;
    std::size_t cores = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = std::size_t(CPU_COUNT(&set));
    if (cores == 0)
        cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

// How many parts n positions are cut into when no part is to be shorter
// than minPart: one a core at most, and at least one.
inline std::size_t Parts(std::size_t n, std::size_t minPart) {
    const std::size_t cores = Cores();
    const std::size_t byLength = minPart > 0 ? n / minPart : n;
    const std::size_t parts = cores < byLength ? cores : byLength;
    return parts > 0 ? parts : 1;
}

// Calls f(part, begin, end) for each of `parts` parts of [0, n), in parallel;
// part 0 runs on the calling thread. The first exception of a part (by part
// order) goes on to the caller once every part has ended. When a thread
// cannot be started, its part runs on the calling thread.
template <class F> void InParts(std::size_t n, std::size_t parts, F&& f) {
    if (parts <= 1 || n == 0) {
        f(std::size_t(0), std::size_t(0), n);
        return;
    }
    std::vector<std::exception_ptr> failed(parts);
    auto run = [&](std::size_t p) {
        try {
            f(p, n * p / parts, n * (p + 1) / parts);
        } catch (...) {
            failed[p] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    std::vector<std::size_t> here;
    here.reserve(parts);
    for (std::size_t p = 1; p < parts; ++p) {
        try {
            threads.emplace_back(run, p);
        } catch (const std::system_error&) {
            here.push_back(p);
        }
    }
    run(0);
    for (std::size_t p : here)
        run(p);
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& e : failed)
        if (e)
            std::rethrow_exception(e);
}

} // namespace cadcores
