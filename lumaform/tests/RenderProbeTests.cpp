// Pixel probes on rendered pictures: each promise of how the pictures look.

#include <gtest/gtest.h>

#include <GXGraphics/GXColorSpace.h>

#include "RenderTestSupport.h"

namespace lmf {
namespace {

using namespace lmf::testing;

// A probe reads whole steps of 1/255. Where the expected value falls on a step, as 0.2 does at
// 51/255, a result two steps off still passes and one three steps off fails.
constexpr double probeTolerance = 2.5 / 255;

// The default canvas has the size of the default request, 100 by 100 at scale 1, so a canvas
// coordinate is also a pixel index. A test that passes a larger canvas has to request a picture of
// the same size to keep this true.
Icon plainIcon(Icon::Fill background, std::vector<Icon::Layer> layers = {}, GXSize canvas = {100, 100}) {
    return Icon(std::nullopt, std::move(background), std::move(layers), canvas, Appearance(0));
}

TEST(RenderProbes, PictureIsPointsTimesScaleAndTaggedDisplayP3) {
    RenderRequest request;
    request.points = {60, 40};
    // The scale multiplies both sides: 60 x 3 gives 180 pixels and 40 x 3 gives 120. Using two
    // different sides would also show up a swap of width and height.
    request.scale = 3;
    const auto image = render(plainIcon(Icon::Fill::solid(p3(1, 0, 0))), request);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 180u);
    EXPECT_EQ(image->height(), 120u);
    EXPECT_EQ(image->colorSpace(), GXColorSpace::displayP3());
    // The stored bytes are premultiplied with alpha first, which is why the other tests read
    // colours through probe(), which asks the picture for straight RGBA, and not from the raw
    // data.
    EXPECT_EQ(image->alphaInfo(), GXImageAlphaInfo::premultipliedFirst);
}

TEST(RenderProbes, SizesThatCannotBeDrawnGiveNoPicture) {
    struct Case {
        const char* name;
        GXSize points;
        std::int64_t scale;
    };
    // Each row breaks one limit. 20000 by 10 is a mere 200,000 pixels, so it has to fail on its
    // side; 8000 by 8000 at scale 2 makes 16000 by 16000, or 256 million pixels, with sides
    // shorter than the 20000 of the row before.
    const Case cases[] = {
        {"zero width", {0, 10}, 1},
        {"zero scale", {10, 10}, 0},
        {"not a number", {NAN, 10}, 1},
        {"infinite", {INFINITY, 10}, 1},
        {"beyond the largest side", {20000, 10}, 1},
        {"too many pixels", {8000, 8000}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderRequest request;
        request.points = c.points;
        request.scale = c.scale;
        EXPECT_FALSE(render(plainIcon(Icon::Fill::solid(p3(1, 0, 0))), request));
    }
    // render() passes the shared default device, so the icon is put together by hand here. Its
    // size of 10 by 10 at scale 1 is an ordinary one, which leaves the null device as the reason
    // for getting no picture.
    FinalizedIcon withoutDevice({plainIcon(Icon::Fill::solid(p3(1, 0, 0))), RenderRequest().style, std::nullopt},
                                {{10, 10}, 1}, nullptr);
    EXPECT_FALSE(withoutDevice.renderedIcon(GlobalConfiguration()));
}

TEST(RenderProbes, SolidBackgroundShowsItsColourAtTheCentreAndCircleIsClearOutside) {
    const auto square = render(plainIcon(Icon::Fill::solid(p3(0.2, 0.6, 0.4))));
    ASSERT_TRUE(square);
    const Probe centre = probe(*square, 50, 50);
    EXPECT_NEAR(centre.r, 0.2, probeTolerance);
    EXPECT_NEAR(centre.g, 0.6, probeTolerance);
    EXPECT_NEAR(centre.b, 0.4, probeTolerance);
    EXPECT_NEAR(centre.a, 1, probeTolerance);
    // The square plate's rounded corner leaves the very corner clear.
    EXPECT_EQ(probe(*square, 0, 0).a, 0);

    RenderRequest wristal;
    wristal.style.platform = IconPlatform::Wristal;
    const auto circle = render(plainIcon(Icon::Fill::solid(p3(0.2, 0.6, 0.4))), wristal);
    ASSERT_TRUE(circle);
    EXPECT_NEAR(probe(*circle, 50, 50).g, 0.6, probeTolerance);
    // A circle filling the picture has radius 50. The pixel at 12, 12 has its centre 37.5 from the
    // middle on both axes, about 53 away along the diagonal, so it must be fully clear although it
    // lies well inside the corner.
    for (auto [x, y] : {std::pair{2, 2}, {97, 2}, {2, 97}, {97, 97}, {12, 12}}) {
        SCOPED_TRACE(::testing::Message() << x << ", " << y);
        EXPECT_EQ(probe(*circle, x, y).a, 0);
    }
    // The edge is anti-aliased: somewhere between the inside and the corner lies a partial pixel.
    bool partial = false;
    // The walk goes down the diagonal from the corner to the middle. A circle of radius 50 crosses
    // it at about 50 - 35.4 = 14.6, inside pixel 14, so that pixel should be partly covered. An
    // edge without smoothing would give just 0 and 1 and leave `partial` false.
    for (int i = 0; i < 50; ++i) {
        const double a = probe(*circle, i, i).a;
        partial = partial || (a > 0 && a < 1);
    }
    EXPECT_TRUE(partial);
}

TEST(RenderProbes, InsetShrinksThePlateAboutItsCentre) {
    RenderRequest request;
    request.global.relativeIconInset = 0.2;
    const auto inset = render(plainIcon(Icon::Fill::solid(p3(1, 1, 1))), request);
    ASSERT_TRUE(inset);
    // The two probes bracket the left edge of the plate: clear at x = 15 and full at x = 25 puts
    // it in between. Row 50 is halfway down, away from the rounded corners. The legacy inset is
    // bracketed the same way between 5 and 15.
    EXPECT_EQ(probe(*inset, 15, 50).a, 0);
    EXPECT_NEAR(probe(*inset, 25, 50).a, 1, probeTolerance);
    // The legacy inset (none) is a fixed one.
    request.global.relativeIconInset = std::nullopt;
    const auto legacy = render(plainIcon(Icon::Fill::solid(p3(1, 1, 1))), request);
    EXPECT_EQ(probe(*legacy, 5, 50).a, 0);
    EXPECT_NEAR(probe(*legacy, 15, 50).a, 1, probeTolerance);
}

TEST(RenderProbes, SystemPlatesAndGradientsRunFromTopToBottom) {
    const auto light = render(plainIcon(Icon::Fill::systemLightChicletGradient()));
    const auto dark = render(plainIcon(Icon::Fill::systemDarkChicletGradient()));
    const auto gradient = render(plainIcon(Icon::Fill::gradient(p3(1, 0, 0), p3(0, 0, 1), std::nullopt)));
    const auto automatic = render(plainIcon(Icon::Fill::automaticGradient(p3(0.2, 0.4, 0.8), std::nullopt)));
    // The pictures are dereferenced from here on, so a missing one must end the test now; an
    // EXPECT would carry on into an empty optional.
    ASSERT_TRUE(light && dark && gradient && automatic);
    EXPECT_GT(probe(*light, 50, 2).r, probe(*light, 50, 97).r);
    EXPECT_GT(probe(*light, 50, 50).r, 0.9);
    EXPECT_LT(probe(*dark, 50, 50).r, 0.2);
    // Column 50 keeps these probes off the rounded corners, and rows 3 and 96 lie equally far from
    // the top and the bottom. Red at the top and blue at the bottom fixes both the direction and
    // the order of the two colours.
    EXPECT_GT(probe(*gradient, 50, 3).r, 0.9);
    EXPECT_GT(probe(*gradient, 50, 96).b, 0.9);
    // An automatic gradient ends at its colour and starts lighter.
    const Probe bottom = probe(*automatic, 50, 99 - 3), top = probe(*automatic, 50, 3);
    EXPECT_NEAR(bottom.b, 0.8, 0.03);
    EXPECT_GT(top.r + top.g + top.b, bottom.r + bottom.g + bottom.b);
}

// Straight colour of a normal-over or blended result of one colour over another,
// both opaque: the standard formulas.
double blendChannel(Icon::BlendMode mode, double s, double d) {
    // Here `s` is the upper colour and `d` the one beneath, each a straight component in 0...1.
    // Opacity plays no part; the caller applies it afterwards.
    switch (mode) {
    case Icon::BlendMode::normal: return s;
    case Icon::BlendMode::multiply: return s * d;
    case Icon::BlendMode::screen: return s + d - s * d;
    case Icon::BlendMode::darken: return std::min(s, d);
    case Icon::BlendMode::lighten: return std::max(s, d);
    case Icon::BlendMode::plusLighter: return std::min(1.0, s + d);
    case Icon::BlendMode::plusDarker: return std::max(0.0, s + d - 1);
    // Overlay picks its branch by the colour beneath, hard light by the upper one. With s = 0.7
    // and d = 0.3, overlay gives 2 x 0.7 x 0.3 = 0.42, while hard light gives 1 - 2 x 0.3 x 0.7 =
    // 0.58, so swapping the two conditions would be noticed.
    case Icon::BlendMode::overlay: return d <= 0.5 ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d);
    case Icon::BlendMode::hardLight: return s <= 0.5 ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d);
    case Icon::BlendMode::softLight: {
        // The two pieces of `g` meet at d = 0.25, where both give 0.5. The result is continuous in
        // `s` as well: at s = 0.5 either formula returns `d` unchanged.
        const double g = d <= 0.25 ? ((16 * d - 12) * d + 4) * d : std::sqrt(d);
        return s <= 0.5 ? d - (1 - 2 * s) * d * (1 - d) : d + (2 * s - 1) * (g - d);
    }
    }
    // Reached just by a mode value that has no case above; it then counts as normal.
    return s;
}

TEST(RenderProbes, LayerBlendModesAndOpacityFollowTheirFormulas) {
    // The backdrop has channels on both sides of 0.5, so overlay is tried in both of its branches:
    // 0.3 takes the lower one, 0.6 and 0.8 the upper one.
    const std::array<double, 3> backdrop = {0.3, 0.6, 0.8};
    const std::array<double, 3> source = {0.7, 0.2, 0.5};
    const Icon::BlendMode modes[] = {Icon::BlendMode::normal,      Icon::BlendMode::multiply,
                                     Icon::BlendMode::darken,      Icon::BlendMode::plusDarker,
                                     Icon::BlendMode::lighten,     Icon::BlendMode::screen,
                                     Icon::BlendMode::plusLighter, Icon::BlendMode::overlay,
                                     Icon::BlendMode::softLight,   Icon::BlendMode::hardLight};
    for (const double opacity : {1.0, 0.5}) {
        for (const auto mode : modes) {
            SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << " opacity " << opacity);
            // The shape's colour is `source` times 255: 0.7 gives 178.5, 0.2 gives 51 and 0.5
            // gives 127.5. The two must be changed together, because the expected values are
            // worked out from `source`. The square covers 25 to 75, so the centre probe is far
            // from its edges.
            Icon::Layer top = layer({element(shape("rect", "rgb(178.5,51,127.5)"), GXRect(25, 25, 50, 50))});
            top.blendMode = mode;
            top.opacity = opacity;
            const auto image = render(plainIcon(Icon::Fill::solid(p3(backdrop[0], backdrop[1], backdrop[2])), {top}));
            ASSERT_TRUE(image);
            // Blending happens in the picture's Display P3 components; the shape is sRGB.
            const auto sourceP3 = GXColor::sRGB(source[0], source[1], source[2]).convertedTo(GXColorSpace::displayP3());
            const Probe p = probe(*image, 50, 50);
            const double got[] = {p.r, p.g, p.b};
            for (int c = 0; c < 3; ++c) {
                const double d = backdrop[c];
                const double sc = sourceP3->components()[c];
                // The additive modes add the premultiplied source; the others mix
                // the blended colour in by the opacity.
                double expected = d + (blendChannel(mode, sc, d) - d) * opacity;
                // For d = 0.8, sc = 0.5 and opacity 0.5 this gives min(1, 0.8 + 0.25) = 1, where
                // the mixing formula above would give 0.9. At opacity 1 both formulas agree.
                if (mode == Icon::BlendMode::plusLighter) expected = std::min(1.0, d + sc * opacity);
                // The opacity takes the place of the 1 in the full formula. For d = 0.3, sc = 0.5
                // and opacity 0.5 this gives 0.3 + 0.25 - 0.5 = 0.05, where mixing would give
                // 0.15.
                if (mode == Icon::BlendMode::plusDarker) expected = std::max(0.0, d + sc * opacity - opacity);
                EXPECT_NEAR(got[c], expected, 4.0 / 255) << "channel " << c;
            }
        }
    }
}

TEST(RenderProbes, ElementFillPaintsThroughItsAlphaAndElementOpacityApplies) {
    Icon::Element e = element(shape("circle", "black"), GXRect(25, 25, 50, 50));
    // The fill replaces the shape's own black and keeps its coverage. Half-opaque green over the
    // red plate then reads 0.5 in both channels; if black were still painted, green would stay at
    // 0.
    e.fill = Icon::Fill::solid(p3(0, 1, 0));
    e.opacity = 0.5;
    const auto image = render(plainIcon(Icon::Fill::solid(p3(1, 0, 0)), {layer({e})}));
    ASSERT_TRUE(image);
    const Probe centre = probe(*image, 50, 50);
    EXPECT_NEAR(centre.g, 0.5, 0.02);
    EXPECT_NEAR(centre.r, 0.5, 0.02);
    // Outside the circle but inside the plate the fill does not show.
    EXPECT_NEAR(probe(*image, 50, 15).r, 1, probeTolerance);
    EXPECT_NEAR(probe(*image, 50, 15).g, 0, probeTolerance);
}

// A dark disc of glass on a light plate, 400 pixels across, light from above.
Icon glassDisc(Icon::GlassMaterial material, Icon::Fill background = Icon::Fill::solid(p3(0.85, 0.85, 0.85))) {
    // The disc covers 100 to 300 on both axes, with its centre at 200, 200. The rows and columns
    // probed by the glass tests are derived from these bounds, so moving the disc means moving the
    // probes too.
    return plainIcon(std::move(background),
                     {layer({element(shape("circle", "rgb(40,60,120)"), GXRect(100, 100, 200, 200))}, material)},
                     {400, 400});
}

RenderRequest large() {
    // The size equals the canvas of glassDisc() and the scale stays 1, so canvas coordinates can
    // be used directly as pixel indices.
    RenderRequest request;
    request.points = {400, 400};
    return request;
}

// The brightest pixel along a column between two rows.
double brightest(const GXImage& image, std::size_t x, std::size_t from, std::size_t to) {
    // Brightness is the sum of three straight channels, so it runs from 0 to 3 and a margin of 0.3
    // means 0.1 a channel on average. Both end rows are included, and `to` must lie inside the
    // picture because probe() does not check its indices.
    double best = 0;
    for (std::size_t y = from; y <= to; ++y) {
        const Probe p = probe(image, x, y);
        best = std::max(best, p.r + p.g + p.b);
    }
    return best;
}

TEST(RenderProbes, SpecularRimIsBrighterTowardTheLight) {
    auto material = plainGlass();
    material.hasSpecular = true;
    const auto lit = render(glassDisc(material), large());
    const auto unlit = render(glassDisc(plainGlass()), large());
    ASSERT_TRUE(lit && unlit);
    keep(*lit, "specular");
    // Just inside the upper edge (y = 100) and the lower edge (y = 300) of the disc,
    // where the grey plate around it plays no part.
    const double upper = brightest(*lit, 200, 101, 112);
    const double lower = brightest(*lit, 200, 288, 299);
    const double plain = brightest(*unlit, 200, 101, 112);
    EXPECT_GT(upper, lower + 0.3);
    EXPECT_GT(upper, plain + 0.3);
    // The opposite edge keeps a faint glint.
    EXPECT_GT(brightest(*lit, 200, 285, 296), brightest(*unlit, 200, 285, 296) + 0.02);

    // A light from below turns it over.
    RenderRequest fromBelow = large();
    // Just the light's direction changes, so the same two bands must swap their roles. This tells
    // a rim that follows the light from one that is simply painted along the top.
    fromBelow.global.lightDirection = UnitCartesianCoordinates(UnitSphericalCoordinates{0, -std::numbers::pi / 2});
    const auto turned = render(glassDisc(material), fromBelow);
    EXPECT_GT(brightest(*turned, 200, 288, 299), brightest(*turned, 200, 101, 112) + 0.3);

    // The light's intensity scales the rim; effects switched off remove it.
    RenderRequest dim = large();
    dim.global.lightIntensity = 0.3;
    EXPECT_LT(brightest(*render(glassDisc(material), dim), 200, 101, 112), upper - 0.2);
    RenderRequest off = large();
    off.global.effectsAreEnabled = false;
    // The reference is the disc that never had a specular, so switching effects off must give the
    // same edge as a material without one, not merely a dimmer rim.
    EXPECT_NEAR(brightest(*render(glassDisc(material), off), 200, 101, 112), plain, 0.02);
}

TEST(RenderProbes, ShadowFallsBelowTheGlassAwayFromTheLight) {
    auto material = plainGlass();
    material.shadowStyle = Icon::GlassMaterial::ShadowStyle::neutral;
    material.shadowOpacity = 0.8;
    const auto image = render(glassDisc(material), large());
    ASSERT_TRUE(image);
    keep(*image, "shadow");
    // The disc ends at rows 100 and 300, so both probes read the plate a few rows outside it. The
    // plate is an even 0.85 grey, and a difference between them therefore comes from the shadow.
    const Probe above = probe(*image, 200, 96), below = probe(*image, 200, 304);
    EXPECT_LT(below.r, above.r - 0.1);
    EXPECT_LT(below.r, 0.8);

    // Vibrant shadows take the glass's colour: blue dominates below the disc.
    material.shadowStyle = Icon::GlassMaterial::ShadowStyle::vibrant;
    const auto vibrant = render(glassDisc(material), large());
    const Probe tinted = probe(*vibrant, 200, 304);
    // The plate beneath is neutral, with equal red and blue, so a surplus of blue has to come from
    // the shadow itself.
    EXPECT_GT(tinted.b, tinted.r + 0.02);

    material.shadowStyle = Icon::GlassMaterial::ShadowStyle::none;
    const auto none = render(glassDisc(material), large());
    // The shadow opacity is still 0.8 here; the style alone must be enough to remove the shadow
    // and leave the plate's 0.85.
    EXPECT_NEAR(probe(*none, 200, 304).r, 0.85, probeTolerance);
}

TEST(RenderProbes, TranslucencyLetsTheBlurredBackdropThrough) {
    const Icon::Fill red = Icon::Fill::solid(p3(0.9, 0.2, 0.2));
    auto material = plainGlass();
    const auto opaque = render(glassDisc(material, red), large());
    material.translucency = 1;
    const auto clear = render(glassDisc(material, red), large());
    ASSERT_TRUE(opaque && clear);
    // The centre is 100 pixels from the disc's edge and the backdrop there is one flat red, so
    // blur has nothing to mix in and the two readings differ by translucency alone.
    const Probe own = probe(*opaque, 200, 200), through = probe(*clear, 200, 200);
    // The layer's own colour: rgb(40, 60, 120) in sRGB.
    EXPECT_LT(own.r, 0.25);
    EXPECT_GT(own.b, own.r);
    // Close to the backdrop, but never the backdrop alone.
    EXPECT_GT(through.r, 0.7);
    EXPECT_LT(through.r, 0.9 - 0.01);
    EXPECT_NEAR(through.g, 0.2, 0.08);
}

// A backdrop with a sharp vertical edge at x = 200 under a glass square of full
// translucency: the spread of the edge inside the glass, in pixels.
double edgeSpread(double blurStrength) {
    // The black half ends at x = 200 on a white plate, and the glass lies over both halves from
    // 100 to 300. The edge therefore runs through the middle of the glass.
    Icon::Layer halves = layer({element(shape("rect", "black"), GXRect(0, 0, 200, 400))});
    auto material = plainGlass();
    material.translucency = 1;
    material.blurStrength = blurStrength;
    Icon::Layer glass = layer({element(shape("rect", "white"), GXRect(100, 100, 200, 200))}, material);
    glass.elements[0].opacity = 1;
    const auto image = render(plainIcon(Icon::Fill::solid(p3(1, 1, 1)), {halves, glass}, {400, 400}), large());
    keep(*image, "blur-" + std::to_string(int(blurStrength * 10)));
    // Counts the pixels of row 200 that are neither dark nor light, within 50 pixels of the
    // backdrop's edge on either side. The window stays 50 pixels away from the glass's own edges,
    // so these cannot add to the count. A hard step gives close to 0, a wide blur many.
    int spread = 0;
    for (int x = 150; x < 250; ++x) {
        const double r = probe(*image, std::size_t(x), 200).r;
        if (r > 0.2 && r < 0.7) ++spread;
    }
    return spread;
}

TEST(RenderProbes, BlurStrengthSoftensTheBackdropEdge) {
    const double sharp = edgeSpread(0);
    const double soft = edgeSpread(1);
    EXPECT_LE(sharp, 2);
    EXPECT_GE(soft, 8);
    EXPECT_LE(edgeSpread(0.3), soft);
}

TEST(RenderProbes, TintedAndClearModesRecolourTheLayersAndHaveTheirOwnPlates) {
    auto tinted = glassDisc(plainGlass(), Icon::Fill::solid(p3(0.9, 0.9, 0.9)));
    // The appearance is stored separately on the icon, the layer and the element, so it is set on
    // each of the three.
    tinted.appearance = Appearance(2);
    tinted.layers[0].appearance = Appearance(2);
    tinted.layers[0].elements[0].appearance = Appearance(2);

    RenderRequest request = large();
    request.style.renderingMode = IconStyle::RenderingMode::tinted(p3(1, 0.5, 0));
    request.global.drawMitigatedVersion = true;
    const auto image = render(tinted, request);
    ASSERT_TRUE(image);
    keep(*image, "tinted");
    // The layer becomes its luminance coloured by the orange tint...
    const Probe layerPixel = probe(*image, 200, 200);
    EXPECT_GT(layerPixel.r, layerPixel.g);
    EXPECT_GT(layerPixel.g, layerPixel.b);
    // ...on a plate that is a dark version of the tint.
    const Probe plate = probe(*image, 40, 200);
    EXPECT_NEAR(plate.a, 1, probeTolerance);
    EXPECT_LT(plate.r, 0.4);
    EXPECT_GT(plate.r, plate.g);
    // The tint has no blue, so a plate made by darkening it must have none either; a neutral dark
    // plate would fail here.
    EXPECT_NEAR(plate.b, 0, 0.02);

    // Without mitigation only the layers are drawn.
    request.global.drawMitigatedVersion = false;
    const auto bare = render(tinted, request);
    EXPECT_EQ(probe(*bare, 40, 200).a, 0);
    EXPECT_GT(probe(*bare, 200, 200).a, 0.9);

    // Clear: white with alpha from the luminance, over a frosted neutral plate.
    request.style.renderingMode = IconStyle::RenderingMode::clear();
    request.global.drawMitigatedVersion = false;
    const auto clear = render(tinted, request);
    keep(*clear, "clear");
    const Probe white = probe(*clear, 200, 200);
    // Probes are straight colours, so a thin white still reads 1 in its channels and shows its
    // thinness in alpha. The disc's colour is dark, hence the low alpha expected.
    EXPECT_NEAR(white.r, 1, 0.02);
    EXPECT_NEAR(white.g, 1, 0.02);
    EXPECT_LT(white.a, 0.5);
    request.global.drawMitigatedVersion = true;
    const Probe frosted = probe(*render(tinted, request), 40, 200);
    EXPECT_NEAR(frosted.r, frosted.b, 0.02);
    EXPECT_GT(frosted.a, 0.85);

    // Every member is recoloured, also one whose values are its light look.
    tinted.layers[0].elements[0].appearance = Appearance(0);
    request.style.renderingMode = IconStyle::RenderingMode::tinted(p3(1, 0.5, 0));
    const Probe adapted = probe(*render(tinted, request), 200, 200);
    EXPECT_GT(adapted.r, adapted.b + 0.1);
}

TEST(RenderProbes, DarkStyleDarkensAnAutomaticPlateGivenWithLightValues) {
    auto icon = plainIcon(Icon::Fill::automaticGradient(p3(0.2, 0.6, 0.9), std::nullopt));
    RenderRequest dark;
    dark.style.appearance = IconStyle::SystemAppearance::dark;
    const Probe light = probe(*render(icon), 50, 50);
    const Probe adapted = probe(*render(icon, dark), 50, 50);
    EXPECT_LT(adapted.b, light.b - 0.1);
    // Authored for the dark appearance: drawn as given.
    icon.appearance = Appearance(1);
    // The reference is the light rendering of the same colours. Equal blue under the dark style
    // shows that the icon's own appearance, and not the style alone, decides whether the plate is
    // adapted.
    EXPECT_NEAR(probe(*render(icon, dark), 50, 50).b, light.b, probeTolerance);
}

TEST(RenderProbes, DarkStyleStrengthensShadowsAndSoftensTheSpecular) {
    auto material = plainGlass();
    material.hasSpecular = true;
    material.shadowStyle = Icon::GlassMaterial::ShadowStyle::neutral;
    material.shadowOpacity = 0.5;
    auto icon = glassDisc(material);
    // The two requests differ in the system appearance alone, and the same icon is used for both,
    // so each difference below is the work of the dark style.
    RenderRequest light = large(), dark = large();
    dark.style.appearance = IconStyle::SystemAppearance::dark;
    const auto lightImage = render(icon, light), darkImage = render(icon, dark);
    EXPECT_LT(probe(*darkImage, 200, 304).r, probe(*lightImage, 200, 304).r - 0.02);
    EXPECT_LT(brightest(*darkImage, 200, 100, 112), brightest(*lightImage, 200, 100, 112) - 0.05);
}

TEST(RenderProbes, SameInputsGiveTheSameBytes) {
    // Specular, shadow, translucency and blur are all on, so the comparison covers the output of
    // every one of these effects at once.
    auto material = plainGlass();
    material.hasSpecular = true;
    material.shadowStyle = Icon::GlassMaterial::ShadowStyle::vibrant;
    material.translucency = 0.6;
    material.blurStrength = 0.7;
    const auto first = render(glassDisc(material), large());
    const auto second = render(glassDisc(material), large());
    ASSERT_TRUE(first && second);
    const auto a = first->data(), b = second->data();
    // The form with four iterators also compares the lengths, so pictures of different sizes count
    // as unequal and neither range is read past its end.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
}

} // namespace
} // namespace lmf

namespace lmf {
namespace {

using namespace lmf::testing;

TEST(RenderProbes, LegacyDropShadowFallsBelowTheInsetPlate) {
    const Icon icon(std::nullopt, Icon::Fill::solid(p3(1, 1, 1)), {}, {200, 200}, Appearance(0));
    RenderRequest request;
    request.points = {200, 200};
    request.global.relativeIconInset = std::nullopt;
    request.global.chicletDropShadow = true;
    const auto image = render(icon, request);
    ASSERT_TRUE(image);
    // The legacy inset leaves 20 points around the plate; the shadow shows just below it, more than above.
    const double below = probe(*image, 100, 182).a, above = probe(*image, 100, 18).a;
    EXPECT_GT(below, 0.05);
    EXPECT_GT(below, above + 0.05);
    // Nothing lies behind the shadow, so its straight colour can be read directly: it is nearly
    // black, however low its alpha is.
    EXPECT_LT(probe(*image, 100, 182).r, 0.05);
    request.global.chicletDropShadow = false;
    // Row 182 is just past the plate's lower edge at 200 - 20 = 180. That it is empty without the
    // shadow proves that the alpha measured above was not the plate's.
    EXPECT_EQ(probe(*render(icon, request), 100, 182).a, 0);
}

} // namespace
} // namespace lmf

namespace lmf {
namespace {

using namespace lmf::testing;

TEST(RenderProbes, ValuesOutsideTheirRangeAreReadIntoIt) {
    // The plate is pure red with no green, so the green read at the centre tells how much of the
    // element is left.
    struct Case {
        const char* name;
        double layerOpacity;
        double elementOpacity;
        double translucency;
        double shadowOpacity;
        double expectedGreen; // at the centre: the green element, or the red plate alone
    };
    const Case cases[] = {
        {"opacity not a number hides the layer", NAN, 1, 0, 0, 0},
        {"negative opacity hides the element", 1, -2, 0, 0, 0},
        {"opacity above 1 counts as 1", 3, 1, 0, 0, 1},
        {"translucency and shadow not numbers", 1, 1, NAN, NAN, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Icon::Element e = element(shape("rect", "rgb(0,255,0)"), GXRect(25, 25, 50, 50));
        e.opacity = c.elementOpacity;
        auto material = plainGlass();
        material.translucency = c.translucency;
        material.shadowOpacity = c.shadowOpacity;
        // A shadow style is switched on so that the shadow opacity, including the one that is not
        // a number, has a shadow to act on.
        material.shadowStyle = Icon::GlassMaterial::ShadowStyle::neutral;
        Icon::Layer l = layer({e}, material);
        l.opacity = c.layerOpacity;
        const auto image = render(Icon(std::nullopt, Icon::Fill::solid(p3(1, 0, 0)), {l}, {100, 100}, Appearance(0)));
        ASSERT_TRUE(image);
        // The element is pure sRGB green, which is about 0.985 in the green of Display P3. That is
        // already further from 1 than probeTolerance allows, so this margin must stay wider.
        EXPECT_NEAR(probe(*image, 50, 50).g, c.expectedGreen, 0.05);
        // The opaque plate has to stay opaque whatever the layer's values are; a value that is not
        // a number must not spread into the picture's alpha.
        EXPECT_NEAR(probe(*image, 50, 50).a, 1, probeTolerance);
    }
}

} // namespace
} // namespace lmf
