/*
 * Decides when the frame of a transaction counts as displayed. The first request for a context
 * within a transaction makes an observer, stored with that transaction, which takes the context's
 * commit number and a deadline once the post-commit phase is reached. Later polls and waits work
 * from that pair, which lock_ guards, and a positive answer is latched.
 */
#include "presentation/CommitMarker.h"

#include "base/Config.h"
#include "presentation/MediaClock.h"

#include <DKFoundation/DKLog.h>

#include <cstdio>

namespace QX::Presentation {

namespace {

const DKLog& shared_surface_log() {
    static const DKLog log("com.tessaly.vantrel", "SharedSurface");
    return log;
}

template <typename... Args>
void log_info(const char* format, Args... args) {
    if (!shared_surface_log().isEnabled(DKLogLevel::info)) return;
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    shared_surface_log().log(DKLogLevel::info, text);
}

} // namespace

double CommitMarker::commit_deadline() {
    // Read on the first call and then kept, so a later change of the switch has no effect.
    static const double deadline = double(debug_float("QX_COMMIT_DEADLINE").value_or(1.0f / 15.0f));
    return deadline;
}

CommitMarker::Observer* CommitMarker::Observer::get(const std::shared_ptr<Presentation::LayerContext>& context) {
    auto& transaction = Presentation::Transaction::current();
    // The cast is unchecked, so nothing but an ObserverArray may be stored under this key.
    auto array = std::static_pointer_cast<ObserverArray>(transaction.value(transaction_key));
    if (!array) {
        array = std::make_shared<ObserverArray>();
        transaction.set_value(transaction_key, array);
    }
    return array->get(context);
}

CommitMarker::Observer* CommitMarker::ObserverArray::get(const std::shared_ptr<Presentation::LayerContext>& context) {
    for (const auto& observer : observers_)
        if (observer->context() == context) return observer.get();
    observers_.push_back(refcounted_ptr<Observer>::adopt(new Observer(context)));
    return observers_.back().get();
}

CommitMarker::ObserverArray::~ObserverArray() = default;

CommitMarker::Observer::Observer(std::shared_ptr<Presentation::LayerContext> context) : context_(std::move(context)) {
    auto& transaction = Presentation::Transaction::current();
    if (transaction.phase_less_than(Presentation::Transaction::post_commit)) {
        // The handler holds its own reference, so the observer lives until its commit is recorded
        // even if the array goes first.
        refcounted_ptr<Observer> self(this);
        transaction.add_commit_handler(Presentation::Transaction::post_commit,
                                       [self] { const_cast<Observer*>(self.get())->record_commit(); });
    } else {
        record_commit();
    }
}

void CommitMarker::Observer::record_commit() {
    const uint32_t id = context_ ? context_->current_commit_id() : 0;
    const double deadline = Presentation::media_time() + commit_deadline();
    {
        std::lock_guard lock(lock_);
        commit_id_ = id;
        deadline_ = deadline;
    }
    log_info("%p: marked %u (%f)", static_cast<void*>(context_.get()), id, deadline);
}

uint32_t CommitMarker::Observer::commit_id() const {
    std::lock_guard lock(lock_);
    return commit_id_;
}

double CommitMarker::Observer::deadline() const {
    std::lock_guard lock(lock_);
    return deadline_;
}

bool CommitMarker::Observer::test_displayed(bool wait, double now) {
    if (displayed_.load(std::memory_order_relaxed)) return true;
    std::unique_lock lock(lock_);
    const uint32_t id = commit_id_;
    // Until record_commit has run there is no commit to wait for, so even a waiting call returns
    // false at once.
    if (id == unrecorded) return false;
    if (now < 0) now = Presentation::media_time();
    const double remaining = deadline_ - now;
    const double deadline = deadline_;
    // Released before the wait, which would otherwise hold up record_commit and the getters.
    lock.unlock();
    const char* outcome;
    bool displayed;
    if (remaining <= 0) {
        displayed = true;
        outcome = "deadline-passed";
    } else {
        const bool done = context_ && context_->wait_for_commit(id, wait ? remaining : 0);
        // A wait is limited to the time left, so the frame counts as displayed after it even if
        // unconfirmed. With a deadline of 10.06 and now at 10.05, a wait gets 0.01 s, while a poll
        // gets 0 and stays false unless the commit is done.
        displayed = done || wait;
        outcome = done ? "done" : "in-flight";
    }
    if (displayed) displayed_.store(true, std::memory_order_relaxed);
    log_info("%p: %s for %u -> %s (%f vs %f)", static_cast<void*>(context_.get()), wait ? "waited" : "tested", id,
             outcome, now, deadline);
    return displayed;
}

} // namespace QX::Presentation
