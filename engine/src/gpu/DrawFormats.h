#pragma once

// The formats a draw carries from the code that queues it to the GPU programs that read
// it, each named once here: the fill keys of gradients, meshes and custom fills, the flags
// word of an image fill, the variants of the alpha and custom effects, the fill bits of a
// spill, the stencil modes and the bindings of the descriptor set every program sees. The
// display list encodes through these names and the programs decode through them, so a
// renumbering moves both sides together; glsl_format_defines() hands the programs the
// values their GLSL tests.

#include <cstdint>
#include <optional>
#include <string>

namespace QX {

// ---- path coverage ----

// The path programs' variant: 1 for a buffer of lines.
namespace PathVariant {
enum : uint32_t { line_buffer = 1 };
}

// What a paint over a path's coverage reads in the coverage target's green (its variant):
// the winding added up with exact shares at the edges, or for the distance codes the
// winding at the pixel's centre plus how near it lies to the path's edge, read as a ramp
// inwards, outwards or both ways; the even-odd bit reads the winding by that rule.
namespace CoverageCode {
enum : uint32_t { filled = 1, inner_distance = 2, outer_distance = 6, both_distances = 10, mask = 15, even_odd = 16 };
inline constexpr bool known(uint32_t code) {
    return code == filled || code == inner_distance || code == outer_distance || code == both_distances;
}
} // namespace CoverageCode

// ---- gradient and mesh fill keys ----

// How a gradient's or mesh's fill key starts: how its colours were mixed against the
// pass's encoding (bits 0-2), then the shader variant (bits 3-6). A gradient's key goes on
// with the form its stops take (bits 7-8), smooth stops (bit 9), stops bent by midpoints
// (bit 10), and straight stops mixed so and premultiplied after (bit 11).
namespace FillKey {
enum : uint32_t {
    mixed_in_other_encoding = 1u << 0, // linear against the sRGB curve, or the other way
    mixed_opaque = 1u << 1,            // with the above, alpha 1 over opaque colours
    mixed_in_oklab = 1u << 2,
    variant_shift = 3,
    variant_mask = 15u << variant_shift,
    form_shift = 7,
    form_mask = 3u << form_shift,
    smooth = 1u << 9,
    midpoint = 1u << 10,
    mixed_straight = 1u << 11,
    gradient_bits = (mixed_straight << 1) - 1,
};
} // namespace FillKey

// A gradient's fill key, field by field.
struct GradientKey {
    enum Kind : uint8_t { axial, radial, two_point_radial, conic, alpha };
    enum Edge : uint8_t { clamp, repeat, mirror, unclamped };
    // Two colours; a table of explicit locations, a longer one; evenly spaced stops.
    enum Form : uint8_t { two_colors, short_table, long_table, even_stops };
    // The variants by number: the kind and the edge mode. A conic gradient has no ends, and
    // a gradient map's parameter is clamped whatever its mode: theirs are the clamped ones.
    struct Variant {
        Kind kind;
        Edge edge;
    };
    static constexpr Variant variants[16] = {
        {axial, clamp},
        {axial, repeat},
        {axial, mirror},
        {radial, clamp},
        {radial, repeat},
        {radial, mirror},
        {conic, clamp},
        {axial, unclamped},
        {radial, unclamped},
        {two_point_radial, clamp},
        {two_point_radial, repeat},
        {two_point_radial, mirror},
        {two_point_radial, unclamped},
        {alpha, clamp},
        {alpha, repeat},
        {alpha, mirror},
    };

    Kind kind = axial;
    Edge edge = clamp;
    Form form = two_colors;
    bool smooth = false, midpoint = false;
    // The colours were mixed in the other encoding than the pass's, opaque ones with alpha 1,
    // or in the perceptual space.
    bool other_encoding = false, opaque = false, oklab = false;
    bool straight = false;

    // The edge mode the variants keep for the kind (see variants).
    static constexpr Edge kept_edge(Kind kind, Edge edge) {
        if (kind == conic || (kind == alpha && edge == unclamped)) return clamp;
        return edge;
    }
    uint32_t encode() const;
    // None for bits no gradient sets.
    static std::optional<GradientKey> decode(uint32_t fill);
    friend bool operator==(const GradientKey&, const GradientKey&) = default;
};

// A mesh's shader variant in its fill key: a grid of flat or smooth colours, separate
// triangles, or a strip of triangles over a grid.
enum MeshVariant : uint32_t { mesh_flat_grid, mesh_smooth_grid, mesh_triangles, mesh_triangle_grid };
inline constexpr uint32_t mesh_variant_key(MeshVariant variant) { return uint32_t(variant) << FillKey::variant_shift; }
// The variant of a mesh's fill key.
inline constexpr MeshVariant mesh_variant(uint32_t fill) {
    return MeshVariant((fill & FillKey::variant_mask) >> FillKey::variant_shift);
}
// The coverage state of a mesh's triangles that cover their pixels whole, which lets them
// replace the target's pixels.
inline constexpr uint32_t mesh_whole_coverage = 2;

// ---- custom fills and effects ----

// A custom fill's key: how many texture slots its function reads, dithering, and linear
// colour brought back to the target's sRGB curve. Four bits of the fill state.
namespace CustomFillKey {
enum : uint32_t { texture_count_mask = 3, dithered = 1u << 2, linear = 1u << 3, bits = 15 };
}

// A custom effect's variant (the coverage state of its draw): the texture slots its
// function reads (bits 0-1), dithering (bit 2) and the kind of a system function (3-5).
namespace CustomEffectVariant {
enum : uint32_t { texture_count_mask = 3, dithered = 1u << 2, system_kind_shift = 3, system_kind_mask = 7 };
}

// ---- alpha effects ----

// The alpha-effect program's variant: the colour component the effect reads (bits 0-1),
// the kind of effect (bits 2-4), and for glass where its distances come from: stored in
// the source rather than computed (bit 5), stored as bytes (bit 6), inverse (bit 7).
namespace AlphaEffectVariant {
enum Kind : uint32_t { threshold, one_sided_threshold, gradient, glass_highlight, glass_displacement };
enum : uint32_t {
    component_mask = 3,
    kind_shift = 2,
    kind_mask = 7u << kind_shift,
    stored_distances = 1u << 5,
    byte_distances = 1u << 6,
    inverse_distances = 1u << 7,
    glass_bits = stored_distances | byte_distances | inverse_distances,
};
inline constexpr uint32_t of_kind(Kind kind) { return uint32_t(kind) << kind_shift; }
inline constexpr uint32_t kind_of(uint32_t variant) { return (variant & kind_mask) >> kind_shift; }
} // namespace AlphaEffectVariant

// ---- image fills ----

// The flags word an image fill's globals start with, which is also its fill state: the
// kind in bits 0-2 (how the geometry terms after the flags read), quadratic filtering, how
// texels are converted into the pass's space, and how the colour is finished.
namespace ImageFlag {
enum Kind : uint32_t { plain = 0, clamped = 1, tiled = 2, projected = 4, nine_part = 5, nine_part_repeated = 6 };
enum : uint32_t {
    kind_mask = 0x7,
    quadratic = 1u << 3,
    conversion_shift = 4, // 3 bits, an ImageFlag::Conversion
    conversion_mask = 0x7u << conversion_shift,
    first_matrix = 1u << 7,
    second_matrix = 1u << 8,
    tone_map = 1u << 9,
    tinted = 1u << 10,
    splat_alpha = 1u << 11,
    opaque = 1u << 12,
    dither = 1u << 13,
};
// How texels are converted into the pass's space.
enum Conversion : uint32_t { no_conversion, curve_conversion, power_conversion };
inline constexpr uint32_t conversion_flags(Conversion conversion) { return conversion << conversion_shift; }
inline constexpr Conversion conversion_of(uint32_t flags) {
    return Conversion((flags & conversion_mask) >> conversion_shift);
}
// The bits that ask for the texels' conversion; with any of them the image's globals hold
// the conversion's record from byte conversion_record_offset.
inline constexpr uint32_t converting_bits = conversion_mask | first_matrix | second_matrix | tone_map;
inline constexpr uint32_t conversion_record_offset = 84;
} // namespace ImageFlag

// ---- spills ----

// The fill bits of a spill: entering a layer copies the colour target into the layer
// target; leaving it composites the layer back, dithered with the second bit.
namespace SpillFill {
enum : uint32_t { entering = 1, dithered = 2 };
}

// ---- stencil modes ----

// What a draw does with the stencil: the test, and what a pixel that passes it does to the
// stencil (failing pixels keep it). The reference is the pass's stencil reference.
namespace StencilMode {
enum : uint8_t {
    none = 0,            // no test
    mark = 1,            // every pixel takes the reference
    clear = 2,           // every pixel zeroes it
    equal = 3,           // drawn where it holds the reference
    equal_clear = 4,     // drawn where it holds the reference, which is zeroed
    not_equal = 5,       // drawn where it holds another value
    not_equal_clear = 6, // drawn where it holds another value, which is zeroed
    // Drawn where bit 0 holds the reference's, which sets bit 1.
    first_bit_marks_second = 7,
    count = 8,
};
inline constexpr bool writes(uint8_t mode) {
    return mode == mark || mode == clear || mode == equal_clear || mode >= not_equal_clear;
}
inline constexpr bool reads(uint8_t mode) { return mode >= equal; }
} // namespace StencilMode

// ---- descriptor bindings ----

// Bindings of the one descriptor set every program sees; pushed per draw.
namespace DescriptorBinding {
enum : uint32_t {
    parameters = 0,
    segments = 1,
    extra = 2,
    fill_globals = 3,
    gradient = 4,
    custom_globals = 5,
    custom_args = 6,
    custom_arrays = 7,
    textures = 8, // an array of the texture slots; bindings 9 and 10 are its other elements
    noise = 11,
    tables = 12,
    distance = 13,
    // The pass's coverage target, read at the pixel being drawn by the programs that paint
    // through the coverage; written only for their draws.
    coverage = 14,
    // What a draw reads of the pass's colour or layer target at its pixel: a copy of the
    // draw's rectangle of it, bound only for the draws that read one.
    target_copy = 15,
    count = 16,
};
} // namespace DescriptorBinding
// The texture slots of a pass (RenderPass::textures), and the one a program that blends
// with the backdrop reads it from.
inline constexpr uint32_t texture_slot_count = 3;
inline constexpr uint32_t backdrop_texture_slot = 1;
// The texture slots are one array binding: the bindings after its first are not bound.
inline constexpr bool inside_texture_array(uint32_t binding) {
    return binding > DescriptorBinding::textures && binding < DescriptorBinding::textures + texture_slot_count;
}

// The GLSL #define lines of the values above that programs test: QX_BINDING_*, the
// coverage codes (QX_COVERAGE_*), the image flags (QX_IMAGE_*), the gradient kinds, edges
// and forms (QX_GRADIENT_*).
const std::string& glsl_format_defines();

} // namespace QX
