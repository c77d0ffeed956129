/*
 * Runs work posted to a thread: performs by their order and timers by their date, both limited to
 * the modes they were posted for. Posting and stopping change the state under the mutex, then wake
 * the loop. A pass in runOnce() fires timers, then performs; if neither had work it may wait and
 * then try both once more. run() repeats passes until it is stopped, out of time or idle, and
 * runPending() until a pass finds nothing. Actions are called with the mutex released, so they may
 * post, cancel or run the loop again.
 */
#include "DKFoundation/RunLoop.h"

#include "DKFoundation/DKError.h"

#include <algorithm>
#include <tuple>

namespace dk {

namespace {

// Static initialisers run on the thread that loads the library, which is the main
// thread for every executable of the suite.
const std::thread::id mainThreadID = std::this_thread::get_id();

} // namespace

RunLoop::RunLoop(Key key) : RunLoop(key, std::this_thread::get_id()) {}

RunLoop::RunLoop(Key, std::thread::id owner)
    : owner_(owner), clock_(Clock::system()), commonModeSet_{defaultMode, eventTrackingMode} {}

RunLoop::~RunLoop() {
    // Pending work may own objects whose destructors post or cancel; let them see
    // empty tables rather than a half-destroyed one.
    std::map<PerformID, PendingPerform> performs;
    // Both maps are declared outside the locked block, so the work they take over is destroyed
    // after the mutex is released.
    std::map<PerformID, PendingTimer> timers;
    {
        std::lock_guard guard(mutex_);
        performs.swap(performs_);
        timers.swap(timers_);
    }
}

std::shared_ptr<RunLoop> RunLoop::makeMain() { return std::make_shared<RunLoop>(Key{}, mainThreadID); }

RunLoop& RunLoop::main() {
    // Never destroyed: work still pending at exit must not run destructors late.
    static auto* const loop = new std::shared_ptr<RunLoop>(makeMain());
    return **loop;
}

// The main thread gets the main loop; any other thread gets its own on the first call, and its
// hold on that loop ends with the thread.
RunLoop& RunLoop::current() {
    if (std::this_thread::get_id() == mainThreadID) return main();
    thread_local const std::shared_ptr<RunLoop> loop = std::make_shared<RunLoop>(Key{});
    return *loop;
}

bool RunLoop::isCurrent() const { return owner_ == std::this_thread::get_id(); }

void RunLoop::requireOwnThread(const char* what) const {
    if (!isCurrent()) DK_FATAL(std::string(what) + " on a thread other than the run loop's own");
}

void RunLoop::setClock(std::shared_ptr<Clock> clock) {
    DK_ASSERT(clock != nullptr, "A run loop needs a clock");
    std::lock_guard guard(mutex_);
    clock_ = std::move(clock);
}

std::shared_ptr<Clock> RunLoop::clock() const {
    std::lock_guard guard(mutex_);
    return clock_;
}

RunLoop::TimePoint RunLoop::now() const { return clock()->now(); }

void RunLoop::addCommonMode(const Mode& mode) {
    requireOwnThread("Adding a common mode");
    DK_ASSERT(mode != commonModes, "The common modes are not a mode of their own");
    commonModeSet_.insert(mode);
}

bool RunLoop::isCommonMode(const Mode& mode) const { return commonModeSet_.count(mode) != 0; }

// The innermost mode when runs are nested, none when no pass is under way.
std::optional<RunLoop::Mode> RunLoop::currentMode() const {
    if (modeStack_.empty()) return std::nullopt;
    return modeStack_.back();
}

// An entry for the common modes stands for whichever modes are in the set at this moment, so a
// mode added later also covers work already posted.
bool RunLoop::matches(const std::vector<Mode>& modes, const Mode& mode) const {
    for (const auto& m : modes)
        if (m == mode || (m == commonModes && isCommonMode(mode))) return true;
    return false;
}

// MARK: Posting

RunLoop::PerformID RunLoop::post(std::optional<int> order, std::optional<TimePoint> fireDate, std::vector<Mode> modes,
                                 std::function<void()> action) {
    // Exactly one of order and fireDate must be set: an order makes a perform, otherwise the date
    // is read without a test.
    DK_ASSERT(action != nullptr, "A perform needs an action");
    PerformID id;
    std::function<void()> handler;
    {
        std::lock_guard guard(mutex_);
        // Ids rise with each post, shared by performs and timers. Sorting relies on this to break
        // ties, and runPerforms() to tell old work from new.
        id = nextID_++;
        if (order) performs_.emplace(id, PendingPerform{*order, std::move(modes), std::move(action)});
        else timers_.emplace(id, PendingTimer{*fireDate, std::move(modes), std::move(action)});
        // The flag remembers a post made while nobody waits, so the next wait of the same pass
        // returns at once rather than sleeping through it.
        wakeUpPending_ = true;
        // Copied under the lock and called after it, so the handler may itself post or stop.
        handler = wakeUpHandler_;
    }
    wakeCondition_.notify_all();
    if (handler) handler();
    return id;
}

RunLoop::PerformID RunLoop::perform(int order, std::vector<Mode> modes, std::function<void()> action) {
    return post(order, std::nullopt, std::move(modes), std::move(action));
}

RunLoop::PerformID RunLoop::performAfter(Seconds delay, std::vector<Mode> modes, std::function<void()> action) {
    // A negative delay counts as zero, which makes the timer due at once.
    if (delay.count() < 0) delay = Seconds(0);
    return post(std::nullopt, Clock::offset(now(), delay), std::move(modes), std::move(action));
}

// Gives false for an id that is unknown, already cancelled or already taken out to run, so an
// action that cancels itself gets false.
bool RunLoop::cancelPerform(PerformID id) {
    // The withdrawn action is destroyed outside the lock: it may own objects whose
    // destructors come back to this run loop.
    std::function<void()> withdrawn;
    {
        std::lock_guard guard(mutex_);
        if (auto it = performs_.find(id); it != performs_.end()) {
            withdrawn = std::move(it->second.action);
            performs_.erase(it);
        } else if (auto timer = timers_.find(id); timer != timers_.end()) {
            withdrawn = std::move(timer->second.action);
            timers_.erase(timer);
        } else {
            return false;
        }
    }
    return true;
}

void RunLoop::stop() {
    std::function<void()> handler;
    {
        std::lock_guard guard(mutex_);
        // Stays set until run() consumes it. A stop() before run() therefore ends that run after
        // its first pass, and meanwhile runOnce() does not wait.
        stopRequested_ = true;
        handler = wakeUpHandler_;
    }
    wakeCondition_.notify_all();
    if (handler) handler();
}

void RunLoop::setWakeUpHandler(std::function<void()> handler) {
    std::lock_guard guard(mutex_);
    wakeUpHandler_ = std::move(handler);
}

std::optional<RunLoop::TimePoint> RunLoop::nextTimerDeadline(const Mode& mode) const {
    std::lock_guard guard(mutex_);
    std::optional<TimePoint> earliest;
    for (const auto& [id, timer] : timers_)
        if (matches(timer.modes, mode) && (!earliest || timer.fireDate < *earliest)) earliest = timer.fireDate;
    return earliest;
}

bool RunLoop::hasPendingPerforms(const Mode& mode) const {
    std::lock_guard guard(mutex_);
    return std::any_of(performs_.begin(), performs_.end(),
                       [&](const auto& entry) { return matches(entry.second.modes, mode); });
}

// MARK: Running

bool RunLoop::fireTimers(const Mode& mode, bool announce) {
    if (announce) notify(Activity::beforeTimers, mode);
    std::vector<std::pair<TimePoint, PerformID>> due;
    {
        std::lock_guard guard(mutex_);
        // Reads the member directly, as clock() would lock the mutex already held here.
        const TimePoint now = clock_->now();
        for (const auto& [id, timer] : timers_)
            if (timer.fireDate <= now && matches(timer.modes, mode)) due.emplace_back(timer.fireDate, id);
    }
    // Earliest date first; timers with the same date fire in the order they were posted.
    std::sort(due.begin(), due.end());
    bool ran = false;
    for (const auto& [date, id] : due) {
        std::function<void()> action;
        {
            // An earlier action, or a nested pass, may have withdrawn or run it.
            std::lock_guard guard(mutex_);
            auto it = timers_.find(id);
            if (it == timers_.end()) continue;
            // Taken out of the table before it is called, so a nested pass inside the action
            // cannot run it a second time.
            action = std::move(it->second.action);
            timers_.erase(it);
        }
        action();
        ran = true;
    }
    return ran;
}

bool RunLoop::runPerforms(const Mode& mode, PerformID limit, bool announce) {
    if (announce) notify(Activity::beforeSources, mode);
    std::vector<std::tuple<int, PerformID>> pending;
    {
        std::lock_guard guard(mutex_);
        for (const auto& [id, perform] : performs_)
            if (id < limit && matches(perform.modes, mode)) pending.emplace_back(perform.order, id);
    }
    // Lowest order first, then the lowest id. Ids 1, 2 and 3 with orders 5, 0 and 0 run as 2, 3,
    // 1.
    std::sort(pending.begin(), pending.end());
    bool ran = false;
    for (const auto& [order, id] : pending) {
        std::function<void()> action;
        {
            std::lock_guard guard(mutex_);
            auto it = performs_.find(id);
            // Work listed above may be gone by now, cancelled or run by an earlier action of this
            // same pass.
            if (it == performs_.end()) continue;
            action = std::move(it->second.action);
            performs_.erase(it);
        }
        action();
        ran = true;
    }
    return ran;
}

RunLoop::RunResult RunLoop::runOnce(const Mode& mode, TimePoint deadline) {
    requireOwnThread("Running a run loop");
    DK_ASSERT(mode != commonModes, "A run loop cannot run in the common modes");
    modeStack_.push_back(mode);
    // Removes the mode on every way out, also when an action throws, so an outer pass finds its
    // own mode on top again.
    struct ModeScope {
        std::vector<Mode>& stack;
        ~ModeScope() { stack.pop_back(); }
    } modeScope{modeStack_};

    PerformID limit;
    {
        // Only performs posted before the pass began run in it: a perform posted
        // by this pass's own work waits for a coming pass.
        std::lock_guard guard(mutex_);
        limit = nextID_;
        // Cleared before any work runs. Clearing it just before the wait would lose a wake-up from
        // a post made by an observer or another thread in between.
        wakeUpPending_ = false;
    }
    notify(Activity::entry, mode);
    bool ran = fireTimers(mode, true);
    // The call stands to the left of the || so that performs run even when a timer already did.
    ran = runPerforms(mode, limit, true) || ran;
    RunResult result = ran ? RunResult::handled : RunResult::timedOut;

    if (!ran) {
        // Holding the pointer keeps this clock alive through the wait, even if setClock() replaces
        // it meanwhile.
        std::shared_ptr<Clock> clock = this->clock();
        bool wait;
        {
            std::lock_guard guard(mutex_);
            wait = !stopRequested_ && clock->now() < deadline;
        }
        if (wait) {
            notify(Activity::beforeWaiting, mode);
            {
                std::unique_lock lock(mutex_);
                TimePoint until = deadline;
                // Timers are looked at under the same lock the wait starts with, so one posted
                // before it is included and one posted later wakes it.
                for (const auto& [id, timer] : timers_)
                    if (matches(timer.modes, mode)) until = std::min(until, timer.fireDate);
                // A post for a different mode ends the wait too. The pass may then report timedOut
                // before the deadline, and run() checks the time itself before it gives up.
                clock->wait(lock, wakeCondition_, until, [this] { return wakeUpPending_ || stopRequested_; });
                // Renewed so that the perform that ended the wait runs in this pass and not in the
                // next.
                limit = nextID_;
            }
            notify(Activity::afterWaiting, mode);
            // The second round is not announced again; observers have just been told of the end of
            // the wait.
            ran = fireTimers(mode, false);
            ran = runPerforms(mode, limit, false) || ran;
            bool stopped;
            {
                std::lock_guard guard(mutex_);
                stopped = stopRequested_;
            }
            result = ran ? RunResult::handled : stopped ? RunResult::stopped : RunResult::timedOut;
        }
    }
    notify(Activity::exit, mode);
    return result;
}

RunLoop::RunResult RunLoop::run(const Mode& mode, TimePoint until) {
    for (;;) {
        const RunResult result = runOnce(mode, until);
        const std::shared_ptr<Clock> clock = this->clock();
        {
            std::lock_guard guard(mutex_);
            // Looked at after each pass, even one that did work. Clearing it means that one stop()
            // ends one run(): with nested runs, the innermost.
            if (stopRequested_) {
                stopRequested_ = false;
                return RunResult::stopped;
            }
        }
        if (clock->now() >= until) return RunResult::timedOut;
        // A clock moved by hand gets no closer to the deadline while the loop spins, so a pass
        // without work ends the run.
        if (result != RunResult::handled && !clock->advancesByItself()) return RunResult::idle;
    }
}

RunLoop::RunResult RunLoop::run() { return run(defaultMode, Clock::distantFuture()); }

std::size_t RunLoop::runPending(const Mode& mode) {
    // The far past as deadline keeps a pass from waiting. If A posts B, the first pass runs A, the
    // second B, the third finds nothing, and the result is 2. Work that keeps posting new performs
    // keeps this going.
    std::size_t passes = 0;
    while (runOnce(mode, Clock::distantPast()) == RunResult::handled) ++passes;
    return passes;
}

} // namespace dk
