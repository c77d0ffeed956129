// The timer that lets the renderer's kept memory go once renderings pause: its action
// runs on a thread of its own, which destroying the timer stops and joins.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "support/IdleTimer.h"

namespace lmf {
namespace {

TEST(IdleTimer, RunsItsActionOnItsOwnThreadOnceTheDelayHasPassed) {
    std::promise<std::thread::id> ran;
    std::future<std::thread::id> runner = ran.get_future();
    IdleTimer timer(dk::RunLoop::Seconds(0), [&ran] { ran.set_value(std::this_thread::get_id()); });
    timer.restart();
    EXPECT_NE(runner.get(), std::this_thread::get_id());
}

TEST(IdleTimer, DestroyedBeforeTheDelayEndsItsThreadEndsWithoutRunningTheAction) {
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = token;
    std::atomic<bool> ran{false};
    {
        IdleTimer timer(dk::RunLoop::Seconds(3600), [&ran, token] { ran = true; });
        token.reset();
        timer.restart();
        timer.restart();
        EXPECT_FALSE(watched.expired()); // the timer and its pending action hold it
    }
    // The thread has ended, and the run loop it ran went with it, with the action it held.
    EXPECT_TRUE(watched.expired());
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace lmf
