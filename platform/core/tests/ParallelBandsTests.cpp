// Fork-join over bands: every item once, in contiguous bands, whatever else is
// running; a band's exception reaches the caller; workers that cannot start leave
// their bands to the threads that did; more than one job in progress keeps calls
// on their callers' threads.

#include <gtest/gtest.h>

#include <DKFoundation/ParallelBands.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sched.h>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "parallel/BandWorkers.h"

namespace {

using dk::detail::BandWorkers;

// Calls from many threads at once, with sizes from one item to many bands, each
// see every one of their items exactly once and return only when all are done.
TEST(ParallelBands, ConcurrentCallsVisitEveryItemOnceBeforeReturning) {
    const std::size_t counts[] = {1, 2, 7, 64, 1000, 4099};
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int caller = 0; caller < 12; ++caller) {
        callers.emplace_back([&, caller] {
            for (int round = 0; round < 20; ++round) {
                const std::size_t count = counts[std::size_t(caller + round) % std::size(counts)];
                std::vector<std::atomic<int>> visits(count);
                dk::parallelBands(count, 1 << 14, [&](std::size_t begin, std::size_t end) {
                    for (std::size_t i = begin; i < end; ++i) visits[i].fetch_add(1);
                });
                for (const auto& v : visits) {
                    if (v.load() != 1) failures.fetch_add(1);
                }
            }
        });
    }
    for (auto& thread : callers) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(ParallelBands, BandsAreContiguousAndTileTheRange) {
    struct Case {
        std::size_t count, bands;
    };
    const Case cases[] = {{1, 4}, {5, 4}, {8, 4}, {1000, 3}, {1001, 7}, {4099, 16}, {10, 1}};
    BandWorkers workers(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " items in " << c.bands << " bands");
        std::mutex mutex;
        std::vector<std::pair<std::size_t, std::size_t>> seen;
        workers.run(c.count, c.bands, [&](std::size_t begin, std::size_t end) {
            std::lock_guard lock(mutex);
            seen.emplace_back(begin, end);
        });
        std::sort(seen.begin(), seen.end());
        ASSERT_FALSE(seen.empty());
        EXPECT_LE(seen.size(), c.bands);
        EXPECT_EQ(seen.front().first, 0u);
        EXPECT_EQ(seen.back().second, c.count);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_LT(seen[i].first, seen[i].second);
            if (i > 0) {
                EXPECT_EQ(seen[i].first, seen[i - 1].second);
            }
        }
    }
}

TEST(ParallelBands, AnExceptionInABandReachesTheCallerOnceNoBandRuns) {
    BandWorkers workers(3);
    std::atomic<int> running{0}, ran{0};
    auto body = [&](std::size_t begin, std::size_t) {
        running.fetch_add(1);
        // The other bands keep busy while the first one fails.
        volatile double sink = 0;
        for (int i = 0; i < 200000 && begin != 0; ++i) sink = sink + i;
        ran.fetch_add(1);
        running.fetch_sub(1);
        if (begin == 0) throw std::runtime_error("band failed");
    };
    try {
        workers.run(64, 64, body);
        FAIL() << "the band's exception did not reach the caller";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "band failed");
        EXPECT_EQ(running.load(), 0);
    }
    // The bands not yet begun were left; the workers serve the next call as before.
    EXPECT_LE(ran.load(), 64);
    std::atomic<std::size_t> visited{0};
    workers.run(100, 4, [&](std::size_t begin, std::size_t end) { visited.fetch_add(end - begin); });
    EXPECT_EQ(visited.load(), 100u);

    // Through the shared workers too, with work enough to be split.
    EXPECT_THROW(dk::parallelBands(4096, 1 << 16,
                                   [](std::size_t begin, std::size_t) {
                                       if (begin == 0) throw std::runtime_error("first band");
                                   }),
                 std::runtime_error);
}

TEST(ParallelBands, WorkersThatCannotStartLeaveTheirBandsToTheOthers) {
    struct Case {
        const char* name;
        unsigned startable; // threads the system gives before it refuses
        std::size_t expectedWorkers;
    };
    const Case cases[] = {{"none", 0, 0}, {"one", 1, 1}, {"all", 10, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned started = 0;
        auto start = [&](std::function<void(std::stop_token)> work) {
            if (started == c.startable)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            ++started;
            return BandWorkers::startThread(std::move(work));
        };
        BandWorkers workers(4, start);
        EXPECT_EQ(workers.workerCount(), c.expectedWorkers);
        std::vector<std::atomic<int>> visits(1000);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        workers.run(visits.size(), 8, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) visits[i].fetch_add(1);
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        for (const auto& v : visits) ASSERT_EQ(v.load(), 1);
        if (c.expectedWorkers == 0) {
            EXPECT_EQ(threads, std::set{std::this_thread::get_id()});
        }
    }
}

TEST(ParallelBands, DestroyingWorkersStopsAndJoinsTheirThreads) {
    std::atomic<int> started{0}, finished{0};
    auto start = [&](std::function<void(std::stop_token)> work) {
        started.fetch_add(1);
        return std::jthread([&finished, work = std::move(work)](std::stop_token stop) {
            work(stop);
            finished.fetch_add(1);
        });
    };
    {
        BandWorkers workers(3, start);
        workers.run(10, 4, [](std::size_t, std::size_t) {});
    }
    EXPECT_EQ(started.load(), 3);
    EXPECT_EQ(finished.load(), 3);
}

TEST(ParallelBands, MoreThanOneJobInProgressOrBandsKeptAtHomeKeepCallsOnTheCallersThread) {
    auto threadsUsed = [] {
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::size_t bands = 0;
        dk::parallelBands(4096, 1 << 16, [&](std::size_t, std::size_t) {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++bands;
        });
        return std::pair{threads, bands};
    };
    const dk::JobInProgress first;
    EXPECT_EQ(dk::JobInProgress::count(), 1u);
    // A machine busy with other work leaves this one call nothing to share bands with.
    if (dk::detail::threadsFreeNow(2) > 1) {
        EXPECT_GT(threadsUsed().second, 1u);
    }
    {
        const dk::JobInProgress second;
        EXPECT_EQ(dk::JobInProgress::count(), 2u);
        const auto [threads, bands] = threadsUsed();
        EXPECT_EQ(bands, 1u);
        EXPECT_EQ(threads, std::set{std::this_thread::get_id()});
    }
    EXPECT_EQ(dk::JobInProgress::count(), 1u);
    // A process that keeps its bands on the caller's thread runs each call whole there,
    // until it allows other threads again.
    dk::allowBandsOnOtherThreads(false);
    {
        const auto [threads, bands] = threadsUsed();
        EXPECT_EQ(bands, 1u);
        EXPECT_EQ(threads, std::set{std::this_thread::get_id()});
    }
    dk::allowBandsOnOtherThreads(true);
    if (dk::detail::threadsFreeNow(2) > 1) {
        EXPECT_GT(threadsUsed().second, 1u);
    }
}

// Threads of other processes take processors away from a call; the caller always keeps its own.
TEST(ParallelBands, ThreadsFollowTheProcessorsAllowedAndTheLoadRunning) {
    struct Case {
        unsigned allowed, runnable, free;
    };
    const Case cases[] = {{8, 1, 8}, {8, 0, 8}, {8, 3, 6}, {8, 8, 1}, {8, 40, 1}, {1, 1, 1}, {0, 1, 1}, {4, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.allowed << " allowed, " << c.runnable << " runnable");
        EXPECT_EQ(dk::detail::threadsFree(c.allowed, c.runnable), c.free);
    }

    EXPECT_EQ(dk::detail::runnableThreadsFromLoadText("0.50 0.40 0.30 3/712 12345\n"), 3u);
    EXPECT_EQ(dk::detail::runnableThreadsFromLoadText("12.06 11.63  9.89 17/1402 99"), 17u);
    for (const char* broken :
         {"", "0.50 0.40 0.30", "0.50 0.40 0.30 x/712 1", "0.50 0.40 0.30 3", "0.5 0.4 0.3 -3/7"}) {
        SCOPED_TRACE(broken);
        EXPECT_EQ(dk::detail::runnableThreadsFromLoadText(broken), std::nullopt);
    }

    // This process's affinity bounds what it uses, whatever the machine has.
    cpu_set_t set;
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(dk::detail::allowedProcessorCount(), unsigned(CPU_COUNT(&set)));
    EXPECT_GE(dk::detail::threadsFreeNow(64), 1u);
    EXPECT_LE(dk::detail::threadsFreeNow(64), dk::detail::allowedProcessorCount());
}

} // namespace
