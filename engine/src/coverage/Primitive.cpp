/*
 * Turns one shape record (rectangle, rounded rectangle, ellipse, line, or the empty or infinite
 * area) into coverage by two routes. For the GPU, set_globals runs a GlobalsSetup through ordered
 * steps that settle the shader type, globals, mesh and bounds, while set_coverage_state packs the
 * edge bits. For the 2-D context, clip and fill use path() for plain shapes and make_image_mask
 * for blurred, inverse or distance-rendered ones. The x coordinates of rectangular shapes are kept
 * divided by x_scale, so code must either multiply them back or scale the map's first column. The
 * same record can also be mixed, archived, described and turned into its own shadow.
 */
#include "coverage/Primitive.h"
#include "geometry/PlatformGeometry.h"

#include "base/Precondition.h"
#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"
#include "base/Switches.h"
#include "color/FillColor.h"
#include "cpu/Context.h"
#include "path/Callbacks.h"
#include "path/Queries.h"
#include "path/Shapes.h"
#include "xml/XMLDocument.h"

#include <GXGraphicsInternal/EngineSupport.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace QX::Coverage {

namespace {

constexpr float sqrt_half = 0.70710677f;
// A blurred edge reaches this many radii.
constexpr float blur_reach = 2.8f;
// Rectangles this close to whole pixels draw as solid pixels.
constexpr float solid_integral_slack = 0.005f;
// Tighter than the solid slack: rectangular() answers for the exact shape, whereas draw_solid
// accepts a slightly larger miss. An edge at 10.003 passes the solid test and fails this one.
constexpr float rectangular_integral_slack = 0.001f;
// Corners within this many pixels of one another share one radius.
constexpr float radius_slack = 0.01f;
// Below this many device pixels across a shape draws as a thin rectangle.
constexpr float thin_squared_pixels = 6.25f;
// The frame mesh pays off for shapes of more pixels than this.
constexpr float frame_mesh_area = 4096;
// How far a circular corner's curve lies inside its square (1 - 1/sqrt 2).
constexpr float corner_inset = 0.29289323f;
// The continuous corner's shape constant.
constexpr float continuous_shape = 0.41463917f;
constexpr float blur_edge_scale = 0.16955733f;

// The second case admits quarter turns and their mirrors, where x and y change places but
// rectangles still map to upright rectangles.
bool is_axis_aligned(const AffineTransform& m) { return (m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0); }

// m with its first column scaled: the map of the stored (x-divided) geometry.
AffineTransform scaled_x(const AffineTransform& m, float x_scale) {
    // A point (x, y) maps through a * x + c * y, so scaling a and b has the effect of multiplying
    // x by x_scale before the map. The translation stays as it is, since it is not multiplied by
    // x.
    AffineTransform r = m;
    r.a *= x_scale;
    r.b *= x_scale;
    return r;
}

float largest(const float (&r)[4]) { return std::max({r[0], r[1], r[2], r[3]}); }
bool radii_agree(const float (&r)[4]) { return r[0] == r[1] && r[1] == r[2] && r[2] == r[3]; }

} // namespace

// Undoes the division of x: with x_scale 2, a stored width of 100 is a true width of 200. Heights
// are stored unscaled.
Rect Primitive::true_rect() const { return Rect(origin.x * x_scale, origin.y, size.x * x_scale, size.y); }

void Primitive::set_rendering_mode(uint8_t mode) {
    rendering_mode = mode;
    // Blur and distance modes share the amount field, as a blur radius or as a distance, so the
    // two must not be on together. The amount itself is kept and changes its meaning with the
    // mode.
    if (distance_mode(mode)) flags &= ~flag_blur;
}

Rect Primitive::bounds(const AffineTransform& m, uint32_t) const {
    if (kind == infinite) return Rect::infinite();
    if (kind == empty) return Rect();
    // A line without length and without round caps paints nothing. The inverse is exempt because
    // it covers everything, which the next test answers.
    if ((kind == butt_line || kind == square_line) && size == Point2f{0, 0} && !inverse()) return Rect();
    if (inverse()) return Rect::infinite();
    // A line's size is the vector to its end point and may be negative, hence the normalizing
    // before any outset.
    Rect r = (is_line() ? Rect(origin.x, origin.y, size.x, size.y) : true_rect()).normalized();
    // A square cap on a slanted line reaches furthest at its corner, half the width times sqrt 2
    // from the end point: 7.07 for a width of 10. The other kinds reach half the width, 5.
    if (line_width > 0) outset_finite(r, line_width * (kind == square_line ? sqrt_half : 0.5f));
    if (blurred()) outset_finite(r, amount * blur_reach);
    else if (outer_distance_mode(rendering_mode)) outset_finite(r, amount);
    return r * m;
}

// True when the covered area under m is a plain upright rectangle on whole pixels, or would be
// drawn aliased. The tests run from the cheap properties of the shape to the mapped edges, and a
// doubtful case answers false.
bool Primitive::rectangular(const AffineTransform& m) const {
    if (kind == empty || kind == infinite) return true;
    if (blurred() || inverse() || rendering_mode > RenderingMode::aliased) return false;
    if (kind == ellipse || kind == round_line) return false;
    if ((kind == butt_line || kind == square_line) && !(size == Point2f{0, 0})) return false;
    if ((kind == round_rect || kind == continuous_rect) && largest(radii) != 0) return false;
    // The hole inside a stroked rectangle measures its size less the line width in each direction,
    // so a stroke at least as wide as the longer side has no hole left and counts as a rectangle.
    if (line_width > 0 && line_width < std::max(size.x, size.y)) return false;
    if (!is_axis_aligned(m)) return false;
    if (rendering_mode == RenderingMode::aliased) return true;
    Rect r = Rect(origin.x, origin.y, size.x, size.y) * m;
    outset_finite(r, line_width / 2);
    return r.is_integral(rectangular_integral_slack);
}

// A cautious answer: true means the rectangle lies in the fully covered part, while false can also
// mean that it could not be shown. Strokes, blurs, inverses, distance modes and lines answer false
// without a geometric test.
bool Primitive::contains(const Rect& rect, const AffineTransform& m) const {
    if (kind == empty) return false;
    if (kind == infinite) return true;
    if (blurred() || line_width > 0 || inverse() || rendering_mode > RenderingMode::aliased) return false;
    const AffineTransform t = scaled_x(m, x_scale);
    const Rect shape(origin.x, origin.y, size.x, size.y);
    // The parameter named rect hides the enumerator here, so the enumerator has to be written with
    // its class.
    if (kind == Primitive::rect) return shape.contains(t, rect);
    if (kind == round_rect || kind == continuous_rect || kind == ellipse) {
        const float R = largest(radii);
        // Two bands stay clear of the corners: the shape shortened by the largest radius at top
        // and bottom, and the one narrowed by it at both sides. A 100 by 60 shape of radius 10
        // gives bands of 100 by 40 and 80 by 60. A rectangle that fits neither band is reported as
        // not contained even if it misses the curves.
        Rect tall = shape, wide = shape;
        if (tall.inset(0, R) && tall.contains(t, rect)) return true;
        if (wide.inset(R, 0) && wide.contains(t, rect)) return true;
    }
    return false;
}

// Approximates the blurred shadow by a blurred primitive of adjusted corners, amount and alpha. On
// false the caller must not use out, which may already hold a partly changed copy; alpha is still
// untouched then, as it changes after the last refusal.
bool Primitive::make_shadow(const AffineTransform& m, float radius, float& alpha, bool invert, Primitive& out) const {
    // Read once for the process, on the first call; later changes of the switch have no effect.
    static const bool exact_blur = debug_bool("QX_EXACT_BLUR").value_or(false);
    if (exact_blur || rendering_mode > RenderingMode::aliased) return false;
    const float b = std::max(radius, 0.0f) * m.scale();
    out = *this;
    // The narrowest extent of the covered area: the shorter side, a circle's diameter, or the
    // width of a ring or line. It decides below how much the blur weakens the shadow.
    float e = 0;
    bool shaped = true;
    switch (kind) {
    case empty:
    case infinite: shaped = false; break;
    case Primitive::rect:
        if (line_width > 0) return false;
        out.kind = round_rect;
        // The rounded case's formula with a radius of 0: the square root of 0 + 4 * b * b is 2 *
        // b.
        for (float& r : out.radii) r = 2 * b;
        e = std::min(size.x, size.y);
        break;
    case round_rect:
    case continuous_rect:
        if (x_scale != 1 || line_width > 0) return false;
        // Blurring rounds the corners further, so the old radius and twice the blur are combined
        // as squares: radius 3 with b = 2 gives sqrt(9 + 16) = 5.
        for (float& r : out.radii) r = std::sqrt(r * r + 4 * b * b);
        e = std::min(size.x, size.y);
        break;
    case ellipse:
        if (x_scale != 1) return false;
        e = 2 * radii[0];
        if (line_width > 0) e = std::min(e, line_width);
        break;
    default: // lines
        for (float& r : out.radii) r = std::sqrt(r * r + 4 * b * b);
        e = line_width;
        break;
    }
    if (shaped) {
        if (blurred()) {
            // Blurring twice adds the squares of the radii, as for Gaussian blurs: an amount of 3
            // blurred again by 4 becomes 5.
            out.amount = std::sqrt(amount * amount + b * b);
        } else {
            out.amount = b;
            out.flags |= flag_blur;
        }
        const float B = out.amount;
        // A shape narrower than the blur never reaches full strength, so alpha falls in
        // proportion: an extent of 4 with an amount of 4 gives 4 / 8, half the alpha. With an
        // amount of 0 the test fails for an extent of 0 or more, so there is no division by zero.
        if (e < 2 * B) alpha = alpha * e / (2 * B);
    }
    if (invert) {
        // Empty and infinite are each other's inverse, so the kind is exchanged and the flag left
        // alone. decode() brings archived values to the same form.
        if (out.kind == empty) out.kind = infinite;
        else if (out.kind == infinite) out.kind = empty;
        else out.flags ^= flag_inverse;
    }
    out.flags |= flag_shape_is_alpha;
    return true;
}

// The answers are graded: none when mode, flags or kinds are incompatible, mixable when the
// rectangle or x_scale differs, still when just radii, line width or amount differ, and equal
// otherwise. A rect and a rounded kind of equal values, radii included, therefore count as equal
// although their kinds differ.
Mixable Primitive::can_mix(const Primitive& other) const {
    if (rendering_mode != other.rendering_mode) return Mixable::none;
    if ((flags & (flag_inverse | flag_shape_is_alpha)) != (other.flags & (flag_inverse | flag_shape_is_alpha)))
        return Mixable::none;
    if (kind != other.kind) {
        const bool rect_and_round = (kind == rect && (other.kind == round_rect || other.kind == continuous_rect)) ||
                                    (other.kind == rect && (kind == round_rect || kind == continuous_rect));
        if (!rect_and_round) return Mixable::none;
    }
    if (!(origin == other.origin) || !(size == other.size) || x_scale != other.x_scale) return Mixable::mixable;
    if (!std::equal(radii, radii + 4, other.radii) || line_width != other.line_width || amount != other.amount)
        return Mixable::still;
    return Mixable::equal;
}

// Moves this primitive towards other, t = 0 keeping its values and t = 1 taking the other's. Flags
// and rendering mode are not touched, so can_mix() has to be asked first; it refuses pairs whose
// modes or inverse and alpha flags differ.
void Primitive::mix(float t, const Primitive& other) {
    const float mixed_scale = x_scale + (other.x_scale - x_scale) * t;
    if (x_scale == other.x_scale) {
        const Rect r = QX::mix(Rect(origin.x, origin.y, size.x, size.y),
                               Rect(other.origin.x, other.origin.y, other.size.x, other.size.y), t);
        origin = r.origin;
        size = r.size;
    } else {
        // Stored x values with different scales are not comparable, so the true rectangles are
        // mixed and divided again. Widths 100 at scale 1 and 300 at scale 2 give 200 halfway,
        // stored as 133.3 at scale 1.5; mixing the stored 100 and 150 would have given 187.5.
        const Rect r = QX::mix(true_rect(), other.true_rect(), t);
        origin = {r.origin.x / mixed_scale, r.origin.y};
        size = {r.size.x / mixed_scale, r.size.y};
    }
    x_scale = mixed_scale;
    for (int i = 0; i < 4; ++i) radii[i] += (other.radii[i] - radii[i]) * t;
    line_width += (other.line_width - line_width) * t;
    amount += (other.amount - amount) * t;
    // The higher kind wins. For a rect mixed with a rounded kind this relies on the rounded kinds
    // being numbered above rect, so that the radii mixed above take effect.
    kind = std::max(kind, other.kind);
}

// ---- archive ----

void Primitive::encode(ProtobufEncoder& encoder) const {
    // Default values are left out, which works because decode() starts from a fresh Primitive. A
    // default that changes in the class therefore changes the meaning of archives already written.
    if (kind != rect) {
        encoder.key(1, wire_varint);
        encoder.encode_varint(kind);
    }
    // These kinds have no geometry, so the kind is their whole record and no later field, the
    // inverse flag included, is written.
    if (kind == empty || kind == infinite || kind > square_line) return;
    encoder.float4_field(2, {origin.x, origin.y, size.x, size.y});
    const float nominal = kind == continuous_rect ? continuous_nominal : 1.0f;
    // Equal radii take one float in field 3 and unequal ones four in field 4, never both. Radii of
    // zero are the default and write nothing.
    if (radii_agree(radii)) {
        if (radii[0] != 0) encoder.float_field(3, radii[0] * nominal);
    } else {
        encoder.float4_field(4, {radii[0] * nominal, radii[1] * nominal, radii[2] * nominal, radii[3] * nominal});
    }
    if (x_scale != 1) encoder.float_field(5, x_scale);
    if (line_width != 0) encoder.float_field(6, line_width);
    // The field number carries the blur flag: field 7 is an amount with blur, field 11 an amount
    // without. The conditions exclude each other, so at most one of them is written.
    if (blurred()) encoder.float_field(7, amount);
    encoder.key(8, wire_varint);
    encoder.encode_varint(rendering_mode);
    if (inverse()) {
        encoder.key(9, wire_varint);
        encoder.encode_varint(1);
    }
    if (flags & flag_shape_is_alpha) {
        encoder.key(10, wire_varint);
        encoder.encode_varint(1);
    }
    if (!blurred() && amount != 0) encoder.float_field(11, amount);
}

void Primitive::decode(ProtobufDecoder& decoder) {
    *this = Primitive();
    // Fields are accepted in whatever order they come, and unknown ones are skipped. A kind or
    // mode out of range is ignored and leaves the value as it was.
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: {
            const uint64_t value = decoder.uint_field(field);
            if (value <= square_line) kind = static_cast<uint8_t>(value);
            break;
        }
        case 2: {
            const float4 v = decoder.float4_field(field);
            origin = {v.x, v.y};
            size = {v.z, v.w};
            break;
        }
        case 3: std::fill(radii, radii + 4, decoder.float_field(field)); break;
        case 4: {
            const float4 v = decoder.float4_field(field);
            radii[0] = v.x, radii[1] = v.y, radii[2] = v.z, radii[3] = v.w;
            break;
        }
        case 5: x_scale = decoder.float_field(field); break;
        case 6: line_width = decoder.float_field(field); break;
        case 7:
            amount = decoder.float_field(field);
            flags |= flag_blur;
            break;
        case 8: {
            const uint64_t value = decoder.uint_field(field);
            if (value <= 4) rendering_mode = static_cast<uint8_t>(value);
            break;
        }
        case 9:
            if (decoder.bool_field(field)) flags |= flag_inverse;
            else flags &= ~flag_inverse;
            break;
        case 10:
            if (decoder.bool_field(field)) flags |= flag_shape_is_alpha;
            else flags &= ~flag_shape_is_alpha;
            break;
        case 11: amount = decoder.float_field(field); break;
        default: decoder.skip_field(field); break;
        }
    }
    // Waits for the end of the loop because the kind and the radii may arrive in either order. The
    // archive holds continuous radii multiplied by continuous_nominal, and this scales them back
    // to the stored form.
    if (kind == continuous_rect)
        for (float& r : radii) r *= continuous_extent;
    if (inverse() && (kind == empty || kind == infinite)) {
        kind = kind == empty ? infinite : empty;
        flags &= ~flag_inverse;
    }
}

// ---- description ----

void Primitive::attributes(XML::Element& element) const {
    using namespace XML;
    if (kind == empty) {
        element.set("empty", true);
        return;
    }
    if (kind == infinite) {
        element.set("infinite", true);
        return;
    }
    const Rect r = true_rect();
    if (kind == rect || kind == round_rect || kind == continuous_rect) {
        if (kind == continuous_rect) element.set("corner-style", std::make_shared<Value::ConstantString>("continuous"));
        // The second test catches negative radii: 0, -1, 0, 0 has a largest value of 0 but a
        // smallest of -1. Four zeros write no corner radius.
        if (largest(radii) != 0 || std::min({radii[0], radii[1], radii[2], radii[3]}) != 0) {
            const float n = kind == continuous_rect ? continuous_nominal : 1.0f;
            if (radii_agree(radii) && x_scale == 1) element.set_float("corner-radius", radii[0] * n);
            else if (radii_agree(radii))
                element.set("corner-radius", Value::Vec2(x_scale * radii[0] * n, radii[0] * n));
            else element.set("corner-radius", Value::Vec4(radii[0] * n, radii[1] * n, radii[2] * n, radii[3] * n));
        }
        element.set(line_width > 0 ? "stroked-rect" : "rect", Value::Vec4(r.origin.x, r.origin.y, r.size.x, r.size.y));
    } else if (kind == ellipse) {
        if (x_scale == 1) {
            element.set(line_width > 0 ? "stroked-circle" : "circle",
                        Value::Vec2(origin.x + size.x / 2, origin.y + size.y / 2));
            element.set_float("radius", size.x / 2);
        } else {
            element.set(line_width > 0 ? "stroked-ellipse" : "ellipse",
                        Value::Vec4(r.origin.x, r.origin.y, r.size.x, r.size.y));
        }
    } else if (is_line()) {
        element.set("stroked-line",
                    Value::Vec4(origin.x * x_scale, origin.y, (origin.x + size.x) * x_scale, origin.y + size.y));
        // Indexed by the distance from butt_line, so the names must follow the order of the butt,
        // round and square kinds.
        static const char* const caps[] = {"butt", "round", "square"};
        element.set("line-cap", std::make_shared<Value::ConstantString>(caps[kind - butt_line]));
    }
    if (line_width > 0) element.set_float("line-width", line_width);
    if (blurred()) element.set_float("blur-radius", amount);
    else element.set_rendering_mode(rendering_mode, amount);
    if (inverse()) element.set("inverse", true);
    if (flags & flag_shape_is_alpha) element.set("shape-is-alpha", true);
}

// ---- GPU ----

void Primitive::set_coverage_state(Shader::PrimitiveCoverageState& state) const {
    // Clears everything but the shader type, which must already be in the state when this is
    // called. The bits below are then set afresh, so nothing from an earlier primitive remains.
    state &= Shader::coverage_type_mask;
    bool invert = inverse();
    uint32_t edge;
    // An amount of 0 gives neither a blur nor a distance edge and falls through to a plain one.
    // GlobalsSetup::soft applies the same rule, and the two must agree, since the edge kind chosen
    // here reads the scale and bias set up there.
    if (amount > 0 && blurred()) {
        edge = Shader::edge_blurred;
    } else if (amount > 0 && rendering_mode >= RenderingMode::inner_distance) {
        edge = Shader::edge_distance;
        // The outer mode turns the sense round, so an inverse primitive in this mode ends up
        // without the inverse bit.
        if (outer_distance_mode(rendering_mode)) invert = !invert;
    } else {
        edge = rendering_mode == RenderingMode::aliased ? Shader::edge_aliased : Shader::edge_antialiased;
    }
    state |= edge << Shader::coverage_edge_shift;
    // Lines are left out because settle_kind() has already made them filled rectangles as wide as
    // the line.
    if (line_width > 0 && !is_line()) state |= Shader::coverage_stroked;
    if (invert) state |= Shader::coverage_inverse;
    if ((flags & flag_shape_is_alpha) || rendering_mode >= RenderingMode::inner_distance)
        state |= Shader::coverage_alpha;
}

namespace {

// One primitive's draw set-up, in steps: the working values the steps hand on, the shader
// type among them, which each step may refine.
struct GlobalsSetup {
    const Primitive& p;
    Shader::PrimitiveGlobals& g;
    const RenderPass& pass;
    uint8_t& type;
    Primitive::Mesh& mesh;
    Bounds* out_bounds;
    const Device& device;
    const Rect whole;
    // False when pixels without coverage still affect the result under the blend mode; the steps
    // then draw over the whole pass. Shapes that act as alpha are asked about by a different rule
    // from those that act as shape.
    const bool discardable;
    // True when the edge is a ramp governed by the amount. The test for an amount above 0 also
    // protects set_edges(), which divides by it.
    const bool soft;
    float coverage_scale = 1, half_stroke = 0, edge_scale = 0, edge_bias = 0;
    AffineTransform M;
    float S;
    Point2f shape_origin, shape_size;
    float shape_radii[4];
    float stroke;

    GlobalsSetup(const Primitive& primitive, Shader::PrimitiveGlobals& globals, const RenderPass& render_pass,
                 const AffineTransform& m_in, uint8_t blend, uint8_t& shader_type, Primitive::Mesh& out_mesh,
                 Bounds* bounds)
        : p(primitive), g(globals), pass(render_pass), type(shader_type), mesh(out_mesh), out_bounds(bounds),
          device(const_cast<RenderPass&>(render_pass).device()), whole(pass_rect(render_pass)),
          discardable(((p.flags & Primitive::flag_shape_is_alpha) || p.rendering_mode > RenderingMode::aliased)
                          ? may_discard_alpha(blend)
                          : may_discard_shape(blend)),
          soft(p.amount > 0 && (p.blurred() || p.rendering_mode > RenderingMode::aliased)) {
        g = {};
        type = p.kind;
        g.depth = pass.draw_depth;
        M = scaled_x(m_in, p.x_scale);
        // An estimate of device pixels per shape unit from the largest coefficient of the map. It
        // is exact for upright maps and lower for turned ones: a 45 degree turn at scale 1 gives
        // 0.707. It is not taken again when settle_kind() turns M along a line.
        S = static_cast<float>(std::max({std::fabs(M.a), std::fabs(M.b), std::fabs(M.c), std::fabs(M.d)}));
        shape_origin = p.origin;
        shape_size = p.size;
        std::copy(p.radii, p.radii + 4, shape_radii);
        stroke = p.line_width;
    }

    // The globals of the rectangle r under map, scaled by its height.
    void globals_from(const Rect& r, const AffineTransform& map) {
        // Must come last, with the type final, since the type decides how many shape values are
        // lengths. Lengths are divided by the height of r, so a 200 by 100 rectangle has an aspect
        // of 2 and half extents of 1 and 0.5.
        set_plane_rect(g.axis_x, g.axis_y, g.origin, pass, r, map);
        const float h = r.size.y != 0 ? r.size.y : 1;
        g.aspect = r.size.x / h;
        g.half_extent[0] /= h;
        g.half_extent[1] /= h;
        g.half_stroke = half_stroke / h;
        const int shape_values = type >= Shader::type_round_rect && type <= Shader::type_ellipse                 ? 1
                                 : type >= Shader::type_corners && type <= Shader::type_large_continuous_corners ? 4
                                 : type == Shader::type_continuous_unfit                                         ? 2
                                                                                                                 : 0;
        // Divides just the values that are lengths: one shared radius, four separate ones, or the
        // two radii of the unfit continuous corner, whose other two values are ratios and must
        // stay as they are.
        for (int i = 0; i < shape_values; ++i) g.shape[i] /= h;
        // Distances were divided by h, so the scale is multiplied by h to keep their product the
        // same. The bias is added to that product and needs no change.
        g.edge_scale = half(edge_scale * h);
        g.edge_bias = half(edge_bias);
        g.coverage_scale = half(coverage_scale);
    }

    // Draws the pass rectangle, brought into shape space so that M maps it back onto the pass. A
    // map without an inverse uses M itself instead.
    bool whole_pass() {
        AffineTransform inverse = M;
        if (!inverse.invert()) inverse = M;
        globals_from(pass.bounds.is_infinite() ? Rect::infinite() : whole * inverse, M);
        mesh = {device.quad_region(), {}};
        if (out_bounds) *out_bounds = pass.bounds;
        return true;
    }

    // A line becomes a rectangle along its direction; the infinite and empty kinds and a
    // line of no length settle the draw here, the answer given.
    std::optional<bool> settle_kind() {
        if (p.is_line()) {
            // Moves the map's origin to the line's start, so that the shape can be laid out from
            // (0, 0).
            M.tx += M.a * p.origin.x + M.c * p.origin.y;
            M.ty += M.b * p.origin.x + M.d * p.origin.y;
            const float L = std::sqrt(p.size.x * p.size.x + p.size.y * p.size.y);
            if (L > 1e-5f) {
                const double cx = p.size.x / L, cy = p.size.y / L;
                // Turns the x axis along the line before M applies. A size of (3, 4) has length 5
                // and direction (0.6, 0.8), so the point (5, 0) goes to (3, 4).
                const AffineTransform R{cx, cy, -cy, cx, 0, 0};
                M = R * M;
                type = p.kind == Primitive::round_line ? Shader::type_round_rect : Shader::type_rect;
            } else if (p.kind == Primitive::round_line) {
                type = Shader::type_round_rect;
            } else {
                type = Shader::type_nothing;
                if (discardable) return false;
                return whole_pass();
            }
            float hw = p.line_width / 2;
            // A line thinner than a device pixel is drawn one pixel wide with its coverage lowered
            // to match, which keeps thin lines from breaking up. At S = 2 a width of 0.25 has its
            // half width raised from 0.125 to 0.25 and its coverage scaled by 0.5.
            if (0.5f / S > hw) {
                hw = 0.5f / S;
                coverage_scale = p.line_width * S;
            }
            shape_origin = {0, -hw};
            shape_size = {L, 2 * hw};
            // Round and square caps add half the width at both ends. A line of length 5 and width
            // 2 becomes (0, -1, 5, 2) with butt caps and (-1, -1, 7, 2) with these.
            if (p.kind == Primitive::round_line || p.kind == Primitive::square_line) {
                shape_origin.x -= hw;
                shape_size.x += 2 * hw;
            }
            if (p.kind == Primitive::round_line) std::fill(shape_radii, shape_radii + 4, hw);
            // The rectangle now includes the line's width; leaving the stroke set would stroke its
            // outline as well.
            stroke = 0;
        } else if (p.kind == Primitive::infinite) {
            type = Shader::type_solid;
            return whole_pass();
        } else if (p.kind == Primitive::empty) {
            if (discardable) return false;
            type = Shader::type_nothing;
            return whole_pass();
        }
        return std::nullopt;
    }

    // Whole-pixel rectangles need no coverage at all: true when the shape draws solid.
    bool draw_solid(const Rect& shape, bool stroked) {
        // Runs before thin_out() and set_corners(), which may change the type this test depends
        // on.
        if (!(type == Shader::type_rect && discardable && !soft && !stroked && !p.inverse())) return false;
        const Rect mapped = shape * M;
        Rect snapped = mapped;
        const bool qualifies =
            p.rendering_mode == RenderingMode::aliased ||
            (is_axis_aligned(M) && (mapped.is_integral(solid_integral_slack) || mapped.contains(whole)));
        if (!qualifies) return false;
        type = Shader::type_solid;
        globals_from(shape, M);
        mesh = {device.quad_region(), {}};
        mesh.coverage.count = 8;
        if (out_bounds) *out_bounds = Bounds(snapped);
        return true;
    }

    // Shapes under 2.5 device pixels across draw as thin rectangles.
    void thin_out(bool stroked) {
        if (!(type >= Shader::type_rect && type <= Shader::type_continuous_rect &&
              p.rendering_mode != RenderingMode::aliased && !soft && !stroked))
            return;
        // Squared lengths of the two mapped sides, which hold under turns and need no square root.
        // A 100 by 2 rectangle at scale 1 has a smaller value of 4, below 6.25, and becomes thin.
        const double wx = (M.a * shape_size.x) * (M.a * shape_size.x) + (M.b * shape_size.x) * (M.b * shape_size.x);
        const double wy = (M.c * shape_size.y) * (M.c * shape_size.y) + (M.d * shape_size.y) * (M.d * shape_size.y);
        if (std::min(wx, wy) < thin_squared_pixels) {
            type = Shader::type_thin_rect;
            std::fill(shape_radii, shape_radii + 4, 0.0f);
        }
    }

    // The half extent and the corner values of the shader type, which rounded shapes
    // refine by how their corners compare.
    void set_corners() {
        g.half_extent[0] = shape_size.x / 2;
        g.half_extent[1] = shape_size.y / 2;
        if (type == Shader::type_round_rect || type == Shader::type_continuous_rect || type == Shader::type_ellipse) {
            float r[4];
            for (int i = 0; i < 4; ++i) r[i] = std::max(shape_radii[i], 0.0f);
            // Corners too small to see are drawn as a plain rectangle, the simpler type. Soft
            // edges keep the rounded type even at radius 0.
            if (std::max({r[0], r[1], r[2], r[3]}) < radius_slack && !soft) {
                type = Shader::type_rect;
            } else {
                std::copy(r, r + 4, g.shape);
                const float lo = std::min({r[0], r[1], r[2], r[3]}), hi = std::max({r[0], r[1], r[2], r[3]});
                if (hi - lo <= radius_slack) set_equal_corners(r);
                else set_unequal_corners(hi);
            }
        } else if (type == Shader::type_rect || type == Shader::type_thin_rect) {
            // Soft edges are set up through the rounded type; g.shape is still zero here, which
            // makes it a rounded rectangle of radius 0.
            if (type == Shader::type_rect && soft) type = Shader::type_round_rect;
        } else {
            precondition_failure("primitive shader type %u cannot be set up", unsigned(type));
        }
    }

    // One radius for all corners: a continuous corner that does not fit its side takes its
    // own type, the others shrink the half extent by the radius.
    void set_equal_corners(const float (&r)[4]) {
        if (type == Shader::type_continuous_rect) {
            const float rn = r[0] * Primitive::continuous_nominal;
            const float dx = g.half_extent[0] - rn * p.x_scale, dy = g.half_extent[1] - rn;
            // Measures the straight part left beside the corner against the length the continuous
            // curve wants. From 0 up to 1 the curve is cut short and needs the unfit type. A
            // radius of 0 gives an infinity or a NaN, which fails both tests.
            const float qx = dx / (r[0] * continuous_shape), qy = dy / (r[0] * continuous_shape);
            if ((qx > -0.0001f && qx < 1) || (qy > -0.0001f && qy < 1)) {
                type = Shader::type_continuous_unfit;
                g.shape[0] = r[0];
                g.shape[1] = rn;
                // How much of the curve is missing, 0 when it fits and 1 when no straight part
                // remains. With r = 10 and dx = 2, qx is 2 / 4.146 = 0.48 and the value is 0.52.
                // The y ratio comes first.
                g.shape[2] = 1 - std::clamp(qy, 0.0f, 1.0f);
                g.shape[3] = 1 - std::clamp(qx, 0.0f, 1.0f);
                return;
            }
        }
        // Leaves the box of the corner centres, to which the shared radius is added back; a circle
        // shrinks to a point. The unequal types keep the full half extent, having no single radius
        // to take off.
        g.half_extent[0] -= r[0];
        g.half_extent[1] -= r[0];
    }

    void set_unequal_corners(float hi) {
        // A radius beyond half the shorter side can reach past the middle, which the ordinary
        // corner types do not cover: 30 on a 100 by 40 shape is above 20 and takes the large type.
        const bool large = hi > std::min(shape_size.x, shape_size.y) / 2;
        const bool continuous = type == Shader::type_continuous_rect;
        type = large ? (continuous ? Shader::type_large_continuous_corners : Shader::type_large_corners)
                     : (continuous ? Shader::type_continuous_corners : Shader::type_corners);
    }

    // How far coverage reaches outside (outset) and inside (inset) the shape, with the
    // edge's scale and bias for soft edges and the half stroke for strokes.
    void set_edges(bool stroked, float& inset, float& outset) {
        inset = 0;
        if (soft) {
            const float k = 1 / p.amount;
            if (p.blurred()) {
                edge_scale = blur_edge_scale * k;
                outset = p.amount * blur_reach + 1;
            } else if (p.rendering_mode == RenderingMode::signed_distance) {
                // Maps distances from minus to plus the amount onto 0 to 1: for an amount of 4 the
                // scale is 0.125, so -4 gives -0.5 + 0.5 = 0 and 4 gives 1.
                edge_scale = 0.5f * k;
                edge_bias = 0.5f;
                outset = p.amount;
            } else if (p.rendering_mode == RenderingMode::inner_distance) {
                edge_scale = -k;
                // This ramp lies inside the shape, so nothing is added outside; the inset keeps
                // the frame mesh's interior clear of the ramp.
                inset = p.amount;
                outset = 0;
            } else {
                edge_scale = k;
                outset = p.amount;
            }
        } else {
            outset = 1 / S;
        }
        if (stroked) {
            outset += stroke / 2;
            half_stroke = stroke / 2;
            // The same widening as for thin lines: a stroke below one device pixel is drawn one
            // pixel wide with lower coverage. Aliased strokes keep their true width.
            if (0.5f / S > half_stroke && p.rendering_mode != RenderingMode::aliased) {
                half_stroke = 0.5f / S;
                coverage_scale = stroke * S;
            }
        }
        // A collapsed map has S = 0 and makes 1 / S infinite, which must not reach the rectangle's
        // size.
        if (!std::isfinite(outset)) outset = 0;
        if (!std::isfinite(inset)) inset = 0;
    }

    // The mesh and the rectangle it covers: the whole pass when what is outside the shape
    // must be drawn too, else the shape's frame (with a solid interior when it can) or quad.
    Rect place_mesh(const Rect& shape, bool stroked, float inset, float outset, Bounds& draw_bounds) {
        Rect drawn = shape;
        outset_finite(drawn, outset);
        draw_bounds = Bounds(drawn * M);
        const bool covers_pass = draw_bounds.contains(pass.bounds);
        // An inverse needs the pass beyond the shape as well, unless the shape's own quad already
        // covers the pass.
        if (!discardable || (p.inverse() && !covers_pass)) {
            AffineTransform inverse_map = M;
            if (!inverse_map.invert()) inverse_map = M;
            Rect everything = pass.bounds.is_infinite() ? Rect::infinite() : whole * inverse_map;
            everything.Union(shape);
            // Grown equally on every side by the longest side of the united area, the quad reaches
            // past the pass and keeps the shape's centre. It has to, because the half extents
            // carry no offset from the centre.
            const float grow = std::max(everything.size.x, everything.size.y);
            drawn = shape;
            outset_finite(drawn, std::isfinite(grow) ? grow : 0);
            draw_bounds = pass.bounds;
            mesh = {device.quad_region(), {}};
            return drawn;
        }
        const float side = std::min(shape_size.x, shape_size.y) / 2;
        float insets[4];
        bool frame = S * shape_size.x * shape_size.y > frame_mesh_area;
        for (int i = 0; i < 4 && frame; ++i) {
            // The depth at which the interior is free of corner curve, edge and ramp. It must stay
            // below half the shorter side, or the opposite bands of the frame would meet and the
            // quad is used.
            insets[i] = std::max((shape_radii[i] - half_stroke) * corner_inset, 0.0f) + outset + inset;
            if (!(insets[i] < side)) frame = false;
        }
        if (frame) {
            mesh = {device.frame_region(), {}};
            // The interior is drawn on its own as solid. A stroke or an inverse has no solid
            // middle and goes without one.
            if (!stroked && !p.inverse()) mesh.interior = device.interior_region();
            // Measured from the drawn rectangle's edge, in units of its height. A 100 by 100 shape
            // at scale 1 with radius 10 and outset 1 has insets of 2.93 + 1 = 3.93, giving 4.93 /
            // 102 = 0.048.
            for (int i = 0; i < 4; ++i) g.frame_insets[i] = (insets[i] + outset) / (shape_size.y + 2 * outset);
        } else {
            mesh = {device.quad_region(), {}};
            mesh.coverage.count = 8;
        }
        return drawn;
    }
};

} // namespace

// Returns false when there is nothing to draw, in which case out_bounds is not written. On true
// the type, globals and mesh belong together and have to be used as one set.
bool Primitive::set_globals(Shader::PrimitiveGlobals& g, const RenderPass& pass, const AffineTransform& m_in,
                            uint8_t blend, uint8_t& type, Mesh& mesh, Bounds* out_bounds) const {
    GlobalsSetup setup(*this, g, pass, m_in, blend, type, mesh, out_bounds);
    if (const std::optional<bool> settled = setup.settle_kind()) return *settled;
    // Read after settle_kind(), which clears the stroke of a line; p.line_width would still report
    // one.
    const bool stroked = setup.stroke > 0;
    const Rect shape(setup.shape_origin.x, setup.shape_origin.y, setup.shape_size.x, setup.shape_size.y);
    if (setup.draw_solid(shape, stroked)) return true;
    setup.thin_out(stroked);
    // Follows thin_out(), whose cleared radii and thin type it takes over. The steps after it need
    // the final type and the half extents set here.
    setup.set_corners();
    float inset, outset;
    setup.set_edges(stroked, inset, outset);
    Bounds draw_bounds;
    const Rect drawn = setup.place_mesh(shape, stroked, inset, outset, draw_bounds);
    setup.globals_from(drawn, setup.M);
    if (out_bounds) *out_bounds = draw_bounds;
    return true;
}

// ---- 2-D context ----

namespace {

// The 2-D context fills a curve as the polygon it flattens it into, up to a tenth of a device
// pixel inside it: a small circle's edge pixels would fall short of its area by up to 13
// levels, and the GPU's primitive programs cover the curve itself. A curved primitive is
// handed over as a polygon a hundredth of a device pixel from its curves instead.
constexpr double curve_tolerance = 0.01;

GXPath finely_flattened(const GXPath& curved, const GXContext& context) {
    // The tolerance is in device pixels and the path in user units, so it is divided by the scale:
    // at scale 2 it is 0.005 units. A scale that is zero, negative or not finite leaves the curve
    // as it is.
    const double scale = context.transform().scale();
    if (!(scale > 0) || !std::isfinite(scale)) return curved;
    GXMutablePath polygon;
    for (const gxpath::Polyline& line : gxpath::toPolylines(curved, curve_tolerance / scale)) {
        if (line.points.empty()) continue;
        polygon.moveTo(line.points.front());
        for (size_t i = 1; i < line.points.size(); ++i) polygon.lineTo(line.points[i]);
        polygon.closeSubpath();
    }
    return polygon.copy();
}

} // namespace

// Gives the bare outline: the line width is not applied, so callers have to stroke it or take a
// stroked copy. For the infinite kind the path is the context's present clip box and is of no use
// under another clip.
GXPath Primitive::path(const GXContext& context) const {
    GXMutablePath path;
    switch (kind) {
    case empty: path.addRect(GXRect()); break;
    case infinite: path.addRect(to_gx(context.clip_bounding_box())); break;
    case rect: path.addRect(to_gx(true_rect())); break;
    case ellipse: path.addEllipseInRect(to_gx(true_rect())); return finely_flattened(path.copy(), context);
    case round_rect:
    case continuous_rect: {
        if (largest(radii) == 0 && std::min({radii[0], radii[1], radii[2], radii[3]}) == 0) {
            path.addRect(to_gx(true_rect()));
            break;
        }
        const float n = kind == continuous_rect ? continuous_nominal : 1.0f;
        const Rect r = true_rect();
        QXPath shape;
        if (x_scale == 1 && !radii_agree(radii)) {
            const double values[8] = {r.origin.x,   r.origin.y,   r.size.x,     r.size.y,
                                      radii[0] * n, radii[1] * n, radii[2] * n, radii[3] * n};
            shape = Path::make_shape(kind == continuous_rect ? kQXPathElementUnevenContinuousRect
                                                             : kQXPathElementUnevenRoundedRect,
                                     values, nullptr);
        } else {
            const double values[6] = {r.origin.x, r.origin.y, r.size.x, r.size.y, x_scale * radii[0] * n, radii[0] * n};
            shape = Path::make_shape(kind == continuous_rect ? kQXPathElementContinuousRect : kQXPathElementRoundedRect,
                                     values, nullptr);
        }
        const GXPath platform = Path::platform_copy(shape);
        // The shape made above belongs to this function and is released once the platform copy
        // exists; the copy is what goes on.
        Path::call_release(shape);
        return finely_flattened(platform, context);
    }
    default:
        path.moveTo(GXPoint(origin.x, origin.y));
        path.lineTo(GXPoint(origin.x + size.x, origin.y + size.y));
        break;
    }
    return path.copy();
}

namespace {

// Sets every stroke property used here, dash included, so that nothing left in the context shows
// through. With the miter join and a limit of 10, a rectangle's right angles, whose miter ratio is
// 1.41, stay sharp.
void set_stroke(::GXContext& context, float width, uint8_t kind) {
    context.setLineWidth(width);
    context.setLineJoin(GXLineJoin::miter);
    context.setLineDash(0, {});
    context.setMiterLimit(10);
    context.setLineCap(kind == Primitive::round_line    ? GXLineCap::round
                       : kind == Primitive::square_line ? GXLineCap::square
                                                        : GXLineCap::butt);
}

// Keeps the platform context's graphics state (the item's alpha and blend mode among it)
// across the contexts a mask makes over it, which start the platform afresh.
class PlatformStateKept {
public:
    explicit PlatformStateKept(::GXContext& platform) : platform_(platform) { platform_.saveGState(); }
    ~PlatformStateKept() { platform_.restoreGState(); }
    PlatformStateKept(const PlatformStateKept&) = delete;
    PlatformStateKept& operator=(const PlatformStateKept&) = delete;

private:
    ::GXContext& platform_;
};

} // namespace

// Returns a mask image with the rectangle it covers, in the context's own units. No value means
// that nothing of the shape falls in the clip or that a bitmap could not be made, and callers
// treat both as no coverage.
std::optional<std::pair<GXImage, Rect>> Primitive::make_image_mask(GXContext& context) const {
    Rect r = context.clip_bounding_box();
    if (distance_mode(rendering_mode)) {
        // The ramp reaches the amount beyond the clip. An inverse covers everything there, up to
        // the mask's own border, which the distance field reads as an edge with a half-pixel
        // step of its own: a device pixel more keeps that step off the clip's outermost pixels.
        const float scale = context.transform().scale();
        outset_finite(r, amount + (inverse() && scale > 0 ? 1 / scale : 0));
    }
    // The blur reads the shape beyond the clip: cut there first, its pixels inside would fade
    // towards the clip's edges.
    if (blurred() && amount > 0) outset_finite(r, amount * blur_reach);
    // The identity map keeps the bounds in the same units as the clip box. An inverse has infinite
    // bounds, so its area stays the whole clip.
    r.intersect(bounds(AffineTransform::identity()));
    if (r.is_empty()) return std::nullopt;
    const float blur = blurred() ? std::max(amount, 0.0f) : 0;
    // A wide blur is made at reduced resolution to bound its cost. At context scale 1 a radius of
    // 14 gives 3.5 / 14 = 0.25, so the blur runs at 14 * 0.25 = 3.5 bitmap pixels.
    const float s = context.transform().scale() * (blur > 0 ? std::min(3.5f / blur, 1.0f) : 1.0f);
    // Declared before the contexts and bitmaps below, so it is destroyed after them and the state
    // comes back once they are gone.
    const PlatformStateKept kept(context.platform());
    GXContext scaled_parent(context.platform(), context.color_space(), s);
    auto bitmap = scaled_parent.begin_bitmap(r);
    if (!bitmap) return std::nullopt;
    bitmap->set_aliasing_mode(rendering_mode == RenderingMode::aliased);
    const GXPath shape = path(*bitmap);
    // An unblurred inverse covers the whole area but the shape; a blurred one is inverted by
    // the blur, after it spread the shape's edges.
    const bool cut_out = inverse() && !(blur > 0);
    if (cut_out) {
        bitmap->platform().setFillColor(GXColor::white());
        // The area is filled first and the shape then drawn in clear mode, which cuts it out. The
        // normal mode has to return before the later passes run.
        bitmap->fill_rect(r);
        bitmap->platform().setBlendMode(GXBlendMode::clear);
    }
    if (line_width > 0 || is_line()) {
        set_stroke(bitmap->platform(), is_line() ? line_width : line_width, kind);
        bitmap->platform().setStrokeColor(GXColor::white());
        bitmap->stroke_path(shape);
    } else {
        bitmap->platform().setFillColor(GXColor::white());
        bitmap->fill_path(shape, GXPathFillRule::winding);
    }
    if (cut_out) bitmap->platform().setBlendMode(GXBlendMode::normal);
    // The amount is in user units and the bitmap has s pixels to the unit, hence the product; the
    // distance pass below scales its amount the same way.
    if (blur > 0) bitmap->apply_blur(blur * s, inverse() ? GXContext::blur_inverted : 0);
    bitmap->apply_distance_rendering(static_cast<RenderingMode>(rendering_mode), amount * s);
    if (s < 1 && blurred()) {
        // Blurred at a reduced resolution, then brought back to full resolution.
        GXContext full_parent(context.platform(), context.color_space(), s / s * context.transform().scale());
        Rect full_rect = r;
        auto full = full_parent.begin_bitmap(full_rect);
        if (!full) return std::nullopt;
        // Taken from the real pixel widths of the two bitmaps: 400 over 100 enlarges by 4. One
        // factor serves both axes, which cover the same rectangle.
        const float factor = static_cast<float>(full->platform().width()) / float(bitmap->platform().width());
        full->apply_scale(*bitmap, factor, factor);
        return std::make_pair(full->image(), full_rect);
    }
    return std::make_pair(bitmap->image(), r);
}

// Takes the cheapest form that is exact: no change for the infinite kind, a rectangle, a path, and
// last an image mask for blurred, inverse and distance-rendered shapes.
void Primitive::clip(GXContext& context) const {
    if (kind == infinite) return;
    if (kind == empty) {
        context.clip_to_rect(Rect());
        return;
    }
    if (!blurred() && !inverse() && rendering_mode <= RenderingMode::aliased) {
        context.set_aliasing_mode(rendering_mode == RenderingMode::aliased);
        if (kind == rect && line_width <= 0) {
            context.clip_to_rect(true_rect());
            return;
        }
        // A clip needs an area, so a stroke or a line is first turned into the outline of what it
        // would paint.
        GXPath shape = path(context);
        if (line_width > 0 || is_line()) {
            GXStrokeStyle style;
            style.lineWidth = line_width;
            style.lineCap = kind == round_line    ? GXLineCap::round
                            : kind == square_line ? GXLineCap::square
                                                  : GXLineCap::butt;
            shape = shape.strokedCopy(style);
        }
        context.clip_to_path(shape, GXPathFillRule::winding);
        return;
    }
    const auto mask = make_image_mask(context);
    // Without a mask there is no coverage, so the clip must become empty; leaving it as it was
    // would let everything through.
    if (!mask) context.clip_to_rect(Rect());
    else context.clip_to_mask(mask->second, mask->first);
}

void Primitive::fill(GXContext& context, const Fill::Color& color) const {
    if (kind == empty) return;
    // The same condition as the alpha bit in set_coverage_state(), so both routes treat the same
    // shapes as alpha. Such a shape is painted in a transparency layer and composited as one, and
    // the two should change together.
    const bool layer = (flags & flag_shape_is_alpha) || rendering_mode >= RenderingMode::inner_distance;
    if (layer) {
        context.save();
        context.platform().beginTransparencyLayer();
    }
    if (kind == infinite) {
        context.set_fill_color(color);
        context.fill_rect(context.clip_bounding_box());
    } else if (!blurred() && !inverse() && rendering_mode <= RenderingMode::aliased) {
        context.set_aliasing_mode(rendering_mode == RenderingMode::aliased);
        // The outline is made after the aliasing mode is set and before the choice between stroke
        // and fill, as path() does not apply the line width.
        const GXPath shape = path(context);
        if (line_width > 0 || is_line()) {
            context.set_stroke_color(color);
            set_stroke(context.platform(), line_width, kind);
            context.stroke_path(shape);
        } else {
            context.set_fill_color(color);
            context.fill_path(shape, GXPathFillRule::winding);
        }
    } else if (const auto mask = make_image_mask(context)) {
        // Nothing is painted when there is no mask, but control still reaches the closing of the
        // layer below.
        context.fill_through_mask(mask->first, mask->second, color);
    }
    // Undoes the two calls above in reverse order. A return added between them would leave the
    // layer and the saved state open in the caller's context.
    if (layer) {
        context.platform().endTransparencyLayer();
        context.restore();
    }
}

} // namespace QX::Coverage
