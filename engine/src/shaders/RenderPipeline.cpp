/*
 * Translates packed render states and pass formats into what a graphics API needs to build
 * pipelines: programs, constants, target formats, blending, write masks, and depth, stencil and
 * sampler settings. Two constant tables drive it, one indexed by program number and one by blend
 * mode. PipelineDescription::make packs the pass into a key, looks up the program's row, and then
 * decides which of the colour, coverage and layer targets the draw writes. The uber functions
 * serve the generic pipelines from the same key: uber_key reduces it to a few shared variants, and
 * uber_globals passes the rest as data. Both routes compute the derived bits with derived_state,
 * so a specialised program and the generic one get the same bits for the same key.
 */
#include "shaders/RenderPipeline.h"

#include "base/BlendMode.h"
#include "base/Precondition.h"
#include "gpu/DrawFormats.h"

namespace QX {

namespace {

namespace F = Program;
using BF = BlendFactor;
using BO = BlendOperation;

// Indexed directly by program number, so the row order is fixed by the Program constants and a new
// program needs its row at the same position. The two flags say whether the vertex and the
// fragment program get a name of their own per key; the number after them is the uber kind, which
// is 1 only for resolve_color. A null fragment program marks a draw that has only a vertex stage.
// The remaining numbers are copied into UberGlobals.
constexpr ShaderKindInfo kinds[Program::pipeline_program_count] = {
    {"uber_vertex", "uber_fragment", false, true, 0, {0, 0, 0, 0}, 0, 0, 0},
    {"plane__vertex", "uber_resolve_fragment", false, true, 0, {0, 0, 0, 0}, 0, 0, 0},
    {"plane__vertex", "plane_color_fragment", false, true, 0, {7, 7, 3, 1}, 0, 28, 0},
    {"plane_image_stretch_vertex", "plane_image_stretch_fragment", false, true, 0, {7, 1, 3, 4}, 0, 28, 0},
    {"primitive__vertex", "primitive_coverage_fragment", false, true, 0, {8, 7, 4, 0}, 1, 84, 0},
    {"primitive__vertex", "primitive_color_fragment", false, true, 0, {8, 7, 4, 1}, 0, 84, 0},
    {"primitive_gradient_vertex", "primitive_gradient_fragment", false, true, 0, {8, 0, 4, 2}, 0, 84, 0},
    {"primitive_image_vertex", "primitive_image_fragment", true, true, 0, {8, 2, 4, 4}, 0, 84, 0},
    {"primitive_custom_vertex", "primitive_custom_fragment", false, true, 0, {8, 3, 4, 5}, 0, 84, 0},
    {"mask__vertex", "mask_accumulate_fragment", false, true, 0, {9, 7, 5, 14}, 2, 0, 0},
    {"mask__vertex", "mask_coverage_fragment", false, true, 0, {9, 7, 5, 0}, 1, 28, 0},
    {"mask__vertex", "mask_color_fragment", false, true, 0, {9, 7, 5, 1}, 0, 28, 0},
    {"mask_gradient__vertex", "mask_gradient_fragment", false, true, 0, {9, 0, 5, 2}, 0, 28, 0},
    {"mask_image_vertex", "mask_image_fragment", true, true, 0, {9, 2, 5, 4}, 0, 28, 0},
    {"stroke_lines_vertex", "stroke_lines_fragment", true, true, 0, {4, 7, 7, 14}, 2, 0, 0},
    {"stroke_joins_vertex", "stroke_joins_fragment", true, true, 0, {5, 7, 8, 14}, 2, 0, 0},
    {"stroke_particles_vertex", "stroke_particles_fragment", true, true, 0, {6, 7, 9, 14}, 2, 0, 0},
    {"plane__vertex", "accumulator_coverage_fragment", false, true, 0, {7, 7, 6, 0}, 1, 28, 1},
    {"plane__vertex", "accumulator_color_fragment", false, true, 0, {7, 7, 6, 1}, 0, 28, 1},
    {"accumulator_gradient_vertex", "accumulator_gradient_fragment", false, true, 0, {7, 0, 6, 2}, 0, 28, 1},
    {"accumulator_mesh_gradient_vertex", "accumulator_mesh_gradient_fragment", true, true, 0, {10, 7, 6, 3}, 0, 28, 1},
    {"accumulator_image_vertex", "accumulator_image_fragment", true, true, 0, {7, 2, 6, 4}, 0, 28, 1},
    {"accumulator_custom_vertex", "accumulator_custom_fragment", false, true, 0, {7, 3, 6, 5}, 0, 28, 1},
    {"path_edges_vertex", nullptr, true, false, 0, {0, 7, 3, 14}, 3, 0, 0},
    {"path_interior_vertex", "path_interior_fragment", true, false, 0, {1, 7, 0, 14}, 2, 0, 0},
    {"path_exterior_vertex", "path_exterior_fragment", true, false, 0, {2, 7, 1, 14}, 2, 0, 0},
    {"path_distance_vertex", "path_distance_fragment", true, false, 0, {3, 7, 2, 14}, 2, 0, 0},
    {"accumulator_mesh_gradient_vertex", nullptr, true, false, 0, {10, 7, 3, 14}, 3, 0, 0},
    {"plane__vertex", "filter_color_fragment", false, true, 0, {7, 7, 3, 7}, 0, 28, 0},
    {"filter_custom_vertex", "filter_custom_fragment", false, true, 0, {7, 4, 3, 8}, 0, 28, 0},
    {"plane__vertex", "filter_blur_fragment", false, true, 0, {7, 7, 3, 6}, 0, 28, 0},
    {"plane__vertex", "filter_distance_fragment", false, true, 0, {7, 7, 3, 9}, 0, 28, 0},
    {"plane__vertex", "resolve_color_fragment", false, true, 1, {7, 7, 3, 14}, 3, 0, 0},
    {"plane__vertex", "resolve_sample_fragment", false, true, 0, {7, 7, 3, 12}, 0, 28, 0},
    {"plane__vertex", "resolve_inplace_fragment", false, true, 0, {7, 7, 3, 12}, 0, 28, 0},
    {"plane__vertex", "spill_fragment", false, true, 0, {7, 7, 3, 13}, 0, 0, 0},
    {"alpha_effect_vertex", "alpha_effect_fragment", false, true, 0, {7, 5, 3, 10}, 0, 0, 0},
    {"custom_effect_vertex", "custom_effect_fragment", false, true, 0, {7, 6, 3, 11}, 0, 0, 0},
};

// Modes 1-24: operation, then source colour, source alpha, destination colour and
// destination alpha factors.
struct BlendRow {
    // One operation serves both colour and alpha; only the factors can differ between them.
    BO op;
    BF src_rgb, src_alpha, dst_rgb, dst_alpha;
};
// The row for mode m is at m - 1, since mode 0 has no row. For source_over the result is source *
// 1 + destination * (1 - source alpha), which expects colours already multiplied by their alpha.
// The min and max rows carry factors of one, but GPU APIs ignore factors for those operations.
constexpr BlendRow blend_rows[24] = {
    {BO::add, BF::zero, BF::zero, BF::zero, BF::zero},                                               // clear
    {BO::add, BF::one, BF::one, BF::one_minus_source_alpha, BF::one_minus_source_alpha},             // source_over
    {BO::add, BF::destination_alpha, BF::destination_alpha, BF::zero, BF::zero},                     // source_in
    {BO::add, BF::one_minus_destination_alpha, BF::one_minus_destination_alpha, BF::zero, BF::zero}, // source_out
    {BO::add, BF::destination_alpha, BF::destination_alpha, BF::one_minus_source_alpha,
     BF::one_minus_source_alpha},                                                                  // source_atop
    {BO::add, BF::one_minus_destination_alpha, BF::one_minus_destination_alpha, BF::one, BF::one}, // dest_over
    {BO::add, BF::zero, BF::zero, BF::source_alpha, BF::source_alpha},                             // dest_in
    {BO::add, BF::zero, BF::zero, BF::one_minus_source_alpha, BF::one_minus_source_alpha},         // dest_out
    {BO::add, BF::one_minus_destination_alpha, BF::one_minus_destination_alpha, BF::source_alpha,
     BF::source_alpha}, // dest_atop
    {BO::add, BF::one_minus_destination_alpha, BF::one_minus_destination_alpha, BF::one_minus_source_alpha,
     BF::one_minus_source_alpha},                                                        // exclusive_or
    {BO::add, BF::one, BF::one, BF::one, BF::one},                                       // additive
    {BO::add, BF::one, BF::one, BF::one_minus_source_color, BF::one_minus_source_alpha}, // screen
    {BO::add, BF::one, BF::one, BF::one, BF::one_minus_source_alpha},                    // linear_dodge
    {BO::add, BF::one_minus_destination_color, BF::one, BF::one_minus_source_color,
     BF::one_minus_source_alpha},                                                        // exclusion
    {BO::max, BF::one, BF::one, BF::one, BF::one},                                       // maximum
    {BO::min, BF::one, BF::one, BF::one, BF::one},                                       // minimum
    {BO::reverse_subtract, BF::one, BF::one, BF::one, BF::one},                          // subtract_s
    {BO::subtract, BF::one, BF::one, BF::one, BF::one},                                  // subtract_d
    {BO::add, BF::one, BF::one, BF::zero, BF::zero},                                     // clip_copy
    {BO::add, BF::destination_color, BF::destination_alpha, BF::zero, BF::zero},         // clip_intersect
    {BO::add, BF::one, BF::one, BF::zero, BF::zero},                                     // clip_copy_inverse
    {BO::add, BF::destination_color, BF::destination_alpha, BF::zero, BF::zero},         // clip_intersect_inverse
    {BO::add, BF::one, BF::one, BF::zero, BF::zero},                                     // accum_copy
    {BO::add, BF::one, BF::one, BF::one_minus_source_alpha, BF::one_minus_source_alpha}, // pass_through
};

// A colour factor for a target whose colour channels hold alpha: alpha factors move to
// the colour channels, colour factors have nothing to read.
BF alpha_to_color(BF factor) {
    // The default covers zero as well as the colour factors. blend_state passes in only alpha
    // factors from blend_rows, and none of those is a colour factor, so zero is what reaches the
    // default from there.
    switch (factor) {
    case BF::one: return BF::one;
    case BF::source_alpha: return BF::source_color;
    case BF::one_minus_source_alpha: return BF::one_minus_source_color;
    case BF::destination_alpha: return BF::destination_color;
    case BF::one_minus_destination_alpha: return BF::one_minus_destination_color;
    default: return BF::zero;
    }
}

// The stage letter keeps the vertex and fragment names of one key apart.
std::string specialised_name(char stage, const FormattedRenderState& key) { return stage + key.formatted(); }

} // namespace

BlendState blend_state(uint8_t blend_mode, bool destination_alpha_only) {
    BlendState s;
    // Mode 0 and modes past pass_through have no row, and return the default state without
    // touching the table.
    if (blend_mode < uint8_t(BlendMode::clear) || blend_mode > uint8_t(BlendMode::pass_through)) return s;
    const BlendRow& row = blend_rows[blend_mode - uint8_t(BlendMode::clear)];
    s.enabled = true;
    s.rgb_operation = s.alpha_operation = row.op;
    s.source_rgb = row.src_rgb;
    s.source_alpha = row.src_alpha;
    s.destination_rgb = row.dst_rgb;
    s.destination_alpha = row.dst_alpha;
    // The colour factors come from the alpha column, not from the row's own colour factors. For
    // linear_dodge the destination colour factor is normally one; here it is
    // one_minus_source_alpha moved to one_minus_source_color, so the stored alpha blends as alpha
    // would. The alpha factors must be read before they are set to zero on the last line.
    if (destination_alpha_only) {
        s.rgb_operation = s.alpha_operation;
        s.source_rgb = alpha_to_color(s.source_alpha);
        s.destination_rgb = alpha_to_color(s.destination_alpha);
        s.source_alpha = s.destination_alpha = BF::zero;
    }
    return s;
}

uint32_t PassAttributes::format_word() const {
    // The format has ten bits in the word, so 1024 or more would run into the fields above it. A
    // caller that cannot promise a valid format has to check first, as PipelineDescription::make
    // does.
    if (color_format >= 1024) precondition_failure("invalid pixel format");
    uint32_t word = color_format | (uint32_t(depth_stencil) << depth_stencil_shift);
    // The sample count and the layer format have no place in the word, so two passes that differ
    // only in those give the same word.
    const std::pair<bool, uint32_t> bits[] = {
        {has_coverage, FormatBit::has_coverage},       {has_layer, FormatBit::has_layer},
        {has_fb_read, FormatBit::has_fb_read},         {has_fn_table, FormatBit::has_fn_table},
        {fill_alpha_only, FormatBit::fill_alpha_only}, {shape_alpha_only, FormatBit::shape_alpha_only},
        {linear_color, FormatBit::linear_color},       {dest_alpha_only, FormatBit::dest_alpha_only},
    };
    for (const auto& [on, bit] : bits)
        if (on) word |= bit;
    return word;
}

// The inverse of format_word for the fields the word holds; the others keep their defaults, so a
// caller sets the sample count and layer format afterwards if it needs them.
PassAttributes PassAttributes::from_format_word(uint32_t word) {
    PassAttributes a;
    a.color_format = word & color_format_mask;
    a.depth_stencil = DepthStencilFormat((word >> depth_stencil_shift) & 3);
    a.has_coverage = word & FormatBit::has_coverage;
    a.has_layer = word & FormatBit::has_layer;
    a.has_fb_read = word & FormatBit::has_fb_read;
    a.has_fn_table = word & FormatBit::has_fn_table;
    a.fill_alpha_only = word & FormatBit::fill_alpha_only;
    a.shape_alpha_only = word & FormatBit::shape_alpha_only;
    a.linear_color = word & FormatBit::linear_color;
    a.dest_alpha_only = word & FormatBit::dest_alpha_only;
    return a;
}

const ShaderKindInfo* shader_kind_info(uint8_t function) {
    // The pointer is into the static table, so it stays valid and nobody frees it; a number past
    // the table gives null, which callers must test.
    return function < Program::pipeline_program_count ? &kinds[function] : nullptr;
}

uint32_t derived_state(const FormattedRenderState& key, bool shader_blending) {
    const RenderState s = key.state();
    const uint8_t blend = state_blend_mode(s);
    const uint8_t flags = pixel_format_traits(key.color_format()).flags;
    uint32_t d = 0;
    // Passed in by the caller instead of being worked out here; uber_globals and
    // PipelineDescription::make both give the result of uses_shader_blending for the key's state.
    if (shader_blending) d |= DerivedState::shader_blending;
    if (blend == uint8_t(BlendMode::clip_copy_inverse) || blend == uint8_t(BlendMode::clip_intersect_inverse))
        d |= DerivedState::inverse_clip;
    if (can_discard_shape(s)) d |= DerivedState::discard_shape;
    if (can_discard_alpha(s)) d |= DerivedState::discard_alpha;
    // An extended format that is not float sets only unbounded_format, while a float format sets
    // both bits.
    if (flags & (pixel_float | pixel_extended)) d |= DerivedState::unbounded_format;
    if (flags & pixel_float) d |= DerivedState::float_format;
    if (reads_tables(s, key.has(FormatBit::linear_color))) d |= DerivedState::transfer_tables;
    return d;
}

UberGlobals uber_globals(const FormattedRenderState& key, uint32_t custom_value) {
    const RenderState s = key.state();
    const uint8_t blend = state_blend_mode(s);
    UberGlobals g{};
    g.state0 = key.words[0];
    // The second word is rebuilt, not copied from the key: the blend mode moves down to bit 0, and
    // the custom value keeps the distance above it that the two fields have in the state.
    g.state1 = blend | (custom_value << (custom_function_shift - blend_mode_shift));
    g.format = key.words[2];
    g.derived = derived_state(key, uses_shader_blending(s));
    // With an unknown program the parameters stay at the zeros g was initialised with.
    if (const ShaderKindInfo* row = shader_kind_info(state_function(s))) {
        for (int i = 0; i < 4; ++i) g.parameters[i] = row->parameters[i];
        // Modes clip_copy to accum_copy (19 to 23) turn a 0 into 1, the value the three coverage
        // programs have in the table. With clip_copy, plane_color therefore gets the same p5 as
        // mask_coverage. Rows that already have another value keep it.
        g.p5 = row->p5 == 0 && blend >= uint8_t(BlendMode::clip_copy) && blend <= uint8_t(BlendMode::accum_copy)
                   ? 1
                   : row->p5;
        g.p6 = row->p6;
        g.p7 = row->p7;
    }
    return g;
}

FormattedRenderState uber_key(const FormattedRenderState& key, bool function_pointers) {
    const ShaderKindInfo* row = shader_kind_info(state_function(key.state()));
    // Keys that differ only in blend mode or other state bits fall together here, because only the
    // uber kind, the low 15 bits of the format word and the function-pointer bit remain. An
    // unknown program falls back to kind 0.
    return {row ? row->uber_kind : 0u, 0, (key.words[2] & 0x7fff) | (function_pointers ? 1u << 15 : 0u)};
}

std::optional<PipelineDescription> PipelineDescription::make(RenderState state, const PassAttributes& pass) {
    const uint8_t function = state_function(state);
    const ShaderKindInfo* row = shader_kind_info(function);
    const uint8_t blend = state_blend_mode(state);
    // These checks must come before format_word, which stops on a colour format of 1024 or more. A
    // key that fails them describes no pipeline, and the caller skips it.
    if (!row || blend >= blend_mode_count || pass.color_format == 0 || pass.color_format >= 1024) return std::nullopt;
    // A state that draws into the layer cannot be built for a pass without one.
    if (layer_attachment(state) && !pass.has_layer) return std::nullopt;

    PipelineDescription d;
    d.key = FormattedRenderState(state, pass.format_word());
    d.function = function;
    d.vertex_function = row->vertex_function;
    d.fragment_function = row->fragment_function;
    // A program whose row is not specialised leaves its name empty, and users of the description
    // then refer to it by its plain function name.
    if (row->vertex_function && row->vertex_specialised) d.vertex_specialised_name = specialised_name('v', d.key);
    if (row->fragment_function && row->fragment_specialised) d.fragment_specialised_name = specialised_name('f', d.key);
    d.shader_blending = uses_shader_blending(state);
    d.sample_count = pass.sample_count;
    d.adds_fragment_functions = pass.has_fn_table;
    // The three key words and the derived bits, in that order; specialised programs are built with
    // these four.
    d.constants = {d.key.words[0], d.key.words[1], d.key.words[2], derived_state(d.key, d.shader_blending)};
    d.custom_signature = custom_shader_signature(state);
    d.label = render_state_name(state);

    d.color[color_target].format = pass.color_format;
    if (pass.has_coverage) d.color[coverage_target].format = coverage_pixel_format;
    if (pass.has_layer) d.color[layer_target].format = pass.layer_format ? pass.layer_format : pass.color_format;
    // Depth and stencil are tested separately, so a combined format fills both fields and a single
    // one leaves the other unset.
    if (depth_stencil_format_has_depth(pass.depth_stencil))
        d.depth_format = depth_stencil_pixel_format(pass.depth_stencil);
    if (depth_stencil_format_has_stencil(pass.depth_stencil))
        d.stencil_format = depth_stencil_pixel_format(pass.depth_stencil);

    // When the shader does the blending itself, the fixed-function mode asked for is ignored and
    // shader_blend_mode is used for every target that blends.
    const auto blending_for = [&](uint8_t mode, bool alpha_only) {
        return blend_state(d.shader_blending ? shader_blend_mode : mode, alpha_only);
    };
    // Stays true in a pass without a coverage target, so there even the coverage programs get
    // colour blending and write masks. With a coverage target, the switch below decides whether
    // the draw goes to coverage, colour or both.
    bool color_draws = true;
    if (pass.has_coverage) {
        // A mask of 0 leaves the coverage target untouched, and blend mode 0 means no
        // fixed-function blending unless the shader blends.
        uint8_t mask = 0, coverage_blend = 0;
        switch (function) {
        case F::uber:
        // The generic programs can stand for a draw of either sort, so they may write both
        // coverage channels and colour as well.
        case F::uber_resolve: mask = ColorMask::red | ColorMask::green; break;
        case F::mask_accumulate:
        case F::stroke_lines:
        case F::stroke_joins:
        case F::stroke_particles:
        case F::path_interior:
        case F::path_exterior:
        case F::path_distance:
            // These programs build up shape coverage in green with the state's own blend mode and
            // leave colour alone.
            mask = ColorMask::green;
            coverage_blend = blend;
            color_draws = false;
            break;
        case F::path_edges:
        case F::mesh_gradient_depth:
        // Neither coverage nor colour is written by these three: the mask stays 0 and colour is
        // switched off.
        case F::resolve_color: color_draws = false; break;
        default:
            if (function == F::primitive_coverage || function == F::mask_coverage) {
                color_draws = false;
            } else if (function == F::accumulator_coverage) {
                mask = ColorMask::green;
                color_draws = false;
            } else if (function >= F::accumulator_color && function <= F::accumulator_custom) {
                // The accumulator programs that paint colour also write green, and with
                // coverage_blend still 0 they replace it instead of blending into it.
                mask = ColorMask::green;
            }
            switch (BlendMode(blend)) {
            case BlendMode::clip_copy:
            case BlendMode::clip_copy_inverse:
                // Clipping goes to red, added to whatever the program already writes:
                // accumulator_color with clip_copy ends with red and green, plane_color with red
                // alone. The inverse mode blends exactly like the plain one; the shader learns of
                // the inversion from the inverse_clip bit in the derived word.
                mask |= ColorMask::red;
                coverage_blend = uint8_t(BlendMode::clip_copy);
                color_draws = false;
                break;
            case BlendMode::clip_intersect:
            case BlendMode::clip_intersect_inverse:
                mask |= ColorMask::red;
                coverage_blend = uint8_t(BlendMode::clip_intersect);
                color_draws = false;
                break;
            case BlendMode::accum_copy:
                // Assigned, not added, so green alone is written whatever the program chose
                // before. Blending as clip_copy, with factors one and zero, overwrites the old
                // value.
                mask = ColorMask::green;
                coverage_blend = uint8_t(BlendMode::clip_copy);
                color_draws = false;
                break;
            default: break;
            }
        }
        ColorAttachment& coverage = d.color[coverage_target];
        coverage.write_mask = mask;
        if (mask) coverage.blend = blending_for(coverage_blend, false);
        if (!color_draws) {
            // Both colour targets need a mask of 0 here, because the block that otherwise sets
            // their masks is skipped when colour is not drawn.
            d.color[color_target].write_mask = 0;
            d.color[layer_target].write_mask = 0;
        }
    }
    if (color_draws) {
        // The state picks one of the two as the main target. Only that one gets the blend state;
        // the other gets just its own write mask.
        const unsigned main = layer_attachment(state) ? layer_target : color_target;
        const unsigned other = main == layer_target ? color_target : layer_target;
        d.color[main].blend = blending_for(blend, pass.dest_alpha_only);
        d.color[main].write_mask = dest_write_mask(state);
        d.color[other].write_mask = other_dest_write_mask(state);
    }
    // A target the pass does not have keeps no settings.
    for (ColorAttachment& a : d.color)
        if (a.format == 0) a = ColorAttachment{};
    return d;
}

// The highest used index plus one, not the number of used targets: formats at 0 and 2 give 3, so
// an API can be handed the gap between them.
unsigned PipelineDescription::color_count() const {
    unsigned n = 0;
    for (unsigned i = 0; i < color.size(); ++i)
        if (color[i].format) n = i + 1;
    return n;
}

std::optional<StencilDescription> stencil_description(uint8_t stencil_state) {
    using C = CompareFunction;
    using O = StencilOperation;
    switch (stencil_state) {
    case StencilMode::none: return StencilDescription{C::always, O::keep, 0xff, 0xff};
    case StencilMode::mark: return StencilDescription{C::always, O::replace, 0xff, 0xff};
    case StencilMode::clear: return StencilDescription{C::always, O::zero, 0xff, 0xff};
    case StencilMode::equal: return StencilDescription{C::equal, O::keep, 0xff, 0xff};
    case StencilMode::equal_clear: return StencilDescription{C::equal, O::zero, 0xff, 0xff};
    case StencilMode::not_equal: return StencilDescription{C::not_equal, O::keep, 0xff, 0xff};
    case StencilMode::not_equal_clear: return StencilDescription{C::not_equal, O::zero, 0xff, 0xff};
    // Compares through mask 1 and writes through mask 2. With a reference of 3 and a stored 1, the
    // low bits match, and replacing bit 2 leaves 3; a stored 0 fails the test and is kept.
    case StencilMode::first_bit_marks_second: return StencilDescription{C::equal, O::replace, 1, 2};
    default: return std::nullopt;
    }
}

std::optional<DepthDescription> depth_description(uint8_t depth_state) {
    switch (depth_state) {
    case 0: return DepthDescription{CompareFunction::always, false};
    // Greater-or-equal means larger depths are in front, and a draw at an equal depth still
    // passes. States 1 and 2 test alike; only 2 also writes depth.
    case 1: return DepthDescription{CompareFunction::greater_equal, false};
    case 2: return DepthDescription{CompareFunction::greater_equal, true};
    default: return std::nullopt;
    }
}

std::optional<SamplerDescription> sampler_description(uint8_t sampler_state) {
    // State 0 has no sampler and gives none, as do numbers past 5. States 2, 3 and 5 share the
    // linear filter and differ only in the two flags.
    switch (sampler_state) {
    case 1: return SamplerDescription{SamplerFilter::nearest, false, true};
    case 2: return SamplerDescription{SamplerFilter::linear, false, true};
    case 3: return SamplerDescription{SamplerFilter::linear, true, true};
    case 4: return SamplerDescription{SamplerFilter::third, false, true};
    case 5: return SamplerDescription{SamplerFilter::linear, false, false};
    default: return std::nullopt;
    }
}

} // namespace QX
