// The icon document: new and opened documents, saving, membership of the model's
// members, and observation of its fields.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <DKFoundation/DKError.h>
#include <FacetryKit/IconDocument.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include "DocumentTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using Group = IconComposition::Group;

std::string fixture(const std::string& name) { return std::string(FACETRY_FIXTURES_DIR) + "/" + name; }

// Reads the package again on each call and builds a new document from it, so opening one path
// twice gives two documents with different ids.
std::shared_ptr<IconDocument> open(const std::string& path) {
    return IconDocument::make(IconDocument::ReadConfiguration{DKFileWrapper::read(path)});
}

// Every member of the composition, parents first.
std::vector<std::shared_ptr<FacetryDocumentMember>> membersOf(const std::shared_ptr<IconComposition>& composition) {
    std::vector<std::shared_ptr<FacetryDocumentMember>> members{composition};
    // Walks by index and reads size() afresh each time because the loop appends to the vector it
    // is walking; an iterator could be left dangling when the vector grows. With one group of two
    // layers the list grows from 1 to 2 to 4 members, level by level.
    for (size_t i = 0; i < members.size(); ++i)
        for (auto& child : members[i]->children()) members.push_back(child);
    return members;
}

class IconDocumentTest : public DocumentRunLoopTest {};

TEST_F(IconDocumentTest, ANewDocumentHoldsTheTemplate) {
    auto document = IconDocument::make();
    EXPECT_EQ(document->iconComposition()->snapshot(), IconComposition::templateSnapshot());
    EXPECT_EQ(document->sourceFileWrapper(), nullptr);
    EXPECT_EQ(document->changeGroupCount(), 0);
    EXPECT_EQ(document->undoManager(), nullptr);
    EXPECT_EQ(document->pendingUndoActionName(), std::nullopt);
    EXPECT_FALSE(document->isCoalescingUndoGroup());
    // The composition must point back to its document from the start, since its edits are counted
    // and grouped there.
    EXPECT_EQ(document->iconComposition()->document(), document);
    EXPECT_NE(IconDocument::make()->id(), document->id());
    EXPECT_EQ(IconDocument::readableContentTypes(), std::vector<std::string>{"com.tessaly.facetry.icon"});
    EXPECT_EQ(IconDocument::writableContentTypes(), IconDocument::readableContentTypes());
}

TEST_F(IconDocumentTest, OpenedEditedSavedAndReopenedEqual) {
    const auto document = open(fixture("all-properties.icon"));
    ASSERT_NE(document->sourceFileWrapper(), nullptr);
    const auto members = membersOf(document->iconComposition());
    // Makes sure the fixture has members below the composition. Otherwise the loop that follows
    // would check little more than the root.
    ASSERT_GT(members.size(), 2u);
    for (const auto& member : members) EXPECT_EQ(member->document(), document);
    EXPECT_NE(open(fixture("all-properties.icon"))->id(), document->id());

    const auto undoManager = std::make_shared<dk::UndoManager>();
    document->setUndoManager(undoManager);
    const auto before = document->snapshot(IconDocument::facetryIcon);
    const auto group = document->iconComposition()->groups().front();
    group->setName("Renamed");
    document->iconComposition()->setImplicitAssetMirroring(false);
    // Ends the undo group that the rename and the mirroring change share, so the edits are
    // complete before the snapshot is taken.
    document->closeCoalescingUndoGroups();
    const auto edited = document->snapshot(IconDocument::facetryIcon);
    EXPECT_NE(edited, before);

    // The process id keeps test runs that overlap from writing to the same folder. Removing the
    // path first clears anything an earlier run with the same id left there.
    const auto folder =
        std::filesystem::temp_directory_path() / ("facetrykit-document-" + std::to_string(::getpid()) + ".icon");
    std::filesystem::remove_all(folder);
    // Writes from the snapshot passed in and not from the live model, which is what allows the
    // group to be renamed again afterwards.
    document->fileWrapper(edited, {})->write(folder.string());
    // Edits after the snapshot stay out of it.
    group->setName("Later");
    document->closeCoalescingUndoGroups();
    EXPECT_EQ(document->fileWrapper(edited, {})->fileWrappers()->size(), 2u);

    const auto reopened = open(folder.string());
    // Deleted before the checks, so a failed one leaves nothing on disk. It also means that the
    // reopened document has to answer from what it has already read.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(reopened->snapshot(IconDocument::facetryIcon), edited);
    EXPECT_EQ(reopened->iconComposition()->groups().front()->name(), "Renamed");

    // Saving twice without edits gives two separate but equal packages.
    const auto once = reopened->fileWrapper(reopened->snapshot(IconDocument::facetryIcon), {});
    const auto twice = reopened->fileWrapper(reopened->snapshot(IconDocument::facetryIcon), {});
    // Compares the wrappers by identity, while the next check parses both and compares their
    // contents.
    EXPECT_NE(once, twice);
    EXPECT_EQ(IconComposition::Snapshot::fromSerialization(*once),
              IconComposition::Snapshot::fromSerialization(*twice));
}

TEST_F(IconDocumentTest, APackageWithoutItsManifestOpensNoDocument) {
    const auto empty = DKFileWrapper::directory({});
    try {
        // An exception of another type would not be caught below and would fail the test as well.
        // The message is matched in full, curly quotes included.
        IconDocument::make(IconDocument::ReadConfiguration{empty});
        FAIL() << "opened";
    } catch (const DKError& error) {
        EXPECT_EQ(error.localizedDescription(), "Missing required \u201Cicon.json\u201D file.");
    }
}

TEST_F(IconDocumentTest, EqualWritesDoNotNotify) {
    auto document = IconDocument::make();
    const auto undoManager = std::make_shared<dk::UndoManager>();
    // The rows run in order on one document and build on each other: setting the undo manager
    // notifies the first time, and the same write in the next row does not. Moving a row can
    // change the counts expected after it.
    struct Case {
        const char* key;
        std::function<void()> write;
        int notifications;
    };
    const auto composition = document->iconComposition();
    // Registering a listener and cancelling it each change the list, hence 2 for that row. The
    // mirroring rows flip the current value so that every write is a real change; a 0 there means
    // the observed field stayed the same, not that the write was skipped.
    const Case cases[] = {
        {"undoManager", [&] { document->setUndoManager(undoManager); }, 1},
        {"undoManager", [&] { document->setUndoManager(undoManager); }, 0},
        {"iconComposition", [&] { document->setIconComposition(composition); }, 0},
        {"pendingUndoActionName", [&] { document->setPendingUndoActionName("Move"); }, 1},
        {"pendingUndoActionName", [&] { document->setPendingUndoActionName("Move"); }, 0},
        {"pendingUndoActionName", [&] { document->setPendingUndoActionName(std::nullopt); }, 1},
        {"undoListeners", [&] { document->registerUndoListener([](const IconDocument::MemberSet&) {}).cancel(); }, 2},
        // The first change opens a group and counts it; later ones join it.
        {"changeGroupCount", [&] { composition->setImplicitAssetMirroring(!composition->implicitAssetMirroring()); },
         1},
        {"changeGroupCount", [&] { composition->setImplicitAssetMirroring(!composition->implicitAssetMirroring()); },
         0},
        // The composition is already among the group's members.
        {"coalescedModifiedMembersInCurrentUndoGroup",
         [&] { composition->setImplicitAssetMirroring(!composition->implicitAssetMirroring()); }, 0},
        {"sourceFileWrapper", [&] { composition->setImplicitAssetMirroring(!composition->implicitAssetMirroring()); },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        int notifications = 0;
        // Observes just the key of this row. The token is cancelled before the pass ends because
        // the callback refers to a counter that goes out of scope with it.
        auto token = document->observe(c.key, [&] { ++notifications; });
        c.write();
        token->cancel();
        EXPECT_EQ(notifications, c.notifications);
    }
    // The mirroring rows leave one undo group open between them, so it is closed before the
    // document goes away.
    document->closeCoalescingUndoGroups();
}

TEST_F(IconDocumentTest, AMemberRemovedFromTheDocumentNoLongerReachesIt) {
    auto document = IconDocument::make();
    const auto undoManager = std::make_shared<dk::UndoManager>();
    document->setUndoManager(undoManager);
    const auto composition = document->iconComposition();
    auto kept = Group::make("Kept");
    // Given a layer before it joins the composition, so the test also covers a subtree that enters
    // and leaves the document as a whole.
    auto removed = Group::make("Removed", {IconComposition::Layer::make("Inside")});
    composition->appendGroups({kept, removed});
    document->closeCoalescingUndoGroups();
    ASSERT_EQ(removed->layers().front()->document(), document);

    composition->removeGroup(removed);
    // Closes the group that holds the removal. If an edit of the removed group still reached the
    // document, it would now have to open a new group and raise the count, so the checks below
    // would notice.
    document->closeCoalescingUndoGroups();
    EXPECT_EQ(removed->document(), nullptr);
    EXPECT_EQ(removed->layers().front()->document(), nullptr);
    // Taken after the removal has been counted, as the baseline for both the removed group and the
    // replaced composition.
    const auto count = document->changeGroupCount();
    removed->setName("Edited outside");
    removed->layers().front()->setName("Edited outside");
    EXPECT_EQ(document->changeGroupCount(), count);
    EXPECT_FALSE(document->isCoalescingUndoGroup());

    // A replaced composition leaves the document the same way.
    auto replacement = makeIconCompositionFromTemplate();
    // Replacing the composition detaches the old one with everything under it, so `kept` loses its
    // document without being removed itself. The count still equals the baseline, so the
    // replacement adds no change group either.
    document->setIconComposition(replacement);
    EXPECT_EQ(replacement->document(), document);
    EXPECT_EQ(kept->document(), nullptr);
    kept->setName("Edited outside");
    EXPECT_EQ(document->changeGroupCount(), count);
}

} // namespace
} // namespace facetry
