// Pixel probes of the renderer: opacity and layers, viewport placement, object
// bounding-box units, image security levels and the filter primitives.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImageCodecs.h>

#include "DrawingSupport.h"
#include "Scalvex/SCXDraw.h"
#include "TestSupport.h"

using namespace scalvex;
using namespace scalvex::test;

// Each row is drawn alone into a fresh bitmap and judged by one pixel. Canvas::at divides the
// premultiplied bytes by alpha, so half-transparent red reads as 255, 0, 0, 128, and a wrong
// opacity shows in the alpha channel.
TEST(Drawing, OpacityOfGroupsAndShapes) {
    struct Case {
        const char* name;
        std::string body;
        int x, y;
        RGBA expected;
    };
    // Overlaps are probed where compositing twice would show. Pixel (45, 30) lies in both
    // rectangles, 0 to 60 and 30 to 90: one layer at 0.5 gives alpha 128, while two separate
    // paints would give 0.75, or 191. In the fill and stroke row the stroke spans 10 to 30 and the
    // fill starts at 20, so pixel 20 has both. Nested opacities multiply, 0.5 x 0.5 x 255 = 64,
    // but an inherited fill-opacity does not: the product there would be about 32, not 128.
    const Case cases[] = {
        // Overlapping children of a translucent group are composited once.
        {"group layer",
         "<g opacity='0.5'><rect width='60' height='60' fill='red'/>"
         "<rect x='30' width='60' height='60' fill='red'/></g>",
         45,
         30,
         {255, 0, 0, 128}},
        // A fill-only shape inside the group multiplies without a second layer.
        {"nested shape",
         "<g opacity='0.5'><rect width='60' height='60' fill='blue' opacity='0.5'/></g>",
         30,
         30,
         {0, 0, 255, 64}},
        // Fill and stroke of one translucent shape are composited together.
        {"fill and stroke",
         "<rect x='20' y='20' width='60' height='60' fill='red' stroke='red' "
         "stroke-width='20' opacity='0.5'/>",
         20,
         20,
         {255, 0, 0, 128}},
        {"opacity above one", "<rect width='50' height='50' fill='red' opacity='1.2'/>", 25, 25, kRed},
        {"negative opacity", "<rect width='50' height='50' fill='red' opacity='-1'/>", 25, 25, kClear},
        // fill-opacity is inherited: the element's own replaces its group's.
        {"fill-opacity is the nearest one",
         "<g fill-opacity='0.25'><rect width='50' height='50' fill='blue' "
         "fill-opacity='0.5'/></g>",
         25,
         25,
         {0, 0, 255, 128}},
        // A child that changes only the opacity repaints the inherited colour.
        {"inherited colour",
         "<g fill='blue'><rect width='50' height='50' fill-opacity='0.5'/></g>",
         25,
         25,
         {0, 0, 255, 128}},
        {"current colour", "<g color='blue'><rect width='50' height='50' fill='currentColor'/></g>", 25, 25, kBlue},
        {"own colour", "<g color='blue'><rect width='50' height='50' fill='currentColor' color='red'/></g>", 25, 25,
         kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The root's size equals the default 100 x 100 bitmap, so one user unit is one pixel and
        // the probe coordinates can be read straight from the markup.
        Canvas canvas = draw(svg(c.body, "width='100' height='100'"));
        // Half of 255 is 127.5, so the default tolerance of 3 accepts either rounding, as well as
        // the truncating division in Canvas::at.
        expectNear(canvas.at(c.x, c.y), c.expected);
    }
}

// Checks where the view box lands in a viewport of another shape. Two points on either side of one
// edge of a small red square pin down both scale and offset.
TEST(Drawing, ViewBoxScalingAndAlignment) {
    struct Case {
        const char* root;
        // Must match the width in the root's attributes, or the probes would no longer be in
        // viewport units; the height is 100 in each row.
        size_t width;
        // Probes: a point inside the 1 x 1 unit square at the view box origin, one outside.
        int insideX, insideY, outsideX, outsideY;
    };
    // For 200 x 100 and a 10 x 10 view box, fitting scales by min(20, 10) = 10 and leaves 100
    // pixels spare. The middle alignment shifts by 50, so the unit square covers 50 to 60; xMax
    // shifts by 100. With 'none' the horizontal scale is 20 and the square covers 0 to 20. 'slice'
    // takes the larger scale, 20, and cuts 50 off the top and bottom. A view box of zero width is
    // ignored, so the square at the origin stays one pixel in size.
    const Case cases[] = {
        {"width='100' height='100' viewBox='0 0 10 10'", 100, 5, 5, 15, 15},
        {"width='200' height='100' viewBox='0 0 10 10'", 200, 55, 5, 45, 5},
        {"width='200' height='100' viewBox='0 0 10 10' preserveAspectRatio='xMinYMin'", 200, 5, 5, 55, 5},
        {"width='200' height='100' viewBox='0 0 10 10' preserveAspectRatio='xMaxYMax meet'", 200, 105, 5, 95, 5},
        {"width='200' height='100' viewBox='0 0 10 10' preserveAspectRatio='none'", 200, 15, 5, 25, 5},
        {"width='200' height='100' viewBox='0 0 10 10' preserveAspectRatio='xMidYMid slice'", 200, 110, 60, 130, 60},
        {"width='100' height='100' viewBox='5 5 0 10'", 100, 0, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        // The second square is for the 'slice' row. There the one at the origin ends up at y = -50
        // to -30, above the bitmap, while the one at (5, 5) covers x 100 to 120 and y 50 to 70,
        // which holds the probe (110, 60).
        std::string body = "<rect x='5' y='5' width='1' height='1' fill='red'/><rect width='1' height='1' fill='red'/>";
        Canvas canvas = draw(svg(body, c.root), c.width, 100);
        expectNear(canvas.at(c.insideX, c.insideY), kRed);
        expectNear(canvas.at(c.outsideX, c.outsideY), kClear);
    }
}

// Fractions in gradients, clips, masks and patterns must resolve against the box of the shape that
// uses them. Most shapes here sit away from the origin, so that resolving against the canvas would
// give a different pixel.
TEST(Drawing, ObjectBoundingBoxUnits) {
    struct Case {
        const char* name;
        std::string body;
        int x, y;
        RGBA expected;
    };
    const std::string gradient =
        "<linearGradient id='g'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>"
        "</linearGradient>";
    // For the box at (40, 40), 40 x 20 in size, a width of 0.5 covers x 40 to 60, so 50 shows and
    // 70 does not; a height of 0.5 covers y 40 to 50, so 45 shows and 55 does not. In the pattern
    // rows (22, 12) is 2, 2 into its cell and red, while (32, 12) is 12, 2 into the same cell,
    // past the 10 units painted. The grey mask expects 128 of 255 to become alpha 128, with no
    // conversion to linear light.
    const Case cases[] = {
        // The gradient runs across each shape's own box, wherever it is.
        {"gradient start",
         gradient + "<rect x='50' y='0' width='40' height='20' fill='url(#g)'/>",
         51,
         10,
         {250, 0, 6, 255}},
        {"gradient end",
         gradient + "<rect x='50' y='0' width='40' height='20' fill='url(#g)'/>",
         89,
         10,
         {6, 0, 250, 255}},
        {"clip inside",
         "<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='0.5' height='1'/>"
         "</clipPath><rect x='40' y='40' width='40' height='20' fill='red' clip-path='url(#c)'/>",
         50, 50, kRed},
        {"clip outside",
         "<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='0.5' height='1'/>"
         "</clipPath><rect x='40' y='40' width='40' height='20' fill='red' clip-path='url(#c)'/>",
         70, 50, kClear},
        {"mask content units",
         "<mask id='m' maskContentUnits='objectBoundingBox'><rect width='0.5' height='1' "
         "fill='white'/></mask><rect x='40' y='40' width='40' height='20' fill='red' "
         "mask='url(#m)'/>",
         50, 50, kRed},
        {"mask hides the rest",
         "<mask id='m' maskContentUnits='objectBoundingBox'><rect width='0.5' height='1' "
         "fill='white'/></mask><rect x='40' y='40' width='40' height='20' fill='red' "
         "mask='url(#m)'/>",
         70, 50, kClear},
        {"mask keeps its top half",
         "<mask id='m' maskContentUnits='objectBoundingBox'><rect width='1' "
         "height='0.5' fill='white'/></mask><rect x='40' y='40' width='40' height='20' "
         "fill='red' mask='url(#m)'/>",
         60, 45, kRed},
        {"mask hides its bottom half",
         "<mask id='m' maskContentUnits='objectBoundingBox'><rect width='1' "
         "height='0.5' fill='white'/></mask><rect x='40' y='40' width='40' "
         "height='20' fill='red' mask='url(#m)'/>",
         60, 55, kClear},
        {"half grey mask",
         "<mask id='m'><rect width='100' height='100' fill='rgb(128,128,128)'/></mask>"
         "<rect width='50' height='50' fill='red' mask='url(#m)'/>",
         25,
         25,
         {255, 0, 0, 128}},
        // Cells of a quarter of a 80 x 40 box: 20 x 10, red in their top-left quarter.
        {"pattern cell",
         "<pattern id='p' width='0.25' height='0.25'><rect width='10' height='5' fill='red'/>"
         "</pattern><rect width='80' height='40' fill='url(#p)'/>",
         22, 12, kRed},
        {"pattern gap",
         "<pattern id='p' width='0.25' height='0.25'><rect width='10' height='5' fill='red'/>"
         "</pattern><rect width='80' height='40' fill='url(#p)'/>",
         32, 12, kClear},
        {"pattern in user space",
         "<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10'>"
         "<rect width='5' height='5' fill='red'/></pattern>"
         "<rect width='80' height='40' fill='url(#p)'/>",
         16,
         6,
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = draw(svg(c.body, "width='100' height='100'"));
        // Across a 40-unit box the red to blue ramp changes by 255 / 40, about 6 levels per pixel,
        // so the default tolerance of 3 would depend on where in the pixel the ramp is sampled.
        expectNear(canvas.at(c.x, c.y), c.expected, 8);
    }
}

// Supplies one solid green 4 x 4 PNG in two forms: the encoded bytes in png_, for building a data
// URL, and the same bytes as green.png on disk, for a file URL.
class ImageSecurity : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side from sharing a directory, since
        // TearDown of one would delete the other's image.
        directory_ = std::filesystem::temp_directory_path() / ("svgdraw-images-" + std::to_string(getpid()));
        std::filesystem::create_directories(directory_);
        // Four by four pixels of four bytes, all zero at first. The loop sets just green and
        // alpha, which leaves every pixel opaque pure green.
        std::vector<uint8_t> green(4 * 4 * 4);
        for (size_t i = 0; i < green.size(); i += 4) {
            green[i + 1] = 255;
            green[i + 3] = 255;
        }
        // The stride of 16 is 4 pixels of 4 bytes, and the alpha-last layout has to agree with the
        // loop above, which puts alpha in byte 3 of each pixel.
        GXImage image = GXImage::makeWithBitmap(4, 4, 8, 16, GXColorSpace::sRGB(),
                                                GXBitmapInfo{GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                                green);
        png_ = GXImageEncodePNG(image);
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before a test body reads it. Binary mode keeps the PNG bytes
        // unchanged.
        std::ofstream((directory_ / "green.png").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(png_.data()), static_cast<std::streamsize>(png_.size()));
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path directory_;
    std::vector<uint8_t> png_;
};

// The same picture is requested through different URLs and levels, and the pixel at the centre
// tells whether it was loaded. A file needs level 1 or higher; a data URL carries its bytes in the
// document and loads at level 0 too.
TEST_F(ImageSecurity, LevelsDecideWhatLoads) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    // Base64 by hand: three bytes form a 24-bit number that is cut into four 6-bit indexes. Bytes
    // past the end count as zero and their characters become '='. A single last byte 0x4D gives n
    // = 0x4D0000 and so "TQ==".
    for (size_t i = 0; i < png_.size(); i += 3) {
        uint32_t n = png_[i] << 16 | (i + 1 < png_.size() ? png_[i + 1] << 8 : 0) |
                     (i + 2 < png_.size() ? png_[i + 2] : 0);
        base64 += kAlphabet[n >> 18 & 63];
        base64 += kAlphabet[n >> 12 & 63];
        base64 += i + 1 < png_.size() ? kAlphabet[n >> 6 & 63] : '=';
        base64 += i + 2 < png_.size() ? kAlphabet[n & 63] : '=';
    }
    const std::string file = "file://" + (directory_ / "green.png").string();
    struct Case {
        std::string href;
        int level;
        bool loads;
    };
    const Case cases[] = {
        {file, 0, false},
        {file, 1, true},
        {file, 2, true},
        {"data:image/png;base64," + base64, 0, true},
        // Never fetched from the network, whatever the level allows.
        {"http://127.0.0.1:9/green.png", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href.substr(0, 40) + " level " + std::to_string(c.level));
        // The reference has to outlive the creation of the dictionary below, because the values
        // array holds a bare pointer obtained from it.
        DKRef<DKNumberRef> level = DKRef<DKNumberRef>::adopt(DKNumberCreateWithInt64(c.level));
        // Keys and values are paired by position, and the count passed to DKDictionaryCreate must
        // equal the length of both arrays.
        DKTypeRef keys[] = {SCXDocumentOptionSecurityLevelKey, SCXDocumentOptionShowPlaceholderKey};
        // The placeholder is switched off because its diagonals would cross at (20, 20), the very
        // pixel probed, and a refused image must leave that pixel clear.
        DKTypeRef values[] = {level.get(), kDKBooleanFalse};
        DKRef<DKDictionaryRef> options = DKRef<DKDictionaryRef>::adopt(DKDictionaryCreate(keys, values, 2));
        Canvas canvas =
            draw(svg("<image width='40' height='40' xlink:href='" + c.href + "'/>", "width='100' height='100'"), 100,
                 100, options.get());
        // The picture is one flat colour, so enlarging it from 4 to 40 pixels cannot change the
        // centre, whatever interpolation is used.
        expectNear(canvas.at(20, 20), c.loads ? RGBA{0, 255, 0, 255} : kClear);
    }
}

// No options are passed here, so the placeholder appears by default. The image has no width or
// height either, which makes it fall back to 300 x 150, and the canvas is larger than that so the
// whole box fits.
TEST(Drawing, UnloadableImageShowsThePlaceholder) {
    Canvas canvas =
        draw(svg("<image xlink:href='missing.png' stroke-width='4'/>", "width='400' height='200'"), 400, 200);
    // A 300 x 150 box with both diagonals, in red.
    expectNear(canvas.at(1, 75), kRed, 40);
    // The centre of the box, where the two diagonals cross.
    expectNear(canvas.at(150, 75), kRed, 40);
    // At x = 75 the diagonals pass through y = 37.5 and y = 112.5, so this point lies well between
    // them and shows that the box is not filled.
    expectNear(canvas.at(75, 75), kClear);
}

// Each row applies one short filter chain to the same red square. Probes just outside the square
// tell whether the result spread or moved, and those at (40, 40) tell what became of its colour.
TEST(Drawing, FilterPrimitives) {
    struct Case {
        const char* name;
        // Just the primitives; the loop wraps them in a filter element with the default region.
        std::string filter;
        // Ten percent of 40 is 4, so the region spans 16 to 64 and (17, 17) is inside it though
        // outside the square. An offset of 3 moves the square to 23 to 63, which paints 62 and
        // uncovers 21.
        int x, y;
        // Some expected values worked out: the blur probe is about 2.5 units outside the edge,
        // where a Gaussian of deviation 3 leaves some 20 percent, near alpha 52. The averaging
        // kernel at x = 20 finds two of its three columns covered, 6 / 9 x 255 = 170. Cyan
        // multiplied by red leaves black. For the hue mode, blue is raised from luminosity 0.11 to
        // red's 0.3, giving 0.19, 0.19, 1.19, and pulled back into range to about 0.21, 0.21, 1,
        // which is 54, 54, 255.
        RGBA expected;
    };
    // The filtered square covers (20, 20)...(60, 60); the default region adds 10 %.
    const Case cases[] = {
        {"flood", "<feFlood flood-color='blue' flood-opacity='0.5'/>", 17, 17, {0, 0, 255, 128}},
        {"offset moves", "<feOffset dx='3' dy='3'/>", 62, 62, kRed},
        {"offset leaves", "<feOffset dx='3' dy='3'/>", 21, 21, kClear},
        {"blur spreads", "<feGaussianBlur stdDeviation='3'/>", 17, 40, {255, 0, 0, 55}},
        {"blur keeps the middle", "<feGaussianBlur stdDeviation='3'/>", 40, 40, kRed},
        {"arithmetic identity", "<feComposite in2='SourceGraphic' operator='arithmetic' k2='1'/>", 40, 40, kRed},
        {"arithmetic zero", "<feComposite in2='SourceGraphic' operator='arithmetic'/>", 40, 40, kClear},
        {"composite in",
         "<feFlood flood-color='blue' result='f'/><feComposite in='f' in2='SourceAlpha' "
         "operator='in'/>",
         40, 40, kBlue},
        {"composite in outside",
         "<feFlood flood-color='blue' result='f'/><feComposite in='f' in2='SourceAlpha' "
         "operator='in'/>",
         17, 17, kClear},
        {"blend multiply",
         "<feFlood flood-color='rgb(0,255,255)' result='f'/><feBlend in='f' in2='SourceGraphic' "
         "mode='multiply'/>",
         40,
         40,
         {0, 0, 0, 255}},
        {"hue blend mode: blue's hue at red's saturation and lightness",
         "<feFlood flood-color='blue' result='f'/><feBlend in='f' in2='SourceGraphic' "
         "mode='hue'/>",
         40,
         40,
         {54, 54, 255, 255}},
        {"convolve averages",
         "<feConvolveMatrix order='3' kernelMatrix='1 1 1 1 1 1 1 1 1'/>",
         20,
         40,
         {255, 0, 0, 170}},
        {"convolve with a bad kernel", "<feConvolveMatrix kernelMatrix='1 1 1 1 1 1 1 1'/>", 40, 40, kClear},
        {"background input", "<feOffset in='BackgroundImage'/>", 40, 40, kClear},
        {"reserved result name",
         "<feFlood flood-color='blue' result='SourceGraphic'/><feOffset "
         "in='SourceGraphic'/>",
         40, 40, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = "<filter id='f'>" + c.filter +
                           "</filter><rect x='20' y='20' width='40' height='40' fill='red' filter='url(#f)'/>";
        Canvas canvas = draw(svg(body, "width='100' height='100'"));
        // Blurs may be approximated and the expected alpha is itself rounded, hence the wide
        // tolerance; it still separates 55 from clear and 170 from opaque.
        expectNear(canvas.at(c.x, c.y), c.expected, 20);
    }
}

// A group's filter runs over all it holds, drawn once, by the filter.
TEST(Drawing, FilterOnAGroupRunsOverItsChildren) {
    // The region is given in user space for a reason. By default it would be the group's own box,
    // 0 to 20 wide, plus ten percent, ending at x = 22, and both rectangles, moved to 30 to 50,
    // would be cut away.
    Canvas canvas =
        draw(svg("<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' width='100' height='100'>"
                 "<feOffset dx='30'/></filter><g filter='url(#f)'>"
                 "<rect width='20' height='20' fill='red'/><rect y='50' width='20' height='20' fill='blue'/>"
                 "</g>",
                 "width='100' height='100'"));
    // The original places must be empty: colour here would mean that the children were also
    // painted directly, besides the filtered result.
    expectNear(canvas.at(10, 10), kClear);
    expectNear(canvas.at(40, 10), kRed);
    expectNear(canvas.at(10, 60), kClear);
    expectNear(canvas.at(40, 60), kBlue);
}

// Fixture for checks that run in a child process and read what it writes to standard error.
class FilterMessages : public ::testing::Test {
protected:
    // In the "threadsafe" style GoogleTest starts the test binary anew for the child instead of
    // going on from a plain fork, so threads already running in the parent do no harm. GoogleTest
    // puts its flags back after each test.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FilterMessages, UnsupportedPrimitivesAndPaintsAreReported) {
    struct Case {
        const char* filter;
        // A regular expression searched for in the child's standard error, which is why the final
        // dot of the first message is escaped.
        const char* message;
    };
    // The second row refers to the gradient that the loop places in each document, so the paint is
    // a reference that resolves and yet is no plain colour.
    const Case cases[] = {
        {"<feTile/>", "Filter primitive: <feTile> is currently not supported\\."},
        {"<feFlood flood-color='url(#g)'/>", "feFlood with non-color paint not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // Passes if the child both exits with code 0 and prints the message, so an unsupported
        // primitive has to be reported without ending the process. The explicit exit is needed
        // because a statement that merely returns counts as a failure. The environment variable is
        // set in the child and does not reach later tests.
        EXPECT_EXIT(
            {
                setenv("SCALVEX_VERBOSE", "1", 1);
                draw(svg(std::string("<linearGradient id='g'/><filter id='f'>") + c.filter +
                             "</filter><rect width='40' height='40' fill='red' filter='url(#f)'/>",
                         "width='100' height='100'"));
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), c.message);
    }
}

// At four bytes per pixel, 10^7 x 10^7 pixels would take 4 x 10^14 bytes, so a layer of the full
// size could not be allocated.
TEST(Drawing, HugeMaskAndFilterRegionsStayBounded) {
    // A mask region of 10^7 x 10^7 units is rendered coarser, not allocated whole;
    // a filter region that large is rendered over the part that shows only.
    Canvas masked = draw(svg("<mask id='m' maskUnits='userSpaceOnUse' x='-5000000' y='-5000000' width='10000000' "
                             "height='10000000'><rect x='-5000000' y='-5000000' width='10000000' height='10000000' "
                             "fill='white'/></mask><rect width='50' height='50' fill='red' mask='url(#m)'/>",
                             "width='100' height='100'"));
    // The mask is white throughout, so rendering it at a coarser scale cannot alter its value at
    // this point.
    expectNear(masked.at(25, 25), kRed);
    Canvas filtered = draw(svg("<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' width='10000000' "
                               "height='10000000'><feOffset/></filter>"
                               "<rect width='50' height='50' fill='red' filter='url(#f)'/>",
                               "width='100' height='100'"));
    expectNear(filtered.at(25, 25), kRed);
    expectNear(filtered.at(49, 49), kRed);
    // With the probe at 49, this fixes the edge at exactly 50: the filtered part that shows is
    // drawn at full resolution, unlike the mask, whose coarser pixels could blur an edge.
    expectNear(filtered.at(50, 50), kClear);
}

// The will-draw callback records a name on entry and the did-draw callback records it with a slash
// on exit, so the list reads like the document's tags and shows nesting as well as order.
TEST(Drawing, CallbacksSeeEveryNodeInOrder) {
    DKRef<SCXDocumentRef> document =
        readDocument(svg("<g><rect width='10' height='10'/></g><circle r='5'/>", "width='100' height='100'"));
    std::vector<std::string> calls;
    // A lambda without captures converts to a plain function pointer; the vector therefore travels
    // through the info pointer. It has to outlive the drawing call, as both callbacks write to it.
    auto record = [](GXContext*, SCXNodeRef node, void* info) {
        static_cast<std::vector<std::string>*>(info)->push_back(SCXNodeGetName(node));
    };
    auto recordLeave = [](GXContext*, SCXNodeRef node, void* info) {
        static_cast<std::vector<std::string>*>(info)->push_back(std::string("/") + SCXNodeGetName(node));
    };
    DKRef<SCXDrawCallbackRef> willDraw = DKRef<SCXDrawCallbackRef>::adopt(SCXDrawCallbackCreate(record, &calls));
    DKRef<SCXDrawCallbackRef> didDraw = DKRef<SCXDrawCallbackRef>::adopt(SCXDrawCallbackCreate(recordLeave, &calls));
    DKTypeRef keys[] = {GXContextDrawSVGOptionWillDrawKey, GXContextDrawSVGOptionDidDrawKey};
    DKTypeRef values[] = {willDraw.get(), didDraw.get()};
    DKRef<DKDictionaryRef> options = DKRef<DKDictionaryRef>::adopt(DKDictionaryCreate(keys, values, 2));
    std::unique_ptr<GXContext> context = GXContext::makeBitmap(100, 100, GXColorSpace::sRGB());
    // Called directly because the draw helpers hand their options to the reading of the document,
    // not to the drawing.
    GXContextDrawSVGDocumentWithOptions(context.get(), document.get(), options.get());
    // A container's exit comes after all its children, and the root element is reported like any
    // other node.
    const std::vector<std::string> expected = {"svg", "g", "rect", "/rect", "/g", "circle", "/circle", "/svg"};
    EXPECT_EQ(calls, expected);
}

// Drawing a single node must still apply what its ancestors contribute, here the group's
// translation and its inherited fill.
TEST(Drawing, ANodeIsDrawnWithItsAncestorsState) {
    DKRef<SCXDocumentRef> document =
        readDocument(svg("<g transform='translate(50 0)' fill='blue'><rect id='r' width='10' height='10'/></g>",
                         "width='100' height='100'"));
    SVGNode* rect = rootOf(document)->children()[0]->children()[0];
    std::unique_ptr<GXContext> context = GXContext::makeBitmap(100, 100, GXColorSpace::sRGB());
    // The rectangle covers 0 to 10 in its own coordinates; moved by the group's 50 it lands on 50
    // to 60.
    GXContextDrawSVGNode(context.get(), RefFromObject<SCXNodeRef>(rect));
    Canvas canvas{100, 100, context->makeImage().premultipliedRGBA8()};
    expectNear(canvas.at(55, 5), kBlue);
    // Paint here would mean that the node was drawn without its parent's transform.
    expectNear(canvas.at(5, 5), kClear);
    // A null node or a null context must be tolerated. The canvas was read before these calls, so
    // they are checked just for returning normally.
    GXContextDrawSVGNode(nullptr, RefFromObject<SCXNodeRef>(rect));
    GXContextDrawSVGNode(context.get(), nullptr);
}

// One document holds an element of each kind asked about. Definitions are looked up by id, and the
// drawn elements are reached through the group's list of children.
TEST(Drawing, NodeTypes) {
    DKRef<SCXDocumentRef> document = readDocument(
        svg("<defs><linearGradient id='l'/><radialGradient id='rg'/><pattern id='p'/><clipPath id='c'/>"
            "<mask id='m'/><filter id='f'><feFlood/></filter></defs>"
            "<g><rect width='1' height='1' fill='url(#p)' clip-path='url(#c)' mask='url(#m)' filter='url(#f)'/>"
            "<image width='1' height='1'/><svg/><desc/></g>"));
    SVGNode* root = rootOf(document);
    ASSERT_TRUE(root);
    struct Case {
        const char* identifier;
        SCXNodeType expected;
    };
    const Case definitions[] = {{"l", kSCXNodeTypeLinearGradient}, {"rg", kSCXNodeTypeRadialGradient},
                                {"p", kSCXNodeTypePattern},        {"c", kSCXNodeTypeClipPath},
                                {"m", kSCXNodeTypeMask},           {"f", kSCXNodeTypeFilter}};
    for (const Case& c : definitions) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(SCXNodeGetType(RefFromObject<SCXNodeRef>(root->findDefinitionNode(c.identifier))), c.expected);
    }
    SVGNode* group = nullptr;
    for (SVGNode* child : root->children())
        if (child->name() == "g") group = child;
    ASSERT_TRUE(group);
    // In document order: rect, image, the nested svg and desc. An element with no type of its own,
    // such as desc, is reported as other.
    const SCXNodeType children[] = {kSCXNodeTypeShape, kSCXNodeTypeImage, kSCXNodeTypeSVG, kSCXNodeTypeOther};
    // Fatal on a mismatch, because the loop below indexes the children by the length of the
    // expected list.
    ASSERT_EQ(group->children().size(), std::size(children));
    for (size_t i = 0; i < std::size(children); ++i)
        EXPECT_EQ(SCXNodeGetType(RefFromObject<SCXNodeRef>(group->children()[i])), children[i]);
    EXPECT_EQ(SCXNodeGetType(RefFromObject<SCXNodeRef>(group)), kSCXNodeTypeGroup);
    EXPECT_EQ(SCXNodeGetType(RefFromObject<SCXNodeRef>(root)), kSCXNodeTypeSVG);
    // A null node has a type as well, so callers may ask without checking first.
    EXPECT_EQ(SCXNodeGetType(nullptr), kSCXNodeTypeNone);
}

// Covers where a paint server is applied, to the stroke, the fill or a shape with a hole, and the
// degenerate cases of a pattern that uses itself and a radius of zero.
TEST(Drawing, PaintServersFollowTheirShapes) {
    struct Case {
        const char* name;
        std::string body;
        int x, y;
        RGBA expected;
    };
    // Both stops are blue, so the gradient path is exercised while the colour stays the same at
    // every position, and the rows can test coverage alone.
    const std::string solid = "<linearGradient id='g'><stop offset='0' stop-color='blue'/>"
                              "<stop offset='1' stop-color='blue'/></linearGradient>";
    // A stroke of 10 on the edge at 20 covers 15 to 25, so 17 is painted though it lies outside
    // the shape. For the ramp, pixel 20 is about 0.5 / 60 along the geometry's box, giving 253, 0,
    // 2; a box including the stroke would start at 10 and give about 222, 0, 33, beyond the
    // tolerance. At (50, 50) the path is covered by both squares, an even count, hence the hole. A
    // radius of zero paints the last stop's colour.
    const Case cases[] = {
        // A gradient stroke covers the stroked outline and nothing inside it.
        {"stroke outline",
         solid + "<rect x='20' y='20' width='60' height='60' fill='none' stroke='url(#g)' "
                 "stroke-width='10'/>",
         17, 50, kBlue},
        {"stroke interior",
         solid + "<rect x='20' y='20' width='60' height='60' fill='none' stroke='url(#g)' "
                 "stroke-width='10'/>",
         50, 50, kClear},
        // A stroke's paint server spans the stroked outline's box, which reaches
        // half a line width beyond the shape's own box.
        {"pattern stroke outside the shape",
         "<pattern id='p' patternUnits='userSpaceOnUse' width='10' "
         "height='10'><rect width='10' height='10' fill='blue'/></pattern>"
         "<rect x='20' y='20' width='60' height='60' fill='none' "
         "stroke='url(#p)' stroke-width='10'/>",
         17, 50, kBlue},
        // Box units are of the geometry, without the stroke: the ramp runs
        // across the rectangle itself and pads beyond it.
        {"gradient stroke in the geometry's box",
         "<linearGradient id='rb'><stop offset='0' stop-color='red'/>"
         "<stop offset='1' stop-color='blue'/></linearGradient>"
         "<rect x='20' y='20' width='60' height='60' fill='none' "
         "stroke='url(#rb)' stroke-width='20'/>",
         20,
         50,
         {253, 0, 2, 255}},
        // The even-odd rule holds for gradient fills too.
        {"even-odd hole",
         solid + "<path d='M10 10h80v80h-80z M30 30h40v40h-40z' fill-rule='evenodd' "
                 "fill='url(#g)'/>",
         50, 50, kClear},
        {"even-odd ring",
         solid + "<path d='M10 10h80v80h-80z M30 30h40v40h-40z' fill-rule='evenodd' "
                 "fill='url(#g)'/>",
         20, 50, kBlue},
        // A pattern reached from its own content cannot be drawn there, so that
        // content paints nothing, and a pattern of nothing else is empty.
        {"self-referencing pattern",
         "<pattern id='p' patternUnits='userSpaceOnUse' width='100' height='100'>"
         "<rect width='100' height='100' fill='url(#p)'/></pattern>"
         "<g fill='blue'><rect width='50' height='50' fill='url(#p)'/></g>",
         25,
         25,
         {0, 0, 0, 0}},
        {"zero radius",
         "<radialGradient id='z' r='0'><stop offset='0' stop-color='red'/>"
         "<stop offset='1' stop-color='blue'/></radialGradient>"
         "<rect width='50' height='50' fill='url(#z)'/>",
         25, 25, kBlue},
        {"user-space filter region",
         "<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' width='30' "
         "height='30'><feOffset/></filter><rect x='10' y='10' width='60' height='60' "
         "fill='red' filter='url(#f)'/>",
         40, 40, kClear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = draw(svg(c.body, "width='100' height='100'"));
        expectNear(canvas.at(c.x, c.y), c.expected, 8);
    }
}

namespace {

// Every entry of every node's map made into its attribute, as a caller asking for each would.
void makeEveryAttribute(SVGNode* node) {
    // The returned attribute is dropped; asking for it is what makes it.
    for (size_t i = 0; i < node->attributes()->count(); ++i) node->attributes()->attributeAt(i);
    for (SVGNode* child : node->children()) makeEveryAttribute(child);
}

} // namespace

// A drawn shape's paint and geometry are read without making attributes that would stay in
// the document, and it draws as it does once every attribute is made.
TEST(Drawing, PaintsHeldAsTextDrawAsTheirAttributes) {
    // Plain colours, odd spacing and case, keywords, references with and without a target, and
    // text that is no paint at all. The two routes are compared with each other, so no row has to
    // state which colour is right.
    const char* const paints[] = {"#ff8800",      "  rgb(0, 128, 255) ", "ReD",     "none",    "currentColor",
                                  "context-fill", "url(#missing) #0f0",  "url(#g)", "inherit", "not-a-colour"};
    for (const char* paint : paints) {
        SCOPED_TRACE(paint);
        // Fill, stroke and colour differ on the group, so a route that mixed up 'inherit' and
        // 'currentColor' would change the picture: inheriting gives #080 and #888, the current
        // colour #00f.
        const std::string text = svg("<defs><linearGradient id='g'><stop offset='0' stop-color='#00f'/>"
                                     "<stop offset='1' stop-color='#f0f'/></linearGradient></defs>"
                                     "<g fill='#080' stroke='#888' color='#00f'>"
                                     "<circle cx='50' cy='50' r='40' stroke-width='8' fill='" +
                                     std::string(paint) + "' stroke='" + paint + "'/></g>");
        // The text is read twice because making attributes changes a document's state; with a
        // single document the second drawing would not start from text.
        DKRef<SCXDocumentRef> asText = readDocument(text);
        DKRef<SCXDocumentRef> made = readDocument(text);
        ASSERT_TRUE(asText.get() && made.get());
        makeEveryAttribute(rootOf(made));
        const Canvas expected = draw(made, 100, 100);
        const Canvas drawn = draw(asText, 100, 100);
        // Compared byte for byte without tolerance, since both routes should end in the same
        // drawing operations.
        EXPECT_EQ(drawn.rgba, expected.rgba);

        SVGNode* circle = rootOf(asText)->children()[0]->children()[0];
        // Looked at after the drawing, as it is the drawing that could have turned the text into
        // attributes.
        for (SVGAtom::Name name : {atom::cx, atom::cy, atom::r})
            EXPECT_NE(circle->attributes()->writtenText(name), nullptr) << "geometry kept as text";
        // Checked for the plain colour alone; the other paints are held to equal pixels and not to
        // staying text.
        if (std::string(paint) == "#ff8800")
            EXPECT_NE(circle->attributes()->writtenText(atom::fill), nullptr) << "a plain colour kept as text";
    }
}
