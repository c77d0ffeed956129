/*
 * Answers questions about a draw from the bits of its 64-bit render state alone: which targets and
 * tables it reads, which resources it writes, whether the shader must do the blending, and a rough
 * cost. The questions build on each other: the colour and layer tests split the destination test
 * by target, and that test falls back on the shader blending test. Two functions rewrite the blend
 * mode in place, so answers taken before such a rewrite may no longer hold after it. The last part
 * joins a state and a format word into a three-word key and converts that key to and from a short
 * run-length text and JSON.
 */
#include "shaders/RenderStateWord.h"

#include "base/BlendMode.h"
#include "base/Precondition.h"
#include "gpu/DrawFormats.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace QX {

namespace {

namespace F = Program;

// Indexed by function number, so the order must follow the numbering: 0 is uber and 38 is custom.
// The numeric sets further down, such as set_of({28, 29}), count by the same numbering.
constexpr const char* function_names[] = {
    "uber",
    "uber_resolve",
    "plane_color",
    "plane_image_stretch",
    "primitive_coverage",
    "primitive_color",
    "primitive_gradient",
    "primitive_image",
    "primitive_custom",
    "mask_accumulate",
    "mask_coverage",
    "mask_color",
    "mask_gradient",
    "mask_image",
    "stroke_lines",
    "stroke_joins",
    "stroke_particles",
    "accumulator_coverage",
    "accumulator_color",
    "accumulator_gradient",
    "accumulator_mesh_gradient",
    "accumulator_image",
    "accumulator_custom",
    "path_edges",
    "path_interior",
    "path_exterior",
    "path_distance",
    "mesh_gradient_depth",
    "filter_color",
    "filter_custom",
    "filter_blur",
    "filter_distance",
    "resolve_color",
    "resolve_sample",
    "resolve_inplace",
    "spill",
    "alpha_effect",
    "custom_effect",
    "custom",
};

// Bit n of a set of functions or blend modes.
constexpr uint64_t set_of(std::initializer_list<unsigned> values) {
    // Members must be below 64, since a larger shift of a 64-bit value is undefined.
    uint64_t set = 0;
    for (unsigned v : values) set |= uint64_t(1) << v;
    return set;
}
// Both ends are included: range_of(11, 13) sets bits 11, 12 and 13, which is 0x3800. A first above
// last gives the empty set.
constexpr uint64_t range_of(unsigned first, unsigned last) {
    uint64_t set = 0;
    for (unsigned v = first; v <= last; ++v) set |= uint64_t(1) << v;
    return set;
}
// The bound is tested before the shift, so a value of 64 or more is simply not a member and never
// causes an undefined shift.
constexpr bool in(uint64_t set, unsigned value) { return value < 64 && ((set >> value) & 1); }

// Blend modes that fixed-function blending cannot combine with fractional coverage: copy,
// clear, source_in, source_out, dest_in, dest_atop, exclusion, maximum, minimum.
constexpr uint64_t partial_coverage_modes = set_of({0, 1, 3, 4, 7, 9, 14, 15, 16});
// accumulator_coverage is left out here because it produces clip coverage rather than colour; the
// next set adds it back for the discard tests.
constexpr uint64_t accumulators = range_of(F::accumulator_color, F::accumulator_custom);
constexpr uint64_t accumulator_or_spill = range_of(F::accumulator_coverage, F::accumulator_custom) | set_of({F::spill});

// Sub-fields: coverage bits C[first..first+count) and fill bits F[first..first+count).
uint32_t c_bits(RenderState state, unsigned first, unsigned count) {
    // Example: with coverage bits 0b101100, first 2 and count 3 give 0b011, which is 3. The count
    // must stay below 32 for the mask to be valid.
    return (state_coverage(state) >> first) & ((1u << count) - 1);
}
uint32_t f_bits(RenderState state, unsigned first, unsigned count) {
    return (state_fill(state) >> first) & ((1u << count) - 1);
}

// A primitive's second draw over its solid interior, or a coverage without partial pixels.
bool primitive_is_solid(RenderState state) {
    // One of three encodings is enough: coverage bits 0-3 equal to 1, bit 8 set, or bits 4-5 equal
    // to 1.
    return c_bits(state, 0, 4) == 1 || c_bits(state, 8, 1) || c_bits(state, 4, 2) == 1;
}

// Nibble i is bits 4 * (i % 8) and up of word i / 8, lowest first: nibble 9 is the high half of
// byte 0 of word 1, so bits 4-7. The text parser fills nibbles in this same order, which is what
// makes the text form round-trip.
uint8_t nibble(const uint32_t (&words)[3], unsigned i) {
    const uint32_t byte = (words[i / 8] >> (8 * ((i / 2) % 4))) & 0xff;
    return uint8_t((i & 1) ? byte >> 4 : byte & 15);
}

} // namespace

// A number past the table gives "unknown" rather than null, so the result can be used as a string
// without a check.
const char* shader_function_name(uint8_t function) {
    return function < std::size(function_names) ? function_names[function] : "unknown";
}

// The tests go from strongest to weakest and their order matters: a function settled early ignores
// its blend mode, and the exemptions for solid coverage count only once clip coverage has been
// ruled out.
bool uses_shader_blending(RenderState state) {
    const uint8_t k = state_function(state);
    const uint8_t b = state_blend_mode(state);
    // Of these six only uber blends in the shader; the other five answer false even for multiply
    // and the modes after it.
    if (in(set_of({0, 1, 2, 3, 30, 31}), k)) return k == F::uber;
    if (b >= uint8_t(BlendMode::multiply)) return true;
    // The two intersect modes are not among the partial coverage modes, so without this test
    // accumulators would fall through to false.
    if ((b == uint8_t(BlendMode::clip_intersect) || b == uint8_t(BlendMode::clip_intersect_inverse)) &&
        in(accumulators, k))
        return true;
    const bool partial = in(partial_coverage_modes, b);
    // Must come before the solid tests: clip coverage can make even a solid primitive fractional,
    // so a solid source_in draw needs shader blending when clipped and not otherwise.
    if (has_clip_coverage(state) || k == F::custom) return partial;
    if (in(set_of({2, 3, 9, 14, 15, 16}) | range_of(23, 37), k)) return false;
    if (k >= F::primitive_coverage && k <= F::primitive_custom) return primitive_is_solid(state) ? false : partial;
    // The value 2 in the low two coverage bits exempts an accumulator, as primitive_is_solid does
    // a primitive.
    if (in(accumulators, k)) return c_bits(state, 0, 2) == 2 ? false : partial;
    if (k >= 39) return false;
    // What is left is mask_coverage to mask_image and accumulator_coverage, for which the blend
    // mode alone decides.
    return partial;
}

// The filters and resolves listed first read the target whatever their blend mode. The blur and
// distance filters depend on the operation in fill bits 0-3 and return here, because the shader
// blending test answers false for both.
bool reads_destination(RenderState state) {
    const uint8_t k = state_function(state);
    if (in(set_of({0, 1, 28, 29, 32, 34}), k)) return true;
    if (k == F::filter_blur) return f_bits(state, 0, 4) == 7;
    if (k == F::filter_distance) return in(set_of({0, 1, 5, 6, 10}), f_bits(state, 0, 4));
    return uses_shader_blending(state);
}

// A spill with fill bit 0 set reads the colour target even when it draws into the layer, so it is
// tested before the attachment. The layer test below mirrors this for a clear bit.
bool reads_color(RenderState state) {
    if (state_function(state) == F::spill && f_bits(state, 0, 1)) return true;
    if (layer_attachment(state)) return false;
    return reads_destination(state);
}

bool reads_layer(RenderState state) {
    if (state_function(state) == F::spill && !f_bits(state, 0, 1)) return true;
    return layer_attachment(state) && reads_destination(state);
}

// Blur operation 7 is also the only blur that reads the destination; render_mask repeats the same
// condition and must change with this one.
bool reads_coverage(RenderState state) {
    const uint8_t k = state_function(state);
    return has_clip_coverage(state) || k == F::uber || (k >= F::accumulator_coverage && k <= F::accumulator_custom) ||
           (k == F::filter_blur && f_bits(state, 0, 4) == 7);
}

// The flag sits at a different bit for each family of functions, so the function has to be known
// before the bit means anything. Uber, uber_resolve and the gradients answer true without looking
// at a flag.
bool reads_noise(RenderState state) {
    const uint8_t k = state_function(state);
    if (in(set_of({0, 1, 6, 12, 19, 20}), k)) return true;
    if (in(set_of({3, 7, 13, 21}), k)) return f_bits(state, 13, 1);
    if (in(set_of({8, 22}), k)) return f_bits(state, 2, 1);
    if (in(set_of({28, 29}), k)) return f_bits(state, 4, 1);
    if (k == F::filter_blur) return f_bits(state, 5, 1);
    if (k >= F::resolve_color && k <= F::resolve_inplace) return f_bits(state, 7, 1);
    if (k == F::spill) return f_bits(state, 1, 1);
    if (k == F::alpha_effect) return c_bits(state, 2, 3) == 2;
    if (k == F::custom_effect) return c_bits(state, 2, 1);
    return false;
}

// The linear argument matters only to the image functions; the others decide from their own bits.
bool reads_tables(RenderState state, bool linear) {
    const uint8_t k = state_function(state);
    if (k <= F::uber_resolve) return true;
    if (in(set_of({6, 12, 19, 20}), k)) return f_bits(state, 0, 1);
    if (in(set_of({8, 22}), k)) return f_bits(state, 3, 1);
    if (k == F::filter_color) return f_bits(state, 1, 1);
    if (k >= F::resolve_color && k <= F::resolve_inplace)
        return f_bits(state, 0, 3) == 1 || f_bits(state, 3, 3) == 1 || c_bits(state, 0, 3) == 1;
    if (k == F::alpha_effect) return c_bits(state, 2, 3) == 2 && f_bits(state, 0, 1);
    if (in(set_of({3, 7, 13, 21}), k)) {
        // With t and u both 0, tables are needed only when the target is not linear. With t 1 and
        // u 2 they are likewise needed only when it is not linear, and with t 1 and u 0 not at
        // all. A t of 2 or more needs them in each case.
        const uint32_t t = f_bits(state, 4, 3), u = f_bits(state, 7, 3);
        if (t == 0) return !(u == 0 && linear);
        if (t == 1) return u != 0 && !linear;
        return true;
    }
    return false;
}

// Uber and uber_resolve are excluded because they are themselves the general programs. A
// resolve_sample state is excluded when coverage bit 1 or 2 is set.
bool uber_compatible(RenderState state) {
    const uint8_t k = state_function(state);
    if (k < 2 || k == F::custom) return false;
    return !(k == F::resolve_sample && (c_bits(state, 1, 1) || c_bits(state, 2, 1)));
}

// Multiplying by 8 leaves three low bits to tell uses of one function apart. For id 5, a primitive
// or accumulator gives 40, a filter 41, and an effect whose coverage bits 3-5 hold 2 gives 42.
uint32_t custom_shader_signature(RenderState state) {
    const uint32_t id = state_custom_id(state);
    switch (state_function(state)) {
    case F::primitive_custom:
    case F::accumulator_custom: return id * 8;
    case F::filter_custom: return id * 8 + 1;
    case F::custom_effect: return id * 8 + c_bits(state, 3, 3);
    default: return 0;
    }
}

// The blend mode must allow discarding, and accumulators and spill are barred even when it does;
// the alpha test below follows the same rule.
bool can_discard_shape(RenderState state) {
    return may_discard_shape(state_blend_mode(state)) && !in(accumulator_or_spill, state_function(state));
}

bool can_discard_alpha(RenderState state) {
    return may_discard_alpha(state_blend_mode(state)) && !in(accumulator_or_spill, state_function(state));
}

// Only a blur carries its own channel mask, in fill bits 6-9; a mask of 0 there writes no channel.
uint8_t dest_write_mask(RenderState state) {
    return state_function(state) == F::filter_blur ? uint8_t(f_bits(state, 6, 4)) : 15;
}

uint8_t other_dest_write_mask(RenderState state) {
    const uint8_t k = state_function(state);
    return k == F::uber || (k == F::spill && !f_bits(state, 0, 1)) ? 15 : 0;
}

// Packs reads in the low byte and writes in the high byte. The function first sets its natural
// reads and writes, the blend mode may then redirect the writes, and last the written resources
// are added to the reads unless the mode replaces them. T is the target the draw is attached to,
// layer or colour.
uint16_t render_mask(RenderState state, uint8_t depth_state, uint8_t stencil_state) {
    const uint8_t k = state_function(state);
    const uint8_t b = state_blend_mode(state);
    const bool clip = has_clip_coverage(state);
    const uint8_t T = layer_attachment(state) ? RenderResource::layer : RenderResource::color;
    uint8_t reads = 0, writes = 0;
    if (depth_state >= 1) reads |= RenderResource::depth;
    if (depth_state >= 2) writes |= RenderResource::depth;
    if (StencilMode::writes(stencil_state)) writes |= RenderResource::stencil;
    if (StencilMode::reads(stencil_state)) reads |= RenderResource::stencil;
    const auto clipped = [&](uint8_t extra) {
        if (clip) reads |= extra;
    };
    // Uber can stand for other functions, so it claims each resource both ways, whatever the
    // depth, stencil and blend mode.
    if (k <= F::uber_resolve) return RenderResource::all | (RenderResource::all << 8);
    if (in(set_of({2, 3, 33}), k)) {
        writes |= T;
    } else if (k == F::primitive_coverage || k == F::mask_coverage) {
        writes |= RenderResource::clip_mask;
    } else if (k >= F::primitive_color && k <= F::primitive_custom) {
        writes |= T;
        // Pixels covered in part keep some of the old target, so it is read even under copy, for
        // which the last step adds no read.
        if (!primitive_is_solid(state)) reads |= T;
        // Clipping needs the old target as well as the mask, for the same reason as partial
        // coverage.
        clipped(T | RenderResource::clip_mask);
    } else if (in(set_of({9, 14, 15, 16, 24, 25, 26}), k)) {
        writes |= RenderResource::accumulated;
    } else if (in(range_of(11, 13) | range_of(36, 38), k)) {
        writes |= T;
        clipped(T | RenderResource::clip_mask);
    } else if (k == F::accumulator_coverage) {
        reads |= RenderResource::accumulated;
        // Folds the accumulated coverage into the clip mask, so the colour target is untouched.
        writes |= RenderResource::accumulated | RenderResource::clip_mask;
    } else if (in(accumulators, k)) {
        reads |= RenderResource::accumulated;
        clipped(T | RenderResource::clip_mask);
        writes |= T | RenderResource::accumulated;
    } else if (k == F::filter_color || k == F::filter_custom) {
        reads |= T;
        writes |= T;
        clipped(RenderResource::clip_mask);
    } else if (k == F::filter_blur) {
        writes |= T;
        if (f_bits(state, 0, 4) == 7) reads |= T | RenderResource::clip_mask;
    } else if (k == F::filter_distance) {
        writes |= T;
        if (in(set_of({0, 1, 5, 6, 10}), f_bits(state, 0, 4))) reads |= T;
    } else if (k == F::resolve_color) {
        reads |= T;
    } else if (k == F::resolve_inplace) {
        reads |= T;
        writes |= T;
    } else if (k == F::spill) {
        writes |= T;
        reads |= f_bits(state, 0, 1) ? RenderResource::color : RenderResource::layer;
        clipped(RenderResource::clip_mask);
    }
    switch (BlendMode(b)) {
    case BlendMode::clip_copy:
    case BlendMode::clip_intersect:
    case BlendMode::clip_copy_inverse:
    case BlendMode::clip_intersect_inverse:
        // The clip modes send the result to the clip mask instead of the target; other writes,
        // such as accumulated coverage or depth, stay.
        if (writes & T) writes = uint8_t((writes & ~T) | RenderResource::clip_mask);
        break;
    case BlendMode::accum_copy:
        if (writes & (T | RenderResource::clip_mask)) {
            // Colour and clip writes become one accumulated write, while depth and stencil writes
            // are kept.
            writes = uint8_t((writes & ~(T | RenderResource::accumulated | RenderResource::clip_mask)) |
                             RenderResource::accumulated);
            // Returns before writes are added to the reads: an unclipped mask_color draw in this
            // mode, with no depth or stencil, writes the accumulated resource and reads nothing.
            return uint16_t(reads | (writes << 8));
        }
        break;
    default: break;
    }
    const bool keeps_reads = b == uint8_t(BlendMode::copy) || b == uint8_t(BlendMode::clear) ||
                             b == uint8_t(BlendMode::clip_copy) || b == uint8_t(BlendMode::clip_copy_inverse);
    // Blending needs what is already there, so an unclipped solid primitive_color in source_over
    // reads and writes T, while in copy it only writes T. Stencil is left out because its reads
    // were settled by StencilMode::reads above.
    if (!keeps_reads) reads |= writes & ~RenderResource::stencil;
    return uint16_t(reads | (writes << 8));
}

// Cost per pixel is the function's cost plus the blend mode's: primitive_color (5) with multiply
// (2) over 100 pixels gives 700. The function table is indexed by function number and must grow
// with the name table; a number beyond it costs 0.
int fill_rate(RenderState state, int pixel_count) {
    static constexpr uint8_t function_costs[] = {50, 50, 1,  2, 5, 5,  10, 10, 55, 1,  1, 1, 6, 6, 2, 2, 2, 1,  1, 6,
                                                 5,  6,  55, 0, 1, 10, 5,  5,  2,  52, 5, 0, 1, 1, 5, 1, 5, 55, 10};
    // Blend modes from multiply on; the fixed-function ones cost nothing.
    static constexpr uint8_t blend_costs[] = {2,  20, 10, 10, 20, 20, 20, 20, 10, 10, 10, 40, 40, 40, 40,
                                              10, 10, 20, 2,  5,  10, 10, 2,  2,  2,  2,  0,  0,  5};
    const uint8_t k = state_function(state);
    const uint8_t b = state_blend_mode(state);
    const int function_cost = k < std::size(function_costs) ? function_costs[k] : 0;
    const uint8_t first_costly = uint8_t(BlendMode::multiply);
    // The lower bound is checked first, so modes before multiply never give a negative index.
    const int blend_cost =
        b >= first_costly && b - first_costly < int(std::size(blend_costs)) ? blend_costs[b - first_costly] : 0;
    return (blend_cost + function_cost) * pixel_count;
}

// Swaps in plain addition where the target's own clamping gives the same limit. Float and extended
// formats can hold values above 1, so they keep plus_lighter, as do functions outside the colour
// set.
void simplify_plus_lighter(RenderState& state, PixelFormat format) {
    if (state_blend_mode(state) != uint8_t(BlendMode::plus_lighter)) return;
    const uint64_t colour_programs = range_of(5, 8) | range_of(11, 13) | accumulators | set_of({35, 36, 37});
    if (!in(colour_programs, state_function(state))) return;
    if (pixel_format_traits(format).flags & (pixel_float | pixel_extended)) return;
    // The old mode is cleared before the new one is ORed in; otherwise the bits of both would mix.
    state = (state & ~(blend_mode_mask << blend_mode_shift)) | blend_bits(uint8_t(BlendMode::additive));
}

// Modes without an ignore-alpha form return early, so plain is always assigned by the time it is
// used.
void disable_ignore_alpha_blend(RenderState& state) {
    BlendMode plain;
    switch (BlendMode(state_blend_mode(state))) {
    case BlendMode::plus_lighter_ignore_alpha: plain = BlendMode::plus_lighter; break;
    case BlendMode::plus_darker_ignore_alpha: plain = BlendMode::plus_darker; break;
    case BlendMode::subtract_s_ignore_alpha: plain = BlendMode::subtract_s; break;
    default: return;
    }
    state = (state & ~(blend_mode_mask << blend_mode_shift)) | blend_bits(uint8_t(plain));
}

// The low half of the state comes first, the custom id and other high bits second, the format word
// last.
FormattedRenderState::FormattedRenderState(RenderState state, uint32_t format)
    : words{uint32_t(state), uint32_t(state >> 32), format} {}

// Reads letters a-p or A-P as nibbles 0-15, each with an optional repeat count: "b2a22" sets
// nibbles 0 and 1 to 1, so the first word is 0x11. Any other character stands for a zero nibble,
// and a count of 0 adds nothing. Reading stops at 24 nibbles, at a null character or at the end of
// the text.
FormattedRenderState::FormattedRenderState(std::string_view text) {
    unsigned filled = 0;
    size_t i = 0;
    while (filled < 24 && i < text.size() && text[i] != '\0') {
        const char c = text[i++];
        uint32_t value = 0;
        if (c >= 'a' && c <= 'p') value = uint32_t(c - 'a');
        if (c >= 'A' && c <= 'P') value = uint32_t(c - 'A');
        uint32_t count = 1;
        if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            count = 0;
            // Counts past the 24 nibbles only fill up to the end.
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                // Limiting after each digit keeps the count at 249 or less before the limit, so a
                // long row of digits cannot overflow it.
                count = std::min<uint32_t>(count * 10 + uint32_t(text[i] - '0'), 24);
                ++i;
            }
        }
        // Nibbles are ORed in, so the words have to start at zero; a short text leaves the
        // remaining nibbles untouched.
        for (uint32_t n = 0; n < count && filled < 24; ++n, ++filled) words[filled / 8] |= value << (4 * (filled % 8));
    }
}

// Writes lowercase letters, with a count only for runs of two or more, so equal keys give equal
// text. A key of all zero nibbles becomes "a24".
std::string FormattedRenderState::formatted() const {
    std::string text;
    unsigned i = 0;
    while (i < 24) {
        const uint8_t value = nibble(words, i);
        unsigned run = 1;
        while (i + run < 24 && nibble(words, i + run) == value) ++run;
        text += char('a' + value);
        if (run >= 2) text += std::to_string(run);
        i += run;
    }
    // 24 nibbles never need more than 24 characters: a run of one is one letter, a run of
    // two or more at most as many characters as nibbles.
    if (text.size() + 1 >= 26) precondition_failure("internal error");
    return text;
}

// Fields that are zero are left out, so a missing blend_mode means mode 0 and not an unknown one.
nlohmann::json FormattedRenderState::description() const {
    nlohmann::json d = nlohmann::json::object();
    const RenderState s = state();
    d["id"] = formatted();
    d["function"] = render_state_name(s);
    const char* format_name = pixel_format_name(color_format());
    // A format without a name is written as its number, so the type of this field can be integer
    // or string.
    if (std::strcmp(format_name, "<unknown>") == 0) {
        d["color_format"] = color_format();
    } else {
        d["color_format"] = format_name;
    }
    // The custom id lies above the low six bits of the second word, so a value below 64 means id
    // 0.
    if (words[1] >= 64) d["custom_id"] = words[1] >> 6;
    if (const uint8_t blend = state_blend_mode(s)) d["blend_mode"] = blend_name(BlendMode(blend));
    if (state_coverage(s)) d["coverage_state"] = state_coverage(s);
    if (state_fill(s)) d["fill_state"] = state_fill(s);
    std::vector<std::string> flags;
    if (has_clip_coverage(s)) flags.emplace_back("has_clip_coverage");
    if (layer_attachment(s)) flags.emplace_back("layer_attachment");
    constexpr std::pair<uint32_t, const char*> format_flags[] = {
        {FormatBit::has_coverage, "has_coverage"},       {FormatBit::has_layer, "has_layer"},
        {FormatBit::has_fb_read, "has_fb_read"},         {FormatBit::has_fn_table, "has_fn_table"},
        {FormatBit::fill_alpha_only, "fill_alpha_only"}, {FormatBit::shape_alpha_only, "shape_alpha_only"},
        {FormatBit::linear_color, "linear_color"},       {FormatBit::dest_alpha_only, "dest_alpha_only"},
    };
    for (const auto& [bit, name] : format_flags)
        if (has(bit)) flags.emplace_back(name);
    if (!flags.empty()) {
        // Sorting by name keeps the output the same if the order of the tests or of the table
        // changes.
        std::sort(flags.begin(), flags.end());
        d["flags"] = flags;
    }
    return d;
}

} // namespace QX
