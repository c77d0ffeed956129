/*
 * Adapts commit observers and the thread's transaction to what shared surface groups ask for: a
 * marker for a commit, and a hook that defers work until the commit.
 */
#include "presentation/SurfaceCommitMarker.h"

namespace QX::Presentation {

refcounted_ptr<QX::CommitMarker> SurfaceCommitMarker::current(const std::shared_ptr<LayerContext>& context) {
    return refcounted_ptr<QX::CommitMarker>::adopt(
        new SurfaceCommitMarker(Presentation::CommitMarker::Observer::get(context)));
}

uint64_t SurfaceCommitMarker::commit_id() const {
    const uint32_t id = observer_->commit_id();
    return id == Presentation::CommitMarker::Observer::unrecorded ? 0 : id;
}

SharedSurfaceGroup::TransactionHook shared_surface_transaction_hook() {
    return [](std::function<void()> commit_handler) {
        auto& transaction = Transaction::current();
        // Tested first because add_commit_handler runs a handler at once when its phase has been
        // reached; on false the handler is dropped uncalled.
        if (!transaction.phase_less_than(Transaction::committing)) return false;
        transaction.add_commit_handler(Transaction::committing, std::move(commit_handler));
        return true;
    };
}

} // namespace QX::Presentation
