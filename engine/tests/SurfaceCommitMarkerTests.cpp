// The commit-deadline observer serving the shared surface groups: its commit id and
// context, its answer as the groups test it, and the transaction hook that batches their
// requests.

#include "PresentationSupport.h"
#include "presentation/SurfaceCommitMarker.h"

#include <gtest/gtest.h>

#include <memory>

using namespace QX::Presentation;

TEST(SurfaceCommitMarker, ServesTheGroupsWithTheObserversAnswer) {
    qxtest::ManualPresentationClock clock; // no commit deadline passes meanwhile
    auto context = std::make_shared<qxtest::TestLayerContext>();
    auto marker = SurfaceCommitMarker::current(context);
    EXPECT_EQ(marker->commit_id(), 0u) << "not recorded before the commit";
    EXPECT_FALSE(marker->test_displayed(false));
    EXPECT_EQ(marker->context(), context.get());
    EXPECT_EQ(SurfaceCommitMarker::current(context)->commit_id(), 0u);
    Transaction::current().commit();
    EXPECT_EQ(marker->commit_id(), 7u);
    EXPECT_FALSE(QX::SharedSurfaceGroup::test_markers({marker}));
    context->displayed = true;
    EXPECT_TRUE(QX::SharedSurfaceGroup::test_markers({marker}));
}

TEST(SurfaceCommitMarker, TheHookBatchesUntilTheTransactionCommits) {
    qxtest::ManualPresentationClock clock; // no commit deadline passes meanwhile
    auto hook = shared_surface_transaction_hook();
    int ran = 0;
    ASSERT_TRUE(hook([&] { ++ran; }));
    EXPECT_EQ(ran, 0);
    Transaction::current().commit();
    EXPECT_EQ(ran, 1);
}
