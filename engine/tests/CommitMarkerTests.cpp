// The commit-deadline observer: when the commit is recorded, the deadline, the context's
// answer before it, and the sticky displayed state.

#include "presentation/CommitMarker.h"
#include "presentation/MediaClock.h"

#include <DKFoundation/Clock.h>

#include <gtest/gtest.h>

#include <memory>

using namespace QX;
using namespace QX::Presentation;

namespace {

// A context with a fixed commit number and a preset answer. It counts the questions and keeps the
// last one, so the tests can prove that an answer was reached without asking.
class CountingContext final : public LayerContext {
public:
    uint32_t current_commit_id() const override { return commit; }
    bool wait_for_commit(uint32_t id, double timeout) override {
        ++asked;
        last_id = id;
        last_timeout = timeout;
        return done;
    }
    uint32_t commit = 41;
    bool done = false;
    int asked = 0;
    uint32_t last_id = 0;
    // Starts at -1 because 0 is a real time-out that a test expects to see.
    double last_timeout = -1;
};

class CommitMarkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock stands still at 100 seconds, which makes the expected deadlines exact.
        clock = std::make_shared<dk::ManualClock>(dk::Clock::TimePoint{} + std::chrono::seconds(100));
        set_media_clock(clock);
    }
    void TearDown() override {
        // Commits what the test left open while the clock and context still exist, so no handler
        // carries over into the next test.
        Transaction::current().commit();
        set_media_clock(nullptr);
    }
    std::shared_ptr<dk::ManualClock> clock;
    std::shared_ptr<CountingContext> context = std::make_shared<CountingContext>();
};

TEST_F(CommitMarkerTest, RecordsTheCommitAfterTheTransactionAndTestsAgainstTheDeadline) {
    QX::Presentation::CommitMarker::Observer* observer = QX::Presentation::CommitMarker::Observer::get(context);
    // Two subsurfaces of one context in one transaction share the observer.
    EXPECT_EQ(QX::Presentation::CommitMarker::Observer::get(context), observer);
    QX::Presentation::CommitMarker marker(observer);
    EXPECT_EQ(observer->commit_id(), QX::Presentation::CommitMarker::Observer::unrecorded);
    EXPECT_FALSE(observer->test_displayed(false, -1)); // not recorded: false, nothing asked
    EXPECT_EQ(context->asked, 0);

    Transaction::current().commit();
    EXPECT_EQ(observer->commit_id(), 41u);
    // The offset is 1.0f / 15.0f widened to double, slightly more than a true fifteenth, so the
    // comparison needs this exact constant.
    EXPECT_DOUBLE_EQ(observer->deadline(), 100.0 + 0.06666667014360428);
    EXPECT_EQ(QX::Presentation::CommitMarker::commit_deadline(), double(1.0f / 15.0f));

    // Before the deadline, without waiting: the context's answer, with time-out 0.
    EXPECT_FALSE(observer->test_displayed(false, 100.01));
    EXPECT_EQ(context->asked, 1);
    EXPECT_EQ(context->last_id, 41u);
    EXPECT_EQ(context->last_timeout, 0);
    // Waiting reports displayed even when the wait times out.
    EXPECT_TRUE(marker.observer()->test_displayed(true, 100.02));
    // At 100.02 the wait may last just the rest of the time to the deadline, about 0.0467 seconds.
    EXPECT_NEAR(context->last_timeout, 0.06666667014360428 - 0.02, 1e-12);
    // Sticky: later tests ask nothing.
    EXPECT_TRUE(observer->test_displayed(false, 100.03));
    // One question came from the poll and one from the wait; the third test added none.
    EXPECT_EQ(context->asked, 2);
}

TEST_F(CommitMarkerTest, PastTheDeadlineNeedsNoAnswer) {
    QX::Presentation::CommitMarker marker(QX::Presentation::CommitMarker::Observer::get(context));
    Transaction::current().commit();
    // 100.07 lies past the deadline of about 100.0667, so time alone settles it, though the
    // context would still answer false.
    EXPECT_TRUE(marker.observer()->test_displayed(false, 100.07));
    EXPECT_EQ(context->asked, 0);
}

TEST_F(CommitMarkerTest, MadeAfterTheCommitItRecordsAtOnce) {
    QX::Presentation::CommitMarker::Observer* observer = nullptr;
    Transaction::current().add_commit_handler(Transaction::post_commit, [&] {
        // The handler runs after the commit, so the observer can't wait for this transaction and
        // must take the commit number straight away.
        observer = QX::Presentation::CommitMarker::Observer::get(context);
        EXPECT_EQ(observer->commit_id(), 41u);
    });
    Transaction::current().commit();
    // Shows that the handler ran; otherwise the check inside it would have been skipped silently.
    ASSERT_NE(observer, nullptr);
}

TEST_F(CommitMarkerTest, ContextAnswersDone) {
    QX::Presentation::CommitMarker marker(QX::Presentation::CommitMarker::Observer::get(context));
    Transaction::current().commit();
    context->done = true;
    // A plain poll before the deadline reports displayed once the context says so.
    EXPECT_TRUE(marker.observer()->test_displayed(false, -1));
    EXPECT_EQ(context->asked, 1);
}

} // namespace
