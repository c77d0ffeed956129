#pragma once

// Recording drawing into display lists: the display list with its builder, the drawing
// states that draw into it, the shapes and fills that say what is drawn, and the finished
// contents with their s-expression description.

#include <Vantrel/QXColor.h>
#include <Vantrel/QXPath.h>
#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXGeometry.h>

#include <cstdint>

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
// The recording so far, handed to the caller; the list starts a new one. Null when
// nothing was recorded.
VANTREL_EXPORT QXDisplayListContentsRef QXDisplayListMoveContents(QXDisplayListRef list);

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
VANTREL_EXPORT uint32_t QXDrawingStateGetIdentifier(QXDrawingStateRef state);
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
VANTREL_EXPORT void QXDrawingStateDrawLayerByReference(QXDrawingStateRef state, QXDisplayListContentsRef contents,
                                                       float alpha, QXBlendMode mode, uint32_t flags);
}
