// The draw scheduler: draws that see each other's work never change places, draws of equal
// state that may meet do, and the order stays within windows of draws. These need no GPU.

#include "gpu/vulkan/DrawScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

using QX::Bounds;
using QX::Vulkan::draws_conflict;
using QX::Vulkan::schedule_draws;
using QX::Vulkan::ScheduledDraw;
namespace Scheduling = QX::Vulkan::Scheduling;

namespace {

// Reads in the low byte, writes in the high byte: the colour target, the accumulated
// coverage.
constexpr uint16_t blends_color = 0x0202, writes_coverage = 0x0800, paints_coverage = 0x0a08;

std::vector<uint32_t> identity(size_t count) {
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    return order;
}

// Whether every pair of draws that conflict keeps its order.
::testing::AssertionResult keeps_conflicting_order(const std::vector<ScheduledDraw>& draws,
                                                   const std::vector<uint32_t>& order) {
    std::vector<uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != identity(draws.size())) return ::testing::AssertionFailure() << "not a permutation";
    std::vector<size_t> position(draws.size());
    for (size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
    for (size_t a = 0; a < draws.size(); ++a)
        for (size_t b = a + 1; b < draws.size(); ++b)
            if (draws_conflict(draws[a], draws[b]) && position[a] > position[b])
                return ::testing::AssertionFailure() << "draw " << a << " moved past draw " << b;
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(DrawScheduler, ConflictsNeedAnOverlapAndAWrite) {
    const ScheduledDraw left{Bounds(0, 0, 4, 4), blends_color, 1};
    const ScheduledDraw right{Bounds(4, 0, 4, 4), blends_color, 1};
    const ScheduledDraw over_left{Bounds(3, 3, 4, 4), blends_color, 2};
    const ScheduledDraw coverage_only{Bounds(0, 0, 8, 8), writes_coverage, 3};
    const ScheduledDraw reader{Bounds(0, 0, 8, 8), 0x0008, 4};
    EXPECT_FALSE(draws_conflict(left, right)) << "bounds that touch do not overlap";
    EXPECT_TRUE(draws_conflict(left, over_left));
    EXPECT_FALSE(draws_conflict(left, coverage_only)) << "different resources";
    EXPECT_TRUE(draws_conflict(coverage_only, reader));
    EXPECT_FALSE(draws_conflict(reader, reader)) << "two reads";
}

TEST(DrawScheduler, FewDrawsOrNoPassesKeepTheirOrder) {
    const std::vector<ScheduledDraw> one{{Bounds(0, 0, 4, 4), blends_color, 1}};
    EXPECT_EQ(schedule_draws(one, Scheduling::all), identity(1));
    std::vector<ScheduledDraw> three{{Bounds(0, 0, 4, 4), blends_color, 1},
                                     {Bounds(8, 0, 4, 4), blends_color, 2},
                                     {Bounds(16, 0, 4, 4), blends_color, 1}};
    EXPECT_EQ(schedule_draws(three, 0), identity(3));
    EXPECT_EQ(schedule_draws(three, Scheduling::depth_partition), identity(3)) << "no depth attachment";
}

TEST(DrawScheduler, EqualStatesMeetAndOverlappingBlendsKeepTheirOrder) {
    // Two apart draws of one state with a draw of another between them that overlaps
    // neither: grouping makes them neighbours (sinking alone only moves draws later).
    const std::vector<ScheduledDraw> apart{{Bounds(0, 0, 4, 4), blends_color, 7},
                                           {Bounds(8, 0, 4, 4), blends_color, 9},
                                           {Bounds(16, 0, 4, 4), blends_color, 7}};
    for (uint32_t passes : {uint32_t(Scheduling::grouping), uint32_t(Scheduling::all)}) {
        const std::vector<uint32_t> order = schedule_draws(apart, passes);
        const auto first = std::find(order.begin(), order.end(), 0u) - order.begin();
        const auto last = std::find(order.begin(), order.end(), 2u) - order.begin();
        EXPECT_EQ(std::abs(first - last), 1) << "passes " << passes;
        EXPECT_TRUE(keeps_conflicting_order(apart, order));
    }
    // The same with the middle draw over both: nothing may move.
    std::vector<ScheduledDraw> covered = apart;
    covered[1].bounds = Bounds(0, 0, 20, 4);
    EXPECT_EQ(schedule_draws(covered, Scheduling::all), identity(3));

    // A path's coverage, its paint, then another path and paint over the same pixels in
    // another place of the list: each paint stays after its path and before the next path.
    const std::vector<ScheduledDraw> paths{{Bounds(0, 0, 8, 8), writes_coverage, 1},
                                           {Bounds(0, 0, 8, 8), paints_coverage, 2},
                                           {Bounds(0, 0, 8, 8), writes_coverage, 1},
                                           {Bounds(0, 0, 8, 8), paints_coverage, 2}};
    EXPECT_EQ(schedule_draws(paths, Scheduling::all), identity(4));
}

TEST(DrawScheduler, ManyDrawsKeepEveryConflictingOrderWithinTheirWindows) {
    std::mt19937 random(63);
    std::uniform_int_distribution<int> coordinate(0, 60), size(1, 12), state(0, 3), mask(0, 3);
    const uint16_t masks[] = {blends_color, writes_coverage, paints_coverage, 0x0101};
    for (size_t count : {2u, 20u, 80u, 81u, 150u, 300u}) {
        std::vector<ScheduledDraw> draws(count);
        for (ScheduledDraw& draw : draws)
            draw = {Bounds(coordinate(random), coordinate(random), size(random), size(random)), masks[mask(random)],
                    uint32_t(state(random))};
        std::vector<int32_t> keys;
        const std::vector<uint32_t> order = schedule_draws(draws, Scheduling::all, &keys);
        EXPECT_TRUE(keeps_conflicting_order(draws, order)) << count << " draws";
        ASSERT_EQ(keys.size(), count);
        // Windows of 64, the last one taking up to 80: no draw leaves its window.
        for (size_t start = 0; start < count;) {
            const size_t window = count - start <= 80 ? count - start : 64;
            for (size_t i = start; i < start + window; ++i) {
                EXPECT_GE(order[i], start) << count << " draws, position " << i;
                EXPECT_LT(order[i], start + window) << count << " draws, position " << i;
                if (i > start) EXPECT_LE(keys[i - 1], keys[i]) << "keys stay sorted";
            }
            start += window;
        }
        // Grouping brings draws of equal state together: fewer changes of state than
        // before.
        auto changes = [&](const std::vector<uint32_t>& o) {
            size_t n = 0;
            for (size_t i = 1; i < o.size(); ++i) n += draws[o[i]].hash != draws[o[i - 1]].hash;
            return n;
        };
        if (count >= 80) EXPECT_LT(changes(order), changes(identity(count))) << count << " draws";
    }
}
