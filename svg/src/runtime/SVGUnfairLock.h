#pragma once

// A one-byte lock for state that is guarded for a short moment and is almost
// never contended (an attribute resolving its text on first use): taking it is
// one atomic exchange, where a mutex costs a call into the thread library and
// forty bytes in every attribute. Waiters yield; no order among them is kept.

#include <atomic>
#include <thread>

namespace scalvex {

class SVGUnfairLock {
public:
    void lock() noexcept {
        while (held_.exchange(true, std::memory_order_acquire)) {
            while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
    }
    void unlock() noexcept { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

} // namespace scalvex
