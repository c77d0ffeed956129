#pragma once

// What the fields of a draw's state word mean to a pipeline: the shader function and its
// name, whether the blend needs the shader, which targets the draw writes, what it reads,
// and the signature of its custom function. FormattedRenderState adds the word that
// describes the pass's targets; the three words are the key of a device's pipelines, and
// print as a short text (runs of equal nibbles as letters and counts) in pipeline lists
// and diagnostics.

#include "gpu/Frame.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace QX {

// The fields of the state word (the program, coverage, fill and custom-function fields are
// read by gpu/Frame.h).
inline uint8_t state_function(RenderState state) { return state_program(state); }
// The draw is multiplied by the clip mask held in the coverage attachment.
inline bool has_clip_coverage(RenderState state) { return state & fill_flag_bit; }
// The draw targets the layer attachment instead of the colour attachment.
inline bool layer_attachment(RenderState state) { return state & second_pass_kind_bit; }
inline uint8_t state_blend_mode(RenderState state) { return uint8_t((state >> blend_mode_shift) & blend_mode_mask); }

// The function's name; "unknown" for the unused values 39-63.
const char* shader_function_name(uint8_t function);
inline const char* render_state_name(RenderState state) { return shader_function_name(state_function(state)); }

// The blend cannot be done by fixed-function blending: the shader reads the target.
bool uses_shader_blending(RenderState state);
bool reads_destination(RenderState state);
bool reads_color(RenderState state);
bool reads_layer(RenderState state);
bool reads_coverage(RenderState state);
bool reads_noise(RenderState state);
// The draw needs the transfer-function lookup tables; linear: the pass's colour space is.
bool reads_tables(RenderState state, bool linear);
// The shared uber pipeline can draw the state while its own pipeline is built.
bool uber_compatible(RenderState state);
// (custom id << 3) | the custom function's kind, or 0 for a state without one.
uint32_t custom_shader_signature(RenderState state);
bool can_discard_shape(RenderState state);
bool can_discard_alpha(RenderState state);
// Channel masks of the main target and of the other colour target: red 8, green 4,
// blue 2, alpha 1.
uint8_t dest_write_mask(RenderState state);
uint8_t other_dest_write_mask(RenderState state);

// What a draw reads (low byte) and writes (high byte), for ordering draws: the stencil,
// the colour target, the layer target, the accumulated coverage, the clip mask and depth.
namespace RenderResource {
enum : uint16_t { stencil = 1, color = 2, layer = 4, accumulated = 8, clip_mask = 16, depth = 32, all = 63 };
}
// depth_state: 0 none, 1 tested, 2 tested and written; stencil_state 0-7.
uint16_t render_mask(RenderState state, uint8_t depth_state, uint8_t stencil_state);
// A relative cost of drawing that many pixels with the state's program and blend mode.
int fill_rate(RenderState state, int pixel_count);
// Into a target that holds neither floats nor extended range, plus_lighter of the
// colour programs draws as additive.
void simplify_plus_lighter(RenderState& state, PixelFormat format);
// The ignore-alpha blend modes become their plain forms.
void disable_ignore_alpha_blend(RenderState& state);

// The bits of the format word: the pass's targets.
namespace FormatBit {
enum : uint32_t {
    has_coverage = 1u << 12,
    has_layer = 1u << 13,
    has_fb_read = 1u << 14,
    has_fn_table = 1u << 15,
    fill_alpha_only = 1u << 16,
    shape_alpha_only = 1u << 17,
    linear_color = 1u << 18,
    dest_alpha_only = 1u << 19,
};
} // namespace FormatBit
inline constexpr unsigned depth_stencil_shift = 10;
inline constexpr uint32_t color_format_mask = 0x3ff;

class FormattedRenderState {
public:
    FormattedRenderState() = default;
    // format: the format word (PassAttributes::format_word).
    FormattedRenderState(RenderState state, uint32_t format);
    FormattedRenderState(uint32_t word0, uint32_t word1, uint32_t word2) : words{word0, word1, word2} {}
    // Reads the text form: letters 'a'-'p' (or 'A'-'P'; any other character is 0), each
    // followed by an optional count (0 skips the letter), filling up to 24 nibbles.
    explicit FormattedRenderState(std::string_view text);

    uint32_t words[3] = {0, 0, 0};

    RenderState state() const { return RenderState(words[0]) | (RenderState(words[1]) << 32); }
    uint32_t format() const { return words[2]; }
    PixelFormat color_format() const { return words[2] & color_format_mask; }
    DepthStencilFormat depth_stencil() const { return DepthStencilFormat((words[2] >> depth_stencil_shift) & 3); }
    bool has(uint32_t format_bit) const { return words[2] & format_bit; }

    // The text form: the twelve bytes as 24 nibbles, low nibble first, each run of equal
    // nibbles as 'a' + value and its length when 2 or more ("a24" for all zeros).
    std::string formatted() const;
    // For diagnostics and pipeline lists: "id", "function", "color_format", and the other
    // fields when set.
    nlohmann::json description() const;

    friend bool operator==(const FormattedRenderState&, const FormattedRenderState&) = default;
};

struct FormattedRenderStateHash {
    size_t operator()(const FormattedRenderState& key) const {
        return std::hash<uint32_t>()(key.words[0] ^ (33 * key.words[2]));
    }
};

} // namespace QX
