#include "support/Parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "support/SharedWork.h"

namespace lmf {

namespace {

// Below this many units of work per band a band costs more to hand over than it saves.
constexpr std::size_t minimumWorkPerBand = 1 << 16;

// The bands of one call. Whoever is free takes the next band: the caller itself
// and any worker, so a call never waits for a worker busy with another rendering's
// bands; it does them itself.
struct Bands {
    Bands(const std::function<void(std::size_t, std::size_t)>& body_, std::size_t count_, std::size_t step_)
        : body(body_), count(count_), step(step_), bands((count_ + step_ - 1) / step_) {}

    const std::function<void(std::size_t, std::size_t)>& body;
    std::size_t count, step, bands;
    std::atomic<std::size_t> next{0};
    // Under the pool's mutex: bands run, and workers that took the call from the
    // queue and have not yet said how many they ran (the call outlives them all).
    std::size_t finished = 0, holders = 0;
    std::condition_variable done;

    // Runs bands until none is left; returns how many it ran.
    std::size_t runSome() {
        std::size_t ran = 0;
        for (std::size_t band; (band = next.fetch_add(1)) < bands; ++ran) {
            const std::size_t begin = band * step;
            body(begin, std::min(count, begin + step));
        }
        return ran;
    }
};

// Workers started once and kept: starting threads for every pass costs the kernel
// more than many a pass takes.
class Workers {
public:
    explicit Workers(unsigned count) {
        for (unsigned i = 0; i < count; ++i) std::thread([this] { work(); }).detach();
    }

    void run(Bands& bands) {
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 1; i < bands.bands; ++i) queue_.push_back(&bands);
        }
        waiting_.notify_all();
        const std::size_t ran = bands.runSome();
        std::unique_lock lock(mutex_);
        bands.finished += ran;
        // Entries no worker has picked up yet have nothing left to run.
        std::erase(queue_, &bands);
        bands.done.wait(lock, [&] { return bands.finished == bands.bands && bands.holders == 0; });
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            waiting_.wait(lock, [&] { return !queue_.empty(); });
            Bands* bands = queue_.front();
            queue_.pop_front();
            ++bands->holders;
            lock.unlock();
            const std::size_t ran = bands->runSome();
            lock.lock();
            bands->finished += ran;
            if (--bands->holders == 0 && bands->finished == bands->bands) bands->done.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable waiting_;
    std::deque<Bands*> queue_;
};

unsigned workerCount() {
    static const unsigned count = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    return count;
}

Workers& workers() {
    static auto* const pool = new Workers(workerCount() - 1); // never destroyed: detached threads use it
    return *pool;
}

} // namespace

void parallelBands(std::size_t count, std::size_t workPerItem,
                   const std::function<void(std::size_t, std::size_t)>& body) {
    if (count == 0) return;
    const std::size_t totalWork = count * std::max<std::size_t>(1, workPerItem);
    const std::size_t wanted =
        std::min<std::size_t>({workerCount(), count, std::max<std::size_t>(1, totalWork / minimumWorkPerBand)});
    // Renderings side by side keep the processors busy already: splitting their rows
    // as well would only add the cost of handing bands over.
    if (wanted <= 1 || detail::renderingsInProgress() > 1) {
        body(0, count);
        return;
    }
    const std::size_t step = (count + wanted - 1) / wanted;
    Bands bands(body, count, step);
    workers().run(bands);
}

} // namespace lmf
