// The variable blur: its mask item travels through the archive with it, and on the
// processor each pixel is blurred by the strength the mask leaves there.

#include "PixelProbes.h"
#include "base/SexpString.h"
#include "cpu/Context.h"
#include "cpu/PixelBuffer.h"
#include "displaylist/Contents.h"
#include "displaylist/DefaultDelegate.h"
#include "displaylist/DisplayListArchive.h"
#include "displaylist/DisplayListRender.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXFill.h>

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace QX;
using QX::DisplayList::Contents;
using qxtest::difference;
using qxtest::pixel;

namespace {

// Checks a blur whose strength varies across the picture, first as recorded data and then as
// pixels. A red square is recorded through the C interface under a blur that takes its mask from a
// layer or from a fill; the recording is then either encoded and decoded twice, or rendered into a
// bitmap. The pixel tests need no stored pictures: they draw the same square directly, once left
// sharp and once under a uniform blur, and compare against those two. Recordings come back owned
// by the caller, who releases them after their last use.
constexpr size_t blur_side = 64;
// Columns and rows 16 to 47 of 64. The square is centred, so row y and row 63 - y hold the same
// and the checks do not depend on which way y runs.
const GXRect blur_square{{16, 16}, {32, 32}};

// The reference returned owns nothing, so the tests release the recording only once they have
// finished with it.
const Contents& blur_contents_of(QXDisplayListContentsRef contents) {
    return *reinterpret_cast<const Contents*>(contents);
}

std::string printed_blur(const Contents& contents) {
    SexpString sexp;
    contents.print(sexp);
    return sexp.text();
}

// The printed text without identity transforms, its spacing made even.
std::string without_identity(const std::string& text) {
    std::string s = std::regex_replace(text, std::regex(R"(\(CTM \[1 0; 0 1; 0 0\]\))"), "");
    // This has to come before the last step, which removes just one space: "(a (CTM [1 0; 0 1; 0
    // 0]) )" becomes "(a  )", then "(a )", then "(a)".
    s = std::regex_replace(s, std::regex(R"(\s+)"), " ");
    return std::regex_replace(s, std::regex(R"( \))"), ")");
}

// A recording of a red square under a variable blur whose mask record_mask adds.
QXDisplayListContentsRef record(bool optimize, const std::function<void(QXDrawingStateRef)>& record_mask) {
    QXDisplayListRef list = QXDisplayListCreate(optimize);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    // The mask goes into the state before the shape is drawn, so that the square falls under the
    // blur.
    record_mask(state);
    QXShapeRef shape = QXShapeCreateRect(blur_square, 0);
    QXFillRef red = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
    QXDrawingStateDrawShape(state, shape, red, 1, 0);
    QXFillRelease(red);
    QXShapeRelease(shape);
    // Takes the contents out of the list, which can then be released; the caller has to release
    // the contents.
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    return contents;
}

// The mask: a layer holding an opaque rectangle over the right half of the target.
void right_half_mask(QXDrawingStateRef state) {
    QXDrawingStateRef layer = QXDrawingStateBeginLayer(state, 0);
    QXShapeRef half = QXShapeCreateRect({{32, 0}, {32, 64}}, 0);
    QXFillRef ink = QXFillCreateColor(QXColorMake(0, 0, 0, 1), 1);
    QXDrawingStateDrawShape(layer, half, ink, 1, 0);
    // The 4 has to agree with the apply_blur(4, 0) that the rendering test takes as its reference
    // for the masked half.
    QXDrawingStateAddVariableBlurLayer(state, layer, 1, 1, 4, GXRect::null(), 0);
    QXFillRelease(ink);
    QXShapeRelease(half);
}

// The mask: a fill over the whole plane.
void fill_mask(QXDrawingStateRef state) {
    QXFillRef ramp = QXFillCreateColor(QXColorMake(0, 0, 0, 0.5f), 1);
    QXDrawingStateAddVariableBlurFilter(state, 3, ramp, GXRect::null(), 0);
    QXFillRelease(ramp);
}

std::unique_ptr<::GXContext> red_square_bitmap() {
    auto bitmap = ::GXContext::makeBitmap(blur_side, blur_side, GXColorSpace::sRGB());
    bitmap->setFillColor(GXColor::sRGB(1, 0, 0));
    bitmap->fillRect(blur_square);
    return bitmap;
}

} // namespace

TEST(VariableBlur, TheArchiveKeepsItsMask) {
    struct Case {
        const char* name;
        bool optimize;
        void (*mask)(QXDrawingStateRef);
    };
    const Case cases[] = {
        {"a layer as the mask", false, right_half_mask},
        {"a layer as the mask, optimised", true, right_half_mask},
        {"a fill as the mask", false, fill_mask},
        {"a fill as the mask, optimised", true, fill_mask},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QXDisplayListContentsRef recorded = record(c.optimize, c.mask);
        const Contents& contents = blur_contents_of(recorded);
        const std::string before = printed_blur(contents);
        // Without this, a recording that had lost its mask on both sides would still pass the
        // comparison of before and after.
        ASSERT_NE(before.find("(variable-mask"), std::string::npos) << before;
        DefaultArchiveDelegate delegate(0);
        const auto archive = DisplayList::encode_contents(contents, &delegate);
        ASSERT_TRUE(archive);
        const refcounted_ptr<Contents> back =
            DisplayList::decode_contents(archive->bytes.get(), archive->size, &delegate);
        ASSERT_TRUE(back);
        // Items read back carry their (identity) transform object; the mask is the same.
        const std::string after = without_identity(printed_blur(*back));
        EXPECT_EQ(after, without_identity(before));
        EXPECT_NE(after.find("(variable-mask"), std::string::npos) << after;
        // And again from what was read back.
        const auto again = DisplayList::encode_contents(*back, &delegate);
        ASSERT_TRUE(again);
        // Compares bytes, so it also catches a difference that the printed text, with its
        // transforms removed, would hide.
        EXPECT_EQ(std::vector<uint8_t>(again->bytes.get(), again->bytes.get() + again->size),
                  std::vector<uint8_t>(archive->bytes.get(), archive->bytes.get() + archive->size));
        QXDisplayListContentsRelease(recorded);
    }
}

TEST(VariableBlur, EachPixelBlursByItsStrength) {
    auto sharp = red_square_bitmap();
    auto blurred = red_square_bitmap();
    // The uniform blur of the same radius: what a mask of full strength has to reproduce exactly.
    QX::GXContext(*blurred, ColorSpace(0x11), 1).apply_blur(4, 0);
    struct Case {
        const char* name;
        uint8_t strength;
    };
    const Case cases[] = {{"none", 0}, {"half", 128}, {"full", 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = red_square_bitmap();
        // One strength byte a pixel, the same everywhere and without row padding. The buffer below
        // only points into this vector, so it must live until the blur has run.
        std::vector<uint8_t> plane(blur_side * blur_side, c.strength);
        Typed_pixelvecBuffer<uint8_t> strength;
        strength.data = plane.data();
        strength.width = blur_side;
        strength.height = blur_side;
        strength.row_bytes = blur_side;
        QX::GXContext(*target, ColorSpace(0x11), 1).apply_variable_blur(4, strength, 0);
        for (size_t y = 0; y < blur_side; y += 3)
            for (size_t x = 0; x < blur_side; ++x) {
                const std::array<int, 4> got = pixel(*target, x, y);
                // Strengths 0 and 255 must match their references exactly, not within a tolerance;
                // 128 has no reference picture and is checked below at a single pixel.
                if (c.strength == 0) ASSERT_EQ(got, pixel(*sharp, x, y)) << x << ", " << y;
                if (c.strength == 255) ASSERT_EQ(got, pixel(*blurred, x, y)) << x << ", " << y;
            }
        // Just outside the square's edge, half the strength spreads less than the full one.
        const int outside = pixel(*target, 13, 32)[3];
        // Column 13 lies three columns left of the square's first, 16, where the sharp picture is
        // empty, so any alpha there comes from the blur.
        if (c.strength == 128) {
            EXPECT_GT(outside, 0);
            EXPECT_LT(outside, pixel(*blurred, 13, 32)[3]);
        }
    }
    // A plane of another size blurs nothing.
    auto target = red_square_bitmap();
    std::vector<uint8_t> small(4, 255);
    Typed_pixelvecBuffer<uint8_t> wrong;
    wrong.data = small.data();
    // Two by two matches the four bytes of the vector, so the plane is consistent in itself and
    // differs from the target only in size.
    wrong.width = wrong.height = wrong.row_bytes = 2;
    QX::GXContext(*target, ColorSpace(0x11), 1).apply_variable_blur(4, wrong, 0);
    // The strength is 255, so a blur that did run would leave alpha at this pixel, as the uniform
    // blur does above.
    EXPECT_EQ(pixel(*target, 13, 32), pixel(*sharp, 13, 32));
}

TEST(VariableBlur, ARecordedMaskBlursOnlyWhereItCovers) {
    QXDisplayListContentsRef recorded = record(true, right_half_mask);
    auto target = ::GXContext::makeBitmap(blur_side, blur_side, GXColorSpace::sRGB());
    {
        // The scope ends the context before the target's pixels are read.
        QX::GXContext context(*target, ColorSpace(0x11), 1);
        DisplayList::render(blur_contents_of(recorded), context);
    }
    QXDisplayListContentsRelease(recorded);
    auto sharp = red_square_bitmap();
    auto blurred = red_square_bitmap();
    QX::GXContext(*blurred, ColorSpace(0x11), 1).apply_blur(4, 0);
    for (size_t y = 0; y < blur_side; ++y)
        for (size_t x = 0; x < blur_side; ++x) {
            // The left half, without mask, stays sharp; the right half is the full blur.
            const std::array<int, 4> expected = x < 32 ? pixel(*sharp, x, y) : pixel(*blurred, x, y);
            // Allows a small difference, unlike the direct calls above, since here the mask is
            // itself drawn from a recorded layer.
            ASSERT_LE(difference(pixel(*target, x, y), expected), 3) << x << ", " << y;
        }
    // Column 15 is the first outside the square on the unmasked side; a blur applied everywhere
    // would spill into it.
    EXPECT_EQ(pixel(*target, 15, 32)[3], 0);         // left edge: sharp
    // Column 47 is the last inside the square, which ends at 16 + 32 = 48. A blurred straight edge
    // holds about half its alpha there, 128 of 255.
    EXPECT_NEAR(pixel(*target, 47, 32)[3], 128, 12); // right edge: half
    EXPECT_GT(pixel(*target, 52, 32)[3], 10);        // the spread beyond it
}
