#pragma once

// The commit-deadline observer serving the shared surface groups: their commit markers,
// and the hook through which they batch a transaction's requests.

#include "presentation/CommitMarker.h"
#include "surface/SharedSurfaceGroup.h"

#include <memory>

namespace QX::Presentation {

// The observer as a shared surface group sees it: a subsurface shown in a transaction is
// drawn over again only once the commit that showed it counts as displayed.
class SurfaceCommitMarker final : public QX::CommitMarker {
public:
    explicit SurfaceCommitMarker(Presentation::CommitMarker::Observer* observer) : observer_(observer) {}
    // The marker of the calling thread's current transaction for the context.
    static refcounted_ptr<QX::CommitMarker> current(const std::shared_ptr<LayerContext>& context);

    bool test_displayed(bool wait) override { return observer_->test_displayed(wait, -1); }
    // 0 until the commit is recorded.
    uint64_t commit_id() const override;
    const void* context() const override { return observer_->context().get(); }
    Presentation::CommitMarker::Observer& observer() const { return *observer_; }

private:
    refcounted_ptr<Presentation::CommitMarker::Observer> observer_;
};

// The hook through which shared surface groups batch the requests of the calling thread's
// transaction: the handler runs when it commits. False once it is committing, when the group
// draws at once.
SharedSurfaceGroup::TransactionHook shared_surface_transaction_hook();

} // namespace QX::Presentation
