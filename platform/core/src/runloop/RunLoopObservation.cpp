/*
 * Lets code register callbacks that a run loop calls when it reports an activity in a mode.
 * Registrations sit in one list per mode; notify copies the matching entries, sorts them and then
 * calls them, so a callback may add or remove observers meanwhile. Adding and removing must happen
 * on the loop's own thread. observe hands back an Observation, which must be cancelled before it
 * is released.
 */
#include "DKFoundation/RunLoop.h"

#include "DKFoundation/DKError.h"

#include <algorithm>

namespace dk {

RunLoop::Observer::Observer(Activities activities, bool repeats, int order, Callback callback)
    : activities_(activities), repeats_(repeats), order_(order), callback_(std::move(callback)) {
    // Checks the member, because the parameter has already been moved from.
    DK_ASSERT(callback_ != nullptr, "A run-loop observer needs a callback");
}

// Clears only the flag: notify skips the observer from now on, and its entry goes when a later
// notification collects that mode.
void RunLoop::Observer::invalidate() { valid_ = false; }

void RunLoop::addObserver(const std::shared_ptr<Observer>& observer, const Mode& mode) {
    requireOwnThread("Adding a run-loop observer");
    DK_ASSERT(observer != nullptr, "Expected value to be non-nil");
    if (!observer->isValid()) return;
    auto& entries = observers_[mode];
    for (const auto& entry : entries)
        if (entry.observer == observer) return;
    // Each registration gets its own flag, so re-adding an observer during a notification does not
    // revive the removed copy that notify still holds.
    entries.push_back({observer, observerSequence_++, std::make_shared<bool>(true)});
}

void RunLoop::removeObserver(const std::shared_ptr<Observer>& observer, const Mode& mode) {
    requireOwnThread("Removing a run-loop observer");
    auto found = observers_.find(mode);
    if (found == observers_.end()) return;
    auto& entries = found->second;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->observer == observer) {
            // A notification under way holds a copy of the entry; the flag keeps it
            // from calling an observer removed by an earlier callback.
            *it->registered = false;
            entries.erase(it);
            return;
        }
    }
}

std::shared_ptr<RunLoop::Observation> RunLoop::observe(Activities activities, bool repeats, int order, const Mode& mode,
                                                       std::function<void(Activity)> callback) {
    // Checked here because the lambda below is never null: the Observer's own check would pass
    // even for an empty callback.
    DK_ASSERT(callback != nullptr, "A run-loop observer needs a callback");
    auto observer = std::make_shared<Observer>(activities, repeats, order,
                                               [callback = std::move(callback)](Observer&, Activity activity) {
                                                   callback(activity);
                                               });
    addObserver(observer, mode);
    return std::make_shared<Observation>(*this, std::move(observer), mode);
}

void RunLoop::notify(Activity activity, const Mode& mode) {
    const auto bit = static_cast<Activities>(activity);
    std::vector<ObserverEntry> interested;
    auto collect = [&](const Mode& key) {
        auto found = observers_.find(key);
        if (found == observers_.end()) return;
        auto& entries = found->second;
        // Invalidated one-shot observers leave here, on the next notification.
        std::erase_if(entries, [](const ObserverEntry& entry) {
            if (entry.observer->isValid()) return false;
            *entry.registered = false;
            return true;
        });
        for (const auto& entry : entries)
            if (entry.observer->activities() & bit) interested.push_back(entry);
    };
    collect(mode);
    if (isCommonMode(mode)) collect(commonModes);
    if (interested.empty()) return;
    // std::sort is not stable, so the sequence settles ties: observers added with orders 5, -1, 5
    // run as second, first, third.
    std::sort(interested.begin(), interested.end(), [](const ObserverEntry& a, const ObserverEntry& b) {
        if (a.observer->order() != b.observer->order()) return a.observer->order() < b.observer->order();
        return a.sequence < b.sequence;
    });
    for (const auto& entry : interested) {
        Observer& observer = *entry.observer;
        if (!*entry.registered || !observer.isValid()) continue;
        // A one-shot observer is gone before its callback runs, so the callback may
        // add a fresh one without it firing in this same notification.
        if (!observer.repeats()) observer.invalidate();
        observer.callback_(observer, activity);
    }
}

// shared_from_this keeps the loop alive for cancel, and needs the loop to be owned by a
// shared_ptr.
RunLoop::Observation::Observation(RunLoop& runLoop, std::shared_ptr<Observer> observer, Mode mode)
    : runLoop_(runLoop.shared_from_this()), observer_(std::move(observer)), mode_(std::move(mode)) {}

RunLoop::Observation::~Observation() {
    if (!stopped_) DK_FATAL("A run-loop observation was released without being cancelled");
}

// Must be called exactly once, even after a one-shot observer has fired; removeObserver does
// nothing if the entry has already gone.
void RunLoop::Observation::cancel() {
    if (!runLoop_->isCurrent()) DK_FATAL("A run-loop observation was cancelled on another run loop");
    if (stopped_) DK_FATAL("Already canceled");
    stopped_ = true;
    runLoop_->removeObserver(observer_, mode_);
}

} // namespace dk
