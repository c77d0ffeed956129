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

// Without the switch the scheduler runs every pass, but sinking on a device with
// memoryless attachments.
TEST(DrawScheduler, DefaultPassesFollowTheDevicesMemorylessAttachments) {
    EXPECT_EQ(QX::Vulkan::default_scheduler_passes(false), 7u);
    EXPECT_EQ(QX::Vulkan::default_scheduler_passes(true), 5u);
    EXPECT_EQ(QX::Vulkan::default_scheduler_passes(true), uint32_t(Scheduling::depth_partition | Scheduling::grouping));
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

namespace {

using QX::Vulkan::partition_by_depth;
namespace DepthState = QX::Vulkan::DepthState;

// Reads nothing and writes only the colour target: what the depth partition draws first.
constexpr uint16_t opaque_color = 0x0200;

// The colour of draws of one pixel row, painted in the given order the way a pass would:
// an opaque draw sets its pixels to its number, any other draw that writes the colour
// mixes its number into what is there (so that every order of two such draws gives
// another colour). With use_depth each draw lies at the depth of its recorded index,
// passes the test of its depth state and writes its depth when depth-writing; without,
// none is tested.
std::vector<uint64_t> painted(const std::vector<ScheduledDraw>& draws, const std::vector<uint32_t>& order,
                              bool use_depth) {
    constexpr int width = 80;
    std::vector<uint64_t> color(width, 0);
    std::vector<int64_t> depth(width, -1);
    for (uint32_t index : order) {
        const ScheduledDraw& draw = draws[index];
        const bool writes_color = (draw.render_mask >> 8) & 2;
        for (int x = draw.bounds.x; x < draw.bounds.x + draw.bounds.width; ++x) {
            if (use_depth && draw.depth_state != DepthState::none && int64_t(index) < depth[x]) continue;
            if (use_depth && draw.depth_state == DepthState::writing) depth[x] = index;
            if (writes_color)
                color[x] = (draw.render_mask & ~0x2020) == opaque_color ? index + 1 : color[x] * 1000003 + index + 1;
        }
    }
    return color;
}

} // namespace

TEST(DrawScheduler, DepthPartitionDrawsOpaqueDrawsFirstFrontToBack) {
    // One table: what each draw is, the depth state and key the partition gives it.
    struct Row {
        uint16_t mask;
        uint8_t depth_state;
        bool client;
        uint8_t partitioned_state;
        uint16_t partitioned_mask;
    };
    const Row rows[] = {
        {opaque_color, 0, false, DepthState::writing, 0x2220},   // 0
        {blends_color, 0, false, DepthState::tested, 0x0222},    // 1
        {opaque_color, 0, false, DepthState::writing, 0x2220},   // 2
        {writes_coverage, 0, false, DepthState::tested, 0x0820}, // 3
        {blends_color, 0, true, 0, blends_color},                // 4: a client's draw
        {opaque_color, 0, false, DepthState::writing, 0x2220},   // 5
        {0x2222, 2, false, DepthState::writing, 0x2222},         // 6: depth-writing already
        {opaque_color, 0, false, DepthState::writing, 0x2220},   // 7
        {0x0222, 1, false, DepthState::tested, 0x0222},          // 8: depth-tested already
    };
    std::vector<ScheduledDraw> draws;
    for (const Row& row : rows) {
        draws.push_back({Bounds(0, 0, 8, 8), row.mask, uint32_t(draws.size()), row.depth_state, row.client});
        draws.back().moved = true; // left from an earlier scheduling: cleared
    }
    std::vector<int32_t> keys;
    const std::vector<uint32_t> order = partition_by_depth(draws, &keys);
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 0, 1, 3, 4, 7, 5, 6, 8}));
    EXPECT_EQ(keys, (std::vector<int32_t>{-2, 0, 1, 3, 4, -7, -5, 6, 8}));
    for (size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i].depth_state, rows[i].partitioned_state) << "draw " << i;
        EXPECT_EQ(draws[i].render_mask, rows[i].partitioned_mask) << "draw " << i;
        EXPECT_EQ(draws[i].moved, rows[i].mask == opaque_color && !rows[i].client) << "draw " << i;
    }
}

TEST(DrawScheduler, DepthPartitionRunsOnlyWithADepthAttachment) {
    std::vector<ScheduledDraw> draws{{Bounds(0, 0, 8, 8), opaque_color, 1},
                                     {Bounds(0, 0, 8, 8), opaque_color, 2},
                                     {Bounds(0, 0, 8, 8), blends_color, 3}};
    const std::vector<ScheduledDraw> recorded = draws;
    QX::Vulkan::PartitionedOrder partitioned;
    std::vector<int32_t> keys;
    EXPECT_EQ(schedule_draws(draws, Scheduling::all, false, &keys, &partitioned), identity(3));
    EXPECT_TRUE(partitioned.order.empty());
    for (size_t i = 0; i < draws.size(); ++i) EXPECT_EQ(draws[i].depth_state, DepthState::none);
    EXPECT_EQ(schedule_draws(draws, Scheduling::all & ~Scheduling::depth_partition, true, &keys, &partitioned),
              identity(3))
        << "partition not enabled";
    EXPECT_TRUE(partitioned.order.empty());

    const std::vector<uint32_t> order = schedule_draws(draws, Scheduling::depth_partition, true, &keys, &partitioned);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 0, 2}));
    EXPECT_EQ(partitioned.order, order);
    EXPECT_EQ(keys, (std::vector<int32_t>{-1, 0, 2}));
    EXPECT_EQ(painted(draws, order, true), painted(recorded, identity(3), false));
}

TEST(DrawScheduler, DepthPartitionKeepsThePicture) {
    // Random rows of opaque draws, blends, coverage draws and clients' draws: after the
    // partition and the windows, the pairs that still conflict keep their order, no draw
    // crosses a client's draw, and the row painted with the depth test in the scheduled
    // order is the row painted without it in the recorded order.
    std::mt19937 random(1063);
    std::uniform_int_distribution<int> start(0, 70), length(1, 10), kind(0, 9);
    for (size_t count : {2u, 9u, 64u, 81u, 200u}) {
        std::vector<ScheduledDraw> draws(count);
        for (ScheduledDraw& draw : draws) {
            const int k = kind(random);
            draw = {Bounds(start(random), 0, length(random), 1),
                    k < 5   ? opaque_color
                    : k < 8 ? blends_color
                            : writes_coverage,
                    uint32_t(k % 3)};
            draw.client = k == 9 && count > 2;
        }
        const std::vector<ScheduledDraw> recorded = draws;
        std::vector<int32_t> keys;
        QX::Vulkan::PartitionedOrder partitioned;
        const std::vector<uint32_t> order = schedule_draws(draws, Scheduling::all, true, &keys, &partitioned);
        ASSERT_EQ(partitioned.order.size(), count);
        // The windows keep the order the partition gave to every pair that conflicts.
        std::vector<ScheduledDraw> in_partitioned_order(count);
        std::vector<uint32_t> rank(count), order_by_rank(count);
        for (size_t i = 0; i < count; ++i) {
            rank[partitioned.order[i]] = uint32_t(i);
            in_partitioned_order[i] = draws[partitioned.order[i]];
        }
        for (size_t i = 0; i < count; ++i) order_by_rank[i] = rank[order[i]];
        EXPECT_TRUE(keeps_conflicting_order(in_partitioned_order, order_by_rank)) << count << " draws";
        // The partition leaves each client's draw where it was.
        for (size_t c = 0; c < count; ++c) {
            if (!draws[c].client) continue;
            EXPECT_EQ(draws[c].depth_state, DepthState::none);
            EXPECT_EQ(partitioned.order[c], c) << "client draw " << c;
        }
        for (size_t i = 0; i < count; ++i) {
            if (draws[i].client) continue;
            EXPECT_EQ(draws[i].moved, recorded[i].render_mask == opaque_color) << i;
            EXPECT_EQ(draws[i].depth_state, draws[i].moved ? DepthState::writing : DepthState::tested) << i;
        }
        EXPECT_EQ(painted(draws, order, true), painted(recorded, identity(count), false)) << count << " draws";
    }
}
