/*
 * Merges repeated requests into one run of a block on the current thread's run loop. A coalescer
 * schedules by making a Token, a single-use request that posts a callback to the loop in the
 * default mode. When the loop runs it, the token calls back into the coalescer, which forgets the
 * token and runs the block. Cancelling withdraws the posted callback, and rescheduling cancels and
 * then starts over with a new token.
 */
#include "DKFoundation/RunLoop.h"

#include "DKFoundation/DKError.h"

#include <utility>

namespace dk {

// MARK: Token

RunLoop::Token::Token(Kind kind, std::function<void()> body)
    : runLoop_(RunLoop::current().shared_from_this()), runLoopIdentity_(&RunLoop::current()), body_(std::move(body)),
      kind_(kind) {}

void RunLoop::Token::requestOrdered(int order, std::shared_ptr<const void> keepAlive) {
    DK_ASSERT(kind_ == Kind::order, "A token of the time kind cannot run at an order");
    request(order, std::nullopt, std::move(keepAlive));
}

void RunLoop::Token::requestAfter(Seconds delay, std::shared_ptr<const void> keepAlive) {
    DK_ASSERT(kind_ == Kind::time, "A token of the order kind cannot run after a delay");
    request(std::nullopt, delay, std::move(keepAlive));
}

void RunLoop::Token::request(std::optional<int> order, std::optional<Seconds> delay,
                             std::shared_ptr<const void> keepAlive) {
    DK_ASSERT(!request_ && !ran_ && !canceled_, "A token requests its run only once");
    // Locking the weak pointer gives null for a token without a shared owner, so the assertion can
    // report it; shared_from_this() would throw.
    auto self = weak_from_this().lock();
    DK_ASSERT(self != nullptr, "A run-loop token must be owned by a shared pointer");
    auto loop = runLoop_.lock();
    DK_ASSERT(loop != nullptr, "The run loop of a token has gone");
    // The posted callback owns the token, which therefore survives even when its maker drops it
    // before or during the run.
    auto callback = [self = std::move(self), keepAlive = std::move(keepAlive)] { self->fire(); };
    request_ = order ? loop->perform(*order, {RunLoop::defaultMode}, std::move(callback))
                     : loop->performAfter(*delay, {RunLoop::defaultMode}, std::move(callback));
}

void RunLoop::Token::fire() {
    if (ran_) DK_FATAL("");
    // Set before the body runs, so that a cancel() from inside the body returns without going to
    // the loop.
    ran_ = true;
    if (!canceled_ && body_) body_();
}

void RunLoop::Token::cancel() {
    // A token may be cancelled just on the thread whose run loop it was made for.
    if (&RunLoop::current() != runLoopIdentity_) DK_FATAL("");
    canceled_ = true;
    if (ran_) return;
    if (auto id = std::exchange(request_, std::nullopt))
        if (auto loop = runLoop_.lock()) loop->cancelPerform(*id);
}

// MARK: Coalescer

std::shared_ptr<RunLoop::Coalescer> RunLoop::Coalescer::make(Delay delay, std::function<void()> block) {
    return std::make_shared<Coalescer>(MakeKey{}, delay, std::move(block));
}

RunLoop::Coalescer::Coalescer(MakeKey, Delay delay, std::function<void()> block)
    : delay_(delay), block_(std::move(block)) {
    DK_ASSERT(block_ != nullptr, "A coalescer needs a block");
}

void RunLoop::Coalescer::scheduleCoalescing() {
    // Requests made while one is pending do not move it. With a delay of 0.5 s, calls at 0 and 0.3
    // s give one run due at 0.5 s; rescheduleCoalescing() at 0.3 s would make it 0.8 s.
    if (scheduledPerformer_) return;
    // The token reaches the coalescer weakly; the pending request itself keeps the
    // coalescer alive until it has run or been withdrawn, so no cycle outlives it.
    auto token = std::make_shared<Token>(delay_.kind, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->fire();
    });
    auto keepAlive = shared_from_this();
    if (delay_.kind == Token::Kind::order) token->requestOrdered(delay_.orderValue, std::move(keepAlive));
    else token->requestAfter(Seconds(delay_.seconds), std::move(keepAlive));
    scheduledPerformer_ = std::move(token);
    status_ = Status::scheduled;
}

void RunLoop::Coalescer::cancelCoalescing() {
    if (auto token = std::exchange(scheduledPerformer_, nullptr)) token->cancel();
    status_ = Status::idle;
}

void RunLoop::Coalescer::rescheduleCoalescing() {
    cancelCoalescing();
    scheduleCoalescing();
}

void RunLoop::Coalescer::fire() {
    // Cleared before the block runs, so that a request from inside the block posts a new run
    // instead of being dropped as already pending.
    scheduledPerformer_ = nullptr;
    status_ = Status::running;
    block_();
    // Idle even when the block requested another run: that run is pending all the
    // same, as scheduledPerformer shows.
    status_ = Status::idle;
}

} // namespace dk
