#pragma once

// Whether the frame committed in one transaction has been displayed yet. A region of a
// shared surface is reused only once the frames shown from it count as displayed: when the
// layer context confirms the commit that showed them, or at the latest when a deadline
// after that commit has passed.

#include "base/Refcount.h"
#include "presentation/Transaction.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace QX::Presentation {

class CommitMarker {
public:
    class Observer : public Refcount<Observer> {
    public:
        static constexpr uint32_t unrecorded = 0xFFFFFFFFu;

        // The observer of the calling thread's current transaction for the context; the
        // transaction keeps it (borrowed).
        static Observer* get(const std::shared_ptr<Presentation::LayerContext>& context);

        explicit Observer(std::shared_ptr<Presentation::LayerContext> context);

        // Reads the context's commit number and sets the deadline from now.
        void record_commit();
        // now < 0 reads the media clock.
        bool test_displayed(bool wait, double now);

        const std::shared_ptr<Presentation::LayerContext>& context() const { return context_; }
        uint32_t commit_id() const;
        double deadline() const;

    private:
        std::shared_ptr<Presentation::LayerContext> context_;
        double deadline_ = 0;
        mutable std::mutex lock_;
        uint32_t commit_id_ = unrecorded;
        std::atomic<bool> displayed_{false};
    };

    // The observers of one transaction, one per context.
    class ObserverArray {
    public:
        Observer* get(const std::shared_ptr<Presentation::LayerContext>& context);
        ~ObserverArray();

    private:
        std::vector<refcounted_ptr<Observer>> observers_;
    };

    static constexpr const char* transaction_key = "com.tessaly.Vantrel.QXCommitMarkers";

    // Seconds after a commit at which its frame counts as displayed whatever the context
    // says: the switch QX_COMMIT_DEADLINE, else 1/15 in single precision.
    static double commit_deadline();

    CommitMarker() = default;
    explicit CommitMarker(Observer* observer) : observer_(observer) {}
    Observer* observer() const { return observer_.get(); }

private:
    refcounted_ptr<Observer> observer_;
};

} // namespace QX::Presentation
