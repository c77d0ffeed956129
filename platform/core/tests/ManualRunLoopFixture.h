#pragma once

// Runs a test on the calling thread's run loop under a manual clock, and checks
// that the test left no work behind for the next one.

#include <DKFoundation/RunLoop.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

class ManualRunLoopTest : public testing::Test {
protected:
    void SetUp() override { loop.setClock(clock); }

    void TearDown() override {
        for (const auto* mode : {&dk::RunLoop::defaultMode, &dk::RunLoop::eventTrackingMode}) {
            EXPECT_FALSE(loop.hasPendingPerforms(*mode)) << *mode;
            EXPECT_FALSE(loop.nextTimerDeadline(*mode).has_value()) << *mode;
        }
        loop.setClock(dk::Clock::system());
    }

    void advance(double seconds) { clock->advance(dk::Clock::Seconds(seconds)); }

    // Milliseconds since the test began, exact under the manual clock.
    long long elapsedMilliseconds() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - start).count();
    }

    dk::RunLoop& loop = dk::RunLoop::current();
    std::shared_ptr<dk::ManualClock> clock = std::make_shared<dk::ManualClock>();
    const dk::Clock::TimePoint start = clock->now();
};
