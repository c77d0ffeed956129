#pragma once

// The engine's record of one render target: it bounds how many frames are in flight (a
// counting semaphore), adds up the processor or GPU time of every completed frame, and,
// while statistics are on, keeps totals, minima, maxima and moving averages of each
// frame's submit time, render time, cost estimate and counters, calling a handler after
// each completed frame. Layers, snapshots and retained surfaces each own one.

#include "base/Refcount.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

namespace QX {

class Drawable : public Refcount<Drawable> {
public:
    // Bits of the statistics mask.
    static constexpr uint64_t submit_time = 1, render_time = 2, cost_estimate = 4, frame_counters = 8;
    static constexpr size_t metric_count = 9;

    // A frame's counters: render passes, draw calls, triangles, texture bytes, buffer
    // bytes, fill rate.
    using Counters = std::array<uint64_t, 6>;

    // Called after each completed frame while statistics are on. The owner is held weakly:
    // a handler whose owner has gone calls nothing.
    class StatisticsHandler : public Refcount<StatisticsHandler> {
    public:
        using Block = std::function<void(const std::shared_ptr<void>& owner)>;
        StatisticsHandler(Block block, std::weak_ptr<void> owner)
            : block_(std::move(block)), owner_(std::move(owner)) {}
        void call() const;
        const Block& block() const { return block_; }

    private:
        Block block_;
        std::weak_ptr<void> owner_;
    };

    struct Statistics {
        uint64_t mask = 0;
        double alpha = 0.1;
        uint64_t frames_submitted = 0;
        uint64_t frames_rendered = 0;
        std::array<double, metric_count> totals{}, minima{}, maxima{}, averages{};
    };

    // One entry of the statistics dictionary; the two frame counts are integers.
    struct Entry {
        std::string key;
        double value;
        bool integer;
    };

    explicit Drawable(uint32_t frames_in_flight);

    uint32_t frames_in_flight() const { return frames_in_flight_; }

    // Takes a frame slot, waiting while every slot is in use.
    void begin_frame();
    // Gives back the slot of a frame that will not complete.
    void cancel_frame();
    void submit_frame(const Counters& counters, double submit_seconds);
    void end_frame(double render_seconds);
    // Returns once every frame in flight has completed.
    void finish();

    // Mask 0 turns statistics off; any other mask restarts them from zero. An alpha
    // outside (0, 1] becomes 0.1.
    void reset_statistics(uint64_t mask, double alpha);
    uint64_t statistics_mask() const;
    std::vector<Entry> statistics_dictionary() const;
    refcounted_ptr<StatisticsHandler> statistics_handler() const;
    void set_statistics_handler(refcounted_ptr<StatisticsHandler> handler);

    // The seconds of every completed frame, never reset.
    double gpu_duration() const { return gpu_duration_; }

    // The cost of a frame's counters in seconds, as the statistics estimate it.
    static double estimate_cost(const Counters& counters);

private:
    const uint32_t frames_in_flight_;
    std::mutex frames_lock_;
    mutable std::mutex statistics_lock_;
    std::unique_ptr<std::counting_semaphore<>> semaphore_;
    double gpu_duration_ = 0;
    std::unique_ptr<Statistics> statistics_;
    refcounted_ptr<StatisticsHandler> handler_;
};

} // namespace QX
