#pragma once

// What a shape object holds: one coverage of the kinds the generic items and clips draw,
// chosen by setters that prefer an analytic primitive whenever it draws the shape exactly,
// with the side data (transforms, dash patterns) in the shape's own arena.

#include "base/Heap.h"
#include "color/EnumConverters.h"
#include "coverage/GlyphRun.h"
#include "coverage/PathCoverage.h"
#include "coverage/Primitive.h"
#include "coverage/StrokeCoverage.h"
#include "displaylist/CustomStroke.h"

#include <Vantrel/QXPath.h>

#include <GXGraphics/GXFont.h>

#include <cstdint>
#include <type_traits>
#include <variant>

namespace QX {

class Decoder;

struct ShapeData {
    // The variant's own numbering; archives and item type ids number custom strokes 4 and
    // glyph runs 5.
    enum Type : int32_t { none = 0, primitive = 1, path = 2, stroked_path = 3, glyphs = 4, custom_stroke = 5 };

    std::variant<std::monostate, Coverage::Primitive, Coverage::Path, Coverage::Stroke, Coverage::Glyphs,
                 Coverage::CustomStroke>
        coverage;

    Type type() const { return static_cast<Type>(coverage.index()); }
    void set_rendering_mode(uint8_t mode);
    Rect bounding_rect() const;
    // Reads a typed coverage message; side data goes into the decoder's heap.
    void decode(Decoder& decoder);
};

// Whether display lists make generic items and clips of the coverage: every kind does, an
// empty shape nothing.
template <typename C>
inline constexpr bool draws_as_generic_item = !std::is_same_v<C, std::monostate>;

// The shape object's state and setters.
class Shape {
public:
    Shape() : heap_(inline_block_, sizeof inline_block_, 0) {}
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;
    ~Shape() { data.coverage = std::monostate(); }

    ShapeData data;
    bool eo_fill = false;
    uint8_t rendering_mode = 0;
    double rendering_mode_argument = 0;

    void set_empty();
    void set_infinite();
    void set_rect(double x, double y, double width, double height);
    void set_stroked_rect(double x, double y, double width, double height, double line_width);
    // Corner styles are the public QXRoundedCornerStyle values.
    void set_rounded_rect(double x, double y, double width, double height, double corner_width, double corner_height,
                          uint32_t style, double line_width = 0);
    void set_rounded_rect(double x, double y, double width, double height, const double radii[4], uint32_t style,
                          double line_width = 0);
    void set_ellipse(double x, double y, double width, double height);
    void set_circle(double cx, double cy, double radius, double line_width = 0);
    void set_stroked_line(double x0, double y0, double x1, double y1, double line_width, QXLineCap cap);
    void set_path(QXPath path, const AffineTransform* transform);
    void set_stroked_path(QXPath path, const AffineTransform* transform, double line_width, QXLineCap cap,
                          QXLineJoin join, double miter_limit, double dash_phase, const double* dashes,
                          uint64_t dash_count);

    void set_stroke(std::shared_ptr<QXStroke> stroke);
    // Positions in the font's em units; dilation (width, height) grows the outlines. A count
    // past 32 bits leaves the shape as it was.
    void set_glyphs(const GXFont& font, const uint16_t* glyphs, const GXPoint* positions, uint64_t count,
                    uint32_t rendering_style, double dilation_width = 0, double dilation_height = 0,
                    bool draw_bitmap_runs = false);
    // Act on a glyph run only.
    void set_custom_glyph_dilation(double width, double height);
    void set_should_draw_bitmap_runs(bool on);

    void set_eo_fill(bool on);
    void set_rendering_mode(uint8_t mode);
    void set_rendering_mode_argument(double argument);

private:
    Coverage::Primitive& store_primitive(uint8_t kind);
    void stroke_path(QXPath path, double line_width);
    // Sets what a rounded rect with no drawable corners becomes; false when there is none.
    bool settled_rounded_rect(double width, double height, uint32_t style, double line_width);
    void reset_heap() { heap_.reset(inline_block_, sizeof inline_block_); }

    alignas(16) char inline_block_[256];
    Heap heap_;
};

} // namespace QX
