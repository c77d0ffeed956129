/*
 * Checks how a run loop orders its work, when it waits and how its runs end. Most tests drive the
 * fixture's `loop` on a manual clock, so no pass really waits and time moves only through advance.
 * Callbacks append to a log or raise a counter, runOnce, run or runPending makes the passes, and
 * the outcome is compared afterwards. The thread tests use the loops that belong to real threads.
 * An observation has to be cancelled once, on its own loop, before it is released, so the tests
 * cancel even those that have already fired.
 */
#include "ManualRunLoopFixture.h"

#include <DKFoundation/RunLoop.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using dk::RunLoop;
using Activity = RunLoop::Activity;

namespace {

const char* nameOf(Activity activity) {
    switch (activity) {
    case Activity::entry: return "entry";
    case Activity::beforeTimers: return "timers";
    case Activity::beforeSources: return "sources";
    case Activity::beforeWaiting: return "waiting";
    case Activity::afterWaiting: return "woken";
    case Activity::exit: return "exit";
    }
    // Reached only for a value that is none of the enumerators; without a default label the
    // compiler can still warn when a new activity has no case.
    return "?";
}

} // namespace

using RunLoopPass = ManualRunLoopTest;

// Each case makes one pass and compares the whole log, so an extra, missing or misplaced activity
// fails it. Posted work shows up between "sources" and "exit" and takes the place of the "waiting"
// and "woken" pair.
TEST_F(RunLoopPass, TellsObserversEveryActivityInOrder) {
    struct Case {
        const char* name;
        bool postWork;
        double deadlineAhead;
        std::vector<std::string> expected;
        RunLoop::RunResult result;
    };
    const Case cases[] = {
        {"work to do: no waiting",
         true,
         1,
         {"entry", "timers", "sources", "work", "exit"},
         RunLoop::RunResult::handled},
        {"nothing to do: waits (for no time on a manual clock)",
         false,
         1,
         {"entry", "timers", "sources", "waiting", "woken", "exit"},
         RunLoop::RunResult::timedOut},
        {"deadline reached: never waits",
         false,
         0,
         {"entry", "timers", "sources", "exit"},
         RunLoop::RunResult::timedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        auto observation = loop.observe(RunLoop::allActivities, true, 0, RunLoop::defaultMode,
                                        [&](Activity activity) { log.push_back(nameOf(activity)); });
        if (c.postWork) loop.perform(0, {RunLoop::defaultMode}, [&] { log.push_back("work"); });
        // The deadline decides whether an idle pass waits: one second ahead it announces waiting
        // and waking, while at zero seconds ahead it has already been reached and both are left
        // out. The result is timedOut either way.
        EXPECT_EQ(loop.runOnce(RunLoop::defaultMode,
                               dk::Clock::offset(clock->now(), dk::Clock::Seconds(c.deadlineAhead))),
                  c.result);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(elapsedMilliseconds(), 0);
        // The callback refers to this round's `log`, so it must be gone from the loop before the
        // next round starts.
        observation->cancel();
    }
}

TEST_F(RunLoopPass, ObserversFireByOrderThenByRegistrationAndOneShotsOnce) {
    std::vector<std::string> log;
    auto add = [&](const char* name, int order, bool repeats) {
        return loop.observe(static_cast<RunLoop::Activities>(Activity::exit), repeats, order, RunLoop::defaultMode,
                            [&log, name](Activity) { log.push_back(name); });
    };
    // Registration runs late, first, zeroA, zeroB with orders 5, -1, 0, 0. Sorting by order puts
    // "first" ahead and "late" last, and the tie at 0 is settled by registration.
    auto late = add("late", 5, true);
    auto first = add("first", -1, false);
    auto zeroA = add("zeroA", 0, true);
    auto zeroB = add("zeroB", 0, true);
    // A deadline in the distant past keeps the pass from waiting, yet the exit activity is still
    // told, which is all these observers listen for.
    loop.runOnce(RunLoop::defaultMode, dk::Clock::distantPast());
    EXPECT_EQ(log, (std::vector<std::string>{"first", "zeroA", "zeroB", "late"}));

    log.clear();
    zeroA->cancel();
    loop.runOnce(RunLoop::defaultMode, dk::Clock::distantPast());
    EXPECT_EQ(log, (std::vector<std::string>{"zeroB", "late"}));
    // The one-shot became invalid by firing, not by a cancel, which is why it is missing from the
    // second pass.
    EXPECT_FALSE(first->observer()->isValid());

    // Cancelling a one-shot observation after it fired is still required and harmless.
    for (auto* observation : {&late, &first, &zeroB}) (*observation)->cancel();
}

TEST_F(RunLoopPass, OneShotObserverRearmedFromItsCallbackFiresOnTheNextPassOnly) {
    int fired = 0;
    std::shared_ptr<RunLoop::Observation> pending;
    // A std::function and not a plain lambda, because the callback has to call `arm` again by
    // name.
    std::function<void()> arm = [&] {
        pending = loop.observe(static_cast<RunLoop::Activities>(Activity::exit), false, 0, RunLoop::defaultMode,
                               [&](Activity) {
                                   // Emptying `pending` first lets arm() store the new observation
                                   // there without dropping an uncancelled one. The old
                                   // observation is cancelled through the pointer that exchange
                                   // returns, which lives until the end of this statement.
                                   std::exchange(pending, nullptr)->cancel();
                                   if (++fired < 3) arm();
                               });
    };
    arm();
    for (int pass = 1; pass <= 4; ++pass) {
        loop.runOnce(RunLoop::defaultMode, dk::Clock::distantPast());
        // The counter goes 1, 2, 3 and stays at 3 on the fourth pass, because the third firing
        // does not arm again. A count that ran ahead of the pass would mean that the new observer
        // fired in the pass that registered it.
        EXPECT_EQ(fired, std::min(pass, 3)) << "pass " << pass;
    }
    EXPECT_EQ(pending, nullptr);
}

TEST_F(RunLoopPass, ObserversAndWorkFollowTheirModes) {
    const RunLoop::Mode modal = "FacetryTestModalMode";
    struct Case {
        RunLoop::Mode registered;
        RunLoop::Mode run;
        bool fires;
    };
    // Work registered for the common modes runs in the default and event-tracking modes, but not
    // in a mode of one's own that was never added to them.
    const Case cases[] = {
        {RunLoop::defaultMode, RunLoop::defaultMode, true},
        {RunLoop::defaultMode, RunLoop::eventTrackingMode, false},
        {RunLoop::commonModes, RunLoop::defaultMode, true},
        {RunLoop::commonModes, RunLoop::eventTrackingMode, true},
        {RunLoop::commonModes, modal, false},
        {modal, modal, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registered + " run in " + c.run);
        int observed = 0, performed = 0, timed = 0;
        auto observation = loop.observe(static_cast<RunLoop::Activities>(Activity::entry), true, 0, c.registered,
                                        [&](Activity) { ++observed; });
        const auto perform = loop.perform(0, {c.registered}, [&] { ++performed; });
        const auto timer = loop.performAfter(dk::Clock::Seconds(0), {c.registered}, [&] { ++timed; });
        loop.runPending(c.run);
        // The observer repeats, so any count above zero will do, whereas the two performs must run
        // exactly once.
        EXPECT_EQ(observed > 0, c.fires);
        EXPECT_EQ(performed, c.fires ? 1 : 0);
        EXPECT_EQ(timed, c.fires ? 1 : 0);
        observation->cancel();
        // cancelPerform returns true only for work still waiting, so it confirms which work ran.
        // It also removes what did not run, whose closures refer to this round's counters.
        EXPECT_EQ(loop.cancelPerform(perform), !c.fires);
        EXPECT_EQ(loop.cancelPerform(timer), !c.fires);
    }
}

TEST_F(RunLoopPass, ModesAddedToTheCommonModesGetCommonWork) {
    const RunLoop::Mode modal = "FacetryTestSheetMode";
    int performed = 0;
    loop.perform(0, {RunLoop::commonModes}, [&] { ++performed; });
    loop.runPending(modal);
    EXPECT_EQ(performed, 0);
    // The work was posted before the mode became a common one and still runs in it, so membership
    // counts when the loop runs and not when the work is posted.
    loop.addCommonMode(modal);
    loop.runPending(modal);
    EXPECT_EQ(performed, 1);
}

TEST_F(RunLoopPass, OrderedPerformsRunLowestOrderFirstAndPostedOnesWaitForTheNextPass) {
    std::vector<std::string> log;
    auto post = [&](int order, std::string name) {
        return loop.perform(order, {RunLoop::defaultMode}, [&log, name] { log.push_back(name); });
    };
    post(3, "c");
    post(1, "a1");
    const auto withdrawn = post(2, "withdrawn");
    post(1, "a2");
    // Order -10 would come before all the others, but this work is posted while the pass is
    // already running, so it has to wait although "c" is still to come.
    loop.perform(2, {RunLoop::defaultMode}, [&] {
        log.push_back("b");
        post(-10, "next pass");
    });
    EXPECT_TRUE(loop.cancelPerform(withdrawn));
    // The second cancel finds nothing left to withdraw and reports false.
    EXPECT_FALSE(loop.cancelPerform(withdrawn));

    EXPECT_EQ(loop.runOnce(RunLoop::defaultMode, dk::Clock::distantPast()), RunLoop::RunResult::handled);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2", "b", "c"}));
    EXPECT_EQ(loop.runPending(), 1u);
    EXPECT_EQ(log.back(), "next pass");
}

TEST_F(RunLoopPass, PerformCancelledByAnEarlierPerformOfTheSamePassNeverRuns) {
    bool ran = false;
    // Declared ahead of the first perform, whose closure takes it by reference and reads the ID
    // only when it runs, after the assignment below.
    RunLoop::PerformID victim = 0;
    loop.perform(0, {RunLoop::defaultMode}, [&] { EXPECT_TRUE(loop.cancelPerform(victim)); });
    victim = loop.perform(1, {RunLoop::defaultMode}, [&] { ran = true; });
    loop.runPending();
    EXPECT_FALSE(ran);
}

TEST_F(RunLoopPass, DelayedPerformsRunOnceTheClockReachesThem) {
    std::vector<std::pair<std::string, long long>> log;
    auto after = [&](double seconds, std::string name) {
        return loop.performAfter(dk::Clock::Seconds(seconds), {RunLoop::defaultMode},
                                 [&log, name, this] { log.emplace_back(name, elapsedMilliseconds()); });
    };
    after(0.5, "half");
    after(0.2, "fifth");
    const auto withdrawn = after(0.3, "withdrawn");
    after(0.5, "half again");
    // The earliest delay counts, not the first one posted: 0.2 seconds gives 200 milliseconds from
    // now.
    EXPECT_EQ(loop.nextTimerDeadline(), clock->now() + std::chrono::milliseconds(200));

    // Although timers are pending and the deadline is ten seconds away, the run comes back as
    // idle, since waiting could not bring a manual clock any nearer to them.
    EXPECT_EQ(loop.run(RunLoop::defaultMode, dk::Clock::offset(clock->now(), dk::Clock::Seconds(10))),
              RunLoop::RunResult::idle);
    EXPECT_TRUE(log.empty()) << "running never moves a manual clock";
    for (int step = 0; step < 10; ++step) {
        advance(0.1);
        // At step 1 the clock stands at 200 milliseconds, so the work due at 300 is withdrawn just
        // in time. The two due at 500 then run in the order they were posted.
        if (step == 1) loop.cancelPerform(withdrawn);
        loop.runPending();
    }
    EXPECT_EQ(log,
              (std::vector<std::pair<std::string, long long>>{{"fifth", 200}, {"half", 500}, {"half again", 500}}));
}

TEST_F(RunLoopPass, StopEndsTheRunAfterTheCurrentPass) {
    int passes = 0;
    auto observation = loop.observe(static_cast<RunLoop::Activities>(Activity::exit), true, 0, RunLoop::defaultMode,
                                    [&](Activity) { ++passes; });
    std::function<void()> again = [&] {
        // `passes` is raised at the exit of a pass, so this work sees 0, 1 and 2 in turn. It posts
        // itself again twice and stops the loop in the third pass, whose exit still counts and
        // makes 3.
        if (passes == 2) loop.stop();
        else loop.perform(0, {RunLoop::defaultMode}, again);
    };
    loop.perform(0, {RunLoop::defaultMode}, again);
    EXPECT_EQ(loop.run(), RunLoop::RunResult::stopped);
    EXPECT_EQ(passes, 3);
    observation->cancel();
    loop.stop();
    EXPECT_EQ(loop.run(), RunLoop::RunResult::stopped) << "a stop without a run is kept for the next one";
}

TEST(RunLoopThreads, EachThreadHasItsOwnRunLoop) {
    RunLoop* other = nullptr;
    // Both flags start at the value the checks below reject, so they pass only if the thread
    // really set them.
    bool otherIsCurrent = false, mainIsCurrentThere = true;
    std::thread([&] {
        other = &RunLoop::current();
        otherIsCurrent = other->isCurrent();
        mainIsCurrentThere = RunLoop::main().isCurrent();
    }).join();
    EXPECT_EQ(&RunLoop::current(), &RunLoop::main());
    // Only the address is compared, because the thread that the loop belonged to has ended.
    EXPECT_NE(other, &RunLoop::main());
    EXPECT_TRUE(otherIsCurrent);
    EXPECT_FALSE(mainIsCurrentThere);
}

TEST(RunLoopThreads, WorkFromAnotherThreadWakesAWaitingLoop) {
    // Real time here, because only a real wait can be woken; the deadline only
    // bounds a broken wake-up, nothing sleeps for it.
    RunLoop& loop = RunLoop::current();
    ASSERT_TRUE(loop.clock()->advancesByItself());
    struct Case {
        const char* name;
        bool stop;
        RunLoop::RunResult expected;
    };
    const Case cases[] = {{"perform", false, RunLoop::RunResult::handled}, {"stop", true, RunLoop::RunResult::stopped}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> wakeUps{0};
        std::atomic<bool> performed{false};
        std::thread poster;
        loop.setWakeUpHandler([&] { ++wakeUps; });
        // Posting from beforeWaiting makes the work arrive when the pass has already found nothing
        // to do. The observer is a one-shot, so `poster` is assigned just once; assigning over a
        // thread that is still joinable would end the process.
        auto observation =
            loop.observe(static_cast<RunLoop::Activities>(Activity::beforeWaiting), false, 0, RunLoop::defaultMode,
                         [&](Activity) {
                             poster = std::thread([&] {
                                 // The loop is named through main(), since current() on this
                                 // thread would give the poster a loop of its own.
                                 if (c.stop) RunLoop::main().stop();
                                 else RunLoop::main().perform(0, {RunLoop::defaultMode}, [&] { performed = true; });
                             });
                         });
        const auto deadline = dk::Clock::offset(loop.now(), dk::Clock::Seconds(120));
        const auto result = c.stop ? loop.run(RunLoop::defaultMode, deadline)
                                   : loop.runOnce(RunLoop::defaultMode, deadline);
        // Joined before the checks and before the locals go out of scope, as the thread uses them
        // by reference.
        poster.join();
        EXPECT_EQ(result, c.expected);
        EXPECT_LT(loop.now(), deadline);
        EXPECT_EQ(performed.load(), !c.stop);
        EXPECT_EQ(wakeUps.load(), 1);
        observation->cancel();
        // The handler refers to this round's `wakeUps`, while the loop outlives the test.
        loop.setWakeUpHandler(nullptr);
    }
}

using RunLoopObservationDeathTest = ManualRunLoopTest;

TEST_F(RunLoopObservationDeathTest, MisusedObservationsStopTheProcess) {
    // The line number is left open, but the anchors here and at the end of each message allow no
    // other error output around it.
    const char* prefix = "^DKFoundation/RunLoopObservation:[0-9]+: Assertion Failure: ";
    auto makeObservation = [this] {
        return loop.observe(static_cast<RunLoop::Activities>(Activity::exit), true, 0, RunLoop::defaultMode,
                            [](Activity) {});
    };
    // Each death runs in a child process, so the misused observation leaves the fixture's loop in
    // this process untouched.
    EXPECT_DEATH(
        {
            auto observation = makeObservation();
            observation.reset();
        },
        std::string(prefix) + "A run-loop observation was released without being cancelled\n$");
    EXPECT_DEATH(
        {
            auto observation = makeObservation();
            observation->cancel();
            observation->cancel();
        },
        std::string(prefix) + "Already canceled\n$");
    // The new thread has a current run loop of its own, different from the one that made the
    // observation.
    EXPECT_DEATH(
        {
            auto observation = makeObservation();
            std::thread([&] { observation->cancel(); }).join();
        },
        std::string(prefix) + "A run-loop observation was cancelled on another run loop\n$");
}
