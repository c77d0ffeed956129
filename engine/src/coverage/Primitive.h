#pragma once

// The analytic coverage of a drawing item or clip: nothing, everything, a rectangle, a
// rounded rectangle (circular or continuous corners), an ellipse or a line with butt,
// round or square caps, each optionally stroked, inverted, blurred or drawn as a distance
// field. The GPU evaluates it per pixel from one parameter block; a 2-D context draws its
// path.

#include "coverage/Coverage.h"
#include "gpu/Frame.h"
#include "gpu/ShaderGlobals.h"

#include <GXGraphics/GXImage.h>
#include <GXGraphics/GXPath.h>

#include <cstdint>
#include <optional>

namespace QX {
class GXContext;
class ProtobufEncoder;
class ProtobufDecoder;
namespace Fill {
struct Color;
}
namespace XML {
class Element;
}
} // namespace QX

namespace QX::Coverage {

struct Primitive {
    enum Kind : uint8_t {
        empty = 0,
        infinite = 1,
        rect = 2,
        round_rect = 3,
        continuous_rect = 4,
        ellipse = 5,
        butt_line = 6,
        round_line = 7,
        square_line = 8,
    };
    enum Flag : uint8_t { flag_inverse = 1, flag_shape_is_alpha = 2, flag_blur = 4 };

    // Continuous corners are stored as their curve's extent, this much larger than the
    // nominal radius the archive, the description and the 2-D path use.
    static constexpr float continuous_extent = 1.275f;
    static constexpr float continuous_nominal = 0.78431374f;

    struct Mesh {
        IndexRegion coverage;
        IndexRegion interior; // drawn solid when its buffer is set
    };

    Point2f origin;
    Point2f size;
    float radii[4] = {0, 0, 0, 0};
    float x_scale = 1;
    float line_width = 0;
    float amount = 0;
    uint8_t kind = rect;
    uint8_t rendering_mode = 0;
    uint8_t flags = 0;

    bool is_line() const { return kind >= butt_line && kind <= square_line; }
    bool inverse() const { return flags & flag_inverse; }
    bool blurred() const { return flags & flag_blur; }
    // The stored geometry with x scaled back: the rectangle actually covered.
    Rect true_rect() const;

    void set_rendering_mode(uint8_t mode);
    Rect bounds(const AffineTransform& m, uint32_t flags = 0) const;
    bool rectangular(const AffineTransform& m) const;
    bool contains(const Rect& rect, const AffineTransform& m) const;
    bool make_shadow(const AffineTransform& m, float radius, float& alpha, bool invert, Primitive& out) const;
    Mixable can_mix(const Primitive& other) const;
    void mix(float t, const Primitive& other);

    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder);
    void attributes(XML::Element& element) const;

    void set_coverage_state(Shader::PrimitiveCoverageState& state) const;
    // The draw set-up: false when nothing needs drawing; otherwise the globals, the shader
    // type, the mesh and the draw's integer bounds.
    bool set_globals(Shader::PrimitiveGlobals& globals, const RenderPass& pass, const AffineTransform& m, uint8_t blend,
                     uint8_t& type, Mesh& mesh, Bounds* bounds) const;

    // The 2-D context form.
    GXPath path(const GXContext& context) const;
    void clip(GXContext& context) const;
    void fill(GXContext& context, const Fill::Color& color) const;
    std::optional<std::pair<GXImage, Rect>> make_image_mask(GXContext& context) const;
};

} // namespace QX::Coverage
