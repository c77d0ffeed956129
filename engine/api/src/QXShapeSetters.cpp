// The shape object's setters and queries: thin calls into the engine's shapes.

#include <Vantrel/QXShape.h>

#include "QXShapeObject.h"
#include "displaylist/PublicShapes.h"

extern "C" {

// Creates shape objects and replaces or queries what they describe, with the real work done by the
// engine shape held inside each object. A caller creates a shape, calls one of the geometry
// setters, adjusts fill rule or rendering options, and releases it once. The create functions with
// geometry are built from the same setters. A null shape is accepted throughout: setters do
// nothing and queries return a fixed default.
QXShapeRef QXShapeCreate(void) { return new QXShapeObject; }

// There is no reference count, so one release destroys the shape; a null handle is harmless to
// delete.
void QXShapeRelease(QXShapeRef shape) { delete shape; }

QXShapeRef QXShapeCreateRect(GXRect rect, double cornerRadius) {
    QXShapeRef shape = QXShapeCreate();
    // Zero, a negative radius and NaN all fail this test and give a plain rectangle, so only a
    // real radius takes the rounded route, always with the circular corner style.
    if (cornerRadius > 0) {
        QXShapeSetRoundedRect(shape, rect, cornerRadius, kQXRoundedCornerStyleCircular);
    } else {
        QXShapeSetRect(shape, rect);
    }
    return shape;
}

QXShapeRef QXShapeCreateEllipse(GXRect rect) {
    QXShapeRef shape = QXShapeCreate();
    QXShapeSetEllipseInRect(shape, rect);
    return shape;
}

QXShapeRef QXShapeCreatePath(QXPath path, bool evenOdd) {
    QXShapeRef shape = QXShapeCreate();
    // The fill rule is set before the path, so it is already in place when the path is stored.
    QXShapeSetEOFill(shape, evenOdd);
    QXShapeSetPath(shape, path, nullptr);
    return shape;
}

void QXShapeSetEmpty(QXShapeRef shape) {
    if (shape) shape->shape.set_empty();
}

void QXShapeSetInfinite(QXShapeRef shape) {
    if (shape) shape->shape.set_infinite();
}

void QXShapeSetRect(QXShapeRef shape, GXRect r) {
    if (shape) QX::set_rect(shape->shape, r);
}

void QXShapeSetStrokedRect(QXShapeRef shape, GXRect r, double lineWidth) {
    if (shape) shape->shape.set_stroked_rect(r.origin.x, r.origin.y, r.size.width, r.size.height, lineWidth);
}

// The one radius serves as both corner width and corner height; use the corner-size setter for
// elliptical corners.
void QXShapeSetRoundedRect(QXShapeRef shape, GXRect r, double radius, QXRoundedCornerStyle style) {
    if (shape)
        shape->shape.set_rounded_rect(r.origin.x, r.origin.y, r.size.width, r.size.height, radius, radius, style);
}

void QXShapeSetRoundedRectWithCornerSize(QXShapeRef shape, GXRect r, GXSize size, QXRoundedCornerStyle style) {
    if (shape)
        shape->shape.set_rounded_rect(r.origin.x, r.origin.y, r.size.width, r.size.height, size.width, size.height,
                                      style);
}

// Passes the whole set of radii through, so the corners may differ from each other.
void QXShapeSetRoundedRectWithCornerRadii(QXShapeRef shape, GXRect r, QXCornerRadii radii, QXRoundedCornerStyle style) {
    if (shape) shape->shape.set_rounded_rect(r.origin.x, r.origin.y, r.size.width, r.size.height, radii.radii, style);
}

void QXShapeSetStrokedRoundedRect(QXShapeRef shape, GXRect r, double radius, QXRoundedCornerStyle style,
                                  double lineWidth) {
    if (!shape) return;
    // Written as a negated comparison so that NaN is caught along with zero and negative widths.
    // Such a stroke covers nothing, so the shape becomes empty instead of keeping its previous
    // geometry.
    if (!(lineWidth > 0)) return shape->shape.set_empty();
    shape->shape.set_rounded_rect(r.origin.x, r.origin.y, r.size.width, r.size.height, radius, radius, style,
                                  lineWidth);
}

void QXShapeSetStrokedRoundedRectWithCornerRadii(QXShapeRef shape, GXRect r, QXCornerRadii radii,
                                                 QXRoundedCornerStyle style, double lineWidth) {
    if (!shape) return;
    // The same rule as for a single radius: without a positive width the result is an empty shape.
    if (!(lineWidth > 0)) return shape->shape.set_empty();
    shape->shape.set_rounded_rect(r.origin.x, r.origin.y, r.size.width, r.size.height, radii.radii, style, lineWidth);
}

void QXShapeSetEllipseInRect(QXShapeRef shape, GXRect r) {
    if (shape) shape->shape.set_ellipse(r.origin.x, r.origin.y, r.size.width, r.size.height);
}

void QXShapeSetCircle(QXShapeRef shape, GXPoint center, double radius) {
    if (shape) shape->shape.set_circle(center.x, center.y, radius);
}

void QXShapeSetStrokedCircle(QXShapeRef shape, GXPoint center, double radius, double lineWidth) {
    if (!shape) return;
    // Tested before the circle is set, so a width of 0 or NaN never reaches the stroked form of
    // set_circle.
    if (!(lineWidth > 0)) return shape->shape.set_empty();
    shape->shape.set_circle(center.x, center.y, radius, lineWidth);
}

void QXShapeSetStrokedLine(QXShapeRef shape, GXPoint from, GXPoint to, double lineWidth, QXLineCap cap) {
    if (shape) shape->shape.set_stroked_line(from.x, from.y, to.x, to.y, lineWidth, cap);
}

void QXShapeSetPath(QXShapeRef shape, QXPath path, const GXAffineTransform* transform) {
    if (shape) QX::set_path(shape->shape, path, transform);
}

// Dash lengths are given as a pointer and a count, and are handed on together with the phase
// unchanged.
void QXShapeSetStrokedPath(QXShapeRef shape, QXPath path, const GXAffineTransform* transform, double lineWidth,
                           QXLineCap cap, QXLineJoin join, double miterLimit, double dashPhase, const double* dashes,
                           size_t dashCount) {
    if (shape)
        QX::set_stroked_path(shape->shape, path, transform, lineWidth, cap, join, miterLimit, dashPhase, dashes,
                             dashCount);
}

void QXShapeSetEOFill(QXShapeRef shape, bool evenOdd) {
    if (shape) shape->shape.set_eo_fill(evenOdd);
}

bool QXShapeGetEOFill(QXShapeRef shape) { return shape && shape->shape.eo_fill; }

void QXShapeSetRenderingMode(QXShapeRef shape, uint32_t mode) {
    // Only the low eight bits are kept, so 257 would select mode 1.
    if (shape) shape->shape.set_rendering_mode(uint8_t(mode));
}

uint32_t QXShapeGetRenderingMode(QXShapeRef shape) { return shape ? shape->shape.rendering_mode : 0; }

void QXShapeSetAntialiased(QXShapeRef shape, bool antialiased) {
    if (shape) QX::set_antialiased(shape->shape, antialiased);
}

// Mode 1 is the one mode that counts as not antialiased. A null shape reads as mode 0 and
// therefore reports true.
bool QXShapeIsAntialiased(QXShapeRef shape) { return QXShapeGetRenderingMode(shape) != 1; }

void QXShapeSetRenderingModeArgument(QXShapeRef shape, double argument) {
    if (shape) shape->shape.set_rendering_mode_argument(argument);
}

double QXShapeGetRenderingModeArgument(QXShapeRef shape) { return shape ? shape->shape.rendering_mode_argument : 0; }

void QXShapeSetCustomGlyphDilation(QXShapeRef shape, GXSize dilation) {
    if (shape) shape->shape.set_custom_glyph_dilation(dilation.width, dilation.height);
}

void QXShapeSetShouldDrawBitmapRuns(QXShapeRef shape, bool shouldDrawBitmapRuns) {
    if (shape) shape->shape.set_should_draw_bitmap_runs(shouldDrawBitmapRuns);
}

GXRect QXShapeGetBoundingRect(QXShapeRef shape) {
    if (!shape) return GXRect{{0, 0}, {0, 0}};
    // The engine's bounds are an origin and a size, so they map field by field onto the platform
    // rectangle.
    const QX::Rect r = shape->shape.data.bounding_rect();
    return GXRect{{r.origin.x, r.origin.y}, {r.size.x, r.size.y}};
}

} // extern "C"

// Takes a C++ reference to a platform path, unlike QXShapeSetPath, which takes a path handle; it
// sits outside the C block above.
void QXShapeSetGXPath(QXShapeRef shape, const GXPath& platform, const GXAffineTransform* transform) {
    if (shape) QX::set_gx_path(shape->shape, platform, transform);
}

// The shared pointer is moved into the shape, which then shares ownership, so the caller may drop
// its own reference.
void QXShapeSetStroke(QXShapeRef shape, std::shared_ptr<QXStroke> stroke) {
    if (shape) shape->shape.set_stroke(std::move(stroke));
}

void QXShapeSetGlyphs(QXShapeRef shape, const uint16_t* glyphs, const GXPoint* positions, size_t count,
                      const GXFont& font, uint32_t renderingStyle) {
    // Plain glyphs are the special case with zero dilation and bitmap runs off, so both entry
    // points share one argument check.
    QXShapeSetGlyphsWithDilation(shape, glyphs, positions, count, font, renderingStyle, GXSize{0, 0}, false);
}

void QXShapeSetGlyphsWithDilation(QXShapeRef shape, const uint16_t* glyphs, const GXPoint* positions, size_t count,
                                  const GXFont& font, uint32_t renderingStyle, GXSize dilation,
                                  bool shouldDrawBitmapRuns) {
    // Null arrays are allowed only with a count of 0. With a count of 3 and no positions the call
    // returns early and leaves the shape as it was; an empty run still goes through and replaces
    // the geometry.
    if (!shape || (count != 0 && (!glyphs || !positions))) return;
    shape->shape.set_glyphs(font, glyphs, positions, count, renderingStyle, dilation.width, dilation.height,
                            shouldDrawBitmapRuns);
}
