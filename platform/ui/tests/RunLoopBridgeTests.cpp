// The same run-loop behaviour on the plain loop and under Qt's event loop.

#include "QtTestApplication.h"

#include <DKFoundation/RunLoop.h>
#include <DKFoundation/UndoManager.h>
#include <DKInterface/DKRunLoopBridge.h>

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

using dk::RunLoop;

namespace {

// Runs what the loop has ready the plain way: passes until one finds nothing.
struct PlainDriver {
    explicit PlainDriver(RunLoop& loop) : loop_(loop) {}
    void drain() { loop_.runPending(); }
    RunLoop& loop_;
};

// Lets Qt's event loop run the passes through the bridge.
struct QtDriver {
    explicit QtDriver(RunLoop& loop) : loop_(loop), bridge_(loop) {}
    void drain() {
        // The manual clock moved without real time passing: tell the bridge.
        bridge_.schedulePass();
        // Stops once no perform waits and no timer is due at the manual clock's present time. A
        // deadline still in the future does not count, since no amount of turning would bring it
        // closer. The result is not checked here: if the turns run out, the test's own
        // expectations fail.
        processEventsUntil([this] {
            const auto due = loop_.nextTimerDeadline();
            return !loop_.hasPendingPerforms() && !(due && *due <= loop_.now());
        });
    }
    RunLoop& loop_;
    DKRunLoopBridge bridge_;
};

template <typename Driver>
class RunLoopUnderDriver : public testing::Test {
protected:
    // The driver is a member and so already exists when the manual clock goes in.
    void SetUp() override { loop.setClock(clock); }
    void TearDown() override {
        // The main loop is shared by the tests, so a perform or timer left behind would run inside
        // a later one. The system clock is put back for the same reason.
        EXPECT_FALSE(loop.hasPendingPerforms());
        EXPECT_FALSE(loop.nextTimerDeadline().has_value());
        loop.setClock(dk::Clock::system());
    }
    void advance(double seconds) { clock->advance(dk::Clock::Seconds(seconds)); }

    RunLoop& loop = RunLoop::main();
    std::shared_ptr<dk::ManualClock> clock = std::make_shared<dk::ManualClock>();
    // Declared after the loop it is built on, since members are initialised in order of
    // declaration.
    Driver driver{loop};
};

using Drivers = testing::Types<PlainDriver, QtDriver>;
class DriverNames {
public:
    // googletest asks for a name per driver type. Whatever is not PlainDriver is called "qt", so a
    // third driver would need a branch of its own.
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, PlainDriver> ? "plain" : "qt";
    }
};
TYPED_TEST_SUITE(RunLoopUnderDriver, Drivers, DriverNames);

TYPED_TEST(RunLoopUnderDriver, OrderedPerformsRunLowestOrderFirstInsideObservedPasses) {
    std::vector<std::string> log;
    auto observation =
        this->loop.observe(RunLoop::allActivities, true, 0, RunLoop::defaultMode, [&](RunLoop::Activity activity) {
            if (activity == RunLoop::Activity::entry) log.push_back("entry");
            if (activity == RunLoop::Activity::exit) log.push_back("exit");
        });
    // Posted before the perform of order 1, so running in the order of posting would give a
    // different log.
    this->loop.perform(5, {RunLoop::defaultMode}, [&] { log.push_back("5"); });
    this->loop.perform(1, {RunLoop::defaultMode}, [&] {
        log.push_back("1");
        // Posted by a perform: runs on a later pass, not this one.
        this->loop.perform(0, {RunLoop::defaultMode}, [&] { log.push_back("later"); });
    });
    this->loop.perform(0, {RunLoop::eventTrackingMode}, [&] { log.push_back("tracking"); });
    this->driver.drain();
    // The loop outlives this test while the observer refers to its local log, so the observer may
    // not stay behind.
    observation->cancel();
    // The tracking-mode perform waits for a pass of its mode.
    EXPECT_TRUE(this->loop.hasPendingPerforms(RunLoop::eventTrackingMode));
    EXPECT_EQ(std::count(log.begin(), log.end(), "tracking"), 0);
    this->loop.runPending(RunLoop::eventTrackingMode);
    EXPECT_EQ(log.back(), "tracking");

    // Guards the iterator arithmetic below. The comparison stops at seven entries, since a driver
    // may run further empty passes: the first pass logs entry, 1, 5, exit and the second entry,
    // later, exit.
    ASSERT_GE(log.size(), 7u);
    const std::vector<std::string> firstTwoPasses(log.begin(), log.begin() + 7);
    EXPECT_EQ(firstTwoPasses, (std::vector<std::string>{"entry", "1", "5", "exit", "entry", "later", "exit"}));
}

TYPED_TEST(RunLoopUnderDriver, DelayedPerformsRunOnceTheirTimeHasComeAndCancelledOnesNever) {
    std::vector<int> ran;
    // Posted first but due last, so the time and not the order of posting has to decide.
    this->loop.performAfter(dk::Clock::Seconds(2), {RunLoop::commonModes}, [&] { ran.push_back(2); });
    const auto withdrawn =
        this->loop.performAfter(dk::Clock::Seconds(1), {RunLoop::defaultMode}, [&] { ran.push_back(-1); });
    this->loop.performAfter(dk::Clock::Seconds(1), {RunLoop::defaultMode}, [&] { ran.push_back(1); });
    // Withdrawn while still waiting, which cancelPerform reports as true. Had it run, -1 would
    // appear in the results.
    EXPECT_TRUE(this->loop.cancelPerform(withdrawn));

    this->driver.drain();
    EXPECT_TRUE(ran.empty());
    this->advance(1.0);
    this->driver.drain();
    EXPECT_EQ(ran, (std::vector<int>{1}));
    // Brings the total to 1.999 seconds, just short of the two seconds asked for; the next step of
    // 0.001 reaches them.
    this->advance(0.999);
    this->driver.drain();
    EXPECT_EQ(ran, (std::vector<int>{1}));
    this->advance(0.001);
    this->driver.drain();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TYPED_TEST(RunLoopUnderDriver, CoalescersMergeBurstsIntoOneRun) {
    int orderedRuns = 0;
    int timedRuns = 0;
    auto ordered = RunLoop::Coalescer::make(RunLoop::Coalescer::Delay::order(0), [&] { ++orderedRuns; });
    auto timed = RunLoop::Coalescer::make(RunLoop::Coalescer::Delay::time(0.5), [&] { ++timedRuns; });
    for (int i = 0; i < 5; ++i) {
        ordered->scheduleCoalescing();
        timed->scheduleCoalescing();
    }
    this->driver.drain();
    EXPECT_EQ(orderedRuns, 1);
    EXPECT_EQ(timedRuns, 0);
    this->advance(0.3);
    // Moves the run from 0.5 to 0.3 + 0.5 = 0.8 seconds. At 0.6 the old time has passed and
    // nothing may run yet; the last step of 0.2 reaches 0.8.
    timed->rescheduleCoalescing();
    this->advance(0.3);
    this->driver.drain();
    EXPECT_EQ(timedRuns, 0);
    this->advance(0.2);
    this->driver.drain();
    EXPECT_EQ(timedRuns, 1);
    EXPECT_EQ(timed->status(), RunLoop::Coalescer::Status::idle);
}

TYPED_TEST(RunLoopUnderDriver, PerformsPostedFromOtherThreadsRunOnTheLoopsThread) {
    std::vector<std::thread::id> ranOn;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i)
            this->loop.perform(0, {RunLoop::defaultMode}, [&] { ranOn.push_back(std::this_thread::get_id()); });
    });
    // Joined before draining, so the three performs are surely posted by then. The vector needs no
    // lock as long as they run on the loop's thread, which is what the check below establishes.
    poster.join();
    this->driver.drain();
    EXPECT_EQ(ranOn, (std::vector<std::thread::id>(3, std::this_thread::get_id())));
}

TYPED_TEST(RunLoopUnderDriver, UndoRegistrationsOfOnePassFormOneStep) {
    dk::NotificationCenter center;
    dk::UndoManager undo(center);
    int value = 0;
    auto set = [&](int newValue) {
        const int old = value;
        value = newValue;
        // Keeps the old value by copy, because the local is gone by the time the undo runs. It
        // sets the value directly and registers nothing for a redo.
        undo.registerUndo(&value, [&, old] { value = old; });
    };
    this->loop.perform(0, {RunLoop::defaultMode}, [&] {
        set(1);
        set(2);
    });
    this->driver.drain();
    this->loop.perform(0, {RunLoop::defaultMode}, [&] { set(3); });
    this->driver.drain();
    EXPECT_EQ(undo.groupingLevel(), 0);
    undo.undo();
    // The first undo takes back the second pass, 3 to 2. The next takes back both changes of the
    // first pass, newest first: 2 to 1, then 1 to 0. Had they formed separate steps, the value
    // would stop at 1.
    EXPECT_EQ(value, 2);
    undo.undo();
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(undo.canUndo());
}

class RunLoopBridgeTimer : public RunLoopUnderDriver<QtDriver> {};

TEST_F(RunLoopBridgeTimer, ArmsForTheEarliestDelayedPerformAndDisarmsWhenNoneWaits) {
    bool ran = false;
    loop.performAfter(dk::Clock::Seconds(2.5), {RunLoop::defaultMode}, [] {});
    // Posted second but due first, so the timer has to follow this one: 0.0304 seconds are 30.4
    // milliseconds, which gives 31.
    loop.performAfter(dk::Clock::Seconds(0.0304), {RunLoop::defaultMode}, [&] { ran = true; });
    // The condition never holds, so this simply turns the loop three times and lets the bridge arm
    // its timer. The manual clock stands still, so neither perform comes due.
    processEventsUntil([] { return false; }, 3);
    EXPECT_EQ(driver.bridge_.armedTimerInterval(), 31); // rounded up, never early
    // Passes both deadlines, so that no delayed perform is left to keep the timer armed.
    advance(2.5);
    driver.drain();
    EXPECT_TRUE(ran);
    EXPECT_EQ(driver.bridge_.armedTimerInterval(), std::nullopt);
}

TEST_F(RunLoopBridgeTimer, AnUndoGroupOpenedWhileQtHandlesAnEventClosesBeforeTheNextEvent) {
    dk::NotificationCenter center;
    dk::UndoManager undo(center);
    int value = 0;
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        const int old = value++;
        undo.registerUndo(&value, [&, old] { value = old; });
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    // The click is delivered directly, outside a pass of the run loop, so the group it opened is
    // still open here and needs a later turn to close.
    EXPECT_EQ(undo.groupingLevel(), 1);
    EXPECT_TRUE(processEventsUntil([&] { return undo.groupingLevel() == 0; }));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return undo.groupingLevel() == 0; }));
    undo.undo();
    EXPECT_EQ(value, 1); // two clicks, two steps
}

TEST(RunLoopBridgeLifetime, PostingAfterTheBridgeIsGoneRunsNothingUntilTheLoopRunsAgain) {
    RunLoop& loop = RunLoop::main();
    int runs = 0;
    { DKRunLoopBridge bridge(loop); }
    // Posted from another thread, as a bridge would have to be woken for, and joined so that the
    // perform is surely waiting before Qt's loop turns.
    std::thread([&] { loop.perform(0, {RunLoop::defaultMode}, [&] { ++runs; }); }).join();
    processEventsUntil([] { return false; }, 5);
    EXPECT_EQ(runs, 0);
    // The perform was kept, not lost. Running it here also matters for cleaning up, as it refers
    // to a local of this test on a loop that lives on.
    loop.runPending();
    EXPECT_EQ(runs, 1);
}

} // namespace
