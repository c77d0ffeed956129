#include <DKFoundation/ParallelBands.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <exception>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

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
        // One entry per band beyond the caller's first; a worker that finds the
        // call's bands all taken gives its entry back at once.
        const std::size_t entries = std::min<std::size_t>(call.bands - 1, threads_.size());
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < entries; ++i) queue_.push_back(&call);
        }
        // As many workers as there are entries: waking every idle worker for a call of
        // two bands costs each of the others a wake-up and a return to sleep.
        if (entries >= threads_.size()) waiting_.notify_all();
        else
            for (std::size_t i = 0; i < entries; ++i) waiting_.notify_one();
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

unsigned threadsFree(unsigned allowedProcessors, unsigned runnable) {
    const unsigned allowed = std::max(1u, allowedProcessors);
    const unsigned busyElsewhere = runnable > 0 ? runnable - 1 : 0;
    return busyElsewhere >= allowed ? 1u : allowed - busyElsewhere;
}

std::optional<unsigned> runnableThreadsFromLoadText(std::string_view text) {
    // The fourth field is "runnable/existing".
    std::size_t position = 0;
    for (int field = 0; field < 3; ++field) {
        position = text.find(' ', position);
        if (position == std::string_view::npos) return std::nullopt;
        position = text.find_first_not_of(' ', position);
        if (position == std::string_view::npos) return std::nullopt;
    }
    unsigned runnable = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + position, end, runnable);
    if (error != std::errc() || stop == end || *stop != '/') return std::nullopt;
    return runnable;
}

unsigned allowedProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

std::optional<unsigned> readRunnableThreads() {
    // Kept open: procfs regenerates the text on every read from the start.
    static const int file = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    char text[128];
    const ssize_t size = ::pread(file, text, sizeof text - 1, 0);
    if (size <= 0) return std::nullopt;
    return runnableThreadsFromLoadText(std::string_view(text, std::size_t(size)));
}

} // namespace

unsigned threadsFreeNow(unsigned largest) {
    using Clock = std::chrono::steady_clock;
    // Passes call in quick succession; the machine's load does not change that fast.
    constexpr auto refreshInterval = std::chrono::milliseconds(5);
    static const unsigned allowed = allowedProcessorCount();
    static std::atomic<Clock::rep> readAt{0};
    static std::atomic<unsigned> runnable{1};
    const Clock::rep now = Clock::now().time_since_epoch().count();
    const Clock::rep last = readAt.load(std::memory_order_relaxed);
    if (last == 0 || now - last > std::chrono::duration_cast<Clock::duration>(refreshInterval).count()) {
        readAt.store(now, std::memory_order_relaxed);
        runnable.store(readRunnableThreads().value_or(1), std::memory_order_relaxed);
    }
    return std::min(largest, threadsFree(allowed, runnable.load(std::memory_order_relaxed)));
}

} // namespace detail

namespace {

// Below this much work in a band, handing the band to another thread costs more than
// it saves: waking a worker, and the band's memory read again from another processor's
// cache. (Measured on exports of 1024 and 2048 pixels: bands of a quarter of this cost
// a tenth more processor time and were no sooner done.)
constexpr std::size_t minimumWorkPerBand = std::size_t(1) << 18;

// Threads beyond this many share the memory bandwidth the passes are bound by.
constexpr unsigned largestThreadCount = 16;

// The most threads a call can use: the processors the process may run on.
unsigned threadCount() {
    static const unsigned count = std::clamp(detail::allowedProcessorCount(), 1u, largestThreadCount);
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
std::atomic<bool> bandsOnOtherThreads{true};

} // namespace

void parallelBands(std::size_t count, std::size_t workPerItem,
                   const std::function<void(std::size_t begin, std::size_t end)>& body) {
    if (count == 0) return;
    const std::size_t totalWork = count * std::max<std::size_t>(1, workPerItem);
    const std::size_t byWork = std::min<std::size_t>(count, std::max<std::size_t>(1, totalWork / minimumWorkPerBand));
    if (byWork <= 1 || JobInProgress::count() > 1 || !bandsOnOtherThreads.load(std::memory_order_relaxed)) {
        body(0, count);
        return;
    }
    // Processors other processes keep busy (six exports started at once) are left to them:
    // more threads than free processors only take turns and cost more in all.
    const std::size_t wanted = std::min<std::size_t>(byWork, detail::threadsFreeNow(threadCount()));
    if (wanted <= 1) {
        body(0, count);
        return;
    }
    sharedWorkers().run(count, wanted, body);
}

void allowBandsOnOtherThreads(bool allow) { bandsOnOtherThreads.store(allow, std::memory_order_relaxed); }

JobInProgress::JobInProgress() { jobsInProgress.fetch_add(1); }

JobInProgress::~JobInProgress() { jobsInProgress.fetch_sub(1); }

std::size_t JobInProgress::count() { return jobsInProgress.load(); }

} // namespace dk
