#pragma once

// A separable Gaussian blur with its own horizontal and vertical radius, optionally
// cropped to a rectangle, optionally varying in strength with a mask item (a variable
// blur). Large blurs let their layer be rasterised at a reduced scale.

#include "base/ProtobufDecoder.h"
#include "displaylist/filters/LayerFilter.h"
#include "gpu/MultipassFilter.h"

#include <array>
#include <functional>
#include <vector>

namespace QX {
class GXContext;
class Heap;
} // namespace QX

namespace QX::DisplayList {
class Item;
namespace Interpolator {
struct State;
}
} // namespace QX::DisplayList

namespace QX::Filter {

struct GaussianBlur {
    static constexpr uint32_t id = DisplayList::gaussian_blur_filter;
    static constexpr uint32_t archive_field = 3;

    enum Flag : uint32_t {
        opaque = 1,
        linear = 2,
        non_linear = 4,
        dither = 8,
        quality_mask = 0x30,
        has_crop = 0x100,
    };
    static constexpr uint32_t quality_shift = 4;

    Point2f radius;
    Rect crop;
    uint32_t flags = 0;
    DisplayList::Item* mask = nullptr; // owned

    GaussianBlur() = default;
    GaussianBlur(float radius, DisplayList::Item* mask, const Rect* crop, uint32_t flags);
    // The copy in the builder's contents, its mask copied (and simplified when the builder
    // optimises).
    GaussianBlur(const GaussianBlur& other, DisplayList::Builder& builder);
    GaussianBlur(GaussianBlur&& other) noexcept;
    GaussianBlur& operator=(GaussianBlur&& other) noexcept;
    ~GaussianBlur();

    unsigned quality() const { return (flags & quality_mask) >> quality_shift; }
    // The largest blur radius one narrow pass can apply.
    float narrow_radius() const;
    // The scale the layer carrying the blur is best rendered at.
    float layer_scale(float contents_scale) const;

    void apply_transform(DisplayList::CachedTransform& transform);
    // Successive blurs with equal flags add their variances.
    bool append(uint32_t other_id, const void* data);
    void roi(Rect& rect) const { grow(rect); }
    void dod(Rect& rect) const { grow(rect); }
    bool commutes_with_clip() const { return flags & opaque; }
    void color_info(ColorInfo&) const {}
    bool can_discard_color(bool&) const { return true; }
    bool can_render_inline() const { return false; }
    // The filter applied to an offscreen bitmap (FilterRender.cpp).
    void render(GXContext& context) const;
    // The GPU renderer of the blur over a pass (origin and size in the layer texture), the
    // layer drawn render_offset from its origin (FilterGPU.cpp); none when the blur draws
    // nothing (radii below a quarter pixel) or varies with a mask.
    std::unique_ptr<MultipassRenderer> gpu_renderer(Int2 pass_origin, Int2 pass_size, Int2 render_offset) const;
    // The GPU renderer of a variable blur over a pass, the mask item's coverage drawn over
    // the pass into mask_texture (red of a one-channel texture, else alpha) with the pass's
    // origin at mask_origin (FilterGPU.cpp); none without a mask or a texture, or when the
    // radii are too small to show. It ping-pongs in its own format and needs scratch of its
    // own size: register it with VariableBlurRenderer::intermediate_format() and
    // VariableBlurRenderer::scratch_size(pass_size).
    std::unique_ptr<MultipassRenderer> gpu_variable_renderer(Int2 pass_origin, Int2 pass_size, Int2 render_offset,
                                                             const Texture* mask_texture, Int2 mask_origin) const;
    // The mask item's coverage over a width x height bitmap, drawn through the transform as
    // the layer's 2-D context draws it, one byte a pixel by rows of the bitmap's memory;
    // empty without a mask or the memory for it (FilterRender.cpp). Both the
    // processor's variable blur and a GPU renderer that has no other way to draw the mask
    // use it.
    std::vector<uint8_t> mask_coverage(uint32_t width, uint32_t height, const AffineTransform& transform,
                                       ColorSpace space, float scale) const;
    Mixable can_mix(const GaussianBlur* other) const;
    void mix(const DisplayList::Interpolator::State& state, const GaussianBlur* other,
             DisplayList::CachedTransform& transform);
    // The mask item travels as an item message, which only the display list's archive can
    // write and read (it refers to the archive's shared entries): these reach it.
    using ItemWriter = std::function<void(uint32_t field, const DisplayList::Item& item)>;
    using ItemReader = std::function<DisplayList::Item*(ProtobufDecoder::Field field)>;
    // Without a writer a variable blur fails the encoder rather than lose its mask.
    void encode(ProtobufEncoder& encoder, const ItemWriter* write_item = nullptr) const;
    // Without a reader (or when it finds no item) a mask field fails the decoder.
    void decode(ProtobufDecoder& decoder, Heap& heap, const ItemReader* read_item = nullptr);
    void print(SexpString& sexp, uint32_t print_flags) const;

private:
    void grow(Rect& rect) const;
    // The crop in the pass's pixels (0 and the pass size without one).
    std::array<std::array<float, 2>, 2> gpu_crop(Int2 pass_origin, Int2 pass_size, Int2 render_offset) const;
};

} // namespace QX::Filter
