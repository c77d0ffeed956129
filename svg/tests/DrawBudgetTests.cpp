// Hostile documents, small to write but endless to draw, stop at the drawing
// work budget; ordinary documents never reach it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "DrawingSupport.h"
#include "draw/SVGDrawBudget.h"

namespace scalvex {
namespace {

using test::Canvas;
using test::svg;

std::string repeated(int count, const std::function<std::string(int)>& piece) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece(i);
    return text;
}

// Twelve definitions, each holding four shapes that use the next one: 4^12
// offscreen renders of `side` units square without a budget.
std::string nestedDefinitions(const std::string& element, const std::string& attributes, const std::string& use,
                              int side) {
    const std::string size = "width='" + std::to_string(side) + "' height='" + std::to_string(side) + "'";
    std::string body = repeated(12, [&](int i) {
        return "<" + element + " id='d" + std::to_string(i) + "' " + attributes + " " + size + ">" +
               repeated(4,
                        [&](int j) {
                            return "<rect x='" + std::to_string(j) + "' " + size + " " + use + "='url(#d" +
                                   std::to_string(i + 1) + ")'/>";
                        }) +
               "</" + element + ">";
    });
    return svg(body + "<rect width='100' height='100' " + use + "='url(#d0)'/>", "width='100' height='100'");
}

std::string nestedMasks() { return nestedDefinitions("mask", "maskUnits='userSpaceOnUse' x='0' y='0'", "mask", 1500); }

std::string nestedPatterns() { return nestedDefinitions("pattern", "patternUnits='userSpaceOnUse'", "fill", 4000); }

// Patterns each filling eight small rectangles with the next: the cells shrink
// below a pixel while their number grows eightfold a level (8^6 cells here).
std::string nestedSubPixelPatterns() {
    std::string body;
    const int levels = 7;
    for (int i = 0; i < levels; ++i) {
        const std::string fill = i + 1 < levels ? "url(#p" + std::to_string(i + 1) + ")" : "red";
        body += "<pattern id='p" + std::to_string(i) +
                "' width='1' height='1' patternContentUnits='objectBoundingBox'>" +
                repeated(8,
                         [&](int j) {
                             return "<rect x='" + std::to_string(j * 0.125) + "' y='" + std::to_string(j % 2 * 0.5) +
                                    "' width='0.1' height='0.4' fill='" + fill + "'/>";
                         }) +
                "</pattern>";
    }
    return svg(body + "<rect width='100' height='100' fill='url(#p0)'/>", "width='100' height='100'");
}

std::string filtered(const std::string& primitives) {
    return svg("<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' width='2000' height='2000'>" + primitives +
                   "</filter><rect width='2000' height='2000' fill='red' filter='url(#f)'/>",
               "width='100' height='100' viewBox='0 0 100 100'");
}

std::string chainedBlurs() {
    return filtered(repeated(200, [](int) { return std::string("<feGaussianBlur stdDeviation='5'/>"); }));
}

std::string wideConvolution() {
    return filtered("<feConvolveMatrix order='101' kernelMatrix='" +
                    repeated(101 * 101, [](int) { return std::string("1 "); }) + "'/>");
}

std::string manyGradientStops() {
    return svg("<linearGradient id='g'>" +
                   repeated(100000,
                            [](int i) {
                                return "<stop offset='" + std::to_string(i / 100000.0) + "' stop-color='#" +
                                       (i % 2 ? "f00" : "00f") + "'/>";
                            }) +
                   "</linearGradient><rect width='100' height='100' fill='url(#g)'/>",
               "width='100' height='100'");
}

std::string longText() {
    return svg("<text x='0' y='50' font-size='4'>" + std::string(200000, 'W') + "</text>", "width='100' height='100'");
}

std::string manyFilteredUses() {
    return svg("<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' width='2000' height='2000'>"
               "<feGaussianBlur stdDeviation='3'/></filter>"
               "<defs><rect id='r' width='2000' height='2000' fill='red' filter='url(#f)'/></defs>" +
                   repeated(2000, [](int) { return std::string("<use xlink:href='#r'/>"); }),
               "width='100' height='100' viewBox='0 0 100 100'");
}

std::string deepGroupOpacity() {
    return svg(repeated(40, [](int) { return std::string("<g opacity='0.99'>"); }) +
                   "<rect width='100' height='100' fill='red'/>" +
                   repeated(40, [](int) { return std::string("</g>"); }),
               "width='100' height='100'");
}

struct HostileCase {
    const char* name;
    std::string (*document)();
};

const HostileCase kHostileCases[] = {
    {"nested masks", nestedMasks},
    {"nested patterns", nestedPatterns},
    {"nested patterns of sub-pixel cells", nestedSubPixelPatterns},
    {"200 chained blurs", chainedBlurs},
    {"101 x 101 convolution", wideConvolution},
    {"100,000 gradient stops", manyGradientStops},
    {"200,000 characters of text", longText},
    {"2,000 uses of a filtered element", manyFilteredUses},
    {"40 nested group opacities", deepGroupOpacity},
};

// Draws the document under a budget the test can read back afterwards.
bool drawingSpendsBudget(const std::string& text, double* pixels = nullptr) {
    SVGDrawBudget::Scope scope(100.0 * 100.0);
    test::draw(text);
    if (pixels) *pixels = scope.budget()->pixelsCharged();
    return scope.budget()->spent();
}

TEST(DrawBudget, HostileDocumentsStopWithinTheBudget) {
    for (const HostileCase& c : kHostileCases) {
        SCOPED_TRACE(c.name);
        double pixels = 0;
        EXPECT_TRUE(drawingSpendsBudget(c.document(), &pixels));
        EXPECT_LE(pixels, SVGDrawBudget::kMinimumPixels);
    }
}

// What was drawn before the budget ran out stays; what follows is skipped.
TEST(DrawBudget, DrawingBeforeTheSpentBudgetStaysAndTheRestIsSkipped) {
    Canvas canvas = test::draw(svg("<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' width='2000' height='2000'>"
                                   "<feConvolveMatrix order='101' kernelMatrix='" +
                                       repeated(101 * 101, [](int) { return std::string("1 "); }) +
                                       "'/></filter><rect width='50' height='50' fill='red'/>"
                                       "<rect width='2000' height='2000' fill='blue' filter='url(#f)'/>"
                                       "<rect x='50' y='50' width='50' height='50' fill='blue'/>",
                                   "width='100' height='100' viewBox='0 0 100 100'"));
    test::expectNear(canvas.at(25, 25), test::kRed);
    test::expectNear(canvas.at(75, 75), test::kClear);
    test::expectNear(canvas.at(75, 25), test::kClear);
}

// Drawing that ran out leaves no budget behind: the next drawing starts afresh.
TEST(DrawBudget, EachDrawingCallHasItsOwnBudget) {
    test::draw(longText());
    EXPECT_EQ(SVGDrawBudget::active(), nullptr);
    Canvas canvas = test::draw(svg("<rect width='50' height='50' fill='red'/>", "width='100' height='100'"));
    test::expectNear(canvas.at(25, 25), test::kRed);
}

// An icon using every costly feature a little draws whole.
TEST(DrawBudget, OrdinaryDocumentIsUnaffected) {
    const std::string text = svg(
        "<linearGradient id='g'><stop offset='0' stop-color='blue'/><stop offset='1' stop-color='red'/></linearGradient>"
        "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'><rect width='5' height='5' fill='blue'/>"
        "</pattern><mask id='m'><rect width='100' height='100' fill='white'/></mask>"
        "<filter id='f'><feGaussianBlur stdDeviation='2'/><feOffset dx='1'/></filter>"
        "<g opacity='0.5'><g opacity='0.8'><rect width='100' height='20' fill='url(#g)'/></g></g>"
        "<rect y='20' width='100' height='20' fill='url(#p)' mask='url(#m)'/>"
        "<rect y='40' width='100' height='20' fill='red' filter='url(#f)'/>"
        "<rect x='10' y='70' width='30' height='20' fill='red'/>"
        "<text x='50' y='90' font-size='12'>Icon</text>",
        "width='100' height='100'");
    EXPECT_FALSE(drawingSpendsBudget(text));
    Canvas canvas = test::draw(text, 100, 100);
    test::expectNear(canvas.at(20, 80), test::kRed);
}

// A large target earns a larger budget, up to a ceiling: sixteen full-size
// layers at 4096 x 4096 are still ordinary work, a gigantic target no excuse.
TEST(DrawBudget, LargeTargetsEarnLargerBudgetsUpToACeiling) {
    SVGDrawBudget small(100.0 * 100.0), large(4096.0 * 4096.0), huge(32767.0 * 32767.0);
    EXPECT_FALSE(small.chargePixels(4096.0 * 4096.0 * 16));
    EXPECT_TRUE(large.chargePixels(4096.0 * 4096.0 * 16));
    EXPECT_FALSE(large.chargePixels(std::nan("")));
    EXPECT_FALSE(huge.chargePixels(SVGDrawBudget::kMaximumPixels + 1));
}

// However small, every layer costs the making and compositing of one, and a
// drawing opens a bounded number of them, however large its target.
TEST(DrawBudget, EveryLayerCostsAMinimumAndTheirNumberIsBounded) {
    SVGDrawBudget budget(32767.0 * 32767.0);
    size_t opened = 0;
    while (opened <= SVGDrawBudget::kMaximumLayers && budget.enterLayer(0.25)) {
        budget.leaveLayer();
        ++opened;
    }
    EXPECT_EQ(opened, SVGDrawBudget::kMaximumLayers);
    EXPECT_GE(budget.pixelsCharged(), static_cast<double>(opened) * SVGDrawBudget::kMinimumLayerPixels);
    EXPECT_TRUE(budget.spent());
}

// The layers and filter images open at once stay under a ceiling of a few
// targets' pixels, even where the work allowed would reach further; what is
// closed is given back.
TEST(DrawBudget, OpenLayersAndHeldImagesStayUnderAMemoryCeiling) {
    const double target = 10240.0 * 10240.0;
    SVGDrawBudget budget(target);
    {
        SVGDrawBudget::Hold images(&budget, 3.5 * target);
        ASSERT_FALSE(images.refused());
        SVGDrawBudget::Layer inside(&budget, target / 4);
        EXPECT_FALSE(inside.refused());
        EXPECT_DOUBLE_EQ(budget.openPixels(), 3.75 * target);
    }
    EXPECT_DOUBLE_EQ(budget.openPixels(), 0);
    SVGDrawBudget::Layer outer(&budget, target);
    ASSERT_FALSE(outer.refused());
    SVGDrawBudget::Hold images(&budget, 3.5 * target);
    EXPECT_TRUE(images.refused());
    EXPECT_TRUE(budget.spent());
}

// A process that runs slower (instrumented for fuzzing) gives each drawing the
// same share of its time: the work allowed shrinks by the scale.
TEST(DrawBudget, ScaledBudgetAllowsThatShareOfTheWork) {
    const double scale = 1.0 / 64;
    SVGDrawBudget slow(100.0 * 100.0, scale), ordinary(100.0 * 100.0);
    EXPECT_TRUE(slow.chargePixels(SVGDrawBudget::kMinimumPixels * scale));
    EXPECT_FALSE(slow.chargePixels(1));
    EXPECT_TRUE(ordinary.chargePixels(SVGDrawBudget::kMinimumPixels * scale * 2));
    SVGDrawBudget glyphs(100.0 * 100.0, scale);
    EXPECT_FALSE(glyphs.chargeGlyphs(static_cast<size_t>(SVGDrawBudget::kMaximumGlyphs * scale) + 1));
    // Nested drawing shares the outermost scope's budget, scale and all.
    SVGDrawBudget::Scope outer(100.0 * 100.0, scale);
    SVGDrawBudget::Scope inner(4096.0 * 4096.0);
    EXPECT_FALSE(inner.budget()->chargePixels(SVGDrawBudget::kMinimumPixels * scale * 2));
}

// Layers count while open: siblings do not add up to depth, nesting does.
TEST(DrawBudget, LayerDepthCountsOnlyOpenLayers) {
    SVGDrawBudget budget(1);
    for (int i = 0; i < 3 * SVGDrawBudget::kMaximumLayerDepth; ++i) {
        SVGDrawBudget::Layer sibling(&budget, 1);
        EXPECT_FALSE(sibling.refused());
    }
    for (int i = 0; i < SVGDrawBudget::kMaximumLayerDepth; ++i) ASSERT_TRUE(budget.enterLayer(1));
    EXPECT_FALSE(budget.enterLayer(1));
    EXPECT_TRUE(budget.spent());
}

class DrawBudgetMessages : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// One warning per drawing, however many charges are refused after it.
TEST_F(DrawBudgetMessages, SpentBudgetWarnsOnce) {
    EXPECT_EXIT(
        {
            setenv("SCALVEX_VERBOSE", "1", 1);
            ::testing::internal::CaptureStderr();
            test::draw(nestedPatterns());
            std::string output = ::testing::internal::GetCapturedStderr();
            const std::string warning = "Scalvex Warning: Drawing stopped: the document needs too much work";
            int count = 0;
            for (size_t at = output.find(warning); at != std::string::npos; at = output.find(warning, at + 1)) ++count;
            std::exit(count);
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
} // namespace scalvex
