// A run loop on a thread of its own: what is posted runs there in order, destroying it
// waits for the ordered work posted before and drops delayed work not yet due, and a
// starter that has no thread to give leaves no half-made object behind.

#include <DKFoundation/RunLoopThread.h>

#include <gtest/gtest.h>

#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using dk::RunLoop;
using dk::RunLoopThread;

TEST(RunLoopThread, RunsPostedWorkInOrderOnItsThreadAndDestroyingWaitsOnlyForWhatIsDue) {
    std::vector<std::pair<int, std::thread::id>> ran;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = held;
    {
        RunLoopThread thread;
        thread.runLoop().performAfter(RunLoop::Seconds(3600), {RunLoop::defaultMode},
                                      [&ran, held] { ran.emplace_back(-1, std::this_thread::get_id()); });
        held.reset();
        for (int i = 0; i < 100; ++i)
            thread.runLoop().perform(0, {RunLoop::defaultMode},
                                     [&ran, i] { ran.emplace_back(i, std::this_thread::get_id()); });
    }
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(ran[i].first, i);
        EXPECT_EQ(ran[i].second, ran[0].second);
    }
    EXPECT_NE(ran[0].second, std::this_thread::get_id());
    EXPECT_TRUE(watched.expired()); // the delayed work went with the loop
}

TEST(RunLoopThread, AStarterWithoutAThreadThrowsAsTheSystemDid) {
    const auto noThread = [](RunLoopThread::Body) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    EXPECT_THROW(RunLoopThread thread(noThread), std::system_error);
}

} // namespace
