// Presentation layers: an animated recording shown at the refreshes of the animation
// timer under a manual clock, the frame geometry, visibility, statistics and layer groups,
// and snapshots compared with renders of the same recording.

#include "PresentationSupport.h"
#include "displaylist/Contents.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "presentation/FrameRendering.h"
#include "presentation/PageMemory.h"
#include "shaders/VulkanFunctions.h"
#include "surface/Surface.h"

#include <Vantrel/QXDisplayListInterpolator.h>
#include <Vantrel/QXShape.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <thread>

using namespace QX::Presentation;
using qxtest::draw_rect;
using qxtest::image_pixel;
using qxtest::near;
using qxtest::state_of;

namespace {

constexpr double frame_interval = 1.0 / 60.0;

// A 16 x 16 red square at the left end of a 64 x 16 strip, then at its right end.
class MovingSquare {
public:
    MovingSquare() {
        from_ = record(0);
        to_ = record(48);
        interpolator_ = QXDisplayListInterpolatorCreate(from_, to_);
    }
    ~MovingSquare() {
        QXDisplayListInterpolatorRelease(interpolator_);
        QXDisplayListContentsRelease(from_);
        QXDisplayListContentsRelease(to_);
    }
    void draw(QX::DisplayList::List& list, float progress) const {
        QXDisplayListInterpolatorDrawInState(interpolator_, state_of(list), progress);
    }
    // The in-between recording rendered on its own, over the layer's opaque black.
    GXImage expected(float progress) const {
        QXDisplayListContentsRef contents = QXDisplayListInterpolatorCopyContents(interpolator_, progress);
        auto surface = allocate_frame_surface(64, 16);
        render_frame(reinterpret_cast<const QX::DisplayList::Contents*>(contents), *surface, 2, {0, 0, 0, 1});
        QXDisplayListContentsRelease(contents);
        return surface->image(64, 16);
    }

private:
    static QXDisplayListContentsRef record(double x) {
        QXDisplayListRef list = QXDisplayListCreate(true);
        draw_rect(QXDisplayListGetState(list), GXRect(x, 0, 16, 16), 1, 0, 0);
        QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
        QXDisplayListRelease(list);
        return contents;
    }
    QXDisplayListContentsRef from_, to_;
    QXDisplayListInterpolatorRef interpolator_;
};

// Runs a layer's animation: each call shows the progress at the refresh's time and asks
// for the next refresh until the end.
class LayerAnimator final : public AnimationHandler, public std::enable_shared_from_this<LayerAnimator> {
public:
    LayerAnimator(std::shared_ptr<QX::Presentation::Layer> layer, Screen* screen, double start, double duration)
        : layer_(std::move(layer)), screen_(screen), start_(start), duration_(duration) {}
    void run_animation_at_time(double time) override {
        progress = float(std::clamp((time - start_) / duration_, 0.0, 1.0));
        times.push_back(time);
        layer_->display();
        if (progress < 1)
            AnimationTimer::shared().set_handler(screen_, time + frame_interval, velocity, shared_from_this());
    }
    // 96 pixels in half a second: the motion that keeps 60 refreshes a second.
    static constexpr float velocity = 150;
    float progress = 0;
    std::vector<double> times;

private:
    std::shared_ptr<QX::Presentation::Layer> layer_;
    Screen* screen_;
    double start_, duration_;
};

std::shared_ptr<QX::Presentation::Layer> visible_layer(GXRect bounds, double scale = 1) {
    auto layer = QX::Presentation::Layer::make();
    layer->set_bounds(bounds);
    layer->set_contents_scale(scale);
    layer->did_become_visible(true);
    return layer;
}

TEST(PresentationLayer, AnimatedRecordingShowsTheInterpolatedFrameAtEachRefresh) {
    qxtest::ManualPresentationClock clock;
    Screen screen;
    qxtest::CountingHost host;
    host.screen_ = &screen;
    MovingSquare square;
    auto layer = visible_layer(GXRect(0, 0, 64, 16));
    layer->set_host(&host);

    const double attached = media_time();
    // Due 0.4 of a frame after the sixth refresh: within half a frame, so it runs there.
    const double start = attached + 6.4 * frame_interval;
    auto animator = std::make_shared<LayerAnimator>(layer, &screen, start, 0.5);
    layer->set_draw(
        [&](QX::Presentation::Layer&, QX::DisplayList::List& list) { square.draw(list, animator->progress); });
    AnimationTimer::shared().set_handler(&screen, start, LayerAnimator::velocity, animator);

    std::map<int, std::pair<float, GXImage>> shown; // by refresh
    for (int refresh = 1; refresh <= 45; ++refresh) {
        const int before = host.inserted;
        clock.step(frame_interval);
        if (host.inserted == before) continue;
        auto image = layer->queue_layer()->queue->consume();
        ASSERT_TRUE(image.has_value());
        shown.emplace(refresh, std::make_pair(animator->progress, *image));
    }

    // One frame per refresh from the sixth until the end: 0.5 s after the start at 60 Hz.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.begin()->first, 6);
    const int last = shown.rbegin()->first;
    EXPECT_EQ(last, 37); // the first refresh at or after start + 0.5 s: 36.4 frames after attaching
    EXPECT_EQ(shown.size(), size_t(last - 6 + 1));
    ASSERT_EQ(animator->times.size(), shown.size());
    for (size_t i = 0; i < animator->times.size(); ++i)
        EXPECT_NEAR(animator->times[i], attached + (6 + double(i)) * frame_interval, 1e-6) << i;
    EXPECT_TRUE(AnimationTimer::shared().handlers().empty());

    // Three probes at three times: the start, the middle and the end.
    const std::array<std::pair<size_t, size_t>, 3> probes{{{8, 8}, {32, 8}, {56, 8}}};
    for (int refresh : {6, 21, 37}) {
        const auto& [progress, image] = shown.at(refresh);
        EXPECT_NEAR(progress, std::clamp((refresh - 6.4) * frame_interval / 0.5, 0.0, 1.0), 1e-5);
        ASSERT_EQ(image.width(), 64u);
        ASSERT_EQ(image.height(), 16u);
        const GXImage expected = square.expected(progress);
        for (const auto& [x, y] : probes)
            EXPECT_TRUE(near(image_pixel(image, x, y), image_pixel(expected, x, y)))
                << "refresh " << refresh << " at " << x << "," << y;
    }
    const std::array<int, 4> red{255, 0, 0, 255}, black{0, 0, 0, 255};
    EXPECT_TRUE(near(image_pixel(shown.at(6).second, 8, 8), red));
    EXPECT_TRUE(near(image_pixel(shown.at(6).second, 56, 8), black));
    // Unmatched items cross-fade: half way the square is as much at its start as at its end.
    const float middle = shown.at(21).first;
    const int fading = int(std::lround(255 * (1 - middle))), appearing = int(std::lround(255 * middle));
    EXPECT_TRUE(near(image_pixel(shown.at(21).second, 8, 8), {fading, 0, 0, 255}));
    EXPECT_TRUE(near(image_pixel(shown.at(21).second, 32, 8), black));
    EXPECT_TRUE(near(image_pixel(shown.at(21).second, 56, 8), {appearing, 0, 0, 255}));
    EXPECT_TRUE(near(image_pixel(shown.at(37).second, 56, 8), red));
    EXPECT_TRUE(near(image_pixel(shown.at(37).second, 8, 8), black));

    // Ten idle refreshes later (at 48 a second) the screen's thread lets go of its link.
    for (int i = 0; i < 16; ++i) clock.step(frame_interval);
    EXPECT_EQ(AnimationTimer::shared().link_count(), 0u);
}

TEST(PresentationLayer, FrameSizeRoundsEachSideUpAndEmptyBoundsClearTheContents) {
    auto layer = visible_layer(GXRect(0, 0, 10.2, 10), 2);
    layer->set_draw([](QX::Presentation::Layer&, QX::DisplayList::List& list) {
        draw_rect(state_of(list), GXRect(0, 0, 4, 4), 0, 0, 1);
    });
    layer->display();
    auto image = layer->queue_layer()->queue->consume();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width(), 21u);
    EXPECT_EQ(image->height(), 20u);
    // Points are scaled: the 4-point square covers 8 pixels from the top-left corner.
    EXPECT_TRUE(near(image_pixel(*image, 7, 7), {0, 0, 255, 255}));
    EXPECT_TRUE(near(image_pixel(*image, 8, 8), {0, 0, 0, 255}));

    layer->set_bounds(GXRect(0, 0, 0, 10));
    EXPECT_TRUE(layer->display_with_bounds(layer->bounds(), [](QX::DisplayList::List&) {}));
    EXPECT_EQ(layer->queue_layer(), nullptr);
}

// A frame may take at most maximum_frame_bytes: its stored pixels, and the 8-bit bitmap a
// format not drawn directly is drawn into. Larger layers and snapshots are refused before
// anything is allocated for them.
TEST(PresentationLayer, FramesBeyondTheMemoryBoundAreRefused) {
    ASSERT_EQ(maximum_frame_bytes, uint64_t(512) << 20);
    const FrameFormat bgra{}, half{FrameFormats::rgba16_float};
    struct Case {
        uint32_t width, height;
        FrameFormat format;
        bool fits;
    };
    for (const Case& c : {
             Case{16384, 8192, bgra, true},   // 4 bytes a pixel: just the bound
             Case{16384, 8193, bgra, false},  // one row beyond it
             Case{7680, 4320, half, true},    // 8 stored and 4 drawn: a full 8K screen, 380 MB
             Case{8192, 8192, half, false},   // 768 MB
             Case{16384, 16384, bgra, false}, // 1 GB
             Case{16385, 1, bgra, false},     // beyond the largest side
         }) {
        std::string refusal;
        EXPECT_EQ(frame_fits(c.width, c.height, c.format, &refusal), c.fits) << c.width << " x " << c.height;
        EXPECT_EQ(refusal.empty(), c.fits) << refusal;
    }
    EXPECT_FALSE(allocate_frame_surface(16384, 16384));

    auto layer = visible_layer(GXRect(0, 0, 16384, 16384));
    int draws = 0;
    layer->set_draw([&](QX::Presentation::Layer&, QX::DisplayList::List& list) {
        ++draws;
        draw_rect(state_of(list), GXRect(0, 0, 4, 4), 0, 0, 1);
    });
    EXPECT_FALSE(layer->display_with_bounds(layer->bounds(),
                                            [&](QX::DisplayList::List& list) { layer->draw_in_display_list(list); }));
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(layer->queue_layer(), nullptr);
}

TEST(PresentationLayer, HiddenLayerDrawsNothingAndAsksAgainWhenShown) {
    qxtest::CountingHost host;
    auto layer = QX::Presentation::Layer::make();
    layer->set_host(&host);
    layer->set_bounds(GXRect(0, 0, 8, 8));
    int draws = 0;
    layer->set_draw([&](QX::Presentation::Layer&, QX::DisplayList::List&) { ++draws; });
    EXPECT_FALSE(layer->display_with_bounds(layer->bounds(), [](QX::DisplayList::List&) {}));
    layer->display();
    EXPECT_EQ(draws, 0);
    EXPECT_TRUE(layer->needs_display_on_visible());
    layer->did_become_visible(true);
    EXPECT_EQ(host.display_requests, 1);
    EXPECT_TRUE(layer->needs_synchronous_update);
    layer->display();
    EXPECT_EQ(draws, 1);
}

TEST(PresentationLayer, HiddenAndShownAgainWithinOneTurnKeepsItsFrame) {
    auto layer = visible_layer(GXRect(0, 0, 8, 8));
    layer->display();
    ASSERT_NE(layer->queue_layer(), nullptr);
    layer->did_become_visible(false);
    layer->did_become_visible(true);
    dk::RunLoop::main().runPending();
    EXPECT_NE(layer->queue_layer(), nullptr);

    layer->did_become_visible(false);
    dk::RunLoop::main().runPending();
    EXPECT_EQ(layer->queue_layer(), nullptr);
    EXPECT_TRUE(layer->needs_display_on_visible());
}

TEST(PresentationLayer, PropertiesKeepTheirRanges) {
    auto layer = QX::Presentation::Layer::make();
    EXPECT_EQ(layer->max_drawable_count(), 3);
    for (const auto& [set, stored] : std::vector<std::pair<int64_t, int64_t>>{{1, 2}, {10, 3}, {2, 2}, {-5, 2}}) {
        layer->set_max_drawable_count(set);
        EXPECT_EQ(layer->max_drawable_count(), stored) << set;
    }
    EXPECT_TRUE(layer->is_opaque());
    EXPECT_TRUE(layer->needs_synchronous_update);
    EXPECT_TRUE(layer->clears_background);
    EXPECT_EQ(layer->display_headroom_limit, 1.0f);
}

TEST(PresentationLayer, HeadroomFollowsTheLimitAndTheScreen) {
    struct BrightScreen final : Screen {
        uint32_t display_id() const override { return 7; }
        float maximum_headroom() const override { return 2.5f; }
    } screen;
    qxtest::CountingHost host;
    auto layer = QX::Presentation::Layer::make();
    // Outside any window there is no screen.
    EXPECT_EQ(layer->display_headroom(), 0.0f);
    EXPECT_EQ(layer->display_id(), 0u);
    layer->set_host(&host);
    host.screen_ = &screen;
    EXPECT_EQ(layer->display_id(), 7u);
    EXPECT_EQ(layer->effective_display_headroom(), 1.0f);
    layer->display_headroom_limit = 4;
    EXPECT_EQ(layer->effective_display_headroom(), 2.5f);
    // Not tracking: the observer is told to stop asking.
    EXPECT_FALSE(layer->display_headroom_may_have_changed());
}

TEST(PresentationLayer, ALayerFollowingTheHeadroomRedrawsWhenTheScreensHeadroomChanges) {
    struct ChangingScreen final : Screen {
        float maximum_headroom() const override { return headroom; }
        float headroom = 2.5f;
    } screen;
    qxtest::CountingHost host;
    host.screen_ = &screen;
    auto layer = visible_layer(GXRect(0, 0, 8, 8));
    layer->set_host(&host);
    layer->display_headroom_limit = 4;
    layer->display();
    // A frame of content with headroom 4 shown at the display's 2.5: the layer follows it.
    layer->update_display_headroom(layer->effective_display_headroom(), 4, true, false);
    EXPECT_TRUE(host.observing);
    EXPECT_TRUE(layer->tracking_display_headroom());
    const int requests = host.display_requests;

    struct Step {
        float headroom;
        int redisplays; // asked for after the change
    };
    // The content wants more than either the old or the new headroom: each change redraws;
    // a notification without a change does not.
    const Step steps[] = {{1.5f, 1}, {1.5f, 0}, {3.0f, 1}, {6.0f, 1}, {8.0f, 0}};
    int expected = requests;
    for (const Step& step : steps) {
        screen.headroom = step.headroom;
        EXPECT_TRUE(layer->display_headroom_may_have_changed()) << step.headroom;
        expected += step.redisplays;
        EXPECT_EQ(host.display_requests, expected) << step.headroom;
    }
    layer->set_host(nullptr);
}

TEST(PresentationLayer, StatisticsCountEveryFrame) {
    auto layer = visible_layer(GXRect(0, 0, 8, 8));
    EXPECT_TRUE(layer->statistics().empty());
    layer->reset_statistics(QX::Drawable::submit_time | QX::Drawable::render_time, 0.5);
    int handled = 0;
    layer->set_statistics_handler([&](QX::Presentation::Layer&) { ++handled; });
    for (int i = 0; i < 3; ++i) layer->display();
    const auto entries = layer->statistics();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "frames_submitted");
    EXPECT_EQ(entries[0].value, 3);
    EXPECT_EQ(entries[1].key, "frames_rendered");
    EXPECT_EQ(entries[1].value, 3);
    EXPECT_EQ(handled, 3);
}

TEST(PresentationLayer, GroupedFramesAppearTogetherAfterTheCommit) {
    auto group = std::make_shared<LayerGroup>();
    std::vector<std::shared_ptr<QX::Presentation::Layer>> layers;
    std::vector<std::unique_ptr<qxtest::CountingHost>> hosts;
    for (int i = 0; i < 2; ++i) {
        auto layer = visible_layer(GXRect(0, 0, 8, 8));
        hosts.push_back(std::make_unique<qxtest::CountingHost>());
        layer->set_host(hosts.back().get());
        layer->renders_asynchronously = true;
        layer->asynchronous_group = group;
        layer->display(); // the first frame is synchronous
        layers.push_back(layer);
    }
    Transaction::current().commit();
    for (auto& host : hosts) EXPECT_EQ(host->inserted, 1);

    for (auto& layer : layers) layer->display();
    // Both rendered, but nothing is shown before the transaction commits.
    for (auto& layer : layers) layer->wait_until_async_rendering_completed();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (auto& host : hosts) EXPECT_EQ(host->inserted, 1);
    EXPECT_EQ(group->instance_count(), 1u);
    Transaction::current().commit();
    for (int i = 0; i < 5000 && (hosts[0]->inserted < 2 || hosts[1]->inserted < 2); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (auto& host : hosts) EXPECT_EQ(host->inserted, 2);
    EXPECT_EQ(group->instance_count(), 0u);
}

TEST(PresentationLayer, GroupInstancesEndOnceAfterTheLastBegin) {
    auto group = std::make_shared<LayerGroup>();
    const uint32_t id = group->begin_instance();
    EXPECT_EQ(group->begin_instance(), id); // one instance per transaction
    std::atomic<int> ran{0};
    group->add_handler([&] { ++ran; }, id);
    group->end_instance(id + 100); // unknown: nothing
    group->end_instance(id);
    group->end_instance(id);
    EXPECT_EQ(group->instance_count(), 1u); // the commit still holds it
    Transaction::current().commit();
    for (int i = 0; i < 5000 && ran == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(group->instance_count(), 0u);
    EXPECT_NE(group->begin_instance(), id); // the next transaction has a new one
    Transaction::current().commit();
}

// ---- Snapshots

// A recording with three colours in the corners of a 20 x 12 point layer.
void draw_corners(QX::Presentation::Layer&, QX::DisplayList::List& list) {
    draw_rect(state_of(list), GXRect(0, 0, 6, 4), 1, 0, 0);
    draw_rect(state_of(list), GXRect(14, 0, 6, 4), 0, 1, 0);
    draw_rect(state_of(list), GXRect(0, 8, 6, 4), 0, 0, 1, 0.5f);
}

// The corners recorded at twice their size on a 40 x 24 target, as a snapshot records them;
// the caller releases the contents.
QX::DisplayList::Contents* corners_at_twice_the_size(QX::Presentation::Layer& layer) {
    QX::DisplayList::List list(true);
    list.set_profile(2);
    list.set_content_rect(GXRect(0, 0, 40, 24));
    QX::DisplayList::concat_ctm(list.state(), GXAffineTransform(2, 0, 0, 2, 0, 0));
    draw_corners(layer, list);
    return list.move_contents();
}

std::optional<GXImage> copy_image(QX::Presentation::Layer& layer, GXRect rect,
                                  const QX::Presentation::Layer::CopyOptions& options) {
    dk::RunLoop& loop = dk::RunLoop::current();
    std::optional<GXImage> result;
    int calls = 0;
    layer.copy_image_in_rect(rect, options, loop, [&](std::optional<GXImage> image) {
        result = std::move(image);
        ++calls;
        loop.stop();
    });
    EXPECT_EQ(calls, 0); // never synchronously
    loop.run(dk::RunLoop::defaultMode, dk::Clock::offset(loop.now(), dk::Clock::Seconds(10)));
    EXPECT_EQ(calls, 1);
    return result;
}

TEST(PresentationSnapshot, CopiedImageEqualsARenderOfTheSameRecording) {
    auto layer = visible_layer(GXRect(0, 0, 20, 12), 2);
    layer->set_draw(draw_corners);
    layer->set_opaque(false);
    auto image = copy_image(*layer, GXRect(0, 0, 20, 12), {});
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width(), 40u);
    ASSERT_EQ(image->height(), 24u);
    EXPECT_EQ(image->bytesPerRow(), padded_row_bytes(40));
    EXPECT_EQ(image->bytesPerRow() % 64, 0u);
    EXPECT_EQ(image->bitmapInfo(), GXBitmapInfo{});

    // The same recording, made and rendered directly.
    {
        auto* contents = corners_at_twice_the_size(*layer);
        auto surface = allocate_frame_surface(40, 24);
        render_frame(contents, *surface, 2, {0, 0, 0, 0});
        contents->release();
        EXPECT_EQ(surface->image(40, 24).premultipliedRGBA8(), image->premultipliedRGBA8());
    }
    EXPECT_TRUE(near(image_pixel(*image, 2, 2), {255, 0, 0, 255}));
    EXPECT_TRUE(near(image_pixel(*image, 38, 2), {0, 255, 0, 255}));
    EXPECT_TRUE(near(image_pixel(*image, 2, 22), {0, 0, 128, 128}));
    EXPECT_TRUE(near(image_pixel(*image, 20, 12), {0, 0, 0, 0}));
}

// A layer of a wider format presents, and snapshots, what the same recording gives drawn
// directly into a frame of that format: 16 bits per component, within a level or two of
// the 8-bit drawing. An extended frame is drawn at 8 bits in Display P3 primaries, which
// hold its range: half a level there, round the nearest, becomes up to three in sRGB where
// a primary of sRGB is near nothing (pure green comes back with a red of 3).
TEST(PresentationSnapshot, AWideFormatLayersSnapshotEqualsARenderOfTheSameRecording) {
    struct Case {
        const char* name;
        QXColorMode mode;
        QX::PixelFormat requested;
        bool opaque;
        int levels;
    };
    for (const Case& c : {
             Case{"16-bit", 0, FrameFormats::rgba16, false, 2},
             Case{"ten bits", 16, 0, true, 2},
             Case{"extended linear half floats", 2, 0, false, 3},
         }) {
        auto layer = visible_layer(GXRect(0, 0, 20, 12), 2);
        layer->set_color_mode(c.mode);
        layer->set_pixel_format(c.requested);
        layer->set_opaque(c.opaque);
        layer->set_draw(draw_corners);
        layer->display();
        const FrameFormat format = layer->frame_format();
        EXPECT_NE(format.pixel_format, FrameFormats::bgra8) << c.name;
        auto shown = layer->queue_layer()->queue->consume();
        auto image = copy_image(*layer, GXRect(0, 0, 20, 12), {});
        ASSERT_TRUE(image.has_value() && shown.has_value()) << c.name;
        EXPECT_EQ(image->bitsPerComponent(), 16u) << c.name;

        auto* contents = corners_at_twice_the_size(*layer);
        const std::array<float, 4> clear = c.opaque ? std::array<float, 4>{0, 0, 0, 1} : std::array<float, 4>{};
        auto wide = allocate_frame_surface(40, 24, nullptr, "QXLayer", format);
        render_frame(contents, *wide, 2, clear);
        auto narrow = allocate_frame_surface(40, 24);
        render_frame(contents, *narrow, 2, clear);
        contents->release();
        EXPECT_TRUE(wide->image(40, 24) == *image) << c.name;
        EXPECT_TRUE(*shown == *image) << c.name;

        // Each component within a level of the 8-bit drawing, in the same space.
        const auto eight = narrow->image(40, 24).premultipliedRGBA8();
        const auto sixteen =
            image
                ->convertedTo8BitRGB({GXImageAlphaInfo::premultipliedLast, GXImageByteOrder::defaultOrder},
                                     GXColorSpace::sRGB())
                .premultipliedRGBA8();
        ASSERT_EQ(eight.size(), sixteen.size()) << c.name;
        int worst = 0;
        for (size_t i = 0; i < eight.size(); ++i) worst = std::max(worst, std::abs(int(eight[i]) - int(sixteen[i])));
        EXPECT_LE(worst, c.levels) << c.name;
    }
}

// The linear sRGB red, green and blue of a snapshot's pixel: 16-bit components in Display P3
// with the sRGB curve stretched over the headroom.
std::array<float, 3> snapshot_linear_srgb(const GXImage& image, size_t x, size_t y, float headroom) {
    uint16_t words[4];
    std::memcpy(words, image.data().data() + y * image.bytesPerRow() + 8 * x, 8);
    const float a = words[3] / 65535.0f;
    QX::float3v v;
    float* c[3] = {&v.r, &v.g, &v.b};
    for (int i = 0; i < 3; ++i) *c[i] = QX::srgb_decode(words[i] / 65535.0f / a) * headroom;
    v = QX::ColorSpace::Conversion(QX::display_p3_linear_space, 1, QX::srgb_linear_space, 1)(v);
    return {v.r, v.g, v.b};
}

// An extended frame keeps what lies above white (up to the headroom it is shown with) and
// beyond sRGB's gamut: the half-float frame of a layer showing the content's headroom holds
// the bright colour at 1.8 and Display P3's red with its negative green; a layer that shows
// no extended range stops at white (Display P3's, about 1.17 of sRGB's red for this colour).
// A snapshot keeps the content's own headroom either way.
TEST(PresentationSnapshot, ExtendedFramesKeepBrightnessAboveWhiteAndWideColours) {
    const QX::float3v p3_red =
        QX::ColorSpace::Conversion(QX::display_p3_linear_space, 1, QX::srgb_linear_space, 1)(QX::float3v{1, 0, 0});
    struct Case {
        QX::Presentation::Layer::HDRMode mode;
        bool keeps_headroom;
    };
    for (const Case& c :
         {Case{QX::Presentation::Layer::hdr_content, true}, Case{QX::Presentation::Layer::hdr_none, false}}) {
        auto layer = visible_layer(GXRect(0, 0, 8, 4));
        layer->set_color_mode(2); // half floats, linear sRGB, extended range
        layer->hdr_mode = c.mode;
        layer->set_opaque(false);
        layer->set_draw([](QX::Presentation::Layer&, QX::DisplayList::List& list) {
            qxtest::draw_bright_and_wide(state_of(list));
        });
        layer->display();
        auto frame_interval = layer->queue_layer()->surface;
        ASSERT_TRUE(frame_interval);
        ASSERT_EQ(frame_interval->format().pixel_format, FrameFormats::rgba16_float);
        auto at = [&](size_t x) {
            return load_pixel(frame_interval->pixels() + frame_interval->bytes_per_row() + 8 * x, 115);
        };
        const auto bright = at(1), wide = at(6);
        if (c.keeps_headroom) {
            EXPECT_NEAR(bright[0], qxtest::bright_linear_red, 0.04f);
            EXPECT_NEAR(bright[1], QX::srgb_decode(0.5f), 0.01f);
            EXPECT_NEAR(bright[2], QX::srgb_decode(0.25f), 0.01f);
        } else {
            EXPECT_LT(bright[0], 1.2f);
        }
        // Beyond sRGB: red above 1 and a green below 0.
        EXPECT_NEAR(wide[0], p3_red.r, 0.02f) << c.mode;
        EXPECT_LT(wide[1], -0.01f) << c.mode;

        auto image = copy_image(*layer, GXRect(0, 0, 8, 4), {});
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->bitsPerComponent(), 16u);
        ASSERT_TRUE(image->colorSpace() == *scaled_gx_space(QX::display_p3_space, 2));
        const auto snapshot_bright = snapshot_linear_srgb(*image, 1, 1, 2);
        const auto snapshot_wide = snapshot_linear_srgb(*image, 6, 1, 2);
        EXPECT_NEAR(snapshot_bright[0], qxtest::bright_linear_red, 0.04f) << c.mode;
        EXPECT_NEAR(snapshot_wide[0], p3_red.r, 0.02f) << c.mode;
        EXPECT_LT(snapshot_wide[1], -0.01f) << c.mode;
    }
}

// A layer of a grey colour mode stores grey frames, in the pool and in snapshots: one grey
// channel (with alpha unless opaque, half floats for a deep mode) holding the luminance of
// what was drawn with the grey space's curve, not colour. Red's luminance is 0.2126 and
// green's 0.7152 (linear).
TEST(PresentationSnapshot, GreyModesStoreGreyFramesAndSnapshots) {
    auto gray_mode = [](uint32_t component) { return QXColorMode(0x80u | component << 8 | 16u << 16); };
    struct Case {
        const char* name;
        QXColorMode mode;
        bool opaque;
        QX::PixelFormat format;
        size_t bits_per_component, bits_per_pixel;
    };
    for (const Case& c : {
             Case{"8-bit grey and alpha", gray_mode(2), false, FrameFormats::la8, 8, 16},
             Case{"8-bit grey", gray_mode(2), true, FrameFormats::l8, 8, 8},
             Case{"half-float grey and alpha", gray_mode(5), false, FrameFormats::la16_float, 16, 32},
         }) {
        auto layer = visible_layer(GXRect(0, 0, 8, 4));
        layer->set_color_mode(c.mode);
        layer->set_opaque(c.opaque);
        layer->set_draw([](QX::Presentation::Layer&, QX::DisplayList::List& list) {
            draw_rect(state_of(list), GXRect(0, 0, 4, 4), 1, 0, 0);
            draw_rect(state_of(list), GXRect(4, 0, 4, 4), 0, 1, 0);
        });
        layer->display();
        auto frame_interval = layer->queue_layer()->surface;
        ASSERT_TRUE(frame_interval) << c.name;
        EXPECT_EQ(frame_interval->format().pixel_format, c.format) << c.name;
        EXPECT_EQ(frame_interval->format().color_space, QX::gray_space) << c.name;
        EXPECT_EQ(frame_interval->pool_surface().pixel_format(), c.format) << c.name;
        EXPECT_EQ(frame_interval->pool_surface().color_space(), QX::gray_space) << c.name;
        const size_t bytes = frame_interval->format().bytes_per_pixel();
        EXPECT_EQ(bytes * 8, c.bits_per_pixel) << c.name;
        for (const auto& [x, luminance] : {std::pair{1, 0.2126f}, std::pair{6, 0.7152f}}) {
            const auto grey =
                load_pixel(frame_interval->pixels() + frame_interval->bytes_per_row() + bytes * x, c.format);
            EXPECT_NEAR(grey[0], QX::srgb_encode(luminance), 0.01f) << c.name << " at " << x;
            EXPECT_EQ(grey[0], grey[1]) << c.name;
            EXPECT_NEAR(grey[3], 1.0f, 0.01f) << c.name;
        }

        auto image = copy_image(*layer, GXRect(0, 0, 8, 4), {});
        ASSERT_TRUE(image.has_value()) << c.name;
        EXPECT_EQ(image->colorSpace().model(), GXColorSpaceModel::monochrome) << c.name;
        EXPECT_EQ(image->bitsPerComponent(), c.bits_per_component) << c.name;
        EXPECT_EQ(image->bitsPerPixel(), c.bits_per_pixel) << c.name;
        const size_t step = c.bits_per_pixel / 8, top = c.bits_per_component == 16 ? 65535 : 255;
        for (const auto& [x, luminance] : {std::pair{1, 0.2126f}, std::pair{6, 0.7152f}}) {
            const uint8_t* p = image->data().data() + image->bytesPerRow() + step * x;
            uint16_t value = p[0];
            if (c.bits_per_component == 16) std::memcpy(&value, p, 2);
            EXPECT_NEAR(value / float(top), QX::srgb_encode(luminance), 0.01f) << c.name << " snapshot at " << x;
        }
    }
}

// A grey frame or snapshot read back through the platform, in the image's own colour space,
// gives the grey that was drawn: the space carries the curve the engine encodes grey with.
// A dark grey shows a 2.2 power curve in its place by several levels.
TEST(PresentationSnapshot, GreyFramesReadBackAsDrawnThroughTheirOwnSpace) {
    auto gray_mode = [](uint32_t component) { return QXColorMode(0x80u | component << 8 | 16u << 16); };
    constexpr float greys[] = {0.1f, 0.5f, 0.9f};
    struct Case {
        const char* name;
        QXColorMode mode;
        bool opaque;
    };
    for (const Case& c : {
             Case{"8-bit grey and alpha", gray_mode(2), false},
             Case{"8-bit grey", gray_mode(2), true},
             Case{"half-float grey and alpha", gray_mode(5), false},
         }) {
        auto layer = visible_layer(GXRect(0, 0, 12, 4));
        layer->set_color_mode(c.mode);
        layer->set_opaque(c.opaque);
        layer->set_draw([&](QX::Presentation::Layer&, QX::DisplayList::List& list) {
            for (int i = 0; i < 3; ++i) draw_rect(state_of(list), GXRect(4 * i, 0, 4, 4), greys[i], greys[i], greys[i]);
        });
        layer->display();
        auto frame_interval = layer->queue_layer()->surface;
        ASSERT_TRUE(frame_interval) << c.name;
        auto snapshot = copy_image(*layer, GXRect(0, 0, 12, 4), {});
        ASSERT_TRUE(snapshot.has_value()) << c.name;
        for (const auto& [what, image] :
             {std::pair{"frame", frame_interval->image(12, 4)}, std::pair{"snapshot", *snapshot}}) {
            ASSERT_EQ(image.colorSpace().model(), GXColorSpaceModel::monochrome) << c.name << " " << what;
            const std::vector<uint8_t> read = image.straightRGBA8();
            for (int i = 0; i < 3; ++i) {
                const uint8_t* p = read.data() + 4 * (image.width() + 4 * i + 1);
                EXPECT_NEAR(p[0], greys[i] * 255, 1.01) << c.name << " " << what << " grey " << greys[i];
                EXPECT_EQ(p[0], p[1]) << c.name << " " << what;
                EXPECT_EQ(p[0], p[2]) << c.name << " " << what;
            }
        }
    }
}

// A layer with a device draws its frames and snapshots on it, into pool surfaces made for
// the device, over the clear colour: the processor's pixels within a level for the corners;
// a recording the device has no path for (a rectangle drawn as a distance field whose ramp
// reaches too far for the device's tiles) gets the
// processor's pixels. Formats beyond 8 bits are stored from the device's picture the same way.
TEST(PresentationSnapshot, ALayerWithADeviceDrawsItsFramesOnIt) {
    QX::Vulkan::Device* device = QX::Vulkan::shared_device_with_shaders();
    if (!device) GTEST_SKIP() << "no Vulkan device: " << QX::Vulkan::Device::unavailable_reason();
    auto distance_field = [](QX::Presentation::Layer& layer, QX::DisplayList::List& list) {
        draw_corners(layer, list);
        QXShapeRef shape = QXShapeCreateRect(GXRect(4, 2, 12, 8), 0);
        QXShapeSetRenderingMode(shape, 3);
        QXShapeSetRenderingModeArgument(shape, 400);
        QXFillRef fill = QXFillCreateColor(QXColorMake(0, 0, 0, 0.5f), 1);
        QXDrawingStateDrawShape(state_of(list), shape, fill, 1, 0);
        QXFillRelease(fill);
        QXShapeRelease(shape);
    };
    struct Case {
        const char* name;
        QX::Presentation::Layer::DrawCallback draw;
        QXColorMode mode;
        bool on_device;
        int levels;
    };
    // Half floats are drawn in Display P3, where the clear colour is converted by the
    // engine's matrices on the device's side and matched by the platform's profiles on the
    // processor's: they differ by up to a level more.
    for (const Case& c : {
             Case{"corners", draw_corners, 0, true, 2},
             Case{"corners in half floats", draw_corners, 11, true, 3},
             Case{"a rectangle drawn as a distance field reaching too far", distance_field, 0, false, 2},
         }) {
        std::vector<uint8_t> frames[2], snapshots[2];
        for (bool with_device : {false, true}) {
            auto layer = visible_layer(GXRect(0, 0, 20, 12), 2);
            layer->set_draw(c.draw);
            layer->set_color_mode(c.mode);
            layer->set_opaque(false);
            layer->clear_color = {0.2f, 0.4f, 0.6f, 0.5f};
            if (with_device) layer->set_device(device);
            layer->display();
            auto frame_interval = layer->queue_layer()->surface;
            ASSERT_TRUE(frame_interval) << c.name;
            EXPECT_EQ(frame_interval->drawn_on_device(), with_device && c.on_device) << c.name;
            EXPECT_EQ(frame_interval->pool_surface().device_id() != 0, with_device) << c.name;
            frames[with_device] = frame_interval->image(40, 24).premultipliedRGBA8();
            auto image = copy_image(*layer, GXRect(0, 0, 20, 12), {});
            ASSERT_TRUE(image.has_value()) << c.name;
            snapshots[with_device] = image->premultipliedRGBA8();
        }
        for (const auto* pair : {frames, snapshots}) {
            ASSERT_EQ(pair[0].size(), pair[1].size()) << c.name;
            int worst = 0;
            for (size_t i = 0; i < pair[0].size(); ++i)
                worst = std::max(worst, std::abs(int(pair[0][i]) - int(pair[1][i])));
            EXPECT_LE(worst, c.levels) << c.name;
        }
    }
}

TEST(PresentationSnapshot, ScaleOriginAndEmptyRectangles) {
    auto layer = visible_layer(GXRect(0, 0, 20, 12), 3);
    layer->set_draw(draw_corners);
    // 10.5 x 3 points at scale 2: 21 x 6 pixels.
    QX::Presentation::Layer::CopyOptions twice;
    twice.scale = 2;
    auto image = copy_image(*layer, GXRect(0, 0, 10.5, 3), twice);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width(), 21u);
    EXPECT_EQ(image->height(), 6u);
    // A scale of 0 or below is the layer's own.
    for (double scale : {0.0, -1.0}) {
        QX::Presentation::Layer::CopyOptions options;
        options.scale = scale;
        auto own = copy_image(*layer, GXRect(0, 0, 2, 2), options);
        ASSERT_TRUE(own.has_value());
        EXPECT_EQ(own->width(), 6u);
    }
    // The origin moves the content by its points, unscaled: (4, 6) pixels.
    QX::Presentation::Layer::CopyOptions moved = twice;
    moved.clears_background = true;
    auto shifted = copy_image(*layer, GXRect(4, 6, 10, 6), moved);
    ASSERT_TRUE(shifted.has_value());
    EXPECT_TRUE(near(image_pixel(*shifted, 4, 6), {255, 0, 0, 255}));
    EXPECT_TRUE(near(image_pixel(*shifted, 3, 5), {0, 0, 0, 0}));
    // Nothing to copy: the handler gets none, once.
    EXPECT_FALSE(copy_image(*layer, GXRect(0, 0, 10, 0), {}).has_value());
    // Too large for a frame: none, once. Within the largest side but beyond the memory
    // bound: none too.
    EXPECT_FALSE(copy_image(*layer, GXRect(0, 0, 20000, 10), twice).has_value());
    QX::Presentation::Layer::CopyOptions unscaled;
    unscaled.scale = 1;
    EXPECT_FALSE(copy_image(*layer, GXRect(0, 0, 16384, 16384), unscaled).has_value());
}

TEST(PresentationSnapshot, RenderInContextDrawsUprightLikeADisplay) {
    auto layer = visible_layer(GXRect(0, 0, 20, 12));
    layer->set_draw(draw_corners);
    layer->set_opaque(false);
    layer->display();
    auto shown = layer->queue_layer()->queue->consume();
    ASSERT_TRUE(shown.has_value());

    auto context = ::GXContext::makeBitmap(20, 12, GXColorSpace::sRGB());
    layer->render_in_context(*context);
    const GXImage drawn = context->makeImage();
    EXPECT_EQ(drawn.premultipliedRGBA8(), shown->premultipliedRGBA8());
    EXPECT_TRUE(near(image_pixel(drawn, 1, 1), {255, 0, 0, 255})); // red stays at the top
}

} // namespace

namespace {

TEST(PresentationLayerDeathTest, WaitingForFramesOffTheMainThreadIsFatal) {
    auto layer = visible_layer(GXRect(0, 0, 8, 8));
    EXPECT_DEATH(std::thread([&] { layer->wait_until_async_rendering_completed(); }).join(),
                 "may only be called on main thread");
}

TEST(PresentationLayer, RenderErrorsRedisplayOnceOrWaitForVisibility) {
    struct Case {
        int code;
        bool failed_before;
        int display_requests;
        bool redraw_when_visible;
    };
    for (const Case& c : {Case{1, false, 1, false}, Case{2, false, 1, false}, Case{2, true, 0, false},
                          Case{7, false, 0, true}, Case{5, false, 0, false}}) {
        qxtest::CountingHost host;
        auto layer = QX::Presentation::Layer::make();
        layer->set_host(&host);
        layer->command_buffer_error(c.code, c.failed_before);
        EXPECT_EQ(host.display_requests, c.display_requests) << c.code;
        EXPECT_EQ(layer->needs_display_on_visible(), c.redraw_when_visible) << c.code;
    }
}

TEST(PresentationImageQueue, SlotsReleasesAndTheNewestFrame) {
    // Counted before the queue is made: the queue releases what it still holds when it goes.
    int released = 0, freed = 0;
    QX::Presentation::ImageQueue queue(2);
    EXPECT_EQ(queue.flags(), 0u);
    queue.set_slot_freed_handler([&] { ++freed; });
    const auto image = [&](uint32_t side, double time) {
        QX::Presentation::ImageQueue::Image made;
        made.surface = allocate_frame_surface(side, side);
        made.id = made.surface->id();
        made.time = time;
        made.width = made.height = side;
        made.release = [&] { ++released; };
        return made;
    };
    EXPECT_TRUE(queue.insert(image(4, 1)));
    EXPECT_TRUE(queue.insert(image(6, 2)));
    EXPECT_FALSE(queue.collect()); // both slots taken
    QX::Presentation::ImageQueue::Image third = image(8, 3);
    EXPECT_FALSE(queue.insert(std::move(third)));
    EXPECT_EQ(released, 0);
    // Showing the newest releases the older one and frees its slot.
    auto shown = queue.consume();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->width(), 6u);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(queue.consume().has_value()); // nothing new since
    EXPECT_TRUE(queue.collect());
    EXPECT_TRUE(queue.insert(image(8, 3)));
    EXPECT_EQ(queue.consume()->width(), 8u);
    EXPECT_EQ(released, 2);
}

TEST(PresentationLayer, DrawableAvailabilityFollowsTheQueue) {
    auto layer = visible_layer(GXRect(0, 0, 8, 8));
    layer->set_max_drawable_count(2);
    EXPECT_TRUE(layer->is_drawable_available()); // no queue yet
    layer->display();
    EXPECT_FALSE(layer->needs_synchronous_update);
    layer->display();
    // Two frames wait in a queue of two slots.
    EXPECT_FALSE(layer->is_drawable_available());
    // A third frame finds no room: it is dropped and the layer waits for a free slot.
    layer->display();
    EXPECT_EQ(layer->queue_layer()->queue->pending_count(), 2u);
    ASSERT_TRUE(layer->queue_layer()->queue->consume().has_value());
    EXPECT_TRUE(layer->is_drawable_available());
}

TEST(PresentationLayer, TheImageQueueAnswersThePoolAsALayerImageQueue) {
    auto queue = QX::refcounted_ptr<QX::Presentation::ImageQueue>::adopt(new QX::Presentation::ImageQueue(3));
    int released = 0;
    auto image = [&](double time) {
        QX::Presentation::ImageQueue::Image made;
        made.surface = allocate_frame_surface(4, 4);
        made.id = uint64_t(time);
        made.time = time;
        made.width = made.height = 4;
        made.release = [&released] { ++released; };
        return made;
    };
    // Buffer ids are unique and never 0; an unregistered one is forgotten.
    auto frame_interval = allocate_frame_surface(4, 4);
    QX::XSurface& pixels = *frame_interval->pool_surface().xsurface();
    const uint64_t first = queue->register_buffer(pixels), second = queue->register_buffer(pixels);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    queue->unregister_buffer(first);
    EXPECT_EQ(queue->registered_buffer_count(), 1u);

    // Frames the window never took count as taken over the range asked; the newest stays.
    for (double time : {1.0, 2.0, 3.0}) ASSERT_TRUE(queue->insert(image(time)));
    EXPECT_FALSE(queue->collect()) << "every slot is taken";
    EXPECT_TRUE(
        queue->consume_unconsumed(-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()));
    EXPECT_EQ(queue->pending_count(), 3u) << "a range that holds no frame";
    EXPECT_TRUE(queue->consume_unconsumed(2.0, std::numeric_limits<double>::infinity()));
    EXPECT_EQ(queue->pending_count(), 2u) << "2 is taken, 3 is the newest";
    EXPECT_TRUE(queue->collect());
    EXPECT_EQ(released, 1);

    queue->set_flag(1, true);
    EXPECT_EQ(queue->flags() & 1, 1u);
    queue->set_flag(1, false);
    EXPECT_EQ(queue->flags() & 1, 0u);

    // Invalidated: every frame goes back and nothing more is inserted or registered.
    queue->invalidate();
    EXPECT_EQ(released, 3);
    EXPECT_EQ(queue->pending_count(), 0u);
    EXPECT_FALSE(queue->insert(image(4.0)));
    EXPECT_EQ(released, 3) << "a refused frame's release stays with the caller";
    EXPECT_EQ(queue->register_buffer(pixels), 0u);
}

TEST(PresentationLayer, FramesArePoolSurfacesOwnedByTheQueueThatWatchesForRoomAndIsErasedWithItsLayer) {
    qxtest::CountingHost host;
    auto layer = visible_layer(GXRect(0, 0, 8, 8));
    layer->set_host(&host);
    layer->set_max_drawable_count(2);
    layer->display();
    layer->display();
    auto queue_layer = layer->queue_layer();
    ASSERT_NE(queue_layer, nullptr);
    QX::refcounted_ptr<QX::Presentation::ImageQueue> queue = queue_layer->queue;
    // Each frame is a pool surface handed out for the queue and registered with it.
    QX::Surface& shown = queue_layer->surface->pool_surface();
    EXPECT_EQ(shown.owner(), reinterpret_cast<uintptr_t>(static_cast<QX::ImageQueue*>(queue.get())));
    EXPECT_TRUE(shown.has_queue_id(queue.get()));
    EXPECT_EQ(shown.usage(), QX::SurfaceUsage::layer);
    EXPECT_EQ(queue->registered_buffer_count(), 2u);

    // The window takes the newest frame (the older goes back), a third fills the queue again,
    // and a fourth finds it full.
    ASSERT_TRUE(queue->consume().has_value());
    layer->display();
    const int requests = host.display_requests;
    layer->display();
    EXPECT_EQ(queue->pending_count(), 2u);
    if (layer->failed_to_render()) {
        // The pool gave no surface: the frame was dropped and the layer is watched; the pool
        // asks it for a display once the window takes a frame and a buffer comes back.
        EXPECT_EQ(host.display_requests, requests);
        ASSERT_TRUE(queue->consume().has_value());
        EXPECT_EQ(host.display_requests, requests + 1);
        layer->display();
        EXPECT_FALSE(layer->failed_to_render());
    } else {
        // More than 0.2 s passed since the window last took a frame (a loaded machine): the
        // pool counted the frames it never took as taken, and the new frame went in.
        EXPECT_EQ(host.display_requests, requests);
    }

    // Dropping the contents erases the queue: the pool invalidates it a moment later, which
    // gives its frames back.
    layer->clear_contents();
    queue_layer.reset();
    EXPECT_TRUE(qxtest::wait_until([&] { return queue->is_invalid(); }));
    EXPECT_EQ(queue->pending_count(), 0u);
    EXPECT_EQ(queue->registered_buffer_count(), 0u);
    layer->set_host(nullptr);
}

} // namespace
