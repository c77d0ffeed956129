#pragma once

// Documents under test run on the main run loop with a manual clock and a fake
// source of user events, so passes, drags and the coalescing delay are driven by
// the test and nothing sleeps.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include <DKFoundation/DKUserEventSource.h>
#include <DKFoundation/RunLoop.h>
#include <DKFoundation/UndoManager.h>
#include <FacetryKit/IconDocument.h>

namespace facetry::testing {

class FakeUserEventSource final : public DKUserEventSource {
public:
    std::optional<DKUserEventKind> currentEventKind() const override { return kind; }
    std::optional<DKUserEventKind> kind;
};

class DocumentRunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        loop.setClock(clock);
        previousSource = DKUserEventSource::setShared(events);
    }

    void TearDown() override {
        // Whatever a test left open closes now, so no observer or timer outlives it.
        events->kind.reset();
        for (int i = 0; i < 3; ++i) {
            pass();
            advance(IconDocument::undoCoalescingDelay);
        }
        pass();
        EXPECT_FALSE(loop.hasPendingPerforms(dk::RunLoop::defaultMode));
        EXPECT_FALSE(loop.nextTimerDeadline(dk::RunLoop::defaultMode).has_value());
        DKUserEventSource::setShared(previousSource);
        loop.setClock(dk::Clock::system());
    }

    // Runs passes of the main run loop until one finds nothing to run; each
    // ends with the exit activity.
    void pass() { loop.runPending(dk::RunLoop::defaultMode); }
    void advance(double seconds) { clock->advance(dk::Clock::Seconds(seconds)); }
    // Lets the coalescing delay pass and runs what fell due.
    void settle() {
        pass();
        advance(IconDocument::undoCoalescingDelay);
        pass();
    }

    dk::RunLoop& loop = dk::RunLoop::main();
    std::shared_ptr<dk::ManualClock> clock = std::make_shared<dk::ManualClock>();
    std::shared_ptr<FakeUserEventSource> events = std::make_shared<FakeUserEventSource>();
    std::shared_ptr<DKUserEventSource> previousSource;
};

} // namespace facetry::testing
