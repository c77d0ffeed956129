#pragma once

// A manual clock and serial queue for surface pools under test, and an image queue whose
// consumer the test plays.

#include "surface/SurfacePool.h"

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace qxtest {

// The pool's clock and queue: work is kept with its due time and runs when the test says.
struct ManualPoolQueue {
    double now = 100.0;
    std::multimap<double, std::function<void()>> work;
    size_t runs = 0;

    QX::SurfacePool::Clock clock() {
        return [this] { return now; };
    }
    QX::SurfacePool::Scheduler scheduler() {
        return [this](double delay, std::function<void()> w) { work.emplace(now + delay, std::move(w)); };
    }
    // Runs everything due by now (work that comes due while running too).
    void run_due() {
        while (!work.empty() && work.begin()->first <= now) {
            auto w = std::move(work.begin()->second);
            work.erase(work.begin());
            ++runs;
            w();
        }
    }
    void advance(double seconds) {
        now += seconds;
        run_due();
    }
};

class TestImageQueue : public QX::ImageQueue {
public:
    uint64_t register_buffer(QX::XSurface&) override {
        ++registered;
        return next_id++;
    }
    void unregister_buffer(uint64_t id) override { unregistered.push_back(id); }
    bool collect() override {
        ++collects;
        if (frees_on_collect > 0) {
            --frees_on_collect;
            return true;
        }
        return false;
    }
    bool consume_unconsumed(double, double) override {
        ++consumes;
        if (!consumable) return false;
        frees_on_collect += 1;
        return true;
    }
    double last_update() const override { return last; }
    void set_flag(uint32_t, bool) override { ++pings; }
    void invalidate() override { invalidated = true; }

    uint64_t next_id = 0x100;
    int registered = 0, collects = 0, consumes = 0, pings = 0, frees_on_collect = 0;
    bool consumable = false, invalidated = false;
    double last = 0;
    std::vector<uint64_t> unregistered;
};

} // namespace qxtest
