#pragma once

// The engine's public path value. A QXPath is two words, an opaque info and a table of
// operations; whatever the path really is (a platform path, stored elements, a single
// shape, a wrapped copy or a view of a nested block) every algorithm reaches it through
// that table. Empty table slots fall back to a generic walk of the elements.

#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXPath.h>

#include <cstddef>
#include <cstdint>

extern "C" {

typedef uint32_t QXPathElement;
enum : QXPathElement {
    kQXPathElementMoveTo = 0,
    kQXPathElementLineTo = 1,
    kQXPathElementQuadTo = 2,
    kQXPathElementCubeTo = 3,
    kQXPathElementClose = 4,
    kQXPathElementRect = 5,
    kQXPathElementRectStar = 6,
    kQXPathElementEllipse = 7,
    kQXPathElementRoundedRect = 8,
    kQXPathElementContinuousRect = 9,
    kQXPathElementUnevenRoundedRect = 10,
    kQXPathElementUnevenContinuousRect = 11,
    kQXPathElementRelativeArc = 12,
    kQXPathElementClockwiseArc = 13,
    kQXPathElementCounterClockwiseArc = 14,
    kQXPathElementArcToPoint = 15,
    kQXPathElementPop = 16,
    kQXPathElementPushAffine = 17,
    kQXPathElementPushCut = 18,
    kQXPathElementPushStroke = 19,
    kQXPathElementPushBool = 20,
    kQXPathElementEndPath = 21,
    kQXPathElementPushDilateGlyph = 22,
    kQXPathElementPushOffset = 23,
    kQXPathElementPushClipStroke = 24,
    kQXPathElementCount = 25,
};

// Doubles carried by each element kind.
extern VANTREL_EXPORT const uint8_t __QXPathElementArgumentCount[kQXPathElementCount];

// The line caps of path elements, archived paths and the outline stroker. (The engine's
// point-stroke code numbers caps its own way; the converters translate.)
typedef uint32_t QXLineCap;
enum : QXLineCap {
    kQXLineCapButt = 0,
    kQXLineCapRound = 1,
    kQXLineCapSquare = 2,
    kQXLineCapOutwardsTriangle = 3,
    kQXLineCapInwardsTriangle = 4,
    kQXLineCapForwardsTriangle = 5,
    kQXLineCapBackwardsTriangle = 6,
    kQXLineCapCount = 7,
};

// Line joins, numbered as the platform's.
typedef uint32_t QXLineJoin;
enum : QXLineJoin {
    kQXLineJoinMiter = 0,
    kQXLineJoinRound = 1,
    kQXLineJoinBevel = 2,
    kQXLineJoinCount = 3,
};

typedef struct QXPathStrokeTransform {
    QXLineCap cap;
    QXLineJoin join;
    uint64_t dashCount;
    const double* dashes;
} QXPathStrokeTransform;

typedef uint8_t QXPathBooleanOperation;
enum : QXPathBooleanOperation {
    kQXPathBooleanNormalize = 0,
    kQXPathBooleanIntersect = 1,
    kQXPathBooleanUnion = 2,
    kQXPathBooleanSubtract = 3,
    kQXPathBooleanSymmetricDifference = 4,
    kQXPathBooleanLineIntersect = 5,
    kQXPathBooleanLineSubtract = 6,
    kQXPathBooleanOperationCount = 7,
};

typedef struct QXPathBooleanTransform {
    QXPathBooleanOperation operation;
    uint8_t evenOdd; // the operands' fill rule; only bit 0 counts
} QXPathBooleanTransform;

enum : uint32_t {
    kQXPathClipStrokeKeyframeCorner = 1u << 0,
    kQXPathClipStrokeKeyframeCapShape = 1u << 1,
    kQXPathClipStrokeKeyframeBisecting = 1u << 3,
};

typedef struct QXPathClipStrokeKeyframe {
    uint32_t flags;
    float value, start, end;
} QXPathClipStrokeKeyframe;

enum : uint32_t {
    kQXPathClipStrokeInverse = 1u << 0,
    kQXPathClipStrokeNoExtend = 1u << 1,
    kQXPathClipStrokeNoRemove = 1u << 2,
    kQXPathClipStrokeNoEndCaps = 1u << 3,
    kQXPathClipStrokeRemoveOtherSubpaths = 1u << 4,
    kQXPathClipStrokeJoinAndClip = 1u << 7,
};

typedef struct QXPathClipStrokeTransform {
    uint32_t flags;
    QXLineCap cap;
    uint64_t keyframeCount;
    const QXPathClipStrokeKeyframe* keyframes;
} QXPathClipStrokeTransform;

typedef bool (*QXPathElementCallback)(void* context, QXPathElement kind, const double* values, const void* info);

typedef struct QXPathCallbacks QXPathCallbacks;

typedef struct QXPath {
    void* info;
    const QXPathCallbacks* callbacks;
} QXPath;

enum : uint32_t { kQXPathCallbacksExtended = 1u << 16 };

struct VANTREL_EXPORT QXPathCallbacks {
    uintptr_t flags;
    void* (*retain)(void* info);
    void (*release)(void* info);
    bool (*apply)(void* info, void* context, QXPathElementCallback callback);
    bool (*isEqual)(void* info, void* other);
    bool (*isEmpty)(void* info);
    bool (*isSingleElement)(void* info);
    uint32_t (*bezierOrder)(void* info);
    GXRect (*boundingRect)(void* info);
    const GXPath* (*gxPath)(void* info);
    QXPath (*nestedPath)(void* info);
};

// The extended form: slots are stored with the types above but called with the table
// appended (the bounding-rect slot takes the transform, or null, before it).
typedef struct QXPathCallbacksExtended {
    QXPathCallbacks callbacks;
    const QXPathCallbacks* base; // generated nested views: the base table and the depth
    uint64_t depth;
} QXPathCallbacksExtended;

extern VANTREL_EXPORT const QXPath QXPathEmpty;
extern VANTREL_EXPORT const QXPath QXPathNull;
extern VANTREL_EXPORT const QXPathCallbacks QXPathGXPathCallbacks;

typedef struct QXCornerRadii {
    double radii[4];
} QXCornerRadii;
typedef uint32_t QXRoundedCornerStyle; // continuous, or anything else for circular
enum : QXRoundedCornerStyle {
    kQXRoundedCornerStyleCircular = 0,
    kQXRoundedCornerStyleContinuous = 1,
};

typedef struct QXPathPlatformElement {
    uint32_t type; // 0 move, 1 line, 2 quadratic, 3 cubic, 4 close
    const GXPoint* points;
} QXPathPlatformElement;

typedef uint32_t QXPathShapeType;
enum : QXPathShapeType {
    kQXPathShapeRect = 0,
    kQXPathShapeEllipse = 1,
    kQXPathShapeLine = 2,
    kQXPathShapeRoundedRect = 3,
    kQXPathShapeUnevenRoundedRect = 4,
    kQXPathShapeAffine = 5,
    kQXPathShapeStroke = 6,
    kQXPathShapeCut = 7,
    kQXPathShapeOffset = 8,
};

typedef struct QXPathShape {
    GXAffineTransform transform;
    GXRect rect;
    GXPoint points[2];
    double cornerWidth, cornerHeight;
    QXCornerRadii radii;
    uint32_t cornerStyle;
    QXPath nested;
    double lineWidth;
    QXLineCap cap;
    QXLineJoin join;
    double miterLimit, dashPhase;
    uint64_t dashCount;
    const double* dashes;
    double start, end;
    double offset;
} QXPathShape;

typedef bool (*QXPathApplyCallback)(void* context, const QXPathPlatformElement* element);
typedef bool (*QXPathLineCallback)(void* context, uint32_t kind, const GXPoint* point);
typedef void (*QXPathShapeCallback)(void* context, QXPathShapeType type, const QXPathShape* shape);

VANTREL_EXPORT QXPath QXPathRetain(QXPath path);
VANTREL_EXPORT void QXPathRelease(QXPath path);
// A null platform path gives QXPathNull.
VANTREL_EXPORT QXPath QXPathMakeWithGXPath(const GXPath* path);
VANTREL_EXPORT QXPath QXPathMakeRect(GXRect rect, const GXAffineTransform* transform);
VANTREL_EXPORT QXPath QXPathMakeEllipse(GXRect rect, const GXAffineTransform* transform);
VANTREL_EXPORT QXPath QXPathMakeRoundedRect(GXRect rect, double cornerWidth, double cornerHeight,
                                            QXRoundedCornerStyle style, const GXAffineTransform* transform);
VANTREL_EXPORT QXPath QXPathMakeUnevenRoundedRect(GXRect rect, QXCornerRadii radii, QXRoundedCornerStyle style,
                                                  const GXAffineTransform* transform);
VANTREL_EXPORT bool QXPathIsEmpty(QXPath path);
VANTREL_EXPORT bool QXPathIsSingleElement(QXPath path);
VANTREL_EXPORT uint32_t QXPathGetBezierOrder(QXPath path);
VANTREL_EXPORT bool QXPathApplyElements(QXPath path, void* context, QXPathElementCallback callback);
VANTREL_EXPORT bool QXPathEqualToPath(QXPath a, QXPath b);
VANTREL_EXPORT bool QXPathApply(QXPath path, const GXAffineTransform* transform, void* context,
                                QXPathApplyCallback callback);
VANTREL_EXPORT bool QXPathApplyLines(QXPath path, void* context, QXPathLineCallback callback, double flatness);
VANTREL_EXPORT bool QXPathApplyShape(QXPath path, uint32_t flags, void* context, QXPathShapeCallback callback);

VANTREL_EXPORT GXRect QXPathGetBoundingRect(QXPath path);
VANTREL_EXPORT uint64_t QXPathContainsPoints(QXPath path, size_t count, const GXPoint* points, bool evenOdd,
                                             const GXAffineTransform* transform);
VANTREL_EXPORT bool QXPathContainsPoint(QXPath path, GXPoint point, bool evenOdd);
VANTREL_EXPORT double QXPathGetLength(QXPath path, const GXAffineTransform* transform, double tolerance);
// An owned platform path (the caller deletes it).
VANTREL_EXPORT GXPath* QXPathCopyGXPath(QXPath path);
VANTREL_EXPORT QXPath QXPathCopyTransformedPath(QXPath path, const GXAffineTransform* transform);
VANTREL_EXPORT QXPath QXPathCopyStrokedPath(QXPath path, QXLineCap cap, QXLineJoin join, const double* dashes,
                                            size_t dashCount, double lineWidth, double miterLimit, double dashPhase);
VANTREL_EXPORT QXPath QXPathCopyTrimmedPath(QXPath path, double start, double end);
VANTREL_EXPORT bool QXPathCanInterpolate(QXPath a, QXPath b);
VANTREL_EXPORT QXPath QXPathCopyInterpolatedPath(QXPath a, QXPath b, float t);

// The path message alone, as owned bytes (free with QXDataRelease).
typedef struct QXData {
    uint8_t* bytes;
    size_t length;
} QXData;
VANTREL_EXPORT QXData QXPathCopyData(QXPath path);
VANTREL_EXPORT void QXDataRelease(QXData data);
VANTREL_EXPORT QXPath QXPathMakeWithData(const uint8_t* bytes, size_t length);
// An owned, NUL-terminated text (free with free()).
VANTREL_EXPORT char* QXPathCopyDebugDescription(QXPath path);

// Path storage kept in a record the caller allocates (capacity bytes, at least 64).
VANTREL_EXPORT void QXPathStorageInit(void* storage, uint32_t capacity, const void* copyFrom);
VANTREL_EXPORT void QXPathStorageDestroy(void* storage);
VANTREL_EXPORT void QXPathStorageClear(void* storage);
VANTREL_EXPORT void QXPathStorageAppendElement(void* storage, QXPathElement kind, const double* values,
                                               const void* info);
VANTREL_EXPORT bool QXPathStorageAppendPath(void* storage, QXPath path);
VANTREL_EXPORT bool QXPathStorageApplyElements(const void* storage, void* context, QXPathElementCallback callback);
VANTREL_EXPORT bool QXPathStorageIsEmpty(const void* storage);
VANTREL_EXPORT bool QXPathStorageEqualToStorage(const void* a, const void* b);
VANTREL_EXPORT bool QXPathStorageIsSingleElement(const void* storage);
VANTREL_EXPORT uint32_t QXPathStorageGetBezierOrder(const void* storage);
VANTREL_EXPORT GXRect QXPathStorageGetBoundingRect(const void* storage);
VANTREL_EXPORT const GXPath* QXPathStorageGetGXPath(const void* storage);

} // extern "C"
