#include "ContextProbe.h"

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace {

using RGB = std::array<double, 3>;

// The W3C compositing formulas, written independently of the drawing code.
double multiply(double b, double s) { return b * s; }
double screen(double b, double s) { return b + s - b * s; }
double hardLight(double b, double s) { return s <= 0.5 ? multiply(b, 2 * s) : screen(b, 2 * s - 1); }
double softLight(double b, double s) {
    if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
    const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
    return b + (2 * s - 1) * (d - b);
}
double colorDodge(double b, double s) { return b == 0 ? 0 : s >= 1 ? 1 : std::min(1.0, b / (1 - s)); }
double colorBurn(double b, double s) { return b >= 1 ? 1 : s <= 0 ? 0 : 1 - std::min(1.0, (1 - b) / s); }

double lum(RGB c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
RGB clipColor(RGB c) {
    const double l = lum(c);
    const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (double& v : c) {
        if (n < 0) v = l + (v - l) * l / (l - n);
        if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}
RGB setLum(RGB c, double l) {
    const double d = l - lum(c);
    return clipColor({c[0] + d, c[1] + d, c[2] + d});
}
double sat(RGB c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }
RGB setSat(RGB c, double s) {
    std::array<int, 3> order{0, 1, 2};
    std::sort(order.begin(), order.end(), [&](int a, int b) { return c[a] < c[b]; });
    RGB r{0, 0, 0};
    const double mn = c[order[0]], md = c[order[1]], mx = c[order[2]];
    if (mx > mn) {
        r[order[1]] = (md - mn) * s / (mx - mn);
        r[order[2]] = s;
    }
    return r;
}

using Separable = std::function<double(double, double)>;
using Whole = std::function<RGB(RGB, RGB)>;

Whole separable(Separable f) {
    return [f](RGB b, RGB s) { return RGB{f(b[0], s[0]), f(b[1], s[1]), f(b[2], s[2])}; };
}

Pixel drawOver(const RGB& backdrop, const RGB& source, GXBlendMode mode) {
    auto context = makeSRGBContext(4, 4);
    context->setFillColor(GXColor::sRGB(backdrop[0], backdrop[1], backdrop[2]));
    context->fillRect({0, 0, 4, 4});
    context->setBlendMode(mode);
    context->setFillColor(GXColor::sRGB(source[0], source[1], source[2]));
    context->fillRect({0, 0, 4, 4});
    return probe(*context, 1, 1);
}

// Each mode's formula over straight colours, as the compositing rules define it.
struct BlendFormula {
    const char* name;
    GXBlendMode mode;
    Whole formula;
};
const std::vector<BlendFormula>& blendFormulas() {
    static const std::vector<BlendFormula> formulas = {
        {"normal", GXBlendMode::normal, [](RGB, RGB s) { return s; }},
        {"multiply", GXBlendMode::multiply, separable(multiply)},
        {"screen", GXBlendMode::screen, separable(screen)},
        {"overlay", GXBlendMode::overlay, separable([](double b, double s) { return hardLight(s, b); })},
        {"darken", GXBlendMode::darken, separable([](double b, double s) { return std::min(b, s); })},
        {"lighten", GXBlendMode::lighten, separable([](double b, double s) { return std::max(b, s); })},
        {"colour dodge", GXBlendMode::colorDodge, separable(colorDodge)},
        {"colour burn", GXBlendMode::colorBurn, separable(colorBurn)},
        {"soft light", GXBlendMode::softLight, separable(softLight)},
        {"hard light", GXBlendMode::hardLight, separable(hardLight)},
        {"difference", GXBlendMode::difference, separable([](double b, double s) { return std::fabs(b - s); })},
        {"exclusion", GXBlendMode::exclusion, separable([](double b, double s) { return b + s - 2 * b * s; })},
        {"hue", GXBlendMode::hue, [](RGB b, RGB s) { return setLum(setSat(s, sat(b)), lum(b)); }},
        {"saturation", GXBlendMode::saturation, [](RGB b, RGB s) { return setLum(setSat(b, sat(s)), lum(b)); }},
        {"colour", GXBlendMode::color, [](RGB b, RGB s) { return setLum(s, lum(b)); }},
        {"luminosity", GXBlendMode::luminosity, [](RGB b, RGB s) { return setLum(b, lum(s)); }},
        {"plus lighter", GXBlendMode::plusLighter, separable([](double b, double s) { return std::min(1.0, b + s); })},
        {"plus darker", GXBlendMode::plusDarker,
         separable([](double b, double s) { return std::max(0.0, 1 - ((1 - b) + (1 - s))); })},
    };
    return formulas;
}

} // namespace

TEST(BlendModes, OpaqueColoursFollowTheirFormulas) {
    const std::vector<BlendFormula>& cases = blendFormulas();
    const std::pair<RGB, RGB> pairs[] = {
        {{0.2, 0.5, 0.8}, {0.6, 0.3, 0.9}},
        {{0.9, 0.1, 0.4}, {0.25, 0.75, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [backdrop, source] : pairs) {
            const RGB expected = c.formula(backdrop, source);
            EXPECT_TRUE(
                near(drawOver(backdrop, source, c.mode), {expected[0], expected[1], expected[2], 1}, 3.0 / 255));
        }
    }
}

TEST(BlendModes, PorterDuffModesComposeCoverage) {
    // Half-transparent red source over half-transparent blue backdrop, premultiplied.
    const double as = 0.5, ab = 0.5;
    struct Case {
        const char* name;
        GXBlendMode mode;
        double fs, fb; // fractions of source and backdrop kept
    };
    const Case cases[] = {
        {"clear", GXBlendMode::clear, 0, 0},
        {"copy", GXBlendMode::copy, 1, 0},
        {"source in", GXBlendMode::sourceIn, ab, 0},
        {"source out", GXBlendMode::sourceOut, 1 - ab, 0},
        {"source atop", GXBlendMode::sourceAtop, ab, 1 - as},
        {"destination over", GXBlendMode::destinationOver, 1 - ab, 1},
        {"destination in", GXBlendMode::destinationIn, 0, as},
        {"destination out", GXBlendMode::destinationOut, 0, 1 - as},
        {"destination atop", GXBlendMode::destinationAtop, 1 - ab, as},
        {"xor", GXBlendMode::xorMode, 1 - ab, 1 - as},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = makeSRGBContext(4, 4);
        context->setFillColor(GXColor::sRGB(0, 0, 1, ab));
        context->fillRect({0, 0, 4, 4});
        context->setBlendMode(c.mode);
        context->setFillColor(GXColor::sRGB(1, 0, 0, as));
        context->fillRect({0, 0, 4, 4});
        EXPECT_TRUE(near(probe(*context, 1, 1), {as * c.fs, 0, ab * c.fb, as * c.fs + ab * c.fb}));
    }
}

TEST(BlendModes, PlusDarkerWithTransparencyAddsDarknessUnderAddedAlpha) {
    struct Case {
        const char* name;
        Pixel backdrop; // straight colour and alpha
        Pixel source;
        Pixel expected; // premultiplied
    };
    // ar = min(1, as + ad); cr = max(0, ar - ((as - cs) + (ad - cd))) on premultiplied values.
    const Case cases[] = {
        {"transparent backdrop keeps the source", {0, 0, 0, 0}, {0.8, 0.4, 0.2, 0.5}, {0.4, 0.2, 0.1, 0.5}},
        {"half over opaque white", {1, 1, 1, 1}, {0.6, 0.2, 1, 0.5}, {0.8, 0.6, 1, 1}},
        {"two halves", {1, 0.5, 0, 0.5}, {0.5, 0.5, 0.5, 0.5}, {0.75, 0.5, 0.25, 1}},
        {"darkness beyond the light clamps at zero", {0.1, 0.1, 0.1, 1}, {0.2, 0.2, 0.2, 1}, {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = makeSRGBContext(4, 4);
        context->setFillColor(GXColor::sRGB(c.backdrop.r, c.backdrop.g, c.backdrop.b, c.backdrop.a));
        context->fillRect({0, 0, 4, 4});
        context->setBlendMode(GXBlendMode::plusDarker);
        context->setFillColor(GXColor::sRGB(c.source.r, c.source.g, c.source.b, c.source.a));
        context->fillRect({0, 0, 2, 4});
        EXPECT_TRUE(near(probe(*context, 1, 1), c.expected, 3.0 / 255));
        // Outside the shape nothing changes.
        const Pixel& b = c.backdrop;
        EXPECT_TRUE(near(probe(*context, 3, 1), {b.r * b.a, b.g * b.a, b.b * b.a, b.a}));
    }
}

TEST(BlendModes, PlusDarkerHonoursAlphaClipAndLayers) {
    auto context = makeSRGBContext(8, 8);
    context->setFillColor(GXColor::white());
    context->fillRect({0, 0, 8, 8});
    // A clip away from the origin gives the layer's pixels an offset from the bitmap's.
    context->clipToRect({2, 2, 3, 6});
    context->beginTransparencyLayer();
    context->setBlendMode(GXBlendMode::plusDarker);
    context->setAlpha(0.5);
    context->setFillColor(GXColor::sRGB(0, 0, 0));
    context->fillRect({0, 0, 8, 8});
    context->endTransparencyLayer();
    // Inside the layer black at half alpha lands on a transparent backdrop: its
    // darkness 0.5 under alpha 0.5 leaves colour 0; the layer then goes over white normally.
    EXPECT_TRUE(near(probe(*context, 3, 3), {0.5, 0.5, 0.5, 1}));
    EXPECT_TRUE(near(probe(*context, 1, 3), {1, 1, 1, 1}));
    EXPECT_TRUE(near(probe(*context, 3, 1), {1, 1, 1, 1}));

    // Straight onto the white backdrop, through the clip, with half alpha.
    auto direct = makeSRGBContext(8, 8);
    direct->setFillColor(GXColor::white());
    direct->fillRect({0, 0, 8, 8});
    direct->clipToRect({0, 0, 4, 8});
    direct->setBlendMode(GXBlendMode::plusDarker);
    direct->setAlpha(0.5);
    direct->setFillColor(GXColor::sRGB(0, 0, 0));
    direct->fillRect({0, 0, 8, 8});
    EXPECT_TRUE(near(probe(*direct, 1, 1), {0.5, 0.5, 0.5, 1}));
    EXPECT_TRUE(near(probe(*direct, 6, 1), {1, 1, 1, 1}));
    // Through a mask clip of half coverage: half the darkness lands.
    auto masked = makeSRGBContext(8, 8);
    masked->setFillColor(GXColor::white());
    masked->fillRect({0, 0, 8, 8});
    masked->clipToMask({0, 0, 8, 8},
                       GXImage::makeWithBitmap(1, 1, 8, 1, GXColorSpace::genericGrayGamma2_2(),
                                               {GXImageAlphaInfo::none, GXImageByteOrder::defaultOrder}, {128}));
    masked->setBlendMode(GXBlendMode::plusDarker);
    masked->setFillColor(GXColor::sRGB(0, 0, 0));
    masked->fillRect({0, 0, 8, 8});
    EXPECT_TRUE(near(probe(*masked, 5, 5), {0.5, 0.5, 0.5, 1}, 3.0 / 255));

    // A clip that leaves nothing visible leaves everything as it was.
    direct->clipToRect({0, 0, 0, 0});
    direct->fillRect({0, 0, 8, 8});
    EXPECT_TRUE(near(probe(*direct, 1, 1), {0.5, 0.5, 0.5, 1}));
}

namespace {

struct NonSeparableCase {
    const char* name;
    GXBlendMode mode;
    Whole formula;
    RGB handComputed; // of the source (0, 0.5, 0.5) over the backdrop (0.8, 0.4, 0.2)
};

const NonSeparableCase nonSeparableCases[] = {
    {"hue", GXBlendMode::hue, [](RGB b, RGB s) { return setLum(setSat(s, sat(b)), lum(b)); }, {0.078, 0.678, 0.678}},
    {"saturation",
     GXBlendMode::saturation,
     [](RGB b, RGB s) { return setLum(setSat(b, sat(s)), lum(b)); },
     {0.749667, 0.416333, 0.249667}},
    {"colour", GXBlendMode::color, [](RGB b, RGB s) { return setLum(s, lum(b)); }, {0.148, 0.648, 0.648}},
    {"luminosity", GXBlendMode::luminosity, [](RGB b, RGB s) { return setLum(b, lum(s)); }, {0.652, 0.252, 0.052}},
};

// Premultiplied result of a source of straight colour s and alpha as over a
// backdrop b of alpha ab, blended where both are.
Pixel composed(const Whole& blend, const RGB& b, double ab, const RGB& s, double as) {
    const RGB mixed = blend(b, s);
    Pixel p;
    double* channels[] = {&p.r, &p.g, &p.b};
    for (int i = 0; i < 3; ++i) *channels[i] = (1 - as) * ab * b[i] + (1 - ab) * as * s[i] + as * ab * mixed[i];
    p.a = as + ab - as * ab;
    return p;
}

} // namespace

TEST(BlendModes, NonSeparableModesOnTransparentTargetDrawTheSource) {
    auto drawShape = [](GXBlendMode mode) {
        auto context = makeSRGBContext(16, 16);
        context->setBlendMode(mode);
        context->setFillColor(GXColor::sRGB(0.2, 0.4, 0.9, 0.8));
        // Edges at a half and a quarter pixel, which any rasterizer covers alike.
        context->fillRect({1.5, 2.25, 10.5, 9.75});
        return context;
    };
    auto reference = drawShape(GXBlendMode::normal);
    for (const auto& c : nonSeparableCases) {
        SCOPED_TRACE(c.name);
        auto context = drawShape(c.mode);
        EXPECT_EQ(bytesDifferingBeyond(*context, *reference, 1), 0u);
        EXPECT_TRUE(near(probe(*context, 1, 7), {0.08, 0.16, 0.36, 0.4}));
        EXPECT_TRUE(near(probe(*context, 7, 7), {0.16, 0.32, 0.72, 0.8}));
    }
}

TEST(BlendModes, NonSeparableModesBlendTheCoveredShareOfAPixel) {
    const RGB backdrop{0.9, 0.1, 0.4}, source{0.25, 0.75, 0.5};
    for (const auto& c : nonSeparableCases) {
        SCOPED_TRACE(c.name);
        for (const double ab : {1.0, 0.5}) {
            SCOPED_TRACE(ab);
            auto context = makeSRGBContext(4, 4);
            context->setFillColor(GXColor::sRGB(backdrop[0], backdrop[1], backdrop[2], ab));
            context->fillRect({0, 0, 4, 4});
            context->setBlendMode(c.mode);
            context->setAlpha(0.5);
            context->setFillColor(GXColor::sRGB(source[0], source[1], source[2]));
            // Pixel 0 wholly covered, pixel 1 half covered by the antialiased edge.
            context->fillRect({0, 0, 1.5, 4});
            EXPECT_TRUE(near(probe(*context, 0, 1), composed(c.formula, backdrop, ab, source, 0.5), 2.0 / 255));
            EXPECT_TRUE(near(probe(*context, 1, 1), composed(c.formula, backdrop, ab, source, 0.25), 2.0 / 255));
            EXPECT_TRUE(near(probe(*context, 2, 1), composed(c.formula, backdrop, ab, source, 0), 1.0 / 255));
        }
    }
}

TEST(BlendModes, NonSeparableModesMatchHandComputedPixels) {
    for (const auto& c : nonSeparableCases) {
        SCOPED_TRACE(c.name);
        const RGB& e = c.handComputed;
        EXPECT_TRUE(near(drawOver({0.8, 0.4, 0.2}, {0, 0.5, 0.5}, c.mode), {e[0], e[1], e[2], 1}, 2.0 / 255));
    }
}

// A layer (or an image) composited at an alpha in a mode the GPU blends in its program
// lands within half a level of the exact blend of the bytes it and its backdrop hold: its
// alpha scales it within the blend, rounded once, as the GPU's does. Scaled into bytes first, it would round
// twice, and nested layers would add the roundings up.
TEST(BlendModes, LayersAtAnAlphaRoundTheirBlendOnce) {
    // The modes the GPU blends in its program against a copy of the backdrop.
    const GXBlendMode programBlended[] = {GXBlendMode::multiply,  GXBlendMode::overlay,    GXBlendMode::darken,
                                          GXBlendMode::lighten,   GXBlendMode::colorDodge, GXBlendMode::colorBurn,
                                          GXBlendMode::softLight, GXBlendMode::hardLight,  GXBlendMode::difference,
                                          GXBlendMode::hue,       GXBlendMode::color,      GXBlendMode::luminosity};
    std::vector<BlendFormula> cases;
    for (const BlendFormula& f : blendFormulas())
        if (std::find(std::begin(programBlended), std::end(programBlended), f.mode) != std::end(programBlended))
            cases.push_back(f);
    ASSERT_EQ(cases.size(), std::size(programBlended));
    const double alpha = 0.85;
    // Colours spread over the cube, backdrops from opaque to 0.6, some nearly grey.
    std::vector<std::pair<std::array<double, 4>, RGB>> pairs = {{{0.47, 0.52, 0.5, 0.95}, {0.7, 0.62, 0.66}}};
    for (int i = 0; i < 16; ++i) {
        const auto spread = [i](double start, double step) { return std::fmod(start + step * i, 1.0); };
        pairs.push_back({{spread(0.13, 0.29), spread(0.71, 0.37), spread(0.05, 0.53), 1 - 0.025 * i},
                         {spread(0.61, 0.23), spread(0.32, 0.41), spread(0.88, 0.17)}});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [backdrop, source] : pairs) {
            // The blend of what the two hold: the layer's colour in bytes, the backdrop's
            // straight colour from its bytes.
            const RGB held{std::round(source[0] * 255) / 255, std::round(source[1] * 255) / 255,
                           std::round(source[2] * 255) / 255};
            auto picture = makeSRGBContext(4, 4);
            picture->setFillColor(GXColor::sRGB(source[0], source[1], source[2]));
            picture->fillRect({0, 0, 4, 4});
            const GXImage image = picture->makeImage();
            // Drawn as a layer, and as an image (a layer rasterised ahead).
            for (const bool asImage : {false, true}) {
                SCOPED_TRACE(asImage ? "image" : "layer");
                auto context = makeSRGBContext(4, 4);
                context->setFillColor(GXColor::sRGB(backdrop[0], backdrop[1], backdrop[2], backdrop[3]));
                context->fillRect({0, 0, 4, 4});
                const Pixel under = probe(*context, 1, 1);
                context->setAlpha(alpha);
                context->setBlendMode(c.mode);
                if (asImage) {
                    context->drawImage({0, 0, 4, 4}, image);
                } else {
                    context->beginTransparencyLayer();
                    context->setFillColor(GXColor::sRGB(source[0], source[1], source[2]));
                    context->fillRect({0, 0, 4, 4});
                    context->endTransparencyLayer();
                }
                const RGB straight{under.r / under.a, under.g / under.a, under.b / under.a};
                EXPECT_TRUE(
                    near(probe(*context, 1, 1), composed(c.formula, straight, under.a, held, alpha), 0.5 / 255 + 1e-9));
            }
        }
    }
}
