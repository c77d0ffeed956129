// Recording through the exported drawing-state functions: the sample icon's shapes drawn
// into a display list, groups and clips through layer states, and the caller errors the
// functions refuse.

#include "SampleIconShapes.h"
#include "displaylist/Layer.h"

#include <Vantrel/QXDisplayList.h>

#include <GXGraphics/GXPath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Splits 0xRRGGBB into opaque components: 0xffc233 gives 1, 194 / 255 = 0.761 and 51 / 255 = 0.2.
// The styled test finds these again in reverse order once the matrix has swapped red and blue.
QXColor rgb(unsigned hex) {
    return QXColorMake(((hex >> 16) & 0xff) / 255.0f, ((hex >> 8) & 0xff) / 255.0f, (hex & 0xff) / 255.0f, 1);
}

// The result belongs to the caller, which lets it go with QXPathRelease, as record_sample does for
// its three paths.
QXPath as_qx_path(const GXPath& path) { return QXPathMakeWithGXPath(&path); }

QXPath hill(double base, double dip, double rise, double tail) {
    return as_qx_path(qxtest::sample_hill(base, dip, rise, tail));
}

QXPath lens_ring() { return as_qx_path(qxtest::sample_lens_ring()); }

// The description is a C string the caller owns, so it is copied into a std::string before being
// freed. Contents must not be null here; tests that could get null assert first.
std::string describe_drawing(QXDisplayListContentsRef contents) {
    char* text = QXDisplayListContentsCopyDescription(contents);
    std::string copy = text;
    std::free(text);
    return copy;
}

// Occurrences of a word that ends there (not the start of a longer word).
size_t count(const std::string& text, const std::string& word) {
    size_t n = 0;
    // Steps on by one character after a match, so overlapping occurrences would be found too.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        // Without this check "(draw" would also match the start of "(draw-layer" and
        // "(draw-custom", and the counts of shapes and groups could not be told apart.
        if (end == text.size() || text[end] == ' ' || text[end] == '\n' || text[end] == ')') ++n;
    }
    return n;
}

// Records the sample icon: background, hills, the sun and the translucent lens group, all
// clipped to the icon's rounded square. Styled, everything after the sky is drawn through
// a colour matrix that swaps red and blue, and the sun casts a shadow.
QXDisplayListContentsRef record_sample(bool optimize, bool styled = false) {
    QXDisplayListRef list = QXDisplayListCreate(optimize);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    // The second argument is the corner radius, printed later as corner-radius "225". Clipping the
    // root state before anything is drawn makes the clip apply to everything below, including the
    // states derived from it.
    QXShapeRef canvas = QXShapeCreateRect({{0, 0}, {1024, 1024}}, 225);
    QXDrawingStateClipShape(state, canvas, 0);

    QXShapeRef square = QXShapeCreateRect({{0, 0}, {1024, 1024}}, 0);
    QXFillRef sky = QXFillCreateColor(QXColorMake(0.25f, 0.55f, 0.95f, 1), 1);
    QXDrawingStateDrawShape(state, square, sky, 1, 0);
    if (styled) {
        // Four rows of five: each output component is a weighted sum of red, green, blue and alpha
        // plus a constant. Row one picks blue, row three picks red, and green and alpha pass
        // through. It is added after the sky is drawn, so the sky keeps its colours.
        const float swap[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
        QXDrawingStateAddColorMatrixFilter(state, swap, 0);
    }

    QXPath far = hill(700, 560, 660, 620), near = hill(820, 700, 820, 760);
    QXShapeRef far_shape = QXShapeCreatePath(far, false), near_shape = QXShapeCreatePath(near, false);
    QXFillRef far_fill = QXFillCreateColor(rgb(0x5fd18b), 1), near_fill = QXFillCreateColor(rgb(0x2fae6e), 1);
    QXDrawingStateDrawShape(state, far_shape, far_fill, 1, 0);
    QXDrawingStateDrawShape(state, near_shape, near_fill, 1, 0);

    // A derived state starts with the parent's transform, clip and styles. The move and the shadow
    // added to it end when it is destroyed, so the lens group drawn later is not affected by them.
    QXDrawingStateRef sun_state = QXDrawingStateInit(state);
    // Moves by (152, 142), so the 400-point disc with its corner at (10, 10) starts at (162, 152)
    // on the canvas. The styled test's shadow transform is derived from this offset.
    QXDrawingStateTranslateCTM(sun_state, 512 - 210 - 150, 512 - 210 - 160);
    if (styled) QXDrawingStateAddShadowStyle(sun_state, 8, {0, 12}, QXColorMake(0, 0, 0, 0.4f), 0, 0);
    QXShapeRef sun = QXShapeCreateEllipse({{10, 10}, {400, 400}});
    QXFillRef sun_fill = QXFillCreateColor(rgb(0xffc233), 1);
    QXDrawingStateDrawShape(sun_state, sun, sun_fill, 1, 0);
    // Has to come before the list is released: a list released with an initialised state still
    // alive aborts.
    QXDrawingStateDestroy(sun_state);

    QXDrawingStateRef lens_group = QXDrawingStateBeginLayer(state, 0);
    QXDrawingStateTranslateCTM(lens_group, 512 - 260 + 110, 512 - 260 + 140);
    QXPath ring = lens_ring();
    QXShapeRef lens = QXShapeCreatePath(ring, true);
    QXFillRef lens_fill = QXFillCreateColor(rgb(0x9cc3ff), 1);
    QXDrawingStateDrawShape(lens_group, lens, lens_fill, 1, 0);
    // Draws the finished group into its parent at alpha 0.7 and ends the layer state, which is why
    // lens_group has no destroy call of its own. The alpha prints as 0.700195, the nearest
    // half-precision value.
    QXDrawingStateDrawLayer(state, lens_group, 0.7f, 0);

    // Takes the recording out of the list. It stands on its own from here: the shapes, fills,
    // paths and the list are all released before the caller reads it, and the caller owes it one
    // release.
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    for (QXShapeRef shape : {canvas, square, far_shape, near_shape, sun, lens}) QXShapeRelease(shape);
    for (QXFillRef fill : {sky, far_fill, near_fill, sun_fill, lens_fill}) QXFillRelease(fill);
    for (QXPath path : {far, near, ring}) QXPathRelease(path);
    QXDisplayListRelease(list);
    return contents;
}

// Reads attribute 0, the number attached to drawn items. The state always hands back a number
// object for this key; NaN stands for none set.
double number_attribute(QXDrawingStateRef state) {
    double value = 0;
    DKNumberGetDouble(static_cast<DKNumberRef>(QXDrawingStateGetAttribute(state, 0)), &value);
    return value;
}

// The sample icon's recordings are bounded by its 1024-point canvas, which the sky covers.
void expect_canvas_bounds(QXDisplayListContentsRef contents) {
    const GXRect bounds = QXDisplayListContentsGetBounds(contents);
    EXPECT_EQ(bounds.origin.x, 0);
    EXPECT_EQ(bounds.origin.y, 0);
    EXPECT_EQ(bounds.size.width, 1024);
    EXPECT_EQ(bounds.size.height, 1024);
}

} // namespace

TEST(DrawingStateInterface, RecordsTheSampleIcon) {
    // The same drawing goes through a plain and an optimising list, so the expectations separate
    // what was drawn from how it is stored.
    for (bool optimize : {false, true}) {
        QXDisplayListContentsRef contents = record_sample(optimize);
        ASSERT_NE(contents, nullptr);
        const std::string text = describe_drawing(contents);
        SCOPED_TRACE(text);
        // Five shapes under one clip to the rounded square; the lens group survives as a
        // group only in the plain recording (an optimising one merges its single shape).
        EXPECT_EQ(count(text, "(draw"), 5u);
        // The lens counts among the five shapes either way: inside its group in the plain
        // recording, directly in the list in the optimised one.
        EXPECT_EQ(count(text, "(draw-layer"), optimize ? 0u : 1u);
        EXPECT_EQ(count(text, "(clip"), 5u);
        EXPECT_EQ(count(text, "(corner-radius \"225\")"), 5u);
        // The group's alpha is printed once in both forms: on the group when it survives,
        // otherwise on the lens that it was merged into.
        EXPECT_EQ(count(text, "(alpha 0.700195)"), 1u);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The newline in the plain form keeps it from accepting a header that goes on with
        // another word.
        EXPECT_EQ(text.rfind(optimize ? "(display-list optimized" : "(display-list\n", 0), 0u);
        // Everything lies inside the canvas, which the sky covers.
        expect_canvas_bounds(contents);
        QXDisplayListContentsRelease(contents);
    }
}

TEST(DrawingStateInterface, RecordsTheSampleIconWithStyles) {
    for (bool optimize : {false, true}) {
        QXDisplayListContentsRef contents = record_sample(optimize, true);
        ASSERT_NE(contents, nullptr);
        const std::string text = describe_drawing(contents);
        SCOPED_TRACE(text);
        if (optimize) {
            // The sun's shadow is a blurred copy of it in a layer of its own, at the scale
            // its blur needs, tinted and then swapped like everything after the sky; the
            // sun, the hills and the lens take the swap into their colours.
            EXPECT_EQ(count(text, "(draw"), 6u);
            EXPECT_EQ(count(text, "(draw-layer"), 1u);
            EXPECT_EQ(count(text, "(shadow"), 0u);
            // The blur radius shrinks along with the layer: 8 x 0.65625 = 5.25, the radius
            // expected on the next line.
            EXPECT_EQ(count(text, "(scale 0.65625)"), 1u);
            EXPECT_EQ(count(text, "(blur (radius 5.25 5.25))"), 1u);
            EXPECT_EQ(count(text, "(alpha-multiply"), 1u);
            // Only the shadow's layer still needs the matrix as a filter; for the solid fills it
            // was applied to the colours.
            EXPECT_EQ(count(text, "(row0"), 1u);
            // The far hill: 0x5fd18b is (0.373, 0.820, 0.545) and prints with red and blue
            // exchanged. The near hill and the sun follow, all rounded to half precision.
            EXPECT_NE(text.find("(color \"rgb(0.544922, 0.819824, 0.372559)\")"), std::string::npos);
            EXPECT_NE(text.find("(color \"rgb(0.431396, 0.682129, 0.184326)\")"), std::string::npos);
            EXPECT_NE(text.find("(color \"rgb(0.199951, 0.760742, 1)\")"), std::string::npos);
            // The shadow lies 12 points below the sun.
            EXPECT_NE(text.find("(CTM [0.65625 0; 0 0.65625; 99.75 101.062])"), std::string::npos);
            EXPECT_EQ(count(text, "(corner-radius \"225\")"), 6u);
        } else {
            // The sun keeps its shadow, and the hills, the sun and the lens group's item
            // carry the matrix, which holds the clip to the rounded square.
            EXPECT_EQ(count(text, "(draw"), 5u);
            EXPECT_EQ(count(text, "(shadow"), 1u);
            EXPECT_EQ(count(text, "(radius 8)"), 1u);
            EXPECT_EQ(count(text, "(offset 0 12)"), 1u);
            // One matrix each for the two hills, the sun and the lens group.
            EXPECT_EQ(count(text, "(row0"), 4u);
            // Only the sky, drawn before the matrix was added, prints the rounded clip itself.
            EXPECT_EQ(count(text, "(corner-radius \"225\")"), 1u);
        }
        // The matrix took over the clip to the rounded square: the styled items are still
        // bounded by it, and everything by the canvas.
        expect_canvas_bounds(contents);
        QXDisplayListContentsRelease(contents);
    }
}

// Each style function once: a square drawn through the one style it adds.
TEST(DrawingStateInterface, EveryStyleFunctionAddsItsStyle) {
    // Four components that half precision holds exactly, so they print without rounding; differing
    // red, green and blue would also show up a swapped order.
    const QXColor tint = QXColorMake(0.5f, 0.25f, 1, 0.5f);
    const float matrix[20] = {0.5f, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 1, 0};
    // The record form of the shadow, handed to QXDrawingStateAddStyle with kind 4. The kind tells
    // the function how to read the untyped pointer, so each record must be paired with its own
    // kind: 5 and 6 share the multiply record, 7 takes the monochrome one and 8 the luminance
    // curve.
    const QXDisplayListShadow shadow{3, {1, 2}, tint, 0, 0, 0.25f, 24, 0x41};
    const QXDisplayListColorMultiply multiply{tint, 1, 0, 0};
    const QXDisplayListColorMonochrome mono{0.5f, 0.25f, tint, 0, 0, 0x4};
    // One row of the table: a label for failure messages, a function that adds the style to a
    // fresh state, and the fragments its description must contain. An empty fragment list means
    // that no style at all may be recorded.
    struct Case {
        const char* what;
        std::function<void(QXDrawingStateRef)> add;
        std::vector<std::string> printed;
    };
    // The lambdas capture the records above by reference, which holds because the table is used
    // only within this test. Many fragments close their parentheses on purpose: "(blur (radius 2
    // 2))" fails as soon as any further field is printed, while a fragment left open allows more
    // to follow.
    const Case cases[] = {
        {"shadow 3",
         [&](QXDrawingStateRef s) {
             QXDrawingStateAddShadowStyle3(s, 3, 0.25f, {1, 2}, tint, 1, 24, 0x41);
         },
         {"(shadow (radius 3) (midpoint 0.25) (offset 1 2)", "(color [0.5 0.25 1 0.5])", "(flags above)"}},
        {"shadow 2",
         [&](QXDrawingStateRef s) {
             // Takes no midpoint, and none is printed: the offset must come directly after the
             // radius.
             QXDrawingStateAddShadowStyle2(s, 3, {1, 2}, tint, 1, 0, 0);
         },
         {"(shadow (radius 3) (offset 1 2)"}},
        {"shadow",
         [&](QXDrawingStateRef s) {
             // The closing 2 is the flag that prints as "only".
             QXDrawingStateAddShadowStyle(s, 2, {0, 0}, tint, 0, 2);
         },
         {"(shadow (radius 2)", "(flags only)"}},
        {"style record: shadow",
         [&](QXDrawingStateRef s) { QXDrawingStateAddStyle(s, 4, &shadow); },
         {"(midpoint 0.25)", "(blend "}},
        {"style record: colour multiply",
         [&](QXDrawingStateRef s) { QXDrawingStateAddStyle(s, 5, &multiply); },
         {"(color-multiply"}},
        {"style record: alpha multiply",
         [&](QXDrawingStateRef s) { QXDrawingStateAddStyle(s, 6, &multiply); },
         {"(alpha-multiply"}},
        {"style record: monochrome, never premultiplied",
         [&](QXDrawingStateRef s) { QXDrawingStateAddStyle(s, 7, &mono); },
         {"(color-monochrome (amount 0.5) (bias 0.25)"}},
        {"colour matrix",
         [&](QXDrawingStateRef s) { QXDrawingStateAddColorMatrixFilter(s, matrix, 1); },
         {"(color-matrix linear"}},
        {"colour multiply 2",
         [&](QXDrawingStateRef s) { QXDrawingStateAddColorMultiplyFilter2(s, tint, 1, 2); },
         {"(color non-linear", "(color-multiply"}},
        {"colour multiply",
         [&](QXDrawingStateRef s) { QXDrawingStateAddColorMultiplyFilter(s, tint, 0); },
         {"(color-multiply", "(color [0.5 0.25 1 0.5])"}},
        {"alpha multiply 2",
         [&](QXDrawingStateRef s) { QXDrawingStateAddAlphaMultiplyFilter2(s, tint, 1, 4); },
         {"(color premultiplied", "(alpha-multiply"}},
        {"alpha multiply",
         [&](QXDrawingStateRef s) { QXDrawingStateAddAlphaMultiplyFilter(s, tint, 0); },
         {"(alpha-multiply"}},
        {"hue rotation",
         [](QXDrawingStateRef s) { QXDrawingStateAddHueRotationFilter(s, M_PI / 2, 0); },
         {"(hue-rotation (angle 90 deg))"}},
        {"saturation",
         [](QXDrawingStateRef s) { QXDrawingStateAddSaturationFilter(s, 0.5f, 0); },
         {"(saturation (amount 0.5))"}},
        {"brightness",
         [](QXDrawingStateRef s) { QXDrawingStateAddBrightnessFilter(s, 0.25f, 0); },
         {"(brightness (amount 0.25))"}},
        {"contrast", [](QXDrawingStateRef s) { QXDrawingStateAddContrastFilter(s, 2, 0); }, {"(contrast (amount 2))"}},
        {"luminance to alpha",
         [](QXDrawingStateRef s) { QXDrawingStateAddLuminanceToAlphaFilter(s, 0); },
         {"luminance-to-alpha"}},
        {"invert",
         [](QXDrawingStateRef s) { QXDrawingStateAddColorInvertFilter(s, 1, 0); },
         {"(color-invert (amount 1))"}},
        {"grayscale",
         [](QXDrawingStateRef s) { QXDrawingStateAddGrayscaleFilter(s, 1, 0); },
         {"(color-monochrome (amount 1)", "(color [1 1 1 1])"}},
        {"monochrome 2",
         [&](QXDrawingStateRef s) { QXDrawingStateAddColorMonochromeFilter2(s, 0.75f, tint, 1, 0.5f, 0); },
         {"(color-monochrome (amount 0.75) (bias 0.5)"}},
        {"monochrome",
         [&](QXDrawingStateRef s) { QXDrawingStateAddColorMonochromeFilter(s, 0.75f, tint, 0, 0); },
         {"(color-monochrome (amount 0.75)"}},
        {"rotation",
         [](QXDrawingStateRef s) {
             // This angle prints just as it was given, unlike the hue rotation's, which is passed
             // in radians and printed in degrees: pi / 2 as 90.
             QXDrawingStateAddRotationStyle(s, 0.5, {1, 2});
         },
         {"(geometry", "(rotation (angle 0.5) (anchor 1 2))"}},
        {"scale",
         [](QXDrawingStateRef s) {
             QXDrawingStateAddScaleStyle(s, {2, 3}, {1, 2});
         },
         {"(scale (scale 2 3) (anchor 1 2))"}},
        {"translation",
         [](QXDrawingStateRef s) {
             QXDrawingStateAddTranslationStyle(s, {4, 5});
         },
         {"(translation 4 5)"}},
        {"affine",
         [](QXDrawingStateRef s) {
             // The numbers print in the order they are stored, so the 0.5 in third place is the
             // shear term.
             const GXAffineTransform shear{1, 0, 0.5, 1, 0, 0};
             QXDrawingStateAddAffineTransformStyle(s, &shear);
         },
         {"(affine 1 0 0.5 1 0 0)"}},
        {"blur",
         [](QXDrawingStateRef s) { QXDrawingStateAddBlurFilter(s, 4, GXRect::null(), 0x9); },
         {"(filter", "(blur opaque dither (radius 4 4))"}},
        {"blur cropped",
         [](QXDrawingStateRef s) {
             // The crop rectangle prints as origin and size, between the flag word and the radius.
             // With a null rectangle, as in the case above, no bounds are printed.
             QXDrawingStateAddBlurFilter(s, 2, {{1, 2}, {30, 40}}, 0x2);
         },
         {"(blur linear (bounds 1 2 30 40) (radius 2 2))"}},
        {"blur over the infinite rectangle crops nothing",
         [](QXDrawingStateRef s) {
             QXDrawingStateAddBlurFilter(s, 2, {{-1.7014117e38, -1.7014117e38}, {3.4028235e38, 3.4028235e38}}, 0);
         },
         {"(blur (radius 2 2))"}},
        {"variable blur",
         [&](QXDrawingStateRef s) {
             // The fill acts as the blur's mask and is released before the description is made, so
             // the style has to hold what it needs of it.
             QXFillRef ramp = QXFillCreateColor(tint, 0);
             QXDrawingStateAddVariableBlurFilter(s, 3, ramp, GXRect::null(), 0);
             QXFillRelease(ramp);
         },
         {"(variable-blur (radius 3 3)", "(variable-mask", "(draw"}},
        {"variable blur over a layer",
         [&](QXDrawingStateRef s) {
             // Here the mask is a drawing. The layer is begun from the same state, filled, and
             // then handed to the filter, which ends it just as drawing it would; it must be
             // neither drawn nor destroyed afterwards.
             QXDrawingStateRef layer = QXDrawingStateBeginLayer(s, 0);
             QXShapeRef dot = QXShapeCreateRect({{2, 2}, {4, 4}}, 0);
             QXFillRef ink = QXFillCreateColor(tint, 0);
             QXDrawingStateDrawShape(layer, dot, ink, 1, 0);
             QXDrawingStateAddVariableBlurLayer(s, layer, 1, 1, 5, GXRect::null(), 0);
             QXShapeRelease(dot);
             QXFillRelease(ink);
         },
         {"(variable-blur (radius 5 5)", "(variable-mask"}},
        {"distance",
         [](QXDrawingStateRef s) { QXDrawingStateAddDistanceFilter(s, 4, 1, 2); },
         {"(distance (format 1) (distance 4 -4))"}},
        {"distance 2",
         [](QXDrawingStateRef s) { QXDrawingStateAddDistanceFilter2(s, 6, -2, 0.5, 0); },
         {"(distance (distance 6 -2) (scale 0.5))"}},
        {"rgba curves",
         [](QXDrawingStateRef s) {
             // Four control values per channel, in the order red, green, blue, alpha. The
             // fragments check the first and the last group, so a shifted or reversed order would
             // fail.
             const float curves[16] = {0, 0.25f, 0.5f, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0.5f, 0.5f, 1};
             QXDrawingStateAddRGBACurvesFilter(s, curves, 4);
         },
         {"(rgba-curves premultiplied (red-curve 0 0.25 0.5 1)", "(alpha-curve 0 0.5 0.5 1)"}},
        {"luminance curve 2",
         [&](QXDrawingStateRef s) {
             // The tint is not white, so a colour has to be printed as well; the next case covers
             // white.
             const float curve[4] = {0, 0.5f, 0.5f, 1};
             QXDrawingStateAddLuminanceCurveFilter2(s, curve, tint, 1, 1);
         },
         {"(luminance-curve linear (curve 0 0.5 0.5 1)", "(color ["}},
        {"luminance curve in white prints no colour",
         [&](QXDrawingStateRef s) {
             // White is the curve's neutral colour and is left out: the closing parentheses must
             // follow the curve directly.
             const float curve[4] = {0, 0.25f, 0.75f, 1};
             QXDrawingStateAddLuminanceCurveFilter(s, curve, QXColorMake(1, 1, 1, 1), 0);
         },
         {"(luminance-curve (curve 0 0.25 0.75 1))"}},
        {"style record: luminance curve",
         [&](QXDrawingStateRef s) {
             // The same style passed as a record under kind 8; the last field holds the flags, and
             // 2 prints as non-linear, as it does for the second multiply function.
             const QXDisplayListLuminanceCurve record{{0, 1, 0, 1}, tint, 0, 0, 2};
             QXDrawingStateAddStyle(s, 8, &record);
         },
         {"(luminance-curve non-linear (curve 0 1 0 1)"}},
        {"projection",
         [](QXDrawingStateRef s) {
             // Nine numbers in rows of three, printed with a semicolon between rows; the 0.001 is
             // the third entry of the first row.
             const float tilt[9] = {1, 0, 0.001f, 0, 1, 0, 0, 0, 1};
             QXDrawingStateAddProjectionStyle(s, tilt);
         },
         {"(geometry (projection 1 0 0.001; 0 1 0; 0 0 1)"}},
        {"unknown kind and missing records add nothing",
         [&](QXDrawingStateRef s) {
             // An unknown kind is ignored even with a valid record, and a known kind is ignored
             // without one. The typed functions treat a null array or transform the same way, so
             // the box drawn afterwards carries no styles.
             QXDrawingStateAddStyle(s, 99, &shadow);
             QXDrawingStateAddStyle(s, 4, nullptr);
             QXDrawingStateAddColorMatrixFilter(s, nullptr, 0);
             QXDrawingStateAddAffineTransformStyle(s, nullptr);
             QXDrawingStateAddRGBACurvesFilter(s, nullptr, 0);
             QXDrawingStateAddProjectionStyle(s, nullptr);
             QXDrawingStateAddLuminanceCurveFilter(s, nullptr, tint, 0);
         },
         {}},
    };
    QXShapeRef box = QXShapeCreateRect({{0, 0}, {10, 10}}, 0);
    QXFillRef red = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
    for (const Case& c : cases) {
        // A new list for each case keeps the styles from piling up. It is a plain list because an
        // optimising one may drop a style or fold it into the colour, and then there would be
        // nothing to find.
        QXDisplayListRef list = QXDisplayListCreate(false);
        QXDrawingStateRef state = QXDisplayListGetState(list);
        // The style has to be added before the shape is drawn, since it applies only to what
        // follows.
        c.add(state);
        QXDrawingStateDrawShape(state, box, red, 1, 0);
        QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
        const std::string text = describe_drawing(contents);
        // Exactly one styles entry when fragments are expected, and none for the row with an empty
        // list, which would otherwise pass without checking anything.
        EXPECT_EQ(count(text, "(styles"), c.printed.empty() ? 0u : 1u) << c.what << "\n" << text;
        for (const std::string& piece : c.printed)
            EXPECT_NE(text.find(piece), std::string::npos) << c.what << "\n" << text;
        QXDisplayListContentsRelease(contents);
        QXDisplayListRelease(list);
    }
    // An optimising list drops colour filters, geometry styles and blurs that change nothing.
    QXDisplayListRef list = QXDisplayListCreate(true);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    // Each of these is its style's neutral setting: hue turned by 0, saturation at 1, inversion by
    // 0. Rotating by 0 is neutral about any anchor, hence the (3, 3) below.
    QXDrawingStateAddHueRotationFilter(state, 0, 0);
    QXDrawingStateAddSaturationFilter(state, 1, 0);
    QXDrawingStateAddColorInvertFilter(state, 0, 0);
    QXDrawingStateAddRotationStyle(state, 0, {3, 3});
    QXDrawingStateAddTranslationStyle(state, {0, 0});
    QXDrawingStateAddBlurFilter(state, 0, GXRect::null(), 0);
    // A negative radius counts as no blur.
    QXDrawingStateAddBlurFilter(state, -2, GXRect::null(), 0);
    QXDrawingStateDrawShape(state, box, red, 1, 0);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    EXPECT_EQ(count(describe_drawing(contents), "(styles"), 0u) << describe_drawing(contents);
    // Guards against passing for the wrong reason: the box itself must still be there, in its
    // unchanged red.
    EXPECT_NE(describe_drawing(contents).find("rgb(1, 0, 0)"), std::string::npos) << describe_drawing(contents);
    QXDisplayListContentsRelease(contents);
    QXDisplayListRelease(list);
    QXShapeRelease(box);
    QXFillRelease(red);
}

TEST(DrawingStateInterface, DeviceClipNamespaceAndAttributes) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    // With no clip the device clip box is infinite; a clip drawn under a scale is in device space.
    EXPECT_GE(QXDrawingStateGetDeviceClipBoundingBox(state).size.width, 3e38);
    // The box is given in user space after this scale, so (5, 5, 10, 20) becomes (10, 10, 20, 40)
    // on the device, while the user-space query still reports a width of 10.
    QXDrawingStateScaleCTM(state, 2, 2);
    QXShapeRef box = QXShapeCreateRect({{5, 5}, {10, 20}}, 0);
    QXDrawingStateClipShape(state, box, 0);
    const GXRect device = QXDrawingStateGetDeviceClipBoundingBox(state);
    EXPECT_EQ(device.origin.x, 10);
    EXPECT_EQ(device.origin.y, 10);
    EXPECT_EQ(device.size.width, 20);
    EXPECT_EQ(device.size.height, 40);
    EXPECT_EQ(QXDrawingStateGetClipBoundingBox(state).size.width, 10);

    // Sixteen different bytes, so that a truncated or reordered copy would not compare equal.
    const uint8_t ns[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    QXDrawingStateSetIdentifier2(state, 9, ns);
    const QXIdentifierNamespace read = QXDrawingStateGetIdentifierNamespace2(state);
    EXPECT_EQ(std::vector<uint8_t>(read.bytes, read.bytes + 16), std::vector<uint8_t>(ns, ns + 16));

    // A number attaches to what is drawn; anything but a number clears it.
    EXPECT_TRUE(std::isnan(number_attribute(state)));
    DKNumberRef value = DKNumberCreateWithDouble(2.5);
    QXDrawingStateSetAttribute(state, value, 0);
    // Released before it is read back: the state keeps the number without relying on the caller's
    // reference.
    DKRelease(value);
    EXPECT_EQ(number_attribute(state), 2.5);
    // Key 1 answers with a boolean, false unless set, whereas an unknown key such as 7 gives null.
    EXPECT_EQ(QXDrawingStateGetAttribute(state, 1), kDKBooleanFalse);
    EXPECT_EQ(QXDrawingStateGetAttribute(state, 7), nullptr);
    QXFillRef red = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
    QXDrawingStateDrawShape(state, box, red, 1, 0);
    // A boolean is not a number, so it clears the value. The first box was recorded with 2.5 and
    // keeps it, the second has none, and the description therefore shows the value once.
    QXDrawingStateSetAttribute(state, kDKBooleanTrue, 0);
    EXPECT_TRUE(std::isnan(number_attribute(state)));
    QXDrawingStateDrawShape(state, box, red, 1, 0);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    EXPECT_EQ(count(describe_drawing(contents), "(numeric-value 2.5)"), 1u) << describe_drawing(contents);
    QXDisplayListContentsRelease(contents);
    QXShapeRelease(box);
    QXFillRelease(red);
    QXDisplayListRelease(list);
}

TEST(DrawingStateInterface, TransformsClipsAndReRecording) {
    QXDisplayListRef list = QXDisplayListCreate(true);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    // Order matters: the scale is applied inside the translation, so the offset stays at (10, 20).
    // Scaling first would have doubled it.
    QXDrawingStateTranslateCTM(state, 10, 20);
    QXDrawingStateScaleCTM(state, 2, 2);
    const GXAffineTransform m = QXDrawingStateGetCTM(state);
    EXPECT_EQ(m.a, 2);
    EXPECT_EQ(m.tx, 10);
    EXPECT_EQ(m.ty, 20);

    QXShapeRef box = QXShapeCreateRect({{0, 0}, {50, 50}}, 0);
    // The clip is asked for in the same scaled units it was given in, so 50 comes back as 50; on
    // the device it is 100 wide.
    QXDrawingStateClipShape(state, box, 0);
    const GXRect clip = QXDrawingStateGetClipBoundingBox(state);
    EXPECT_EQ(clip.origin.x, 0);
    EXPECT_EQ(clip.size.width, 50);

    // Alpha 0 and clear fills record nothing in an optimising list.
    QXFillRef red = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
    QXFillRef clear = QXFillCreateColor(QXColorClear, 1);
    EXPECT_TRUE(QXFillIsClear(clear));
    // Three draws of which only the last is visible: the first has a clear fill, the second alpha
    // 0.
    QXDrawingStateDrawShape(state, box, clear, 1, 0);
    QXDrawingStateDrawShape(state, box, red, 0, 0);
    QXDrawingStateDrawShape(state, box, red, 1, 0);
    QXDisplayListContentsRef first = QXDisplayListMoveContents(list);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(count(describe_drawing(first), "(draw"), 1u);

    // Drawn again under a translation, the item moves and keeps its clip.
    QXDrawingStateRef again = QXDisplayListGetState(list);
    QXDrawingStateTranslateCTM(again, 100, 0);
    // The recording holds a single item, so the alpha of 0.5 ends up on that item and no group is
    // needed.
    QXDrawingStateDrawDisplayList2(again, first, 0.5f);
    QXDisplayListContentsRef second = QXDisplayListMoveContents(list);
    const GXRect moved = QXDisplayListContentsGetBounds(second);
    EXPECT_EQ(moved.origin.x, 110);
    EXPECT_EQ(moved.origin.y, 20);
    // The 50-point box at scale 2; the new translation moves it without changing its size.
    EXPECT_EQ(moved.size.width, 100);
    const std::string text = describe_drawing(second);
    EXPECT_NE(text.find("(alpha 0.5)"), std::string::npos) << text;
    EXPECT_NE(text.find("(CTM [2 0; 0 2; 110 20])"), std::string::npos) << text;

    QXDisplayListContentsRelease(first);
    QXDisplayListContentsRelease(second);
    QXShapeRelease(box);
    QXFillRelease(red);
    QXFillRelease(clear);
    QXDisplayListRelease(list);
}

TEST(DrawingStateInterface, ARecordingDrawnThroughAStyledStateTakesItsStyles) {
    QXShapeRef box = QXShapeCreateRect({{0, 0}, {10, 10}}, 0);
    QXFillRef red = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
    QXDisplayListRef source = QXDisplayListCreate(false);
    QXDrawingStateDrawShape(QXDisplayListGetState(source), box, red, 1, 0);
    // One recording serves both passes and all four lists below; drawing it does not use it up.
    QXDisplayListContentsRef recorded = QXDisplayListMoveContents(source);
    ASSERT_NE(recorded, nullptr);

    // The same rectangle drawn directly and as a recording, each through a state moved by a
    // translation style and blurred: both come out moved and blurred alike.
    for (const bool optimize : {false, true}) {
        // Index 0 holds the result of drawing the shape directly, index 1 that of drawing the
        // recording.
        std::string texts[2];
        GXRect bounds[2];
        for (int as_recording = 0; as_recording < 2; ++as_recording) {
            QXDisplayListRef list = QXDisplayListCreate(optimize);
            QXDrawingStateRef state = QXDisplayListGetState(list);
            // Both styles are in place before the draw, so they have to reach the items inside the
            // recording as well as the shape.
            QXDrawingStateAddBlurFilter(state, 2, GXRect::null(), 0);
            QXDrawingStateAddTranslationStyle(state, {30, 0});
            if (as_recording) {
                QXDrawingStateDrawDisplayList(state, recorded);
            } else {
                QXDrawingStateDrawShape(state, box, red, 1, 0);
            }
            QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
            ASSERT_NE(contents, nullptr);
            texts[as_recording] = describe_drawing(contents);
            bounds[as_recording] = QXDisplayListContentsGetBounds(contents);
            QXDisplayListContentsRelease(contents);
            QXDisplayListRelease(list);
        }
        EXPECT_EQ(texts[1], texts[0]) << "optimising " << optimize;
        // The box is moved to 30 and the blur then spreads it outward, so its left edge lies below
        // 30 but stays above 20. Were the translation lost, the edge would be near 0 or less.
        EXPECT_GT(bounds[1].origin.x, 20) << texts[1];
        EXPECT_EQ(bounds[1].origin.x, bounds[0].origin.x);
        EXPECT_EQ(bounds[1].size.width, bounds[0].size.width);
        // Wider than the box itself, which shows that the blur is counted in the bounds; the
        // equality above would also hold if both forms had lost it.
        EXPECT_GT(bounds[1].size.width, 10);
    }
    QXDisplayListContentsRelease(recorded);
    QXDisplayListRelease(source);
    QXShapeRelease(box);
    QXFillRelease(red);
}

TEST(DrawingStateInterface, ClientDrawingIsRecordedAndLetGoWithItsRecording) {
    // Counts the release calls. It is reached through a raw pointer, so it has to outlive every
    // recording made here.
    struct Client {
        int released = 0;
    } client;
    // Neither lambda captures anything, which lets them convert to the plain function pointers the
    // interface takes; the client travels through the context argument instead. The render
    // function is empty because recording does not draw.
    const auto release = [](void* context) { ++static_cast<Client*>(context)->released; };
    const auto render = [](const QXFerraneRenderState*, void*) {};
    QXDisplayListRef list = QXDisplayListCreate(true);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    QXDrawingStateTranslateCTM(state, 10, 20);

    // Invisible drawing records nothing and gives the client its context back at once.
    QXDrawingStateDrawFerrane(state, {{0, 0}, {40, 30}}, 0, 0, 0x1, render, &client, release);
    EXPECT_EQ(client.released, 1);
    QXDrawingStateDrawFerrane(state, {{0, 0}, {40, 30}}, 0.5f, 0, 0x1, nullptr, &client, release);
    EXPECT_EQ(client.released, 2);

    // Now the recording holds the context, and the count stays at 2 for as long as a recording
    // still needs it.
    QXDrawingStateDrawFerrane(state, {{0, 0}, {40, 30}}, 0.5f, 0, 0x1, render, &client, release);
    QXDisplayListContentsRef first = QXDisplayListMoveContents(list);
    ASSERT_NE(first, nullptr);
    const std::string text = describe_drawing(first);
    EXPECT_EQ(count(text, "(draw-custom"), 1u) << text;
    EXPECT_NE(text.find("(rect 0 0 40 30)"), std::string::npos) << text;
    const GXRect bounds = QXDisplayListContentsGetBounds(first);
    EXPECT_EQ(bounds.origin.x, 10);
    EXPECT_EQ(bounds.origin.y, 20);
    EXPECT_EQ(client.released, 2);

    // Drawn again whole, at alpha 1, into a new recording that outlives the first.
    QXDrawingStateDrawDisplayList(QXDisplayListGetState(list), first);
    QXDisplayListContentsRef second = QXDisplayListMoveContents(list);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(count(describe_drawing(second), "(draw-custom"), 1u) << describe_drawing(second);
    EXPECT_EQ(QXDisplayListContentsGetBounds(second).origin.x, 10);
    QXDisplayListContentsRelease(first);
    QXDisplayListContentsRelease(second);
    QXDisplayListRelease(list);
    // Two immediate releases and one for the recorded drawing, although two recordings contained
    // it. Releasing per recording would give 4.
    EXPECT_EQ(client.released, 3);
}

TEST(DrawingStateInterface, ProfileColoursAndStartingOver) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXShapeRef box = QXShapeCreateRect({{0, 0}, {10, 10}}, 0);
    QXFillRef red = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
    QXDisplayListSetProfile(list, 1);
    // Setting the same profile again is harmless while the list is empty; after something has been
    // drawn, a change is a caller error, as the death tests show.
    QXDisplayListSetProfile(list, 1);
    EXPECT_EQ(QXDisplayListGetProfile(list), 1u);
    QXDrawingStateDrawShape(QXDisplayListGetState(list), box, red, 1, 0);
    QXDisplayListContentsRef optimized = QXDisplayListMoveContents(list);
    // The list was created as a plain one, so it is the profile that turned optimising on.
    EXPECT_EQ(describe_drawing(optimized).rfind("(display-list optimized", 0), 0u);
    QXDisplayListContentsRelease(optimized);

    QXDrawingStateRef state = QXDisplayListGetState(list);
    // The setting belongs to the list, and a state obtained earlier sees it at once.
    QXDisplayListSetLinearColors(list, true);
    EXPECT_TRUE(QXDrawingStateHasLinearColors(state));
    const QXColorSpace linear = QXDrawingStateGetDefaultColorSpace(state);
    QXDisplayListSetLinearColors(list, false);
    EXPECT_FALSE(QXDrawingStateHasLinearColors(state));
    EXPECT_NE(QXDrawingStateGetDefaultColorSpace(state), linear);
    QXDisplayListSetLinearColors(list, true);
    // Switching back yields the same colour space as before, so the setting leaves nothing behind.
    EXPECT_EQ(QXDrawingStateGetDefaultColorSpace(state), linear);

    // Starting over drops the recording and the saved states.
    QXDisplayListSave(list);
    QXDrawingStateDrawShape(QXDisplayListGetState(list), box, red, 1, 0);
    QXDisplayListClear(list);
    // Null means that nothing was recorded: the box drawn just before is gone.
    EXPECT_EQ(QXDisplayListMoveContents(list), nullptr);
    QXDrawingStateDrawShape(QXDisplayListGetState(list), box, red, 1, 0);
    QXDisplayListContentsRef fresh = QXDisplayListMoveContents(list);
    // The plain header shows that the optimising profile set at the beginning no longer applies,
    // either.
    EXPECT_EQ(describe_drawing(fresh).rfind("(display-list\n", 0), 0u);
    QXDisplayListContentsRelease(fresh);
    QXShapeRelease(box);
    QXFillRelease(red);
    QXDisplayListRelease(list);
}

// EXPECT_DEATH runs each block in a child process and matches its error output against the
// pattern. The lists and shapes those blocks leave behind therefore never reach this process.
TEST(DrawingStateInterfaceDeathTest, CallerErrors) {
    // The state made by QXDrawingStateInit is never destroyed, and releasing the list notices it.
    EXPECT_DEATH(
        {
            QXDisplayListRef list = QXDisplayListCreate(false);
            QXDrawingStateInit(QXDisplayListGetState(list));
            QXDisplayListRelease(list);
        },
        "not all states were destroyed");
    // The state from QXDisplayListGetState is the list's own; only states made by the caller may
    // be destroyed.
    EXPECT_DEATH(
        {
            QXDisplayListRef list = QXDisplayListCreate(false);
            QXDrawingStateDestroy(QXDisplayListGetState(list));
        },
        "invalid state delete");
    // States can be assigned only within one list.
    EXPECT_DEATH(
        {
            QXDisplayListRef a = QXDisplayListCreate(false);
            QXDisplayListRef b = QXDisplayListCreate(false);
            QXDrawingStateAssign(QXDisplayListGetState(a), QXDisplayListGetState(b));
        },
        "display list mismatch");
    // Each restore needs a save before it, and a new list has none.
    EXPECT_DEATH(
        {
            QXDisplayListRef list = QXDisplayListCreate(false);
            QXDisplayListRestore(list);
        },
        "too many gstate restores");
    // The profile decides how items are recorded, so it is fixed once the first item is in.
    EXPECT_DEATH(
        {
            QXDisplayListRef list = QXDisplayListCreate(false);
            QXShapeRef box = QXShapeCreateRect({{0, 0}, {10, 10}}, 0);
            QXFillRef red = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
            QXDrawingStateDrawShape(QXDisplayListGetState(list), box, red, 1, 0);
            QXDisplayListSetProfile(list, 1);
        },
        "may only set profile of empty display lists");
}

TEST(DrawingStateInterface, HostileRecordingsStayDefined) {
    QXShapeRef box = QXShapeCreateRect({{0, 0}, {10, 10}}, 0);
    QXFillRef red = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);

    // Groups nested far deeper than any drawing needs record, describe and tear down: the
    // levels past the bound, with what they draw, are left out.
    QXDisplayListRef list = QXDisplayListCreate(false);
    // Entry 0 is the list's own state; entry i is the group at depth i, begun from the one before
    // it.
    std::vector<QXDrawingStateRef> states{QXDisplayListGetState(list)};
    for (int i = 0; i < 2000; ++i) {
        states.push_back(QXDrawingStateBeginLayer(states.back(), 0));
        // Only the outermost and the innermost group get a box, one on each side of the nesting
        // bound.
        if (i == 0 || i == 1999) QXDrawingStateDrawShape(states.back(), box, red, 1, 0);
    }
    // Closes from the inside out, since each group is drawn into the one that encloses it. The
    // loop stops before entry 0, which belongs to the list and must not be ended.
    for (size_t i = states.size() - 1; i > 0; --i) QXDrawingStateDrawLayer(states[i - 1], states[i], 1, 0);
    QXDisplayListContentsRef deep = QXDisplayListMoveContents(list);
    const GXRect deep_bounds = QXDisplayListContentsGetBounds(deep);
    EXPECT_EQ(deep_bounds.size.width, 10);
    EXPECT_EQ(count(describe_drawing(deep), "(draw-layer"), QX::DisplayList::max_layer_nesting);
    // The box of the outermost group remains and that of the innermost is gone. Its width of 10
    // also shows that the bounds came through the nesting intact.
    EXPECT_EQ(count(describe_drawing(deep), "(rect"), 1u);
    QXDisplayListContentsRelease(deep);

    // A transform with NaN records an item whose bounds are not a number, and nothing
    // else breaks: the next draw under a sound transform is as usual.
    QXDrawingStateRef state = QXDisplayListGetState(list);
    const GXAffineTransform broken{NAN, 0, 0, 1, 0, 0};
    QXDrawingStateConcatCTM(state, &broken);
    QXDrawingStateDrawShape(state, box, red, 1, 0);
    const GXAffineTransform identity{1, 0, 0, 1, 0, 0};
    // Replaces the transform instead of concatenating to it: multiplying by the identity would
    // leave the NaN in place.
    QXDrawingStateSetCTM(state, &identity);
    QXDrawingStateDrawShape(state, box, red, 1, 0);
    QXDisplayListContentsRef mixed = QXDisplayListMoveContents(list);
    EXPECT_EQ(count(describe_drawing(mixed), "(draw"), 2u);
    QXDisplayListContentsRelease(mixed);

    // Saves left open when the list goes are undone with it.
    QXDisplayListSave(list);
    QXDisplayListSave(list);
    QXDrawingStateDrawShape(QXDisplayListGetState(list), box, red, 1, 0);
    QXDisplayListRelease(list);
    QXShapeRelease(box);
    QXFillRelease(red);
}
