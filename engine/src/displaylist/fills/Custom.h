#pragma once

// The custom fill: a client's shader function with its bound arguments evaluated over a
// region of the fill's own space. On the GPU its compiled function is the fill stage of
// the coverage pipelines; on a 2-D context the closure becomes an image filter, or, when
// it cannot, nothing is drawn.

#include "gpu/Frame.h"
#include "shaders/CustomShader.h"
#include "xml/XMLValue.h"

#include <cstdint>
#include <optional>

namespace QX {

class GXContext;
class Heap;
namespace XML {
class Element;
}
namespace DisplayList::Interpolator {
struct Op;
}

namespace Shader {
// Maps clip coordinates (-1...1, y up) to the fill's coordinates; the draw's alpha.
struct CustomGlobals {
    float matrix[6] = {};
    half alpha = half(0.0f);
    uint16_t pad = 0;
};
static_assert(sizeof(CustomGlobals) == 28);
} // namespace Shader

namespace CustomShader {
// The closure as the XML description shows it: the function's name and its arguments.
XML::Value::Ref xml_value(const Closure& closure);
} // namespace CustomShader

namespace Fill {

struct Custom {
    enum Flag : uint32_t { dither = 1u << 0, linear_color = 1u << 1 };

    CustomShader::Closure closure;
    AffineTransform transform;
    Rect region;
    uint32_t flags = 0;

    Custom() = default;
    Custom(const CustomShader::Closure& closure, const Rect& region, uint32_t flags)
        : closure(closure), region(region), flags(flags) {}
    // A copy for another colour space or arena is the same fill.
    Custom(const Custom& other, std::optional<ColorSpace>, Heap&) : Custom(other) {}
    Custom(const Custom&) = default;
    Custom& operator=(const Custom&) = default;

    // The compiled function for the pass, or none (the fill then draws nothing).
    QX::Function* function(const RenderPass& pass) const;
    // Fills the globals and binds the arguments (block: the frame's argument bytes for
    // the function); false when the arguments could not be bound.
    bool set_custom(Shader::CustomGlobals& globals, const QX::Function& function, uint8_t* block, float alpha,
                    RenderPass& pass, const AffineTransform& m) const;
    void reset_custom(RenderPass& pass) const;
    // Writes the fill's part of the pipeline key and registers the function with the frame.
    void set_fill_state(RenderState& state, QX::Function& function, RenderPass& pass) const;

    Mixable can_mix(const Custom& other) const { return closure.can_mix(other.closure); }
    void mix(const DisplayList::Interpolator::Op&, const Custom& other, float t, Heap&);
    void prepare(const RenderParams& params, const AffineTransform&) const { closure.prepare(params); }
    void fill(GXContext& context, const Bounds&) const;
    ColorInfo color_info() const { return closure.color_info(); }

    void attributes(XML::Element& element) const;
    void prepare_encode(Encoder& encoder) const { closure.prepare_encode(encoder); }
    void encode(Encoder& encoder) const;
    void decode(Decoder& decoder);

    friend bool operator==(const Custom& a, const Custom& b) {
        return a.closure == b.closure && a.transform == b.transform && a.region == b.region && a.flags == b.flags;
    }
};

} // namespace Fill

// The clip-to-space matrix of custom fills and effects: clip coordinates of the pass to
// the space that m's inverse leads to (m itself when it has none).
void set_custom_matrix(float matrix[6], const RenderPass& pass, const AffineTransform& m);
// The same from the pass's pixels to the space i leads to.
void set_custom_matrix_from_inverse(float matrix[6], const RenderPass& pass, const AffineTransform& i);

} // namespace QX
