#pragma once

// Paths that are one shape element without element storage, and the wrapped copies
// (transformed, stroked, trimmed) that hold their source and compute nothing until walked.

#include "base/Refcount.h"

#include <Vantrel/QXPath.h>

#include <vector>

namespace QX::Path {

struct ShapeInfo : Refcount<ShapeInfo> {
    uint8_t kind = kQXPathElementRect;
    bool has_transform = false;
    double values[8] = {};
    GXAffineTransform transform;
};

// Table by shape kind: rectangles (5, 6), ellipses (7), rounded (8, 9), uneven (10, 11).
const QXPathCallbacks* shape_callbacks(uint8_t kind);
QXPath make_shape(uint8_t kind, const double* values, const GXAffineTransform* transform);
// Shape paths of a rectangle (empty for a null one); a rounded rectangle without rounding
// is the rectangle its outline would start as.
QXPath make_rect(GXRect rect, const GXAffineTransform* transform);
QXPath make_ellipse(GXRect rect, const GXAffineTransform* transform);
QXPath make_rounded_rect(GXRect rect, double corner_width, double corner_height, QXRoundedCornerStyle style,
                         const GXAffineTransform* transform);
QXPath make_uneven_rounded_rect(GXRect rect, QXCornerRadii radii, QXRoundedCornerStyle style,
                                const GXAffineTransform* transform);

struct WrappedInfo : Refcount<WrappedInfo> {
    enum class Kind { transformed, stroked, trimmed } kind;
    QXPath source{};
    GXAffineTransform transform;
    double width = 0, miter_limit = 0, phase = 0;
    uint32_t cap = 0, join = 0;
    std::vector<double> dashes;
    double start = 0, end = 0;
    ~WrappedInfo() override;
};

QXPath make_wrapped(WrappedInfo* info);

// Owned copies that wrap their source: transformed (the source itself without a
// transform), and stroked (the empty path for an empty source).
QXPath copy_transformed(QXPath path, const GXAffineTransform* transform);
QXPath copy_stroked(QXPath path, QXLineCap cap, uint32_t join, const double* dashes, size_t count, double width,
                    double miter_limit, double phase);
// The part of the path between two fractions of its length.
QXPath copy_trimmed(QXPath path, double start, double end);

} // namespace QX::Path
