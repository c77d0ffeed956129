#pragma once

// A client's shader as a colour filter of a layer: the shader computes each pixel's new
// colour from its old one. Its closure refers to shared shader libraries, so it is
// archived only through an archive's encoder.

#include "base/ProtobufDecoder.h"
#include "displaylist/filters/LayerFilter.h"
#include "gpu/MultipassFilter.h"
#include "shaders/CustomShader.h"

#include <optional>

namespace QX {
class Decoder;
class Encoder;
class GXContext;
class Heap;
namespace Vulkan {
class Frame;
struct CustomFilterDraw;
} // namespace Vulkan
} // namespace QX

namespace QX::Filter {

struct Custom {
    static constexpr uint32_t id = DisplayList::custom_filter;
    static constexpr uint32_t archive_field = 4;
    enum Flag : uint32_t { linear = 1, dither = 8 };

    CustomShader::Closure closure;
    AffineTransform transform;
    Rect bounds; // none when empty
    uint32_t flags = 0;

    Custom() = default;
    Custom(const CustomShader::Closure& closure, const Rect& bounds, uint32_t flags)
        : closure(closure), bounds(bounds), flags(flags) {}
    Custom(const Custom& other, Heap&) : Custom(other) {}
    Custom(const Custom&) = default;
    Custom(Custom&&) = default;
    Custom& operator=(const Custom&) = default;

    void apply_transform(DisplayList::CachedTransform& transform);
    bool append(uint32_t, const void*) { return false; }
    void roi(Rect&) const {}
    void dod(Rect&) const {}
    bool commutes_with_clip() const { return true; }
    void color_info(ColorInfo& info) const { info = closure.color_info(); }
    bool can_discard_color(bool& alpha_unchanged) const {
        alpha_unchanged = false;
        return false;
    }
    bool can_render_inline() const { return true; }
    void render(GXContext& context) const;
    // The filter's pass on the Vulkan device over rect of a pass in the colour space space,
    // reading the layer from source at source_origin, the layer drawn render_offset from the
    // target's origin (FilterGPU.cpp): draw it with a FilterPassEncoder into a texture other
    // than source. None when nothing is drawn: no function the device can make, or
    // arguments that do not fit it.
    std::optional<Vulkan::CustomFilterDraw> gpu_draw(Vulkan::Frame& frame, ColorSpace space, const Bounds& rect,
                                                     Int2 source_origin, const Texture* source,
                                                     Int2 render_offset) const;
    // Never faded in or out alone.
    Mixable can_mix(const Custom* other) const;
    void mix(float t, const Custom* other);
    // A plain encoder cannot hold the closure's library: it fails.
    void encode(ProtobufEncoder& encoder) const { encoder.set_error(); }
    void decode(ProtobufDecoder& decoder, Heap&) { decoder.fail(); }
    void prepare_encode(Encoder& encoder) const { closure.prepare_encode(encoder); }
    void encode(Encoder& encoder) const;
    void decode(Decoder& decoder);
    void print(SexpString& sexp, uint32_t flags) const;
};

} // namespace QX::Filter
