#pragma once

// The worker threads behind dk::parallelBands, made a class of their own so tests
// can give a set of workers a thread starter that fails.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace dk::detail {

// How many threads a call may run its bands on: the processors the process may run on,
// less those that threads of this or other processes keep busy now (`runnable` counts the
// calling thread, as the system's count of runnable threads does). At least the caller's.
unsigned threadsFree(unsigned allowedProcessors, unsigned runnable);

// The number of runnable threads on the machine from the text of /proc/loadavg
// ("0.50 0.40 0.30 3/712 12345"); none when the text does not hold it.
std::optional<unsigned> runnableThreadsFromLoadText(std::string_view text);

// The processors this process may run on (its CPU affinity), at least one.
unsigned allowedProcessorCount();

// What threadsFree gives for this process at this moment (the count of runnable threads
// is read again at most every few milliseconds), at most `largest`.
unsigned threadsFreeNow(unsigned largest);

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
