// Recordings drawn on a 2-D bitmap context without the GPU, compared with the same shapes
// drawn directly with GXGraphics: the sample icon, nested layers with alpha and blend
// modes, each kind of clip, gradients and images, start items, the choice between a
// platform layer and an offscreen image, hostile recordings, and the bitmap filters.

#include "PixelProbes.h"
#include "SampleIconShapes.h"
#include "ShapeRecording.h"
#include "color/ColorMatrix.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/DisplayListRender.h"
#include "displaylist/LayerItem.h"
#include "displaylist/filters/BitmapFilters.h"
#include "displaylist/items/CustomItem.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXImage.h>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXPath.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace QX;
using QX::DisplayList::Contents;

namespace {

// Side of the default target in pixels. Shapes and probe points in the tests below are chosen for
// it, so changing it means recomputing them.
constexpr size_t render_side = 64;

// Each call gives a fresh bitmap with its own graphics state, so a clip, alpha or transform set on
// the reference cannot reach the drawn picture.
std::unique_ptr<::GXContext> bitmap(size_t width = render_side, size_t height = render_side) {
    auto made = ::GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
    EXPECT_NE(made, nullptr);
    return made;
}

using qxtest::difference;
using qxtest::pixel;

// How many pixels differ by more than the tolerance in some channel.
size_t differing_pixels(::GXContext& a, ::GXContext& b, int tolerance) {
    // The loops run over the size of the first bitmap, so the second must be at least as large.
    size_t count = 0;
    for (size_t y = 0; y < a.height(); ++y)
        for (size_t x = 0; x < a.width(); ++x)
            if (difference(pixel(a, x, y), pixel(b, x, y)) > tolerance) ++count;
    return count;
}

// Antialiased edges may be covered a little differently by a mask than by a path; inside
// and outside shapes the two drawings agree.
void expect_same_picture(::GXContext& drawn, ::GXContext& expected, double edge_share = 0.03) {
    // Two limits work together. On a 64 x 64 target the default share of 0.03 lets 122 of the 4096
    // pixels differ by more than 3, which covers edges; no pixel at all may differ by more than
    // 40, so a small missing or misplaced piece still fails.
    EXPECT_LE(differing_pixels(drawn, expected, 3), size_t(edge_share * double(drawn.width() * drawn.height())));
    EXPECT_EQ(differing_pixels(drawn, expected, 40), 0u);
}

const Contents& const_contents_of(QXDisplayListContentsRef contents) {
    return *reinterpret_cast<const Contents*>(contents);
}

// The scale goes both into the target's transform and into the wrapper, which has to know how many
// pixels a point covers. With a start item only the items after it are drawn; null draws them all.
void render_into(::GXContext& target, QXDisplayListContentsRef contents, double scale = 1,
                 const void* start = nullptr) {
    target.saveGState();
    target.scaleCTM(scale, scale);
    {
        // The inner block ends the wrapper's life before the target's saved state is restored
        // beneath it.
        QX::GXContext context(target, ColorSpace(0x11), float(scale));
        DisplayList::render(const_contents_of(contents), context, start);
    }
    target.restoreGState();
}

using Recording = qxtest::ShapeRecording;

// The colour stays set on the context afterwards. Beginning a new path first keeps leftovers of an
// earlier one out of the fill.
void fill(::GXContext& context, const GXPath& path, const GXColor& color,
          GXPathFillRule rule = GXPathFillRule::winding) {
    context.setFillColor(color);
    context.beginPath();
    context.addPath(path);
    context.fillPath(rule);
}

// The clip narrows the one already in force and lasts until the graphics state is restored, so
// references call it before they fill anything.
void clip(::GXContext& context, const GXPath& path, GXPathFillRule rule = GXPathFillRule::winding) {
    context.beginPath();
    context.addPath(path);
    context.clip(rule);
}

} // namespace

// The reference is built once from direct calls; the recording is then rendered twice, as recorded
// and optimised, and both results must match it.
TEST(DisplayListRender, DrawsTheSampleIconAsGXGraphicsDoes) {
    const GXPath far = qxtest::sample_hill(700, 560, 660, 620), near = qxtest::sample_hill(820, 700, 820, 760),
                 ring = qxtest::sample_lens_ring();
    const GXPath canvas = qxtest::path_of([](GXMutablePath& p) { p.addRoundedRect({{0, 0}, {1024, 1024}}, 225, 225); });
    auto expected = bitmap(256, 256);
    // The icon is laid out on a 1024 canvas, so a quarter scale fits it to 256 pixels. The
    // recordings get the same factor through render_into.
    expected->scaleCTM(0.25, 0.25);
    clip(*expected, canvas);
    expected->setFillColor(GXColor::sRGB(0.25, 0.55, 0.95));
    expected->fillRect({{0, 0}, {1024, 1024}});
    fill(*expected, far, GXColor::sRGB(0x5f / 255.0, 0xd1 / 255.0, 0x8b / 255.0));
    fill(*expected, near, GXColor::sRGB(0x2f / 255.0, 0xae / 255.0, 0x6e / 255.0));
    expected->setFillColor(GXColor::sRGB(1, 0xc2 / 255.0, 0x33 / 255.0));
    // Written in canvas coordinates. The recording reaches the same place with an ellipse at 10,
    // 10 in a state moved by 152, 142, which tests the state's transform along the way.
    expected->fillEllipseInRect({{152 + 10, 142 + 10}, {400, 400}});
    // Alpha is set before the transparency layer begins, so it applies once to the finished group,
    // as the layer alpha of 0.7 does in the recording.
    expected->setAlpha(0.7);
    expected->beginTransparencyLayer();
    expected->translateCTM(362, 392);
    fill(*expected, ring, GXColor::sRGB(0x9c / 255.0, 0xc3 / 255.0, 1), GXPathFillRule::evenOdd);
    expected->endTransparencyLayer();

    for (bool optimize : {false, true}) {
        SCOPED_TRACE(optimize ? "optimised" : "as recorded");
        Recording r(optimize);
        QXDrawingStateClipShape(r.state, r.rect({{0, 0}, {1024, 1024}}, 225), 0);
        r.draw(r.state, r.rect({{0, 0}, {1024, 1024}}), r.color(0.25f, 0.55f, 0.95f));
        r.draw(r.state, r.path(far, false), r.color(0x5f / 255.0f, 0xd1 / 255.0f, 0x8b / 255.0f));
        r.draw(r.state, r.path(near, false), r.color(0x2f / 255.0f, 0xae / 255.0f, 0x6e / 255.0f));
        // A child state takes over the clip of its parent, while its translation stays its own:
        // the lens below starts again from the untouched canvas transform.
        QXDrawingStateRef sun = QXDrawingStateInit(r.state);
        QXDrawingStateTranslateCTM(sun, 152, 142);
        r.draw(sun, r.ellipse({{10, 10}, {400, 400}}), r.color(1, 0xc2 / 255.0f, 0x33 / 255.0f));
        QXDrawingStateDestroy(sun);
        // Unlike the sun's state this one is not destroyed here; it is handed to DrawLayer, which
        // adds the layer to its parent.
        QXDrawingStateRef lens = QXDrawingStateBeginLayer(r.state, 0);
        QXDrawingStateTranslateCTM(lens, 362, 392);
        r.draw(lens, r.path(ring, true), r.color(0x9c / 255.0f, 0xc3 / 255.0f, 1));
        QXDrawingStateDrawLayer(r.state, lens, 0.7f, 0);

        auto drawn = bitmap(256, 256);
        render_into(*drawn, r.finish(), 0.25);
        // The corners outside the rounded square stay clear; the sky, a hill, the sun and
        // the lens over the sun show their colours.
        EXPECT_EQ(pixel(*drawn, 1, 1)[3], 0);
        // The middle of the picture is checked on its own with a tight tolerance, because the
        // comparison of whole pictures would let a few wrong pixels pass.
        EXPECT_LE(difference(pixel(*drawn, 128, 128), pixel(*expected, 128, 128)), 2);
        expect_same_picture(*drawn, *expected);
    }
}

TEST(DisplayListRender, NestedLayersCompositeWithTheirAlphaAndBlendMode) {
    struct Case {
        QXBlendMode mode;
        GXBlendMode platform;
    };
    // Each row pairs the number given to DrawLayer with the platform mode that must produce the
    // same pixels.
    const Case cases[] = {{0, GXBlendMode::normal},         {1, GXBlendMode::multiply},
                          {2, GXBlendMode::screen},         {3, GXBlendMode::overlay},
                          {10, GXBlendMode::difference},    {15, GXBlendMode::luminosity},
                          {23, GXBlendMode::destinationOut}};
    for (const Case& c : cases) {
        auto expected = bitmap();
        expected->setFillColor(GXColor::sRGB(1, 0.2, 0));
        expected->fillRect({{0, 0}, {48, 48}});
        // Alpha and blend mode are set before the group begins, so its shapes first combine
        // normally with one another and only the result is blended. Were they applied to each
        // shape, the overlap of the ellipse and the translucent rectangle would come out
        // differently.
        expected->setAlpha(0.6);
        expected->setBlendMode(c.platform);
        expected->beginTransparencyLayer();
        expected->setFillColor(GXColor::sRGB(0, 0.3, 1));
        expected->fillEllipseInRect({{16, 8}, {44, 44}});
        expected->setFillColor(GXColor::sRGB(0.1, 0.9, 0.2, 0.5));
        expected->fillRect({{4, 30}, {30, 20}});
        expected->endTransparencyLayer();
        // Both recordings are held to the same reference, so the optimiser may restructure the
        // list but not change what it paints.
        for (bool optimize : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << (optimize ? " optimised" : ""));
            Recording r(optimize);
            r.draw(r.state, r.rect({{0, 0}, {48, 48}}), r.color(1, 0.2f, 0));
            QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
            r.draw(group, r.ellipse({{16, 8}, {44, 44}}), r.color(0, 0.3f, 1));
            r.draw(group, r.rect({{4, 30}, {30, 20}}), r.color(0.1f, 0.9f, 0.2f, 0.5f));
            QXDrawingStateDrawLayer(r.state, group, 0.6f, c.mode);
            auto drawn = bitmap();
            render_into(*drawn, r.finish());
            // A share of 0.01 leaves room for only 40 differing pixels out of 4096.
            expect_same_picture(*drawn, *expected, 0.01);
        }
    }
}

// Each case records a clip and sets up the equivalent on a plain context. The same two shapes are
// then drawn through both.
TEST(DisplayListRender, EachKindOfClipRestrictsAsThePlatformClipDoes) {
    // The cases hold this path by reference, so it has to outlive the table.
    const GXPath disc = qxtest::path_of([](GXMutablePath& p) { p.addEllipseInRect({{8, 8}, {48, 40}}); });
    struct Case {
        const char* name;
        std::function<void(Recording&)> record;
        std::function<void(::GXContext&)> expect;
    };
    const Case cases[] = {
        {"rectangle",
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.rect({{10, 12}, {40, 30}}), 0);
         },
         [](::GXContext& c) {
             c.clipToRect({{10, 12}, {40, 30}});
         }},
        {"ellipse",
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.ellipse({{8, 8}, {48, 40}}), 0);
         },
         [&](::GXContext& c) { clip(c, disc); }},
        {"ellipse at half alpha",
         [](Recording& r) {
             QXDrawingStateClipShape2(r.state, r.ellipse({{8, 8}, {48, 40}}), 0.5f, 0);
         },
         [&](::GXContext& c) {
             clip(c, disc);
             // A clip's alpha applies to each item drawn through it, not to the items as a group.
             // Setting the context's alpha does the same to each fill, so where the two shapes
             // overlap the first still shows through the second.
             c.setAlpha(0.5);
         }},
        {"inverse ellipse",
         [](Recording& r) {
             // A last argument of 1 keeps what lies outside the shape; the other shape clips pass
             // 0 for the inside.
             QXDrawingStateClipShape(r.state, r.ellipse({{8, 8}, {48, 40}}), 1);
         },
         [&](::GXContext& c) {
             // The inverse is built from a rectangle reaching one unit past the target on each
             // side, from -1 to 65, with the ellipse inside it. Under the even-odd rule a point in
             // the ellipse is enclosed twice and drops out.
             clip(c, qxtest::path_of([](GXMutablePath& p) {
                      p.addRect({{-1, -1}, {66, 66}});
                      p.addEllipseInRect({{8, 8}, {48, 40}});
                  }),
                  GXPathFillRule::evenOdd);
         }},
        {"layer",
         [](Recording& r) {
             // A layer clip uses the coverage of what was drawn into the layer, so the black
             // colour does not matter.
             QXDrawingStateRef mask = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(mask, r.ellipse({{8, 8}, {48, 40}}), r.color(0, 0, 0));
             // The small square lies clear of the ellipse, which makes it a region where the mask
             // is exactly half and a clip treated as merely on or off would fail.
             r.draw(mask, r.rect({{0, 0}, {10, 10}}), r.color(0, 0, 0, 0.5f));
             QXDrawingStateClipLayer(r.state, mask, 1, 0);
         },
         [&](::GXContext& c) {
             // An alpha-only bitmap stands for the recorded mask: the same two shapes leave full
             // coverage in the disc and half in the corner square.
             auto mask = ::GXContext::makeAlphaBitmap(render_side, render_side);
             fill(*mask, disc, GXColor::black());
             mask->setFillColor(GXColor::sRGB(0, 0, 0, 0.5));
             mask->fillRect({{0, 0}, {10, 10}});
             c.clipToMask({{0, 0}, {double(render_side), double(render_side)}}, mask->makeImage());
         }},
        {"rectangle inside an inverse ellipse",
         [](Recording& r) {
             // Two clips on one state intersect: what remains is the part of the rectangle left of
             // x = 40 that lies outside the ellipse.
             QXDrawingStateClipShape(r.state, r.rect({{0, 0}, {40, 64}}), 0);
             QXDrawingStateClipShape(r.state, r.ellipse({{8, 8}, {48, 40}}), 1);
         },
         [&](::GXContext& c) {
             c.clipToRect({{0, 0}, {40, 64}});
             clip(c, qxtest::path_of([](GXMutablePath& p) {
                      p.addRect({{-1, -1}, {66, 66}});
                      p.addEllipseInRect({{8, 8}, {48, 40}});
                  }),
                  GXPathFillRule::evenOdd);
         }},
    };
    for (const Case& c : cases) {
        auto expected = bitmap();
        // The clip has to be in place before the fills, here as in the recording, since it affects
        // only what is drawn after it.
        c.expect(*expected);
        expected->setFillColor(GXColor::sRGB(0.1, 0.6, 0.3));
        expected->fillRect({{0, 0}, {40, 64}});
        expected->setFillColor(GXColor::sRGB(0.9, 0.3, 0.1));
        expected->fillEllipseInRect({{30, 20}, {34, 40}});
        for (bool optimize : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (optimize ? " optimised" : ""));
            Recording r(optimize);
            c.record(r);
            // Two items under one clip share its masks.
            r.draw(r.state, r.rect({{0, 0}, {40, 64}}), r.color(0.1f, 0.6f, 0.3f));
            r.draw(r.state, r.ellipse({{30, 20}, {34, 40}}), r.color(0.9f, 0.3f, 0.1f));
            auto drawn = bitmap();
            render_into(*drawn, r.finish());
            expect_same_picture(*drawn, *expected);
        }
    }
}

TEST(DisplayListRender, GradientAndImageFillsPaintInsideTheirShapes) {
    const QXColor stops[] = {QXColorMake(1, 0, 0, 1), QXColorMake(0, 0, 1, 1)};
    const double locations[] = {0, 1};
    auto expected = bitmap();
    // The saved state confines the ellipse clip to the gradient; without the restore the image
    // drawn later would be cut by it too.
    expected->saveGState();
    clip(*expected, qxtest::path_of([](GXMutablePath& p) { p.addEllipseInRect({{4, 4}, {56, 28}}); }));
    expected->drawLinearGradient(GXGradient({GXColor::sRGB(1, 0, 0), GXColor::sRGB(0, 0, 1)}, {0, 1}), {4, 0}, {60, 0},
                                 3);
    expected->restoreGState();
    // A 2 x 2 checker, each square 16 points.
    const std::vector<uint8_t> checker = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // Two pixels of four bytes make a row of 8 bytes. The first row is red and green, the second
    // blue and white.
    const GXImage image = GXImage::makeWithBitmap(2, 2, 8, 8, GXColorSpace::sRGB(),
                                                  {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, checker);
    // Without interpolation the enlarged pixels keep hard borders; smoothing would blur the four
    // squares into one another.
    expected->setInterpolationQuality(GXInterpolationQuality::none);
    // An image fill's unit square holds the image's first row at its low y.
    expected->translateCTM(0, 96);
    // Together with the translation y becomes 96 - y. The image's span from 32 to 64 maps onto
    // itself, since 96 - 32 = 64, so the image stays in place and only its rows are turned over.
    expected->scaleCTM(1, -1);
    expected->drawImage({{16, 32}, {32, 32}}, image);

    // One wrapped image serves both passes, so it is released only after the loop.
    QXGXImageRef held = QXGXImageCreate(image);
    for (bool optimize : {false, true}) {
        SCOPED_TRACE(optimize ? "optimised" : "as recorded");
        Recording r(optimize);
        QXFillRef gradient = r.fill();
        QXFillSetAxialGradient(gradient, {4, 0}, {60, 0}, 2, stops, 1, locations, 0);
        r.draw(r.state, r.ellipse({{4, 4}, {56, 28}}), gradient);
        QXFillRef picture = r.fill();
        // The transform lays the image's unit square over the rectangle drawn below, so the image
        // fills the shape exactly once.
        QXFillSetImage(picture, QXImageMakeGXImage(held), QXImageSimpleTransform({{16, 32}, {32, 32}}), 0,
                       QXColorMake(1, 1, 1, 1), 1, 0);
        r.draw(r.state, r.rect({{16, 32}, {32, 32}}), picture);
        auto drawn = bitmap();
        render_into(*drawn, r.finish());
        expect_same_picture(*drawn, *expected, 0.05);
        // Point 20, 36 lies in the square from 16 to 32 across and 32 to 48 down the y axis. Red
        // there proves that the first image row sits at low y and that no smoothing took place.
        EXPECT_EQ(pixel(*drawn, 20, 36), (std::array<int, 4>{255, 0, 0, 255}));
    }
    QXGXImageRelease(held);
}

// The start item is excluded from the drawing: it marks where to resume, not what to draw first.
TEST(DisplayListRender, AStartItemDrawsOnlyTheItemsAfterIt) {
    for (bool optimize : {false, true}) {
        SCOPED_TRACE(optimize ? "optimised" : "as recorded");
        Recording r(optimize);
        r.draw(r.state, r.rect({{0, 0}, {20, 64}}), r.color(1, 0, 0));
        r.draw(r.state, r.rect({{22, 0}, {20, 64}}), r.color(0, 1, 0));
        r.draw(r.state, r.rect({{44, 0}, {20, 64}}), r.color(0, 0, 1));
        QXDisplayListContentsRef contents = r.finish();
        // The root's items are linked in drawing order, so the head is the red bar. The probes at
        // x = 10, 32 and 54 hit the middle of the three bars.
        const DisplayList::Item* first = const_contents_of(contents).root.items;
        ASSERT_NE(first, nullptr);
        auto drawn = bitmap();
        render_into(*drawn, contents, 1, first);
        EXPECT_EQ(pixel(*drawn, 10, 32), (std::array<int, 4>{0, 0, 0, 0}));
        EXPECT_EQ(pixel(*drawn, 32, 32), (std::array<int, 4>{0, 255, 0, 255}));
        EXPECT_EQ(pixel(*drawn, 54, 32), (std::array<int, 4>{0, 0, 255, 255}));
        auto last_only = bitmap();
        // Starting from the second item leaves only the blue bar, so the green one must now be
        // missing.
        render_into(*last_only, contents, 1, first->next);
        EXPECT_EQ(pixel(*last_only, 32, 32)[3], 0);
        EXPECT_EQ(pixel(*last_only, 54, 32)[3], 255);
    }
}

TEST(DisplayListRender, LayersThatCannotBePlatformLayersGoThroughAnImage) {
    using DisplayList::Layer;
    struct Case {
        uint32_t flags;
        bool on_colour, on_alpha;
    };
    // A blend other than normal needs a target with colour, so it is refused on an alpha-only one.
    // A layer that is read as a backdrop is refused on both.
    const Case cases[] = {{0, true, true},
                          {Layer::non_normal_blend, true, false},
                          {Layer::read_as_bg, false, false},
                          {Layer::non_normal_blend | Layer::non_pdf_blend, true, false}};
    auto colour = bitmap();
    auto alpha = ::GXContext::makeAlphaBitmap(render_side, render_side);
    QX::GXContext on_colour(*colour, ColorSpace(0x11), 1), on_alpha(*alpha, ColorSpace(0x11), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(QX::DisplayList::compatible_layer_flags(on_colour, c.flags), c.on_colour);
        EXPECT_EQ(QX::DisplayList::compatible_layer_flags(on_alpha, c.flags), c.on_alpha);
    }

    // A root layer that needs its backdrop draws through an offscreen image holding a copy
    // of the target: the picture is the one drawn in place.
    auto record = [](Recording& r) {
        r.draw(r.state, r.rect({{6, 40}, {30, 20}}), r.color(0, 0, 1, 0.5f));
        QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
        r.draw(group, r.ellipse({{30, 4}, {30, 24}}), r.color(1, 0, 0));
        r.draw(group, r.rect({{40, 10}, {20, 40}}), r.color(0, 1, 0, 0.5f));
        QXDrawingStateDrawLayer(r.state, group, 0.5f, 0);
    };
    // The target is painted before rendering, so an offscreen image that failed to take over what
    // was already there would lose the yellow half.
    auto backdrop = [](::GXContext& target) {
        target.setFillColor(GXColor::sRGB(1, 1, 0));
        target.fillRect({{0, 0}, {64, 32}});
    };
    // The two recordings are identical; only the flag set below sends the second through the
    // offscreen image.
    Recording in_place(true), offscreen(true);
    record(in_place);
    record(offscreen);
    QXDisplayListContentsRef direct = in_place.finish(), through_image = offscreen.finish();
    // The flag is put on the finished contents, because nothing in the recording itself asks for a
    // backdrop.
    offscreen.contents().root.flags |= Layer::needs_bg;
    auto expected = bitmap(), drawn = bitmap();
    backdrop(*expected);
    backdrop(*drawn);
    render_into(*expected, direct);
    render_into(*drawn, through_image);
    expect_same_picture(*drawn, *expected, 0.01);

    // The nested layer alone through its image matches it drawn as a platform layer.
    const auto* item = dynamic_cast<const DisplayList::LayerItem*>(in_place.contents().root.items->next);
    ASSERT_NE(item, nullptr);
    auto as_layer = bitmap(), as_image = bitmap();
    {
        QX::GXContext context(*as_layer, ColorSpace(0x11), 1);
        // The layer is rendered directly here and below, so the group alpha of 0.5, which belongs
        // to the item, takes no part in either picture.
        item->layer->render(context, {}, false);
    }
    {
        QX::GXContext context(*as_image, ColorSpace(0x11), 1);
        // The rectangle goes in as the area that may be seen, here the whole target, and comes
        // back cut to what the layer paints. The ellipse and the rectangle together span x 30 to
        // 60 and y 4 to 50, hence the size of 30 by 46.
        Rect rect = context.clip_bounding_box();
        const std::optional<GXImage> image = item->layer->make_cgimage(context, rect, {}, false, nullptr);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(rect, Rect(30, 4, 30, 46));
        // The image covers only the returned rectangle, so it has to be drawn there and not at the
        // origin.
        as_image->drawImage({{rect.origin.x, rect.origin.y}, {rect.size.x, rect.size.y}}, *image);
    }
    expect_same_picture(*as_image, *as_layer, 0.01);
}

TEST(DisplayListRender, ABackdropColorMatrixRecoloursWhatLiesBelow) {
    Recording r(false);
    r.draw(r.state, r.rect({{0, 0}, {32, 64}}), r.color(1, 0, 0));
    r.draw(r.state, r.rect({{32, 0}, {32, 64}}), r.color(0, 0, 1, 0.5f));
    r.finish();
    ColorMatrix swap;
    // Four rows of five: each row gives one output channel from red, green, blue, alpha and a
    // constant. The first row takes red from blue, the third blue from red; green and alpha pass
    // through.
    const float swapped[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    swap.set_color_matrix(swapped);
    // A typed null gives both entries of the loop's list the same pointer type.
    const ColorMatrix* none = nullptr;
    for (const ColorMatrix* matrix : {none, static_cast<const ColorMatrix*>(&swap)}) {
        SCOPED_TRACE(matrix ? "swapping red and blue" : "no matrix");
        Contents& list = r.contents();
        DisplayList::Item* last = list.root.items->next;
        // The item is made by hand on the list's own heap, so it lives as long as the list and is
        // not freed here.
        auto* backdrop = list.heap.emplace<DisplayList::BackdropColorMatrixItem>(matrix, 1.0f, BlendMode::copy);
        // Appended last, it finds both rectangles already painted below it.
        last->next = backdrop;
        auto drawn = bitmap();
        render_into(*drawn, reinterpret_cast<QXDisplayListContentsRef>(&list));
        // Unlinked again, or the next pass would append behind the wrong item and the list would
        // no longer be the recorded one.
        last->next = nullptr;
        EXPECT_LE(difference(pixel(*drawn, 10, 10),
                             matrix ? std::array<int, 4>{0, 0, 255, 255} : std::array<int, 4>{255, 0, 0, 255}),
                  1);
        // Pixels are premultiplied: half-transparent blue is stored as 0, 0, 128, 128, and the
        // swap moves the 128 to red while alpha stays.
        EXPECT_LE(difference(pixel(*drawn, 50, 10),
                             matrix ? std::array<int, 4>{128, 0, 0, 128} : std::array<int, 4>{0, 0, 128, 128}),
                  2);
    }
}

// Each case records something degenerate first and a plain green square after it. The square must
// come out whole, directly and through an offscreen image, optimised or not.
TEST(DisplayListRender, HostileRecordingsDrawWhatTheyCanAndStayBounded) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(Recording&)> record;
    };
    const Case cases[] = {
        {"not-a-number transform",
         [=](Recording& r) {
             // Only the child state takes the broken transform; the parent stays usable for the
             // square drawn afterwards.
             QXDrawingStateRef broken = QXDrawingStateInit(r.state);
             const GXAffineTransform t{nan, 0, 0, 1, nan, 0};
             QXDrawingStateConcatCTM(broken, &t);
             r.draw(broken, r.rect({{0, 0}, {64, 64}}), r.color(1, 0, 0));
             // The second draw goes through a clip that is itself not a number, so clip handling
             // meets the bad values as well as shape drawing.
             QXDrawingStateClipShape(broken, r.ellipse({{0, 0}, {10, 10}}), 0);
             r.draw(broken, r.rect({{0, 0}, {64, 64}}), r.color(1, 0, 0));
             QXDrawingStateDestroy(broken);
         }},
        {"empty layers",
         [](Recording& r) {
             // First an empty layer is drawn with alpha and a blend mode, then one empty layer
             // clips another, so neither content nor mask has any bounds to work from.
             QXDrawingStateRef empty = QXDrawingStateBeginLayer(r.state, 0);
             QXDrawingStateDrawLayer(r.state, empty, 0.5f, 1);
             QXDrawingStateRef outer = QXDrawingStateBeginLayer(r.state, 0);
             QXDrawingStateRef clip_layer = QXDrawingStateBeginLayer(outer, 0);
             QXDrawingStateClipLayer(outer, clip_layer, 1, 1);
             QXDrawingStateDrawLayer(r.state, outer, 1, 0);
         }},
        {"huge bounds",
         [](Recording& r) {
             QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
             // A width of 2e30 still fits a float, but the area of 4e60 does not, and no image of
             // that size could be made. Rendering has to cut the bounds to the target before it
             // allocates anything.
             r.draw(group, r.rect({{-1e30, -1e30}, {2e30, 2e30}}), r.color(1, 0, 0, 0.5f));
             QXDrawingStateClipShape2(group, r.ellipse({{-1e20, -1e20}, {2e20, 2e20}}), 0.5f, 0);
             r.draw(group, r.rect({{-1e30, -1e30}, {2e30, 2e30}}), r.color(1, 0, 0, 0.5f));
             QXDrawingStateDrawLayer(r.state, group, 1, 1);
         }},
    };
    for (const Case& c : cases) {
        for (bool optimize : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (optimize ? " optimised" : ""));
            Recording r(optimize);
            c.record(r);
            // A sound item after the hostile ones still draws.
            r.draw(r.state, r.rect({{40, 40}, {10, 10}}), r.color(0, 1, 0));
            QXDisplayListContentsRef contents = r.finish();
            // Without contents there is nothing to render, so the case ends here.
            if (!contents) continue;
            Contents& list = r.contents();
            list.root.flags |= DisplayList::Layer::needs_bg; // also through the offscreen road
            // Both passes draw the same list: the flag is cleared for the direct road and set
            // again for the offscreen one.
            for (bool offscreen : {false, true}) {
                if (!offscreen) list.root.flags &= ~uint32_t(DisplayList::Layer::needs_bg);
                else list.root.flags |= DisplayList::Layer::needs_bg;
                auto drawn = bitmap();
                render_into(*drawn, contents);
                // The middle of the green square. It is opaque and drawn last, so green and alpha
                // must be full whatever the items before it left behind.
                const std::array<int, 4> green = pixel(*drawn, 45, 45);
                EXPECT_EQ(green[1], 255);
                EXPECT_EQ(green[3], 255);
            }
        }
    }
}

TEST(DisplayListRender, ComponentTablesAndColourMatricesRewritePixels) {
    // One pixel for each test colour: red, half-transparent green, blue and clear.
    auto target = bitmap(4, 1);
    auto paint = [&] {
        // Copy replaces what the previous filter left behind. With normal blending the clear
        // colour would change nothing, and the last pixel would keep its old value.
        target->setBlendMode(GXBlendMode::copy);
        const GXColor colours[] = {GXColor::sRGB(1, 0, 0), GXColor::sRGB(0, 1, 0, 0.5), GXColor::sRGB(0, 0, 1),
                                   GXColor::clear()};
        for (int x = 0; x < 4; ++x) {
            target->setFillColor(colours[x]);
            target->fillRect({{double(x), 0}, {1, 1}});
        }
    };
    QX::GXContext context(*target, ColorSpace(0x11), 1);
    uint32_t white[256];
    std::fill(std::begin(white), std::end(white), 0xffffffffu);
    paint();
    // Every entry is opaque white, so the result does not depend on the index: even the clear
    // pixel must turn white, which shows that transparent pixels are looked up too.
    QX::Filter::apply_component_lut(context, 3, white);
    for (size_t x = 0; x < 4; ++x) EXPECT_EQ(pixel(*target, x, 0), (std::array<int, 4>{255, 255, 255, 255}));

    // A table indexed by red: entry i is grey i, opaque.
    uint32_t grey[256];
    // Alpha is the top byte and the index is repeated in the three colour bytes, so entry 0x80 is
    // 0xff808080.
    for (uint32_t i = 0; i < 256; ++i) grey[i] = 0xff000000u | i << 16 | i << 8 | i;
    paint();
    QX::Filter::apply_component_lut(context, 0, grey);
    // Pure red has a red value of 255 and picks the white entry. The blue pixel has red 0 and
    // picks black, so its own colour must not matter.
    EXPECT_EQ(pixel(*target, 0, 0), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(*target, 2, 0), (std::array<int, 4>{0, 0, 0, 255}));

    struct Case {
        const char* name;
        std::function<void(ColorMatrix&)> make;
        bool premultiplied;
        std::array<std::array<int, 4>, 4> expected;
    };
    const Case cases[] = {
        {"swap red and blue",
         [](ColorMatrix& m) {
             const float swap[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
             m.set_color_matrix(swap);
         },
         false,
         {{{0, 0, 255, 255}, {0, 128, 0, 128}, {255, 0, 0, 255}, {0, 0, 0, 0}}}},
        // Unpremultiplied colour plus an offset, premultiplied again by the kept alpha.
        {"add blue",
         [](ColorMatrix& m) {
             // The fifth number of the third row adds 0.5 to blue. On half-transparent green that
             // is 0.5 x 0.5 = 0.25 after premultiplying, or 64; on blue the sum of 1.5 is limited
             // to 1; the clear pixel has alpha 0 and stays empty.
             const float add[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 0, 1, 0};
             m.set_color_matrix(add);
         },
         false,
         {{{255, 0, 128, 255}, {0, 128, 64, 128}, {0, 0, 255, 255}, {0, 0, 0, 0}}}},
        {"luminance to alpha",
         [](ColorMatrix& m) { m.set_luminance_to_alpha(); },
         true,
         {{{0, 0, 0, 54}, {0, 0, 0, 91}, {0, 0, 0, 18}, {0, 0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColorMatrix matrix;
        c.make(matrix);
        // Painted anew for each case, since the filters rewrite the target in place.
        paint();
        // With the premultiplied flag the stored values enter the matrix as they are.
        // Half-transparent green holds 128 and gives an alpha of 91, about 0.715 of it; taken
        // unpremultiplied it would give about twice that.
        QX::Filter::apply_color_matrix(context, matrix, c.premultiplied);
        for (size_t x = 0; x < 4; ++x) EXPECT_LE(difference(pixel(*target, x, 0), c.expected[x]), 2) << x;
    }
}

TEST(DisplayListRenderDeathTest, PrintsTheTreeWhenAsked) {
    // In this style the child runs the test program afresh instead of continuing from a fork, so
    // it inherits no state from earlier tests, and the environment variable it sets stays its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must leave through the explicit exit with code 0, and its error output must
    // contain the printed tree.
    EXPECT_EXIT(
        {
            setenv("QX_PRINT_TREE", "1", 1);
            Recording r(true);
            r.draw(r.state, r.rect({{0, 0}, {10, 10}}), r.color(1, 0, 0));
            auto drawn = bitmap();
            render_into(*drawn, r.finish());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "\\(render-cg .*\\(display-list optimized");
}

TEST(DisplayListRender, AnItemClipMasksByTheClippingItemsCoverage) {
    const GXPath disc = qxtest::path_of([](GXMutablePath& p) { p.addEllipseInRect({{8, 8}, {48, 40}}); });
    for (ClipMode mode : {ClipMode::normal, ClipMode::inverse}) {
        SCOPED_TRACE(mode == ClipMode::normal ? "normal" : "inverse");
        Recording r(true);
        // This disc is to become the clip. Only its coverage counts, so its black must not show
        // anywhere in the picture.
        r.draw(r.state, r.ellipse({{8, 8}, {48, 40}}), r.color(0, 0, 0));
        r.draw(r.state, r.rect({{0, 0}, {40, 64}}), r.color(0.1f, 0.6f, 0.3f));
        r.finish();
        Contents& list = r.contents();
        DisplayList::Item* clipping = list.root.items;
        DisplayList::Item* clipped = clipping->next;
        // The disc leaves the root's items, otherwise it would be drawn as well as clip. Its own
        // link is cut next, so that the clip consists of the disc alone and does not lead back to
        // the rectangle it clips.
        list.root.items = clipped;
        clipping->next = nullptr;
        auto* item_clip = list.heap.emplace<DisplayList::ItemClip>(clipping, 1.0f, mode);
        // The clip lives in the list's heap; registering it leaves its destruction to the list.
        list.destroy_later(item_clip);
        // The null ends the chain: this is the only clip on the rectangle.
        clipped->clip = list.heap.emplace<DisplayList::ClipNode>(item_clip, nullptr);

        auto expected = bitmap();
        if (mode == ClipMode::normal) {
            clip(*expected, disc);
        } else {
            clip(*expected, qxtest::path_of([](GXMutablePath& p) {
                p.addRect({{-1, -1}, {66, 66}});
                p.addEllipseInRect({{8, 8}, {48, 40}});
            }),
                 GXPathFillRule::evenOdd);
        }
        expected->setFillColor(GXColor::sRGB(0.1, 0.6, 0.3));
        expected->fillRect({{0, 0}, {40, 64}});
        auto drawn = bitmap();
        render_into(*drawn, reinterpret_cast<QXDisplayListContentsRef>(&list));
        expect_same_picture(*drawn, *expected);
    }
}

TEST(DisplayListRender, RasterScaleAndProjectionPlaceALayerInItsParent) {
    // The layer's items lie at twice the parent's size (raster scale 2), or are moved by a
    // projection, also from beyond the target into it; in place and through an offscreen
    // image they land where the reference is. A root at scale 2 places all its items so. A root at scale 2 places all its items so.
    struct Case {
        const char* name;
        float scale;
        bool projected;
        bool offscreen;
        double beyond = 0;    // the items lie this far right, and the projection brings them back
        bool on_root = false; // the scale is the root's rather than the layer's
    };
    // The columns are the scale, whether a projection applies, whether the layer is forced through
    // an offscreen image, how far right the items start, and whether the scale belongs to the
    // root.
    const Case cases[] = {{"scale 2 in place", 2, false, false},
                          {"scale 2 offscreen", 2, false, true},
                          {"scale 0 counts as 1", 0, false, true},
                          {"projection", 0, true, false},
                          {"projection from beyond the target", 0, true, false, 50},
                          {"scale 2 on the root", 2, false, false, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r(true);
        QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
        // With an offset of 50 the ellipse spans x 58 to 106, nearly all of it past the 64 pixel
        // target. Culling it before the projection is applied would lose it.
        r.draw(group, r.ellipse({{8 + c.beyond, 8}, {48, 40}}), r.color(1, 0, 0));
        r.draw(group, r.rect({{4 + c.beyond, 30}, {30, 20}}), r.color(0, 0, 1, 0.5f));
        QXDrawingStateDrawLayer(r.state, group, 0.8f, 0);
        r.finish();
        Contents& list = r.contents();
        auto* item = dynamic_cast<DisplayList::LayerItem*>(list.root.items);
        ASSERT_NE(item, nullptr);
        (c.on_root ? list.root : *item->layer).scale = c.scale;
        // The flag sits on the nested layer, not the root, so only that layer takes the offscreen
        // road.
        if (c.offscreen) item->layer->flags |= DisplayList::Layer::needs_bg;
        ProjectionMatrix moved;
        // Entries 6 and 7 are the shift in x and y. For an offset of 50 the shift is 10 - 50 =
        // -40, which brings the ellipse from 58 to 18, the same place as 8 + 10 without an offset.
        moved.m[6] = float(10 - c.beyond);
        moved.m[7] = 5;
        if (c.projected) item->effect = DisplayList::Layer::Effect::projection(list.heap, moved);
        // Scale, flags and effect were changed behind the recording's back, so whatever the layer
        // and the root had worked out before must be dropped. The root comes too because what it
        // knows depends on the layer inside it.
        item->layer->invalidate_caches();
        list.root.invalidate_caches();

        auto expected = bitmap();
        expected->setAlpha(0.8);
        expected->beginTransparencyLayer();
        // Items recorded at twice the parent's size shrink by half. No case uses this together
        // with the projection, so the order of the two transforms does not matter.
        if (c.scale == 2) expected->scaleCTM(0.5, 0.5);
        if (c.projected) expected->translateCTM(10, 5);
        expected->setFillColor(GXColor::sRGB(1, 0, 0));
        expected->fillEllipseInRect({{8, 8}, {48, 40}});
        expected->setFillColor(GXColor::sRGB(0, 0, 1, 0.5));
        expected->fillRect({{4, 30}, {30, 20}});
        expected->endTransparencyLayer();
        auto drawn = bitmap();
        render_into(*drawn, reinterpret_cast<QXDisplayListContentsRef>(&list));
        expect_same_picture(*drawn, *expected, 0.05);
    }
}

// A blur recorded on a layer spreads as the wrapper's blur of the same shape does, also
// where the target's clip cuts through the spread: the layer draws what the blur reads.
TEST(DisplayListRender, ABlurredLayerSpreadsAsTheBitmapBlurDoes) {
    // The square runs from 16 to 48 in both directions; the probe points below are measured from
    // its left edge.
    const GXRect square{{16, 16}, {32, 32}};
    auto expected = bitmap();
    expected->setFillColor(GXColor::sRGB(1, 0, 0));
    expected->fillRect(square);
    {
        // The reference is an unblurred square that the wrapper then blurs in place, without any
        // recording.
        QX::GXContext direct(*expected, ColorSpace(0x11), 1);
        direct.apply_blur(4, 0);
    }
    for (const bool clipped : {false, true}) {
        SCOPED_TRACE(clipped ? "clipped to the left half" : "whole target");
        Recording recording(true);
        QXDrawingStateAddBlurFilter(recording.state, 4, GXRect::null(), 0);
        recording.draw(recording.state, recording.rect(square), recording.color(1, 0, 0));
        auto target = bitmap();
        // The clip runs through the middle of the square. Pixels just left of x = 32 need colour
        // from the right of it, so a layer cut to the clip before blurring would come out too
        // faint there.
        if (clipped) target->clipToRect({{0, 0}, {32, 64}});
        render_into(*target, recording.finish());
        // Only the visible half is compared; the reference is not clipped and has the rest of the
        // square on the right.
        const size_t width = clipped ? 32 : render_side;
        // An assertion rather than an expectation, so that a wrong blur stops at its first pixel
        // and does not report thousands.
        for (size_t y = 0; y < render_side; ++y)
            for (size_t x = 0; x < width; ++x)
                ASSERT_LE(difference(pixel(*target, x, y), pixel(*expected, x, y)), 3) << x << ", " << y;
        EXPECT_GE(pixel(*target, 30, 32)[3], 250);                          // centre: opaque
        // On the edge about half of what the blur gathers is inside the square, hence 128. The
        // last probe lies 14 pixels outside, three and a half times the blur's 4, where nothing
        // may remain.
        EXPECT_NEAR(pixel(*target, 16, 32)[3], 128, 12);                    // edge: half
        EXPECT_GT(pixel(*target, 11, 32)[3], 10);                           // the spread beyond the edge
        EXPECT_EQ(pixel(*target, 2, 32), (std::array<int, 4>{0, 0, 0, 0})); // beyond the spread
        if (clipped) EXPECT_EQ(pixel(*target, 40, 32)[3], 0);
    }
    // An opaque blur shows the blurred colour unpremultiplied at full alpha.
    auto opaque = bitmap();
    opaque->setFillColor(GXColor::sRGB(1, 0, 0));
    opaque->fillRect(square);
    // The second argument asks for the opaque blur; the reference above passes 0. Pixels the
    // colour never reaches turn opaque black, not clear.
    QX::GXContext(*opaque, ColorSpace(0x11), 1).apply_blur(4, 1);
    EXPECT_LE(difference(pixel(*opaque, 11, 32), {255, 0, 0, 255}), 2);
    EXPECT_EQ(pixel(*opaque, 2, 32), (std::array<int, 4>{0, 0, 0, 255}));
}

// Colour filters recorded on a layer recolour the shape and leave its transparent
// surroundings clear.
TEST(DisplayListRender, ColourFiltersRecolourTheirLayer) {
    struct Case {
        const char* name;
        std::function<void(QXDrawingStateRef)> add;
        std::array<int, 4> inside;
    };
    const float third = 1.0f / 3, two_thirds = 2.0f / 3;
    const Case cases[] = {
        {"matrix: red becomes green",
         [](QXDrawingStateRef state) {
             // The second row reads red into green, the rows for red and blue are zero, and the
             // last keeps alpha.
             const float red_to_green[20] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
             QXDrawingStateAddColorMatrixFilter(state, red_to_green, 0);
         },
         {0, 255, 0, 255}},
        {"luminance curve: a constant curve tints blue",
         [](QXDrawingStateRef state) {
             // With the same value along the whole curve the result no longer depends on the
             // luminance of the shape, so red becomes the full tint.
             const float one[4] = {1, 1, 1, 1};
             QXDrawingStateAddLuminanceCurveFilter(state, one, QXColorMake(0, 0, 1, 1), 0);
         },
         {0, 0, 255, 255}},
        {"luminance curve: a half tint mixes",
         [](QXDrawingStateRef state) {
             // The tint's alpha of 0.5 is the strength of the mix: half of the red stays and half
             // of the blue is added, 128 each, while the shape remains opaque.
             const float one[4] = {1, 1, 1, 1};
             QXDrawingStateAddLuminanceCurveFilter(state, one, QXColorMake(0, 0, 1, 0.5f), 0);
         },
         {128, 0, 128, 255}},
        {"RGBA curves: red inverted, green raised",
         [=](QXDrawingStateRef state) {
             // Four values for each channel, in the order red, green, blue, alpha. Falling from 1
             // to 0 inverts red, four ones lift green to full, and the even steps from 0 to 1
             // leave blue and alpha as they are.
             const float curves[16] = {1, two_thirds, third,      0, 1, 1,     1,          1,
                                       0, third,      two_thirds, 1, 0, third, two_thirds, 1};
             QXDrawingStateAddRGBACurvesFilter(state, curves, 0);
         },
         {0, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording recording(true);
        // The filter has to be on the state before the shapes are drawn, as it affects only later
        // items.
        c.add(recording.state);
        recording.draw(recording.state, recording.rect({{16, 16}, {32, 32}}), recording.color(1, 0, 0));
        // A second shape keeps the filter on a layer rather than in one fill's colour.
        recording.draw(recording.state, recording.rect({{8, 8}, {4, 4}}), recording.color(1, 0, 0));
        auto target = bitmap();
        render_into(*target, recording.finish());
        EXPECT_LE(difference(pixel(*target, 32, 32), c.inside), 3);
        EXPECT_LE(difference(pixel(*target, 10, 10), c.inside), 3);
        // Both points lie outside the two shapes, so a filter that also coloured empty pixels of
        // its layer would show here.
        EXPECT_EQ(pixel(*target, 2, 60), (std::array<int, 4>{0, 0, 0, 0}));
        EXPECT_EQ(pixel(*target, 40, 4), (std::array<int, 4>{0, 0, 0, 0}));
    }
}

// A shadow style becomes a blurred, offset, tinted layer under the shape.
TEST(DisplayListRender, AShadowDrawsOffsetFromItsShape) {
    Recording recording(true);
    // The style is recorded before the shape. The shape covers 16 to 40 in both directions, so its
    // shadow, moved by 10, covers 26 to 50; the probe at 45, 45 is past the shape but well inside
    // the shadow.
    QXDrawingStateAddShadowStyle(recording.state, 1, {10, 10}, QXColorMake(0, 0, 0, 1), 0, 0);
    recording.draw(recording.state, recording.rect({{16, 16}, {24, 24}}), recording.color(1, 1, 1));
    auto target = bitmap();
    render_into(*target, recording.finish());
    EXPECT_LE(difference(pixel(*target, 28, 28), {255, 255, 255, 255}), 3); // the shape over its shadow
    EXPECT_LE(difference(pixel(*target, 45, 45), {0, 0, 0, 255}), 8);       // shadow only
    EXPECT_EQ(pixel(*target, 20, 50)[3], 0);                                // beside both
    EXPECT_EQ(pixel(*target, 10, 10)[3], 0);                                // before the shape
}

// A colour shape under a gradient map over the whole alpha range takes the map into its fill;
// it paints what the same shape paints in a layer that keeps the map as its effect.
TEST(DisplayListRender, AShapeThatTookAGradientMapPaintsAsTheMappedLayer) {
    // The map turns alpha into colour along these stops. Starting clear leaves empty pixels empty;
    // starting opaque also colours the places that nothing was drawn on.
    const QXColor clear_start[] = {QXColorMake(0, 0, 1, 0), QXColorMake(1, 0, 0, 1), QXColorMake(1, 1, 0, 1)};
    const QXColor opaque_start[] = {QXColorMake(0.9f, 0.2f, 0.1f, 1), QXColorMake(0.2f, 0.8f, 0.3f, 1),
                                    QXColorMake(0.1f, 0.3f, 0.9f, 1)};
    const GXPath triangle = qxtest::path_of([](GXMutablePath& p) {
        p.moveTo({8, 6});
        p.lineTo({58, 20});
        p.lineTo({20, 58});
        p.closeSubpath();
    });
    struct Case {
        const char* name;
        std::function<QXShapeRef(Recording&)> shape;
        const QXColor* stops;
        float color_alpha, item_alpha;
        // Pixels per point the recordings are drawn at.
        double scale;
    };
    const Case cases[] = {
        {"opaque ellipse, a ramp from clear",
         [](Recording& r) {
             return r.ellipse({{6, 10}, {50, 40}});
         },
         clear_start, 1, 1, 1},
        {"translucent rectangle at half alpha",
         [](Recording& r) {
             return r.rect({{10, 12}, {40, 30}}, 6);
         },
         clear_start, 0.7f, 0.5f, 1},
        {"path at twice the scale", [&](Recording& r) { return r.path(triangle, false); }, clear_start, 0.9f, 0.8f, 2},
        // The map paints its first colour where the shape leaves the layer clear.
        {"ellipse under a ramp that starts opaque",
         [](Recording& r) {
             return r.ellipse({{6, 10}, {50, 40}});
         },
         opaque_start, 0.8f, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An opaque background shows how the mapped colours blend with what is below. It also
        // makes the shape under test the second item of each list.
        auto backdrop = [](Recording& r) { r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.3f, 0.6f, 0.5f)); };
        Recording folded(true), layered(true);
        backdrop(folded);
        // Added after the background, which must not be mapped, and straight to the state the
        // shape is drawn in, so that the shape can take the map into its fill.
        QXDrawingStateAddAlphaGradientFilter(folded.state, 3, c.stops, nullptr, 0);
        folded.draw(folded.state, c.shape(folded), folded.color(0.2f, 0.4f, 0.9f, c.color_alpha), c.item_alpha);
        backdrop(layered);
        // The group begins before the map is added to its parent. Its shape is therefore drawn
        // unmapped, and the map applies to the finished layer when it is drawn.
        QXDrawingStateRef group = QXDrawingStateBeginLayer(layered.state, 0);
        layered.draw(group, c.shape(layered), layered.color(0.2f, 0.4f, 0.9f, c.color_alpha), c.item_alpha);
        QXDrawingStateAddAlphaGradientFilter(layered.state, 3, c.stops, nullptr, 0);
        QXDrawingStateDrawLayer(layered.state, group, 1, 0);
        QXDisplayListContentsRef with_fill = folded.finish(), with_layer = layered.finish();
        // The next checks make sure that the two lists really differ in structure. If both had
        // taken the same road, equal pictures would prove nothing.
        const DisplayList::Item* shape = folded.contents().root.items->next;
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(dynamic_cast<const DisplayList::LayerItem*>(shape), nullptr) << "the map was not taken into the fill";
        const auto* layer = dynamic_cast<const DisplayList::LayerItem*>(layered.contents().root.items->next);
        ASSERT_TRUE(layer && layer->effect.tag() == 2) << "the layer lost its gradient map";

        // The target grows with the scale, so the 64 point drawing fills 128 x 128 pixels in the
        // case at twice the scale.
        const size_t pixels = size_t(render_side * c.scale);
        auto drawn = bitmap(pixels, pixels), expected = bitmap(pixels, pixels);
        render_into(*drawn, with_fill, c.scale);
        render_into(*expected, with_layer, c.scale);
        expect_same_picture(*drawn, *expected, 0.01);
    }
}
