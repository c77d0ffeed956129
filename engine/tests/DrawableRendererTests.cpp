// Rendering display lists through a drawable into a target: what makes a call do nothing,
// the event values, priorities, items placed at offsets with their own starts, and
// asynchronous frames.

#include "PresentationSupport.h"
#include "displaylist/Contents.h"
#include "presentation/DrawableRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace QX::Presentation;
using qxtest::draw_rect;
using qxtest::image_pixel;
using qxtest::near;

namespace {

// A recording of one rectangle, released with the object.
class DrawableRect {
public:
    // Moving the contents out of the list leaves this object as their owner, so the list itself
    // can be released here while the recording lives on until the destructor.
    DrawableRect(GXRect rect, float r, float g, float b) {
        QXDisplayListRef list = QXDisplayListCreate(true);
        draw_rect(QXDisplayListGetState(list), rect, r, g, b);
        contents_ = QXDisplayListMoveContents(list);
        QXDisplayListRelease(list);
    }
    ~DrawableRect() { QXDisplayListContentsRelease(contents_); }
    // The C reference is an opaque handle to the same object, so the cast only changes its type.
    // The pointer is borrowed and must not outlive this DrawableRect.
    const QX::DisplayList::Contents* get() const {
        return reinterpret_cast<const QX::DisplayList::Contents*>(contents_);
    }

private:
    QXDisplayListContentsRef contents_;
};

struct Fixture {
    Fixture() {
        renderer.texture = allocate_frame_surface(8, 8);
        renderer.width = 8;
        renderer.height = 8;
        // The callback captures this, so a Fixture has to stay where it was constructed while its
        // renderer can still signal.
        renderer.event = [this](uint64_t value) { signalled.push_back(value); };
    }
    DrawableRenderer renderer;
    std::vector<uint64_t> signalled;
};

TEST(DrawableRenderer, CallsThatCannotRenderLeaveTheEventValue) {
    Fixture f;
    DrawableRect red(GXRect(0, 0, 8, 8), 1, 0, 0);
    f.renderer.event_value = 5;
    f.renderer.width = 0.5; // below one pixel once converted
    f.renderer.height = 100;
    f.renderer.render_display_list(red.get(), 0);
    // Each bad setting is put right before the next is tried, so every call has just one reason to
    // do nothing: size, scale, null list, then a source of zero width.
    f.renderer.width = 8;
    f.renderer.height = 8;
    f.renderer.scale = 0;
    f.renderer.render_display_list(red.get(), 0);
    f.renderer.scale = 1;
    f.renderer.render_display_list(nullptr, 0);
    f.renderer.render_display_list(red.get(), {0, 0, 0, 8}, {0, 0, 0}, 0); // empty source
    EXPECT_EQ(f.renderer.event_value, 5u);
    EXPECT_TRUE(f.signalled.empty());
    f.renderer.render_display_list(red.get(), 0);
    // The value is signalled first and advanced afterwards: 5 goes out and 6 is left for the next
    // frame. The four calls above used up none.
    EXPECT_EQ(f.signalled, std::vector<uint64_t>{5});
    EXPECT_EQ(f.renderer.event_value, 6u);
    EXPECT_TRUE(near(image_pixel(f.renderer.texture->image(8, 8), 4, 4), {255, 0, 0, 255}));
}

TEST(DrawableRenderer, PrioritiesKeepTheirLowByte) {
    DrawableRenderer renderer;
    EXPECT_EQ(renderer.gpu_priority(), DrawableRenderer::unset_priority);
    renderer.set_gpu_priority(300);
    // 300 is 0x12c, and its low byte 0x2c is 44.
    EXPECT_EQ(renderer.gpu_priority(), 44u);
    renderer.set_gpu_priority(DrawableRenderer::unset_priority);
    EXPECT_EQ(renderer.gpu_priority(), DrawableRenderer::unset_priority);
    renderer.set_background_gpu_priority(7);
    EXPECT_EQ(renderer.background_gpu_priority(), 7u);
}

// An item's source origin lands on its destination offset. Green's source starts at (2, 2) and
// goes to (5, 5), so its 2 x 2 square covers pixels 5 and 6 both ways, while red is cut to pixels
// 0 to 3.
TEST(DrawableRenderer, ItemsLandAtTheirOffsetsWithTheirOwnStart) {
    Fixture f;
    DrawableRect red(GXRect(0, 0, 8, 8), 1, 0, 0), green(GXRect(2, 2, 2, 2), 0, 1, 0);
    f.renderer.target_headroom = 2;
    DrawableRenderer::Item first, second, skipped, odd;
    first.list = red.get();
    first.source_rect = {0, 0, 4, 4};
    first.initial_state = DrawableRenderer::clear;
    first.clear_color = {0, 0, 1, 0.5f};
    second.list = green.get();
    second.source_rect = {2, 2, 2, 2}; // the green square only, put at (5, 5)
    second.destination_offset = {5, 5, 0};
    second.target_headroom = 3;
    skipped.list = nullptr;
    skipped.source_rect = {0, 0, 4, 4};
    odd.list = red.get();
    odd.source_rect = {0, 0, 1, 1};
    // 9 is expected to fall back to dont_care, and the white clear colour given with it to be
    // dropped to zeros.
    odd.initial_state = 9;
    odd.clear_color = {1, 1, 1, 1};
    f.renderer.render_items({first, second, skipped, odd}, 0);

    const auto renderables = f.renderer.last_renderables();
    // The item with no list yields no renderable, so index 2 below is odd, not skipped. The
    // assertion stops the test before a short list is indexed.
    ASSERT_EQ(renderables.size(), 3u);
    EXPECT_EQ(renderables[0].target_headroom, 2); // NaN: the drawable's
    // Clear colours are kept premultiplied: blue 1 at alpha 0.5 becomes 0.5.
    EXPECT_EQ(renderables[0].clear_color, (std::array<float, 4>{0, 0, 0.5f, 0.5f}));
    EXPECT_EQ(renderables[1].target_headroom, 3);
    EXPECT_EQ(renderables[2].initial_state, DrawableRenderer::dont_care);
    EXPECT_EQ(renderables[2].clear_color, (std::array<float, 4>{0, 0, 0, 0}));

    const GXImage image = f.renderer.texture->image(8, 8);
    EXPECT_TRUE(near(image_pixel(image, 1, 1), {255, 0, 0, 255}));
    EXPECT_TRUE(near(image_pixel(image, 5, 5), {0, 255, 0, 255}));
    // The first item's half-transparent blue clear does not reach this pixel either, so a clear
    // stays within its own item's area.
    EXPECT_TRUE(near(image_pixel(image, 4, 4), {0, 0, 0, 0})); // outside both
    EXPECT_TRUE(near(image_pixel(image, 7, 7), {0, 0, 0, 0})); // the source stops at 2 x 2
    // One signal covers the whole batch, not one per item.
    EXPECT_EQ(f.signalled.size(), 1u);
    EXPECT_EQ(f.renderer.drawable()->frames_in_flight(), 3u);
}

TEST(DrawableRenderer, AsynchronousFramesFinish) {
    Fixture f;
    DrawableRect blue(GXRect(0, 0, 8, 8), 0, 0, 1);
    f.renderer.drawable()->reset_statistics(QX::Drawable::submit_time, 0.5);
    int completed = 0;
    f.renderer.completed_handler = [&] { ++completed; };
    for (int i = 0; i < 5; ++i) f.renderer.render_display_list(blue.get(), DrawableRenderer::asynchronous);
    // The frames are asynchronous, so the count, the statistics and the pixels can be relied on
    // only after this call returns. The handler also refers to a local variable, which must still
    // exist whenever it runs.
    f.renderer.finish();
    EXPECT_EQ(completed, 5);
    EXPECT_EQ(f.renderer.drawable()->statistics_dictionary()[0].value, 5);
    EXPECT_TRUE(near(image_pixel(f.renderer.texture->image(8, 8), 4, 4), {0, 0, 255, 255}));
}

} // namespace
