/*
 * Tells interested code that a pasteboard's content has changed, by comparing its change count
 * with the last one seen whenever a watched local event arrives. make() ties construction to the
 * event monitor, whose callback calls handleWatchedEvent; a new count is then stored under
 * changeCountKey, the key that dependents observe. The monitor's token is kept so that the
 * destructor can cancel it.
 */
#include <FacetryKit/PasteboardObserver.h>

#include <utility>

namespace facetry {

PasteboardObserver& PasteboardObserver::shared() {
    // A function-local static: made once, also when first asked from two threads.
    static const std::shared_ptr<PasteboardObserver> observer = make(DKPasteboard::general());
    return *observer;
}

std::shared_ptr<PasteboardObserver> PasteboardObserver::make(std::shared_ptr<DKPasteboard> pasteboard) {
    auto observer = std::make_shared<PasteboardObserver>(MakeKey(), std::move(pasteboard));
    // The callback holds the observer weakly: a strong reference would keep it alive through its
    // own monitor, and the destructor that cancels the monitor would not run.
    std::weak_ptr<PasteboardObserver> weak = observer;
    observer->setToken(DKEventMonitor::addLocalMonitor(watchedEvents, [weak](DKEventType) {
        if (auto alive = weak.lock()) alive->handleWatchedEvent();
    }));
    return observer;
}

PasteboardObserver::PasteboardObserver(MakeKey, std::shared_ptr<DKPasteboard> pasteboard)
    : observedPasteboard_(std::move(pasteboard)) {}

PasteboardObserver::~PasteboardObserver() {
    if (token_) token_->cancel();
}

void PasteboardObserver::setObservedPasteboard(std::shared_ptr<DKPasteboard> pasteboard) {
    // Two handles count as the same pasteboard when their names match, and null equals only null.
    storeObserved<std::shared_ptr<DKPasteboard>>(observedPasteboardKey, observedPasteboard_, std::move(pasteboard), {},
                                                 [](const std::shared_ptr<DKPasteboard>& a,
                                                    const std::shared_ptr<DKPasteboard>& b) {
                                                     return a == b || (a && b && a->name() == b->name());
                                                 });
}

void PasteboardObserver::setToken(std::shared_ptr<DKEventMonitor::Token> token) {
    announceChange(tokenKey, [&] { token_ = std::move(token); });
}

void PasteboardObserver::handleWatchedEvent() {
    // Events that leave the count unchanged, and an absent pasteboard, end here without an
    // announcement.
    if (!observedPasteboard_ || observedPasteboard_->changeCount() == changeCount_) return;
    setChangeCount(observedPasteboard_->changeCount());
}

void PasteboardObserver::setChangeCount(std::int64_t count) { storeObserved(changeCountKey, changeCount_, count); }

std::shared_ptr<DKObject::KVOToken> PasteboardObserver::establishPasteboardContentDependency(
    std::function<void()> onChange) {
    auto& observer = shared();
    return observer.observe(changeCountKey, std::move(onChange));
}

} // namespace facetry
