// Symbol layers: an effect shown at the refreshes of the animation timer under a manual
// clock, each frame probed against the presentation's own render at the same time, until
// the effect ends and the layer stops asking for refreshes; the picture's orientation, the
// CPU drawing path, hidden layers, late ticks and resolvers that do not change.

#include "PixelProbes.h"
#include "PresentationSupport.h"
#include "SymbolTestFiles.h"
#include "displaylist/Contents.h"
#include "displaylist/DisplayListRender.h"
#include "symbolanimation/SymbolLayer.h"

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace QX;
using namespace QX::Symbol;
using qxtest::image_pixel;
using qxtest::near;

namespace {

constexpr double layer_frame = 1.0 / 60.0;
constexpr double scale = 2;
constexpr size_t layer_side = 40;

using qxtest::corner_file;
using qxtest::square_file;

class LayerHost final : public SymbolLayer::Host {
public:
    QX::Presentation::Screen* screen() override { return screen_; }
    void frame_inserted() override { ++inserted; }
    void set_needs_display() override { ++layout_requests; }
    void drawing_changed() override { ++drawings; }

    QX::Presentation::Screen* screen_ = nullptr;
    std::atomic<int> inserted{0}, layout_requests{0}, drawings{0};
};

// A red symbol and a visible layer showing it.
struct Shown {
    explicit Shown(const char* file) {
        std::string error;
        glyph = VectorGlyph::read({reinterpret_cast<const uint8_t*>(file), std::strlen(file)}, error);
        EXPECT_TRUE(glyph) << error;
        animator->set_glyph(glyph.get());
        animator->set_color(kQXSymbolStylePrimary, QXColor{1, 0, 0, 1});
        host.screen_ = &screen;
        layer->set_host(&host);
        layer->set_bounds(GXRect(0, 0, 40, 40));
        layer->set_contents_scale(scale);
        layer->set_animator(animator);
        layer->did_become_visible(true);
    }
    ~Shown() { dk::RunLoop::main().runPending(); }

    refcounted_ptr<VectorGlyph> glyph;
    std::shared_ptr<Animator> animator = std::make_shared<Animator>();
    QX::Presentation::Screen screen;
    LayerHost host;
    std::shared_ptr<SymbolLayer> layer = SymbolLayer::make();
};

// The presentation of the animator at its current time, drawn on its own into a transparent
// bitmap: glyph point (x, y) lands on row y from the top.
std::unique_ptr<::GXContext> own_render(Animator& animator) {
    QX::Symbol::Presentation presentation(animator, GXPoint(0, 0), nullptr, 255, 0);
    DisplayList::List list(false);
    DisplayList::set_ctm(list.state(), GXAffineTransform(1, 0, 0, -1, 0, double(layer_side)));
    presentation.draw(list.state(), 1, nullptr, nullptr);
    auto bitmap = ::GXContext::makeBitmap(layer_side, layer_side, GXColorSpace::sRGB());
    list.ensure_contents();
    DisplayList::Contents* contents = list.move_contents();
    {
        QX::GXContext context(*bitmap, ColorSpace(0x11), 1);
        DisplayList::render(*contents, context);
    }
    contents->release();
    return bitmap;
}

// The layer's image pixel showing glyph point (x, y): the sublayer's frame is in the symbol
// layer's points, y up, and its image's first row is the frame's top.
std::array<int, 4> shown_pixel(const GXImage& image, GXRect frame_rect, double x, double y) {
    const double top = frame_rect.origin.y + frame_rect.size.height;
    const double layer_y = double(layer_side) - y; // the glyph's alignment height is the side
    return image_pixel(image, size_t((x - frame_rect.origin.x) * scale + 0.5), size_t((top - layer_y) * scale + 0.5));
}

} // namespace

TEST(SymbolLayers, PulseShownAtEachRefreshUntilTheEffectEnds) {
    qxtest::ManualPresentationClock clock;
    Shown shown(square_file);
    // Drawn, not shown as the tinted template image of the glyph.
    shown.layer->set_drawing_options(SymbolLayer::never_template);
    Animator::AnimationConfig config;
    config.type = pulse_effect;
    ASSERT_NE(shown.animator->add_animation(config), 0u);

    shown.layer->layout_sublayers();
    ASSERT_EQ(shown.layer->kind(), SymbolLayer::kind_contents);
    ASSERT_FALSE(QX::Presentation::AnimationTimer::shared().handlers().empty());

    struct Shot {
        double time;
        GXRect frame;
        GXImage image;
        std::unique_ptr<::GXContext> expected;
    };
    std::vector<Shot> shots;
    int refreshes = 0;
    for (; refreshes < 60 * 20 && !QX::Presentation::AnimationTimer::shared().handlers().empty(); ++refreshes) {
        const int before = shown.host.inserted;
        clock.step(layer_frame);
        if (shown.host.inserted == before) continue;
        auto image = shown.layer->contents_layer()->queue_layer()->queue->consume();
        ASSERT_TRUE(image.has_value());
        // The animator still stands at the time the layer drew for.
        EXPECT_EQ(shown.animator->current_time(), shown.layer->last_time());
        shots.push_back({shown.layer->last_time(), shown.layer->sublayer_frame(), *image, own_render(*shown.animator)});
    }

    // The effect ends: the last tick asks for no other, the animator holds no effect and
    // further refreshes bring no frame.
    ASSERT_TRUE(QX::Presentation::AnimationTimer::shared().handlers().empty()) << refreshes << " refreshes";
    EXPECT_FALSE(shown.animator->animating());
    const int after = shown.host.inserted;
    for (int i = 0; i < 30; ++i) clock.step(layer_frame);
    EXPECT_EQ(shown.host.inserted, after);
    ASSERT_GT(shots.size(), 60u);

    // Three times: a quarter, half and three quarters through; the square fades and comes
    // back, so their centres differ, and each matches the presentation's own render.
    std::vector<int> centre_alphas;
    for (size_t index : {shots.size() / 4, shots.size() / 2, 3 * shots.size() / 4}) {
        const Shot& shot = shots[index];
        ASSERT_GE(shot.image.width(), size_t(20 * scale));
        for (const auto& [x, y] : std::array<std::pair<size_t, size_t>, 4>{{{20, 20}, {12, 12}, {27, 25}, {5, 5}}}) {
            const auto expected = qxtest::pixel(*shot.expected, x, layer_side - 1 - y);
            const auto actual = shown_pixel(shot.image, shot.frame, x + 0.5, y + 0.5);
            EXPECT_TRUE(near(actual, expected, 4))
                << "time " << shot.time << " at " << x << "," << y << ": " << actual[0] << " " << actual[3]
                << " expected " << expected[0] << " " << expected[3];
        }
        centre_alphas.push_back(shown_pixel(shot.image, shot.frame, 20, 20)[3]);
    }
    EXPECT_NE(centre_alphas[0], centre_alphas[1]);
    EXPECT_NE(centre_alphas[1], centre_alphas[2]);
    // At rest the square is opaque red.
    EXPECT_TRUE(near(shown_pixel(shots.back().image, shots.back().frame, 20, 20), {255, 0, 0, 255}));
}

TEST(SymbolLayers, SymbolIsShownUprightOnEveryPath) {
    qxtest::ManualPresentationClock clock;
    Shown shown(corner_file);
    const std::array<int, 4> red{255, 0, 0, 255}, clear{0, 0, 0, 0};

    // Still and plain: the glyph's template image, tinted red, its bottom row the glyph's
    // bottom edge at the layer's origin.
    shown.layer->layout_sublayers();
    ASSERT_EQ(shown.layer->kind(), SymbolLayer::kind_template);
    EXPECT_EQ(shown.layer->contents_layer(), nullptr);
    const auto shown_template = shown.layer->template_contents();
    ASSERT_TRUE(shown_template);
    EXPECT_EQ(shown_template->scale, 1);
    EXPECT_EQ(shown_template->opacity, 1);
    EXPECT_TRUE(near({int(shown_template->tint.red * 255), int(shown_template->tint.green * 255),
                      int(shown_template->tint.blue * 255), int(shown_template->tint.alpha * 255)},
                     red, 0));
    ASSERT_EQ(shown_template->image.width(), 40u);
    ASSERT_EQ(shown_template->image.height(), 40u);
    EXPECT_EQ(shown_template->frame.size.height, 40);
    // White where the glyph draws (its top-left corner square), clear elsewhere.
    EXPECT_TRUE(near(image_pixel(shown_template->image, 8, 8), {255, 255, 255, 255}));
    EXPECT_TRUE(near(image_pixel(shown_template->image, 30, 30), clear));
    EXPECT_TRUE(near(image_pixel(shown_template->image, 8, 30), clear));
    EXPECT_TRUE(QX::Presentation::AnimationTimer::shared().handlers().empty());

    // Never the template: a presentation layer draws it.
    shown.layer->set_drawing_options(SymbolLayer::never_template);
    shown.layer->layout_sublayers();
    ASSERT_EQ(shown.layer->kind(), SymbolLayer::kind_contents);
    EXPECT_FALSE(shown.layer->template_contents());
    auto image = shown.layer->contents_layer()->queue_layer()->queue->consume();
    ASSERT_TRUE(image.has_value());
    const GXRect frame_rect = shown.layer->sublayer_frame();
    // Still: nothing asks for a refresh.
    EXPECT_TRUE(QX::Presentation::AnimationTimer::shared().handlers().empty());
    // The corner square sits at the top left of the image: not mirrored either way.
    ASSERT_EQ(image->width(), size_t(40 * scale));
    ASSERT_EQ(image->height(), size_t(40 * scale));
    EXPECT_TRUE(near(image_pixel(*image, 8, 8), red));
    EXPECT_TRUE(near(image_pixel(*image, 70, 8), clear));
    EXPECT_TRUE(near(image_pixel(*image, 8, 70), clear));
    EXPECT_TRUE(near(image_pixel(*image, image->width() - 2, image->height() - 2), clear));
    EXPECT_TRUE(near(shown_pixel(*image, frame_rect, 8, 8), red));

    // Drawing on the CPU: the recording, rendered, puts the square at the same place.
    const int drawings = shown.host.drawings;
    shown.layer->set_drawing_options(SymbolLayer::draws_on_cpu | SymbolLayer::never_template);
    shown.layer->layout_sublayers();
    EXPECT_EQ(shown.layer->kind(), SymbolLayer::kind_drawing);
    EXPECT_EQ(shown.layer->contents_layer(), nullptr);
    EXPECT_EQ(shown.host.drawings, drawings + 1);
    auto contents = shown.layer->drawing_contents();
    ASSERT_TRUE(contents);
    auto bitmap = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
    {
        QX::GXContext context(*bitmap, ColorSpace(0x11), 1);
        DisplayList::render(*contents, context);
    }
    // Layer points, y up from the bottom row.
    const double layer_y = double(layer_side) - 8;
    EXPECT_TRUE(near(qxtest::pixel(*bitmap, 8, size_t(layer_y)), red));
    EXPECT_TRUE(near(qxtest::pixel(*bitmap, 30, 30 - 20), clear));
}

TEST(SymbolLayers, HiddenLateAndUnchangedUpdates) {
    qxtest::ManualPresentationClock clock;
    Shown shown(square_file);
    shown.layer->set_drawing_options(SymbolLayer::never_template);
    shown.layer->update_for_time(2000);
    EXPECT_EQ(shown.layer->kind(), SymbolLayer::kind_contents);

    // A tick for an earlier time shows the latest time again.
    shown.layer->update_for_time(1990);
    EXPECT_EQ(shown.layer->last_time(), 2000);
    EXPECT_EQ(shown.animator->current_time(), 2000);

    // A hidden layer keeps no sublayer and draws nothing.
    shown.layer->did_become_visible(false);
    shown.layer->update_for_time(2001);
    EXPECT_EQ(shown.layer->kind(), SymbolLayer::kind_none);
    EXPECT_EQ(shown.layer->contents_layer(), nullptr);
    shown.layer->did_become_visible(true);

    // The same resolver object again asks for no layout; a new one does.
    auto fills = std::make_shared<const SymbolLayer::FillResolver>(
        [](FillObject&, GXRect, QXSymbolStyle, const std::string&) { return false; });
    int requests = shown.host.layout_requests;
    shown.layer->set_fill_resolver(fills);
    EXPECT_EQ(shown.host.layout_requests, requests + 1);
    shown.layer->set_fill_resolver(fills);
    EXPECT_EQ(shown.host.layout_requests, requests + 1);

    // A style resolver colours what the fill resolver leaves.
    shown.animator->set_color(kQXSymbolStylePrimary, QXColorNull);
    shown.layer->set_style_resolver(
        std::make_shared<const SymbolLayer::StyleResolver>([](QXSymbolStyle, const std::string&) {
            return QXColor{0, 0, 1, 1};
        }));
    shown.layer->update_for_time(2002);
    auto image = shown.layer->contents_layer()->queue_layer()->queue->consume();
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(near(shown_pixel(*image, shown.layer->sublayer_frame(), 20, 20), {0, 0, 255, 255}));
}

TEST(SymbolLayers, TemplateTintOpacityAndWhenItIsNotUsed) {
    qxtest::ManualPresentationClock clock;
    Shown shown(square_file);
    auto tint = [&] {
        const auto shown_template = shown.layer->template_contents();
        EXPECT_TRUE(shown_template);
        return shown_template ? shown_template->tint : QXColorNull;
    };

    // No colour and no resolver: a tint that stands out; a resolver's colour otherwise.
    shown.animator->set_color(kQXSymbolStylePrimary, QXColorNull);
    shown.layer->update_for_time(2000);
    ASSERT_EQ(shown.layer->kind(), SymbolLayer::kind_template);
    EXPECT_EQ(tint().red, 1);
    EXPECT_EQ(tint().green, 0);
    EXPECT_EQ(tint().blue, 1);
    shown.layer->set_style_resolver(
        std::make_shared<const SymbolLayer::StyleResolver>([](QXSymbolStyle, const std::string&) {
            return QXColor{0, 0, 1, 1};
        }));
    shown.layer->update_for_time(2001);
    EXPECT_EQ(tint().red, 0);
    EXPECT_EQ(tint().blue, 1);

    // Every layer at half opacity: the template shows at that opacity.
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    shown.animator->set_alpha(half, 4);
    shown.layer->update_for_time(2002);
    ASSERT_EQ(shown.layer->kind(), SymbolLayer::kind_template);
    EXPECT_NEAR(shown.layer->template_contents()->opacity, 0.5, 0.01);

    // A symbol transform, or a symbol that moves, is drawn.
    SymbolLayer::Transform moved;
    moved.translation[0] = 3;
    shown.layer->set_symbol_transform(moved);
    shown.layer->update_for_time(2003);
    EXPECT_EQ(shown.layer->kind(), SymbolLayer::kind_contents);
    shown.layer->set_symbol_transform(SymbolLayer::Transform());
    shown.layer->update_for_time(2004);
    EXPECT_EQ(shown.layer->kind(), SymbolLayer::kind_template);
    Animator::AnimationConfig config;
    config.type = bounce_effect;
    ASSERT_NE(shown.animator->add_animation(config), 0u);
    for (double t : {2004.1, 2004.2, 2004.3}) shown.layer->update_for_time(t);
    EXPECT_EQ(shown.layer->kind(), SymbolLayer::kind_contents);
}
