// The display list's own layers (their state on the list's stack), the animation sequencer
// of its current layer, and the debug seed it draws.

#include <Vantrel/QXAnimationSequencer.h>
#include <Vantrel/QXDisplayList.h>

#include "DebugSeed.h"
#include "animation/Sequencer.h"
#include "displaylist/Contents.h"
#include "displaylist/Layer.h"
#include "displaylist/LayerItem.h"
#include "displaylist/List.h"

#include <gtest/gtest.h>

#include <vector>

using namespace QX::DisplayList;

namespace {

// The state is fetched on every call, so the rectangle lands in whichever layer is current: the
// root normally, the open layer between BeginLayer and DrawLayer. The shape and fill are created
// and released here, so a caller has nothing to free.
void fill_rect(QXDisplayListRef list, GXRect rect) {
    QXShapeRef shape = QXShapeCreateRect(rect, 0);
    QXFillRef fill = QXFillCreateColor(QXColor{1, 0, 0, 1}, 1);
    QXDrawingStateDrawShape(QXDisplayListGetState(list), shape, fill, 1, 0);
    QXFillRelease(fill);
    QXShapeRelease(shape);
}

// The handle is the Contents object under an opaque type. No reference is taken, so the result is
// good only while the caller still holds the contents.
Contents& contents_of(QXDisplayListContentsRef contents) { return *reinterpret_cast<Contents*>(contents); }

// The sequencer of the layer drawn first into the root of the contents.
const QX::AnimationSequencer* first_layer_sequencer(const Contents& contents) {
    // The walk stops at the first layer item even when its layer has no sequencer, so null means
    // either that there is no layer or that the first one carries none.
    for (const Item* item = contents.root.items; item; item = item->next)
        if (item->item_class() == Item::layer_class) return static_cast<const LayerItem*>(item)->layer->sequencer;
    return nullptr;
}

// The caller owns the result. The scale is the value the tests read back to tell which version of
// the sequencer a layer holds.
QXAnimationSequencerRef make_sequencer(float scale) {
    QXAnimationSequencerRef sequencer = QXAnimationSequencerCreate();
    QXAnimationSequencerSetEndPoint(sequencer, {100, 0});
    const QXAnimationSequencerEffects added{0.1f, scale};
    QXAnimationSequencerSetAdded(sequencer, &added);
    return sequencer;
}

} // namespace

TEST(DisplayListObject, ReportsWhatItHasRecordedSoFar) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    EXPECT_TRUE(QXDisplayListIsEmpty(list));
    EXPECT_TRUE(QXDisplayListGetBoundingRect(list).isNull());
    EXPECT_EQ(QXDisplayListGetContentHeadroom(list), 0.0f);
    QXDisplayListSave(list); // no drawing: still nothing recorded
    QXDisplayListRestore(list);
    EXPECT_TRUE(QXDisplayListIsEmpty(list));

    fill_rect(list, {{2, 3}, {10, 20}});
    EXPECT_FALSE(QXDisplayListIsEmpty(list));
    EXPECT_EQ(QXDisplayListGetBoundingRect(list), (GXRect{{2, 3}, {10, 20}}));
    // Moving the contents out hands them to the caller, who must release them, and leaves the list
    // empty but ready to record again.
    QXDisplayListContentsRelease(QXDisplayListMoveContents(list));
    EXPECT_TRUE(QXDisplayListIsEmpty(list));
    EXPECT_TRUE(QXDisplayListGetBoundingRect(list).isNull());

    QXDrawingStateAddContentHeadroom(QXDisplayListGetState(list), 2.5f);
    fill_rect(list, {{0, 0}, {4, 4}});
    EXPECT_EQ(QXDisplayListGetContentHeadroom(list), 2.5f);
    QXDisplayListRelease(list);
}

TEST(DisplayListObjectLayers, TheLayersStateIsCurrentUntilItIsDrawnOrClipped) {
    for (bool clip : {false, true}) {
        SCOPED_TRACE(clip ? "clip" : "draw");
        QXDisplayListRef list = QXDisplayListCreate(false);
        QXDrawingStateRef base = QXDisplayListGetState(list);
        QXDisplayListBeginLayer(list, 0);
        QXDrawingStateRef inside = QXDisplayListGetState(list);
        // Beginning a layer makes another state current, so handles fetched earlier still address
        // the parent.
        EXPECT_NE(inside, base);
        fill_rect(list, {{0, 0}, {10, 20}});
        fill_rect(list, {{5, 5}, {10, 10}});
        if (clip) QXDisplayListClipLayer(list, 0.5f, 0);
        else QXDisplayListDrawLayer(list, 0.5f, 0);
        EXPECT_EQ(QXDisplayListGetState(list), base);
        QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
        if (!clip) {
            const Item* item = contents_of(contents).root.items;
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->item_class(), Item::layer_class);
            EXPECT_EQ(float(item->alpha), 0.5f);
            // The union of both rectangles: x runs from 0 to 5 + 10 = 15, y from 0 to 20.
            EXPECT_EQ(QXDisplayListContentsGetBounds(contents), (GXRect{{0, 0}, {15, 20}}));
        } else {
            // A clip draws nothing of its own.
            EXPECT_TRUE(contents_of(contents).root.items == nullptr);
        }
        QXDisplayListContentsRelease(contents);
        QXDisplayListRelease(list);
    }
}

TEST(DisplayListObjectLayers, ALayerKeepsACopyOfItsSequencer) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    EXPECT_EQ(QXDisplayListCopyLayerAnimationSequencer(list), nullptr); // no contents yet
    QXDisplayListBeginLayer(list, 0);
    EXPECT_EQ(QXDisplayListCopyLayerAnimationSequencer(list), nullptr);

    QXAnimationSequencerRef sequencer = make_sequencer(2);
    QXDisplayListSetLayerAnimationSequencer(list, sequencer);
    // From here the caller's object has delay scale 9 while the layer's copy must still say 2. The
    // same object is set again further down, which is why 9 is expected at the end.
    const QXAnimationSequencerEffects changed{0, 9};
    QXAnimationSequencerSetAdded(sequencer, &changed); // the layer's copy stays
    QXAnimationSequencerRef read = QXDisplayListCopyLayerAnimationSequencer(list);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(QXAnimationSequencerGetAdded(read).delayScale, 2.0f);
    EXPECT_EQ(QXAnimationSequencerGetEndPoint(read), (GXPoint{100, 0}));
    QXAnimationSequencerRelease(read);

    // None clears it; set again, it goes with the layer into the contents.
    QXDisplayListSetLayerAnimationSequencer(list, nullptr);
    EXPECT_EQ(QXDisplayListCopyLayerAnimationSequencer(list), nullptr);
    QXDisplayListSetLayerAnimationSequencer(list, sequencer);
    fill_rect(list, {{0, 0}, {10, 10}});
    QXDisplayListDrawLayer(list, 1, 0);
    EXPECT_EQ(QXDisplayListCopyLayerAnimationSequencer(list), nullptr); // the root has none

    // Drawn into another list, the layer's sequencer is copied along: it outlives the
    // contents it came from.
    QXDisplayListRef other = QXDisplayListCreate(false);
    QXDisplayListDrawInState(list, QXDisplayListGetState(other), 1);
    // Clearing the source and recording into it again gives its old storage a chance to be reused,
    // so a sequencer that was only pointed at would be likely to show here.
    QXDisplayListClear(list);
    fill_rect(list, {{0, 0}, {1, 1}});
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(other);
    const QX::AnimationSequencer* kept = first_layer_sequencer(contents_of(contents));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->added.delay_scale, 9.0f);
    EXPECT_EQ(kept->p1, (QX::Point2f{100, 0}));
    QXDisplayListContentsRelease(contents);

    QXAnimationSequencerRelease(sequencer);
    QXDisplayListRelease(other);
    QXDisplayListRelease(list);
}

// Setting a sequencer on an optimising list is accepted without complaint but has no effect: it
// already reads back as null while the layer is still open.
TEST(DisplayListObjectLayers, AnOptimisingListKeepsNoSequencer) {
    QXDisplayListRef list = QXDisplayListCreate(true);
    QXDisplayListBeginLayer(list, 0);
    QXAnimationSequencerRef sequencer = make_sequencer(1);
    QXDisplayListSetLayerAnimationSequencer(list, sequencer);
    EXPECT_EQ(QXDisplayListCopyLayerAnimationSequencer(list), nullptr);
    QXDisplayListDrawLayer(list, 1, 0);
    QXAnimationSequencerRelease(sequencer);
    QXDisplayListRelease(list);
}

TEST(DisplayListObjectLayersDeathTest, TheRootLayerMayNotHaveASequencer) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXAnimationSequencerRef sequencer = make_sequencer(1);
    // The call dies in a child process. The parent's list and sequencer are untouched by it and
    // must still be released below.
    EXPECT_DEATH(QXDisplayListSetLayerAnimationSequencer(list, sequencer),
                 "root layer may not have an animation sequencer");
    QXAnimationSequencerRelease(sequencer);
    QXDisplayListRelease(list);
}

// A digit is four bits, highest first. For 0x00F00000 the two zeros in front go and the five
// behind the F stay, giving six digits; a seed of 0 still yields one.
TEST(DisplayListDebugSeed, DigitsDropLeadingZerosButKeepOne) {
    const struct {
        uint32_t seed;
        std::vector<uint8_t> digits;
    } cases[] = {
        {0, {0}},
        {0x1A, {1, 10}},
        {0xF0, {15, 0}},
        {0x00F00000, {15, 0, 0, 0, 0, 0}},
        {0xDEADBEEF, {13, 14, 10, 13, 11, 14, 14, 15}},
        {0x80000001, {8, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(QX::debug_seed_digits(c.seed), c.digits) << std::hex << c.seed;
}

// The width is 2 + 12 per digit: seed 0 has one digit and gives 14, 0x1A has two and gives 26,
// 0xFFFFFFFF has eight and gives 98. The height does not depend on the seed.
TEST(DisplayListDebugSeed, TheBoxGrowsByTwelveUnitsADigitAtTheStatesOrigin) {
    const struct {
        uint32_t seed;
        double width;
    } cases[] = {{0, 14}, {0x1A, 26}, {0xFFFFFFFF, 98}};
    for (const auto& c : cases) {
        QXDisplayListRef list = QXDisplayListCreate(false);
        // The translation becomes the origin of the expected bounds, and the transform must read
        // the same after the seed is drawn, or later drawing in this state would be displaced.
        QXDrawingStateTranslateCTM(QXDisplayListGetState(list), 5, 7);
        QXDisplayListDrawDebugSeed(list, c.seed);
        // The digits' own scale and offset are undone.
        const GXAffineTransform ctm = QXDrawingStateGetCTM(QXDisplayListGetState(list));
        EXPECT_EQ(ctm.a, 1);
        EXPECT_EQ(ctm.tx, 5);
        QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
        EXPECT_EQ(QXDisplayListContentsGetBounds(contents), (GXRect{{5, 7}, {c.width, 18}})) << c.seed;
        QXDisplayListContentsRelease(contents);
        QXDisplayListRelease(list);
    }
}
