// Small layers drawn into shared surface groups: two layers packed into one shared surface
// and drawn upright inside their borders, the region a layer shows, clearing that gives
// the rectangle back at the next prune or once the commit that showed it is displayed, and
// the layers that keep to the image queue.

#include "PresentationSupport.h"
#include "SurfaceTestSupport.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "presentation/FrameRendering.h"
#include "presentation/Layer.h"
#include "presentation/SurfaceCommitMarker.h"
#include "shaders/VulkanFunctions.h"
#include "surface/SharedSurfaceGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

using namespace QX::Presentation;
using qxtest::draw_rect;
using qxtest::state_of;

namespace {

struct GroupFixture {
    qxtest::ManualPoolQueue queue;
    QX::SurfacePool pool{queue.clock(), queue.scheduler()};
    std::vector<std::function<void()>> posted;
    // The GPU device the group draws on, as a device's own group does (null: the processor).
    QX::Vulkan::Device* device;
    QX::SharedSurfaceGroup group;

    explicit GroupFixture(QX::Vulkan::Device* on = nullptr)
        : device(on), group(on ? QX::SurfacePool::device_of(*on) : QX::SurfaceDevice{1, 16384, nullptr}, pool,
                            queue.clock(), [this](std::function<void()> work) { posted.push_back(std::move(work)); }) {
        if (device)
            group.set_update_drawer([on](const QX::SharedSurface::Update& update, QX::Surface& target) {
                return draw_subsurface_on_device(on, update, target);
            });
    }
    ~GroupFixture() { pool.collect(true); }
    void run_posted() {
        while (!posted.empty()) {
            auto work = std::move(posted.front());
            posted.erase(posted.begin());
            work();
        }
    }
    // A visible layer of the size, drawing with draw.
    std::shared_ptr<QX::Presentation::Layer> layer(double width, double height,
                                                   std::function<void(QX::DisplayList::List&)> draw,
                                                   std::shared_ptr<LayerContext> context = nullptr) {
        auto made = QX::Presentation::Layer::make();
        made->set_bounds(GXRect(0, 0, width, height));
        made->set_shared_surface_group(&group, std::move(context));
        made->set_device(device);
        made->set_draw([draw](QX::Presentation::Layer&, QX::DisplayList::List& list) { draw(list); });
        made->did_become_visible(true);
        return made;
    }
};

// Premultiplied BGRA, as red, green, blue, alpha, of the pixel (x, y) of the layer's own
// drawing: inside the one-pixel border of its subsurface, from the top-left.
std::array<int, 4> layer_pixel(const QX::SharedSubsurface& s, int x, int y) {
    const QX::XSurface& pixels = *s.pool_surface()->xsurface();
    const uint8_t* p = pixels.base_address() + pixels.bytes_per_row() * uint64_t(s.origin.y + 1 + y) +
                       4 * uint64_t(s.origin.x + 1 + x);
    return {p[2], p[1], p[0], p[3]};
}

bool same_rect(GXRect a, GXRect b) {
    return std::abs(a.origin.x - b.origin.x) < 1e-9 && std::abs(a.origin.y - b.origin.y) < 1e-9 &&
           std::abs(a.size.width - b.size.width) < 1e-9 && std::abs(a.size.height - b.size.height) < 1e-9;
}

} // namespace

TEST(LayerSubsurface, TwoSmallLayersShareOneSurfaceAndDrawUprightInsideTheirBorders) {
    GroupFixture f;
    // A: red left quarter; B: green top 4 rows. Both on the layers' opaque black.
    auto a =
        f.layer(20, 10, [](QX::DisplayList::List& list) { draw_rect(state_of(list), GXRect(0, 0, 5, 10), 1, 0, 0); });
    auto b =
        f.layer(30, 12, [](QX::DisplayList::List& list) { draw_rect(state_of(list), GXRect(0, 0, 30, 4), 0, 1, 0); });
    a->display();
    b->display();
    f.run_posted();

    const QX::SharedSubsurface sa = a->subsurface(), sb = b->subsurface();
    ASSERT_NE(sa.surface, nullptr);
    ASSERT_NE(sb.surface, nullptr);
    EXPECT_EQ(sa.surface, sb.surface);
    EXPECT_EQ(f.group.surface_count(), 1u);
    EXPECT_EQ(sa.surface->live(), 2u);
    EXPECT_EQ(sa.size.width, 22);
    EXPECT_EQ(sa.size.height, 12);
    EXPECT_EQ(sb.size.width, 32);
    EXPECT_EQ(sb.size.height, 14);
    EXPECT_FALSE(sa.origin.x == sb.origin.x && sa.origin.y == sb.origin.y);
    // The subsurface path shows no image queue, and its sublayer shows the shared surface.
    EXPECT_EQ(a->queue_layer(), nullptr);
    EXPECT_FALSE(a->pending_subsurface());
    auto shown = a->contents_layer();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->contents.get(), sa.pool_surface()->layer_contents());

    const std::array<int, 4> red{255, 0, 0, 255}, green{0, 255, 0, 255}, black{0, 0, 0, 255};
    struct Probe {
        const QX::SharedSubsurface* s;
        int x, y;
        std::array<int, 4> expected;
    };
    const Probe probes[] = {
        {&sa, 0, 0, red},   {&sa, 4, 9, red},    {&sa, 5, 0, black}, {&sa, 19, 9, black},
        {&sb, 0, 0, green}, {&sb, 29, 3, green}, {&sb, 0, 4, black}, {&sb, 29, 11, black},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(qxtest::near(layer_pixel(*p.s, p.x, p.y), p.expected))
            << (p.s == &sa ? "a" : "b") << " at " << p.x << ", " << p.y;
}

// Two small layers packed into one shared surface of a GPU device: the device draws their
// regions as the processor's group does, anti-aliased and translucent edges included.
TEST(LayerSubsurface, TwoPackedLayersDrawnOnTheDeviceMatchTheProcessors) {
    QX::Vulkan::Device* gpu = QX::Vulkan::shared_device_with_shaders();
    if (!gpu) GTEST_SKIP() << "no Vulkan device: " << QX::Vulkan::Device::unavailable_reason();
    auto draw_a = [](QX::DisplayList::List& list) {
        draw_rect(state_of(list), GXRect(2.5, 1.25, 9, 6.5), 1, 0.5f, 0);
        draw_rect(state_of(list), GXRect(8, 3, 10, 6), 0, 0.25f, 1, 0.5f);
    };
    auto draw_b = [](QX::DisplayList::List& list) { draw_rect(state_of(list), GXRect(0, 0, 30, 4.5), 0, 1, 0, 0.75f); };
    std::vector<std::array<int, 4>> drawn[2];
    for (QX::Vulkan::Device* device : {static_cast<QX::Vulkan::Device*>(nullptr), gpu}) {
        GroupFixture f(device);
        auto a = f.layer(20, 10, draw_a), b = f.layer(30, 12, draw_b);
        a->set_opaque(false);
        a->display();
        b->display();
        f.run_posted();
        const QX::SharedSubsurface sa = a->subsurface(), sb = b->subsurface();
        ASSERT_NE(sa.surface, nullptr);
        ASSERT_EQ(sa.surface, sb.surface) << "packed together";
        EXPECT_EQ(sa.pool_surface()->device_id(), device ? QX::SurfacePool::device_of(*device).id : 1u);
        for (const auto& [s, width, height] : {std::tuple{&sa, 20, 10}, std::tuple{&sb, 30, 12}})
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) drawn[device != nullptr].push_back(layer_pixel(*s, x, y));
    }
    ASSERT_EQ(drawn[0].size(), drawn[1].size());
    int differing = 0;
    for (size_t i = 0; i < drawn[0].size(); ++i) differing += !qxtest::near(drawn[0][i], drawn[1][i], 3);
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(qxtest::near(drawn[1][5 * 20 + 5], {255, 128, 0, 255})) << "a's orange, on the device";
}

TEST(LayerSubsurface, ShownRegionLeavesOutTheBorderAndIsMirroredUnlessFlipped) {
    EXPECT_TRUE(same_rect(QX::Presentation::Layer::subsurface_contents_rect({10, 20}, {66, 34}, {256, 256}, true),
                          GXRect(11 / 256.0, 21 / 256.0, 64 / 256.0, 32 / 256.0)));
    EXPECT_TRUE(same_rect(QX::Presentation::Layer::subsurface_contents_rect({10, 20}, {66, 34}, {256, 256}, false),
                          GXRect(11 / 256.0, 1 - 53 / 256.0, 64 / 256.0, 32 / 256.0)));
}

TEST(LayerSubsurface, ClearingAnUnshownSubsurfaceGivesTheRectangleBackAtTheNextPrune) {
    GroupFixture f;
    auto draw = [](QX::DisplayList::List& list) { draw_rect(state_of(list), GXRect(0, 0, 4, 4), 0, 0, 1); };
    auto a = f.layer(20, 10, draw), b = f.layer(20, 10, draw);
    a->display();
    b->display();
    f.run_posted();
    const QX::SharedSubsurface first = a->subsurface();
    ASSERT_NE(first.surface, nullptr);
    ASSERT_EQ(first.surface->live(), 2u);

    a->clear_contents();
    EXPECT_EQ(a->subsurface().surface, nullptr);
    EXPECT_EQ(a->contents_layer(), nullptr);
    EXPECT_TRUE(a->needs_synchronous_update);
    // No commit showed it: the next prune frees it.
    f.group.prune_caches(f.group.current_tick(), false);
    f.run_posted();
    EXPECT_TRUE(first.surface->removes().empty());
    EXPECT_EQ(first.surface->live(), 1u);

    // The next layer of that size is placed where the cleared one was.
    auto c = f.layer(20, 10, draw);
    c->display();
    f.run_posted();
    const QX::SharedSubsurface again = c->subsurface();
    EXPECT_EQ(again.surface, first.surface);
    EXPECT_EQ(again.origin.x, first.origin.x);
    EXPECT_EQ(again.origin.y, first.origin.y);
}

TEST(LayerSubsurface, ClearingAShownSubsurfaceKeepsItUntilItsCommitIsDisplayed) {
    qxtest::ManualPresentationClock clock; // no commit deadline passes meanwhile
    GroupFixture f;
    auto context = std::make_shared<qxtest::TestLayerContext>();
    auto draw = [](QX::DisplayList::List& list) { draw_rect(state_of(list), GXRect(0, 0, 4, 4), 0, 0, 1); };
    auto a = f.layer(20, 10, draw, context), b = f.layer(20, 10, draw, context);
    a->display();
    b->display();
    f.run_posted();
    Transaction::current().commit(); // the commit that shows both
    const QX::SharedSubsurface first = a->subsurface();
    ASSERT_NE(first.surface, nullptr);
    ASSERT_NE(first.commit_marker.get(), nullptr);
    EXPECT_EQ(first.commit_marker->commit_id(), 7u);
    EXPECT_EQ(first.commit_marker->context(), context.get());

    a->clear_contents();
    EXPECT_EQ(first.surface->removes().size(), 1u);
    f.group.prune_caches(f.group.current_tick(), false);
    f.run_posted();
    EXPECT_EQ(first.surface->removes().size(), 1u) << "the commit is not displayed yet";

    context->displayed = true;
    f.group.prune_caches(f.group.current_tick(), false);
    f.run_posted();
    EXPECT_TRUE(first.surface->removes().empty());
    EXPECT_EQ(first.surface->live(), 1u);
}

// A layer that moves to another group (its device changed) shows that group's first frame,
// though both groups number their regions alike; the frame is taken once.
TEST(LayerSubsurface, ALayerMovedToAnotherGroupShowsItsFirstFrameThere) {
    GroupFixture first, second;
    auto layer = first.layer(20, 12, [](QX::DisplayList::List& list) {
        draw_rect(state_of(list), GXRect(0, 0, 10, 12), 1, 0, 0);
    });
    layer->display();
    first.run_posted();
    const uint32_t first_id = layer->subsurface().id;
    ASSERT_TRUE(layer->take_subsurface_frame().has_value());

    layer->set_shared_surface_group(&second.group, nullptr);
    layer->display();
    second.run_posted();
    ASSERT_EQ(layer->subsurface().id, first_id) << "both groups give their first region the same id";
    auto frame = layer->take_subsurface_frame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(qxtest::near(qxtest::image_pixel(*frame, 2, 2), {255, 0, 0, 255}));
    EXPECT_FALSE(layer->take_subsurface_frame().has_value());
}

TEST(LayerSubsurface, LargeLayersLayersWithoutPackingAndFramesAboveWhiteUseTheImageQueue) {
    GroupFixture f;
    auto draw = [](QX::DisplayList::List& list) { draw_rect(state_of(list), GXRect(0, 0, 4, 4), 1, 0, 0); };
    auto large = f.layer(600, 20, draw);
    large->display();
    auto unpacked = f.layer(20, 10, draw);
    unpacked->allows_packed_drawable = false;
    unpacked->display();
    // A frame that keeps values above white (half floats up to its content's headroom of 2)
    // keeps its own frames.
    auto wide = f.layer(20, 10, [](QX::DisplayList::List& list) {
        qxtest::draw_color_rect(state_of(list), GXRect(0, 0, 4, 4), QXColorMake(1.2f, 0, 0, 1), 1, 2);
    });
    wide->set_color_mode(2);
    wide->hdr_mode = QX::Presentation::Layer::hdr_content;
    wide->display();
    f.run_posted();
    for (const auto& layer : {large, unpacked, wide}) {
        EXPECT_EQ(layer->subsurface().surface, nullptr);
        EXPECT_NE(layer->queue_layer(), nullptr);
    }
    EXPECT_EQ(f.group.surface_count(), 0u);
    // The frame shows the drawing at the top-left of its image.
    auto frame = unpacked->queue_layer()->queue->consume();
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(qxtest::near(qxtest::image_pixel(*frame, 1, 1), {255, 0, 0, 255}));
    EXPECT_TRUE(qxtest::near(qxtest::image_pixel(*frame, 6, 6), {0, 0, 0, 255}));
}

TEST(LayerSubsurface, MovesAreAgreedUnderTheLockAndStaleOnesLeaveTheLayerAsItWas) {
    GroupFixture f;
    auto a =
        f.layer(20, 10, [](QX::DisplayList::List& list) { draw_rect(state_of(list), GXRect(0, 0, 4, 4), 0, 0, 1); });
    a->display();
    f.run_posted();
    const QX::SharedSubsurface shown = a->subsurface();
    ASSERT_NE(shown.surface, nullptr);
    EXPECT_FALSE(a->will_move_subsurface(shown.id + 1)) << "not its subsurface";

    // Older than the one shown: ignored, and the lock is given back.
    QX::SharedSubsurface stale = shown;
    stale.commit_marker.reset();
    stale.id = shown.id - 1;
    stale.origin = {100, 100};
    ASSERT_TRUE(a->will_move_subsurface(shown.id));
    a->move_subsurface(stale);
    EXPECT_EQ(a->subsurface().origin.x, shown.origin.x);

    // Newer: shown in its place, with no commit marked yet.
    QX::SharedSubsurface moved = stale;
    moved.id = shown.id + 1;
    ASSERT_TRUE(a->will_move_subsurface(shown.id));
    a->move_subsurface(moved);
    const QX::SharedSubsurface now = a->subsurface();
    EXPECT_EQ(now.id, moved.id);
    EXPECT_EQ(now.origin.x, 100);
    EXPECT_EQ(now.commit_marker.get(), nullptr);
    EXPECT_EQ(a->queue_layer(), nullptr);
    EXPECT_TRUE(
        same_rect(a->contents_layer()->contents_rect,
                  QX::Presentation::Layer::subsurface_contents_rect(
                      {100, 100}, now.size, {now.pool_surface()->width(), now.pool_surface()->height()}, false)));
}

TEST(LayerSubsurface, PortraitLayersAreStoredTurnedAQuarterAndShownTurnedBack) {
    GroupFixture f;
    // 10 x 20 points: red top quarter, green left fifth below it, on opaque black.
    auto layer = f.layer(10, 20, [](QX::DisplayList::List& list) {
        draw_rect(state_of(list), GXRect(0, 0, 10, 5), 1, 0, 0);
        draw_rect(state_of(list), GXRect(0, 5, 2, 15), 0, 1, 0);
    });
    layer->display();
    f.run_posted();
    const QX::SharedSubsurface s = layer->subsurface();
    ASSERT_NE(s.surface, nullptr);
    // Asked for in landscape order with the border.
    EXPECT_EQ(s.size.width, 22);
    EXPECT_EQ(s.size.height, 12);
    EXPECT_TRUE(s.rotated);
    ASSERT_EQ(s.surface->allocations().size(), 1u);
    EXPECT_TRUE(s.surface->allocations()[0].rotated);

    // Stored pixel (u, v) of the 20 x 10 region is layer pixel (9 - v, u): the top rows
    // become the left columns, the left columns the bottom rows.
    const std::array<int, 4> red{255, 0, 0, 255}, green{0, 255, 0, 255}, black{0, 0, 0, 255};
    struct Probe {
        int u, v;
        std::array<int, 4> expected;
    };
    const Probe probes[] = {{0, 0, red},   {4, 9, red},    {5, 9, green},  {19, 8, green},
                            {5, 7, black}, {19, 0, black}, {12, 3, black}, {4, 0, red}};
    for (const Probe& p : probes) EXPECT_TRUE(qxtest::near(layer_pixel(s, p.u, p.v), p.expected)) << p.u << ", " << p.v;

    // The sublayer turns the region back over the layer's bounds.
    auto shown = layer->contents_layer();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->rotated);
    EXPECT_EQ(shown->transform, GXAffineTransform(0, -1, 1, 0, 0, 20));

    // As the window shows it: upright again, once.
    auto frame = layer->take_subsurface_frame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width(), 10u);
    EXPECT_EQ(frame->height(), 20u);
    EXPECT_TRUE(qxtest::near(qxtest::image_pixel(*frame, 9, 4), red));
    EXPECT_TRUE(qxtest::near(qxtest::image_pixel(*frame, 0, 19), green));
    EXPECT_TRUE(qxtest::near(qxtest::image_pixel(*frame, 2, 5), black));
    EXPECT_TRUE(qxtest::near(qxtest::image_pixel(*frame, 9, 19), black));
    EXPECT_FALSE(layer->take_subsurface_frame().has_value());
}

// Layers of formats beyond 8-bit BGRA draw into subsurfaces of shared surfaces of their
// format, and the window shows the drawing from there.
TEST(LayerSubsurface, WideAndGreyFormatsShareSurfacesOfTheirOwn) {
    namespace FF = QX::Presentation::FrameFormats;
    GroupFixture f;
    auto draw = [](QX::DisplayList::List& list) { draw_rect(state_of(list), GXRect(0, 0, 4, 4), 1, 0, 0); };
    struct Case {
        QX::PixelFormat format;
        std::array<int, 4> red; // as the window shows it, 8-bit
    };
    const int grey = int(std::lround(QX::srgb_encode(0.2126f) * 255));
    for (const Case& c : {Case{FF::bgr10a2, {255, 0, 0, 255}}, Case{FF::rgba16_float, {255, 0, 0, 255}},
                          Case{FF::la8, {grey, grey, grey, 255}}}) {
        const std::string name = QX::pixel_format_name(c.format);
        auto layer = f.layer(20, 10, draw);
        layer->set_pixel_format(c.format);
        layer->set_opaque(false);
        layer->display();
        f.run_posted();
        const QX::SharedSubsurface shown = layer->subsurface();
        ASSERT_NE(shown.surface, nullptr) << name;
        EXPECT_EQ(shown.pool_surface()->pixel_format(), c.format) << name;
        EXPECT_EQ(layer->queue_layer(), nullptr) << name;
        auto frame = layer->take_subsurface_frame();
        ASSERT_TRUE(frame.has_value()) << name;
        const GXImage upright = frame->convertedTo8BitRGB(GXBitmapInfo{}, GXColorSpace::sRGB());
        EXPECT_TRUE(qxtest::near(qxtest::image_pixel(upright, 1, 1), c.red)) << name;
        EXPECT_TRUE(qxtest::near(qxtest::image_pixel(upright, 10, 6), {0, 0, 0, 0})) << name;
    }
}

TEST(LayerSubsurface, RotationTransformsAndSublayerPlacementFollowTheRotationTable) {
    struct Case {
        uint32_t rotation;
        GXPoint from, to; // a point of a 10 x 20 frame and where the stored drawing has it
    };
    const Case cases[] = {
        {0, {3, 4}, {3, 4}},  // upright
        {1, {3, 4}, {3, 16}}, // mirrored vertically
        {2, {3, 4}, {7, 4}},  // mirrored horizontally
        {4, {3, 4}, {4, 7}},  // a quarter turn: the top row becomes the left column
        {4, {0, 0}, {0, 10}},
    };
    for (const Case& c : cases) {
        const GXPoint p = QX::Presentation::Layer::rotation_transform(c.rotation, 10, 20).apply(c.from);
        EXPECT_NEAR(p.x, c.to.x, 1e-9) << c.rotation;
        EXPECT_NEAR(p.y, c.to.y, 1e-9) << c.rotation;
    }
    const GXRect bounds(5, 6, 10, 20);
    EXPECT_EQ(QX::Presentation::Layer::subsurface_layer_transform(bounds, false, false),
              GXAffineTransform(1, 0, 0, 1, 5, 6));
    EXPECT_EQ(QX::Presentation::Layer::subsurface_layer_transform(bounds, true, true),
              GXAffineTransform(0, 1, -1, 0, 15, 6));
    EXPECT_EQ(QX::Presentation::Layer::subsurface_layer_transform(bounds, true, false),
              GXAffineTransform(0, -1, 1, 0, 5, 26));
}

TEST(LayerSubsurface, WaitingForAsynchronousRenderingDrawsAndHandsOverThePendingUpdate) {
    GroupFixture f;
    float red = 1;
    auto layer = f.layer(20, 10, [&red](QX::DisplayList::List& list) {
        draw_rect(state_of(list), GXRect(0, 0, 20, 10), red, 1 - red, 0);
    });
    layer->renders_asynchronously = true;
    layer->display(); // the first frame is synchronous
    f.run_posted();
    const QX::SharedSubsurface first = layer->subsurface();
    ASSERT_NE(first.surface, nullptr);

    red = 0;
    layer->display(); // asynchronous: handed over once drawn
    EXPECT_TRUE(layer->pending_subsurface());
    EXPECT_EQ(layer->subsurface().id, first.id);

    layer->wait_until_async_rendering_completed();
    const QX::SharedSubsurface second = layer->subsurface();
    EXPECT_FALSE(layer->pending_subsurface());
    EXPECT_NE(second.id, first.id);
    ASSERT_NE(second.surface, nullptr);
    EXPECT_TRUE(qxtest::near(layer_pixel(second, 3, 3), {0, 255, 0, 255}));
    f.run_posted();
}
