#include <DKFoundation/ParallelBands.h>

#include <algorithm>
#include <atomic>
#include <exception>

#include "parallel/BandWorkers.h"

namespace dk {

namespace detail {

// The bands of one call. Whoever is free takes the next band: the caller itself and
// any worker that took the call from the queue.
struct BandWorkers::Call {
    Call(const Body& body_, std::size_t count_, std::size_t bands_)
        : body(body_), count(count_), step((count_ + bands_ - 1) / bands_), bands((count_ + step - 1) / step) {}

    const Body& body;
    std::size_t count, step, bands;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    // Under the workers' mutex: bands finished or skipped, workers that took the call
    // from the queue and have not yet said how many they ran (the call outlives them
    // all), and the first exception a band threw.
    std::size_t finished = 0, holders = 0;
    std::exception_ptr failure;
    std::condition_variable_any done;

    // Runs bands until none is left; returns how many it took. After a failure the
    // bands not yet begun are taken without running them, so every band is still
    // counted once.
    std::size_t runSome(std::mutex& mutex) {
        std::size_t taken = 0;
        for (std::size_t band; (band = next.fetch_add(1)) < bands; ++taken) {
            if (failed.load(std::memory_order_relaxed)) continue;
            const std::size_t begin = band * step;
            try {
                body(begin, std::min(count, begin + step));
            } catch (...) {
                failed.store(true, std::memory_order_relaxed);
                std::lock_guard lock(mutex);
                if (!failure) failure = std::current_exception();
            }
        }
        return taken;
    }
};

std::jthread BandWorkers::startThread(std::function<void(std::stop_token)> work) {
    return std::jthread(std::move(work));
}

BandWorkers::~BandWorkers() {
    for (std::jthread& thread : threads_) thread.request_stop();
    threads_.clear();
}

void BandWorkers::run(std::size_t count, std::size_t bands, const Body& body) {
    if (count == 0) return;
    Call call(body, count, std::clamp<std::size_t>(bands, 1, count));
    if (call.bands > 1 && !threads_.empty()) {
        {
            std::lock_guard lock(mutex_);
            // One entry per band beyond the caller's first; a worker that finds the
            // call's bands all taken gives its entry back at once.
            for (std::size_t i = 1; i < std::min<std::size_t>(call.bands, threads_.size() + 1); ++i)
                queue_.push_back(&call);
        }
        waiting_.notify_all();
    }
    const std::size_t taken = call.runSome(mutex_);
    std::unique_lock lock(mutex_);
    call.finished += taken;
    // Entries no worker has picked up yet have nothing left to run.
    std::erase(queue_, &call);
    call.done.wait(lock, [&] { return call.finished == call.bands && call.holders == 0; });
    if (call.failure) std::rethrow_exception(call.failure);
}

void BandWorkers::work(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!waiting_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
        Call* call = queue_.front();
        queue_.pop_front();
        ++call->holders;
        lock.unlock();
        const std::size_t taken = call->runSome(mutex_);
        lock.lock();
        call->finished += taken;
        if (--call->holders == 0 && call->finished == call->bands) call->done.notify_all();
    }
}

} // namespace detail

namespace {

// Below this much work in a band, handing the band to another thread costs more than
// it saves.
constexpr std::size_t minimumWorkPerBand = std::size_t(1) << 16;

// Threads beyond this many share the memory bandwidth the passes are bound by.
constexpr unsigned largestThreadCount = 16;

unsigned threadCount() {
    static const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, largestThreadCount);
    return count;
}

detail::BandWorkers& sharedWorkers() {
    // Started once and kept: starting threads for every call costs more than many a
    // call takes. Never destroyed, since a job on another thread may still be running
    // while the process exits.
    static auto* const workers = new detail::BandWorkers(threadCount() - 1);
    return *workers;
}

std::atomic<std::size_t> jobsInProgress{0};

} // namespace

void parallelBands(std::size_t count, std::size_t workPerItem,
                   const std::function<void(std::size_t begin, std::size_t end)>& body) {
    if (count == 0) return;
    const std::size_t totalWork = count * std::max<std::size_t>(1, workPerItem);
    const std::size_t wanted =
        std::min<std::size_t>({threadCount(), count, std::max<std::size_t>(1, totalWork / minimumWorkPerBand)});
    if (wanted <= 1 || JobInProgress::count() > 1) {
        body(0, count);
        return;
    }
    sharedWorkers().run(count, wanted, body);
}

JobInProgress::JobInProgress() { jobsInProgress.fetch_add(1); }

JobInProgress::~JobInProgress() { jobsInProgress.fetch_sub(1); }

std::size_t JobInProgress::count() { return jobsInProgress.load(); }

} // namespace dk
