/*
 * Tests the coalescer, which merges several requests into one later run of its block, and the
 * token that stands for the pending run. The fixture supplies a run loop and a clock that move
 * when a test moves them, so delays are exact and nothing really waits. A test schedules, advances
 * the time if the delay needs it, runs passes of the loop, and then checks run counts and status.
 */
#include "ManualRunLoopFixture.h"

#include <DKFoundation/RunLoop.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using dk::RunLoop;
using Coalescer = RunLoop::Coalescer;
using Status = Coalescer::Status;

using CoalescerRuns = ManualRunLoopTest;

TEST_F(CoalescerRuns, RequestsOfOnePassRunTheBlockOnceOnALaterPass) {
    int runs = 0;
    auto coalescer = Coalescer::make(Coalescer::Delay::order(0), [&] { ++runs; });
    // The requests are made from inside a pass, to show that the run they ask for does not join
    // that same pass.
    loop.perform(0, {RunLoop::defaultMode}, [&] {
        for (int i = 0; i < 3; ++i) coalescer->scheduleCoalescing();
        EXPECT_EQ(coalescer->status(), Status::scheduled);
    });
    // A limit in the distant past makes the pass handle what is ready and return without waiting.
    loop.runOnce(RunLoop::defaultMode, dk::Clock::distantPast());
    EXPECT_EQ(runs, 0);
    loop.runOnce(RunLoop::defaultMode, dk::Clock::distantPast());
    EXPECT_EQ(runs, 1);
    // Nothing is left over: three requests led to one run, not to one run and two idle ones.
    EXPECT_EQ(loop.runPending(), 0u);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(coalescer->status(), Status::idle);
    EXPECT_EQ(coalescer->scheduledPerformer(), nullptr);
}

TEST_F(CoalescerRuns, OrderDelayRunsAmongTheLoopsOtherPerforms) {
    std::vector<int> log;
    // Scheduled between performs of order 9 and 1, the coalescer still runs in the middle, because
    // the order decides and not the time of the request.
    auto coalescer = Coalescer::make(Coalescer::Delay::order(5), [&] { log.push_back(5); });
    loop.perform(9, {RunLoop::defaultMode}, [&] { log.push_back(9); });
    coalescer->scheduleCoalescing();
    loop.perform(1, {RunLoop::defaultMode}, [&] { log.push_back(1); });
    loop.runPending();
    EXPECT_EQ(log, (std::vector<int>{1, 5, 9}));
}

TEST_F(CoalescerRuns, TimeDelayRunsOnceAfterTheFirstRequestOrAfterTheReschedule) {
    // Each row names a call made 0.3 seconds after the first request. A repeated request keeps the
    // first deadline of 500 ms, a reschedule counts 0.5 seconds anew and gives 800, and a cancel
    // leaves no run.
    struct Case {
        const char* name;
        void (Coalescer::*atPointThree)();
        std::vector<long long> runsAt;
    };
    const Case cases[] = {
        {"schedule again", &Coalescer::scheduleCoalescing, {500}},
        {"reschedule", &Coalescer::rescheduleCoalescing, {800}},
        {"cancel", &Coalescer::cancelCoalescing, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<long long> runsAt;
        const auto began = elapsedMilliseconds();
        auto coalescer =
            Coalescer::make(Coalescer::Delay::time(0.5), [&] { runsAt.push_back(elapsedMilliseconds() - began); });
        coalescer->scheduleCoalescing();
        // Twelve steps reach 1.2 seconds, far enough past 0.8 to catch a second run that should
        // not happen.
        for (int step = 1; step <= 12; ++step) {
            advance(0.1);
            if (step == 3) (coalescer.get()->*c.atPointThree)();
            loop.runPending();
        }
        EXPECT_EQ(runsAt, c.runsAt);
        EXPECT_EQ(coalescer->status(), Status::idle);
    }
}

TEST_F(CoalescerRuns, CancelledBeforeItsRunTheBlockNeverRunsAndALaterRequestWorks) {
    int runs = 0;
    auto coalescer = Coalescer::make(Coalescer::Delay::order(0), [&] { ++runs; });
    coalescer->scheduleCoalescing();
    // Kept from before the cancel, so the token can be examined after the coalescer has gone back
    // to idle.
    auto token = coalescer->scheduledPerformer();
    coalescer->cancelCoalescing();
    EXPECT_EQ(coalescer->status(), Status::idle);
    EXPECT_TRUE(token->canceled());
    EXPECT_FALSE(token->ran());
    EXPECT_FALSE(loop.hasPendingPerforms(RunLoop::defaultMode));
    loop.runPending();
    EXPECT_EQ(runs, 0);

    // Cancelling drops the pending run but does not wear out the coalescer.
    coalescer->scheduleCoalescing();
    loop.runPending();
    EXPECT_EQ(runs, 1);
}

TEST_F(CoalescerRuns, BlockThatRequestsItsOwnCoalescerGetsExactlyOneMoreRun) {
    int runs = 0;
    std::shared_ptr<Coalescer> coalescer;
    std::vector<Status> seenInside;
    // The block captures the variable by reference because it is assigned after the lambda is
    // built. This also keeps the block from owning its own coalescer.
    coalescer = Coalescer::make(Coalescer::Delay::order(0), [&] {
        ++runs;
        seenInside.push_back(coalescer->status());
        // Requests again in the first run only, or the block would keep itself going. The two
        // calls merge into one further run.
        if (runs == 1) {
            coalescer->scheduleCoalescing();
            coalescer->scheduleCoalescing();
        }
    });
    coalescer->scheduleCoalescing();
    loop.runOnce(RunLoop::defaultMode, dk::Clock::distantPast());
    EXPECT_EQ(runs, 1);
    // The status goes back to idle when the block returns, even with its own
    // request pending; the pending performer tells the truth.
    EXPECT_EQ(coalescer->status(), Status::idle);
    EXPECT_NE(coalescer->scheduledPerformer(), nullptr);
    loop.runPending();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(seenInside, (std::vector<Status>{Status::running, Status::running}));
}

TEST_F(CoalescerRuns, ScheduledRunWaitsWhileTheLoopRunsAnotherMode) {
    // Both kinds of delay are tried. After one second the timed run is overdue, so only the mode
    // can be holding it back.
    for (auto delay : {Coalescer::Delay::order(0), Coalescer::Delay::time(0.5)}) {
        SCOPED_TRACE(delay.kind == RunLoop::Token::Kind::order ? "order" : "time");
        int runs = 0;
        auto coalescer = Coalescer::make(delay, [&] { ++runs; });
        coalescer->scheduleCoalescing();
        advance(1);
        loop.runPending(RunLoop::eventTrackingMode);
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(coalescer->status(), Status::scheduled);
        loop.runPending(RunLoop::defaultMode);
        EXPECT_EQ(runs, 1);
    }
}

TEST_F(CoalescerRuns, PendingRunKeepsAnAbandonedCoalescerAliveUntilItRuns) {
    int runs = 0;
    std::weak_ptr<Coalescer> weak;
    {
        auto coalescer = Coalescer::make(Coalescer::Delay::time(0.5), [&] { ++runs; });
        coalescer->scheduleCoalescing();
        // A weak pointer watches the object without keeping it alive, so what remains after the
        // block is the pending run's own hold.
        weak = coalescer;
    }
    EXPECT_FALSE(weak.expired());
    advance(0.5);
    loop.runPending();
    EXPECT_EQ(runs, 1);
    // Once the run is over nothing holds the coalescer, and it is destroyed.
    EXPECT_TRUE(weak.expired());
}

using RunLoopTokenDeathTest = ManualRunLoopTest;

TEST_F(RunLoopTokenDeathTest, RunTwiceOrCancelledFromAnotherRunLoopStopsTheProcess) {
    // The pattern ends right after the colon and space, so these assertions must print no message
    // of their own.
    const std::string emptyFatalLine = "^DKFoundation/Coalescer:[0-9]+: Assertion Failure: \n$";
    EXPECT_DEATH(
        {
            auto token = std::make_shared<RunLoop::Token>(RunLoop::Token::Kind::order, [] {});
            token->fire();
            token->fire();
        },
        emptyFatalLine);
    // The request belongs to this thread's run loop, and cancelling from a second thread must be
    // caught. The join makes the child process wait for that thread.
    EXPECT_DEATH(
        {
            auto coalescer = Coalescer::make(Coalescer::Delay::order(0), [] {});
            coalescer->scheduleCoalescing();
            std::thread([&] { coalescer->cancelCoalescing(); }).join();
        },
        emptyFatalLine);
}

TEST_F(CoalescerRuns, CancelledTokenIsCalledWithoutRunningItsBody) {
    int runs = 0;
    auto token = std::make_shared<RunLoop::Token>(RunLoop::Token::Kind::time, [&] { ++runs; });
    token->cancel();
    token->fire();
    // A cancelled token still counts as called when it fires, though its body is skipped; ran
    // therefore does not prove that the body was executed.
    EXPECT_TRUE(token->ran());
    EXPECT_EQ(runs, 0);
    token->cancel(); // after the run: only marks it
}
