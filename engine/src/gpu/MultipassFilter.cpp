#include "gpu/MultipassFilter.h"

#include "base/GaussianKernel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace QX::Filter {

namespace {

// The globals both programs share: the sampling scale (source pixels per target pixel),
// the offset from a target pixel to the source (source = target x scale + offset), and the
// clamp rectangle in source pixels.
enum Word : size_t {
    scale_x = 0,
    scale_y = 1,
    offset_x = 2,
    offset_y = 3,
    clamp_low_x = 4,
    clamp_low_y = 5,
    clamp_high_x = 6,
    clamp_high_y = 7,
    taps = 8,     // eight (x, y) pairs
    weights = 24, // eight weights
    parameter = 32,
    constant_a = 33,
    constant_b = 34,
    encoding_scale = 37, // of the direction the coloured formats write
    encoding_offset = 38,
};

void set_mapping(FilterDraw& draw, std::array<float, 2> scale, Int2 target_origin, Int2 source_origin) {
    draw.globals[scale_x] = scale[0];
    draw.globals[scale_y] = scale[1];
    draw.globals[offset_x] = float(source_origin.x) - float(target_origin.x) * scale[0];
    draw.globals[offset_y] = float(source_origin.y) - float(target_origin.y) * scale[1];
}

void set_clamp(FilterDraw& draw, Int2 source_origin, std::array<float, 2> low, std::array<float, 2> high) {
    draw.globals[clamp_low_x] = float(source_origin.x) + low[0] + 0.5f;
    draw.globals[clamp_low_y] = float(source_origin.y) + low[1] + 0.5f;
    draw.globals[clamp_high_x] = float(source_origin.x) + high[0] - 0.5f;
    draw.globals[clamp_high_y] = float(source_origin.y) + high[1] - 0.5f;
}

void set_taps(FilterDraw& draw, const NarrowBlurKernel& kernel, bool horizontal) {
    for (size_t k = 0; k < 8; ++k) {
        draw.globals[taps + 2 * k] = horizontal ? kernel.offset[k] : 0;
        draw.globals[taps + 2 * k + 1] = horizontal ? 0 : kernel.offset[k];
        draw.globals[weights + k] = kernel.weight[k];
    }
}

Bounds rect_at(Int2 origin, Int2 size) { return Bounds(origin.x, origin.y, size.x, size.y); }

int32_t round_up(float v) { return int32_t(std::ceil(v)); }

// A blur that needs this many narrow pass pairs or more at the full size is downsampled
// first. Seven pairs at the full size still draw the Gaussian itself, in passes that round
// only once (see intermediate_format), where a downsampled blur rounds each pass to whole
// levels and only comes close to it (a third of a level too bright on average at a sigma
// of 12 pixels); from eight on the passes' cost outweighs that.
constexpr int32_t first_downsampled_passes = 8;
// A blur of this many pairs or more at the full size rounds once (see intermediate_format).
constexpr int32_t rounded_once_passes = 4;
// Once downsampled, a blur that still needs this many pairs is downsampled again.
constexpr int32_t downsampled_passes = 4;
// The pairs from which a step downsamples by 4 rather than 2.
constexpr int32_t quartered_passes = 7;

// The variance still to blur, in pixels of a texture downsampled by factor, when variance
// was left at the size before. Averaging factor pixels into one (a box) and drawing the
// result back up with one bilinear sample per pixel blur too: at a total downsampling of F
// (2 or more) the box adds (F^2 - 1) / 12 pixels squared and the bilinear samples, over the
// F phases a pixel's centre falls at between two texels, F^2 / 6 + 1 / 12 on average, a
// quarter of a texel squared together. already: an earlier step has taken its quarter.
float downsampled_variance(float variance, float factor, bool already) {
    return (variance + (already ? 0.25f : 0.0f)) / (factor * factor) - 0.25f;
}

} // namespace

// ---- narrow kernels ----

NarrowBlurKernel NarrowBlurKernel::construct(float variance, uint32_t reach) {
    NarrowBlurKernel kernel;
    kernel.variance = variance;
    // The engine's Gaussian of this variance, as far as it reaches within the fifteen
    // pixels eight bilinear taps span (or the reach asked for); past them (wider than the
    // passes are planned) the kept taps are scaled to sum to 1 as the Gaussian's own reach
    // scales its weights.
    const double sigma = std::sqrt(std::max(double(variance), 0.0));
    std::array<double, 16> w{};
    const std::vector<double> taps = Gaussian::weights(sigma, std::min<long>(reach, 15));
    if (taps.empty()) {
        w[0] = 1;
    } else {
        const size_t kept = taps.size() / 2;
        double total = 0;
        for (double t : taps) total += t;
        for (size_t d = 0; d <= kept; ++d) w[d] = taps[kept + d] / total;
    }
    // The centre counts once on each side.
    w[0] *= 0.5;
    for (size_t k = 0; k < 8; ++k) {
        const double weight = w[2 * k] + w[2 * k + 1];
        if (weight <= 0) continue;
        kernel.weight[k] = float(weight);
        kernel.offset[k] = float(2.0 * double(k) + w[2 * k + 1] / weight);
    }
    if (kernel.weight[6] > 0 || kernel.weight[7] > 0) {
        kernel.width = 31;
        kernel.variant = BlurVariant::width_31;
    } else if (kernel.weight[4] > 0 || kernel.weight[5] > 0) {
        kernel.width = 23;
        kernel.variant = BlurVariant::width_23;
    } else if (kernel.weight[2] > 0 || kernel.weight[3] > 0) {
        kernel.width = 15;
        kernel.variant = BlurVariant::width_15;
    } else {
        kernel.width = 7;
        kernel.variant = BlurVariant::width_7;
    }
    return kernel;
}

const NarrowBlurKernel& NarrowBlurKernel::max_kernel_15() {
    static const NarrowBlurKernel kernel = construct(12.25f);
    return kernel;
}
const NarrowBlurKernel& NarrowBlurKernel::max_kernel_23() {
    static const NarrowBlurKernel kernel = construct(27.5625f);
    return kernel;
}
const NarrowBlurKernel& NarrowBlurKernel::max_kernel_31() {
    static const NarrowBlurKernel kernel = construct(49.0f);
    return kernel;
}

const NarrowBlurKernel& NarrowBlurKernel::smoothing_kernel() {
    static const NarrowBlurKernel kernel = construct(12.25f, 7);
    return kernel;
}

const NarrowBlurKernel& NarrowBlurKernel::get(float variance, NarrowBlurKernel& cache) {
    if (std::fabs(variance - 12.25f) <= 0.01f) return max_kernel_15();
    if (std::fabs(variance - 27.5625f) <= 0.01f) return max_kernel_23();
    if (std::fabs(variance - 49.0f) <= 0.01f) return max_kernel_31();
    if (cache.variance != variance) cache = construct(variance);
    return cache;
}

// ---- blur ----

int32_t BlurRenderer::pass_count(float variance_x, float variance_y, float max_variance) {
    const float needed = std::ceil(std::max(variance_x, variance_y) / max_variance - 0.001f);
    return int32_t(std::clamp(needed, 1.0f, 32.0f));
}

Int2 BlurRenderer::first_texture_size(Int2 size, int32_t passes, bool high_quality) {
    if (passes < first_downsampled_passes) return size;
    if (high_quality) return {(size.x + 1) >> 1, size.y};
    return {(size.x + 3) >> 2, (size.y + 3) >> 2};
}

PixelFormat BlurRenderer::intermediate_format(PixelFormat target) const {
    // Four floats: half floats would do, but as the software device writes them, a dozen
    // passes took a fifth of a level from every pixel. Up to three pairs the passes' own
    // rounding stays within the level the two renderers' pictures already differ by, and
    // they keep to the target's format (and its cost); from four they round once, at the
    // full size or downsampled: there the steps down, the narrow passes and the way back up
    // each rounded to whole levels, and a wide blur came out up to two levels from the
    // Gaussian, biased upwards, where in floats it keeps within one.
    constexpr PixelFormat four_floats = 125;
    if (passes_ < rounded_once_passes) return 0;
    switch (target) {
    case 70:
    case 71:
    case 80:
    case 81: return four_floats;
    default: return 0;
    }
}

BlurRenderer::BlurRenderer(const BlurSettings& settings, Int2 size, std::array<float, 2> crop_min,
                           std::array<float, 2> crop_max)
    : opaque_(settings.opaque), high_quality_(settings.quality == 3), variance_{settings.radius_x * settings.radius_x,
                                                                                settings.radius_y * settings.radius_y},
      max_variance_(BlurSettings::narrow_radius(settings.quality) * BlurSettings::narrow_radius(settings.quality)),
      passes_(pass_count(variance_[0], variance_[1], max_variance_)), size_(size), full_size_(size),
      crop_min_(crop_min), crop_max_(crop_max) {}

bool BlurRenderer::render(FilterTarget& target, uint32_t, Int2 target_origin, const Texture* source, Int2 source_origin,
                          uint32_t group_flags) {
    FilterDraw draw;
    draw.textures[0] = source;
    if (finished_) {
        // The finished result, drawn in an intermediate format, copied into the target.
        draw.state = blur_state(BlurVariant::copy) | target.kind_bits() | (opaque_ ? blur_opaque_bit : 0);
        set_mapping(draw, {1, 1}, target_origin, source_origin);
        set_clamp(draw, source_origin, {0, 0}, {float(full_size_.x), float(full_size_.y)});
        draw.rect = rect_at(target_origin, full_size_);
        target.draw(draw);
        return true;
    }
    set_clamp(draw, source_origin, crop_min_, crop_max_);
    if (passes_ == 0) {
        // Back up to the pass's full size: one bilinear sample per pixel.
        draw.state = blur_state(BlurVariant::copy) | target.kind_bits();
        set_mapping(draw, scale_, target_origin, source_origin);
        for (size_t k = 0; k < 4; ++k) draw.globals[weights + k] = 0.25f;
        draw.rect = rect_at(target_origin, full_size_);
        target.draw(draw);
        upsampled_ = finished_ = true;
        return true;
    }
    const bool downsampled = scale_[0] != 1 || scale_[1] != 1;
    if (passes_ >= (downsampled ? downsampled_passes : first_downsampled_passes) || more_) {
        std::array<float, 2> step{1, 1};
        uint32_t variant = BlurVariant::copy;
        if (high_quality_) {
            static constexpr float offsets[4] = {0, 1.9513265f, 3.9035668f, 5.8575673f};
            static constexpr float tap_weights[4] = {0.12671246f, 0.20945647f, 0.11824646f, 0.045584619f};
            step = horizontal_ ? std::array<float, 2>{0.5f, 1} : std::array<float, 2>{1, 0.5f};
            variant = BlurVariant::width_15;
            for (size_t k = 0; k < 4; ++k) {
                draw.globals[taps + 2 * k] = horizontal_ ? offsets[k] : 0;
                draw.globals[taps + 2 * k + 1] = horizontal_ ? 0 : offsets[k];
                draw.globals[weights + k] = tap_weights[k];
            }
            if (!horizontal_) {
                for (float& v : variance_) v = v * 0.25f - 2.56f;
            }
            horizontal_ = !horizontal_;
        } else if (passes_ >= downsampled_passes && passes_ < quartered_passes) {
            step = {0.5f, 0.5f};
            for (float& v : variance_) v = downsampled_variance(v, 2, scale_[0] != 1);
        } else if (passes_ >= quartered_passes) {
            step = {0.25f, 0.25f};
            variant = BlurVariant::box4;
            static constexpr float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
            for (size_t k = 0; k < 4; ++k) {
                draw.globals[taps + 2 * k] = corners[k][0];
                draw.globals[taps + 2 * k + 1] = corners[k][1];
                draw.globals[weights + k] = 0.25f;
            }
            for (float& v : variance_) v = downsampled_variance(v, 4, scale_[0] != 1);
        }
        draw.state = blur_state(variant) | target.kind_bits();
        set_mapping(draw, {1 / step[0], 1 / step[1]}, target_origin, source_origin);
        size_ = {round_up(float(size_.x) * step[0]), round_up(float(size_.y) * step[1])};
        for (size_t a = 0; a < 2; ++a) {
            crop_min_[a] = std::floor(crop_min_[a] * step[a]);
            crop_max_[a] = std::ceil(crop_max_[a] * step[a]);
            scale_[a] *= step[a];
        }
        draw.rect = rect_at(target_origin, size_);
        target.draw(draw);
        if (horizontal_) {
            passes_ = pass_count(std::max(variance_[0], 0.0f), std::max(variance_[1], 0.0f), max_variance_);
            more_ = group_flags & group_more_flag;
        }
        return false;
    }
    // A narrow blur along the pass's direction.
    // Each pass pair applies its share of what is left, so the passes add up to the whole.
    float& left = variance_[horizontal_ ? 0 : 1];
    const float v = std::max(left, 0.0f);
    const NarrowBlurKernel& kernel = NarrowBlurKernel::get((v - 0.001f) / float(passes_), cache_);
    left = v - v / float(passes_);
    draw.state = blur_state(kernel.variant) | target.kind_bits();
    set_mapping(draw, {1, 1}, target_origin, source_origin);
    set_taps(draw, kernel, horizontal_);
    if (!horizontal_) {
        --passes_;
        if (passes_ == 0 && opaque_) draw.state |= blur_opaque_bit;
    }
    horizontal_ = !horizontal_;
    draw.rect = rect_at(target_origin, size_);
    target.draw(draw);
    finished_ = passes_ == 0 && scale_[0] == 1 && scale_[1] == 1;
    return finished_;
}

// ---- distance ----

PixelFormat DistanceSettings::intermediate_format() const {
    // Four float channels: the field carries, besides the vector to the nearest edge,
    // whether the pixel itself is inside, which the last pass needs and cannot read from the
    // layer it writes into; and the smoothed values keep the small slopes whose direction
    // the coloured formats encode, which half floats flatten to nothing.
    return 125;
}

int32_t DistanceRenderer::step_exponent(float range) {
    if (!(range > 0)) return 2;
    int exponent = 0;
    const float mantissa = std::frexp(range, &exponent); // range = mantissa x 2^exponent, [0.5, 1)
    const int32_t k = mantissa == 0.5f ? exponent - 1 : exponent;
    return std::clamp(k, 2, 12);
}

DistanceRenderer::DistanceRenderer(const DistanceSettings& settings, Int2 size) : settings_(settings), size_(size) {
    const int32_t k = step_exponent(std::max(std::fabs(settings.outer), std::fabs(settings.inner)));
    half_ = std::ldexp(1.0f, k - 1);
    switch (settings.smoothing()) {
    case 1: passes_ = 0; break;
    case 3: passes_ = 2; break;
    case 4: passes_ = 3; break;
    default: passes_ = 1; break;
    }
    stage_ = settings.edges() == 4 ? smoothing_x : seed;
}

std::array<float, 2> DistanceRenderer::range_constants() const {
    if (settings_.outer == settings_.inner) return {1, 0.5f};
    const float a = 1 / (settings_.outer - settings_.inner);
    return {a, settings_.outer * a};
}

FilterDraw DistanceRenderer::base_draw(uint32_t variant, Int2 target_origin, Int2 source_origin,
                                       const Texture* source) const {
    FilterDraw draw;
    draw.textures[0] = source;
    set_mapping(draw, {1, 1}, target_origin, source_origin);
    set_clamp(draw, source_origin, {0, 0}, {float(size_.x), float(size_.y)});
    const std::array<float, 2> constants = range_constants();
    draw.globals[constant_a] = constants[0];
    draw.globals[constant_b] = constants[1];
    draw.state = distance_state(variant);
    draw.globals[parameter] = 1;
    draw.rect = rect_at(target_origin, size_);
    return draw;
}

bool DistanceRenderer::render(FilterTarget& target, uint32_t pass_index, Int2 target_origin, const Texture* source,
                              Int2 source_origin, uint32_t) {
    const bool alpha_is_distance = settings_.edges() == 4;
    const bool coloured = settings_.format() >= 1 && settings_.format() <= 4;
    const Stage last = alpha_is_distance ? final_alpha : coloured ? final : normalise;
    // After the smoothing passes, or straight after the field when there are none.
    const auto after_field = [&] { return passes_ > 0 ? smoothing_x : last; };
    FilterDraw draw;
    switch (stage_) {
    case seed:
        draw = base_draw(DistanceVariant::seed, target_origin, source_origin, source);
        if (settings_.edges() == 1) draw.state |= distance_exact_edges_bit;
        stage_ = jump;
        break;
    case jump:
        draw = base_draw(DistanceVariant::jump, target_origin, source_origin, source);
        draw.globals[parameter] = half_;
        half_ *= 0.5f;
        if (half_ <= 0.75f) stage_ = coloured ? values : last; // values next, or the end
        break;
    case values:
        // The field turned into values in the range (kept in red, smoothed in alpha).
        draw = base_draw(DistanceVariant::to_values, target_origin, source_origin, source);
        stage_ = after_field();
        break;
    case smoothing_x:
    case smoothing_y: {
        const bool horizontal = stage_ == smoothing_x;
        // The first pass of alpha taken as the distance reads the layer's alpha itself.
        if (alpha_is_distance && pass_index == 0) {
            draw = base_draw(DistanceVariant::prepare, target_origin, source_origin, source);
            stage_ = after_field();
            break;
        }
        draw = base_draw(0, target_origin, source_origin, source);
        // The values are smoothed in alpha; red keeps them as they are.
        draw.state = blur_state(NarrowBlurKernel::smoothing_kernel().variant, blur_alpha_channel);
        set_taps(draw, NarrowBlurKernel::smoothing_kernel(), horizontal);
        if (horizontal) {
            stage_ = smoothing_y;
        } else {
            --passes_;
            stage_ = passes_ > 0 ? smoothing_x : last;
        }
        break;
    }
    case normalise:
    case final:
    case final_alpha: {
        static constexpr float encodings[5][2] = {{0, 0}, {0.5f, 0.5f}, {-0.5f, 0.5f}, {1, 0}, {-1, 0}};
        const uint32_t format = std::min(settings_.format(), 4u);
        draw = base_draw(stage_ == normalise ? DistanceVariant::normalise
                         : stage_ == final   ? DistanceVariant::final
                                             : DistanceVariant::final_alpha,
                         target_origin, source_origin, source);
        draw.globals[encoding_scale] = encodings[format][0];
        draw.globals[encoding_offset] = encodings[format][1];
        stage_ = done;
        break;
    }
    default: return true;
    }
    draw.state |= target.kind_bits();
    target.draw(draw);
    // The last stage is drawn by the group's composite into the layer: the renderer is
    // finished with the scratch passes once that stage is next.
    return stage_ == last || stage_ == done;
}

// ---- variable blur ----

namespace {

// The composite's globals beyond the mapping and the clamp (which give the pass's copy in
// the scratch): the mask, the sigma, the pyramid.
enum VariableWord : size_t {
    mask_offset_x = 8, // mask texel = target pixel + offset
    mask_offset_y = 9,
    mask_in_red = 10,
    sigma_word = 11,
    level_count_word = 12,
    first_level = 13, // per level from 1: its origin in the scratch (source texels)
    target_origin_x = 29,
    target_origin_y = 30,
    pass_width = 31,
    pass_height = 32,
};
static_assert(first_level + 2 * VariableBlurRenderer::max_levels <= target_origin_x);

// Down one level: the level's variance in the level's own pixels is 0.75 (four bilinear
// samples a texel either side of the corner the pixel's centre maps to), and the cubic
// B-spline the composite upsamples with adds a third of a texel squared.
constexpr float downsample_variance = 0.75f, upsample_variance = 1.0f / 3;

} // namespace

float VariableBlurRenderer::level_sigma(uint32_t level) {
    if (level == 0) return 0;
    const float texel = std::ldexp(1.0f, int(level)); // level pixels in pass pixels
    // Each step adds its variance in the previous level's pixels.
    const float built = downsample_variance * (texel * texel - 1) / 3;
    return std::sqrt(built + upsample_variance * texel * texel);
}

uint32_t VariableBlurRenderer::level_count(float sigma, Int2 size) {
    uint32_t levels = 1;
    int32_t smallest = std::min(size.x, size.y);
    while (levels < max_levels && level_sigma(levels) < sigma && smallest > 2) {
        ++levels;
        smallest = (smallest + 1) / 2;
    }
    return levels;
}

VariableBlurRenderer::VariableBlurRenderer(float sigma, bool opaque, Int2 size, std::array<float, 2> crop_min,
                                           std::array<float, 2> crop_max, const Texture* mask, Int2 mask_origin)
    : sigma_(sigma), opaque_(opaque), size_(size), crop_min_(crop_min), crop_max_(crop_max), mask_(mask),
      mask_origin_(mask_origin), levels_(level_count(sigma, size)) {}

Int2 VariableBlurRenderer::level_size(uint32_t level) const {
    Int2 size = size_;
    for (uint32_t k = 0; k < level; ++k) size = {(size.x + 1) / 2, (size.y + 1) / 2};
    return size;
}

Int2 VariableBlurRenderer::level_origin(uint32_t level) const {
    if (level == 0) return {0, 0};
    // Below the pass's copy, each level right of the one before.
    Int2 origin{0, size_.y};
    for (uint32_t k = 1; k < level; ++k) origin.x += level_size(k).x;
    return origin;
}

bool VariableBlurRenderer::render(FilterTarget& target, uint32_t pass_index, Int2 target_origin, const Texture* source,
                                  Int2 source_origin, uint32_t) {
    const auto at = [](Int2 a, Int2 b) { return Int2{a.x + b.x, a.y + b.y}; };
    const auto copy = [&](Int2 origin, Int2 size, std::array<float, 2> low, std::array<float, 2> high) {
        FilterDraw draw;
        draw.textures[0] = source;
        draw.state = blur_state(BlurVariant::copy) | target.kind_bits();
        set_mapping(draw, {1, 1}, at(target_origin, origin), at(source_origin, origin));
        set_clamp(draw, at(source_origin, origin), low, high);
        draw.rect = rect_at(at(target_origin, origin), size);
        target.draw(draw);
    };
    if (built_) {
        // The composite into the pass: each pixel from the pyramid at its mask's sigma.
        FilterDraw draw;
        draw.textures[0] = source;
        draw.textures[1] = mask_;
        draw.state = blur_state(BlurVariant::variable) | target.kind_bits() | (opaque_ ? blur_opaque_bit : 0);
        set_mapping(draw, {1, 1}, target_origin, source_origin);
        set_clamp(draw, source_origin, crop_min_, crop_max_);
        draw.globals[mask_offset_x] = float(mask_origin_.x - target_origin.x);
        draw.globals[mask_offset_y] = float(mask_origin_.y - target_origin.y);
        draw.globals[mask_in_red] = mask_ && mask_->format == 10 ? 1.0f : 0.0f;
        draw.globals[sigma_word] = sigma_;
        draw.globals[level_count_word] = float(levels_);
        for (uint32_t level = 1; level <= levels_; ++level) {
            const Int2 origin = at(source_origin, level_origin(level));
            draw.globals[first_level + 2 * (level - 1)] = float(origin.x);
            draw.globals[first_level + 2 * (level - 1) + 1] = float(origin.y);
        }
        draw.globals[target_origin_x] = float(target_origin.x);
        draw.globals[target_origin_y] = float(target_origin.y);
        draw.globals[pass_width] = float(size_.x);
        draw.globals[pass_height] = float(size_.y);
        draw.rect = rect_at(target_origin, size_);
        target.draw(draw);
        return true;
    }
    // Every pass writes the whole of the renderer's scratch, so that no sample reads what
    // another user of the texture left there: the first the pass's pixels (outside them,
    // and outside the crop, its edge), the others what the pass before made.
    const Int2 scratch = scratch_size(size_);
    if (pass_index == 0) {
        copy({0, 0}, scratch, crop_min_, crop_max_);
        return false;
    }
    const uint32_t level = pass_index;
    copy({0, 0}, scratch, {0, 0}, {float(scratch.x), float(scratch.y)});
    // Level k from level k - 1: four samples a texel left, above, right and below of the
    // corner the pixel's centre falls on.
    const Int2 from = level_origin(level - 1), from_size = level_size(level - 1);
    const Int2 to = level_origin(level), to_size = level_size(level);
    FilterDraw draw;
    draw.textures[0] = source;
    draw.state = blur_state(BlurVariant::four_neighbours) | target.kind_bits();
    set_mapping(draw, {2, 2}, at(target_origin, to), at(source_origin, from));
    set_clamp(draw, at(source_origin, from), {0, 0}, {float(from_size.x), float(from_size.y)});
    static constexpr float neighbours[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    for (size_t k = 0; k < 4; ++k) {
        draw.globals[taps + 2 * k] = neighbours[k][0];
        draw.globals[taps + 2 * k + 1] = neighbours[k][1];
        draw.globals[weights + k] = 0.25f;
    }
    draw.rect = rect_at(at(target_origin, to), to_size);
    target.draw(draw);
    built_ = level == levels_;
    return built_;
}

} // namespace QX::Filter
