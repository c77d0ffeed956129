#include "gpu/vulkan/Programs.h"

#include "gpu/vulkan/PrimitivePrograms.h"
#include "gpu/vulkan/ShaderBlending.h"
#include "gpu/vulkan/StrokePrograms.h"
#include "gpu/vulkan/VariantConstants.h"
#include "gpu/vulkan/glsl/Modules.h"

#include "gpu/DrawFormats.h"
#include "gpu/ShaderGlobals.h"

#include "color/ColorSpace.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>

namespace QX::Vulkan {

std::string glsl_define(const char* name, uint32_t value) {
    return std::string("#define ") + name + " " + std::to_string(value) + "\n";
}

const std::string& program_prelude() {
    static const std::string text = "#version 450\n" + glsl_format_defines() + std::string(Glsl::prelude);
    return text;
}

namespace {

// ---- the lines a program's variant adds in front of its modules ----

// A constant the modules branch on: "const bool name = value;".
std::string glsl_constant(const char* name, bool value) {
    return std::string("const bool ") + name + " = " + (value ? "true" : "false") + ";\n";
}
// The location of a fragment program's colour output: the layer target's in a layer pass.
std::string color_location(bool layer) { return glsl_define("QX_COLOR_LOCATION", layer ? 2 : 0); }

std::string with_prelude(std::string_view module) { return program_prelude() + std::string(module); }

const std::string& plane_vertex() {
    static const std::string text = with_prelude(Glsl::plane_vertex);
    return text;
}

// ---- path coverage ----

// What the path programs share, after the prelude.
const std::string& path_prelude() {
    static const std::string text = with_prelude(Glsl::path_prelude);
    return text;
}
std::string path_stage(std::string_view module) { return path_prelude() + std::string(module); }

// The programs that add a path's coverage into the coverage target, over buffers of lines;
// buffers of curves have no programs here yet.
std::optional<ProgramSource> path_program(RenderState state, uint32_t targets) {
    if (state_coverage(state) != PathVariant::line_buffer || !(targets & PassTarget::coverage)) return std::nullopt;
    switch (state_program(state)) {
    case Program::path_edges: return ProgramSource{path_stage(Glsl::path_edges_vertex), {}};
    case Program::path_interior:
        return ProgramSource{path_stage(Glsl::path_interior_vertex), with_prelude(Glsl::path_interior_fragment)};
    case Program::path_exterior:
        return ProgramSource{path_stage(Glsl::path_exterior_vertex), with_prelude(Glsl::path_exterior_fragment)};
    case Program::path_distance:
        return ProgramSource{path_stage(Glsl::path_distance_vertex), with_prelude(Glsl::path_distance_fragment)};
    default: return std::nullopt;
    }
}

// ---- paints ----

// The prelude of a paint through the path's coverage: the coverage code and its rule, and
// the clip mask.
std::string coverage_paint_prelude(RenderState state, VariantConstants& constants) {
    return program_prelude() + constants.flag("even_odd", state_coverage(state) & CoverageCode::even_odd) +
           glsl_constant("clipped", state & fill_flag_bit) +
           constants.number("coverage_code", state_coverage(state) & CoverageCode::mask) +
           std::string(Glsl::coverage_paint);
}

// The key of a fill state; none for bits no gradient sets.
std::optional<GradientKey> gradient_key(uint32_t fill) { return GradientKey::decode(fill); }

// The key's fields as the gradient module's constants.
std::string gradient_key_constants(const GradientKey& key, VariantConstants& c) {
    return c.number("gradient_kind", key.kind) + c.number("gradient_edge", key.edge) +
           c.number("gradient_form", key.form) + c.flag("gradient_smooth", key.smooth) +
           c.flag("gradient_midpoint", key.midpoint) + c.flag("mixed_in_other_encoding", key.other_encoding) +
           c.flag("mixed_opaque", key.opaque) + c.flag("mixed_in_oklab", key.oklab) +
           c.flag("mixed_straight", key.straight);
}

// The pass's transfer functions by id, with the power curves' encode terms (exponent,
// slope, threshold), as the processor's colour spaces give them.
const std::string& power_encoding_table() {
    static const std::string text = [] {
        std::string table = "const uint pq_transfer_id = 2u, hlg_transfer_id = 3u, first_power_transfer_id = 4u;\n"
                            "const vec3 power_encodings[5] = vec3[5](";
        for (uint8_t id = 4; id <= 8; ++id) {
            const ColorSpace::PowerParams p = power_encode_params(id);
            char term[96];
            std::snprintf(term, sizeof term, "%svec3(%.9g, %.9g, %.9g)", id == 4 ? "" : ", ", double(p.exponent),
                          double(p.slope), double(p.threshold));
            table += term;
        }
        return table + ");\n";
    }();
    return text;
}

// GLSL of a gradient (see gradients.glsl): the key's constants, the pass's curves and the
// gradient module. The caller defines geometry_term and color_word.
std::string gradient_functions(const GradientKey& key, VariantConstants& constants) {
    return gradient_key_constants(key, constants) + power_encoding_table() + std::string(Glsl::curve_encodings) +
           std::string(Glsl::oklab_to_linear) + std::string(Glsl::gradients);
}

// Where a paint writes and how its main function ends (paint_outputs.glsl). A paint
// weighted by the painted coverage reads it through coverage_paint_prelude; a plane paint
// with clip coverage is multiplied by the clip mask alone. A plane blended in the shader
// mixes its colour with the backdrop texture's at the pixel.
struct PaintTargets {
    bool layer = false, coverage = false, weighted = false, clipped = false, blends = false;
};
PaintTargets paint_targets(RenderState state, uint32_t targets, bool weighted) {
    return {bool(state & second_pass_kind_bit), (targets & PassTarget::coverage) != 0, weighted,
            bool(state & fill_flag_bit)};
}
std::string paint_outputs(const PaintTargets& t) {
    return glsl_define("QX_PAINT_LAYER", t.layer) + glsl_define("QX_PAINT_COVERAGE", t.coverage) +
           glsl_define("QX_PAINT_WEIGHTED", t.weighted) + glsl_define("QX_PAINT_CLIPPED", t.clipped) +
           glsl_define("QX_PAINT_BLENDS", t.blends) + std::string(Glsl::paint_outputs);
}

// A draw of a layer pass (the layer bit) paints into the pass's layer target, which the
// pass must have.
bool layer_target_missing(RenderState state, uint32_t targets) {
    return (state & second_pass_kind_bit) && !(targets & PassTarget::layer);
}

// Painting over filled coverage (code 1) or a distance ramp (codes 2, 6 and 10) in a pass
// with a coverage target.
bool paints_filled_coverage(RenderState state, uint32_t targets) {
    const uint32_t code = state_coverage(state) & CoverageCode::mask;
    return (targets & PassTarget::coverage) && CoverageCode::known(code) &&
           (state_coverage(state) & ~uint32_t(CoverageCode::even_odd | CoverageCode::mask)) == 0 &&
           !layer_target_missing(state, targets);
}

// A colour over the whole plane, or weighted by the painted coverage.
ProgramSource color_paint(const std::string& prelude, const PaintTargets& targets) {
    return ProgramSource{plane_vertex(), prelude + paint_outputs(targets) + std::string(Glsl::color_paint)};
}

// Every kind of gradient with its stops over the whole plane, or weighted by the painted
// coverage.
ProgramSource gradient_paint(const GradientKey& key, const std::string& prelude, const PaintTargets& targets,
                             VariantConstants& constants) {
    return ProgramSource{plane_vertex(), prelude + paint_outputs(targets) + gradient_functions(key, constants) +
                                             std::string(Glsl::gradient_paint)};
}

// The layout of the conversion record (ColorConversionRecord) that color_conversion.glsl
// reads: the transfer types of its flags, its flag bits, and where its terms start.
const std::string& conversion_record_defines() {
    static const std::string text = [] {
        using Record = ColorConversionRecord;
        const auto word = [](size_t offset) { return uint32_t(offset / sizeof(uint32_t)); };
        return glsl_define("QX_TRANSFER_SRGB", ColorSpace::srgb_transfer) +
               glsl_define("QX_TRANSFER_POWER", ColorSpace::power_transfer) +
               glsl_define("QX_TRANSFER_PQ", ColorSpace::pq_transfer) +
               glsl_define("QX_TRANSFER_HLG", ColorSpace::hlg_transfer) +
               glsl_define("QX_CONVERSION_TRANSFER_MASK", (1u << Record::destination_transfer_shift) - 1) +
               glsl_define("QX_CONVERSION_DESTINATION_SHIFT", Record::destination_transfer_shift) +
               glsl_define("QX_CONVERSION_FIRST_MATRIX", Record::first_matrix) +
               glsl_define("QX_CONVERSION_SECOND_MATRIX", Record::second_matrix) +
               glsl_define("QX_CONVERSION_TONE_MAP", Record::tone_map) +
               glsl_define("QX_CONVERSION_DECODE_WORD", word(offsetof(Record, decode))) +
               glsl_define("QX_CONVERSION_ENCODE_WORD", word(offsetof(Record, encode))) +
               glsl_define("QX_CONVERSION_FIRST_MATRIX_WORD", word(offsetof(Record, first))) +
               glsl_define("QX_CONVERSION_SECOND_MATRIX_WORD", word(offsetof(Record, second))) +
               glsl_define("QX_CONVERSION_TONE_WORD", word(offsetof(Record, tone)));
    }();
    return text;
}

// The conversion module reading its record from the given word of the fill globals.
std::string conversion_functions(uint32_t record_word) {
    return std::string(Glsl::curve_encodings) + glsl_define("QX_CONVERSION_RECORD_WORD", record_word) +
           conversion_record_defines() + std::string(Glsl::color_conversion);
}

// The image kinds the programs sample: the affine kinds without clamping or with it, and
// the projected kind, optionally tinted, their texels converted into the pass's space by
// the record in the image globals, a mask image's alpha splatted into every channel;
// filtering in the shader and dithering have no program here yet.
bool projected_image(uint32_t flags) { return (flags & ImageFlag::kind_mask) == ImageFlag::projected; }
bool image_paints(uint32_t flags) {
    const uint32_t kind = flags & ImageFlag::kind_mask;
    return (kind <= ImageFlag::clamped || kind == ImageFlag::projected) &&
           ImageFlag::conversion_of(flags) <= ImageFlag::power_conversion &&
           (flags & ~uint32_t(ImageFlag::kind_mask | ImageFlag::tinted | ImageFlag::opaque | ImageFlag::splat_alpha |
                              ImageFlag::converting_bits)) == 0;
}

// An image fill's texels over the whole plane, or weighted by the painted coverage; with
// blend functions (backdrop_blend_functions) mixed with the backdrop.
ProgramSource image_paint(const std::string& prelude, PaintTargets targets, uint32_t flags,
                          const std::string& blend_functions = {}) {
    targets.blends = !blend_functions.empty();
    const bool converts = flags & ImageFlag::converting_bits;
    return ProgramSource{plane_vertex(),
                         prelude + blend_functions + paint_outputs(targets) +
                             (converts ? conversion_functions(ImageFlag::conversion_record_offset / 4)
                                       : std::string()) +
                             glsl_define("QX_IMAGE_CONVERTS", converts) +
                             glsl_define("QX_PROJECTED_IMAGE", projected_image(flags)) +
                             glsl_define("QX_IMAGE_SPLATS_ALPHA", (flags & ImageFlag::splat_alpha) != 0) +
                             std::string(Glsl::image_paint)};
}

// A mesh's triangles, their corners' colours premultiplied in the pass's space: separate
// ones or a strip's.
ProgramSource mesh_paint(bool strip, const PaintTargets& targets, VariantConstants& constants) {
    return ProgramSource{program_prelude() + constants.flag("strip", strip) + std::string(Glsl::mesh_triangles_vertex),
                         program_prelude() + paint_outputs(targets) + std::string(Glsl::mesh_paint)};
}

// The colour-converting copy: texture slot 0 at the pixel, through the conversion record
// (ColorConversionRecord) in the fill globals, from OKLab or with the alpha taken as 1 for
// a source without one. A copy is no accumulator: it leaves the coverage target alone.
ProgramSource converting_copy(uint32_t fill, bool layer, VariantConstants& constants) {
    const std::string head = program_prelude() + conversion_functions(0);
    const std::string outputs = paint_outputs(PaintTargets{layer});
    if (fill == CopyFill::from_oklab)
        return ProgramSource{plane_vertex(),
                             head + std::string(Glsl::oklab_to_linear) + outputs + std::string(Glsl::oklab_copy)};
    return ProgramSource{plane_vertex(), head + constants.flag("opaque", fill == CopyFill::no_source_alpha) + outputs +
                                             std::string(Glsl::color_copy)};
}

// ---- masks ----

const std::string& mask_vertex() {
    static const std::string text = with_prelude(Glsl::mask_vertex);
    return text;
}

// The mask's coverage at the pixel, clipped or not.
std::string mask_fragment_prelude(bool clipped) {
    return program_prelude() + glsl_constant("mask_clipped", clipped) + std::string(Glsl::mask_fragment);
}

// Where a coverage paint writes its coverage, by the draw's blend mode: the clip modes put
// it (or what it leaves uncovered) into the clip mask in red; the others keep it in green
// for the pass's later draws.
std::string coverage_by_blend_mode(RenderState state) {
    const auto blend = BlendMode((state >> blend_mode_shift) & blend_mode_mask);
    const bool clip = blend >= BlendMode::clip_copy && blend <= BlendMode::clip_intersect_inverse;
    const bool inverse = blend == BlendMode::clip_copy_inverse || blend == BlendMode::clip_intersect_inverse;
    return "const bool clip_mode = " + std::string(clip ? "true" : "false") +
           ", inverse = " + (inverse ? "true" : "false") + ";\n" + std::string(Glsl::coverage_output);
}

// A fill's program over the whole plane made a mask program: the mask quads, and the
// fill's colour weighted by the mask before its main function ends.
std::optional<ProgramSource> through_masks(ProgramSource plane_fill) {
    const size_t end = plane_fill.fragment.rfind('}');
    if (end == std::string::npos) return std::nullopt;
    plane_fill.fragment.insert(end, "    color *= mask_weight();\n");
    plane_fill.vertex = mask_vertex();
    return plane_fill;
}

// The mask programs. Accumulation (its coverage in green and as alpha, for blending over
// the coverage before it) and coverage write the coverage target; the fills write
// the colour target (the layer target for a colour in a layer pass), clipped by the clip
// mask when the fill bit is set.
std::optional<ProgramSource> mask_program(RenderState state, uint32_t targets, VariantConstants& constants) {
    const uint8_t program = state_program(state);
    const bool clipped = state & fill_flag_bit, layer = state & second_pass_kind_bit;
    const bool has_coverage = targets & PassTarget::coverage;
    if (state_coverage(state) != 0 || (clipped && !has_coverage) || (layer && !(targets & PassTarget::layer)))
        return std::nullopt;
    switch (program) {
    case Program::mask_accumulate:
        if (state_fill(state) != 0 || clipped || !has_coverage) return std::nullopt;
        return ProgramSource{mask_vertex(), mask_fragment_prelude(false) + std::string(Glsl::mask_accumulate)};
    case Program::mask_coverage:
        if (state_fill(state) != 0 || clipped || !has_coverage) return std::nullopt;
        return ProgramSource{mask_vertex(), mask_fragment_prelude(false) + coverage_by_blend_mode(state) +
                                                std::string(Glsl::mask_coverage)};
    case Program::mask_color:
        if (state_fill(state) != 0) return std::nullopt;
        return ProgramSource{mask_vertex(),
                             mask_fragment_prelude(clipped) + color_location(layer) + std::string(Glsl::mask_color)};
    case Program::mask_gradient: {
        const std::optional<GradientKey> key = gradient_key(state_fill(state));
        if (layer || !key || key->kind == GradientKey::alpha) return std::nullopt;
        return through_masks(gradient_paint(*key, mask_fragment_prelude(clipped), PaintTargets{}, constants));
    }
    case Program::mask_image:
        if (layer || !image_paints(state_fill(state))) return std::nullopt;
        return through_masks(image_paint(mask_fragment_prelude(clipped), PaintTargets{}, state_fill(state)));
    default: return std::nullopt;
    }
}

// ---- alpha effects ----

const std::string& alpha_effect_vertex() {
    static const std::string text = with_prelude(Glsl::alpha_effect_vertex);
    return text;
}

// The lines every alpha effect's fragment program starts with: the component it reads,
// clipping and its output.
std::string alpha_effect_head(uint32_t component, bool clipped, bool layer, VariantConstants& constants) {
    return program_prelude() + constants.number("component", component) + glsl_constant("clipped", clipped) +
           color_location(layer);
}

std::string alpha_threshold_fragment(uint32_t component, bool one_sided, bool clipped, bool layer,
                                     VariantConstants& constants) {
    return alpha_effect_head(component, clipped, layer, constants) + constants.flag("one_sided", one_sided) +
           std::string(Glsl::alpha_threshold);
}

// What the other alpha effects share (alpha_effect_common.glsl).
std::string alpha_effect_common(uint32_t component, bool clipped, bool layer, VariantConstants& constants) {
    return alpha_effect_head(component, clipped, layer, constants) + std::string(Glsl::alpha_effect_common);
}

// A gradient map: the source's component through the range is the gradient's parameter.
std::string alpha_gradient_fragment(uint32_t component, bool clipped, bool layer, const GradientKey& key,
                                    VariantConstants& constants) {
    return alpha_effect_common(component, clipped, layer, constants) + gradient_functions(key, constants) +
           std::string(Glsl::gradient_map);
}

// The glass effects, by where their distances come from (variant bits 5-7: stored, as
// bytes, inverse): a stored direction reads as direction_offset + direction_scale x value,
// the scale 1 or 2 (bytes) and negated when inverse, the offset 0, or for bytes -1 (1 when
// inverse).
std::string glass_common(uint32_t variant, bool clipped, bool layer, VariantConstants& constants) {
    const bool stored = variant & AlphaEffectVariant::stored_distances,
               bytes = variant & AlphaEffectVariant::byte_distances,
               inverse = variant & AlphaEffectVariant::inverse_distances;
    return alpha_effect_common(variant & AlphaEffectVariant::component_mask, clipped, layer, constants) +
           constants.flag("stored_direction", stored) + constants.flag("direction_bytes", bytes) +
           constants.flag("direction_inverse", inverse) +
           "#define direction_scale ((direction_bytes ? 2.0 : 1.0) * (direction_inverse ? -1.0 : 1.0))\n"
           "#define direction_offset (direction_bytes ? (direction_inverse ? 1.0 : -1.0) : 0.0)\n" +
           std::string(Glsl::glass_common);
}

} // namespace

ColorConversionRecord color_conversion_record(ColorSpace from, float from_headroom, ColorSpace to, float to_headroom) {
    const ColorSpace::Conversion conversion(from, from_headroom, to, to_headroom);
    ColorConversionRecord record;
    record.flags = conversion.source_transfer() |
                   uint32_t(conversion.destination_transfer()) << ColorConversionRecord::destination_transfer_shift |
                   (conversion.has_first_matrix() ? ColorConversionRecord::first_matrix : 0u) |
                   (conversion.has_second_matrix() ? ColorConversionRecord::second_matrix : 0u) |
                   (conversion.tone_maps() ? ColorConversionRecord::tone_map : 0u);
    if (conversion.tone_maps()) {
        const ColorSpace::ToneMapParams& t = conversion.tone_map_params();
        // In the order of ColorConversionRecord::ToneTerm.
        const std::array terms{
            t.source_headroom, t.destination_headroom, t.knee,          t.tail_intercept, t.tail_slope, t.exponent,
            t.denominator,     t.bezier_constant,      t.bezier_offset, t.start_value,    t.bezier_b,   t.bezier_a};
        static_assert(terms.size() == ColorConversionRecord::tone_term_count);
        std::copy(terms.begin(), terms.end(), record.tone);
    }
    const ColorSpace::PowerParams &decode = conversion.decode_params(), &encode = conversion.encode_params();
    std::copy_n(std::array{decode.exponent, decode.slope, decode.threshold}.begin(), 3, record.decode);
    std::copy_n(std::array{encode.exponent, encode.slope, encode.threshold}.begin(), 3, record.encode);
    auto columns = [](const ColorSpace::Matrix& matrix, float* out) {
        for (const float3v& column : matrix.columns) {
            *out++ = column.r;
            *out++ = column.g;
            *out++ = column.b;
        }
    };
    columns(conversion.first_matrix(), record.first);
    columns(conversion.second_matrix(), record.second);
    return record;
}

std::string custom_function_main(const char* label, uint32_t map_word, bool dither, bool clipped, bool layer,
                                 bool clears_coverage, bool linear) {
    // The function's text comes without the programs' prelude: the bindings it reads are
    // given here.
    return std::string("\n#line 1 \"") + label + "\"\nconst uint QX_map = " + std::to_string(map_word) + "u;\n" +
           glsl_define("QX_CUSTOM_GLOBALS_BINDING", DescriptorBinding::custom_globals) +
           glsl_define("QX_NOISE_BINDING", DescriptorBinding::noise) +
           glsl_define("QX_COVERAGE_BINDING", DescriptorBinding::coverage) + glsl_define("QX_DITHER", dither) +
           glsl_define("QX_CLIPPED", clipped) + glsl_define("QX_CLEARS_COVERAGE", clears_coverage) +
           glsl_define("QX_LINEAR", linear) + color_location(layer) + std::string(Glsl::custom_main);
}

std::string paint_outputs_text(RenderState state, uint32_t targets) {
    return paint_outputs(paint_targets(state, targets, false));
}

std::string coverage_output_text(RenderState state) { return coverage_by_blend_mode(state); }

namespace {

std::optional<ProgramSource> alpha_effect_program(RenderState state, uint32_t targets, VariantConstants& constants) {
    // The variant: the component, then the kind of effect, then for glass where its
    // direction comes from. Clip coverage needs the pass's coverage target, a layer
    // pass's draw its layer target; only a gradient map has a fill state (its
    // gradient's key).
    using namespace AlphaEffectVariant;
    const uint32_t variant = state_coverage(state), kind = kind_of(variant);
    const bool clipped = state & fill_flag_bit, layer = state & second_pass_kind_bit;
    const bool glass = kind == glass_highlight || kind == glass_displacement;
    if (kind > glass_displacement || (!glass && (variant & ~(component_mask | kind_mask)) != 0) ||
        (kind != gradient && state_fill(state) != 0) || (clipped && !(targets & PassTarget::coverage)) ||
        (layer && !(targets & PassTarget::layer)))
        return std::nullopt;
    switch (kind) {
    case gradient: {
        const std::optional<GradientKey> key = gradient_key(state_fill(state));
        if (!key || key->kind != GradientKey::alpha) return std::nullopt;
        return ProgramSource{alpha_effect_vertex(),
                             alpha_gradient_fragment(variant & component_mask, clipped, layer, *key, constants)};
    }
    case glass_highlight:
        return ProgramSource{alpha_effect_vertex(),
                             glass_common(variant, clipped, layer, constants) + std::string(Glsl::glass_highlight)};
    case glass_displacement:
        return ProgramSource{alpha_effect_vertex(),
                             glass_common(variant, clipped, layer, constants) + std::string(Glsl::glass_displacement)};
    default:
        return ProgramSource{alpha_effect_vertex(),
                             alpha_threshold_fragment(variant & component_mask, kind == one_sided_threshold, clipped,
                                                      layer, constants)};
    }
}

std::optional<ProgramSource> custom_effect_program(RenderState state, const Function* function,
                                                   const Device::FunctionSource& functions, uint32_t targets) {
    // The variant: the texture slots the function reads (C0-C1), dithering (C2) and the
    // kind of a system function (C3-C5), which the function itself tells here.
    const bool clipped = state & fill_flag_bit, layer = state & second_pass_kind_bit;
    if (state_fill(state) != 0 || !function || !functions.text || (clipped && !(targets & PassTarget::coverage)) ||
        (layer && !(targets & PassTarget::layer)))
        return std::nullopt;
    std::optional<std::string> text = functions.text(*function);
    if (!text) return std::nullopt;
    // The custom effect's globals: the plane (7 words), then the map and the alpha.
    constexpr uint32_t map_word = 7;
    static const std::string vertex = with_prelude(Glsl::custom_effect_vertex);
    return ProgramSource{vertex,
                         std::move(*text) + custom_function_main("custom effect", map_word,
                                                                 state_coverage(state) & CustomEffectVariant::dithered,
                                                                 clipped, layer)};
}

std::optional<ProgramSource> spill_program(RenderState state, uint32_t targets, VariantConstants& constants) {
    // Entering a layer (fill bit 0) copies the colour target into the layer target;
    // leaving it composites the layer back, dithered with fill bit 1.
    using SpillFill::entering, SpillFill::dithered;
    const bool clipped = state & fill_flag_bit, layer = state & second_pass_kind_bit;
    const bool enters = state_fill(state) & entering;
    if ((state_fill(state) & ~(entering | dithered)) != 0 || state_coverage(state) != 0 || layer != enters ||
        (enters && (state_fill(state) & dithered)) || !(targets & PassTarget::layer) ||
        (clipped && !(targets & PassTarget::coverage)))
        return std::nullopt;
    return ProgramSource{plane_vertex(), program_prelude() + glsl_constant("clipped", clipped) +
                                             constants.flag("dither", state_fill(state) & dithered) +
                                             glsl_define("QX_ENTERING", enters) + std::string(Glsl::spill)};
}

// A custom fill's program. Into the layer or the coverage target, clipped, dithered or in
// linear light, the program is made here around the function's text; a function given as
// a module has only the program its library made, which paints into the colour target
// alone.
std::optional<ProgramSource> custom_paint_program(RenderState state, const Function* function,
                                                  const Device::FunctionSource& functions,
                                                  const PaintTargets& outputs) {
    // The fill bits: how many texture slots the function reads, dithering, and linear
    // colour brought back to the target's sRGB curve.
    using namespace CustomFillKey;
    if ((state_fill(state) & ~uint32_t(bits)) != 0 || !function) return std::nullopt;
    const bool dither = state_fill(state) & dithered, encode = state_fill(state) & linear;
    if (outputs.layer || outputs.coverage || outputs.clipped || dither || encode) {
        std::optional<std::string> text = functions.text ? functions.text(*function) : std::nullopt;
        if (!text) return std::nullopt;
        // The custom globals of a paint: the map, then the alpha.
        return ProgramSource{plane_vertex(),
                             std::move(*text) + custom_function_main("custom paint", 0, dither, outputs.clipped,
                                                                     outputs.layer, outputs.coverage, encode)};
    }
    if (!functions.fragment) return std::nullopt;
    if (auto spirv = functions.spirv ? functions.spirv(*function) : std::nullopt)
        return ProgramSource{plane_vertex(), {}, std::move(spirv)};
    std::optional<std::string> fragment = functions.fragment(*function);
    if (!fragment) return std::nullopt;
    return ProgramSource{plane_vertex(), std::move(*fragment)};
}

// The colour-converting copy's fill bits: the forced-copy bit comes only with the no-alpha
// one, the OKLab one alone. A copy reads no clip mask.
bool copy_fill_known(uint32_t fill) {
    return (fill & ~uint32_t(CopyFill::no_source_alpha | CopyFill::forced | CopyFill::from_oklab)) == 0 &&
           (!(fill & CopyFill::forced) || (fill & CopyFill::no_source_alpha)) &&
           (!(fill & CopyFill::from_oklab) || fill == CopyFill::from_oklab);
}

// The paints that draw whole planes: colours, gradients, images, meshes' triangles, the
// colour-converting copy and custom fills. With clip coverage they are multiplied by the
// clip mask, which only a pass with a coverage target holds; a draw of a layer pass needs
// the layer target it paints into. A mesh's triangles may say they cover their pixels
// whole, which lets them replace the target's pixels.
std::optional<ProgramSource> plane_program(RenderState state, const Function* function,
                                           const Device::FunctionSource& functions, uint32_t targets,
                                           VariantConstants& constants) {
    const uint8_t program = state_program(state);
    const uint32_t fill = state_fill(state);
    const bool mesh_whole = program == Program::accumulator_mesh_gradient &&
                            state_coverage(state) == mesh_whole_coverage;
    if ((state_coverage(state) != 0 && !mesh_whole) || layer_target_missing(state, targets) ||
        ((state & fill_flag_bit) && !(targets & PassTarget::coverage)))
        return std::nullopt;
    const PaintTargets outputs = paint_targets(state, targets, false);
    switch (program) {
    case Program::accumulator_color:
        // The record: the plane (28 bytes), then the colour as four halves, premultiplied in
        // the pass's colour space.
        if (fill != 0) return std::nullopt;
        return color_paint(program_prelude(), outputs);
    case Program::accumulator_gradient: {
        // Every kind of gradient with its stops, mixed in the pass's encoding, the other
        // one or the perceptual space.
        const std::optional<GradientKey> key = gradient_key(fill);
        if (!key || key->kind == GradientKey::alpha) return std::nullopt;
        return gradient_paint(*key, program_prelude(), outputs, constants);
    }
    case Program::accumulator_image:
        // The fill bits are the image's flags word, sampled as the texture slot's sampler says.
        if (!image_paints(fill)) return std::nullopt;
        return image_paint(program_prelude(), outputs, fill,
                           reads_backdrop_texture(state)
                               ? backdrop_blend_functions(uint8_t((state >> blend_mode_shift) & blend_mode_mask))
                               : std::string());
    case Program::accumulator_mesh_gradient:
        // Triangles of a mesh, one instance each: separate ones or a strip's.
        if (fill != mesh_variant_key(mesh_triangles) && fill != mesh_variant_key(mesh_triangle_grid))
            return std::nullopt;
        return mesh_paint(mesh_variant(fill) == mesh_triangle_grid, outputs, constants);
    case Program::resolve_sample:
        if (!copy_fill_known(fill) || outputs.clipped) return std::nullopt;
        return converting_copy(fill, outputs.layer, constants);
    case Program::accumulator_custom: return custom_paint_program(state, function, functions, outputs);
    default: return std::nullopt;
    }
}

// The paints over the path's coverage: the coverage alone, or a colour, gradient or image
// weighted by it; none when the state paints a plane (no coverage state).
std::optional<ProgramSource> coverage_paint_program(RenderState state, uint32_t targets, VariantConstants& constants) {
    const uint8_t program = state_program(state);
    const uint32_t fill = state_fill(state);
    if (program != Program::accumulator_coverage && state_coverage(state) == 0) return std::nullopt;
    if (!paints_filled_coverage(state, targets)) return std::nullopt;
    const PaintTargets weighted = paint_targets(state, targets, true);
    switch (program) {
    case Program::accumulator_coverage:
        // The winding added up in green is used. The record: the plane (28 bytes), then the
        // alpha as a half.
        return ProgramSource{plane_vertex(), coverage_paint_prelude(state, constants) + coverage_by_blend_mode(state) +
                                                 std::string(Glsl::coverage_paint_main)};
    case Program::accumulator_color:
        // The colour times the coverage; the green channel starts again from nothing for
        // the next path.
        if (fill != 0) return std::nullopt;
        return color_paint(coverage_paint_prelude(state, constants), weighted);
    case Program::accumulator_gradient: {
        const std::optional<GradientKey> key = gradient_key(fill);
        if (!key || key->kind == GradientKey::alpha) return std::nullopt;
        return gradient_paint(*key, coverage_paint_prelude(state, constants), weighted, constants);
    }
    case Program::accumulator_image:
        if (!image_paints(fill)) return std::nullopt;
        return image_paint(coverage_paint_prelude(state, constants), weighted, fill);
    default: return std::nullopt;
    }
}

} // namespace

std::optional<ProgramSource> program_source(RenderState state, const Function* function, Device& device,
                                            uint32_t targets) {
    return program_source(state, function, device.function_source(), targets);
}

namespace {

// The program of a state with its variant's values as the constants say: baked in, or read
// from the variant words.
std::optional<ProgramSource> program_text(RenderState state, const Function* function,
                                          const Device::FunctionSource& functions, uint32_t targets,
                                          VariantConstants& constants) {
    switch (state_program(state)) {
    case Program::stroke_lines:
    case Program::stroke_joins:
    case Program::stroke_particles: return stroke_program_source(state, targets, constants);
    case Program::path_edges:
    case Program::path_interior:
    case Program::path_exterior:
    case Program::path_distance: return path_program(state, targets);
    case Program::accumulator_coverage: return coverage_paint_program(state, targets, constants);
    case Program::accumulator_color:
    case Program::accumulator_gradient:
    case Program::accumulator_image:
        if (state_coverage(state) != 0) return coverage_paint_program(state, targets, constants);
        return plane_program(state, function, functions, targets, constants);
    case Program::mask_accumulate:
    case Program::mask_coverage:
    case Program::mask_color:
    case Program::mask_gradient:
    case Program::mask_image: return mask_program(state, targets, constants);
    case Program::alpha_effect: return alpha_effect_program(state, targets, constants);
    case Program::custom_effect: return custom_effect_program(state, function, functions, targets);
    case Program::spill: return spill_program(state, targets, constants);
    case Program::primitive_coverage:
    case Program::primitive_color:
    case Program::primitive_gradient:
    case Program::primitive_image: return primitive_program_source(state, targets, constants);
    default: return plane_program(state, function, functions, targets, constants);
    }
}

} // namespace

std::optional<ProgramSource> program_source(RenderState state, const Function* function,
                                            const Device::FunctionSource& functions, uint32_t targets) {
    VariantConstants constants;
    return program_text(state, function, functions, targets, constants);
}

std::optional<ProgramSource> program_source(RenderState state, const Function* function,
                                            const Device::FunctionSource& functions, uint32_t targets,
                                            VariantConstants& constants) {
    return program_text(state, function, functions, targets, constants);
}

namespace {

// The state that stands for a state's family: the same program, blend mode, layer and clip,
// with the values the generic program reads at run time set to its own. A paint through
// the coverage takes the filled code, a gradient the plain axial key, and an image keeps of
// its flags only what picks its text (projected or affine, converting or not, a mask's
// alpha splatted or not); the rest of an image's flags are read from its globals by every
// image program. A primitive keeps of its coverage what decides how it blends (a solid
// interior or partial coverage, its edge mode), a stroke none of it, a spill leaving its
// layer not whether it dithers, a mesh not whether its triangles are a strip's, and the
// colour-converting copy only whether it starts from OKLab; an alpha effect keeps its kind
// (a threshold either side). The masks without a fill and the path programs have no
// variant the text reads: a family of one state, whose program is made ahead with the
// others. Other programs have no family: their text is a client's (custom fills and
// effects), or they are drawn by no state word of a pass (the filters' passes).
std::optional<RenderState> family_state(RenderState state) {
    const uint32_t fill = state_fill(state), coverage = state_coverage(state);
    uint32_t family_fill = 0, family_coverage = 0;
    // The image flags that pick an image program's text.
    const auto image_family = [](uint32_t flags) {
        return (projected_image(flags) ? uint32_t(ImageFlag::projected) : 0u) | (flags & ImageFlag::splat_alpha) |
               ((flags & ImageFlag::converting_bits) ? ImageFlag::conversion_flags(ImageFlag::curve_conversion) : 0u);
    };
    const auto gradient_family = [](uint32_t fill) -> std::optional<uint32_t> {
        const std::optional<GradientKey> key = gradient_key(fill);
        if (!key || key->kind == GradientKey::alpha) return std::nullopt;
        return GradientKey{}.encode();
    };
    switch (state_program(state)) {
    case Program::accumulator_coverage:
        family_fill = fill;
        family_coverage = coverage != 0 ? uint32_t(CoverageCode::filled) : 0u;
        break;
    case Program::accumulator_color:
        if (fill != 0) return std::nullopt;
        family_coverage = coverage != 0 ? uint32_t(CoverageCode::filled) : 0u;
        break;
    case Program::accumulator_gradient:
    case Program::mask_gradient: {
        const std::optional<uint32_t> plain = gradient_family(fill);
        if (!plain) return std::nullopt;
        family_fill = *plain;
        family_coverage = coverage != 0 ? uint32_t(CoverageCode::filled) : 0u;
        break;
    }
    case Program::accumulator_image:
    case Program::mask_image:
        if (!image_paints(fill)) return std::nullopt;
        family_fill = image_family(fill);
        family_coverage = coverage != 0 ? uint32_t(CoverageCode::filled) : 0u;
        break;
    case Program::primitive_coverage:
    case Program::primitive_color:
    case Program::primitive_gradient:
    case Program::primitive_image: {
        if (!primitive_programs_draw(coverage)) return std::nullopt;
        const uint32_t type = coverage & Shader::coverage_type_mask;
        family_coverage = (type == Shader::type_solid ? uint32_t(Shader::type_solid) : uint32_t(Shader::type_rect)) |
                          (coverage & (3u << Shader::coverage_edge_shift));
        if (state_program(state) == Program::primitive_gradient) {
            const std::optional<uint32_t> plain = gradient_family(fill);
            if (!plain) return std::nullopt;
            family_fill = *plain;
        } else if (state_program(state) == Program::primitive_image) {
            if (!image_paints(fill)) return std::nullopt;
            family_fill = image_family(fill);
        } else if (fill != 0) {
            return std::nullopt;
        }
        break;
    }
    case Program::stroke_lines:
    case Program::stroke_joins:
    case Program::stroke_particles:
        if (fill != 0) return std::nullopt;
        break;
    case Program::mask_accumulate:
    case Program::mask_coverage:
    case Program::mask_color:
    case Program::path_edges:
    case Program::path_interior:
    case Program::path_exterior:
    case Program::path_distance:
        family_fill = fill;
        family_coverage = coverage;
        break;
    case Program::spill:
        family_fill = fill & SpillFill::entering;
        family_coverage = coverage;
        break;
    case Program::accumulator_mesh_gradient:
        if (fill != mesh_variant_key(mesh_triangles) && fill != mesh_variant_key(mesh_triangle_grid))
            return std::nullopt;
        family_fill = mesh_variant_key(mesh_triangles);
        family_coverage = coverage;
        break;
    case Program::resolve_sample:
        family_fill = fill == CopyFill::from_oklab ? fill : 0u;
        family_coverage = coverage;
        break;
    case Program::alpha_effect: {
        // The component, the side of a threshold and where glass's distances come from
        // are values; a gradient map's key as a gradient's.
        using namespace AlphaEffectVariant;
        const uint32_t kind = kind_of(coverage);
        if (kind == gradient) {
            const std::optional<GradientKey> key = gradient_key(fill);
            if (!key || key->kind != GradientKey::alpha) return std::nullopt;
            GradientKey plain;
            plain.kind = GradientKey::alpha;
            family_fill = plain.encode();
        }
        family_coverage = of_kind(kind == one_sided_threshold ? threshold : Kind(kind));
        break;
    }
    default: return std::nullopt;
    }
    constexpr RenderState variant_bits = fill_state_mask | (coverage_state_width_mask << coverage_state_shift);
    return (state & ~variant_bits) | RenderState(family_fill) << fill_state_shift |
           RenderState(family_coverage) << coverage_state_shift;
}

const Device::FunctionSource& no_functions() {
    static const Device::FunctionSource none;
    return none;
}

} // namespace

std::optional<GenericVariant> generic_variant(RenderState state, uint32_t targets) {
    if (state_custom_id(state) != 0) return std::nullopt;
    const std::optional<RenderState> family = family_state(state);
    if (!family) return std::nullopt;
    VariantConstants values(true);
    const std::optional<ProgramSource> text = program_text(state, nullptr, no_functions(), targets, values);
    if (!text || !values.fits()) return std::nullopt;
    // A state whose text differs from its family's in more than the values read at run time
    // (a switch the family does not keep) would be drawn wrongly by the family's program.
    const std::optional<ProgramSource> family_text = generic_program_source(*family, targets);
    if (!family_text || family_text->vertex != text->vertex || family_text->fragment != text->fragment)
        return std::nullopt;
    return GenericVariant{*family, values.values(), uint8_t(values.count())};
}

std::optional<ProgramSource> generic_program_source(RenderState family, uint32_t targets) {
    VariantConstants constants(true);
    std::optional<ProgramSource> text = program_text(family, nullptr, no_functions(), targets, constants);
    if (!constants.fits()) return std::nullopt;
    return text;
}

} // namespace QX::Vulkan
