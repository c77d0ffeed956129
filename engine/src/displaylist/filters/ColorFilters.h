#pragma once

// The filters that change colours pixel by pixel: a chain of colour functions, a cubic
// curve over luminance with a tint, and one cubic curve per channel.

#include "base/ProtobufDecoder.h"
#include "color/ColorMatrix.h"
#include "color/FillColor.h"
#include "displaylist/filters/LayerFilter.h"
#include "gpu/MultipassFilter.h"

#include <optional>

namespace QX {
class GXContext;
class Heap;
} // namespace QX

namespace QX::Filter {

// The four control values of a cubic curve over 0..1.
struct Curve {
    float p[4] = {0, 0, 0, 0};

    static Curve identity() { return Curve{{0, 1.0f / 3, 2.0f / 3, 1}}; }
    // Coefficients a, b, c, d of ((a t + b) t + c) t + d.
    void coefficients(float out[4]) const;
    float4 as_float4() const { return {p[0], p[1], p[2], p[3]}; }
    static Curve from(float4 v) { return Curve{{v.x, v.y, v.z, v.w}}; }
    Curve mixed(const Curve& other, float t) const;
    friend bool operator==(const Curve&, const Curve&) = default;
};

// Flags of the colour filters: which encoding they work in and whether on premultiplied
// colour.
inline constexpr uint32_t linear_flag = 1, non_linear_flag = 2, premultiplied_flag = 4;

struct ColorMatrix {
    static constexpr uint32_t id = DisplayList::color_matrix_filter;
    static constexpr uint32_t archive_field = 1;

    uint32_t flags = 0;
    ColorMatrixFn* fn = nullptr; // null is the identity; the nodes live in the arena

    ColorMatrix() = default;
    ColorMatrix(uint32_t flags, ColorMatrixFn* fn) : flags(flags), fn(fn) {}
    ColorMatrix(const ColorMatrix& other, Heap& heap);

    void apply_transform(DisplayList::CachedTransform&) {}
    // A following colour matrix with the same flags runs after this one's functions.
    bool append(uint32_t other_id, const void* data);
    void roi(Rect&) const {}
    void dod(Rect& rect) const;
    bool commutes_with_clip() const { return true; }
    void color_info(ColorInfo& info) const;
    bool can_discard_color(bool& alpha_unchanged) const;
    bool can_render_inline() const { return true; }
    // The filter applied to an offscreen bitmap (FilterRender.cpp).
    void render(GXContext& context) const;
    // The GPU pass over rect of the target, reading the layer (source) at source_origin, in
    // the working colour space (FilterGPU.cpp); none when the filter draws nothing.
    std::optional<FilterDraw> gpu_draw(ColorSpace space, const Bounds& rect, Int2 source_origin,
                                       const Texture* source) const;
    Mixable can_mix(const ColorMatrix* other) const;
    // Colour-matrix filters never interpolate.
    void mix(float, const ColorMatrix*) {}
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder, Heap& heap);
    void print(SexpString& sexp, uint32_t flags) const;
};

struct LuminanceCurve {
    static constexpr uint32_t id = DisplayList::luminance_curve_filter;
    static constexpr uint32_t archive_field = 2;

    uint32_t flags = 0;
    Curve curve;
    Fill::Color color{half(1.0f), half(1.0f), half(1.0f), half(1.0f), half(0.0f), half(0.0f), std::nullopt};

    LuminanceCurve() = default;
    LuminanceCurve(uint32_t flags, const Curve& curve, const Fill::Color& color)
        : flags(flags), curve(curve), color(color) {}
    LuminanceCurve(const LuminanceCurve& other, Heap&) : LuminanceCurve(other) {}

    void apply_transform(DisplayList::CachedTransform&) {}
    bool append(uint32_t, const void*) { return false; }
    void roi(Rect&) const {}
    void dod(Rect&) const {}
    bool commutes_with_clip() const { return true; }
    void color_info(ColorInfo& info) const { info = color.color_info(); }
    bool can_discard_color(bool& alpha_unchanged) const {
        alpha_unchanged = true;
        return true;
    }
    bool can_render_inline() const { return true; }
    // The filter applied to an offscreen bitmap (FilterRender.cpp).
    void render(GXContext& context) const;
    // The GPU pass over rect of the target, reading the layer (source) at source_origin, in
    // the working colour space (FilterGPU.cpp); none when the filter draws nothing.
    std::optional<FilterDraw> gpu_draw(ColorSpace space, const Bounds& rect, Int2 source_origin,
                                       const Texture* source) const;
    Mixable can_mix(const LuminanceCurve* other) const;
    void mix(float t, const LuminanceCurve* other);
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder, Heap& heap);
    void print(SexpString& sexp, uint32_t flags) const;
};

struct RGBACurves {
    static constexpr uint32_t id = DisplayList::rgba_curves_filter;
    static constexpr uint32_t archive_field = 5;

    uint32_t flags = 0;
    Curve red = Curve::identity(), green = Curve::identity(), blue = Curve::identity(), alpha = Curve::identity();

    RGBACurves() = default;
    RGBACurves(const RGBACurves& other, Heap&) : RGBACurves(other) {}

    void apply_transform(DisplayList::CachedTransform&) {}
    bool append(uint32_t, const void*) { return false; }
    void roi(Rect&) const {}
    void dod(Rect&) const {}
    bool commutes_with_clip() const { return true; }
    void color_info(ColorInfo&) const {}
    bool can_discard_color(bool&) const { return true; }
    bool can_render_inline() const { return true; }
    // The filter applied to an offscreen bitmap (FilterRender.cpp).
    void render(GXContext& context) const;
    // The GPU pass over rect of the target, reading the layer (source) at source_origin, in
    // the working colour space (FilterGPU.cpp); none when the filter draws nothing.
    std::optional<FilterDraw> gpu_draw(ColorSpace space, const Bounds& rect, Int2 source_origin,
                                       const Texture* source) const;
    Mixable can_mix(const RGBACurves* other) const;
    void mix(float t, const RGBACurves* other);
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder, Heap& heap);
    void print(SexpString& sexp, uint32_t flags) const;
};

// The words "linear" / "non-linear" and "premultiplied" of colour-filter flags.
void print_color_flags(SexpString& sexp, uint32_t flags);
// Reads a boolean field into one flag bit.
void read_flag(ProtobufDecoder& decoder, ProtobufDecoder::Field field, uint32_t& flags, uint32_t bit);
void write_flag(ProtobufEncoder& encoder, uint32_t field, bool value);

} // namespace QX::Filter
