#pragma once

// The worker threads behind dk::parallelBands, made a class of their own so tests
// can give a set of workers a thread starter that fails.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

namespace dk::detail {

class BandWorkers {
public:
    using Body = std::function<void(std::size_t begin, std::size_t end)>;

    // Starts a thread running the given work; throws std::system_error when the
    // system cannot start one.
    static std::jthread startThread(std::function<void(std::stop_token)> work);

    // Starts up to `count` workers, each through `start`, which takes a worker's work
    // and gives back its thread as startThread does. A worker that cannot start is
    // done without: its share of the bands runs on the threads that did start and on
    // the callers. (The starter is a template, not a std::function, so that no type
    // information of thread-starting signatures leaves the library.)
    template <class Start>
    BandWorkers(unsigned count, Start&& start) {
        threads_.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            try {
                threads_.push_back(start([this](std::stop_token stop) { work(stop); }));
            } catch (const std::system_error&) {
                // The system has no thread to spare now; it will not have one for the
                // next worker either.
                break;
            }
        }
    }
    explicit BandWorkers(unsigned count) : BandWorkers(count, startThread) {}
    // Stops the workers and waits for them.
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    std::size_t workerCount() const { return threads_.size(); }

    // Splits 0 ..< count into `bands` contiguous bands and runs them on whoever is
    // free (the caller included, so no call waits on workers busy with another's
    // bands); rethrows the first exception a band threw.
    void run(std::size_t count, std::size_t bands, const Body& body);

private:
    struct Call;
    void work(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any waiting_;
    std::deque<Call*> queue_;
    std::vector<std::jthread> threads_;
};

} // namespace dk::detail
