// The animation timer under a manual clock: which refresh runs a handler, rescheduling and
// cancelling, the refresh rate chosen from the handlers' motion, two handlers due at once,
// idle threads, and the fallback timer of handlers without a screen.

#include "PresentationSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

using namespace QX::Presentation;

namespace {

constexpr double frame = 1.0 / 60.0;

class TimerRecorder final : public AnimationHandler {
public:
    void run_animation_at_time(double time) override { times.push_back(time); }
    std::vector<double> times;
};

class AnimationTimerTest : public ::testing::Test {
protected:
    qxtest::ManualPresentationClock clock;
    Screen screen;
    AnimationTimer& timer = AnimationTimer::shared();

    void TearDown() override {
        // Let the screen's thread go idle, so the next test starts without a link.
        for (int i = 0; i < 20; ++i) clock.step(frame);
    }
    std::shared_ptr<AnimationThread> last_thread;
};

TEST_F(AnimationTimerTest, HandlerRunsAtTheRefreshWithinHalfAFrame) {
    const double attached = media_time();
    auto early = std::make_shared<TimerRecorder>(), late = std::make_shared<TimerRecorder>();
    // At 60 refreshes a second (the motion of 150 pixels a second keeps that rate), 0.008 s
    // after the second refresh runs at it; 0.009 s after waits for the third.
    timer.set_handler(&screen, attached + 2 * frame + 0.008, 150, early);
    timer.set_handler(&screen, attached + 2 * frame + 0.009, 150, late);
    clock.step(frame);
    EXPECT_TRUE(early->times.empty());
    clock.step(frame);
    ASSERT_EQ(early->times.size(), 1u);
    EXPECT_NEAR(early->times[0], attached + 2 * frame, 1e-6);
    EXPECT_TRUE(late->times.empty());
    clock.step(frame);
    ASSERT_EQ(late->times.size(), 1u);
    EXPECT_NEAR(late->times[0], attached + 3 * frame, 1e-6);
    // Each scheduling runs once.
    clock.step(frame);
    EXPECT_EQ(early->times.size(), 1u);
    EXPECT_EQ(late->times.size(), 1u);
}

TEST_F(AnimationTimerTest, SchedulingAgainKeepsTheLastTimeAndCancelRemovesIt) {
    const double now = media_time();
    auto handler = std::make_shared<TimerRecorder>(), other = std::make_shared<TimerRecorder>();
    timer.set_handler(&screen, now + frame, 0, handler);
    timer.set_handler(&screen, now + 3 * frame, 0, handler);
    ASSERT_EQ(timer.handlers().size(), 1u);
    EXPECT_EQ(timer.handlers()[0].time, now + 3 * frame);
    // Cancelling a handler that is not scheduled changes nothing.
    timer.cancel(other);
    EXPECT_EQ(timer.handlers().size(), 1u);
    // A time that is not finite only cancels.
    timer.set_handler(&screen, std::nan(""), 0, handler);
    EXPECT_TRUE(timer.handlers().empty());
    for (int i = 0; i < 4; ++i) clock.step(frame);
    EXPECT_TRUE(handler->times.empty());
}

TEST_F(AnimationTimerTest, TwoHandlersDueTogetherBothRun) {
    const double now = media_time();
    auto later = std::make_shared<TimerRecorder>(), first = std::make_shared<TimerRecorder>(),
         second = std::make_shared<TimerRecorder>();
    timer.set_handler(&screen, now + 10 * frame, 0, later);
    timer.set_handler(&screen, now + frame, 0, first);
    timer.set_handler(&screen, now + frame, 0, second); // last in the list
    clock.step(frame);
    EXPECT_EQ(first->times.size(), 1u);
    EXPECT_EQ(second->times.size(), 1u);
    EXPECT_TRUE(later->times.empty());
    ASSERT_EQ(timer.handlers().size(), 1u);
    timer.cancel(later);
}

TEST(AnimationRates, MotionPicksTheRateAndTheLinkRange) {
    struct Case {
        float velocity;
        int rate;
        DisplayLink::Range range;
    };
    for (const Case& c : {Case{0, 48, {48, 60, 48}}, Case{150, 60, {60, 60, 60}}, Case{200, 80, {80, 80, 80}},
                          Case{400, 120, {80, 120, 120}}}) {
        EXPECT_EQ(AnimationThread::pending_rate_for(c.velocity, 48), c.rate) << c.velocity;
        EXPECT_EQ(AnimationThread::range_for(c.rate), c.range) << c.velocity;
    }
    // The rates only go up: a slow handler beside a fast one keeps the fast rate.
    EXPECT_EQ(AnimationThread::pending_rate_for(150, 80), 80);
    EXPECT_EQ(AnimationThread::pending_rate_for(50, 120), 120);
}

TEST_F(AnimationTimerTest, NewRateAppliesFromTheNextRefresh) {
    struct Case {
        float velocity;
        DisplayLink::Range range; // after the first callback; empty: left unset
        uint32_t reason;
    };
    for (const Case& c : {Case{0, {48, 60, 48}, 0}, Case{150, {}, 0}, Case{200, {80, 80, 80}, 0x270058},
                          Case{400, {80, 120, 120}, 0x270058}}) {
        // A link per case: let the previous one go idle first.
        for (int i = 0; i < 20; ++i) clock.step(frame);
        ASSERT_EQ(timer.link_count(), 0u);
        DisplayLink* link = nullptr;
        Screen* probe = &screen;
        struct Keeper final : AnimationHandler {
            void run_animation_at_time(double) override {}
        };
        auto handler = std::make_shared<Keeper>();
        AnimationTimer::Environment environment;
        environment.start_thread = [&](const std::shared_ptr<AnimationThread>& thread) {
            thread->attach(clock.loop);
            link = &thread->link();
            last_thread = thread;
        };
        environment.fallback_loop = &clock.loop;
        timer.set_environment(environment);
        timer.set_handler(probe, media_time() + 100, c.velocity, handler);
        ASSERT_NE(link, nullptr);
        clock.step(frame);
        EXPECT_EQ(last_thread->pending_frame_rate(), AnimationThread::pending_rate_for(c.velocity, 48));
        EXPECT_EQ(link->preferred_range(), c.range) << c.velocity;
        EXPECT_EQ(link->high_frame_rate_reason(), c.reason) << c.velocity;
        timer.cancel(handler);
        last_thread.reset();
    }
}

TEST_F(AnimationTimerTest, IdleThreadStopsAfterTenEmptyRefreshes) {
    auto handler = std::make_shared<TimerRecorder>();
    timer.set_handler(&screen, media_time() + frame, 0, handler);
    EXPECT_EQ(timer.link_count(), 1u);
    // The refresh that runs the last handler counts as the first empty one.
    clock.step(frame);
    EXPECT_EQ(handler->times.size(), 1u);
    for (int i = 0; i < 8; ++i) clock.step(frame);
    EXPECT_EQ(timer.link_count(), 1u);
    clock.step(frame);
    EXPECT_EQ(timer.link_count(), 0u);
    // The next schedule makes a new thread.
    timer.set_handler(&screen, media_time() + frame, 0, handler);
    EXPECT_EQ(timer.link_count(), 1u);
    clock.step(frame);
    EXPECT_EQ(handler->times.size(), 2u);
}

// A screen that goes takes its handlers with it; its link winds down alone, and a screen
// made later at the same address gets a link of its own.
TEST_F(AnimationTimerTest, AScreenThatGoesLeavesNothingToTheNextScreenAtItsAddress) {
    alignas(Screen) unsigned char storage[sizeof(Screen)];
    auto handler = std::make_shared<TimerRecorder>(), next = std::make_shared<TimerRecorder>();
    Screen* gone = new (storage) Screen();
    timer.set_handler(gone, media_time() + 10 * frame, 0, handler);
    ASSERT_EQ(timer.link_count(), 1u);
    gone->~Screen();
    EXPECT_TRUE(timer.handlers().empty());

    Screen* again = new (storage) Screen();
    ASSERT_EQ(again, gone);
    timer.set_handler(again, media_time() + frame, 0, next);
    EXPECT_EQ(timer.link_count(), 2u);
    clock.step(frame);
    EXPECT_EQ(next->times.size(), 1u);
    for (int i = 0; i < 12; ++i) clock.step(frame);
    EXPECT_TRUE(handler->times.empty());
    EXPECT_EQ(timer.link_count(), 0u);
    again->~Screen();
}

TEST_F(AnimationTimerTest, WithoutAScreenTheFallbackRunsWithinAFrame) {
    auto handler = std::make_shared<TimerRecorder>();
    const double now = media_time();
    timer.set_handler(nullptr, now + 0.5, 0, handler);
    EXPECT_EQ(timer.link_count(), 0u);
    EXPECT_EQ(timer.fallback_time(), now + 0.5);
    // Armed for min(0.5, 1/60) s: it fires then, with nothing yet due.
    clock.step(frame);
    EXPECT_TRUE(handler->times.empty());
    EXPECT_TRUE(std::isinf(timer.fallback_time()));
    // A time in the past fires at once.
    timer.set_handler(nullptr, now - 1, 0, handler);
    clock.step(0);
    ASSERT_EQ(handler->times.size(), 1u);
    EXPECT_EQ(handler->times[0], media_time());
}

} // namespace

namespace {

// On the system clock a screen's refreshes run on a thread of their own, which lets go of
// its link after ten idle refreshes and is joined off its own thread.
TEST(AnimationThreads, RefreshesRunOnAThreadOfTheirOwn) {
    struct Caller final : AnimationHandler {
        void run_animation_at_time(double time) override {
            std::lock_guard lock(mutex);
            thread = std::this_thread::get_id();
            at = time;
            ran.notify_all();
        }
        std::mutex mutex;
        std::condition_variable ran;
        std::thread::id thread;
        double at = -1;
    };
    Screen screen;
    auto handler = std::make_shared<Caller>();
    AnimationTimer& timer = AnimationTimer::shared();
    const double due = media_time();
    timer.set_handler(&screen, due, 150, handler);
    {
        std::unique_lock lock(handler->mutex);
        ASSERT_TRUE(handler->ran.wait_for(lock, std::chrono::seconds(10), [&] { return handler->at >= 0; }));
        EXPECT_NE(handler->thread, std::this_thread::get_id());
        EXPECT_GE(handler->at, due - 1.0 / 120.0);
    }
    for (int i = 0; i < 1000 && timer.link_count() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(timer.link_count(), 0u);
}

} // namespace
