#pragma once
// Timings of a route beside its floor: each round times every function once in turn, so that a
// floor and the work it is compared with see the same load on the machine (others build beside
// a run), which timing one after the other in blocks does not give.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace kestrova::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The median timing in milliseconds of each of fns over `runs` rounds, after one warming
// call of each (allocator, page cache, the first use of each table).
inline std::vector<double> interleaved_medians(int runs,
                                               const std::vector<std::function<void()>>& fns) {
    for (const auto& fn : fns)
        fn();
    std::vector<std::vector<double>> t(fns.size());
    for (int i = 0; i < runs; ++i) {
        for (size_t f = 0; f < fns.size(); ++f) {
            const auto start = Clock::now();
            fns[f]();
            t[f].push_back(ms_since(start));
        }
    }
    std::vector<double> medians;
    for (auto& samples : t) {
        std::sort(samples.begin(), samples.end());
        medians.push_back(samples[samples.size() / 2]);
    }
    return medians;
}

}  // namespace kestrova::bench
