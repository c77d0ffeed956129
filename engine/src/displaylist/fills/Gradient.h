#pragma once

// A gradient fill: colour stops painted along a line, between two circles, around a centre
// or (the alpha kind) along no geometry at all, for gradient maps. A plain value inside
// display-list items; its stops and transform live in the heap of the list that owns it.

#include "base/Half.h"
#include "base/ProtobufEncoder.h"
#include "color/ColorMode.h"
#include "color/ColorSpace.h"
#include "color/FillColor.h"
#include "geometry/Geometry.h"

#include <Vantrel/QXColor.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace QX {

class ColorMatrixFn;
class Decoder;
class GXContext;
class RenderPass;
using RenderState = uint64_t;
namespace Shader {
struct GradientGlobals;
struct GradientGeometry;
struct GradientColor;
} // namespace Shader
class Encoder;
class SexpString;
namespace XML {
class Element;
namespace Value {
class Gradient;
}
}
namespace DisplayList {
class Predicate;
namespace Interpolator {
struct Op;
}
} // namespace DisplayList

namespace Fill {

struct Gradient {
    enum class Type : uint8_t { axial = 0, radial = 1, conic = 2, alpha = 3, angular = 4 };

    // Flag words: edge mode, colour interpolation, stop interpolation, explicit locations.
    static constexpr uint32_t edge_mode_mask = 0x7;
    static constexpr uint32_t edge_repeat = 1, edge_mirror = 2, edge_unclamped = 3;
    static constexpr uint32_t color_interpolation_mask = 0xC0;
    static constexpr uint32_t color_interpolation_shift = 6;
    static constexpr uint32_t interpolate_linear = 1, interpolate_non_linear = 2, interpolate_perceptual = 3;
    static constexpr uint32_t stop_interpolation_mask = 0xF00;
    static constexpr uint32_t stops_linear = 0, stops_midpoint = 0x100, stops_cubic_bezier = 0x200,
                              stops_smooth = 0x400;
    static constexpr uint32_t explicit_locations = 1u << 16;

    struct Stop {
        half4 color;    // straight, in the gradient's colour space
        float location; // along the gradient parameter
        // The segment to the next stop: a float midpoint fraction, or four bytes x1, y1,
        // x2, y2 (value x 255) of a cubic timing curve, by the stop-interpolation mode.
        uint32_t parameter;

        float midpoint() const;
        std::array<uint8_t, 4> curve() const;
        static uint32_t midpoint_parameter(float fraction);
        static uint32_t curve_parameter(const std::array<uint8_t, 4>& bytes);
    };
    static constexpr uint32_t straight_curve = 0xFFFF0000u; // bytes 0, 0, 255, 255

    uint64_t count = 0;
    Stop* stops = nullptr;
    AffineTransform* transform = nullptr; // none for the identity
    float2 start, end;
    float r0 = 0, r1 = 0;
    half content_headroom = half(0.0f);
    half target_headroom = half(0.0f);
    uint32_t flags = 0;
    Type type = Type::axial;
    std::optional<ColorSpace> space;
    bool opaque = true;
    ColorDepth depth = 0;

    // What a decoder starts from: no stops and sRGB colours.
    Gradient() : space(srgb_space) {}
    // locations: one double per stop, or two (location, absolute midpoint) in midpoint
    // mode, or five (location, x1, y1, x2, y2) in cubic-bezier mode; may be null.
    Gradient(Heap& heap, Type type, uint64_t count, const QXColor* colors, std::optional<ColorSpace> space,
             float headroom, const double* locations, float2 start, float2 end, float r0, float r1, uint32_t flags);
    // Stops and transform copied into the heap; the source's space when it has one.
    Gradient(const Gradient& source, std::optional<ColorSpace> space, Heap& heap);

    uint32_t edge_mode() const { return flags & edge_mode_mask; }
    uint32_t stop_interpolation() const { return flags & stop_interpolation_mask; }
    uint32_t color_interpolation() const { return (flags & color_interpolation_mask) >> color_interpolation_shift; }
    // The mix mode of Fill::Color for the gradient's colour-interpolation bits.
    ColorInterpolation mix_interpolation() const;

    void concat(const AffineTransform& m, Heap& heap);
    // Folds a chain of colour functions into every stop; gives the alpha factor it removed.
    float append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags);
    Mixable can_mix(const Gradient& other) const;
    // Only the two blending operation kinds interpolate.
    void mix(const DisplayList::Interpolator::Op& op, const Gradient& other, float t, Heap& heap);
    void mix(const Gradient& other, float t, Heap& heap);
    bool get_alpha(float& alpha) const;
    // Whether the stops are mixed with straight colours on the GPU (FillKey::mixed_straight):
    // clamped axial and radial gradients whose stops differ in alpha and are not smooth.
    bool mixes_straight() const;
    bool is_opaque() const;
    float interpolation_factor(float t, const Stop& a, const Stop& b) const;
    Color sample(float t) const;
    float sample_alpha(float t) const;
    ColorInfo color_info() const;
    bool matches(const DisplayList::Predicate& predicate) const;

    void encode(Encoder& encoder) const;
    void decode(Decoder& decoder);
    void attributes(XML::Element& element) const;
    // The stops with the flags word, as the description writes a gradient.
    std::shared_ptr<XML::Value::Gradient> xml_stops() const;
    void print(SexpString& sexp) const;

    // Painting (GradientRendering.cpp). The GPU path: the shader variant, then the globals
    // and stop table; gives the number of stops drawn.
    uint64_t set_fill_state(RenderState& state, const RenderPass& pass, float alpha) const;
    void set_gradient(Shader::GradientGlobals& globals, float alpha, RenderPass& pass,
                      const AffineTransform& item_transform) const;
    // The globals of set_gradient written into the pass's frame and bound as its fill globals.
    void bind_gradient(RenderPass& pass, float alpha, const AffineTransform& item_transform) const;
    void set_gradient_color(Shader::GradientColor& color, float alpha, RenderPass& pass) const;
    void set_gradient_geometry(Shader::GradientGeometry& geometry, const AffineTransform& item_transform,
                               const RenderPass& pass) const;
    // Where locations fall on an angular gradient's turn: fraction = location x scale + offset.
    std::pair<float, float> angular_location_function() const;
    // The angle a conic or angular gradient's turn starts at.
    float turn_start() const;
    // The 2-D context path: axial and radial gradients through a platform gradient, conic
    // and angular ones painted pixel by pixel over the context.
    void fill(GXContext& context) const;
    // Maps a component of every pixel of the context through the gradient spread over range
    // (a gradient map): premultiplied colours in the context's colour space.
    void map_component(GXContext& context, uint8_t component, Point2f range) const;

private:
    void fill_turn(GXContext& context) const;
    uint32_t fill_state(const RenderPass& pass, float alpha, uint64_t& drawn_count) const;
    // The opaque flag and colour depth from the current stops.
    void update_colors();
    // This gradient's colour at a location that falls between its stops i - 1 and i.
    Color color_between(uint64_t i, float location) const;
};

} // namespace Fill
} // namespace QX
