// Painting gradient fills: the shader globals and stop tables of the GPU path, and the
// platform gradient of the 2-D context path. Cubic-bezier and smooth stops are subdivided
// into stops that linear and power interpolation can draw.

#include "displaylist/fills/GradientRendering.h"

#include "color/SharedColorSpaces.h"
#include "cpu/Context.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/filters/BitmapFilters.h"
#include "gpu/Frame.h"

#include <DKFoundation/ParallelBands.h>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXGradient.h>
#include <GXGraphics/GXImage.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace QX {

float smooth_tangent(float before, float after) {
    float t = (before + after) / 2;
    if ((before < 0) != (after < 0) && before != 0 && after != 0) t = 0;
    if (std::abs(t) > std::abs(3 * before)) t = 3 * before;
    if (std::abs(t) > std::abs(3 * after)) t = 3 * after;
    return t;
}

std::array<float, 4> smooth_coefficients(float c0, float c1, float c2, float c3) {
    const float d0 = c1 - c0, d1 = c2 - c1, d2 = c3 - c2;
    const float t1 = smooth_tangent(d0, d1), t2 = smooth_tangent(d1, d2);
    const float b1 = c1 + t1 / 3, b2 = c2 - t2 / 3;
    return {c1, t1, 3 * (c1 - 2 * b1 + b2), d1 + 3 * (b1 - b2)};
}

} // namespace QX

namespace QX::Fill {

namespace {

constexpr float pi = 3.14159265358979f;
constexpr float min_radius_difference = 0.0078125f; // 2^-7
constexpr float largest_half = 65504.0f;

struct Color4 {
    float r = 0, g = 0, b = 0, a = 0;
    friend Color4 operator+(Color4 x, Color4 y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
    friend Color4 operator-(Color4 x, Color4 y) { return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a}; }
    friend Color4 operator*(Color4 x, float k) { return {x.r * k, x.g * k, x.b * k, x.a * k}; }
    half4 to_half() const { return {half(r), half(g), half(b), half(a)}; }
};

// One stop ready to draw: its colour in the interpolation space (straight alpha), its
// location and the midpoint fraction of the segment it starts.
struct WorkStop {
    Color4 color;
    float location;
    float midpoint = 0.5f;
};

// Brings stop colours from the gradient's space into the space they interpolate in.
class StopConverter {
public:
    StopConverter(const Gradient& g, ColorSpace target, float target_headroom, bool to_oklab)
        : to_oklab_(to_oklab),
          conversion_(g.space.value_or(target), float(g.content_headroom), target, target_headroom) {}

    Color4 operator()(const half4& c) const {
        float3v v = conversion_(float3v{float(c.r), float(c.g), float(c.b)});
        if (to_oklab_) v = linear_srgb_to_oklab(v);
        return {v.r, v.g, v.b, float(c.a)};
    }

private:
    bool to_oklab_;
    ColorSpace::Conversion conversion_;
};

struct Spaces {
    ColorSpace interpolation;
    bool oklab = false;
};

Spaces interpolation_space(const Gradient& g, ColorSpace pass_space) {
    switch (g.mix_interpolation()) {
    case ColorInterpolation::linear: return {pass_space.linear_form(), false};
    case ColorInterpolation::srgb_curve: return {pass_space.srgb_curve_form(), false};
    case ColorInterpolation::oklab: return {pass_space.linear_form(), true};
    case ColorInterpolation::space: break;
    }
    return {pass_space, false};
}

bool straight(const Gradient::Stop& s) { return s.parameter == Gradient::straight_curve; }

// Stops in cubic-bezier mode, each curved segment replaced by four midpoint segments.
std::vector<WorkStop> subdivide_cubic_stops(const Gradient& g, const StopConverter& convert) {
    std::vector<WorkStop> out;
    for (uint64_t i = 0; i < g.count; ++i) {
        const Gradient::Stop& s = g.stops[i];
        if (i + 1 == g.count || g.stops[i + 1].location <= s.location || straight(s)) {
            out.push_back({convert(s.color), s.location, 0.5f});
            continue;
        }
        const Gradient::Stop& n = g.stops[i + 1];
        const Color4 c1 = convert(s.color), c2 = convert(n.color);
        const float delta = n.location - s.location;
        const auto bytes = s.curve();
        const Vec2f p1{bytes[0] / 255.0f, bytes[1] / 255.0f}, p2{bytes[2] / 255.0f, bytes[3] / 255.0f};
        CubicIterator<Vec2f> walk(Vec2f{0, 0}, p1, p2, Vec2f{1, 1}, 8);
        for (int k = 0; k < 4; ++k) {
            const Vec2f ps = walk.value;
            walk.step();
            const Vec2f pm = walk.value;
            walk.step();
            const Vec2f pe = walk.value;
            const float yh = ps.y + (pe.y - ps.y) / 2;
            const float xh = yh < pm.y ? ps.x + (pm.x - ps.x) * (yh - ps.y) / (pm.y - ps.y)
                                       : pm.x + (pe.x - pm.x) * (yh - pm.y) / (pe.y - pm.y);
            const float start = s.location + ps.x * delta, end = s.location + pe.x * delta;
            const float fraction = end > start ? ((s.location + xh * delta) - start) / (end - start) : 0.5f;
            out.push_back({c1 + (c2 - c1) * ps.y, start, std::isfinite(fraction) ? fraction : 0.5f});
        }
    }
    return out;
}

// The exponent that bends a segment so that its colour is half way at the midpoint.
float midpoint_exponent(float m) { return m < 1 ? -std::log(2.0f) / std::log(m) : INFINITY; }

Color4 premultiplied(const Color4& c, float alpha) {
    const float a = alpha * c.a;
    return {c.r * a, c.g * a, c.b * a, a};
}

// A stop's colour as the GPU mixes it: premultiplied, or straight with the alpha scaled.
Color4 drawn_color(const Color4& c, float alpha, bool straight_mix) {
    return straight_mix ? Color4{c.r, c.g, c.b, alpha * c.a} : premultiplied(c, alpha);
}

// The four power-basis coefficients of each channel of a smooth segment from c1 to c2.
std::array<Color4, 4> smooth_color_coefficients(const Color4& c0, const Color4& c1, const Color4& c2,
                                                const Color4& c3) {
    std::array<Color4, 4> out;
    auto channel = [&](float Color4::*member) {
        const auto k = smooth_coefficients(c0.*member, c1.*member, c2.*member, c3.*member);
        for (int i = 0; i < 4; ++i) out[i].*member = k[i];
    };
    channel(&Color4::r);
    channel(&Color4::g);
    channel(&Color4::b);
    channel(&Color4::a);
    return out;
}

// Neighbours of segment i for the smooth tangents; the mirror edge reflects at the ends.
std::array<Color4, 4> smooth_segment(const std::vector<Color4>& c, size_t i, bool mirror) {
    const size_t n = c.size();
    const Color4& c1 = c[i];
    const Color4& c2 = c[i + 1];
    const Color4& c0 = i > 0 ? c[i - 1] : (mirror ? c2 : c1);
    const Color4& c3 = i + 2 < n ? c[i + 2] : (mirror ? c1 : c2);
    return smooth_color_coefficients(c0, c1, c2, c3);
}

void put(uint8_t*& p, half value) {
    std::memcpy(p, &value, sizeof value);
    p += sizeof value;
}

void put(uint8_t*& p, const Color4& c) {
    put(p, half(c.r));
    put(p, half(c.g));
    put(p, half(c.b));
    put(p, half(c.a));
}

half finite_half(float v) { return half(std::isfinite(v) ? std::min(v, largest_half) : largest_half); }

// The inverse, or the matrix itself when it has none.
AffineTransform inverted(AffineTransform m) {
    AffineTransform copy = m;
    return copy.invert() ? copy : m;
}

void translate_output(AffineTransform& m, Vec2f p) {
    m.tx -= p.x;
    m.ty -= p.y;
}

// Follows M by the rotation and scale that takes v to (1, 0).
void align_with(AffineTransform& m, Vec2f v) {
    const float g = 1 / std::sqrt(v.x * v.x + v.y * v.y);
    const float g2 = g * g;
    m = m * AffineTransform{v.x * g2, -v.y * g2, v.y * g2, v.x * g2, 0, 0};
}

float guarded_difference(float d) {
    if (std::abs(d) < min_radius_difference) return d < 0 ? -min_radius_difference : min_radius_difference;
    return d;
}

Vec2f vec(const float2& p) { return {p.x, p.y}; }

} // namespace

uint32_t Gradient::fill_state(const RenderPass& pass, float alpha, uint64_t& drawn_count) const {
    const uint32_t mode = stop_interpolation();
    const bool cubic = mode == stops_cubic_bezier && count >= 2;
    bool explicit_ = (flags & explicit_locations) || type == Type::angular;
    uint64_t n = count;
    if (cubic) {
        n = 1;
        for (uint64_t i = 0; i + 1 < count; ++i)
            n += stops[i + 1].location > stops[i].location && !straight(stops[i]) ? 4 : 1;
        explicit_ = true;
    }
    drawn_count = n;
    const bool smooth = mode == stops_smooth;
    const bool midpoint = mode == stops_midpoint || cubic;
    GradientKey key;
    const bool distinct = start.x != end.x || start.y != end.y;
    switch (type) {
    case Type::axial: key.kind = GradientKey::axial; break;
    case Type::radial: key.kind = distinct ? GradientKey::two_point_radial : GradientKey::radial; break;
    case Type::conic:
    case Type::angular: key.kind = GradientKey::conic; break;
    case Type::alpha: key.kind = GradientKey::alpha; break;
    }
    key.edge = GradientKey::Edge(std::min<uint32_t>(flags & edge_mode_mask, edge_unclamped));

    key.form = GradientKey::even_stops;
    if (type != Type::angular && count == 2 && !(flags & explicit_locations) &&
        (mode == stops_linear || mode == stops_midpoint)) {
        key.form = GradientKey::two_colors;
    } else if (explicit_) {
        const uint64_t entries = smooth ? n - 1 : n;
        key.form = entries > (smooth ? 3u : 6u) ? GradientKey::long_table : GradientKey::short_table;
    }
    key.smooth = smooth;
    key.midpoint = midpoint;

    const bool pass_linear = pass.color_space.is_linear();
    switch (mix_interpolation()) {
    case ColorInterpolation::linear: key.other_encoding = !pass_linear; break;
    case ColorInterpolation::srgb_curve: key.other_encoding = pass_linear; break;
    case ColorInterpolation::oklab:
        key.oklab = true;
        key.other_encoding = !pass_linear;
        break;
    case ColorInterpolation::space: break;
    }
    key.opaque = key.other_encoding && alpha == 1 && opaque && key.kind != GradientKey::two_point_radial;
    key.straight = mixes_straight();
    return key.encode();
}

uint64_t Gradient::set_fill_state(RenderState& state, const RenderPass& pass, float alpha) const {
    uint64_t drawn = 0;
    const uint32_t key = fill_state(pass, alpha, drawn);
    state = (state & ~fill_state_mask) | (RenderState(key) << fill_state_shift);
    return drawn;
}

std::pair<float, float> Gradient::angular_location_function() const {
    const float delta = std::abs(r1 - r0);
    float lo, hi;
    if (delta <= 2 * pi) {
        lo = 0.5f - delta / (4 * pi);
        hi = 0.5f + delta / (4 * pi);
    } else {
        lo = 1 - delta / (2 * pi);
        hi = 1;
    }
    if (r0 > r1) {
        lo = 1 - lo;
        hi = 1 - hi;
    }
    return {hi - lo, lo};
}

float Gradient::turn_start() const {
    if (type == Type::conic) return r0;
    const float delta = std::abs(r1 - r0);
    return delta <= 2 * pi ? std::min(r0, r1) - pi + delta / 2 : r1;
}

void Gradient::set_gradient(Shader::GradientGlobals& globals, float alpha, RenderPass& pass,
                            const AffineTransform& m) const {
    set_gradient_color(globals.color, alpha, pass);
    set_gradient_geometry(globals.geometry, m, pass);
}

void Gradient::bind_gradient(RenderPass& pass, float alpha, const AffineTransform& m) const {
    Shader::GradientGlobals globals{};
    set_gradient(globals, alpha, pass, m);
    BufferRegion region = pass.frame().alloc_buffer_region(sizeof globals, 4, 0);
    if (region.buffer) std::memcpy(region.data(), &globals, sizeof globals);
    pass.fill_globals = pass.binding(region);
}

void Gradient::set_gradient_color(Shader::GradientColor& color, float alpha, RenderPass& pass) const {
    if (count == 0) return;
    const ColorSpace P = pass.color_space;
    const Spaces spaces = interpolation_space(*this, P);
    const float T = float(target_headroom) != 0 && float(target_headroom) < pass.headroom ? float(target_headroom)
                                                                                          : pass.headroom;
    const StopConverter convert(*this, spaces.interpolation, T, spaces.oklab);
    const uint32_t mode = stop_interpolation();
    const bool smooth = mode == stops_smooth;
    bool midpoint = mode == stops_midpoint;
    bool explicit_ = flags & explicit_locations;

    std::vector<WorkStop> work;
    if (mode == stops_cubic_bezier && count >= 2) {
        work = subdivide_cubic_stops(*this, convert);
        midpoint = explicit_ = true;
    } else {
        for (uint64_t i = 0; i < count; ++i)
            work.push_back({convert(stops[i].color), stops[i].location, midpoint ? stops[i].midpoint() : 0.5f});
    }
    if (type == Type::angular) {
        const auto [scale, offset] = angular_location_function();
        std::vector<WorkStop> mapped = work;
        for (size_t i = 0; i < work.size(); ++i) mapped[i].location = work[i].location * scale + offset;
        if (midpoint) {
            for (size_t i = 0; i + 1 < work.size(); ++i) {
                const float span = mapped[i + 1].location - mapped[i].location;
                const float at =
                    (work[i].location + (work[i + 1].location - work[i].location) * work[i].midpoint) * scale + offset;
                mapped[i].midpoint = span != 0 ? (at - mapped[i].location) / span : 0.5f;
            }
        }
        work = std::move(mapped);
        explicit_ = true;
    }
    const size_t n = work.size();
    const bool straight_mix = mixes_straight();
    auto exponent = [&](size_t i) { return midpoint ? midpoint_exponent(work[i].midpoint) : 1.0f; };

    const bool two_colour = type != Type::angular && count == 2 && !(flags & explicit_locations) &&
                            (mode == stops_linear || mode == stops_midpoint);
    color.last_index = uint16_t(n - 1);
    if (two_colour) {
        color.color0 = drawn_color(work[0].color, alpha, straight_mix).to_half();
        color.color1 = drawn_color(work[1].color, alpha, straight_mix).to_half();
        color.shape = half(exponent(0));
        color.last_index = 1;
        return;
    }

    std::vector<Color4> colors(n);
    for (size_t i = 0; i < n; ++i) colors[i] = drawn_color(work[i].color, alpha, straight_mix);
    const bool mirror = edge_mode() == edge_mirror;
    BufferRegion region;
    if (explicit_) {
        const size_t entries = smooth ? n - 1 : n;
        const size_t entry_size = smooth ? 36 : 16;
        region = pass.frame().alloc_buffer_region(std::max<size_t>(entries * entry_size, 108), 2, 0);
        uint8_t* p = region.data();
        if (!p) return;
        for (size_t i = 0; i < entries; ++i) {
            const float next = i + 1 < n ? work[i + 1].location : 1.0f;
            const float scale = 1 / (next - work[i].location);
            const float offset = -work[i].location * scale;
            put(p, finite_half(scale));
            put(p, std::isfinite(scale) ? half(offset) : half(0.0f));
            if (smooth) {
                for (const Color4& k : smooth_segment(colors, i, mirror)) put(p, k);
            } else {
                put(p, finite_half(exponent(i)));
                p += sizeof(half);
                put(p, colors[i]);
            }
        }
    } else if (smooth) {
        region = pass.frame().alloc_buffer_region(n * 32, 2, 0);
        uint8_t* p = region.data();
        if (!p) return;
        for (size_t i = 0; i + 1 < n; ++i)
            for (const Color4& k : smooth_segment(colors, i, mirror)) put(p, k);
        put(p, colors[n - 1]);
        for (int k = 0; k < 3; ++k) put(p, Color4{});
        color.shape = half(float(n - 1));
    } else {
        const size_t entry_size = midpoint ? 10 : 8;
        region = pass.frame().alloc_buffer_region((n + 1) * entry_size, 2, 0);
        uint8_t* p = region.data();
        if (!p) return;
        for (size_t i = 0; i <= n; ++i) {
            const size_t k = std::min(i, n - 1);
            put(p, colors[k]);
            if (midpoint) put(p, finite_half(exponent(k)));
        }
        color.shape = half(float(n - 1));
    }
    pass.gradient = pass.binding(region);
}

namespace {

// The map from the item's space into the gradient's canonical space, with the three terms
// that read the parameter there. The GPU globals and the processor's per-pixel painting
// both start from it, so that the two agree on every edge mode.
struct Canonical {
    AffineTransform map;
    float p0 = 0, p1 = 0, p2 = 0;
};

// The roots' scale that makes a cone whose focus cannot be told from its second centre
// read as the concentric gradient it has become.
constexpr float nearly_concentric_ratio = 65536.0f;

Canonical canonical_space(const Gradient& g, const AffineTransform& item) {
    Canonical out;
    AffineTransform& M = out.map;
    M = inverted(g.transform ? *g.transform * item : item);
    switch (g.type) {
    case Gradient::Type::axial:
        translate_output(M, vec(g.start));
        align_with(M, vec(g.end) - vec(g.start));
        break;
    case Gradient::Type::radial: {
        if (g.start.x == g.end.x && g.start.y == g.end.y) {
            const float D = guarded_difference(g.r0 - g.r1);
            translate_output(M, vec(g.start));
            out.p0 = -1 / D;
            out.p1 = g.r0 / D;
            break;
        }
        Vec2f C0 = vec(g.start), C1 = vec(g.end);
        float A = std::abs(g.r0), B = std::abs(g.r1);
        float fr = A / guarded_difference(A - B);
        // A second circle too small against the first to move the focus off its centre is
        // the point the cone narrows to: read it as one of radius 0.
        const bool to_point = g.r1 == 0 || fr == 1;
        if (to_point) {
            C0 = vec(g.end);
            A = 0;
            C1 = vec(g.start);
            B = std::abs(g.r0);
            fr = A / guarded_difference(A - B);
        }
        const Vec2f F = C0 + (C1 - C0) * fr;
        out.p0 = fr;
        out.p2 = to_point ? 1 : 0;
        // The focus on the second centre: the centres lie too close to tell apart, so the
        // circles are concentric. Any axis serves; a focus far inside the second circle
        // makes the roots those of the concentric gradient.
        const Vec2f v = F.x == C1.x && F.y == C1.y ? Vec2f{B / nearly_concentric_ratio, 0} : C1 - F;
        const float length = std::sqrt(v.x * v.x + v.y * v.y);
        if (!(length > 0) || !std::isfinite(length)) {
            // A focus the numbers cannot place (a vanishing or infinite distance): with a
            // second radius of 0 in the canonical space the gradient paints nothing.
            out.p0 = 0;
            out.p1 = 0;
            break;
        }
        const float gl = 1 / length;
        translate_output(M, F);
        align_with(M, v);
        const float r = B * gl, k = r * r - 1;
        float sx, sy;
        if (std::abs(k) >= 0.0001f) {
            sx = r * std::abs(1 - fr) / k;
            sy = std::sqrt(std::abs(k)) * std::abs(1 - fr) / k;
            out.p1 = r;
        } else {
            sx = sy = std::abs(1 - fr) / 2;
            out.p1 = 1;
        }
        M.a *= sx;
        M.c *= sx;
        M.tx *= sx;
        M.b *= sy;
        M.d *= sy;
        M.ty *= sy;
        break;
    }
    case Gradient::Type::conic:
    case Gradient::Type::angular: {
        const float a = g.turn_start();
        float a1 = a - 2 * pi * std::floor(a / (2 * pi));
        if (a1 > pi) a1 -= 2 * pi;
        translate_output(M, vec(g.start));
        out.p0 = -a1 / (2 * pi);
        out.p1 = a1;
        break;
    }
    case Gradient::Type::alpha: break;
    }
    return out;
}

} // namespace

void Gradient::set_gradient_geometry(Shader::GradientGeometry& geometry, const AffineTransform& item,
                                     const RenderPass& pass) const {
    const Canonical canonical = canonical_space(*this, item);
    const AffineTransform& M = canonical.map;
    if (type != Type::axial && type != Type::alpha) {
        geometry.p0 = canonical.p0;
        geometry.p1 = canonical.p1;
    }
    if (type == Type::radial && (start.x != end.x || start.y != end.y)) geometry.p2 = canonical.p2;
    const double w = 2 / double(pass.device_scale[0]), h = 2 / double(pass.device_scale[1]);
    const double m[6] = {M.a * w / 2,
                         M.b * w / 2,
                         M.c * (-h / 2),
                         M.d * (-h / 2),
                         M.tx + M.a * w / 2 + M.c * h / 2,
                         M.ty + M.b * w / 2 + M.d * h / 2};
    for (int i = 0; i < 6; ++i) geometry.matrix[i] = float(m[i]);
}

namespace {

// A colour as the platform gradient takes it, with its location.
struct Entry {
    double location;
    Color4 color;
};

Color4 mix_in(const Gradient& g, ColorSpace space, const Color4& a, const Color4& b, float t) {
    Color x{half(a.r), half(a.g), half(a.b), half(a.a), half(0.0f), half(0.0f), space};
    const Color y{half(b.r), half(b.g), half(b.b), half(b.a), half(0.0f), half(0.0f), space};
    x.mix(y, 1 - t, t, g.mix_interpolation());
    return {float(x.r), float(x.g), float(x.b), float(x.a)};
}

// Splits a segment until the platform's interpolation in the drawing space is close enough
// to the gradient's own.
void subdivide_stop(const Gradient& g, ColorSpace space, const Entry& a, const Entry& b, int depth,
                    std::vector<Entry>& out) {
    const double span = b.location - a.location;
    if (std::isfinite(span) && span > 0.0624 && depth < 8) {
        const Entry middle{a.location + span / 2, mix_in(g, space, a.color, b.color, 0.5f)};
        subdivide_stop(g, space, a, middle, depth + 1, out);
        subdivide_stop(g, space, middle, b, depth + 1, out);
        return;
    }
    out.push_back(a);
}

// Smooth segments as 16 linear pieces each, colours in the drawing space.
std::vector<WorkStop> subdivide_smooth_stops(const Gradient& g, const StopConverter& convert) {
    std::vector<Color4> colors;
    for (uint64_t i = 0; i < g.count; ++i) colors.push_back(premultiplied(convert(g.stops[i].color), 1));
    const bool mirror = g.edge_mode() == Gradient::edge_mirror;
    std::vector<WorkStop> out;
    for (uint64_t i = 0; i < g.count; ++i) {
        const Gradient::Stop& s = g.stops[i];
        if (i + 1 == g.count || !(g.stops[i + 1].location > s.location)) {
            out.push_back({convert(s.color), s.location});
            continue;
        }
        const auto k = smooth_segment(colors, i, mirror);
        for (int j = 0; j < 16; ++j) {
            const float t = float(j) / 15;
            Color4 c = k[0] + (k[1] + (k[2] + k[3] * t) * t) * t;
            if (c.a != 0) c = Color4{c.r / c.a, c.g / c.a, c.b / c.a, c.a};
            out.push_back({c, s.location + t * (g.stops[i + 1].location - s.location)});
        }
    }
    return out;
}

} // namespace

namespace {

// Paints every pixel of the context's bitmap that the clip lets through with the colour at
// its point of the space to_space maps device pixels into; colours come straight, in the
// context's space. Rows are computed in parallel bands, so color_at must be safe to call
// from several threads.
template <typename ColorAt>
void paint_each_pixel(GXContext& context, const AffineTransform& to_space, ColorAt&& color_at) {
    ::GXContext& gx = context.platform();
    const size_t w = gx.width(), h = gx.height();
    const GXColorSpace* space = gx_color_space(context.color_space(), true);
    if (w == 0 || h == 0 || !space) return;
    // The clip's box in pixels (y up), whole pixels around it.
    const Rect& clip = context.device_clip_box();
    if (clip.is_empty()) return;
    const auto within = [](double v, size_t most) { return size_t(std::clamp(v, 0.0, double(most))); };
    const size_t x0 = within(std::floor(clip.origin.x), w), x1 = within(std::ceil(clip.origin.x + clip.size.x), w);
    const size_t y0 = within(std::floor(clip.origin.y), h), y1 = within(std::ceil(clip.origin.y + clip.size.y), h);
    if (x0 >= x1 || y0 >= y1) return;
    const size_t bw = x1 - x0, bh = y1 - y0;
    std::vector<uint8_t> pixels(bw * bh * 4);
    dk::parallelBands(bh, bw * 16, [&](size_t begin, size_t end) {
        for (size_t row = begin; row < end; ++row) {
            // Rows are stored top first; the device's y points up.
            const double y = double(y1 - row) - 0.5;
            uint8_t* p = pixels.data() + row * bw * 4;
            for (size_t col = 0; col < bw; ++col, p += 4) {
                const double x = double(x0 + col) + 0.5;
                const Color4 color = color_at(to_space.a * x + to_space.c * y + to_space.tx,
                                              to_space.b * x + to_space.d * y + to_space.ty);
                const float alpha = std::clamp(color.a, 0.0f, 1.0f);
                auto byte = [&](float v) { return uint8_t(std::clamp(v * alpha, 0.0f, 1.0f) * 255 + 0.5f); };
                p[0] = byte(color.b);
                p[1] = byte(color.g);
                p[2] = byte(color.r);
                p[3] = uint8_t(alpha * 255 + 0.5f);
            }
        }
    });
    const GXImage image = GXImage::makeWithBitmap(bw, bh, 8, bw * 4, *space, GXBitmapInfo{}, std::move(pixels));
    gx.saveGState();
    gx.setCTM(GXAffineTransform{1, 0, 0, 1, 0, 0});
    gx.drawImage(GXRect(double(x0), double(y0), double(bw), double(bh)), image);
    gx.restoreGState();
}

AffineTransform device_transform(GXContext& context) {
    const GXAffineTransform c = context.platform().ctm();
    return AffineTransform{c.a, c.b, c.c, c.d, c.tx, c.ty};
}

enum class Edge { clamp, repeat, mirror, unclamped };

// Edge modes with the third bit set draw as unclamped.
Edge edge_of(const Gradient& g) {
    const uint32_t mode = g.edge_mode();
    return mode >= Gradient::edge_unclamped ? Edge::unclamped : Edge(mode);
}

constexpr float no_parameter = -INFINITY;

// The parameter at a point of an axial or radial gradient's canonical space, read as the
// GPU programs read it, in single precision; negative infinity where nothing is painted.
float canonical_parameter(const Gradient& g, const Canonical& c, float x, float y) {
    if (g.type == Gradient::Type::axial) return x;
    if (g.start.x == g.end.x && g.start.y == g.end.y) return std::sqrt(x * x + y * y) * c.p0 + c.p1;
    // Two circles: the focus at the origin and the second centre on the x axis; the later
    // circle (the larger parameter) paints over the earlier, and a gradient whose second
    // circle is a point (p2 = 1) is read backwards.
    const float fr = c.p0, r = c.p1;
    const bool swapped = c.p2 != 0;
    if (r == 0) return no_parameter;
    float low, high;
    if (r == 1) {
        if (x == 0) return no_parameter;
        low = high = (x * x + y * y) / x;
    } else {
        const float k = r * r - 1;
        const float q = x * x + (k > 0 ? 1.0f : (k < 0 ? -1.0f : 0.0f)) * y * y;
        if (q < 0) return no_parameter;
        const float root = std::sqrt(q);
        low = -x / r - root;
        high = -x / r + root;
    }
    const float direction = 1 - fr >= 0 ? 1.0f : -1.0f;
    const bool take_smaller = (direction < 0) != swapped;
    const float s = take_smaller ? (low >= 0 ? low : high) : (high >= 0 ? high : low);
    if (!(s >= 0)) return no_parameter;
    const float t = fr + direction * s;
    return swapped ? 1 - t : t;
}

// A gradient's colours along its parameter, in the drawing space, with its edge mode:
// repeat starts again from the first stop, mirror runs back, unclamped continues the end
// segments in straight lines (smooth ones along their end tangents).
class StopRamp {
public:
    StopRamp(const Gradient& g, ColorSpace space) : g_(g), space_(space), edge_(edge_of(g)) {
        const StopConverter convert(g, space, 0, false);
        const uint32_t mode = g.stop_interpolation();
        midpoint_ = mode == Gradient::stops_midpoint;
        if (mode == Gradient::stops_cubic_bezier && g.count >= 2) {
            stops_ = subdivide_cubic_stops(g, convert);
            midpoint_ = true;
        } else {
            for (uint64_t i = 0; i < g.count; ++i)
                stops_.push_back(
                    {convert(g.stops[i].color), g.stops[i].location, midpoint_ ? g.stops[i].midpoint() : 0.5f});
        }
        if (mode == Gradient::stops_smooth && stops_.size() >= 2) {
            std::vector<Color4> colors;
            for (const WorkStop& s : stops_) colors.push_back(premultiplied(s.color, 1));
            for (size_t i = 0; i + 1 < colors.size(); ++i)
                smooth_.push_back(smooth_segment(colors, i, edge_ == Edge::mirror));
        }
        for (size_t i = 0; i + 1 < stops_.size(); ++i)
            if (stops_[i + 1].location > stops_[i].location) {
                if (first_ == none) first_ = i;
                last_ = i;
            }
    }

    // The straight colour at t, its alpha within 0...1; clear where t is no parameter.
    Color4 operator()(float t) const {
        if (stops_.empty() || std::isnan(t) || t == no_parameter) return {};
        switch (edge_) {
        case Edge::repeat: t -= std::floor(t); break;
        case Edge::mirror: {
            const float m = t - 2 * std::floor(t / 2);
            t = m > 1 ? 2 - m : m;
            break;
        }
        case Edge::clamp: t = std::clamp(t, 0.0f, 1.0f); break;
        case Edge::unclamped: break;
        }
        if (!std::isfinite(t)) return {};
        if (first_ == none) return t < stops_.front().location ? stops_.front().color : stops_.back().color;
        size_t i = first_;
        for (size_t k = first_; k <= last_; ++k)
            if (stops_[k + 1].location > stops_[k].location && stops_[k].location <= t) i = k;
        if (edge_ != Edge::unclamped) {
            if (t <= stops_[first_].location) return stops_.front().color;
            if (t >= stops_[last_ + 1].location) return stops_.back().color;
        }
        const WorkStop &a = stops_[i], &b = stops_[i + 1];
        const float f = (t - a.location) / (b.location - a.location);
        const bool inside = f >= 0 && f <= 1;
        Color4 c;
        if (!smooth_.empty()) {
            const auto& k = smooth_[i];
            Color4 p;
            if (inside) p = k[0] + (k[1] + (k[2] + k[3] * f) * f) * f;
            else if (f < 0) p = k[0] + k[1] * f;
            else p = k[0] + k[1] + k[2] + k[3] + (k[1] + k[2] * 2 + k[3] * 3) * (f - 1);
            if (!(p.a > 0)) return {};
            c = Color4{p.r / p.a, p.g / p.a, p.b / p.a, p.a};
        } else {
            const float bent = inside && midpoint_ ? std::pow(f, midpoint_exponent(a.midpoint)) : f;
            c = mix_in(g_, space_, a.color, b.color, bent);
        }
        if (!(c.a > 0)) return {};
        c.a = std::min(c.a, 1.0f);
        return c;
    }

private:
    static constexpr size_t none = SIZE_MAX;
    const Gradient& g_;
    ColorSpace space_;
    Edge edge_;
    bool midpoint_ = false;
    std::vector<WorkStop> stops_;
    std::vector<std::array<Color4, 4>> smooth_; // per segment, premultiplied
    size_t first_ = none, last_ = none;         // the first and last segments of some width
};

// An axial or radial gradient whose edge mode the platform gradient cannot draw, pixel by
// pixel through the same canonical space as the GPU.
void fill_with_edges(const Gradient& g, GXContext& context) {
    const Canonical canonical = canonical_space(g, device_transform(context));
    const StopRamp ramp(g, context.color_space());
    paint_each_pixel(context, canonical.map,
                     [&](double x, double y) { return ramp(canonical_parameter(g, canonical, float(x), float(y))); });
}

} // namespace

namespace {

// The angle of (x, y) from the x axis, in -pi ... pi, within about 1e-7 radians of atan2 (an odd
// polynomial for the arctangent of the smaller over the larger coordinate, then the octant):
// a fraction of a level of any turn's colour, at a few multiplications a pixel.
float fast_atan2(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float most = std::max(ax, ay);
    if (!(most > 0)) return 0;
    if (!std::isfinite(most)) return std::atan2(y, x);
    const float z = std::min(ax, ay) / most, z2 = z * z;
    float a = -0.0040540580f;
    for (const float k :
         {0.0218612288f, -0.0559098861f, 0.0964200441f, -0.1390853351f, 0.1994653599f, -0.3332985605f, 0.9999993329f})
        a = a * z2 + k;
    a *= z;
    if (ay > ax) a = float(pi / 2) - a;
    if (x < 0) a = float(pi) - a;
    return y < 0 ? -a : a;
}

} // namespace

void Gradient::fill_turn(GXContext& context) const {
    // Device pixels back to the gradient's own space, where the turn is measured.
    AffineTransform to_device = device_transform(context);
    if (transform) to_device = *transform * to_device;
    AffineTransform to_gradient = to_device;
    if (!to_gradient.invert()) return;
    const std::pair<float, float> location = type == Type::angular ? angular_location_function()
                                                                   : std::pair{1.0f, 0.0f};
    const float scale = location.first, offset = location.second;
    const float a = turn_start();
    const ColorSpace space = context.color_space();
    // The colours of one turn, converted once: each pixel mixes the two entries its turn
    // falls between, a fraction of a pixel apart along the widest circle a bitmap holds.
    constexpr size_t steps = 8192;
    std::vector<Color4> colors(steps + 1);
    for (size_t i = 0; i <= steps; ++i) {
        const float turn = float(i) / steps;
        Color color = sample(scale != 0 ? (turn - offset) / scale : 0);
        color.convert(space, 0);
        colors[i] = Color4{float(color.r), float(color.g), float(color.b), float(color.a)};
    }
    paint_each_pixel(context, to_gradient, [&](double x, double y) {
        double turn = (fast_atan2(float(y - start.y), float(x - start.x)) - a) / (2 * pi);
        turn -= std::floor(turn);
        // A point no transform could place (not a number) takes the turn's start.
        const double at = turn >= 0 ? turn * steps : 0;
        const size_t i = std::min(size_t(at), steps - 1);
        const float f = float(at - double(i));
        return colors[i] + (colors[i + 1] - colors[i]) * f;
    });
}

// The 2-D context's own gradients mix straight colours; the pixel-by-pixel paths and the
// smooth stops mix premultiplied ones where alphas differ, as the GPU does by default.
bool Gradient::mixes_straight() const {
    float alpha = 1;
    return (type == Type::axial || type == Type::radial) && edge_of(*this) == Edge::clamp &&
           stop_interpolation() != stops_smooth && !get_alpha(alpha);
}

void Gradient::map_component(GXContext& context, uint8_t component, Point2f range) const {
    // The 256 packed colours (0xAARRGGBB, premultiplied) the component's byte values map to.
    std::array<uint32_t, 256> table{};
    if (count != 0) {
        // Equal ends would divide by zero: a step at the start, as on the GPU.
        const float scale = range.y == range.x ? 1e6f : 1 / (range.y - range.x);
        const ColorSpace space = context.color_space();
        const auto byte = [](float v) { return uint32_t(!(v > 0) ? 0.0f : std::min(v, 1.0f) * 255 + 0.5f); };
        for (int i = 0; i < 256; ++i) {
            float t = (float(i) / 255 - range.x) * scale;
            if (std::isnan(t)) t = 0;
            Color c = sample(t);
            c.convert(space, 0);
            const float a = c.a;
            table[i] = byte(a) << 24 | byte(float(c.r) * a) << 16 | byte(float(c.g) * a) << 8 | byte(float(c.b) * a);
        }
    }
    Filter::apply_component_lut(context, component, table.data());
}

void Gradient::fill(GXContext& context) const {
    if (count == 0 || type == Type::alpha) return;
    if (type == Type::conic || type == Type::angular) {
        fill_turn(context);
        return;
    }
    if (edge_of(*this) != Edge::clamp) {
        fill_with_edges(*this, context);
        return;
    }
    const ColorSpace Q = context.color_space();
    const StopConverter convert(*this, Q, 0, false);
    const uint32_t mode = stop_interpolation();
    bool midpoint = mode == stops_midpoint;
    std::vector<WorkStop> work;
    if (mode == stops_cubic_bezier && count >= 2) {
        work = subdivide_cubic_stops(*this, convert);
        midpoint = true;
    } else if (mode == stops_smooth) {
        work = subdivide_smooth_stops(*this, convert);
    } else {
        for (uint64_t i = 0; i < count; ++i)
            work.push_back({convert(stops[i].color), stops[i].location, midpoint ? stops[i].midpoint() : 0.5f});
    }
    std::vector<Entry> entries;
    const size_t n = work.size();
    for (size_t i = 0; i < n; ++i) {
        const float l = work[i].location;
        Entry e{l, work[i].color};
        if (l < 0) {
            e.location = 0;
            if (i + 1 < n && work[i + 1].location >= 0)
                e.color = mix_in(*this, Q, work[i].color, work[i + 1].color, -l / (work[i + 1].location - l));
        } else if (l > 1) {
            e.location = 1;
            if (i > 0 && work[i - 1].location <= 1)
                e.color = mix_in(*this, Q, work[i].color, work[i - 1].color, (l - 1) / (l - work[i - 1].location));
        }
        entries.push_back(e);
        if (midpoint && i + 1 < n) {
            const double at = l + (work[i + 1].location - l) * work[i].midpoint;
            entries.push_back({std::clamp(at, 0.0, 1.0), (work[i].color + work[i + 1].color) * 0.5f});
        }
    }
    const uint32_t ci = color_interpolation();
    if ((ci == 1 || ci == 3) && entries.size() > 1) {
        std::vector<Entry> finer;
        for (size_t i = 0; i + 1 < entries.size(); ++i) subdivide_stop(*this, Q, entries[i], entries[i + 1], 0, finer);
        finer.push_back(entries.back());
        entries = std::move(finer);
    }
    const GXColorSpace* space = gx_color_space(Q, true);
    if (!space) return;
    std::vector<GXColor> colors;
    std::vector<double> locations;
    for (const Entry& e : entries) {
        colors.emplace_back(*space, std::initializer_list<double>{e.color.r, e.color.g, e.color.b, e.color.a});
        locations.push_back(std::clamp(e.location, 0.0, 1.0));
    }
    const GXGradient gradient(std::move(colors), std::move(locations), *space);
    ::GXContext& gx = context.platform();
    gx.saveGState();
    if (transform)
        gx.concatCTM(
            GXAffineTransform{transform->a, transform->b, transform->c, transform->d, transform->tx, transform->ty});
    const uint32_t extend = GXGradientDrawsBeforeStartLocation | GXGradientDrawsAfterEndLocation;
    if (type == Type::axial) {
        gx.drawLinearGradient(gradient, GXPoint(start.x, start.y), GXPoint(end.x, end.y), extend);
    } else {
        gx.drawRadialGradient(gradient, GXPoint(start.x, start.y), r0, GXPoint(end.x, end.y), r1, extend);
    }
    gx.restoreGState();
}

} // namespace QX::Fill
