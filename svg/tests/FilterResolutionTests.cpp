// Filters run at the resolution the drawing is made at: an icon drawn four
// times larger shows its filtered edges four times finer, not a small filter
// result stretched up.

#include <gtest/gtest.h>

#include <string>

#include "DrawingSupport.h"

namespace scalvex::test {
namespace {

Canvas drawScaled(const std::string& text, double scale) {
    DKRef<SCXDocumentRef> document = readDocument(text, nullptr);
    EXPECT_TRUE(document.get());
    const size_t side = static_cast<size_t>(100 * scale);
    std::unique_ptr<GXContext> context = GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
    context->scaleCTM(scale, scale);
    GXContextDrawSVGDocument(context.get(), document.get());
    return Canvas{side, side, context->makeImage().premultipliedRGBA8()};
}

// Device pixels of the middle row, left of the centre, whose coverage lies
// between 10 % and 90 %: the width of the square's left edge.
int leftEdgeWidth(const Canvas& canvas) {
    const size_t row = canvas.height / 2;
    int width = 0;
    for (size_t x = 0; x < canvas.width / 2; ++x) {
        const int alpha = canvas.alpha(x, row);
        if (alpha > 25 && alpha < 230) ++width;
    }
    return width;
}

TEST(FilterResolution, EdgesScaleWithTheDrawing) {
    struct Case {
        const char* name;
        const char* filter;
        double minimumWidthAtOne; // device pixels at scale 1
    };
    const Case cases[] = {
        {"no blur", "<feOffset dx='0' dy='0'/>", 0},
        {"small blur", "<feGaussianBlur stdDeviation='1'/>", 1},
        {"wide blur", "<feGaussianBlur stdDeviation='4'/>", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = std::string("<filter id='f' x='-50%' y='-50%' width='200%' height='200%'>") +
                                 c.filter +
                                 "</filter><rect x='30' y='30' width='40' height='40' fill='red' filter='url(#f)'/>";
        const std::string text = svg(body, "width='100' height='100'");
        const int atOne = leftEdgeWidth(drawScaled(text, 1));
        const int atFour = leftEdgeWidth(drawScaled(text, 4));
        EXPECT_GE(atOne, c.minimumWidthAtOne);
        // In device pixels the edge is four times as wide, within a pixel of
        // rounding per side of a box; never the soft ramp of a stretched result.
        EXPECT_LE(atFour, 4 * atOne + 3);
        EXPECT_GE(atFour, 4 * atOne - 6);
        if (c.minimumWidthAtOne == 0) {
            EXPECT_LE(atFour, 2);
        }
    }
}

// Lines are blurred in parallel when the image is large: the result must not
// depend on how the lines were shared out, so a large blur is left-right and
// top-bottom symmetric around a centred square.
TEST(FilterResolution, LargeBlurIsSymmetric) {
    const std::string body =
        "<filter id='f' x='-50%' y='-50%' width='200%' height='200%'><feGaussianBlur stdDeviation='6'/></filter>"
        "<rect x='30' y='30' width='40' height='40' fill='red' filter='url(#f)'/>";
    const Canvas canvas = drawScaled(svg(body, "width='100' height='100'"), 8);
    const size_t last = canvas.width - 1;
    for (size_t y = 0; y < canvas.height; y += 37) {
        for (size_t x = 0; x < canvas.width; x += 29) {
            ASSERT_NEAR(canvas.alpha(x, y), canvas.alpha(last - x, y), 2) << x << ", " << y;
            ASSERT_NEAR(canvas.alpha(x, y), canvas.alpha(x, last - y), 2) << x << ", " << y;
        }
    }
    EXPECT_GT(canvas.alpha(canvas.width / 2, canvas.height / 2), 250);
    EXPECT_EQ(canvas.alpha(0, 0), 0);
}

} // namespace
} // namespace scalvex::test
