#pragma once

// Animated symbols as client objects. A symbol animator holds one symbol as its owner
// configured it (glyph, rendering mode, colours, fills, opacities, variable value, geometry)
// and the symbol effects running on it; an update is the symbol as it looks at the
// animator's current time, which the QXSymbolUpdate functions draw or take apart.

#include <Vantrel/QXColor.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXSymbol.h>
#include <Vantrel/QXTransition.h>
#include <Vantrel/VantrelExport.h>

#include <DKFoundation/DKBase.h>

#include <GXGraphics/GXImage.h>

#include <cstddef>
#include <cstdint>
#include <optional>

extern "C" {

typedef struct QXSymbolGlyphObject* QXSymbolGlyphRef;
typedef struct QXSymbolAnimatorObject* QXSymbolAnimatorRef;
typedef struct QXSymbolUpdateObject* QXSymbolUpdateRef;

// Effect kinds.
typedef uint32_t QXSymbolAnimation;
enum : QXSymbolAnimation {
    kQXSymbolAnimationVariableValue = 0,
    kQXSymbolAnimationVariableColor = 1,
    kQXSymbolAnimationPulse = 2,
    kQXSymbolAnimationBounce = 3,
    kQXSymbolAnimationScale = 4,
    kQXSymbolAnimationAppear = 5,
    kQXSymbolAnimationReplace = 6,
    kQXSymbolAnimationInterpolate = 7,
    kQXSymbolAnimationPush = 8,
    kQXSymbolAnimationDisappear = 9,
    kQXSymbolAnimationWiggle = 10,
    kQXSymbolAnimationRotate = 11,
    kQXSymbolAnimationBreathe = 12,
    kQXSymbolAnimationDrawOn = 13,
    kQXSymbolAnimationDrawOff = 14,
};

// A symbol file (an SVG document whose layer groups carry the symbol attributes). NULL when
// it is refused; error, when given, then receives a new string saying why.
VANTREL_EXPORT QXSymbolGlyphRef QXSymbolGlyphCreateWithData(const uint8_t* bytes, size_t length, DKStringRef* error);
VANTREL_EXPORT QXSymbolGlyphRef QXSymbolGlyphRetain(QXSymbolGlyphRef glyph);
VANTREL_EXPORT void QXSymbolGlyphRelease(QXSymbolGlyphRef glyph);

// Option keys of QXSymbolAnimatorAddAnimation; each constant's text is its key.
extern VANTREL_EXPORT const char* const QXSymbolAnimationPriority;               // number
extern VANTREL_EXPORT const char* const QXSymbolAnimationSpeed;                  // number, clamped to [0.5, 2]
extern VANTREL_EXPORT const char* const QXSymbolAnimationClampsSpeed;            // boolean
extern VANTREL_EXPORT const char* const QXSymbolAnimationRepeatCount;            // number
extern VANTREL_EXPORT const char* const QXSymbolAnimationRepeatDelay;            // number, seconds
extern VANTREL_EXPORT const char* const QXSymbolAnimationByLayer;                // boolean
extern VANTREL_EXPORT const char* const QXSymbolAnimationPulseOptions;           // unsigned
extern VANTREL_EXPORT const char* const QXSymbolAnimationBreatheOptions;         // unsigned
extern VANTREL_EXPORT const char* const QXSymbolAnimationBounceOptions;          // unsigned
extern VANTREL_EXPORT const char* const QXSymbolAnimationWiggleAngle;            // number, radians
extern VANTREL_EXPORT const char* const QXSymbolAnimationWiggleOptions;          // unsigned
extern VANTREL_EXPORT const char* const QXSymbolAnimationRotateOptions;          // unsigned
extern VANTREL_EXPORT const char* const QXSymbolAnimationVariableColorOptions;   // unsigned
extern VANTREL_EXPORT const char* const QXSymbolAnimationReplaceOptions;         // unsigned
extern VANTREL_EXPORT const char* const QXSymbolAnimationAppearDisappearOptions; // unsigned
extern VANTREL_EXPORT const char* const QXSymbolAnimationDrawOnOffOptions;       // unsigned
extern VANTREL_EXPORT const char* const QXSymbolAnimationInterpolateOptions;     // unsigned
// A dictionary of the glyph's defaults: "variableColorContinuous", "wiggleStyle",
// "wiggleAngle" (degrees), "rotatesClockwise".
extern VANTREL_EXPORT const char* const QXSymbolAnimationSymbolDefaults;

typedef void (*QXSymbolAnimationCompletion)(void* context, bool finished, uint32_t animationID);
typedef void (*QXSymbolAnimatorObserver)(void* observer, QXSymbolAnimatorRef animator);

VANTREL_EXPORT QXSymbolAnimatorRef QXSymbolAnimatorCreate(void);
VANTREL_EXPORT QXSymbolAnimatorRef QXSymbolAnimatorRetain(QXSymbolAnimatorRef animator);
// The last release removes every effect (their completions report not finished) before the
// animator goes.
VANTREL_EXPORT void QXSymbolAnimatorRelease(QXSymbolAnimatorRef animator);

// Properties. Setting a property to its value notifies nobody.
VANTREL_EXPORT QXSymbolGlyphRef QXSymbolAnimatorGetGlyph(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorSetGlyph(QXSymbolAnimatorRef animator, QXSymbolGlyphRef glyph);
VANTREL_EXPORT QXSymbolRenderingMode QXSymbolAnimatorGetRenderingMode(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorSetRenderingMode(QXSymbolAnimatorRef animator, QXSymbolRenderingMode mode);
VANTREL_EXPORT uint32_t QXSymbolAnimatorGetRenderingOptions(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorSetRenderingOptions(QXSymbolAnimatorRef animator, uint32_t options);
VANTREL_EXPORT bool QXSymbolAnimatorGetFlipsRightToLeft(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorSetFlipsRightToLeft(QXSymbolAnimatorRef animator, bool flips);
VANTREL_EXPORT double QXSymbolAnimatorGetVariableValue(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorSetVariableValue(QXSymbolAnimatorRef animator, double value);
VANTREL_EXPORT void QXSymbolAnimatorGetOpacities(QXSymbolAnimatorRef animator, float opacities[4]);
VANTREL_EXPORT void QXSymbolAnimatorSetOpacities(QXSymbolAnimatorRef animator, const float opacities[4]);
VANTREL_EXPORT bool QXSymbolAnimatorIsHidden(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorSetHidden(QXSymbolAnimatorRef animator, bool hidden);
// -1, 0 or 1 by the stored level's sign.
VANTREL_EXPORT int QXSymbolAnimatorGetScaleLevel(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorSetScaleLevel(QXSymbolAnimatorRef animator, int level);
// 1 for a large symbol (level 1), 2 for a small one (level -1), else 0.
VANTREL_EXPORT uint32_t QXSymbolAnimatorGetDepth(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorSetDepth(QXSymbolAnimatorRef animator, uint32_t depth);
// Scale (sx, sy) and translation (tx, ty) of the symbol.
VANTREL_EXPORT void QXSymbolAnimatorGetTransform(QXSymbolAnimatorRef animator, double transform[4]);
VANTREL_EXPORT void QXSymbolAnimatorSetTransform(QXSymbolAnimatorRef animator, const double transform[4]);
VANTREL_EXPORT GXPoint QXSymbolAnimatorGetAnchorPoint(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorSetAnchorPoint(QXSymbolAnimatorRef animator, GXPoint point);
VANTREL_EXPORT GXPoint QXSymbolAnimatorGetPosition(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorSetPosition(QXSymbolAnimatorRef animator, GXPoint point);
VANTREL_EXPORT GXSize QXSymbolAnimatorGetSize(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorSetSize(QXSymbolAnimatorRef animator, GXSize size);
VANTREL_EXPORT GXPoint QXSymbolAnimatorGetPresentationPosition(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorSetPresentationPosition(QXSymbolAnimatorRef animator, GXPoint point);
VANTREL_EXPORT double QXSymbolAnimatorGetCurrentTime(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorSetCurrentTime(QXSymbolAnimatorRef animator, double time);
VANTREL_EXPORT QXColor QXSymbolAnimatorGetColorForStyle(QXSymbolAnimatorRef animator, QXSymbolStyle style);
VANTREL_EXPORT void QXSymbolAnimatorSetColorForStyle(QXSymbolAnimatorRef animator, QXColor color, QXSymbolStyle style);

// Read-only.
VANTREL_EXPORT double QXSymbolAnimatorGetMaxVelocity(QXSymbolAnimatorRef animator);
VANTREL_EXPORT uint32_t QXSymbolAnimatorGetVersion(QXSymbolAnimatorRef animator);
VANTREL_EXPORT bool QXSymbolAnimatorIsAnimating(QXSymbolAnimatorRef animator);
VANTREL_EXPORT uint32_t QXSymbolAnimatorGetStyleMask(QXSymbolAnimatorRef animator);
// The pixel-rounded and the unrounded alignment rectangles of the glyph; the null
// rectangle when either side is 0.
VANTREL_EXPORT GXRect QXSymbolAnimatorGetAlignmentRect(QXSymbolAnimatorRef animator);
VANTREL_EXPORT GXRect QXSymbolAnimatorGetUnroundedAlignmentRect(QXSymbolAnimatorRef animator);
// The bounds of the symbol as it looks now; the null rectangle when either side is 0.
VANTREL_EXPORT GXRect QXSymbolAnimatorGetBoundingRect(QXSymbolAnimatorRef animator);

// Effects. Options is a dictionary of the keys above, or NULL; timing, when given, drives
// the effect; completion is called once on the main run loop with whether the effect ran to
// its end. Returns the effect's id, or 0 when it was not added (a repeat count of 0 or less).
VANTREL_EXPORT uint32_t QXSymbolAnimatorAddAnimation(QXSymbolAnimatorRef animator, QXSymbolAnimation kind,
                                                     DKDictionaryRef options, QXAnimationRef timing,
                                                     QXSymbolAnimationCompletion completion, void* context);
// Id 0 does nothing. An effect that has not begun is removed at once; a running one winds
// down at the end of its cycle.
VANTREL_EXPORT void QXSymbolAnimatorCancelAnimationWithID(QXSymbolAnimatorRef animator, uint32_t animationID);
VANTREL_EXPORT void QXSymbolAnimatorRemoveAnimationWithID(QXSymbolAnimatorRef animator, uint32_t animationID);
VANTREL_EXPORT void QXSymbolAnimatorCancelAnimation(QXSymbolAnimatorRef animator, QXSymbolAnimation kind);
VANTREL_EXPORT void QXSymbolAnimatorRemoveAnimation(QXSymbolAnimatorRef animator, QXSymbolAnimation kind);
VANTREL_EXPORT void QXSymbolAnimatorCancelAllAnimations(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorRemoveAllAnimations(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorSetPriorityOfAnimationWithID(QXSymbolAnimatorRef animator, float priority,
                                                                 uint32_t animationID);

// Observers are told on the main run loop that the animator changed; changes coalesce into
// one notification until an observer unblocks the animator. Observers are not retained.
VANTREL_EXPORT void QXSymbolAnimatorAddObserver(QXSymbolAnimatorRef animator, QXSymbolAnimatorObserver callback,
                                                void* observer);
VANTREL_EXPORT void QXSymbolAnimatorRemoveObserver(QXSymbolAnimatorRef animator, QXSymbolAnimatorObserver callback,
                                                   void* observer);
VANTREL_EXPORT void QXSymbolAnimatorNotifyObservers(QXSymbolAnimatorRef animator);
VANTREL_EXPORT void QXSymbolAnimatorUnblockObservers(QXSymbolAnimatorRef animator);

// Updates: the symbol at the animator's current time in a rendering mode (255: the
// animator's), at a position (NULL: the origin) and size (NULL: the glyph's), with flags
// (bits 0-2 layout flips, 3 record keyframes, 4 merge layers, 5 vertical offset).
VANTREL_EXPORT QXSymbolUpdateRef QXSymbolAnimatorBeginUpdate(QXSymbolAnimatorRef animator, QXSymbolRenderingMode mode,
                                                             const GXPoint* position, const GXSize* size,
                                                             uint32_t flags);
VANTREL_EXPORT void QXSymbolAnimatorEndUpdate(QXSymbolAnimatorRef animator, QXSymbolUpdateRef update);
// A new string with the update's debug text.
VANTREL_EXPORT DKStringRef QXSymbolAnimatorCopyDebugDescription(QXSymbolAnimatorRef animator, QXSymbolUpdateRef update);

typedef QXColor (*QXSymbolStyleResolver)(void* context, QXSymbolStyle style, const char* colorName);
typedef bool (*QXSymbolFillResolver)(void* context, QXFillRef fill, GXRect rect, QXSymbolStyle style,
                                     const char* colorName);

// The update drawn into the state, at full opacity or (the functions ending in 2) at the
// opacity, its colours asked of the style resolver or its fills of the fill resolver.
VANTREL_EXPORT void QXSymbolUpdateDrawWithStyleResolver(QXSymbolUpdateRef update, QXDrawingStateRef state,
                                                        QXSymbolStyleResolver resolver, void* context);
VANTREL_EXPORT void QXSymbolUpdateDrawWithStyleResolver2(QXSymbolUpdateRef update, QXDrawingStateRef state,
                                                         float opacity, QXSymbolStyleResolver resolver, void* context);
VANTREL_EXPORT void QXSymbolUpdateDrawWithFillResolver(QXSymbolUpdateRef update, QXDrawingStateRef state,
                                                       QXSymbolFillResolver resolver, void* context);
VANTREL_EXPORT void QXSymbolUpdateDrawWithFillResolver2(QXSymbolUpdateRef update, QXDrawingStateRef state,
                                                        float opacity, QXSymbolFillResolver resolver, void* context);
VANTREL_EXPORT uint32_t QXSymbolUpdateStyleMask(QXSymbolUpdateRef update);
VANTREL_EXPORT GXRect QXSymbolUpdateBoundingRect(QXSymbolUpdateRef update);
VANTREL_EXPORT double QXSymbolUpdateNextTime(QXSymbolUpdateRef update);
VANTREL_EXPORT double QXSymbolUpdateMaxVelocity(QXSymbolUpdateRef update);
// Groups are the glyphs shown, newest last: group 0 is the oldest.
VANTREL_EXPORT uint32_t QXSymbolUpdateGroupCount(QXSymbolUpdateRef update);
VANTREL_EXPORT uint32_t QXSymbolUpdateGroupSize(QXSymbolUpdateRef update, uint32_t group);

// One drawing unit of an update: in a group, a run of layers the update merged, or one layer.
typedef struct QXSymbolUpdateLayer {
    QXSymbolUpdateRef update;
    uint64_t group;
    uint64_t index;
} QXSymbolUpdateLayer;

// The layer's colour from the model; the null colour when the model sets none.
VANTREL_EXPORT QXColor QXSymbolUpdateLayerColor(QXSymbolUpdateLayer layer);
VANTREL_EXPORT QXColor QXSymbolUpdateLayerModelColor(QXSymbolUpdateLayer layer);
// "model-color" when the model colours the layer, else the glyph layer's style.
VANTREL_EXPORT QXSymbolStyle QXSymbolUpdateLayerStyle(QXSymbolUpdateLayer layer);
// The named colour of a named-colour layer (NULL, and the null colour, for other styles).
VANTREL_EXPORT const char* QXSymbolUpdateLayerColorName(QXSymbolUpdateLayer layer);
VANTREL_EXPORT QXColor QXSymbolUpdateLayerDefaultColor(QXSymbolUpdateLayer layer);
// The fill provider the model gives the layer's style, owned by the model and valid as long
// as the update; NULL when the model gives none.
typedef const struct QXSymbolModelFillObject* QXSymbolModelFillRef;
VANTREL_EXPORT QXSymbolModelFillRef QXSymbolUpdateLayerModelFill(QXSymbolUpdateLayer layer);
// Lets the provider set the fill for a rectangle of the layer.
VANTREL_EXPORT void QXSymbolModelFillApply(QXSymbolModelFillRef provider, QXFillRef fill, GXRect rect);
// 0 custom fill, 2 gradient, 1 plain.
VANTREL_EXPORT uint32_t QXSymbolUpdateLayerGetFillType(QXSymbolUpdateLayer layer);
VANTREL_EXPORT void QXSymbolUpdateLayerGetGradientAxis(QXSymbolUpdateLayer layer, GXPoint* start, GXPoint* end);
VANTREL_EXPORT GXRect QXSymbolUpdateLayerFillRect(QXSymbolUpdateLayer layer);
VANTREL_EXPORT GXAffineTransform QXSymbolUpdateLayerFillTransform(QXSymbolUpdateLayer layer);
// Of a run: 1 when any of its layers shows (erases), else 0.
VANTREL_EXPORT float QXSymbolUpdateLayerDrawingOpacity(QXSymbolUpdateLayer layer);
VANTREL_EXPORT float QXSymbolUpdateLayerErasingOpacity(QXSymbolUpdateLayer layer);
// The layer's outline, owned by the update: QXPathNull for a run, a partly shown layer, or,
// without a transform out, a layer the update moves or scales. With flags bit 0 the erasers
// after it cut it: a half-transparent eraser gives QXPathNull, opaque ones are subtracted in
// a boolean path in the update's space when flags bit 1 allows it, else QXPathNull.
VANTREL_EXPORT QXPath QXSymbolUpdateLayerPath(QXSymbolUpdateLayer layer, GXAffineTransform* transform, uint32_t flags);
// Clips the state by the layer (flags bit 0: and by its later erasers first).
VANTREL_EXPORT void QXSymbolUpdateLayerClip(QXSymbolUpdateLayer layer, QXDrawingStateRef state, float opacity,
                                            QXClipMode mode, uint32_t flags);
// Draws the layer in one colour (flags bit 0: cut by its later erasers).
VANTREL_EXPORT void QXSymbolUpdateLayerDraw(QXSymbolUpdateLayer layer, QXDrawingStateRef state, QXColor color,
                                            float opacity, QXBlendMode mode, uint32_t flags);

} // extern "C"

// The update's template image: one tintable image of the whole symbol, which the update
// offers only while the symbol is shown still and plain; none otherwise. The scale receives
// the device pixels per point the image was made for, the opacity the opacity common to the
// symbol's layers; without an opacity out, an image that would have to be drawn at any
// opacity but 1 is not offered.
VANTREL_EXPORT std::optional<GXImage> QXSymbolUpdateTemplateImage(QXSymbolUpdateRef update, double* scale,
                                                                  float* opacity);
