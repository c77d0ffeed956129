/*
 * Each setter reduces its geometry to one coverage in data, replacing the previous one. Simple
 * shapes become a primitive, with degenerate strokes and infinite sizes settled first; coordinates
 * that primitives cannot represent become a temporary path that goes through set_path or
 * set_stroked_path. Paths, strokes and glyph runs keep side data in heap_, so those setters clear
 * the coverage, reset the arena and then build the new coverage, in that order. The mode, argument
 * and fill-rule setters record a value for later shapes and also patch the coverage already
 * stored.
 */
#include "displaylist/ShapeData.h"

#include "archive/Archive.h"
#include "base/Precondition.h"
#include "base/Switches.h"
#include "path/Callbacks.h"
#include "path/Shapes.h"
#include "stroke/StrokeDasher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace QX {

namespace {

// Factor applied to continuous corner radii before they are stored: a radius of 10 is kept as
// 12.75.
constexpr float continuous_scale = 1.275f;

// One side at or beyond the largest float is enough. The sign is ignored, and NaN compares false,
// so it is not infinite here.
bool infinite_rect(double width, double height) {
    return std::fabs(width) >= std::numeric_limits<float>::max() ||
           std::fabs(height) >= std::numeric_limits<float>::max();
}

GXRect gx_rect(double x, double y, double width, double height) { return GXRect{{x, y}, {width, height}}; }

// Releases a path made for a setter once the coverage holds its own reference.
struct MadePath {
    QXPath path;
    // Runs after the setter called in the return statement has finished, by which time the path
    // has been stored.
    ~MadePath() { Path::call_release(path); }
};

} // namespace

void ShapeData::set_rendering_mode(uint8_t mode) {
    if (auto* p = std::get_if<Coverage::Primitive>(&coverage)) p->set_rendering_mode(mode);
    // A path coverage is rebuilt from its own values with only the mode replaced; the transform
    // pointer is carried over, so the arena must not be reset here.
    if (auto* p = std::get_if<Coverage::Path>(&coverage))
        *p = Coverage::Path(p->path(), p->transform(), p->amount(), p->eo_fill(), mode);
    if (auto* s = std::get_if<Coverage::Stroke>(&coverage)) s->aliased = mode == RenderingMode::aliased ? 1 : 0;
    if (auto* s = std::get_if<Coverage::CustomStroke>(&coverage)) s->aliased = mode == RenderingMode::aliased ? 1 : 0;
}

Rect ShapeData::bounding_rect() const {
    // The empty alternative has no bounds function, hence the compile-time branch. Other kinds
    // report their bounds under the identity transform.
    return std::visit(
        [](const auto& c) -> Rect {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, std::monostate>) {
                return Rect();
            } else {
                return c.bounds(AffineTransform::identity(), 0);
            }
        },
        coverage);
}

void ShapeData::decode(Decoder& decoder) {
    // A zero field ends the message. Each accepted field replaces the coverage, so when several
    // are present the last one wins.
    while (const auto field = decoder.next_field()) {
        const uint32_t number = ProtobufDecoder::field_number(field);
        // Numbers outside 1 to 5 are skipped without failing, so a message with additional fields
        // still decodes.
        if (number < 1 || number > 5) {
            decoder.skip_field(field);
            continue;
        }
        // A known number with the wrong wire type is an error, unlike an unknown number: decoding
        // fails and stops, leaving whatever coverage was read before.
        if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
            decoder.skip_field(field);
            decoder.fail();
            return;
        }
        decoder.begin_message();
        switch (number) {
        case 1: {
            Coverage::Primitive p;
            // Set before decoding, so rect is the kind unless the message supplies another.
            p.kind = Coverage::Primitive::rect;
            p.decode(decoder);
            coverage = p;
            break;
        }
        case 2:
            // The alternative is put in place first and then decoded through a reference into the
            // variant.
            coverage = Coverage::Path();
            std::get<Coverage::Path>(coverage).decode(decoder);
            break;
        case 3: {
            coverage = Coverage::Stroke();
            auto& stroke = std::get<Coverage::Stroke>(coverage);
            stroke.source.decode(stroke, decoder);
            break;
        }
        case 4:
            coverage = Coverage::CustomStroke();
            std::get<Coverage::CustomStroke>(coverage).decode(decoder);
            break;
        default:
            coverage = Coverage::Glyphs();
            std::get<Coverage::Glyphs>(coverage).decode(decoder);
            break;
        }
        decoder.end_message();
    }
}

// Common start of the primitive setters: a fresh primitive with the shape's current mode and
// argument, and the low three flag bits cleared. The returned reference is for filling in geometry
// and dies with the next assignment to the coverage. The arena is not reset; old side data stays
// there until a path, stroke or glyph setter resets it.
Coverage::Primitive& Shape::store_primitive(uint8_t kind) {
    Coverage::Primitive p;
    p.kind = kind;
    p.rendering_mode = rendering_mode;
    p.amount = float(rendering_mode_argument);
    p.flags &= ~uint8_t(7);
    data.coverage = p;
    return std::get<Coverage::Primitive>(data.coverage);
}

void Shape::set_empty() {
    Coverage::Primitive& p = store_primitive(Coverage::Primitive::empty);
    // Overrides what store_primitive copied from the shape: an empty shape has no edge for the
    // mode or argument to affect.
    p.amount = 0;
    p.rendering_mode = uint8_t(RenderingMode::aliased);
}

void Shape::set_infinite() {
    Coverage::Primitive& p = store_primitive(Coverage::Primitive::infinite);
    const Rect all = Rect::infinite();
    p.origin = all.origin;
    p.size = all.size;
    p.amount = 0;
    p.rendering_mode = uint8_t(RenderingMode::aliased);
}

void Shape::set_rect(double x, double y, double width, double height) {
    // Tested first, because such a size should become the infinite primitive rather than a path.
    if (infinite_rect(width, height)) return set_infinite();
    if (!Rect::representable_cgrect(x, y, width, height)) {
        MadePath made{Path::make_rect(gx_rect(x, y, width, height), nullptr)};
        return set_path(made.path, nullptr);
    }
    Coverage::Primitive& p = store_primitive(Coverage::Primitive::rect);
    p.origin = {float(x), float(y)};
    p.size = {float(width), float(height)};
}

void Shape::stroke_path(QXPath path, double line_width) {
    set_stroked_path(path, nullptr, line_width, kQXLineCapButt, kQXLineJoinMiter, 10, 0, nullptr, 0);
}

void Shape::set_stroked_rect(double x, double y, double width, double height, double w) {
    // Written as a negated comparison so that NaN is caught along with zero and negative widths.
    if (!(w > 0)) return set_empty();
    // When neither side is longer than the line width, the stroke leaves no hole and equals a
    // filled rect grown by half the width on each side. A 4 by 6 rect stroked with 10 becomes a 14
    // by 16 fill starting 5 further left and up.
    if (!(std::fabs(width) > w) && !(std::fabs(height) > w))
        return set_rect(x - w / 2, y - w / 2, width + w, height + w);
    if (!Rect::representable_cgrect(x, y, width, height)) {
        MadePath made{Path::make_rect(gx_rect(x, y, width, height), nullptr)};
        return stroke_path(made.path, w);
    }
    Coverage::Primitive& p = store_primitive(Coverage::Primitive::rect);
    p.origin = {float(x), float(y)};
    p.size = {float(width), float(height)};
    p.line_width = float(w);
}

// Handles the cases that do not depend on the corners, and returns true when the shape has been
// set and the caller must stop. A line width of 0 means fill; a negative or NaN width gives an
// empty shape.
bool Shape::settled_rounded_rect(double width, double height, uint32_t style, double line_width) {
    if (style > 1) precondition_failure("invalid corner style");
    if (line_width != 0 && !(line_width > 0)) {
        set_empty();
        return true;
    }
    if (!infinite_rect(width, height)) return false;
    // An infinite rect is everything when filled or stroked infinitely wide, else nothing.
    if (line_width == 0 || line_width == INFINITY) {
        set_infinite();
    } else {
        set_empty();
    }
    return true;
}

void Shape::set_rounded_rect(double x, double y, double width, double height, double cw, double ch, uint32_t style,
                             double line_width) {
    if (settled_rounded_rect(width, height, style, line_width)) return;
    if (!Rect::representable_cgrect(x, y, width, height)) {
        MadePath made{Path::make_rounded_rect(gx_rect(x, y, width, height), cw, ch, style, nullptr)};
        if (line_width > 0) return stroke_path(made.path, line_width);
        return set_path(made.path, nullptr);
    }
    // Stays a plain rect unless both corner dimensions are positive.
    uint8_t kind = Coverage::Primitive::rect;
    float sx = 1;
    float fw = float(cw), fh = float(ch);
    if (cw > 0 && ch > 0) {
        // Both corner dimensions are limited by half the shorter side, so opposite corners cannot
        // overlap.
        const float half_side = float(std::min(std::fabs(width), std::fabs(height)) / 2);
        fw = std::min(fw, half_side);
        fh = std::min(fh, half_side);
        if (style == kQXRoundedCornerStyleCircular) {
            // Circular corners that use up a square entirely leave a circle: 40 by 40 with 20 by
            // 20 corners is stored as an ellipse.
            kind = (std::fabs(width) == std::fabs(height) && fw == half_side && fh == half_side)
                       ? Coverage::Primitive::ellipse
                       : Coverage::Primitive::round_rect;
        } else {
            // Scaled after the clamp, so the stored radius may exceed half the side: a clamped 20
            // becomes 25.5.
            fw *= continuous_scale;
            fh *= continuous_scale;
            kind = Coverage::Primitive::continuous_rect;
        }
        // Elliptical corners are stored as round ones in a space squeezed horizontally by sx, with
        // x_scale to undo it. A 100 by 50 rect with 20 by 10 corners gets sx 2, size 50 by 50 and
        // radius 10.
        if (fw != fh) sx = fw / fh;
    }
    Coverage::Primitive& p = store_primitive(kind);
    p.origin = {float(x) / sx, float(y)};
    p.size = {float(width) / sx, float(height)};
    p.x_scale = sx;
    std::fill(p.radii, p.radii + 4, fh);
    p.line_width = float(line_width);
}

void Shape::set_rounded_rect(double x, double y, double width, double height, const double given[4], uint32_t style,
                             double line_width) {
    if (settled_rounded_rect(width, height, style, line_width)) return;
    if (!Rect::representable_cgrect(x, y, width, height)) {
        QXCornerRadii radii;
        std::copy(given, given + 4, radii.radii);
        MadePath made{Path::make_uneven_rounded_rect(gx_rect(x, y, width, height), radii, style, nullptr)};
        if (line_width > 0) return stroke_path(made.path, line_width);
        return set_path(made.path, nullptr);
    }
    double radii[4] = {given[0], given[1], given[2], given[3]};
    // Sizes may be negative, so the clamp gets their magnitudes.
    clamp_corner_radii(radii, std::fabs(width), std::fabs(height));
    // Compared after clamping, since radii that differed may have become equal. The uniform
    // overload can then pick a plain rect or an ellipse, which the code below does not.
    if (radii[0] == radii[1] && radii[1] == radii[2] && radii[2] == radii[3])
        return set_rounded_rect(x, y, width, height, radii[0], radii[0], style, line_width);
    Coverage::Primitive& p = store_primitive(style == kQXRoundedCornerStyleCircular
                                                 ? Coverage::Primitive::round_rect
                                                 : Coverage::Primitive::continuous_rect);
    p.origin = {float(x), float(y)};
    p.size = {float(width), float(height)};
    for (int i = 0; i < 4; ++i)
        p.radii[i] = float(radii[i]) * (style == kQXRoundedCornerStyleContinuous ? continuous_scale : 1.0f);
    p.line_width = float(line_width);
}

void Shape::set_ellipse(double x, double y, double width, double height) {
    // A zero height must leave here, as the ratio below divides by it.
    if (!Rect::representable_cgrect(x, y, width, height) || height == 0) {
        MadePath made{Path::make_ellipse(gx_rect(x, y, width, height), nullptr)};
        return set_path(made.path, nullptr);
    }
    // The ellipse is stored as a circle in x-squeezed space: 200 by 100 at x 40 has ratio 2,
    // giving origin x 20, size 100 by 100, radius 50 and x_scale 2.
    const float ratio = float(width / height);
    Coverage::Primitive& p = store_primitive(Coverage::Primitive::ellipse);
    p.origin = {float(x) / ratio, float(y)};
    p.size = {float(width) / ratio, float(height)};
    std::fill(p.radii, p.radii + 4, float(height / 2));
    p.x_scale = ratio;
}

void Shape::set_circle(double cx, double cy, double r, double w) {
    if (w != 0) {
        if (!(w > 0)) return set_empty();
        // A stroke that reaches the centre has no hole, so it becomes a disc out to its outer
        // edge: radius 3 with width 10 is a filled circle of radius 8. The recursion passes width
        // 0 and so goes one level deep.
        if (!(w / 2 < r)) return set_circle(cx, cy, r + w / 2, 0);
    }
    if (!(r > 0)) return set_empty();
    Coverage::Primitive& p = store_primitive(Coverage::Primitive::ellipse);
    p.origin = {float(cx - r), float(cy - r)};
    p.size = {float(2 * r), float(2 * r)};
    std::fill(p.radii, p.radii + 4, float(r));
    p.line_width = float(w);
}

void Shape::set_stroked_line(double x0, double y0, double x1, double y1, double w, QXLineCap cap) {
    if (!(w > 0)) return set_empty();
    const uint8_t kind = cap == kQXLineCapButt    ? Coverage::Primitive::butt_line
                         : cap == kQXLineCapRound ? Coverage::Primitive::round_line
                                                  : Coverage::Primitive::square_line;
    Coverage::Primitive& p = store_primitive(kind);
    p.origin = {float(x0), float(y0)};
    // For lines, size holds the vector from start to end, and its components can be negative.
    p.size = {float(x1 - x0), float(y1 - y0)};
    p.line_width = float(w);
    // Lines keep only the aliased or antialiased distinction; any other mode counts as
    // antialiased.
    p.rendering_mode =
        uint8_t(rendering_mode == RenderingMode::aliased ? RenderingMode::aliased : RenderingMode::antialiased);
}

void Shape::set_path(QXPath path, const AffineTransform* transform) {
    if (const auto* current = std::get_if<Coverage::Path>(&data.coverage)) {
        const AffineTransform* stored = current->transform();
        // No transform and an identity transform count as the same, since identity is stored as
        // null. The mode, argument and fill rule need no comparison because their setters update a
        // stored path themselves.
        const bool same_transform = (!stored && (!transform || transform->is_identity())) || stored == transform ||
                                    (stored && transform && *stored == *transform);
        if (current->path().info == path.info && current->path().callbacks == path.callbacks && same_transform) return;
    }
    // The old coverage may point at a transform in the arena, so it has to go before the memory is
    // reused.
    data.coverage = std::monostate();
    reset_heap();
    const AffineTransform* stored = transform && !transform->is_identity() ? heap_.emplace<AffineTransform>(*transform)
                                                                           : nullptr;
    data.coverage = Coverage::Path(path, stored, float(rendering_mode_argument), eo_fill, rendering_mode);
}

void Shape::set_stroked_path(QXPath path, const AffineTransform* transform, double w, QXLineCap cap, QXLineJoin join,
                             double miter_limit, double dash_phase, const double* dashes, uint64_t dash_count) {
    if (!(w > 0)) return set_empty();
    LineJoin engine_join = qx_line_join(join);
    // Without a positive limit a miter join is replaced by a bevel.
    if (engine_join == LineJoin::miter && miter_limit <= 0) engine_join = LineJoin::bevel;
    // An odd pattern is used twice over.
    const uint64_t count = dash_count % 2 ? dash_count * 2 : dash_count;
    // Bounds the pattern's size before allocating; a count beyond it returns with the shape
    // unchanged.
    if (dashes && count / 2 > std::numeric_limits<uint64_t>::max() / sizeof(float) / 4) return;
    std::vector<float> pattern;
    if (dashes && count) {
        pattern.resize(count);
        // The modulo repeats an odd pattern: 1, 2, 3 becomes 1, 2, 3, 1, 2, 3, so dashes and gaps
        // pair up.
        for (uint64_t i = 0; i < count; ++i) pattern[i] = float(dashes[i % dash_count]);
        // A pattern the dasher rejects is dropped, and the path is stroked solid.
        if (!Stroke::Dasher::prepare_pattern(count, pattern.data())) pattern.clear();
    }
    data.coverage = std::monostate();
    reset_heap();
    Coverage::Stroke stroke;
    stroke.set_path(path);
    stroke.source.transform = transform && !transform->is_identity() ? transform : nullptr;
    stroke.source.line_width = float(w);
    stroke.source.dash_phase = float(dash_phase);
    stroke.source.dash_count = pattern.size();
    stroke.source.dashes = pattern.empty() ? nullptr : pattern.data();
    // Until here the source points at the caller's transform and the local pattern, neither of
    // which outlives the call for certain; the copy must precede storing the stroke.
    stroke.source.copy_into(heap_);
    stroke.cap = qx_line_cap(cap);
    stroke.join = engine_join;
    stroke.aliased = rendering_mode == RenderingMode::aliased ? 1 : 0;
    stroke.miter_limit = float(miter_limit);
    data.coverage = std::move(stroke);
}

void Shape::set_stroke(std::shared_ptr<QXStroke> stroke) {
    data.coverage = std::monostate();
    reset_heap();
    data.coverage = Coverage::CustomStroke::from(std::move(stroke), rendering_mode == RenderingMode::aliased);
}

void Shape::set_eo_fill(bool on) {
    if (on == eo_fill) return;
    eo_fill = on;
    // Other kinds ignore the fill rule, but it is remembered for the next set_path.
    if (auto* p = std::get_if<Coverage::Path>(&data.coverage))
        *p = Coverage::Path(p->path(), p->transform(), p->amount(), on, p->rendering_mode());
}

void Shape::set_rendering_mode(uint8_t mode) {
    if (mode == rendering_mode) return;
    rendering_mode = mode;
    data.set_rendering_mode(mode);
}

void Shape::set_rendering_mode_argument(double argument) {
    if (argument == rendering_mode_argument) return;
    rendering_mode_argument = argument;
    if (auto* p = std::get_if<Coverage::Primitive>(&data.coverage)) p->amount = float(argument);
    if (auto* p = std::get_if<Coverage::Path>(&data.coverage))
        *p = Coverage::Path(p->path(), p->transform(), float(argument), p->eo_fill(), p->rendering_mode());
    // A glyph run receives the argument as its distance, where primitives and paths take it as
    // their amount.
    if (auto* g = std::get_if<Coverage::Glyphs>(&data.coverage)) g->set_distance(float(argument));
}

void Shape::set_glyphs(const GXFont& font, const uint16_t* glyphs, const GXPoint* positions, uint64_t count,
                       uint32_t rendering_style, double dilation_width, double dilation_height, bool draw_bitmap_runs) {
    // The run's count is 32 bits wide, so a larger one is refused rather than truncated.
    if (count > std::numeric_limits<uint32_t>::max()) return;
    // Copied before the arena is reset: the arrays may be the ones the shape holds now.
    std::vector<Point2f> points;
    std::vector<uint16_t> numbers;
    try {
        points.resize(size_t(count));
        numbers.assign(glyphs, glyphs + count);
    } catch (const std::bad_alloc&) {
        // Nothing has been changed yet, so running out of memory here keeps the previous shape.
        return;
    }
    for (uint64_t i = 0; i < count; ++i) points[i] = {float(positions[i].x), float(positions[i].y)};
    data.coverage = std::monostate();
    reset_heap();
    // The run is laid out in em units: it keeps the face at size 1, whatever size it is given.
    const refcounted_ptr<Font> shared = refcounted_ptr<Font>::adopt(new Font(font.withSize(1)));
    // The arena is passed along because the numbers and points are locals that end with this call.
    data.coverage = Coverage::Glyphs(heap_, shared.get(), uint32_t(count), numbers.data(), points.data(),
                                     rendering_style, {float(dilation_width), float(dilation_height)}, rendering_mode,
                                     float(rendering_mode_argument), draw_bitmap_runs);
}

void Shape::set_custom_glyph_dilation(double width, double height) {
    if (auto* g = std::get_if<Coverage::Glyphs>(&data.coverage)) g->set_dilation({float(width), float(height)});
}

void Shape::set_should_draw_bitmap_runs(bool on) {
    if (auto* g = std::get_if<Coverage::Glyphs>(&data.coverage)) g->set_should_draw_bitmap_runs(on);
}

} // namespace QX
