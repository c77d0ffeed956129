#pragma once

// Recording drawing into display lists: the display list with its builder, the drawing
// states that draw into it, the shapes and fills that say what is drawn, and the finished
// contents with their s-expression description.

#include <Vantrel/QXColor.h>
#include <Vantrel/QXPath.h>
#include <Vantrel/VantrelExport.h>

#include <DKFoundation/DKBase.h>
#include <GXGraphics/GXGeometry.h>

#include <cstdint>
#include <functional>

class QXContext2D;

extern "C" {

typedef struct QXDisplayList* QXDisplayListRef;
typedef struct QXDrawingState* QXDrawingStateRef;
typedef struct QXShapeObject* QXShapeRef;
typedef struct QXFillObject* QXFillRef;
typedef struct QXDisplayListContentsObject* QXDisplayListContentsRef;
typedef int32_t QXBlendMode;
typedef int32_t QXClipMode; // 1 inverse, any other value normal

// Display lists. An optimising list rewrites what it records for fewer offscreen passes.
VANTREL_EXPORT QXDisplayListRef QXDisplayListCreate(bool optimize);
VANTREL_EXPORT void QXDisplayListRelease(QXDisplayListRef list);
VANTREL_EXPORT QXDrawingStateRef QXDisplayListGetState(QXDisplayListRef list);
// Profile 0 records as called; any other value optimises. Only before anything is drawn.
VANTREL_EXPORT void QXDisplayListSetProfile(QXDisplayListRef list, uint32_t profile);
VANTREL_EXPORT uint32_t QXDisplayListGetProfile(QXDisplayListRef list);
// Colours given without a space are taken as linear or non-linear from now on.
VANTREL_EXPORT void QXDisplayListSetLinearColors(QXDisplayListRef list, bool linear);
// Drops the recording and every saved state and starts over, not optimising.
VANTREL_EXPORT void QXDisplayListClear(QXDisplayListRef list);
VANTREL_EXPORT void QXDisplayListSave(QXDisplayListRef list);
VANTREL_EXPORT void QXDisplayListRestore(QXDisplayListRef list);
// A layer whose state becomes the list's current state (QXDisplayListGetState) until it
// is drawn or clipped into the state it was begun on; flags as QXDrawingStateBeginLayer.
VANTREL_EXPORT void QXDisplayListBeginLayer(QXDisplayListRef list, uint32_t flags);
VANTREL_EXPORT void QXDisplayListDrawLayer(QXDisplayListRef list, float alpha, QXBlendMode mode);
VANTREL_EXPORT void QXDisplayListClipLayer(QXDisplayListRef list, float alpha, QXClipMode mode);
// What the list has recorded so far: empty, the null rect and 0 before anything is.
VANTREL_EXPORT bool QXDisplayListIsEmpty(QXDisplayListRef list);
VANTREL_EXPORT GXRect QXDisplayListGetBoundingRect(QXDisplayListRef list);
VANTREL_EXPORT float QXDisplayListGetContentHeadroom(QXDisplayListRef list);
// The seed in hexadecimal, white digits on a black box at the current state's origin.
VANTREL_EXPORT void QXDisplayListDrawDebugSeed(QXDisplayListRef list, uint32_t seed);
// The recording so far, handed to the caller; the list starts a new one. Null when
// nothing was recorded.
VANTREL_EXPORT QXDisplayListContentsRef QXDisplayListMoveContents(QXDisplayListRef list);
// Device pixels per user unit, which recording 2-D contexts report as their scale.
VANTREL_EXPORT double QXDisplayListGetDeviceScale(QXDisplayListRef list);
VANTREL_EXPORT void QXDisplayListSetDeviceScale(QXDisplayListRef list, double scale);
// The rectangle drawing is cropped to; infinite when not set, null when empty.
VANTREL_EXPORT GXRect QXDisplayListGetContentRect(QXDisplayListRef list);
VANTREL_EXPORT void QXDisplayListSetContentRect(QXDisplayListRef list, GXRect rect);
// Lets go of memory kept for later recording.
VANTREL_EXPORT void QXDisplayListClearCaches(QXDisplayListRef list);
// Records what the list holds so far into another list's state; this list goes on recording.
VANTREL_EXPORT void QXDisplayListDrawInState(QXDisplayListRef list, QXDrawingStateRef state, float alpha);

// 2-D contexts that record into the list's current state (QXDrawingStateBeginGXContext).
VANTREL_EXPORT QXContext2D* QXDisplayListBeginGXContext(QXDisplayListRef list, float alpha, uint32_t flags);
VANTREL_EXPORT QXContext2D* QXDisplayListBeginGXContextWithAlpha(QXDisplayListRef list, float alpha);
VANTREL_EXPORT void QXDisplayListEndGXContext(QXDisplayListRef list);

VANTREL_EXPORT void QXDisplayListContentsRelease(QXDisplayListContentsRef contents);
VANTREL_EXPORT GXRect QXDisplayListContentsGetBounds(QXDisplayListContentsRef contents);
// The s-expression description, to be freed with free().
VANTREL_EXPORT char* QXDisplayListContentsCopyDescription(QXDisplayListContentsRef contents);

// Shapes and fills.
VANTREL_EXPORT QXShapeRef QXShapeCreateRect(GXRect rect, double cornerRadius);
VANTREL_EXPORT QXShapeRef QXShapeCreateEllipse(GXRect rect);
VANTREL_EXPORT QXShapeRef QXShapeCreatePath(QXPath path, bool evenOdd);
VANTREL_EXPORT void QXShapeRelease(QXShapeRef shape);
VANTREL_EXPORT QXFillRef QXFillCreateColor(QXColor color, QXColorSpace space);
VANTREL_EXPORT bool QXFillIsClear(QXFillRef fill);
VANTREL_EXPORT void QXFillRelease(QXFillRef fill);

// Drawing states.
VANTREL_EXPORT QXDisplayListRef QXDrawingStateGetDisplayList(QXDrawingStateRef state);
VANTREL_EXPORT QXDrawingStateRef QXDrawingStateInit(QXDrawingStateRef state);
VANTREL_EXPORT void QXDrawingStateDestroy(QXDrawingStateRef state);
VANTREL_EXPORT void QXDrawingStateAssign(QXDrawingStateRef state, QXDrawingStateRef source);
VANTREL_EXPORT QXDrawingStateRef QXDrawingStateBeginLayer(QXDrawingStateRef state, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateDrawLayer(QXDrawingStateRef state, QXDrawingStateRef layer, float alpha,
                                            QXBlendMode mode);
VANTREL_EXPORT void QXDrawingStateClipLayer(QXDrawingStateRef state, QXDrawingStateRef layer, float alpha,
                                            QXClipMode mode);
VANTREL_EXPORT GXAffineTransform QXDrawingStateGetCTM(QXDrawingStateRef state);
VANTREL_EXPORT void QXDrawingStateSetCTM(QXDrawingStateRef state, const GXAffineTransform* transform);
VANTREL_EXPORT void QXDrawingStateConcatCTM(QXDrawingStateRef state, const GXAffineTransform* transform);
VANTREL_EXPORT void QXDrawingStateScaleCTM(QXDrawingStateRef state, double sx, double sy);
VANTREL_EXPORT void QXDrawingStateTranslateCTM(QXDrawingStateRef state, double tx, double ty);
VANTREL_EXPORT void QXDrawingStateRotateCTM(QXDrawingStateRef state, double angle);
VANTREL_EXPORT GXRect QXDrawingStateGetClipBoundingBox(QXDrawingStateRef state);
VANTREL_EXPORT GXRect QXDrawingStateGetDeviceClipBoundingBox(QXDrawingStateRef state);
VANTREL_EXPORT uint32_t QXDrawingStateGetIdentifier(QXDrawingStateRef state);
typedef struct QXIdentifierNamespace {
    uint8_t bytes[16];
} QXIdentifierNamespace;
VANTREL_EXPORT QXIdentifierNamespace QXDrawingStateGetIdentifierNamespace2(QXDrawingStateRef state);
VANTREL_EXPORT void QXDrawingStateSetIdentifier2(QXDrawingStateRef state, uint32_t identifier, const uint8_t uuid[16]);
VANTREL_EXPORT QXColorSpace QXDrawingStateGetDefaultColorSpace(QXDrawingStateRef state);
VANTREL_EXPORT void QXDrawingStateSetDefaultColorSpace(QXDrawingStateRef state, QXColorSpace space);
VANTREL_EXPORT bool QXDrawingStateHasLinearColors(QXDrawingStateRef state);
VANTREL_EXPORT float QXDrawingStateGetTargetHeadroom(QXDrawingStateRef state);
VANTREL_EXPORT void QXDrawingStateSetTargetHeadroom(QXDrawingStateRef state, float headroom);
VANTREL_EXPORT void QXDrawingStateAddContentHeadroom(QXDrawingStateRef state, float headroom);
VANTREL_EXPORT void QXDrawingStateDrawShape(QXDrawingStateRef state, QXShapeRef shape, QXFillRef fill, float alpha,
                                            QXBlendMode mode);
VANTREL_EXPORT void QXDrawingStateClipShape2(QXDrawingStateRef state, QXShapeRef shape, float alpha, QXClipMode mode);
VANTREL_EXPORT void QXDrawingStateClipShape(QXDrawingStateRef state, QXShapeRef shape, QXClipMode mode);
VANTREL_EXPORT void QXDrawingStateDrawDisplayList2(QXDrawingStateRef state, QXDisplayListContentsRef contents,
                                                   float alpha);
VANTREL_EXPORT void QXDrawingStateDrawDisplayList(QXDrawingStateRef state, QXDisplayListContentsRef contents);
// The client's own GPU drawing inside the bounds: the render function is called with the
// back end's render state and the context each time the item is rendered (a 2-D context
// shows nothing of it); release, when given, is called with the context once the recording
// no longer holds the item. Flags: bits 0-3 what the drawing applies itself (0x1 alpha, 0x2
// the blend mode, 0x4 the clip, 0x8 not the clip after all), bits 4-6 its colour depth.
typedef struct QXFerraneRenderStateObject QXFerraneRenderState;
typedef void (*QXFerraneRenderFunction)(const QXFerraneRenderState* renderState, void* context);
VANTREL_EXPORT void QXDrawingStateDrawFerrane(QXDrawingStateRef state, GXRect bounds, float alpha, QXBlendMode mode,
                                              uint32_t flags, QXFerraneRenderFunction render, void* context,
                                              void (*release)(void* context));
// A 2-D context whose drawing is recorded into the state, at alpha, with the list's device
// scale; kept by the display list until the matching end, most recent first. Flags: 0x4
// draws glyphs without the font's subpixel quantisation.
VANTREL_EXPORT QXContext2D* QXDrawingStateBeginGXContext(QXDrawingStateRef state, float alpha, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateEndGXContext(QXDrawingStateRef state);
// The state a recording context draws into, with its current alpha and blend mode; null
// (and nothing written) for any other context.
VANTREL_EXPORT QXDrawingStateRef QXDrawingStateFromGXContext(QXContext2D* context, float* alpha, QXBlendMode* mode);

VANTREL_EXPORT void QXDrawingStateDrawLayerByReference(QXDrawingStateRef state, QXDisplayListContentsRef contents,
                                                       float alpha, QXBlendMode mode, uint32_t flags);

// Values attached to what is drawn: 0 a number (a DKNumber; anything else clears it),
// 1 a glyph range of a shaped line. Getting 0 gives a number kept by the display list until
// the next call (NaN when none); 1 a DKBoolean, whether a glyph range is attached.
typedef int32_t QXDisplayListAttribute;
VANTREL_EXPORT void QXDrawingStateSetAttribute(QXDrawingStateRef state, DKTypeRef value,
                                               QXDisplayListAttribute attribute);
VANTREL_EXPORT DKTypeRef QXDrawingStateGetAttribute(QXDrawingStateRef state, QXDisplayListAttribute attribute);

// Styles: effects applied to everything drawn through the state from now on. Clips set
// before a style apply to what the style produces; the newest style applies first.
// 0 colour threshold, 1 gradient map, 2 glass highlight, 3 glass displacement, 4 shadow,
// 5 colour multiply, 6 alpha multiply, 7 colour monochrome, 8 luminance curve
typedef int32_t QXDisplayListStyleKind;

// Shadow flags: 0x1 above the content, 0x2 the shadow only, 0x4 inner shadow, 0x8 never
// grouped with the content, 0x10 dithered, 0x20 knocked out where the content is.
typedef struct QXDisplayListShadow {
    double radius;
    GXSize offset;
    QXColor color;
    QXColorSpace colorSpace; // 0: the state's default colour space
    float colorHeadroom;
    float midpoint; // where the shadow's alpha ramp is half-way; 0.5 is linear
    QXBlendMode blendMode;
    uint32_t flags;
} QXDisplayListShadow;

// Colour-filter flags: 0x1 work in linear colour, 0x2 in non-linear colour, 0x4 on
// premultiplied colour.
typedef struct QXDisplayListColorMultiply {
    QXColor color;
    QXColorSpace colorSpace;
    float colorHeadroom;
    uint32_t flags;
} QXDisplayListColorMultiply;

typedef struct QXDisplayListColorMonochrome {
    float amount;
    float bias;
    QXColor color;
    QXColorSpace colorSpace;
    float colorHeadroom;
    uint32_t flags;
} QXDisplayListColorMonochrome;

// A cubic curve over luminance (its four control values), whose result is tinted by the
// colour; a colour of alpha 0 leaves everything as it is.
typedef struct QXDisplayListLuminanceCurve {
    float curve[4];
    QXColor color;
    QXColorSpace colorSpace;
    float colorHeadroom;
    uint32_t flags;
} QXDisplayListLuminanceCurve;

// Effect styles, kinds 0 to 3: the component (0 red, 1 green, 2 blue, 3 alpha) of what is
// drawn is thresholded, mapped through a gradient, or shaded as the glass material's rim
// highlight or refraction displacement.
typedef int32_t QXPixelComponent;

// Paints the colour where the component lies in [minimum, maximum); a maximum of +infinity
// keeps everything at or above the minimum.
typedef struct QXDisplayListColorThreshold {
    QXPixelComponent component;
    float minimum, maximum;
    QXColor color;
    QXColorSpace colorSpace; // 0: the state's default colour space
    float colorHeadroom;
} QXDisplayListColorThreshold;

// Maps the component through the gradient of the colours, from minimum to maximum. The
// locations (null: evenly spaced) and flags are those of a gradient fill.
typedef struct QXDisplayListGradientMap {
    QXPixelComponent component;
    float minimum, maximum;
    uint64_t count;
    const QXColor* colors;
    QXColorSpace colorSpace; // 0: the state's default colour space
    float colorHeadroom;
    const double* locations;
    uint32_t flags;
} QXDisplayListGradientMap;

// Distance gradient: 0 computed from the component, 1 stored in green and blue as bytes,
// 2 the same negated, 3 stored as floats, 4 the same negated.
typedef struct QXDisplayListGlassHighlight {
    uint8_t component;
    uint8_t distanceGradient;
    QXColor color;
    QXColorSpace colorSpace;
    float colorHeadroom;
    float range[2];
    float offset, height, angle, spread, bias, curvature;
} QXDisplayListGlassHighlight;

typedef struct QXDisplayListGlassDisplacement {
    uint8_t component;
    uint8_t distanceGradient;
    float range[2];
    float offset, height, curvature, angle, maskOffset;
} QXDisplayListGlassDisplacement;

// Adds the style the record describes; a null record or an unknown kind adds nothing.
VANTREL_EXPORT void QXDrawingStateAddStyle(QXDrawingStateRef state, QXDisplayListStyleKind kind, const void* record);
VANTREL_EXPORT void QXDrawingStateAddShadowStyle3(QXDrawingStateRef state, double radius, float midpoint, GXSize offset,
                                                  QXColor color, QXColorSpace space, QXBlendMode mode, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddShadowStyle2(QXDrawingStateRef state, double radius, GXSize offset, QXColor color,
                                                  QXColorSpace space, QXBlendMode mode, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddShadowStyle(QXDrawingStateRef state, double radius, GXSize offset, QXColor color,
                                                 QXBlendMode mode, uint32_t flags);
// A 4 x 5 matrix, rows red, green, blue, alpha: four weights and an offset each (none
// adds nothing).
VANTREL_EXPORT void QXDrawingStateAddColorMatrixFilter(QXDrawingStateRef state, const float matrix[20], uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddColorMultiplyFilter2(QXDrawingStateRef state, QXColor color, QXColorSpace space,
                                                          uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddColorMultiplyFilter(QXDrawingStateRef state, QXColor color, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddAlphaMultiplyFilter2(QXDrawingStateRef state, QXColor color, QXColorSpace space,
                                                          uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddAlphaMultiplyFilter(QXDrawingStateRef state, QXColor color, uint32_t flags);
// The hue rotation's angle is in radians. An optimising list adds no colour filter that
// leaves colours unchanged.
VANTREL_EXPORT void QXDrawingStateAddHueRotationFilter(QXDrawingStateRef state, double angle, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddSaturationFilter(QXDrawingStateRef state, float amount, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddBrightnessFilter(QXDrawingStateRef state, float amount, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddContrastFilter(QXDrawingStateRef state, float amount, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddLuminanceToAlphaFilter(QXDrawingStateRef state, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddColorInvertFilter(QXDrawingStateRef state, float amount, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddGrayscaleFilter(QXDrawingStateRef state, float amount, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddColorMonochromeFilter2(QXDrawingStateRef state, float amount, QXColor color,
                                                            QXColorSpace space, float bias, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddColorMonochromeFilter(QXDrawingStateRef state, float amount, QXColor color,
                                                           float bias, uint32_t flags);
// Geometry styles move what is drawn, in the space of the state's transform when they are
// added. An optimising list adds none that leaves everything in place; a missing transform
// adds nothing.
VANTREL_EXPORT void QXDrawingStateAddRotationStyle(QXDrawingStateRef state, double angle, GXPoint anchor);
VANTREL_EXPORT void QXDrawingStateAddScaleStyle(QXDrawingStateRef state, GXSize scale, GXPoint anchor);
VANTREL_EXPORT void QXDrawingStateAddTranslationStyle(QXDrawingStateRef state, GXSize offset);
VANTREL_EXPORT void QXDrawingStateAddAffineTransformStyle(QXDrawingStateRef state, const GXAffineTransform* transform);
// A 3 x 3 projective matrix, row by row, applied to points as row vectors (x, y, 1); one
// with perspective draws what passes through it into a projected layer. None adds nothing.
VANTREL_EXPORT void QXDrawingStateAddProjectionStyle(QXDrawingStateRef state, const float matrix[9]);

// Filters: what is drawn through the state is drawn into an offscreen layer that the
// filter changes as a whole.
// Blur flags: 0x1 the result is opaque, 0x2 blur in linear colour, 0x4 in non-linear
// colour, 0x8 dithered, 0x10-0x30 quality (1 fast, 3 best). A bounds rectangle that is the
// infinite or the null rect crops nothing. An optimising list adds no blur of radius 0.
VANTREL_EXPORT void QXDrawingStateAddBlurFilter(QXDrawingStateRef state, double radius, GXRect bounds, uint32_t flags);
// A blur whose strength follows the mask: the fill drawn over the whole plane.
VANTREL_EXPORT void QXDrawingStateAddVariableBlurFilter(QXDrawingStateRef state, double radius, QXFillRef mask,
                                                        GXRect bounds, uint32_t flags);
// Ends the layer begun from this state and uses what was drawn into it as the mask of a
// variable blur.
VANTREL_EXPORT void QXDrawingStateAddVariableBlurLayer(QXDrawingStateRef state, QXDrawingStateRef layer, float alpha,
                                                       double scale, double radius, GXRect bounds, uint32_t flags);
// The distance from the coverage's edge, mapped from [zero distance, one distance] onto
// [0, 1]. Flags: bits 1-4 the encoding, 5-8 the smoothing, 9-12 how edges are found.
VANTREL_EXPORT void QXDrawingStateAddDistanceFilter2(QXDrawingStateRef state, double zeroDistance, double oneDistance,
                                                     double scale, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddDistanceFilter(QXDrawingStateRef state, double maximumDistance, double scale,
                                                    uint32_t flags);
// Four curves of four control values each, for red, green, blue and alpha.
VANTREL_EXPORT void QXDrawingStateAddRGBACurvesFilter(QXDrawingStateRef state, const float curves[16], uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddLuminanceCurveFilter2(QXDrawingStateRef state, const float curve[4], QXColor color,
                                                           QXColorSpace space, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddLuminanceCurveFilter(QXDrawingStateRef state, const float curve[4], QXColor color,
                                                          uint32_t flags);

// Styles that bend, turn in depth or run a client's shader over what is drawn.
typedef struct QXFloat3 {
    float x, y, z;
} QXFloat3;
typedef struct QXShaderObject* QXShaderRef;
// A turn by the angle (radians) about the axis through the anchor, seen from the
// perspective distance (0: none), mirrored across x = flipWidth / 2 when flipWidth is
// finite. An optimising list adds none of angle 0.
VANTREL_EXPORT void QXDrawingStateAddRotation3DStyle(QXDrawingStateRef state, double angle, QXFloat3 axis,
                                                     QXFloat3 anchor, double perspective, double flipWidth);
// Bends what is drawn along the path: content laid along the straight line from start to
// end follows the path. Flags: 0x1 glyph positions are not quantised; bits 1-4 the mode,
// 2 each item moved by its centre, 4 every control point projected, 6 those of runs that
// must stay whole. The transform (or none) applies to the points and the path. Start and
// end must differ.
VANTREL_EXPORT void QXDrawingStateAddPathProjectionStyle(QXDrawingStateRef state, GXPoint start, GXPoint end,
                                                         QXPath path, const GXAffineTransform* transform,
                                                         uint32_t flags);
// Runs the shader over what is drawn. Flags: bits 0-3 the type (0 the shader reads the
// layer, 1 it computes colours, 2 it moves pixels; others are refused), 0x10 dither, 0x20
// work in linear colour (colour type), 0x40 the effect needs only alpha. The border is how
// far the effect reaches beyond what is drawn; bounds (or none) the effect's own extent.
VANTREL_EXPORT void QXDrawingStateAddShaderFilter(QXDrawingStateRef state, QXShaderRef shader, GXSize border,
                                                  const GXRect* bounds, uint32_t flags);
// Ends the layer begun from this state and runs a layer-type shader over what is drawn
// with that layer as its second input. Flags as above, and 0x80 the layer does not widen
// the result, else 0x100 the result is limited to the layer; any type but 0 only ends the
// layer.
VANTREL_EXPORT void QXDrawingStateAddShaderFilterLayer(QXDrawingStateRef state, QXDrawingStateRef layer,
                                                       QXShaderRef shader, GXSize border, GXSize layerBorder,
                                                       const GXRect* bounds, uint32_t flags);

// The colour where alpha lies in [minimum, maximum); a maximum of 1 or more keeps
// everything from the minimum up.
VANTREL_EXPORT void QXDrawingStateAddAlphaThresholdFilter2(QXDrawingStateRef state, float minimum, float maximum,
                                                           QXColor color, QXColorSpace space);
VANTREL_EXPORT void QXDrawingStateAddAlphaThresholdFilter(QXDrawingStateRef state, float minimum, float maximum,
                                                          QXColor color);
// Alpha mapped through the gradient of the colours over [0, 1].
VANTREL_EXPORT void QXDrawingStateAddAlphaGradientFilter2(QXDrawingStateRef state, uint64_t count,
                                                          const QXColor* colors, QXColorSpace space,
                                                          const double* locations, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddAlphaGradientFilter(QXDrawingStateRef state, uint64_t count, const QXColor* colors,
                                                         const double* locations, uint32_t flags);
}

// Called when a 2-D context asks for a style of the client's own: a shadow whose colour is
// (-1, -1, -1) hands its rounded radius to the handler with the state it was drawn in.
using QXDisplayListStyleHandler = std::function<void(QXDrawingStateRef state, uint64_t value)>;
VANTREL_EXPORT void QXDisplayListSetGXStyleHandler(QXDisplayListRef list, QXDisplayListStyleHandler handler);
VANTREL_EXPORT const QXDisplayListStyleHandler& QXDisplayListGetGXStyleHandler(QXDisplayListRef list);
