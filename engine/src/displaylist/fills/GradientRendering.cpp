// Painting gradient fills: the shader globals and stop tables of the GPU path, and the
// platform gradient of the 2-D context path. Cubic-bezier and smooth stops are subdivided
// into stops that linear and power interpolation can draw.

#include "displaylist/fills/GradientRendering.h"

#include "color/SharedColorSpaces.h"
#include "cpu/Context.h"
#include "displaylist/fills/Gradient.h"
#include "gpu/Frame.h"

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXGradient.h>
#include <GXGraphics/GXImage.h>

#include <algorithm>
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

// A gradient's fill key: how its colours are mixed (FillKeyMix), the shader variant for
// its type and edge mode, the form its stops take, and whether the stops are smooth or
// have midpoints.
enum GradientKey : uint32_t {
    key_form_shift = 7,
    key_smooth = 1u << 9,
    key_midpoint = 1u << 10,
};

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
    uint32_t key = 0;

    static constexpr uint8_t variants[5][4] = {
        {0, 1, 2, 7}, {3, 4, 5, 8}, {6, 6, 6, 6}, {13, 14, 15, 13}, {9, 10, 11, 12}};
    int row = 0;
    const bool distinct = start.x != end.x || start.y != end.y;
    switch (type) {
    case Type::axial: row = 0; break;
    case Type::radial: row = distinct ? 4 : 1; break;
    case Type::conic:
    case Type::angular: row = 2; break;
    case Type::alpha: row = 3; break;
    }
    const uint32_t edge = std::min<uint32_t>(flags & edge_mode_mask, edge_unclamped);
    key |= uint32_t(variants[row][edge]) << key_variant_shift;

    uint32_t form = 3;
    if (type != Type::angular && count == 2 && !(flags & explicit_locations) &&
        (mode == stops_linear || mode == stops_midpoint)) {
        form = 0;
    } else if (explicit_) {
        const uint64_t entries = smooth ? n - 1 : n;
        form = entries > (smooth ? 3u : 6u) ? 2 : 1;
    }
    key |= form << key_form_shift;
    if (smooth) key |= key_smooth;
    if (midpoint) key |= key_midpoint;

    const bool pass_linear = pass.color_space.is_linear();
    switch (mix_interpolation()) {
    case ColorInterpolation::linear: key |= pass_linear ? 0 : key_mixed_in_other_encoding; break;
    case ColorInterpolation::srgb_curve: key |= pass_linear ? key_mixed_in_other_encoding : 0; break;
    case ColorInterpolation::oklab: key |= key_mixed_in_oklab | (pass_linear ? 0 : key_mixed_in_other_encoding); break;
    case ColorInterpolation::space: break;
    }
    if ((key & key_mixed_in_other_encoding) && alpha == 1 && opaque && !(type == Type::radial && distinct))
        key |= key_mixed_opaque;
    return key;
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
    auto exponent = [&](size_t i) { return midpoint ? midpoint_exponent(work[i].midpoint) : 1.0f; };

    const bool two_colour = type != Type::angular && count == 2 && !(flags & explicit_locations) &&
                            (mode == stops_linear || mode == stops_midpoint);
    color.last_index = uint16_t(n - 1);
    if (two_colour) {
        color.color0 = premultiplied(work[0].color, alpha).to_half();
        color.color1 = premultiplied(work[1].color, alpha).to_half();
        color.shape = half(exponent(0));
        color.last_index = 1;
        return;
    }

    std::vector<Color4> colors(n);
    for (size_t i = 0; i < n; ++i) colors[i] = premultiplied(work[i].color, alpha);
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

void Gradient::set_gradient_geometry(Shader::GradientGeometry& geometry, const AffineTransform& item,
                                     const RenderPass& pass) const {
    AffineTransform M = inverted(transform ? *transform * item : item);
    switch (type) {
    case Type::axial:
        translate_output(M, vec(start));
        align_with(M, vec(end) - vec(start));
        break;
    case Type::radial: {
        if (start.x == end.x && start.y == end.y) {
            const float D = guarded_difference(r0 - r1);
            translate_output(M, vec(start));
            geometry.p0 = -1 / D;
            geometry.p1 = r0 / D;
            break;
        }
        Vec2f C0 = vec(start), C1 = vec(end);
        float A = std::abs(r0), B = std::abs(r1);
        if (r1 == 0) {
            C0 = vec(end);
            A = 0;
            C1 = vec(start);
            B = std::abs(r0);
        }
        const float E = guarded_difference(A - B);
        const float fr = A / E;
        const Vec2f F = C0 + (C1 - C0) * fr;
        geometry.p0 = fr;
        geometry.p2 = r1 == 0 ? 1 : 0;
        if (F.x == C1.x && F.y == C1.y) {
            geometry.p1 = B;
            break;
        }
        const Vec2f v = C1 - F;
        const float g = 1 / std::sqrt(v.x * v.x + v.y * v.y);
        translate_output(M, F);
        align_with(M, v);
        const float r = B * g, k = r * r - 1;
        float sx, sy;
        if (std::abs(k) >= 0.0001f) {
            sx = r * std::abs(1 - fr) / k;
            sy = std::sqrt(std::abs(k)) * std::abs(1 - fr) / k;
            geometry.p1 = r;
        } else {
            sx = sy = std::abs(1 - fr) / 2;
            geometry.p1 = 1;
        }
        M.a *= sx;
        M.c *= sx;
        M.tx *= sx;
        M.b *= sy;
        M.d *= sy;
        M.ty *= sy;
        break;
    }
    case Type::conic:
    case Type::angular: {
        const float a = turn_start();
        float a1 = a - 2 * pi * std::floor(a / (2 * pi));
        if (a1 > pi) a1 -= 2 * pi;
        translate_output(M, vec(start));
        geometry.p0 = -a1 / (2 * pi);
        geometry.p1 = a1;
        break;
    }
    case Type::alpha: break;
    }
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

void Gradient::fill_turn(GXContext& context) const {
    ::GXContext& gx = context.platform();
    const size_t w = gx.width(), h = gx.height();
    const GXColorSpace* space = gx_color_space(context.color_space(), true);
    if (w == 0 || h == 0 || !space) return;
    // Device pixels back to the gradient's own space, where the turn is measured.
    const GXAffineTransform c = gx.ctm();
    AffineTransform to_device{c.a, c.b, c.c, c.d, c.tx, c.ty};
    if (transform) to_device = *transform * to_device;
    AffineTransform to_gradient = to_device;
    if (!to_gradient.invert()) return;
    const auto [scale, offset] = type == Type::angular ? angular_location_function() : std::pair{1.0f, 0.0f};
    const float a = turn_start();
    std::vector<uint8_t> pixels(w * h * 4);
    for (size_t row = 0; row < h; ++row) {
        // Rows are stored top first; the device's y points up.
        const double y = double(h - row) - 0.5;
        for (size_t col = 0; col < w; ++col) {
            const double x = double(col) + 0.5;
            const double gx_ = to_gradient.a * x + to_gradient.c * y + to_gradient.tx - start.x;
            const double gy_ = to_gradient.b * x + to_gradient.d * y + to_gradient.ty - start.y;
            float turn = float((std::atan2(gy_, gx_) - a) / (2 * pi));
            turn -= std::floor(turn);
            Color color = sample(scale != 0 ? (turn - offset) / scale : 0);
            color.convert(context.color_space(), 0);
            const float alpha = std::clamp(float(color.a), 0.0f, 1.0f);
            auto byte = [&](float v) { return uint8_t(std::clamp(v * alpha, 0.0f, 1.0f) * 255 + 0.5f); };
            uint8_t* p = pixels.data() + (row * w + col) * 4;
            p[0] = byte(float(color.b));
            p[1] = byte(float(color.g));
            p[2] = byte(float(color.r));
            p[3] = uint8_t(alpha * 255 + 0.5f);
        }
    }
    const GXImage image = GXImage::makeWithBitmap(w, h, 8, w * 4, *space, GXBitmapInfo{}, std::move(pixels));
    gx.saveGState();
    gx.setCTM(GXAffineTransform{1, 0, 0, 1, 0, 0});
    gx.drawImage(GXRect(0, 0, double(w), double(h)), image);
    gx.restoreGState();
}

void Gradient::fill(GXContext& context) const {
    if (count == 0 || type == Type::alpha) return;
    if (type == Type::conic || type == Type::angular) {
        fill_turn(context);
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
