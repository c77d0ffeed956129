#include "support/Parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace lmf {

namespace {

// Below this many units of work per band a thread costs more than it saves.
constexpr std::size_t minimumWorkPerBand = 1 << 16;

unsigned workerCount() {
    static const unsigned count = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    return count;
}

} // namespace

void parallelBands(std::size_t count, std::size_t workPerItem,
                   const std::function<void(std::size_t, std::size_t)>& body) {
    if (count == 0) return;
    const std::size_t totalWork = count * std::max<std::size_t>(1, workPerItem);
    const std::size_t bands =
        std::min<std::size_t>({workerCount(), count, std::max<std::size_t>(1, totalWork / minimumWorkPerBand)});
    if (bands <= 1) {
        body(0, count);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(bands - 1);
    const std::size_t step = (count + bands - 1) / bands;
    for (std::size_t begin = step; begin < count; begin += step) {
        threads.emplace_back([&body, begin, step, count] { body(begin, std::min(count, begin + step)); });
    }
    body(0, std::min(count, step));
    for (auto& thread : threads) thread.join();
}

} // namespace lmf
