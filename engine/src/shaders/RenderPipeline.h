#pragma once

// What a GPU pipeline is made of, worked out from a draw's state word and the attributes
// of the pass it draws into, with no GPU at hand: the shader function's vertex and
// fragment programs, the three colour targets (colour, coverage, layer) with their formats,
// write masks and fixed-function blending, the depth and stencil formats, the sample
// count, and the four constants every program of the pipeline is specialised with. A GPU
// back end builds its pipeline objects from these values; the depth, stencil and sampler
// tables give the per-draw fixed states it creates once.

#include "shaders/RenderStateWord.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace QX {

// Blend factors and operations by the values GPU interfaces give them.
enum class BlendFactor : uint8_t {
    zero = 0,
    one = 1,
    source_color = 2,
    one_minus_source_color = 3,
    source_alpha = 4,
    one_minus_source_alpha = 5,
    destination_color = 6,
    one_minus_destination_color = 7,
    destination_alpha = 8,
    one_minus_destination_alpha = 9,
};
enum class BlendOperation : uint8_t { add = 0, subtract = 1, reverse_subtract = 2, min = 3, max = 4 };

// Written where the shader does the blending: fixed-function blending is off.
inline constexpr uint8_t shader_blend_mode = 54;

struct BlendState {
    bool enabled = false;
    BlendOperation rgb_operation = BlendOperation::add, alpha_operation = BlendOperation::add;
    BlendFactor source_rgb = BlendFactor::one, source_alpha = BlendFactor::one;
    BlendFactor destination_rgb = BlendFactor::zero, destination_alpha = BlendFactor::zero;
    friend bool operator==(const BlendState&, const BlendState&) = default;
};

// Fixed-function blending of a blend mode (modes 1-24; copy, the modes from 25 and 54
// leave it off); with destination alpha only the target's colour channels hold alpha.
BlendState blend_state(uint8_t blend_mode, bool destination_alpha_only);

// Channel write masks.
namespace ColorMask {
enum : uint8_t { none = 0, alpha = 1, blue = 2, green = 4, red = 8, all = 15 };
}

// Colour targets of a pass: 0 the colour target, 1 the coverage target (two half-float
// channels), 2 the layer target.
inline constexpr unsigned color_target = 0, coverage_target = 1, layer_target = 2;
inline constexpr PixelFormat coverage_pixel_format = 65;

struct ColorAttachment {
    PixelFormat format = 0; // 0: the pass has no such target
    uint8_t write_mask = ColorMask::all;
    BlendState blend;
    friend bool operator==(const ColorAttachment&, const ColorAttachment&) = default;
};

// The attributes of a pass that pipelines depend on. All but the layer format and the
// sample count are the format word of the pipeline's key.
struct PassAttributes {
    PixelFormat color_format = 0;
    DepthStencilFormat depth_stencil = DepthStencilFormat::none;
    bool has_coverage = false, has_layer = false;
    bool has_fb_read = false, has_fn_table = false;
    bool fill_alpha_only = false, shape_alpha_only = false;
    bool linear_color = false, dest_alpha_only = false;
    // The layer target's format; 0 takes the colour format.
    PixelFormat layer_format = 0;
    uint8_t sample_count = 1;

    // A colour format of 1024 or more is a broken precondition ("invalid pixel format").
    uint32_t format_word() const;
    static PassAttributes from_format_word(uint32_t word);
    friend bool operator==(const PassAttributes&, const PassAttributes&) = default;
};

// A shader function's programs and its row of the uber pipeline's table.
struct ShaderKindInfo {
    const char* vertex_function;   // null: none
    const char* fragment_function; // null: none (the draw writes depth or stencil only)
    bool vertex_specialised, fragment_specialised;
    uint8_t uber_kind;
    uint16_t parameters[4];
    uint16_t p5, p6;
    uint8_t p7;
};
// The row of a function 0-37; null for any other.
const ShaderKindInfo* shader_kind_info(uint8_t function);

// The derived-state bits every program is handed with the key's words.
namespace DerivedState {
enum : uint32_t {
    shader_blending = 1u << 0,
    inverse_clip = 1u << 1,
    discard_shape = 1u << 2,
    discard_alpha = 1u << 3,
    unbounded_format = 1u << 4,
    float_format = 1u << 5,
    transfer_tables = 1u << 6,
};
}
uint32_t derived_state(const FormattedRenderState& key, bool shader_blending);

// What the uber pipeline's programs read to draw a state of another function.
struct UberGlobals {
    uint32_t state0, state1, format, derived;
    uint16_t parameters[4];
    uint16_t p5, p6;
    uint8_t p7;
};
UberGlobals uber_globals(const FormattedRenderState& key, uint32_t custom_value);
// The key of the uber pipeline that draws the state; function_pointers: the device links
// custom functions through tables.
FormattedRenderState uber_key(const FormattedRenderState& key, bool function_pointers);

struct PipelineDescription {
    FormattedRenderState key;
    uint8_t function = 0;
    const char* vertex_function = nullptr;
    const char* fragment_function = nullptr;
    // Specialised programs are built under their own names ("v" or "f" and the key's
    // text), with the constants below.
    std::string vertex_specialised_name, fragment_specialised_name;
    bool shader_blending = false;
    std::array<ColorAttachment, 3> color;
    PixelFormat depth_format = 0, stencil_format = 0;
    uint8_t sample_count = 1;
    // The pipeline takes custom functions linked in after it is built.
    bool adds_fragment_functions = false;
    // Constant 0 of every program: the three key words and the derived state.
    std::array<uint32_t, 4> constants{};
    // The custom function the fragment program calls (custom_shader_signature), or 0.
    uint32_t custom_signature = 0;
    std::string label;

    // The description of the state drawn into such a pass; none for a state no pipeline
    // draws: the client-callback function and unused ones, unknown blend modes, a pass
    // without a colour format, or a draw into a layer target the pass does not have.
    static std::optional<PipelineDescription> make(RenderState state, const PassAttributes& pass);
    // The last colour target the pipeline has, plus one.
    unsigned color_count() const;
};

// Fixed per-draw states, made once by a device and looked up by these numbers.
enum class CompareFunction : uint8_t { always, equal, not_equal, greater_equal };
enum class StencilOperation : uint8_t { keep, replace, zero };

struct StencilDescription {
    CompareFunction compare;
    StencilOperation pass; // stencil and depth failures keep
    uint8_t read_mask, write_mask;
    friend bool operator==(const StencilDescription&, const StencilDescription&) = default;
};
// Stencil states 0-7 (front and back faces alike); none for other values.
std::optional<StencilDescription> stencil_description(uint8_t stencil_state);

struct DepthDescription {
    CompareFunction compare;
    bool writes;
    friend bool operator==(const DepthDescription&, const DepthDescription&) = default;
};
// Depth states: 0 no test, 1 tested, 2 tested and written; none for other values.
std::optional<DepthDescription> depth_description(uint8_t depth_state);

enum class SamplerFilter : uint8_t { nearest, linear, third };
struct SamplerDescription {
    SamplerFilter filter;
    bool linear_mipmaps;
    bool normalized_coordinates;
    friend bool operator==(const SamplerDescription&, const SamplerDescription&) = default;
};
// Sampler states 1-5, every one clamped to edge; none for 0 (no sampler) and others.
std::optional<SamplerDescription> sampler_description(uint8_t sampler_state);

} // namespace QX
