// The drawable's frame slots and statistics: sums, extremes and moving averages per
// metric, the alpha rule, the cost estimate, the dictionary's keys and the handler.

#include "presentation/Drawable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using QX::Drawable;
using QX::refcounted_ptr;

namespace {

// The frame count bounds how many frames may be begun and not yet ended or cancelled: with 2, a
// third begin_frame blocks. Tests that never overlap frames keep the default.
refcounted_ptr<Drawable> drawable(uint32_t frames = 3) { return refcounted_ptr<Drawable>::adopt(new Drawable(frames)); }

// Scans linearly for the key. A missing key records a failure without ending the test and yields
// -1, so the remaining expectations still run.
double value(const std::vector<Drawable::Entry>& entries, const std::string& key) {
    for (const auto& entry : entries)
        if (entry.key == key) return entry.value;
    ADD_FAILURE() << "no " << key;
    return -1;
}

TEST(DrawableStatistics, SubmitTimesSumExtremesAndAverage) {
    auto d = drawable();
    // Mask 3 turns on submit and render times. Alpha weighs the old average: new + alpha x (old -
    // new), so 1 and then 3 give 3 + 0.5 x (1 - 3) = 2. The first sample seeds the average.
    d->reset_statistics(3, 0.5);
    d->submit_frame({}, 1);
    d->submit_frame({}, 3);
    const auto entries = d->statistics_dictionary();
    EXPECT_EQ(value(entries, "total_submit_time"), 4);
    EXPECT_EQ(value(entries, "min_submit_time"), 1);
    EXPECT_EQ(value(entries, "max_submit_time"), 3);
    EXPECT_EQ(value(entries, "ema_submit_time"), 2);
    EXPECT_EQ(value(entries, "frames_submitted"), 2);
    // No end_frame was called, so nothing counts as rendered even though two frames were
    // submitted.
    EXPECT_EQ(value(entries, "frames_rendered"), 0);
}

TEST(DrawableStatistics, AlphaOutsideTheRangeBecomesATenth) {
    // Zero, negative and above-one values are each replaced by 0.1; 1.0, checked below, is the
    // inclusive upper end.
    for (double alpha : {0.0, -1.0, 1.5}) {
        auto d = drawable();
        d->reset_statistics(1, alpha);
        d->submit_frame({}, 1);
        d->submit_frame({}, 2);
        // 2 + 0.1 x (1 - 2)
        EXPECT_DOUBLE_EQ(value(d->statistics_dictionary(), "ema_submit_time"), 1.9) << alpha;
    }
    auto d = drawable();
    d->reset_statistics(1, 1.0); // kept: the average stays at the first value
    for (double t : {5.0, 1.0, 9.0}) d->submit_frame({}, t);
    EXPECT_EQ(value(d->statistics_dictionary(), "ema_submit_time"), 5);
}

TEST(DrawableStatistics, CostEstimate) {
    // Draw calls, the second counter, add nothing to the estimate by themselves, however many
    // there are.
    EXPECT_EQ(Drawable::estimate_cost({0, 1000, 0, 0, 0, 0}), 0);
    auto d = drawable();
    d->reset_statistics(4, 0.5);
    // One unit of the first counter alone, so the total equals that counter's weight.
    d->submit_frame({1, 0, 0, 0, 0, 0}, 0);
    EXPECT_EQ(value(d->statistics_dictionary(), "total_cost_estimate"), 0.0001009537927820422);
}

TEST(DrawableStatistics, DictionaryKeysInOrder) {
    auto d = drawable();
    // Until reset_statistics names a mask, the dictionary is empty, without even the frame counts.
    EXPECT_TRUE(d->statistics_dictionary().empty());
    d->reset_statistics(15, 0.1);
    d->submit_frame({1, 2, 3, 4, 5, 6}, 0.5);
    d->end_frame(0.25);
    const auto entries = d->statistics_dictionary();
    // Two frame counts, then min, max, total and average for nine metrics: 2 + 36 = 38 keys.
    ASSERT_EQ(entries.size(), 2u + 4 * 9);
    const std::vector<std::string> first{"frames_submitted",    "frames_rendered",   "min_submit_time",
                                         "max_submit_time",     "total_submit_time", "ema_submit_time",
                                         "min_render_time",     "max_render_time",   "total_render_time",
                                         "ema_render_time",     "min_cost_estimate", "max_cost_estimate",
                                         "total_cost_estimate", "ema_cost_estimate", "min_render_passes"};
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(entries[i].key, first[i]);
    EXPECT_TRUE(entries[0].integer);
    EXPECT_FALSE(entries[2].integer);
    // With a single sample, a metric's minimum, maximum, total and average are all that sample.
    EXPECT_EQ(value(entries, "ema_fill_rate"), 6);
    EXPECT_EQ(value(entries, "total_draw_calls"), 2);
    EXPECT_EQ(value(entries, "max_render_time"), 0.25);
    EXPECT_EQ(entries.back().key, "ema_fill_rate");
    // A zero mask switches statistics off again, and the figures gathered so far are no longer
    // reported.
    d->reset_statistics(0, 0);
    EXPECT_TRUE(d->statistics_dictionary().empty());
    EXPECT_EQ(d->statistics_mask(), 0u);
}

TEST(DrawableStatistics, HandlerRunsOnlyWhileStatisticsAreOn) {
    auto d = drawable();
    // The handler must not keep its owner alive: once this last reference is dropped below, it
    // stops calling.
    auto owner = std::make_shared<int>(7);
    int calls = 0;
    d->set_statistics_handler(refcounted_ptr<Drawable::StatisticsHandler>::adopt(
        new Drawable::StatisticsHandler([&](const std::shared_ptr<void>&) { ++calls; }, owner)));
    d->begin_frame();
    d->end_frame(0.1);
    EXPECT_EQ(calls, 0);
    d->reset_statistics(2, 0.5);
    for (int i = 0; i < 2; ++i) {
        d->begin_frame();
        d->end_frame(0.1);
    }
    EXPECT_EQ(calls, 2);
    // A handler whose owner has gone calls nothing.
    owner.reset();
    d->begin_frame();
    d->end_frame(0.1);
    EXPECT_EQ(calls, 2);
    // Four frames of 0.1 each: before statistics were on, twice while on, and after the owner
    // went. The GPU total therefore depends on neither the mask nor the handler, and resetting
    // statistics leaves it alone.
    EXPECT_NEAR(d->gpu_duration(), 0.4, 1e-12);
}

TEST(DrawableStatistics, FramesInFlightAreBoundedAndFinishWaitsForThem) {
    auto d = drawable(2);
    d->begin_frame();
    d->begin_frame();
    std::atomic<bool> third_began{false};
    // Both slots are taken, so this begin_frame blocks until the main thread ends a frame.
    // Cancelling gives its slot back, leaving exactly one frame in flight for the second half.
    std::thread waiter([&] {
        d->begin_frame();
        third_began = true;
        d->cancel_frame();
    });
    // A slow thread can't make this check fail: if it hasn't started yet, the flag is still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(third_began);
    d->end_frame(0);
    // Joining before the test returns is required, as destroying a joinable std::thread terminates
    // the process.
    waiter.join();
    EXPECT_TRUE(third_began);
    std::atomic<bool> finished{false};
    std::thread finisher([&] {
        d->finish();
        finished = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(finished); // one frame is still in flight
    d->end_frame(0);
    finisher.join();
    EXPECT_TRUE(finished);
}

} // namespace
