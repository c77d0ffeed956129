#pragma once

// Compares two ways of doing the same work by process CPU time (every thread
// counted), so a busy shared machine slows both sides alike instead of swinging
// the result. A side is timed whole, or times the part that counts itself.
// After a warm-up, each round runs both sides back to back, in alternating
// order, and keeps the ratio of the two; the spread of the ratios over the
// rounds is printed as min / median / max.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU seconds of `repeat` runs of body.
inline double timed(const std::function<void()>& body, int repeat) {
    const double start = cpuSeconds();
    for (int i = 0; i < repeat; ++i) body();
    return cpuSeconds() - start;
}

struct RatioSpread {
    double min = 0, median = 0, max = 0;
    double oursMedian = 0, theirsMedian = 0; // CPU seconds of one run
};

inline double medianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Comparison {
    int rounds = 9;
    // Each measurement repeats its body until the slower side takes at least
    // this long, so the clock's granularity does not show in the ratio.
    double minimumSeconds = 0.05;
};

// One measurement: the CPU seconds that `repeat` runs of a side take.
using Measurement = std::function<double(int repeat)>;

// Ratio of ours to theirs (below 1: ours is faster), each side measured by its
// own Measurement.
inline RatioSpread compareMeasurements(const Measurement& ours, const Measurement& theirs,
                                       const Comparison& settings = {}) {
    // Warm-up: caches, lazily built tables and fonts are ready before timing,
    // and it tells how many repetitions one measurement needs.
    const double once = std::max(ours(1), theirs(1));
    int repeat = 1;
    if (once > 0 && once < settings.minimumSeconds)
        repeat = std::min(10000, static_cast<int>(settings.minimumSeconds / once) + 1);
    std::vector<double> ratios, oursTimes, theirsTimes;
    for (int round = 0; round < std::max(1, settings.rounds); ++round) {
        double a = 0, b = 0;
        if (round % 2 == 0) {
            a = ours(repeat);
            b = theirs(repeat);
        } else {
            b = theirs(repeat);
            a = ours(repeat);
        }
        if (b <= 0) continue;
        ratios.push_back(a / b);
        oursTimes.push_back(a / repeat);
        theirsTimes.push_back(b / repeat);
    }
    RatioSpread spread;
    if (ratios.empty()) return spread;
    spread.min = *std::min_element(ratios.begin(), ratios.end());
    spread.max = *std::max_element(ratios.begin(), ratios.end());
    spread.median = medianOf(ratios);
    spread.oursMedian = medianOf(oursTimes);
    spread.theirsMedian = medianOf(theirsTimes);
    return spread;
}

// Ratio of ours to theirs, each body timed whole.
inline RatioSpread compare(const std::function<void()>& ours, const std::function<void()>& theirs,
                           const Comparison& settings = {}) {
    return compareMeasurements([&](int repeat) { return timed(ours, repeat); },
                               [&](int repeat) { return timed(theirs, repeat); }, settings);
}

// Ratio of ours to theirs where each body returns the CPU seconds of the part
// it times itself (so preparation that must not count, such as clearing a
// bitmap, stays outside the measurement).
inline RatioSpread compareSelfTimed(const std::function<double()>& ours, const std::function<double()>& theirs,
                                    const Comparison& settings = {}) {
    const auto repeated = [](const std::function<double()>& body) {
        return [&body](int repeat) {
            double total = 0;
            for (int i = 0; i < repeat; ++i) total += body();
            return total;
        };
    };
    return compareMeasurements(repeated(ours), repeated(theirs), settings);
}

inline void printSpread(const std::string& label, const RatioSpread& spread) {
    std::printf("%-28s ratio min %.3f  median %.3f  max %.3f   (%.2f ms / %.2f ms CPU)\n", label.c_str(), spread.min,
                spread.median, spread.max, spread.oursMedian * 1e3, spread.theirsMedian * 1e3);
}

// A measure's spread over its rounds: min, median and max.
inline void printValues(const char* label, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    std::printf("%-22s min %8.3f  median %8.3f  max %8.3f\n", label, values.front(), medianOf(values), values.back());
}

// The number of rounds from the first command-line argument, if given.
inline Comparison comparisonFromArguments(int argc, char** argv, Comparison settings = {}) {
    if (argc > 1) {
        const int rounds = std::atoi(argv[1]);
        if (rounds > 0) settings.rounds = rounds;
    }
    return settings;
}

} // namespace bench
