// Drawing through the 2-D context into display lists: each drawing made through a
// recording context is compared with the same drawing made with drawing-state calls, and
// the pool, layers, styles, contents passed through and the callers' errors are checked.

#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListContents.h>
#include <Vantrel/QXDisplayListInterpolator.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXImage.h>
#include <Vantrel/QXShape.h>

#include "DrawingStateAccess.h"
#include "QXShapeObject.h"
#include "context2d/ContextDelegate.h"
#include "displaylist/List.h"

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace {

using ContextDrawing = std::function<void(QXContext2D&)>;
using StateDrawing = std::function<void(QXDrawingStateRef)>;

// Takes over the caller's reference: the contents are moved out first, then the list is released,
// so the list must not be used after this call. The tests compare recordings by this text, which
// lets two separately built lists be equal. Null contents give an empty string.
std::string finish(QXDisplayListRef list) {
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    if (!contents) return "";
    // The description is a C string the caller owns, so it is copied into a std::string and
    // released with free before the contents go.
    char* text = QXDisplayListContentsCopyDescription(contents);
    std::string copy = text;
    std::free(text);
    QXDisplayListContentsRelease(contents);
    return copy;
}

// Records what draw does between begin and end, and ends the context before the contents are
// taken. The alpha goes to the begin call, not to setAlpha, so it is the recording's own alpha and
// multiplies with whatever alpha the drawing sets.
std::string through_context(const ContextDrawing& draw, float alpha = 1) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXContext2D* context = QXDisplayListBeginGXContext(list, alpha, 0);
    draw(*context);
    QXDisplayListEndGXContext(list);
    return finish(list);
}

// The same drawing as the state calls make it: into a copy of the list's state, whose
// colours are sRGB unless the list says otherwise.
std::string through_state(const StateDrawing& draw) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef derived = QXDrawingStateInit(QXDisplayListGetState(list));
    // Set on the derived state before draw runs, so that the colours and drawings made in it match
    // those of a recording context. The derived state is destroyed before finish takes the
    // contents of the list beneath it.
    QXDrawingStateSetDefaultColorSpace(derived, 1);
    draw(derived);
    QXDrawingStateDestroy(derived);
    return finish(list);
}

// One shape and one fill for a drawing made with state calls, reused from draw to draw by setting
// them again. Both are released by the destructor; a copy would release them twice, so functions
// take it by reference, as draw_image does.
struct Objects {
    QXShapeRef shape = QXShapeCreate();
    QXFillRef fill = QXFillCreate();
    ~Objects() {
        QXShapeRelease(shape);
        QXFillRelease(fill);
    }
};

// Named constants rather than temporaries, because QXFillSetGXColor takes the address of a colour.
const GXColor gx_red = GXColor::sRGB(1, 0, 0);
const GXColor gx_blue = GXColor::sRGB(0, 0, 1);

// Finished contents of one red rectangle.
QXDisplayListContentsRef red_rect_contents(GXRect rect) {
    // Draws straight into the list's own state, with no context and no derived state. The caller
    // owns the returned contents and must release them; the list is already gone by then.
    QXDisplayListRef list = QXDisplayListCreate(false);
    Objects o;
    QXShapeSetRect(o.shape, rect);
    QXFillSetGXColor(o.fill, &gx_red);
    QXDrawingStateDrawShape(QXDisplayListGetState(list), o.shape, o.fill, 1, 0);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    return contents;
}

// Each call builds a new path, so the two sides of a comparison match through their geometry and
// not by sharing one path object.
GXPath triangle() {
    GXMutablePath path;
    path.moveTo({0, 0});
    path.lineTo({40, 0});
    path.lineTo({20, 30});
    path.closeSubpath();
    return path.copy();
}

// Starts with every byte 0xff and puts 0x40 in the first byte of every second pixel: the step is 2
// bytes for an alpha-only image and 8 for a four-channel one. With four channels in little-endian
// order that byte is blue, so alpha stays 0xff and the premultiplied values stay valid. With the
// even sides used here each row starts alike, so the altered pixels line up in columns.
GXImage checker(size_t side, GXImageAlphaInfo alpha = GXImageAlphaInfo::premultipliedFirst) {
    const size_t channels = alpha == GXImageAlphaInfo::alphaOnly ? 1 : 4;
    std::vector<uint8_t> bytes(side * side * channels, 0xff);
    for (size_t i = 0; i < bytes.size(); i += 2 * channels) bytes[i] = 0x40;
    return GXImage::makeWithBitmap(side, side, 8, side * channels, GXColorSpace::sRGB(),
                                   GXBitmapInfo{alpha, channels == 4 ? GXImageByteOrder::little32
                                                                     : GXImageByteOrder::defaultOrder},
                                   bytes);
}

// Draws an image with state calls as a context with untouched interpolation quality does. The
// fixed 7 stands where the mask case, which sets the quality to none, passes 0, so that case
// spells out its own calls. The transform maps the unit square of the whole image into user space,
// while rect limits what is painted.
void draw_image(QXDrawingStateRef state, Objects& o, const GXImage& image, GXRect rect, GXAffineTransform transform,
                QXColor tint, uint32_t flags) {
    QXGXImageRef object = QXGXImageCreate(image);
    QXFillSetImage(o.fill, QXImageMakeGXImage(object), transform, 7, tint, 0, flags);
    // The local reference is dropped before the draw; from here on the image lives through the
    // fill.
    QXGXImageRelease(object);
    QXShapeSetRect(o.shape, rect);
    QXDrawingStateDrawShape(state, o.shape, o.fill, 1, 0);
}

// One drawing written twice, through the context and through state calls. The alpha is given only
// to through_context, so a state drawing whose row sets it must multiply it into its own draw.
struct ClipCase {
    const char* name;
    ContextDrawing context;
    StateDrawing state;
    float alpha = 1;
};

// Both sides of each row must give the same description, so a change in which calls the context
// makes, in their order or in their arguments shows up here. The lambdas hold rect, picture and
// mask by reference; these must stay declared before the table and alive through the loop.
TEST(RecordingContext, RecordsWhatTheStateCallsRecord) {
    const GXRect rect(10, 20, 30, 40);
    const GXImage picture = checker(100);
    const GXImage mask = checker(8, GXImageAlphaInfo::alphaOnly);
    const std::vector<ClipCase> cases = {
        {"even-odd rectangle",
         [&](QXContext2D& c) {
             c.setFillColor(gx_red);
             c.drawRects(QXPathDrawingMode::evenOddFill, {&rect, 1});
         },
         [&](QXDrawingStateRef s) {
             Objects o;
             QXShapeSetRect(o.shape, rect);
             QXShapeSetEOFill(o.shape, true);
             QXFillSetGXColor(o.fill, &gx_red);
             QXDrawingStateDrawShape(s, o.shape, o.fill, 1, 0);
         }},
        {"rectangle filled then stroked",
         [&](QXContext2D& c) {
             c.setFillColor(gx_red);
             c.setStrokeColor(gx_blue);
             c.setLineWidth(4);
             c.drawRects(QXPathDrawingMode::fillStroke, {&rect, 1});
         },
         [&](QXDrawingStateRef s) {
             Objects o;
             QXShapeSetRect(o.shape, rect);
             QXFillSetGXColor(o.fill, &gx_red);
             // The fill is drawn before the stroke, so the stroke lies on top where they overlap.
             // The same shape and fill objects are then set again for the second draw.
             QXDrawingStateDrawShape(s, o.shape, o.fill, 1, 0);
             QXShapeSetStrokedRect(o.shape, rect, 4);
             QXFillSetGXColor(o.fill, &gx_blue);
             QXDrawingStateDrawShape(s, o.shape, o.fill, 1, 0);
         }},
        {"path under a doubling transform",
         [&](QXContext2D& c) {
             c.scaleCTM(2, 2);
             c.setFillColor(gx_blue);
             c.drawPath(QXPathDrawingMode::fill, triangle());
         },
         [&](QXDrawingStateRef s) {
             // Handed on in the context's default space, halved back under the doubled CTM.
             Objects o;
             QXDrawingStateScaleCTM(s, 2, 2);
             const GXAffineTransform half = GXAffineTransform::makeScale(0.5, 0.5);
             // For example the corner (40, 0) is handed over as (80, 0), halved to (40, 0) by the
             // shape's transform, and lands at (80, 0) again under the doubled CTM.
             QXShapeSetGXPath(o.shape, triangle().transformed(GXAffineTransform::makeScale(2, 2)), &half);
             QXFillSetGXColor(o.fill, &gx_blue);
             QXDrawingStateDrawShape(s, o.shape, o.fill, 1, 0);
         }},
        {"path drawn directly",
         [&](QXContext2D& c) {
             c.scaleCTM(2, 2);
             c.setFillColor(gx_blue);
             c.drawPathDirect(QXPathDrawingMode::fill, triangle());
         },
         [&](QXDrawingStateRef s) {
             Objects o;
             QXDrawingStateScaleCTM(s, 2, 2);
             const GXAffineTransform identity;
             // Direct drawing skips the trip through the default space: the path stays in user
             // coordinates with an identity transform, and only the CTM scales it.
             QXShapeSetGXPath(o.shape, triangle(), &identity);
             QXFillSetGXColor(o.fill, &gx_blue);
             QXDrawingStateDrawShape(s, o.shape, o.fill, 1, 0);
         }},
        {"image from a source rectangle",
         [&](QXContext2D& c) {
             c.drawImageFromRect({10, 20, 100, 50}, picture, {0, 0, 50, 50});
         },
         [&](QXDrawingStateRef s) {
             Objects o;
             // The 50 by 50 source is half of the 100 by 100 picture each way, so the whole
             // picture spans twice the target: 200 by 100. The y scale is negative because the
             // image's top row belongs at the top edge: v = 0 maps to 70, which is 20 + 50, and v
             // = 0.5 maps to 20. The shape then cuts the picture to the target rectangle.
             draw_image(s, o, picture, {10, 20, 100, 50}, {200, 0, 0, -100, 10, 70}, QXColorWhite, 0);
         }},
        {"mask image tinted by the fill colour",
         [&](QXContext2D& c) {
             c.setFillColor(gx_red);
             c.setInterpolationQuality(GXInterpolationQuality::none);
             c.drawImage({10, 20, 100, 50}, mask);
         },
         [&](QXDrawingStateRef s) {
             Objects o;
             QXGXImageRef object = QXGXImageCreate(mask);
             // An alpha-only image takes its colour from the context's fill colour, passed here as
             // the tint, and the last argument is 1 where a coloured image has 0. The whole mask
             // is used, so the transform is just the target's size, flipped from its top edge at
             // 70.
             QXFillSetImage(o.fill, QXImageMakeGXImage(object), {100, 0, 0, -50, 10, 70}, 0,
                            QXColorFromGXColor2(gx_red, 0), 0, 1);
             QXGXImageRelease(object);
             QXShapeSetRect(o.shape, {10, 20, 100, 50});
             QXDrawingStateDrawShape(s, o.shape, o.fill, 1, 0);
         }},
        {"linear gradient closed by clear stops",
         [&](QXContext2D& c) {
             c.drawLinearGradient(GXGradient({gx_red, gx_blue}, {0.2, 0.8}), {0, 0}, {100, 0}, 0);
         },
         [&](QXDrawingStateRef s) {
             Objects o;
             // Options 0 extend neither end, so a clear stop shares the location of each outer
             // colour. The doubled locations make the colour start and stop sharply at 0.2 and 0.8
             // instead of fading into clear.
             const QXColor colors[] = {QXColorClear, QXColorFromGXColor2(gx_red, 0), QXColorFromGXColor2(gx_blue, 0),
                                       QXColorClear};
             const double locations[] = {0.2, 0.2, 0.8, 0.8};
             // The closing 3 is the flags value that make_gradient returns for options 0;
             // GradientStopsForEveryExtension checks the same four stops directly.
             QXFillSetAxialGradient(o.fill, {0, 0}, {100, 0}, 4, colors, 0, locations, 3);
             // A gradient drawn by the context has no shape of its own, so it covers everything
             // the clip allows.
             QXShapeSetInfinite(o.shape);
             QXDrawingStateDrawShape(s, o.shape, o.fill, 1, 0);
         }},
        {"clip and the alpha of the recording",
         [&](QXContext2D& c) {
             c.clipToRect({0, 0, 25, 25});
             c.setAlpha(0.5);
             c.setFillColor(gx_red);
             c.fillRect(rect);
         },
         [&](QXDrawingStateRef s) {
             Objects o;
             // The clip's bounding box, then the clip itself.
             QXShapeSetRect(o.shape, {0, 0, 25, 25});
             QXDrawingStateClipShape(s, o.shape, 0);
             QXDrawingStateClipShape(s, o.shape, 0);
             QXShapeSetRect(o.shape, rect);
             QXFillSetGXColor(o.fill, &gx_red);
             // The state's alpha times the recording's alpha, 0.25 here. Both factors are exact in
             // binary, so no rounding can make the two descriptions differ.
             QXDrawingStateDrawShape(s, o.shape, o.fill, 0.5f * 0.5f, 0);
         },
         0.5f},
        {"shadow from straight above",
         [&](QXContext2D& c) {
             QXContext2DShadow shadow;
             shadow.elevation = 90;
             shadow.radius = 4;
             shadow.height = 10;
             shadow.color = GXColor::sRGB(0, 0, 0, 0.5);
             c.setShadow(shadow);
             c.setFillColor(gx_red);
             c.fillRect(rect);
         },
         [&](QXDrawingStateRef s) {
             Objects o;
             // From straight above, the height of 10 gives no sideways offset, so the size is (0,
             // 0). The radius of 4 is handed to the style as 2. The style is added before the draw
             // because it applies to what is drawn after it.
             QXDrawingStateAddShadowStyle2(s, 2, GXSize(0, 0), QXColorMake(0, 0, 0, 0.5f), 0, 0, 2);
             QXShapeSetRect(o.shape, rect);
             QXFillSetGXColor(o.fill, &gx_red);
             QXDrawingStateDrawShape(s, o.shape, o.fill, 1, 0);
         }},
        {"unbalanced restore and layer end change nothing",
         [&](QXContext2D& c) {
             // Nothing has been saved or begun yet, so this call and the next find nothing to undo
             // and must leave the recording as it was.
             c.restoreGState();
             c.endTransparencyLayer();
             c.saveGState();
             c.beginTransparencyLayer();
             c.restoreGState(); // may not reach past the layer's own save
             c.endTransparencyLayer();
             c.restoreGState();
             // One restore too many: the single save made above was already undone by the line
             // before.
             c.restoreGState();
             c.setFillColor(gx_red);
             c.fillRect(rect);
         },
         [&](QXDrawingStateRef s) {
             Objects o;
             // The layer held no drawing, yet it is still recorded and composited. The rectangle
             // after it is drawn in the outermost state, which shows that the stray calls did not
             // leave the context inside a layer.
             QXDrawingStateRef layer = QXDrawingStateBeginLayer(s, 0);
             QXDrawingStateDrawLayer(s, layer, 1, 0);
             QXShapeSetRect(o.shape, rect);
             QXFillSetGXColor(o.fill, &gx_red);
             QXDrawingStateDrawShape(s, o.shape, o.fill, 1, 0);
         }},
        {"clear operation", [&](QXContext2D& c) { c.operation(QXContext2DOperationClear); },
         [&](QXDrawingStateRef s) {
             Objects o;
             // The operation names no area, so it is recorded as a draw of unbounded extent with
             // the clear colour, and the last argument is 17 instead of the usual 0.
             QXShapeSetInfinite(o.shape);
             QXFillSetColor(o.fill, QXColorClear);
             QXDrawingStateDrawShape(s, o.shape, o.fill, 1, 17);
         }},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string recorded = through_context(c.context, c.alpha);
        // Guards the comparison below: if both recordings failed and came back as empty strings,
        // they would still be equal.
        EXPECT_FALSE(recorded.empty());
        EXPECT_EQ(recorded, through_state(c.state));
    }
}

// Layers inside the recording draw at the state's alpha; only the outermost composite
// carries the alpha the recording was begun with.
// Dashed rectangle strokes are left for the caller to draw as paths.
TEST(RecordingContext, DashedRectangleStrokesAreRefused) {
    int32_t status = -1;
    const std::string recorded = through_context([&](QXContext2D& c) {
        const double dashes[] = {2, 2};
        c.setLineDash(0, dashes);
        const GXRect rect(0, 0, 10, 10);
        // The refusal covers the whole call. If the fill half were recorded before the dashes were
        // noticed, a caller that then drew the rectangle as a path would fill it twice.
        status = c.drawRects(QXPathDrawingMode::fillStroke, {&rect, 1});
    });
    EXPECT_EQ(status, QXContext2DUnhandled);
    EXPECT_EQ(recorded.find("draw"), std::string::npos) << recorded;
}

// Beginning a layer sets the state's alpha back to 1 inside it, and the alpha in force at the
// begin is used when the layer is composited. So the rectangle is drawn at 1, the inner layer at
// 0.6, and the outer one at 0.8 times the recording's 0.5, which is 0.4.
TEST(RecordingContext, TransparencyLayersTakeTheRecordingAlphaOnlyAtTheTop) {
    const GXRect rect(0, 0, 10, 10);
    const std::string recorded = through_context(
        [&](QXContext2D& c) {
            c.setAlpha(0.8);
            c.beginTransparencyLayer();
            c.setAlpha(0.6);
            c.beginTransparencyLayer();
            c.setFillColor(gx_red);
            c.fillRect(rect);
            c.endTransparencyLayer();
            c.endTransparencyLayer();
        },
        0.5f);
    const std::string expected = through_state([&](QXDrawingStateRef s) {
        Objects o;
        QXDrawingStateRef outer = QXDrawingStateBeginLayer(s, 0);
        // Each layer is drawn into through a state derived from it, with the default colour space
        // set again, just as through_state does for the list.
        QXDrawingStateRef outer_derived = QXDrawingStateInit(outer);
        QXDrawingStateSetDefaultColorSpace(outer_derived, 1);
        QXDrawingStateRef inner = QXDrawingStateBeginLayer(outer_derived, 0);
        QXDrawingStateRef inner_derived = QXDrawingStateInit(inner);
        QXDrawingStateSetDefaultColorSpace(inner_derived, 1);
        QXShapeSetRect(o.shape, rect);
        QXFillSetGXColor(o.fill, &gx_red);
        QXDrawingStateDrawShape(inner_derived, o.shape, o.fill, 1, 0);
        // The inner derived state ends before its layer is drawn into the outer one, in the order
        // in which the context closes its layers.
        QXDrawingStateDestroy(inner_derived);
        QXDrawingStateDrawLayer(outer_derived, inner, 0.6f, 0);
        QXDrawingStateDestroy(outer_derived);
        QXDrawingStateDrawLayer(s, outer, 0.8f * 0.5f, 0);
    });
    EXPECT_EQ(recorded, expected);
}

TEST(RecordingContext, ContextsComeBackFromThePool) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXContext2D* first = QXDisplayListBeginGXContext(list, 1, 0);
    // Leaves the context dirty on purpose, with a changed alpha and a save that is not restored,
    // so that the checks after the next begin can tell a reset context from a stale one.
    first->setAlpha(0.25);
    first->saveGState();
    QXDisplayListEndGXContext(list);
    // The pool outlives a single test, so contexts from earlier tests may already be in it; only a
    // lower bound can be checked.
    const size_t pooled = QX::ContextDelegate::pooled_count();
    EXPECT_GE(pooled, 1u);

    QXContext2D* again = QXDisplayListBeginGXContext(list, 1, 0);
    // The context returned last is the first to be borrowed again, even when the pool holds
    // others.
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->state().alpha, 1) << "a borrowed context starts from a fresh state";
    EXPECT_EQ(again->savedStateCount(), 0u);
    // Two open at once are two contexts, ended most recent first.
    QXContext2D* nested = QXDisplayListBeginGXContext(list, 1, 0);
    EXPECT_NE(nested, again);
    QXDisplayListEndGXContext(list);
    QXDisplayListEndGXContext(list);
    // If the pool held one context, again took it and nested had to be made, so two come back. If
    // it held three, both were borrowed from it and three are there again.
    EXPECT_EQ(QX::ContextDelegate::pooled_count(), std::max<size_t>(pooled, 2));
    QXDisplayListRelease(list);
}

// A shadow whose colour is the extended sRGB value (-1, -1, -1) is not recorded as a shadow. The
// list's style handler is called instead, with the state to add styles to and the shadow's radius
// as a whole number.
TEST(RecordingContext, ShadowsOfTheReservedColourGoToTheStyleHandler) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    std::vector<uint64_t> asked;
    QXDisplayListSetGXStyleHandler(list, [&](QXDrawingStateRef state, uint64_t value) {
        EXPECT_EQ(QXDrawingStateGetDisplayList(state), list);
        asked.push_back(value);
    });
    QXContext2D* context = QXDisplayListBeginGXContext(list, 1, 0);
    QXContext2DShadow shadow;
    shadow.radius = 4.6;
    shadow.color = GXColor::extendedSRGB(-1, -1, -1);
    context->setShadow(shadow);
    context->fillRect({0, 0, 10, 10});
    QXDisplayListEndGXContext(list);
    // Exactly one call for the one draw, with the radius 4.6 arriving as 5.
    EXPECT_EQ(asked, std::vector<uint64_t>{5});
    const std::string text = finish(list);
    EXPECT_EQ(text.find("shadow"), std::string::npos) << text;
}

TEST(RecordingContext, StateOfOtherContextsIsNone) {
    std::unique_ptr<::GXContext> bitmap = ::GXContext::makeBitmap(4, 4, GXColorSpace::sRGB());
    std::unique_ptr<QXContext2D> platform = QXContext2D::makeWithGXContext(*bitmap);
    // Starting values that a successful call would replace, so the checks below show that a null
    // result leaves both outputs untouched.
    float alpha = -1;
    QXBlendMode mode = -1;
    EXPECT_EQ(QXDrawingStateFromGXContext(platform.get(), &alpha, &mode), nullptr);
    EXPECT_EQ(alpha, -1);
    EXPECT_EQ(mode, -1);

    QXDisplayListRef list = QXDisplayListCreate(false);
    QXContext2D* recording = QXDisplayListBeginGXContext(list, 0.5f, 0);
    // The state's own alpha is left at 1, so the 0.5 read back is the alpha given to the begin
    // call.
    recording->setCompositeOperation(GXBlendMode::multiply);
    EXPECT_NE(QXDrawingStateFromGXContext(recording, &alpha, &mode), nullptr);
    EXPECT_EQ(alpha, 0.5f);
    EXPECT_EQ(mode, 1);
    QXDisplayListEndGXContext(list);
    QXDisplayListRelease(list);
}

// Contents rendered into a recording context are recorded again there, as one layer when
// the context's alpha asks for it.
TEST(RecordingContext, RenderedContentsPassThroughIntoTheRecording) {
    // Both turns of the loop use the same contents, on both sides of the comparison, so they are
    // released only at the end.
    QXDisplayListContentsRef contents = red_rect_contents({0, 0, 10, 10});

    for (const float alpha : {1.0f, 0.5f}) {
        SCOPED_TRACE(alpha);
        const std::string recorded = through_context([&](QXContext2D& c) {
            c.setAlpha(alpha);
            QXDisplayListContentsRenderInContext(contents, c, nullptr);
        });
        const std::string expected = through_state([&](QXDrawingStateRef s) {
            if (alpha == 1) {
                QXDrawingStateDrawDisplayList2(s, contents, 1);
                return;
            }
            // The contents go into the layer at full alpha and the layer is faded as a whole.
            // Fading each draw by itself would let overlapping draws show through one another.
            QXDrawingStateRef layer = QXDrawingStateBeginLayer(s, 0);
            QXDrawingStateDrawDisplayList2(layer, contents, 1);
            QXDrawingStateDrawLayer(s, layer, alpha, 0);
        });
        EXPECT_EQ(recorded, expected);
    }
    QXDisplayListContentsRelease(contents);
}

// Interpolated contents render their in-between recording made at the asked scale.
TEST(RecordingContext, InterpolatedContentsRenderTheirRecordingAtTheScale) {
    QXDisplayListContentsRef from = red_rect_contents({0, 0, 10, 10});
    QXDisplayListContentsRef to = red_rect_contents({20, 0, 10, 10});
    QXDisplayListInterpolatorRef interpolator = QXDisplayListInterpolatorCreate(from, to);
    QXInterpolatedDisplayListContentsRef halfway =
        QXDisplayListInterpolatorCopyInterpolatedContents(interpolator, 0.5f);
    QXDisplayListRenderOptions options;
    // Must be the same scale as in the CopyContents call below, since the expected recording is
    // made from the in-between contents at that scale.
    options.rasterizationScale = 2;
    const std::string recorded = through_context(
        [&](QXContext2D& c) { QXInterpolatedDisplayListContentsRenderInContext(halfway, c, &options); });
    QXDisplayListContentsRef at_two = QXInterpolatedDisplayListContentsCopyContents(halfway, 2);
    const std::string expected =
        through_state([&](QXDrawingStateRef s) { QXDrawingStateDrawDisplayList2(s, at_two, 1); });
    EXPECT_EQ(recorded, expected);
    QXDisplayListContentsRelease(at_two);
    QXInterpolatedDisplayListContentsRelease(halfway);
    QXDisplayListInterpolatorRelease(interpolator);
    QXDisplayListContentsRelease(from);
    QXDisplayListContentsRelease(to);
}

// Any other context gets the contents rasterised over what it can show of them; so does a
// recording context when passing through is turned off.
TEST(RecordingContext, RenderedContentsAreRasterisedElsewhere) {
    QXDisplayListContentsRef contents = red_rect_contents({0, 0, 10, 10});

    // Once with no scale given and once at half scale. The rectangle's edges at 0 and 10 fall on
    // whole pixels at half scale too, 0 and 5, so the probed pixels keep their full values.
    for (const std::optional<double> scale : {std::optional<double>(), std::optional<double>(0.5)}) {
        SCOPED_TRACE(scale ? *scale : 0);
        std::unique_ptr<::GXContext> bitmap = ::GXContext::makeBitmap(20, 20, GXColorSpace::sRGB());
        std::unique_ptr<QXContext2D> context = QXContext2D::makeWithGXContext(*bitmap);
        QXDisplayListRenderOptions options;
        options.rasterizationScale = scale;
        QXDisplayListContentsRenderInContext(contents, *context, &options);
        const uint8_t* pixels = bitmap->data();
        // Row 0 of the bitmap is the top one while y points up in the context, so the point (5, 5)
        // is read from row 14. Bytes 2 and 3 of a pixel are red and alpha.
        auto pixel = [&](size_t x, size_t y) { return pixels + (19 - y) * bitmap->bytesPerRow() + 4 * x; };
        EXPECT_EQ(pixel(5, 5)[2], 255);
        EXPECT_EQ(pixel(5, 5)[3], 255);
        EXPECT_EQ(pixel(15, 15)[3], 0);
    }

    QXDisplayListRenderOptions rasterise;
    rasterise.disablePassthrough = true;
    const std::string recorded = through_context([&](QXContext2D& c) {
        // Bounds the area to be rasterised. It is larger than the contents on purpose: the size
        // looked for below is the contents' 10 by 10, not the clip's 20 by 20.
        c.clipToRect({0, 0, 20, 20});
        QXDisplayListContentsRenderInContext(contents, c, &rasterise);
    });
    EXPECT_NE(recorded.find(", 10, 10, 1)"), std::string::npos) << recorded;
    QXDisplayListContentsRelease(contents);
}

TEST(RecordingContext, OffscreenLayersAreRecordedAsLayers) {
    const std::string recorded = through_context([&](QXContext2D& c) {
        // A failed ASSERT returns only from this lambda; the test goes on to the comparison, which
        // then reports the missing drawing as well.
        std::unique_ptr<QXContext2D> layer = c.makeLayer({0, 0, 20, 20});
        ASSERT_NE(layer, nullptr);
        layer->setFillColor(gx_red);
        layer->fillRect({5, 5, 10, 10});
        c.drawLayer(*layer, {0, 0, 40, 40});
    });
    const std::string expected = through_state([&](QXDrawingStateRef s) {
        Objects o;
        // The offscreen layer's drawing is recorded in a list of its own, through a derived state,
        // and only then played into a layer of the target.
        QXDisplayListRef drawn = QXDisplayListCreate(false);
        QXDrawingStateRef derived = QXDrawingStateInit(QXDisplayListGetState(drawn));
        QXDrawingStateSetDefaultColorSpace(derived, 1);
        QXShapeSetRect(o.shape, {5, 5, 10, 10});
        QXFillSetGXColor(o.fill, &gx_red);
        QXDrawingStateDrawShape(derived, o.shape, o.fill, 1, 0);
        QXDrawingStateDestroy(derived);
        QXDrawingStateRef layer = QXDrawingStateBeginLayer(s, 0);
        // The layer is 20 by 20 and is drawn into 40 by 40, hence the scale of 2: its rectangle
        // {5, 5, 10, 10} covers {10, 10, 20, 20} in the target.
        QXDrawingStateScaleCTM(layer, 2, 2);
        QXDisplayListDrawInState(drawn, layer, 1);
        QXDrawingStateDrawLayer(s, layer, 1, 0);
        QXDisplayListRelease(drawn);
    });
    EXPECT_EQ(recorded, expected);
}

TEST(RecordingContext, PlatformContextDrawsWithClipsAndLayers) {
    std::unique_ptr<::GXContext> bitmap = ::GXContext::makeBitmap(20, 20, GXColorSpace::sRGB());
    std::unique_ptr<QXContext2D> context = QXContext2D::makeWithGXContext(*bitmap);
    context->clipToRect({0, 0, 10, 20});
    // Set before the layer begins, so it fades the finished layer and not the fill inside it.
    // Opaque red at half alpha gives 127.5 in the premultiplied red and alpha bytes, hence 128
    // with a tolerance of 2.
    context->setAlpha(0.5);
    context->beginTransparencyLayer();
    context->setFillColor(gx_red);
    context->fillRect({0, 0, 20, 20});
    context->endTransparencyLayer();
    const uint8_t* pixels = bitmap->data();
    // Rows are not flipped here, as the picture is the same at every height; only x matters for
    // the clip.
    auto pixel = [&](size_t x, size_t y) { return pixels + y * bitmap->bytesPerRow() + 4 * x; };
    // Premultiplied B, G, R, A: half-transparent red inside the clip, nothing outside.
    EXPECT_NEAR(pixel(5, 5)[2], 128, 2);
    EXPECT_NEAR(pixel(5, 5)[3], 128, 2);
    EXPECT_EQ(pixel(15, 5)[3], 0);

    // A soft mask lets drawing through where its content covers, here the right half.
    std::unique_ptr<::GXContext> masked = ::GXContext::makeBitmap(20, 20, GXColorSpace::sRGB());
    std::unique_ptr<QXContext2D> painter = QXContext2D::makeWithGXContext(*masked);
    auto mask = std::make_shared<QXContext2DSoftMask>();
    mask->bounds = {0, 0, 20, 20};
    mask->draw = [](QXContext2D& c) { c.fillRect({10, 0, 10, 20}); };
    painter->setSoftMask(mask);
    painter->setFillColor(gx_red);
    painter->fillRect({0, 0, 20, 20});
    const uint8_t* drawn = masked->data();
    // Byte 3 is alpha: x = 5 lies in the half that the mask leaves empty, x = 15 in the half it
    // covers.
    EXPECT_EQ(drawn[5 * masked->bytesPerRow() + 4 * 5 + 3], 0);
    EXPECT_EQ(drawn[5 * masked->bytesPerRow() + 4 * 15 + 3], 255);
}

// Sweep gradients have no platform counterpart: their colour at each angle is checked.
TEST(RecordingContext, PlatformContextPaintsConicGradients) {
    std::unique_ptr<::GXContext> bitmap = ::GXContext::makeBitmap(40, 40, GXColorSpace::sRGB());
    std::unique_ptr<QXContext2D> context = QXContext2D::makeWithGXContext(*bitmap);
    const GXColor black = GXColor::sRGB(0, 0, 0), white = GXColor::sRGB(1, 1, 1);
    EXPECT_EQ(context->drawConicGradient(GXGradient({black, white}), {20, 20}, 0), QXContext2DDone);
    const uint8_t* pixels = bitmap->data();
    // y points up: row 39 - y holds the points at height y.
    auto grey_at = [&](size_t x, size_t y) { return pixels[(39 - y) * bitmap->bytesPerRow() + 4 * x + 1]; };
    struct Probe {
        size_t x, y;
        double t; // the turn from the +x axis, counter-clockwise
    };
    // Four points 15 pixels right of, above, left of and below the centre, so a wrong direction or
    // start angle fails. A pixel is sampled half a unit up and right of its corner, so the first
    // probe lies about 0.005 of a turn past the +x axis: clear of the jump from white to black,
    // and well within the tolerance of 2 percent.
    for (const Probe& p : {Probe{35, 20, 0.0}, Probe{20, 35, 0.25}, Probe{5, 20, 0.5}, Probe{20, 5, 0.75}}) {
        SCOPED_TRACE(p.t);
        // sRGB components mix as stored: grey level t.
        EXPECT_NEAR(grey_at(p.x, p.y), 255 * p.t, 255 * 0.02);
    }
}

// A recorder whose reused shape and derived state the tests can look at.
struct Probe : QX::ContextDelegate {
    // Null when the shape's coverage is of another kind, which is how the tests see that no glyph
    // run was set.
    const QX::Coverage::Glyphs* glyphs() const { return std::get_if<QX::Coverage::Glyphs>(&shape_.data.coverage); }
    // Writable, so a test can empty the shape between draws and not mistake an earlier draw's
    // values for new ones.
    QX::Shape& shape() { return shape_; }
};

// Ties a Probe to a list for the life of a test. It begins the delegate on the list's state itself
// instead of calling QXDisplayListBeginGXContext, so the recorder is one the test can look into
// and not one from the pool. The destructor ends it before releasing the list it draws into.
struct ProbeRecording {
    QXDisplayListRef list = QXDisplayListCreate(false);
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    QXContext2D context{probe};
    explicit ProbeRecording(QXContext2DRenderingState rendering = {}) : context(probe, rendering) {
        probe->begin(QX::drawing_state(QXDisplayListGetState(list)), 1, 1, 0);
    }
    ~ProbeRecording() {
        probe->end();
        QXDisplayListRelease(list);
    }
};

TEST(RecordingContext, GlyphRunsAreScaledByTheFontSizeWithoutInvalidGlyphs) {
    ProbeRecording r;
    r.context.setFont(GXFont::defaultSans(12));
    r.context.setFontSize(12);
    // The middle glyph is the invalid one and must be dropped together with its position;
    // otherwise the glyphs after it would take the wrong places.
    const uint16_t glyphs[] = {36, 0xFFFF, 37};
    const GXPoint positions[] = {{24, 0}, {30, 6}, {36, 12}};
    r.context.drawGlyphs(GXAffineTransform(), glyphs, positions);
    const QX::Coverage::Glyphs* run = r.probe->glyphs();
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->count(), 2u);
    EXPECT_EQ(run->glyphs()[0], 36);
    EXPECT_EQ(run->glyphs()[1], 37);
    // Positions are divided by the font size and the CTM is scaled up by it: 24 / 12 is 2, and the
    // last glyph's (36, 12) becomes (3, 1). The check of the CTM's 12 below is the other half of
    // the same scaling.
    EXPECT_FLOAT_EQ(run->positions()[0].x, 2);
    EXPECT_FLOAT_EQ(run->positions()[1].x, 3);
    EXPECT_FLOAT_EQ(run->positions()[1].y, 1);
    EXPECT_EQ(QX::DisplayList::ctm(*r.probe->derived()).a, 12);

    // Invisible and clip-only text draws nothing.
    for (const QXTextDrawingMode mode : {QXTextDrawingMode::invisible, QXTextDrawingMode::fillStrokeClip}) {
        // Without this the glyph run of the draw above would still be in the reused shape, and the
        // null check would say nothing about this mode.
        r.probe->shape().set_empty();
        r.context.setTextDrawingMode(mode);
        r.context.drawGlyphs(GXAffineTransform(), glyphs, positions);
        EXPECT_EQ(r.probe->glyphs(), nullptr);
    }
}

TEST(RecordingContext, RenderingModeRequestsAndAntialiasing) {
    {
        ProbeRecording r;
        QXContext2DRenderingModeRequest request{2, 4.0};
        r.context.scaleCTM(2, 2);
        r.context.operation(QXContext2DOperationRenderingMode, &request);
        r.context.fillRect({0, 0, 1, 1});
        EXPECT_EQ(r.probe->shape().rendering_mode, 2u);
        // The argument is kept in device units and handed to the shape in user units.
        EXPECT_DOUBLE_EQ(r.probe->shape().rendering_mode_argument, 4);
        // Under the first scale of 2 the argument 4 was stored as 8 device units. With the
        // argument left out and the CTM now at 4, the stored 8 comes back as 2 user units.
        request.argument.reset();
        r.context.scaleCTM(2, 2);
        r.context.operation(QXContext2DOperationRenderingMode, &request);
        r.context.fillRect({0, 0, 1, 1});
        EXPECT_DOUBLE_EQ(r.probe->shape().rendering_mode_argument, 2) << "the stored argument is kept";
        // A null request takes the mode away again, so the next shape has mode 0.
        r.context.operation(QXContext2DOperationRenderingMode, nullptr);
        r.context.fillRect({0, 0, 1, 1});
        EXPECT_EQ(r.probe->shape().rendering_mode, 0u);
        EXPECT_EQ(r.context.operation("no such operation"), QXContext2DUnhandled);
    }
    {
        QXContext2DRenderingState aliased;
        aliased.allowsAntialiasing = false;
        ProbeRecording r(aliased);
        // With antialiasing not allowed by the rendering state, the requested mode 3 gives way to
        // mode 1.
        QXContext2DRenderingModeRequest request{3, std::nullopt};
        r.context.operation(QXContext2DOperationRenderingMode, &request);
        r.context.fillRect({0, 0, 1, 1});
        EXPECT_EQ(r.probe->shape().rendering_mode, 1u);
    }
}

// A soft mask is a layer that the mask's content is drawn into through a nested recording
// context, then used as a clip.
TEST(RecordingContext, SoftMasksClipThroughALayer) {
    auto mask = std::make_shared<QXContext2DSoftMask>();
    mask->bounds = {0, 0, 10, 10};
    mask->draw = [](QXContext2D& c) {
        c.setFillColor(GXColor::white());
        c.fillRect({0, 0, 5, 10});
    };
    const std::string recorded = through_context([&](QXContext2D& c) {
        c.setSoftMask(mask);
        c.setFillColor(gx_red);
        c.fillRect({0, 0, 10, 10});
    });
    const std::string expected = through_state([&](QXDrawingStateRef s) {
        Objects o;
        QXDrawingStateRef layer = QXDrawingStateBeginLayer(s, 0);
        // The mask's content is drawn through a state derived from the layer, as the nested
        // recording context does, and that state is destroyed before the layer is used.
        QXDrawingStateRef nested = QXDrawingStateInit(layer);
        QXDrawingStateSetDefaultColorSpace(nested, 1);
        const GXColor white = GXColor::white();
        QXShapeSetRect(o.shape, {0, 0, 5, 10});
        QXFillSetGXColor(o.fill, &white);
        QXDrawingStateDrawShape(nested, o.shape, o.fill, 1, 0);
        QXDrawingStateDestroy(nested);
        // The clip comes before the red rectangle, since it limits only what is drawn after it.
        QXDrawingStateClipLayer(s, layer, 1, 0);
        QXShapeSetRect(o.shape, {0, 0, 10, 10});
        QXFillSetGXColor(o.fill, &gx_red);
        QXDrawingStateDrawShape(s, o.shape, o.fill, 1, 0);
    });
    EXPECT_EQ(recorded, expected);

    // A transfer function needs the mask's pixels: they are drawn into an image of its
    // bounds, which clips the same way.
    mask->transfer = [](uint8_t v) { return uint8_t(255 - v); };
    const std::string transferred = through_context([&](QXContext2D& c) {
        c.setSoftMask(mask);
        c.fillRect({0, 0, 10, 10});
    });
    // Only the size of the image is looked for, which is that of the mask's bounds, 10 by 10.
    EXPECT_NE(transferred.find(", 10, 10, 1)"), std::string::npos) << transferred;
}

// A shading extended at both ends can be sampled into an ordinary gradient. One that stops at an
// end is painted into an image instead, and that needs a clip to bound the image.
TEST(RecordingContext, ShadingsBecomeGradientsOrAreRasterisedWithinTheClip) {
    std::vector<double> sampled;
    QXContext2DShading shading;
    shading.start = {0, 0};
    shading.end = {8, 0};
    shading.domain[0] = 2;
    shading.domain[1] = 3;
    shading.function = [&](double t, double* out) {
        sampled.push_back(t);
        out[0] = t - 2;
        out[1] = 0;
        out[2] = 1;
        return size_t(3); // no alpha: opaque
    };
    shading.extendStart = shading.extendEnd = true;
    const std::string gradient = through_context([&](QXContext2D& c) { c.drawShading(shading); });
    // Checked right after the first recording, because the drawings further down call the function
    // again and add to the list. It is an ASSERT because the loop below indexes all 16 samples.
    ASSERT_EQ(sampled.size(), 16u);
    // The samples are evenly spaced over the domain with both ends included: k = 0 gives 2 and k =
    // 15 gives 3, so the step is 1/15.
    for (size_t k = 0; k < 16; ++k) EXPECT_NEAR(sampled[k], 2 + double(k) / 15, 1e-12);
    EXPECT_NE(gradient.find("gradient"), std::string::npos) << gradient;

    // Stopping at its end, the shading is painted into an image of the clipped pixels.
    shading.extendEnd = false;
    int32_t status = -1;
    const std::string image = through_context([&](QXContext2D& c) {
        c.clipToRect({0, 0, 8, 4});
        status = c.drawShading(shading);
    });
    EXPECT_EQ(status, QXContext2DDone);
    // The image is as large as the clip, 8 by 4 pixels.
    EXPECT_NE(image.find(", 8, 4, 1)"), std::string::npos) << image;
    // Without a clip there is no bounded area to paint: nothing is drawn.
    const std::string unbounded = through_context([&](QXContext2D& c) { status = c.drawShading(shading); });
    EXPECT_EQ(status, QXContext2DNoMemory);
    EXPECT_EQ(unbounded.find("draw"), std::string::npos) << unbounded;
}

TEST(RecordingContext, GradientStopsForEveryExtension) {
    struct Row {
        // Bit 1 extends the gradient before its start and bit 2 past its end. Extending one end
        // replaces that end's clear stop by the outer colour but keeps the doubled location, so
        // there are still four stops. With both set, the two given stops are enough and the flags
        // are 0.
        uint32_t options;
        std::vector<double> locations;
        std::vector<bool> clear; // whether each stop is the clear colour
        uint32_t flags;
    };
    const std::vector<Row> rows = {
        {0, {0.2, 0.2, 0.8, 0.8}, {true, false, false, true}, 3},
        {1, {0.2, 0.2, 0.8, 0.8}, {false, false, false, true}, 3},
        {2, {0.2, 0.2, 0.8, 0.8}, {true, false, false, false}, 3},
        {3, {0.2, 0.8}, {false, false}, 0},
    };
    const GXGradient gradient({gx_red, gx_blue}, {0.2, 0.8});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        std::vector<QXColor> colors;
        std::vector<double> locations;
        // The stops are written into the two vectors, while the count and flags come back as the
        // result; the loop below relies on colors holding at least count entries.
        const auto [count, flags] = QX::make_gradient(gradient, colors, locations, 1, row.options);
        EXPECT_EQ(count, row.locations.size());
        EXPECT_EQ(locations, row.locations);
        EXPECT_EQ(flags, row.flags);
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(QXColorEqualToColor(colors[i], QXColorClear), row.clear[i]) << i;
    }
}

TEST(RecordingContextDeathTest, CallersErrorsStop) {
    // In this style each statement runs in a newly started process of the test program, so the
    // lists and contexts left open below end with it and do not reach this process's pool.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first end matches the begin; the second finds no open context on the list and must stop
    // with the message.
    EXPECT_DEATH(
        {
            QXDisplayListRef list = QXDisplayListCreate(false);
            QXDisplayListBeginGXContext(list, 1, 0);
            QXDisplayListEndGXContext(list);
            QXDisplayListEndGXContext(list);
        },
        "no active GXContext");
    // The pointer is kept past the end of its recording, when the context has gone back to the
    // pool. Drawing through it must stop, not reach a recording that is over.
    EXPECT_DEATH(
        {
            QXDisplayListRef list = QXDisplayListCreate(false);
            QXContext2D* context = QXDisplayListBeginGXContext(list, 1, 0);
            QXDisplayListEndGXContext(list);
            context->fillRect({0, 0, 1, 1});
        },
        "inactive drawing context");
    // A platform context has the list rasterised, so the scale is really used there. Zero would
    // leave no pixels to draw into, and it must stop instead of being taken as no scale given.
    EXPECT_DEATH(
        {
            QXDisplayListRef list = QXDisplayListCreate(false);
            Objects o;
            QXShapeSetRect(o.shape, {0, 0, 1, 1});
            QXDrawingStateDrawShape(QXDisplayListGetState(list), o.shape, o.fill, 1, 0);
            std::unique_ptr<::GXContext> bitmap = ::GXContext::makeBitmap(4, 4, GXColorSpace::sRGB());
            std::unique_ptr<QXContext2D> platform = QXContext2D::makeWithGXContext(*bitmap);
            QXDisplayListRenderOptions options;
            options.rasterizationScale = 0;
            QXDisplayListRenderInContext(list, *platform, &options);
        },
        "invalid rasterization scale: 0");
}

} // namespace
