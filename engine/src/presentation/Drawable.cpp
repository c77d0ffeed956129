/*
 * Limits the frames in flight and gathers per-frame statistics. A frame takes a slot in
 * begin_frame, reports its counters in submit_frame and gives the slot back in end_frame, or in
 * cancel_frame if it is dropped. The metric arrays share one slot layout: 0 submit time, 1 render
 * time, 2 cost estimate, 3 to 8 the counters. statistics_lock_ guards the statistics and the
 * handler, and the handler is called outside it.
 */
#include "presentation/Drawable.h"

#include <algorithm>
#include <cmath>

namespace QX {

namespace {

// Folds one sample into a metric slot; the first sample sets all four values.
void add_sample(Drawable::Statistics& s, size_t slot, double value, bool first) {
    if (first) {
        s.totals[slot] = s.minima[slot] = s.maxima[slot] = s.averages[slot] = value;
        return;
    }
    s.totals[slot] += value;
    s.minima[slot] = std::min(s.minima[slot], value);
    s.maxima[slot] = std::max(s.maxima[slot], value);
    // Alpha is the weight of the old average, not of the new sample: with alpha 0.1, an average of
    // 10 and a sample of 20 give 20 + 0.1 * (10 - 20) = 19.
    s.averages[slot] = value + s.alpha * (s.averages[slot] - value);
}

} // namespace

void Drawable::StatisticsHandler::call() const {
    if (!block_) return;
    // The locked pointer keeps the owner alive until the block returns.
    if (auto owner = owner_.lock()) block_(owner);
}

Drawable::Drawable(uint32_t frames_in_flight) : frames_in_flight_(frames_in_flight) {
    // With 0 there is no semaphore: frames are unlimited and finish() returns without waiting.
    if (frames_in_flight_ > 0) semaphore_ = std::make_unique<std::counting_semaphore<>>(frames_in_flight_);
}

void Drawable::begin_frame() {
    if (semaphore_) semaphore_->acquire();
}

void Drawable::cancel_frame() {
    if (semaphore_) semaphore_->release();
}

double Drawable::estimate_cost(const Counters& c) {
    // A weighted sum in which draw calls, c[1], carry no weight. One render pass and 1000
    // triangles give about 0.000101 + 0.0000075 = 0.0001085 s.
    double cost = double(c[4]) * 5.19565862981948e-9;
    cost = std::fma(double(c[5]), 1.983197448549252e-11, cost);
    cost = std::fma(double(c[0]), 0.0001009537927820422, cost);
    cost = std::fma(double(c[3]), 4.316433480575869e-11, cost);
    return std::fma(double(c[2]), 7.531958488609443e-9, cost);
}

void Drawable::submit_frame(const Counters& counters, double submit_seconds) {
    std::lock_guard lock(statistics_lock_);
    if (!statistics_) return;
    Statistics& s = *statistics_;
    // Taken before the count goes up, so every metric of this frame agrees on whether it is the
    // first.
    const bool first = s.frames_submitted == 0;
    if (s.mask & submit_time) add_sample(s, 0, submit_seconds, first);
    if (s.mask & cost_estimate) add_sample(s, 2, estimate_cost(counters), first);
    if (s.mask & frame_counters) {
        for (size_t i = 0; i < counters.size(); ++i) add_sample(s, 3 + i, double(counters[i]), first);
    }
    ++s.frames_submitted;
}

void Drawable::end_frame(double render_seconds) {
    gpu_duration_ += render_seconds;
    refcounted_ptr<StatisticsHandler> handler;
    {
        std::lock_guard lock(statistics_lock_);
        if (statistics_) {
            Statistics& s = *statistics_;
            if (s.mask & render_time) add_sample(s, 1, render_seconds, s.frames_rendered == 0);
            ++s.frames_rendered;
            // Copied under the lock and called after it is released, because a block that reads or
            // resets the statistics takes the same non-recursive mutex.
            handler = handler_;
        }
    }
    if (semaphore_) semaphore_->release();
    if (handler) handler->call();
}

void Drawable::finish() {
    if (!semaphore_) return;
    // One caller at a time gathers the slots. Two at once could hold, say, 2 and 1 of 3 and wait
    // for each other forever. A thread that holds an unfinished frame's slot must not call this.
    std::lock_guard lock(frames_lock_);
    for (uint32_t i = 0; i < frames_in_flight_; ++i) semaphore_->acquire();
    semaphore_->release(frames_in_flight_);
}

void Drawable::reset_statistics(uint64_t mask, double alpha) {
    std::lock_guard lock(statistics_lock_);
    if (mask == 0) {
        statistics_.reset();
        return;
    }
    statistics_ = std::make_unique<Statistics>();
    statistics_->mask = mask;
    // Written as !(alpha > 0) so that NaN also becomes 0.1. An alpha of exactly 1 is kept and
    // holds the average at the first sample.
    statistics_->alpha = (alpha > 1 || !(alpha > 0)) ? 0.1 : alpha;
}

uint64_t Drawable::statistics_mask() const {
    std::lock_guard lock(statistics_lock_);
    return statistics_ ? statistics_->mask : 0;
}

std::vector<Drawable::Entry> Drawable::statistics_dictionary() const {
    std::vector<Entry> entries;
    std::lock_guard lock(statistics_lock_);
    if (!statistics_) return entries;
    const Statistics& s = *statistics_;
    entries.push_back({"frames_submitted", double(s.frames_submitted), true});
    entries.push_back({"frames_rendered", double(s.frames_rendered), true});
    const auto add_metric = [&](size_t slot, const std::string& name) {
        const auto key = [&](const char* kind) { return kind + ("_" + name); };
        entries.push_back({key("min"), s.minima[slot], false});
        entries.push_back({key("max"), s.maxima[slot], false});
        entries.push_back({key("total"), s.totals[slot], false});
        entries.push_back({key("ema"), s.averages[slot], false});
    };
    if (s.mask & submit_time) add_metric(0, "submit_time");
    if (s.mask & render_time) add_metric(1, "render_time");
    if (s.mask & cost_estimate) add_metric(2, "cost_estimate");
    if (s.mask & frame_counters) {
        // The order must match the indices of Counters, since name i labels slot 3 + i.
        static const char* const names[] = {"render_passes", "draw_calls",   "triangles",
                                            "texture_bytes", "buffer_bytes", "fill_rate"};
        for (size_t i = 0; i < 6; ++i) add_metric(3 + i, names[i]);
    }
    return entries;
}

refcounted_ptr<Drawable::StatisticsHandler> Drawable::statistics_handler() const {
    std::lock_guard lock(statistics_lock_);
    return handler_;
}

void Drawable::set_statistics_handler(refcounted_ptr<StatisticsHandler> handler) {
    // Declared outside the locked scope so that the old handler, with whatever its block captured,
    // is released after the mutex is unlocked.
    refcounted_ptr<StatisticsHandler> replaced;
    {
        std::lock_guard lock(statistics_lock_);
        replaced = std::exchange(handler_, std::move(handler));
    }
}

} // namespace QX
