#pragma once

// Filters that need several passes over a layer on the GPU: a wide Gaussian blur and a
// distance field. Such a filter does not draw when its layer is filtered; it hands a
// renderer to the layer texture's filter group, which packs the renderers of many layers
// into shared scratch textures and calls each once per pass, ping-ponging between textures,
// until it reports that it is finished.
//
// A renderer draws each pass as one quad over its target rectangle: a render-state word
// (the blur or distance program, the shader variant in the fill bits) and a block of
// globals that the device's filter programs read. Nothing here knows the device; the
// device's filter group encodes the draws.

#include "color/ColorSpace.h"
#include "color/PixelFormat.h"
#include "gpu/Frame.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace QX::Filter {

struct Int2 {
    int32_t x = 0, y = 0;
    friend bool operator==(const Int2&, const Int2&) = default;
};

// One quad of a multipass filter: drawn over rect (target pixels), reading the source
// texture at slot 0 and the layer itself at slot 1 where the program needs it.
struct FilterDraw {
    RenderState state = 0;
    Bounds rect;
    // The globals as 40 words (the blur programs read all 160 bytes, the distance
    // programs the first 64).
    std::array<float, 40> globals{};
    const Texture* textures[2] = {nullptr, nullptr};
    void set_word(size_t i, uint32_t value) { std::memcpy(&globals[i], &value, 4); }
};

// The pass a renderer draws into.
class FilterTarget {
public:
    virtual ~FilterTarget() = default;
    virtual void draw(const FilterDraw& draw) = 0;
    // The pass's kind: draws into a pass of the second kind carry second_pass_kind_bit.
    uint32_t kind = 0;
    RenderState kind_bits() const { return kind == RenderPass::second_kind ? second_pass_kind_bit : 0; }
};

// Bit 0 of the group flags: the group asks for one more downsampling step.
inline constexpr uint32_t group_more_flag = 1;

class MultipassRenderer {
public:
    virtual ~MultipassRenderer() = default;
    // Draws pass pass_index into target at target_origin, reading source at source_origin;
    // true once the renderer has drawn its last pass. more: the group asks for one more
    // downsampling step (bit 0).
    virtual bool render(FilterTarget& target, uint32_t pass_index, Int2 target_origin, const Texture* source,
                        Int2 source_origin, uint32_t group_flags) = 0;
};

// ---- shader variants and state words ----
namespace BlurVariant {
enum : uint32_t {
    copy = 0, // one bilinear sample (2x downsampling, copies, the final upsampling)
    box4 = 1, // four bilinear samples at (+-1, +-1): 4x downsampling
    four_neighbours = 2,
    width_7 = 3,
    width_15 = 4,
    width_23 = 5,
    width_31 = 6,
    variable = 7,
};
}
inline constexpr RenderState blur_opaque_bit = RenderState(1) << 22;
inline constexpr RenderState blur_dither_bit = RenderState(1) << 23;
// Bits 24-27: the channels blurred (red, green, blue, alpha from the low bit); the others
// keep the pixel's own value.
inline constexpr unsigned blur_channels_shift = 24;
inline constexpr uint32_t blur_all_channels = 0xF, blur_alpha_channel = 0x8;
inline constexpr RenderState blur_state(uint32_t variant, uint32_t channels = blur_all_channels) {
    return Program::filter_blur | (RenderState(channels & 15) << blur_channels_shift) |
           (RenderState(variant & 15) << fill_state_shift);
}
inline constexpr uint32_t blur_channels(RenderState state) { return uint32_t(state >> blur_channels_shift) & 15; }
inline constexpr uint32_t blur_variant(RenderState state) { return uint32_t(state >> fill_state_shift) & 15; }

// A precomputed half kernel: eight bilinear taps, each offset from the centre and
// weighted so that the kernel applied once on each side sums to 1.
struct NarrowBlurKernel {
    float variance = -1;
    std::array<float, 8> weight{};
    std::array<float, 8> offset{};
    uint32_t width = 0;
    uint32_t variant = 0;

    // The Gaussian of the variance over at most reach pixels each side (and at most the 15
    // the taps span), its kept weights scaled to sum to 1.
    static NarrowBlurKernel construct(float variance, uint32_t reach = 15);
    // The kernels of sigma 3.5, 5.25 and 7, built once per process at first use.
    static const NarrowBlurKernel& max_kernel_15();
    static const NarrowBlurKernel& max_kernel_23();
    static const NarrowBlurKernel& max_kernel_31();
    // The distance field's smoothing: sigma 3.5 over 15 pixels, as the processor smooths
    // its direction gradients.
    static const NarrowBlurKernel& smoothing_kernel();
    // A shared kernel when the variance is within 0.01 of its own; else cache, rebuilt
    // unless it was built for exactly this variance.
    static const NarrowBlurKernel& get(float variance, NarrowBlurKernel& cache);
};

// The blur's parameters as the renderer takes them.
struct BlurSettings {
    float radius_x = 0, radius_y = 0;
    bool opaque = false;
    uint32_t quality = 0; // 1 narrow passes of sigma 3.5, 3 of 7 and high-quality steps, else 5.25
    bool has_crop = false;
    float crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0; // layer pixels
    static float narrow_radius(uint32_t quality) { return quality == 1 ? 3.5f : quality == 3 ? 7.0f : 5.25f; }
};

// A non-variable Gaussian blur over a pass: downsamples while eight or more narrow pass
// pairs would be needed, blurs with narrow kernels along x and y in turn, and draws the
// result back up to the full size.
class BlurRenderer final : public MultipassRenderer {
public:
    // size: the pass's size; crop_min and crop_max: the crop in pass pixels (0 and size
    // without one).
    BlurRenderer(const BlurSettings& settings, Int2 size, std::array<float, 2> crop_min, std::array<float, 2> crop_max);
    bool render(FilterTarget& target, uint32_t pass_index, Int2 target_origin, const Texture* source,
                Int2 source_origin, uint32_t group_flags) override;

    // Pass pairs of max_variance each that the variances need: 1 to 32.
    static int32_t pass_count(float variance_x, float variance_y, float max_variance);
    // The first scratch texture's size for the pass size.
    static Int2 first_texture_size(Int2 size, int32_t passes, bool high_quality);
    // The format its passes ping-pong in over a target of the format: floats over four
    // channels of bytes for a blur of four to seven pass pairs (drawn at the full size), so
    // that its passes round to a level once, as the processor's blur does, rather than each
    // to whole levels; 0 (the target's own) otherwise. With one, the group has the renderer
    // draw its result into the target once more.
    PixelFormat intermediate_format(PixelFormat target) const;

    int32_t passes() const { return passes_; }
    Int2 size() const { return size_; }
    std::array<float, 2> variance() const { return variance_; }
    std::array<float, 2> scale() const { return scale_; }

private:
    bool opaque_, high_quality_;
    std::array<float, 2> variance_;
    float max_variance_;
    int32_t passes_;
    Int2 size_, full_size_;
    std::array<float, 2> crop_min_, crop_max_;
    std::array<float, 2> scale_{1, 1};
    bool more_ = false, horizontal_ = true, upsampled_ = false;
    bool finished_ = false; // a call after the last pass copies the result into the target
    NarrowBlurKernel cache_;
};

// Whether a blur of these radii draws anything on the GPU.
inline bool blur_draws(float radius_x, float radius_y) { return !(radius_x < 0.25f && radius_y < 0.25f); }

// A blur whose strength varies over the pass with a mask: the mask's coverage at a pixel
// (0 to 1) times the blur's sigma is the sigma blurred with there. The renderer builds a
// pyramid of ever coarser copies of the pass in its scratch (the pass itself, then levels
// of half the size each, made from the one before by four neighbouring samples), and the
// group's composite draws each pixel from the two levels whose blur brackets its sigma,
// upsampled smoothly (a cubic B-spline) and mixed to the variance the sigma asks; sigmas
// below the first level's are blurred directly from the pass's pixels.
//
// The scratch holds the pass's copy at its top left and the levels below it, side by side:
// it needs an intermediate format (the group's binary subgroup), and each pass copies what
// is already made along, so that the last texture written holds it all.
class VariableBlurRenderer final : public MultipassRenderer {
public:
    // The coarsest level the pyramid goes to: blurs wider than its sigma are drawn with it.
    static constexpr uint32_t max_levels = 8;
    // mask: the mask's coverage over the pass (red of a one-channel texture, else alpha),
    // the pass's origin at mask_origin in it. crop_min and crop_max: the crop in pass
    // pixels (0 and size without one).
    VariableBlurRenderer(float sigma, bool opaque, Int2 size, std::array<float, 2> crop_min,
                         std::array<float, 2> crop_max, const Texture* mask, Int2 mask_origin);
    bool render(FilterTarget& target, uint32_t pass_index, Int2 target_origin, const Texture* source,
                Int2 source_origin, uint32_t group_flags) override;

    // The blur sigma, in pass pixels, of level k of the pyramid as the composite samples it
    // (0 for the pass's own pixels).
    static float level_sigma(uint32_t level);
    // The levels a blur of this sigma needs for a pass of this size: the first whose sigma
    // reaches it, at most max_levels and no level smaller than a pixel.
    static uint32_t level_count(float sigma, Int2 size);
    // The scratch the renderer needs for a pass of this size, and its format: the pass's
    // copy, the levels below it and a texel's margin right and below, which bilinear
    // samples at the edges touch.
    static Int2 scratch_size(Int2 size) { return {size.x + 1, size.y + (size.y + 1) / 2 + 1}; }
    static PixelFormat intermediate_format() { return 115; } // four half floats
    // Where level k lies in the scratch, and its size.
    Int2 level_origin(uint32_t level) const;
    Int2 level_size(uint32_t level) const;
    uint32_t levels() const { return levels_; }

private:
    float sigma_;
    bool opaque_;
    Int2 size_;
    std::array<float, 2> crop_min_, crop_max_;
    const Texture* mask_;
    Int2 mask_origin_;
    uint32_t levels_;
    bool built_ = false;
};

// The variable blur's sigma for the blur's radii (their mean), and whether it draws at all.
inline float variable_blur_sigma(float radius_x, float radius_y) { return 0.5f * (radius_x + radius_y); }
inline bool variable_blur_draws(float radius_x, float radius_y) { return 0.305f * (radius_x + radius_y) >= 0.5f; }

// ---- distance ----
namespace DistanceVariant {
enum : uint32_t {
    prepare = 0,
    constant = 1,
    seed = 2,
    jump = 3,
    last_jump = 4,
    normalise = 5,
    to_values = 6,
    final = 9,
    final_alpha = 10,
};
}
inline constexpr RenderState distance_state(uint32_t variant) {
    return Program::filter_distance | (RenderState(variant) << fill_state_shift);
}
inline constexpr uint32_t distance_variant(RenderState state) { return uint32_t(state >> fill_state_shift) & 15; }
// The seed pass takes the edges as they are (bit 4 of the variant field).
inline constexpr RenderState distance_exact_edges_bit = RenderState(1) << (fill_state_shift + 4);

// The distance filter's parameters as the renderer takes them (the flags word of the
// filter: format in bits 1-4, smoothing in 5-8, edge detection in 9-12).
struct DistanceSettings {
    float outer = 0, inner = 0;
    uint32_t flags = 0;
    static constexpr unsigned format_shift = 1, smoothing_shift = 5, edges_shift = 9;
    static constexpr uint32_t field_mask = 15;
    uint32_t format() const { return (flags >> format_shift) & field_mask; }
    uint32_t smoothing() const { return (flags >> smoothing_shift) & field_mask; }
    uint32_t edges() const { return (flags >> edges_shift) & field_mask; }
    // Nothing to measure: one constant pass.
    bool trivial() const { return format() == 0 && (edges() == 4 || (outer == 0 && inner == 0)); }
    // The field's scratch format.
    PixelFormat intermediate_format() const;
};

// The coverage's distance field by jump flooding: a seed pass measures the pixels on the
// edge, jump passes with halving steps carry the nearest edge to every pixel, then the
// field is normalised into the range, or turned into values, smoothed and encoded as a
// direction.
class DistanceRenderer final : public MultipassRenderer {
public:
    enum Stage : int32_t {
        seed = 2,
        jump = 3,
        normalise = 5,
        values = 6,
        smoothing_x = 7,
        smoothing_y = 8,
        final = 9,
        final_alpha = 10,
        done = 11,
    };
    // size: the pass's size. The first pass reads the layer itself (the group's source of
    // pass 0); the last draws back into it.
    DistanceRenderer(const DistanceSettings& settings, Int2 size);
    bool render(FilterTarget& target, uint32_t pass_index, Int2 target_origin, const Texture* source,
                Int2 source_origin, uint32_t group_flags) override;

    // k with 2^(k-1) < range <= 2^k, clamped to 2..12.
    static int32_t step_exponent(float range);
    float half() const { return half_; }
    int32_t stage() const { return stage_; }
    int32_t smoothing_passes() const { return passes_; }
    // The constants (a, b) that map a signed distance d to d x a + b.
    std::array<float, 2> range_constants() const;

private:
    FilterDraw base_draw(uint32_t variant, Int2 target_origin, Int2 source_origin, const Texture* source) const;
    DistanceSettings settings_;
    Int2 size_;
    float half_;
    int32_t passes_;
    int32_t stage_;
};

} // namespace QX::Filter
