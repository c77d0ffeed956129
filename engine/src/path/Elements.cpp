/*
 * Answers questions about a path element from its kind number alone: how many values it takes,
 * which storage flags it sets, which family it belongs to and what it is called. The functions
 * share no changing state, just constant tables indexed by enumeration value, and the range tests
 * lean on the enumeration's order in the same way. A kind past the end gets zero values, no flags
 * and the name "unknown", while a cap, join or boolean operation out of range gets a null name
 * that the caller must handle.
 */
#include "path/Elements.h"

// Indexed by kind: entry 3, cubeto, is 6, three points of two values. A kind inserted in the
// enumeration needs its entry at the same position here.
extern "C" const uint8_t __QXPathElementArgumentCount[kQXPathElementCount] = {
    2, 2, 4, 6, 0, 4, 4, 4, 6, 6, 8, 8, 5, 5, 5, 5, 0, 0, 2, 3, 0, 0, 2, 1, 1,
};

namespace QX::Path {

uint8_t argument_count(uint32_t kind) { return kind < element_kind_count ? __QXPathElementArgumentCount[kind] : 0; }

uint32_t kind_flags(uint32_t kind) {
    switch (kind) {
    case kQXPathElementQuadTo: return flag_has_quadratic;
    case kQXPathElementCubeTo:
    case kQXPathElementEllipse:
    case kQXPathElementRoundedRect:
    case kQXPathElementContinuousRect:
    case kQXPathElementUnevenRoundedRect:
    case kQXPathElementUnevenContinuousRect:
    case kQXPathElementRelativeArc:
    case kQXPathElementClockwiseArc:
    case kQXPathElementCounterClockwiseArc:
    case kQXPathElementArcToPoint: return flag_has_cubic;
    case kQXPathElementPushCut:
    case kQXPathElementPushBool:
    case kQXPathElementPushDilateGlyph:
    case kQXPathElementPushClipStroke: return flag_map_cacheable;
    // An offset push counts as cubic content as well as being map cacheable, so it sets two flags.
    case kQXPathElementPushOffset: return flag_has_cubic | flag_map_cacheable;
    default: return 0;
    }
}

const char* element_name(uint32_t kind) {
    static const char* const names[element_kind_count] = {
        "moveto",
        "lineto",
        "quadto",
        "cubeto",
        "close",
        "rect",
        "rect*",
        "ellipse",
        "rounded-rect",
        "continuous-rect",
        "uneven-rounded-rect",
        "uneven-continuous-rect",
        "relative-arc",
        "clockwise-arc",
        "counter-clockwise-arc",
        "arc-to-point",
        "pop",
        "push affine",
        "push cut",
        "push stroke",
        "push bool",
        "end-path",
        "push-dilate-glyph",
        "push offset",
        "push clip-stroke",
    };
    return kind < element_kind_count ? names[kind] : "unknown";
}

bool is_push(uint32_t kind) {
    switch (kind) {
    case kQXPathElementPushAffine:
    case kQXPathElementPushCut:
    case kQXPathElementPushStroke:
    case kQXPathElementPushBool:
    case kQXPathElementPushDilateGlyph:
    case kQXPathElementPushOffset:
    case kQXPathElementPushClipStroke: return true;
    default: return false;
    }
}

// Holds while the four arc kinds stay adjacent in the enumeration, with relative-arc first and
// arc-to-point last.
bool is_arc(uint32_t kind) { return kind >= kQXPathElementRelativeArc && kind <= kQXPathElementArcToPoint; }

bool is_shape(uint32_t kind) { return kind >= kQXPathElementRect && kind <= kQXPathElementUnevenContinuousRect; }

bool is_rect(uint32_t kind) { return kind == kQXPathElementRect || kind == kQXPathElementRectStar; }

bool is_rounded(uint32_t kind) {
    return kind >= kQXPathElementRoundedRect && kind <= kQXPathElementUnevenContinuousRect;
}

bool is_uneven(uint32_t kind) {
    return kind == kQXPathElementUnevenRoundedRect || kind == kQXPathElementUnevenContinuousRect;
}

bool carries_transform(uint32_t kind) {
    // The first test covers moveto, lineto, quadto and cubeto; close follows them and is left out.
    // record_type_for in Encoding.cpp must agree with this set, or a transform that was archived
    // would be refused on reading.
    return kind <= kQXPathElementCubeTo || is_shape(kind) || is_arc(kind) || kind == kQXPathElementPushAffine ||
           kind == kQXPathElementEndPath;
}

const char* cap_name(QXLineCap cap) {
    static const char* const names[kQXLineCapCount] = {
        "butt", "round", "square", "outwards-triangle", "inwards-triangle", "forwards-triangle", "backwards-triangle"};
    return cap < kQXLineCapCount ? names[cap] : nullptr;
}

const char* join_name(QXLineJoin join) {
    static const char* const names[kQXLineJoinCount] = {"miter", "round", "bevel"};
    return join < kQXLineJoinCount ? names[join] : nullptr;
}

const char* boolean_name(QXPathBooleanOperation operation) {
    static const char* const names[kQXPathBooleanOperationCount] = {
        "normalize", "intersect", "union", "subtract", "symmetric-difference", "line-intersect", "line-subtract"};
    return operation < kQXPathBooleanOperationCount ? names[operation] : nullptr;
}

} // namespace QX::Path
