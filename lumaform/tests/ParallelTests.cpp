// The fork-join over rows: every row once, whatever else is running at the time.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/Parallel.h"

namespace lmf {
namespace {

// Calls from many threads at once, with sizes from one row to many bands, each
// see every one of their rows exactly once and return only when all are done.
TEST(Parallel, ConcurrentCallsVisitEveryRowOnceBeforeReturning) {
    const std::size_t counts[] = {1, 2, 7, 64, 1000, 4099};
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int caller = 0; caller < 12; ++caller) {
        callers.emplace_back([&, caller] {
            for (int round = 0; round < 20; ++round) {
                const std::size_t count = counts[std::size_t(caller + round) % std::size(counts)];
                std::vector<std::atomic<int>> visits(count);
                parallelBands(count, 1 << 14, [&](std::size_t begin, std::size_t end) {
                    for (std::size_t i = begin; i < end; ++i) visits[i].fetch_add(1);
                });
                for (const auto& v : visits) {
                    if (v.load() != 1) failures.fetch_add(1);
                }
            }
        });
    }
    for (auto& thread : callers) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace lmf
