/*
 * Builds, edits, interpolates, samples and serialises colour gradients. The constructor and decode
 * both reduce their input to evenly spaced plain stops where they can, and flag bits record which
 * locations, midpoints or curves must be kept; later steps read those bits to know what a stop's
 * parameter means. Code that changes stop colours ends in update_colors, so that the cached
 * opacity and colour depth stay true. Callers are expected to ask can_mix before mix, because
 * mixing reads both sides by this gradient's mode. Stops and transform are edited in place, so a
 * gradient that will be changed needs its own copies from the heap constructor.
 */
#include "displaylist/fills/Gradient.h"

#include "animation/Animation.h"
#include "archive/Archive.h"
#include "base/SexpString.h"
#include "base/Vector.h"
#include "color/ColorMatrix.h"
#include "color/EnumConverters.h"
#include "displaylist/Predicate.h"
#include "displaylist/fills/FillSupport.h"
#include "displaylist/interpolation/Interpolator.h"
#include "xml/XMLDocument.h"
#include "xml/XMLValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace QX::Fill {

namespace {

// How far a location or midpoint may lie from its default and still count as the default. Stops at
// 0, 0.5005 and 1 are stored as 0, 0.5 and 1 without explicit locations; once one stop is further
// off, the given locations of all stops are kept.
constexpr float location_tolerance = 0.001f;

// A value in 0...1 as a byte; NaN, from outside input, counts as 0.
uint8_t unit_byte(double value) {
    // Written as a negated comparison because NaN fails every comparison and so lands here with
    // the negatives.
    if (!(value > 0)) return 0;
    // The clamp keeps the cast within a byte, and adding 0.5 rounds to nearest: 0.5 gives 127.5 +
    // 0.5 = 128, and anything above 1 gives 255.
    return static_cast<uint8_t>(std::min(value, 1.0) * 255 + 0.5);
}

half4 half_color(const QXColor& c) { return {half(c.red), half(c.green), half(c.blue), half(c.alpha)}; }

// Fill::Color::mix of a at t towards b, each in its own space, written back as components.
half4 mix_colors(const half4& a, std::optional<ColorSpace> a_space, const half4& b, std::optional<ColorSpace> b_space,
                 float t, ColorInterpolation interpolation) {
    Color mixed = color_of(a, a_space);
    mixed.mix(color_of(b, b_space), 1 - t, t, interpolation);
    return mixed.rgba();
}

// A headroom of 0 means none was set, so the side that has one wins outright. Mixing 0 with 4 at t
// = 0.5 gives 4, not 2.
float mix_headroom(half mine, half other, float t) {
    if (float(mine) == 0) return other;
    if (float(other) == 0) return mine;
    return (1 - t) * float(mine) + t * float(other);
}

float2 mix_point(float2 a, float2 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// Indexed by the numeric value of Type, so the order must follow the enum, with the alpha kind
// before the angular one.
const char* const type_names[] = {"axial-gradient", "radial-gradient", "conic-gradient", "alpha-gradient",
                                  "angular-gradient"};

} // namespace

// Reinterprets the stored bits as a float, by memcpy because a pointer cast would break the
// aliasing rules. The result is a fraction of the segment only while the stop-interpolation mode
// is not cubic-bezier, as that mode stores curve bytes in the same word.
float Gradient::Stop::midpoint() const {
    float value;
    std::memcpy(&value, &parameter, sizeof value);
    return value;
}

std::array<uint8_t, 4> Gradient::Stop::curve() const {
    return {uint8_t(parameter), uint8_t(parameter >> 8), uint8_t(parameter >> 16), uint8_t(parameter >> 24)};
}

uint32_t Gradient::Stop::midpoint_parameter(float fraction) {
    uint32_t bits;
    std::memcpy(&bits, &fraction, sizeof bits);
    return bits;
}

// The first byte goes to the low end, matching curve(). Bytes 0, 0, 255, 255 pack to 0xFFFF0000,
// which is straight_curve, so a curve can be tested for straightness with one integer comparison.
uint32_t Gradient::Stop::curve_parameter(const std::array<uint8_t, 4>& b) {
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// Works in two passes: the first decides from the locations array which flag bits are really
// needed, the second fills the stops by the mode that remains. The extra values after the last
// stop's location are not read, since no segment starts there.
Gradient::Gradient(Heap& heap, Type type, uint64_t count, const QXColor* colors, std::optional<ColorSpace> space,
                   float headroom, const double* locations, float2 start, float2 end, float r0, float r1,
                   uint32_t flags)
    : count(count), start(start), end(end), r0(r0), r1(r1), content_headroom(half(headroom)), flags(flags), type(type),
      space(space) {
    stops = count ? static_cast<Stop*>(heap.alloc(sizeof(Stop) * count, alignof(Stop) - 1)) : nullptr;
    const uint32_t requested = stop_interpolation();
    // Even spacing, 0.5 for three stops. A count of 0 or 1 has no spacing, and count - 1 would be
    // 0 or wrap around.
    const double step = count > 1 ? 1.0 / double(count - 1) : 0.0;
    size_t stride = 1;
    if (requested == stops_midpoint) stride = 2;
    if (requested == stops_cubic_bezier) stride = 5;
    if (!locations) {
        // Midpoints and curves come only through the locations array, so without one these modes
        // fall back to linear.
        if (requested == stops_midpoint || requested == stops_cubic_bezier) this->flags &= ~stop_interpolation_mask;
    } else {
        // The requested mode is dropped first and set again only by a segment that departs from
        // the default, so a curve list of straight segments ends up linear. Smooth has no values
        // per segment and is kept as asked.
        this->flags &= ~stop_interpolation_mask;
        if (requested == stops_smooth) this->flags |= stops_smooth;
        for (uint64_t i = 0; i < count; ++i) {
            const double* entry = locations + i * stride;
            if (std::fabs(entry[0] - double(i) * step) > location_tolerance) this->flags |= explicit_locations;
            if (i + 1 == count) continue;
            // The given midpoint is an absolute location, compared with the middle of an evenly
            // spaced segment: with three stops the defaults are 0.25 and 0.75.
            if (requested == stops_midpoint && std::fabs(entry[1] - (double(i) + 0.5) * step) > location_tolerance)
                this->flags = (this->flags & ~stop_interpolation_mask) | stops_midpoint;
            if (requested == stops_cubic_bezier) {
                const std::array<uint8_t, 4> bytes{unit_byte(entry[1]), unit_byte(entry[2]), unit_byte(entry[3]),
                                                   unit_byte(entry[4])};
                // Compared after rounding to bytes, so a curve that differs from the straight one
                // by less than the stored precision does not switch the mode.
                if (Stop::curve_parameter(bytes) != straight_curve)
                    this->flags = (this->flags & ~stop_interpolation_mask) | stops_cubic_bezier;
            }
        }
    }
    const uint32_t mode = stop_interpolation();
    for (uint64_t i = 0; i < count; ++i) {
        Stop& stop = stops[i];
        stop.color = half_color(colors[i]);
        const double* entry = locations ? locations + i * stride : nullptr;
        stop.location = (this->flags & explicit_locations) ? float(entry[0]) : float(double(i) * step);
        stop.parameter = Stop::midpoint_parameter(0.5f);
        if (mode == stops_cubic_bezier) stop.parameter = straight_curve;
    }
    for (uint64_t i = 0; i + 1 < count; ++i) {
        const double* entry = locations ? locations + i * stride : nullptr;
        if (mode == stops_midpoint) {
            const double span = double(stops[i + 1].location) - double(stops[i].location);
            // Turns the absolute midpoint into a fraction of its segment: between stops at 0.5 and
            // 1, a midpoint at 0.625 becomes 0.25. Two stops at one location have no length to
            // divide by and take 0.5.
            const double fraction = span != 0 ? (entry[1] - double(stops[i].location)) / span : 0.5;
            stops[i].parameter = Stop::midpoint_parameter(float(fraction));
        } else if (mode == stops_cubic_bezier) {
            stops[i].parameter = Stop::curve_parameter(
                {unit_byte(entry[1]), unit_byte(entry[2]), unit_byte(entry[3]), unit_byte(entry[4])});
        }
    }
    update_colors();
}

// The delegated copy is shallow and still points at the source's stops and transform; both are
// then replaced by copies in this heap, so that concat, mix and append_color_fn cannot write into
// the source. Opacity and depth come along with the copy, as the colours are unchanged.
Gradient::Gradient(const Gradient& source, std::optional<ColorSpace> target, Heap& heap) : Gradient(source) {
    if (!source.space) space = target;
    stops = count ? static_cast<Stop*>(heap.alloc(sizeof(Stop) * count, alignof(Stop) - 1)) : nullptr;
    if (count) std::memcpy(stops, source.stops, sizeof(Stop) * count);
    transform = source.transform ? heap.emplace<AffineTransform>(*source.transform) : nullptr;
}

// Must run after any change to stop colours. Without stops the gradient counts as opaque and the
// range stays inverted, from infinity to minus infinity. A NaN component leaves the range as it
// was, because std::min and std::max keep their first argument then.
void Gradient::update_colors() {
    opaque = true;
    float low = std::numeric_limits<float>::infinity(), high = -low;
    for (uint64_t i = 0; i < count; ++i) {
        const half4& c = stops[i].color;
        if (float(c.a) != 1) opaque = false;
        for (float v : {float(c.r), float(c.g), float(c.b)}) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    depth = required_color_depth(low, high);
}

ColorInterpolation Gradient::mix_interpolation() const {
    switch (color_interpolation()) {
    case 1: return ColorInterpolation::linear;
    case 2: return ColorInterpolation::srgb_curve;
    case 3: return ColorInterpolation::oklab;
    default: return ColorInterpolation::space;
    }
}

// Writes through the existing transform rather than allocating a new one, so the object must
// belong to this gradient alone. The identity is never stored, which keeps a null transform as the
// usual case.
void Gradient::concat(const AffineTransform& m, Heap& heap) {
    if (m.is_identity()) return;
    if (!transform) {
        transform = heap.emplace<AffineTransform>(m);
    } else {
        *transform = *transform * m;
    }
}

// Asks for the matrix in the gradient's current space, converts each stop to the working space
// where that differs, then applies the matrix. The result is 1 unless the flags ask for the alpha
// factor to be taken out of the matrix; a factor taken out is no longer in the stops.
float Gradient::append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags) {
    ColorMatrix matrix;
    fn.color_matrix(matrix, space, content_headroom, color_flags);
    const bool premultiplied = color_flags & premultiplied_flag;
    const float alpha_factor = (color_flags & ignore_alpha_factor) ? matrix.remove_alpha_factor(premultiplied) : 1.0f;
    const std::optional<ColorSpace> working = space ? color_flags_space(color_flags, space) : std::nullopt;
    const bool converts = working && !(*working == *space);
    for (uint64_t i = 0; i < count; ++i) {
        Color color = color_of(stops[i].color, space);
        if (converts) color.convert(*working, 0);
        stops[i].color = apply_color_matrix(matrix, color.rgba(), premultiplied);
    }
    // Changed only after the loop, because each stop is still read in the old space there.
    if (converts) space = working;
    update_colors();
    const float chain_headroom = fn.content_headroom();
    // The chain can raise the content headroom but not lower it: 1 with a chain of 2 becomes 2,
    // while 4 stays 4.
    if (chain_headroom > 1) content_headroom = half(std::max(float(content_headroom), chain_headroom));
    return alpha_factor;
}

// Gradients of another kind, or with other edge, colour or stop modes, cannot be mixed at all.
// Explicit locations are left out of the comparison because mix handles a gradient that has them
// against one that does not.
Mixable Gradient::can_mix(const Gradient& other) const {
    constexpr uint32_t compared = edge_mode_mask | color_interpolation_mask | stop_interpolation_mask;
    if (type != other.type || (flags & compared) != (other.flags & compared)) return Mixable::none;
    const Mixable m = QX::can_mix(transform, other.transform);
    if (m < Mixable::equal) return m;
    if (count != other.count) {
        const uint32_t mode = stop_interpolation();
        // Merging lists of different length cuts segments in two, and a midpoint or curve
        // describes a whole segment, so those modes need equal counts.
        return mode == stops_midpoint || mode == stops_cubic_bezier ? Mixable::none : Mixable::still;
    }
    bool equal = start.x == other.start.x && start.y == other.start.y && end.x == other.end.x && end.y == other.end.y &&
                 r0 == other.r0 && r1 == other.r1;
    for (uint64_t i = 0; equal && i < count; ++i) {
        const Stop &a = stops[i], &b = other.stops[i];
        equal = a.color == b.color && a.location == b.location && a.parameter == b.parameter;
    }
    return equal ? Mixable::equal : Mixable::still;
}

void Gradient::mix(const DisplayList::Interpolator::Op& op, const Gradient& other, float t, Heap& heap) {
    using DisplayList::Interpolator::Op;
    if (op.type() == Op::blend || op.type() == Op::blend_still) mix(other, t, heap);
}

// Here i is the first stop of this list not yet consumed by the merge, so 0 means before the first
// stop and count means past the last; both ends hold their colour. With stops at 0 and 1, location
// 0.25 arrives with i = 1 and mixes at f = 0.25.
Color Gradient::color_between(uint64_t i, float location) const {
    if (i == 0) return color_of(stops[0].color, space);
    if (i >= count) return color_of(stops[count - 1].color, space);
    const Stop &a = stops[i - 1], &b = stops[i];
    if (a.location == b.location) return color_of(a.color, space);
    const float f = (location - a.location) / (b.location - a.location);
    // Mixed without a space so that the gradient's own colour-interpolation mode works on the bare
    // components, as in sample; the space is attached afterwards.
    Color color = color_of(a.color, std::nullopt);
    color.mix(color_of(b.color, std::nullopt), 1 - f, f, mix_interpolation());
    color.space = space;
    return color;
}

// Moves this gradient towards the other in place, t = 0 leaving it and t = 1 reaching the other.
// With equal counts stops are paired by index; otherwise the lists are merged by location.
void Gradient::mix(const Gradient& other, float t, Heap& heap) {
    content_headroom = half(mix_headroom(content_headroom, other.content_headroom, t));
    target_headroom = half(mix_headroom(target_headroom, other.target_headroom, t));
    start = mix_point(start, other.start, t);
    end = mix_point(end, other.end, t);
    r0 += (other.r0 - r0) * t;
    r1 += (other.r1 - r1) * t;
    if (transform && other.transform) *transform = QX::mix(*transform, *other.transform, t);

    if (count == other.count) {
        // When neither side has explicit locations, equal counts mean the same even spacing, so
        // there is nothing to move.
        const bool locations_move = (flags | other.flags) & explicit_locations;
        for (uint64_t i = 0; i < count; ++i) {
            Stop& a = stops[i];
            const Stop& b = other.stops[i];
            a.color = mix_colors(a.color, space, b.color, other.space, t, ColorInterpolation::space);
            if (locations_move) a.location += (b.location - a.location) * t;
            if (stop_interpolation() == stops_cubic_bezier) {
                const auto x = a.curve(), y = b.curve();
                std::array<uint8_t, 4> mixed;
                // Mixed per control value and rounded back to a byte: 0 towards 255 at t = 0.5
                // gives 128. unit_byte also clamps the result when t runs outside 0...1.
                for (int k = 0; k < 4; ++k) mixed[k] = unit_byte((x[k] + (y[k] - x[k]) * t) / 255.0);
                a.parameter = Stop::curve_parameter(mixed);
            } else if (stop_interpolation() == stops_midpoint) {
                a.parameter = Stop::midpoint_parameter(a.midpoint() + (b.midpoint() - a.midpoint()) * t);
            }
        }
        // The locations may now be uneven even if this side's were not, and without the flag
        // encode would leave them out.
        flags |= other.flags & explicit_locations;
        update_colors();
        return;
    }

    // Different stop counts: merge both lists by location, each side sampled where the
    // other has a stop. An empty side contributes nothing rather than a colour it lacks.
    if (count == 0 || other.count == 0) return;
    // Collected apart from stops, since color_between still reads the old list while the merge
    // runs.
    vector<Stop, 16, uint64_t> merged;
    merged.reserve(count + other.count);
    uint64_t n = 0, i = 0, j = 0;
    // A list that has run out reports infinity, so the other list's stops are taken until both are
    // used up.
    constexpr float exhausted = std::numeric_limits<float>::infinity();
    while (i < count || j < other.count) {
        const float la = i < count ? stops[i].location : exhausted;
        const float lb = j < other.count ? other.stops[j].location : exhausted;
        Color A, B;
        float location;
        // Takes one stop from each side, so a pair at the same location yields a single stop.
        // Lists 0, 0.5, 0.5, 1 and 0, 1 merge into four stops, and the hard edge at 0.5 survives.
        if (la == lb) {
            A = color_of(stops[i++].color, space);
            B = color_of(other.stops[j++].color, other.space);
            location = la;
        } else if (lb < la) {
            A = color_between(i, lb);
            B = color_of(other.stops[j++].color, other.space);
            location = lb;
        } else {
            A = color_of(stops[i++].color, space);
            B = other.color_between(j, la);
            location = la;
        }
        A.mix(B, 1 - t, t, ColorInterpolation::space);
        merged.push_back(Stop{A.rgba(), location, Stop::midpoint_parameter(0.5f)});
        ++n;
    }
    // The merged list holds at least as many stops as either side. It fits the old storage only
    // when every stop of the other side met one of this side's; otherwise new storage is taken
    // from the heap.
    if (n > count) stops = static_cast<Stop*>(heap.alloc(sizeof(Stop) * n, alignof(Stop) - 1));
    std::memcpy(stops, merged.data(), sizeof(Stop) * n);
    count = n;
    flags |= explicit_locations;
    update_colors();
}

// True when one alpha serves the whole gradient. Without stops it returns true and leaves alpha
// untouched, so the caller must set it beforehand.
bool Gradient::get_alpha(float& alpha) const {
    if (count == 0) return true;
    const float first = stops[0].color.a;
    for (uint64_t i = 1; i < count; ++i)
        if (!(float(stops[i].color.a) == first)) return false;
    alpha = first;
    return true;
}

bool Gradient::is_opaque() const {
    if (!opaque) return false;
    // Two circles with different centres need not cover the whole plane, so opaque stops alone do
    // not make such a radial gradient opaque.
    return !(type == Type::radial && (start.x != end.x || start.y != end.y));
}

// Maps t to the share of stop b in the segment from a to b. The callers pass a t strictly between
// the two locations, so the segment has length and the reciprocal is finite.
float Gradient::interpolation_factor(float t, const Stop& a, const Stop& b) const {
    const float f = (t - a.location) * refined_reciprocal(b.location - a.location);
    switch (stop_interpolation()) {
    case stops_cubic_bezier: {
        // This b is the curve of stop a and hides the parameter of the same name; a segment's
        // curve is held by the stop that starts it.
        const auto b = a.curve();
        return BezierTiming(b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f).eval(f);
    }
    case stops_midpoint: {
        const float m = a.midpoint();
        if (m == 0.5f) return f;
        // Chooses the power that sends m to one half: for m = 0.25 it is 0.5, and 0.25 to the
        // power 0.5 is 0.5. From m = 1 on the logarithm would be zero or positive, so a large
        // power keeps the factor near 0 until the very end.
        const float power = m < 1 ? -std::log(2.0f) / std::log(m) : 65536.0f;
        return std::pow(std::max(f, 0.0f), power);
    }
    default: return f;
    }
}

// Clamps at both ends whatever the edge mode: a t up to the first stop gives its colour, and a t
// past the last keeps the value c starts with. The components come back without a space but with
// both headrooms.
Color Gradient::sample(float t) const {
    Color result = color_of({}, std::nullopt);
    if (count == 0) return result;
    half4 c = stops[count - 1].color;
    if (t <= stops[0].location) {
        c = stops[0].color;
    } else {
        for (uint64_t i = 0; i < count; ++i) {
            // An exact hit is tested before the segments, so where two stops share a location the
            // earlier one wins.
            if (stops[i].location == t) {
                c = stops[i].color;
                break;
            }
            if (i + 1 < count && t > stops[i].location && t < stops[i + 1].location) {
                const float f = interpolation_factor(t, stops[i], stops[i + 1]);
                c = mix_colors(stops[i].color, std::nullopt, stops[i + 1].color, std::nullopt, f, mix_interpolation());
                break;
            }
        }
    }
    result = color_of(c, std::nullopt);
    result.headroom = content_headroom;
    result.headroom_limit = target_headroom;
    return result;
}

// Finds the segment as sample does but mixes alpha linearly by the factor, without the
// colour-interpolation mode. No stops give 0.
float Gradient::sample_alpha(float t) const {
    if (count == 0) return 0;
    if (t <= stops[0].location) return stops[0].color.a;
    for (uint64_t i = 0; i < count; ++i) {
        if (stops[i].location == t) return stops[i].color.a;
        if (i + 1 < count && t > stops[i].location && t < stops[i + 1].location) {
            const float f = interpolation_factor(t, stops[i], stops[i + 1]);
            const float a = stops[i].color.a, b = stops[i + 1].color.a;
            return a + (b - a) * f;
        }
    }
    return stops[count - 1].color.a;
}

ColorInfo Gradient::color_info() const {
    const float content = content_headroom, target = target_headroom;
    // The third value is the target headroom only when one is set and it is below the content's:
    // content 4 with target 2 gives 2, with target 0 or 8 it gives 4.
    return ColorInfo{depth, content_headroom, half(target != 0 && target < content ? target : content)};
}

bool Gradient::matches(const DisplayList::Predicate& predicate) const { return predicate.matches_non_color(); }

// Leaves out what decode assumes by itself, such as even locations, the axial type and zero
// headrooms. The two methods must change together: a field skipped here needs the same default
// there.
void Gradient::encode(Encoder& encoder) const {
    if (count) {
        vector<uint64_t, 512, uint64_t> words;
        for (uint64_t i = 0; i < count; ++i) words.push_back(color_word(stops[i].color));
        encoder.packed_fixed64_field(1, words.data(), count);
    }
    if (flags & explicit_locations) {
        vector<float, 1024, uint64_t> values;
        for (uint64_t i = 0; i < count; ++i) values.push_back(stops[i].location);
        encoder.packed_fixed32_field(2, values.data(), count);
    }
    if (stop_interpolation() == stops_midpoint && count >= 2) {
        vector<float, 1024, uint64_t> values;
        // Written as the complement of the fraction, one per segment, so 0.25 goes out as 0.75;
        // decode subtracts from 1 again.
        for (uint64_t i = 0; i + 1 < count; ++i) values.push_back(1 - stops[i].midpoint());
        encoder.packed_fixed32_field(3, values.data(), count - 1);
    }
    if (type != Type::axial) {
        encoder.key(4, wire_varint);
        encoder.encode_varint(static_cast<uint8_t>(type));
    }
    if (edge_mode()) {
        encoder.key(5, wire_varint);
        encoder.encode_varint(edge_mode());
    }
    // A gradient without a space writes 0 explicitly, because a reader that finds no field 6 keeps
    // the sRGB it starts from.
    const QXColorSpace number = space ? qx_color_space(std::optional<ColorSpaceByte>(space->value)) : 0;
    if (number != 1) {
        encoder.key(6, wire_varint);
        encoder.encode_varint(static_cast<uint64_t>(number));
    }
    encoder.float2_field(7, start);
    if (type == Type::radial) {
        // An end centre at the origin is written out, or the reader would take end = start.
        if (end.x != start.x || end.y != start.y) explicit_float2_field(encoder, 8, end);
    } else {
        encoder.float2_field(8, end);
    }
    if (r0 != 0) encoder.float_field(9, r0);
    if (r1 != 0) encoder.float_field(10, r1);
    transform_field(encoder, 11, transform);
    for (uint32_t mode = interpolate_linear; mode <= interpolate_perceptual; ++mode) {
        if (color_interpolation() != mode) continue;
        // The three modes take fields 12, 13 and 14, and decode gets the mode back by subtracting
        // 11.
        encoder.key(11 + mode, wire_varint);
        encoder.encode_varint(1);
    }
    if (stop_interpolation() == stops_cubic_bezier && count != 1) {
        // Every segment is written, a straight one included, so the count survives.
        for (uint64_t i = 0; i + 1 < count; ++i) {
            const auto b = stops[i].curve();
            explicit_float4_field(encoder, 15, {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f});
        }
    }
    if (stop_interpolation() == stops_smooth) {
        encoder.key(16, wire_varint);
        encoder.encode_varint(1);
    }
    if (float(content_headroom) != 0) encoder.float_field(17, content_headroom);
    if (float(target_headroom) != 0) encoder.float_field(18, target_headroom);
}

// Gathers the repeated fields in local lists first, since their lengths can be checked against
// each other only at the end of the message. Stops are allocated after those checks, so failing
// input leaves the gradient without new ones.
void Gradient::decode(Decoder& decoder) {
    space = srgb_space;
    vector<half4, 16> colors;
    vector<float, 16> locations, midpoints;
    vector<uint32_t, 16> curves;
    bool end_read = false;
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: colors.push_back(decoder.color_field(field)); break;
        case 2: locations.push_back(decoder.float_field(field)); break;
        case 3: midpoints.push_back(1 - decoder.float_field(field)); break;
        case 4: {
            const uint64_t value = decoder.uint_field(field);
            // An unknown type number is ignored and the type stays as it was, which keeps later
            // uses of type as an index within type_names.
            if (value < 5) type = static_cast<Type>(value);
            break;
        }
        case 5: flags |= decoder.uint_field(field) & edge_mode_mask; break;
        case 6: {
            const auto byte = qx_color_space(static_cast<QXColorSpace>(decoder.uint_field(field)));
            space = byte ? std::optional<ColorSpace>(ColorSpace(*byte)) : std::nullopt;
            break;
        }
        case 7: start = decoder.float2_field(field); break;
        case 8:
            end = decoder.float2_field(field);
            end_read = true;
            break;
        case 9: r0 = decoder.float_field(field); break;
        case 10: r1 = decoder.float_field(field); break;
        case 11: {
            const AffineTransform* m = decoder.affine_transform_field(field);
            // Transforms accumulate: a second field 11 is multiplied onto the first instead of
            // replacing it.
            if (m) concat(*m, decoder.heap());
            break;
        }
        case 12:
        case 13:
        case 14: {
            const uint32_t mode = ProtobufDecoder::field_number(field) - 11;
            flags &= ~color_interpolation_mask;
            if (decoder.bool_field(field)) flags |= mode << color_interpolation_shift;
            break;
        }
        case 15: {
            const float4 v = decoder.float4_field(field);
            curves.push_back(Stop::curve_parameter({unit_byte(v.x), unit_byte(v.y), unit_byte(v.z), unit_byte(v.w)}));
            break;
        }
        case 16:
            flags &= ~stop_interpolation_mask;
            if (decoder.uint_field(field) == 1) flags |= stops_smooth;
            break;
        case 17: content_headroom = half(decoder.float_field(field)); break;
        case 18: target_headroom = half(decoder.float_field(field)); break;
        default: decoder.skip_field(field); break;
        }
    }
    if (decoder.error()) return;
    const size_t n = colors.size();
    // Three colours need either no locations or three, and either two midpoints or two curves, but
    // not both kinds. The loops below index these lists by stop and rely on it. Fewer than two
    // colours are refused, which also keeps n - 1 from being 0.
    const bool rejected = n < 2 || (!locations.empty() && locations.size() != n) ||
                          (!midpoints.empty() && (midpoints.size() != n - 1 || !curves.empty())) ||
                          (midpoints.empty() && !curves.empty() && curves.size() != n - 1);
    if (rejected) {
        decoder.fail();
        return;
    }
    // The counterpart of encode, which leaves out the end centre when the circles are concentric.
    if (type == Type::radial && !end_read) end = start;
    const float step = 1.0f / float(n - 1);
    // Reduces the input as the constructor does: the flags rise only when a value departs from its
    // default, and only from a list that was read, so the fill loop below does not index an empty
    // one.
    for (size_t i = 0; i < n; ++i) {
        if (!locations.empty() && std::fabs(locations[i] - float(i) * step) > location_tolerance)
            flags |= explicit_locations;
        if (i + 1 == n) continue;
        // A decoded midpoint is a fraction of its segment, so the plain one is 0.5.
        if (!midpoints.empty() && stop_interpolation() != stops_midpoint &&
            std::fabs(midpoints[i] - 0.5f) > location_tolerance)
            flags = (flags & ~stop_interpolation_mask) | stops_midpoint;
        if (!curves.empty() && stop_interpolation() != stops_cubic_bezier && curves[i] != straight_curve)
            flags = (flags & ~stop_interpolation_mask) | stops_cubic_bezier;
    }
    count = n;
    stops = static_cast<Stop*>(decoder.heap().alloc(sizeof(Stop) * n, alignof(Stop) - 1));
    for (size_t i = 0; i < n; ++i) {
        Stop& stop = stops[i];
        stop.color = colors[i];
        stop.location = (flags & explicit_locations) ? locations[i] : float(i) * step;
        stop.parameter = Stop::midpoint_parameter(0.5f);
        if (stop_interpolation() == stops_midpoint && i + 1 < n)
            stop.parameter = Stop::midpoint_parameter(midpoints[i]);
        // The last stop starts no segment and has no curve in the list, so it gets the straight
        // one.
        if (stop_interpolation() == stops_cubic_bezier) stop.parameter = i + 1 < n ? curves[i] : straight_curve;
    }
    update_colors();
}

// Describes only the geometry the kind uses: r0 is a radius for radial gradients but an angle for
// conic and angular ones, and the alpha kind has none. Defaults such as an identity transform or a
// zero headroom are left out.
void Gradient::attributes(XML::Element& element) const {
    using XML::Value::Vec2;
    switch (type) {
    case Type::axial:
        element.set("start-point", Vec2(start.x, start.y));
        element.set("end-point", Vec2(end.x, end.y));
        break;
    case Type::radial:
        element.set("start-center", Vec2(start.x, start.y));
        if (end.x != start.x || end.y != start.y) element.set("end-center", Vec2(end.x, end.y));
        element.set_float("start-radius", r0);
        element.set_float("end-radius", r1);
        break;
    case Type::conic:
        element.set("center", Vec2(start.x, start.y));
        element.set_float("angle", r0);
        break;
    case Type::angular:
        element.set("center", Vec2(start.x, start.y));
        element.set_float("start-angle", r0);
        element.set_float("end-angle", r1);
        break;
    case Type::alpha: break;
    }
    if (transform && !transform->is_identity()) {
        const AffineTransform& m = *transform;
        element.set("gradient-transform", XML::Value::AffineMatrix({m.a, m.b, m.c, m.d, m.tx, m.ty}));
    }
    // The three mask bits can hold values up to 7, so the range test below keeps both the null
    // entry and numbers past the table from being used.
    static const char* const edge_names[] = {nullptr, "repeat", "mirror", "unclamped"};
    if (edge_mode() >= edge_repeat && edge_mode() <= edge_unclamped)
        element.set("edge-mode", std::make_shared<XML::Value::ConstantString>(edge_names[edge_mode()]));
    if (stop_interpolation() == stops_smooth)
        element.set("gradient-interpolation", std::make_shared<XML::Value::ConstantString>("smooth"));
    if (space)
        element.set("color-space", std::make_shared<XML::Value::ColorSpace>(
                                       qx_color_space(std::optional<ColorSpaceByte>(space->value))));
    if (float(content_headroom) != 0) element.set_float("headroom", float(content_headroom));
    element.set(type_names[static_cast<uint8_t>(type)], xml_stops());
}

// The flags word travels with the stops because the curve bytes describe a curve only in
// cubic-bezier mode. The midpoint is read only in its own mode, and other modes list 0.5.
std::shared_ptr<XML::Value::Gradient> Gradient::xml_stops() const {
    std::vector<XML::Value::Gradient::Stop> listed;
    listed.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const Stop& s = stops[i];
        listed.push_back({s.location,
                          {float(s.color.r), float(s.color.g), float(s.color.b), float(s.color.a)},
                          s.curve(),
                          stop_interpolation() == stops_midpoint ? s.midpoint() : 0.5f});
    }
    return std::make_shared<XML::Value::Gradient>(std::move(listed), flags);
}

void Gradient::print(SexpString& sexp) const { XML::print_attributes(sexp, *this); }

} // namespace QX::Fill
