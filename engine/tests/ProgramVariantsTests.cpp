// Every program the state words can ask the Vulkan device for is compiled to SPIR-V and
// validated here, without a GPU: a shader error fails this test rather than a frame.
//
// Each family of programs names the fields of the state word its programs read (the
// program, the coverage state's codes and variants, the fill bits, the clip and layer bits,
// the blend mode, the pass's targets) with the values each field can take. A family of at
// most whole_family_limit combinations is compiled whole; a larger one (the gradient keys,
// the image flags with the blend modes, the glass variants, the blur's channels) over a
// pairwise cover of its fields: every value of every field at least once and every pair of
// values of two fields together in some program. The programs build their text from one
// constant line, switch or module per field, so a pair is where two of them can meet
// wrongly; the few fields that change no text (a stroke's join, a custom function's texture
// count) are there to show that each of their values has a program. Equal texts are
// compiled once: about 800 state words come to under 500 programs.

#include "base/BlendMode.h"
#include "color/EnumConverters.h"
#include "gpu/ColorFilterDraws.h"
#include "gpu/DrawFormats.h"
#include "gpu/MultipassFilter.h"
#include "gpu/ShaderGlobals.h"
#include "gpu/vulkan/Programs.h"
#include "gpu/vulkan/ShaderBlending.h"
#include "gpu/vulkan/ShaderCompiler.h"
#include "gpu/vulkan/VulkanFilters.h"
#include "gpu/vulkan/glsl/Modules.h"
#include "shaders/CompiledFunction.h"
#include "shaders/FunctionStitching.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

using QX::RenderState;
using QX::Vulkan::ProgramSource;
using QX::Vulkan::ShaderStage;
namespace PassTarget = QX::Vulkan::PassTarget;
namespace Program = QX::Program;

namespace {

// ---- pairwise covers ----

// Combinations (a value index per field) holding every pair of values of two fields at
// least once. Greedy: each new combination starts from the first pair still missing and
// takes, field by field, the value that completes the most missing pairs with the fields
// already chosen.
std::vector<std::vector<size_t>> pairwise_cover(const std::vector<size_t>& sizes) {
    const size_t n = sizes.size();
    if (n < 2) {
        std::vector<std::vector<size_t>> rows;
        for (size_t v = 0; v < (n ? sizes[0] : 1); ++v)
            rows.push_back(n ? std::vector<size_t>{v} : std::vector<size_t>{});
        return rows;
    }
    // missing[i][j][a * sizes[j] + b] for fields i < j.
    std::vector<std::vector<std::vector<bool>>> missing(n, std::vector<std::vector<bool>>(n));
    size_t left = 0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            missing[i][j].assign(sizes[i] * sizes[j], true);
            left += sizes[i] * sizes[j];
        }
    auto is_missing = [&](size_t i, size_t a, size_t j, size_t b) {
        return i < j ? missing[i][j][a * sizes[j] + b] : missing[j][i][b * sizes[i] + a];
    };
    constexpr size_t unset = SIZE_MAX;
    std::vector<std::vector<size_t>> rows;
    while (left > 0) {
        std::vector<size_t> row(n, unset);
        bool started = false;
        for (size_t i = 0; i < n && !started; ++i)
            for (size_t j = i + 1; j < n && !started; ++j)
                for (size_t p = 0; p < missing[i][j].size() && !started; ++p)
                    if (missing[i][j][p]) {
                        row[i] = p / sizes[j];
                        row[j] = p % sizes[j];
                        started = true;
                    }
        for (size_t k = 0; k < n; ++k) {
            if (row[k] != unset) continue;
            size_t best = 0, best_count = 0;
            for (size_t v = 0; v < sizes[k]; ++v) {
                size_t count = 0;
                for (size_t o = 0; o < n; ++o)
                    if (o != k && row[o] != unset && is_missing(k, v, o, row[o])) ++count;
                if (count > best_count) best = v, best_count = count;
            }
            row[k] = best;
        }
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j) {
                const size_t p = row[i] * sizes[j] + row[j];
                if (missing[i][j][p]) {
                    missing[i][j][p] = false;
                    --left;
                }
            }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Every combination of the values.
std::vector<std::vector<size_t>> full_product(const std::vector<size_t>& sizes) {
    std::vector<std::vector<size_t>> rows{{}};
    for (size_t size : sizes) {
        std::vector<std::vector<size_t>> longer;
        for (const auto& row : rows)
            for (size_t v = 0; v < size; ++v) {
                longer.push_back(row);
                longer.back().push_back(v);
            }
        rows = std::move(longer);
    }
    return rows;
}

// Families of at most this many combinations are compiled whole.
constexpr size_t whole_family_limit = 128;

// ---- families ----

struct Field {
    const char* name;
    std::vector<uint32_t> values;
};
// One combination's values, read by field name.
class Choice {
public:
    Choice(const std::vector<Field>& fields, const std::vector<size_t>& row) : fields_(fields), row_(row) {}
    uint32_t operator[](std::string_view name) const {
        for (size_t i = 0; i < fields_.size(); ++i)
            if (name == fields_[i].name) return fields_[i].values[row_[i]];
        ADD_FAILURE() << "no field " << name;
        return 0;
    }
    std::string describe() const {
        std::string text;
        for (size_t i = 0; i < fields_.size(); ++i)
            text += std::string(i ? ", " : "") + fields_[i].name + " " + std::to_string(fields_[i].values[row_[i]]);
        return text;
    }

private:
    const std::vector<Field>& fields_;
    const std::vector<size_t>& row_;
};

// A state word and the targets of the pass it is drawn into.
struct Variant {
    RenderState state = 0;
    uint32_t targets = 0;
};
struct Family {
    const char* name;
    std::vector<Field> fields;
    std::function<Variant(const Choice&)> variant;
};

std::vector<uint32_t> upto(uint32_t count) {
    std::vector<uint32_t> values(count);
    std::iota(values.begin(), values.end(), 0u);
    return values;
}
const std::vector<uint32_t> no_yes{0, 1};

// The state word from its fields by name.
struct VariantState {
    uint8_t program = 0;
    uint32_t coverage = 0, fill = 0;
    bool clipped = false, layer = false;
    uint8_t blend = uint8_t(QX::BlendMode::source_over);
    RenderState word() const {
        return RenderState(program) | RenderState(coverage) << QX::coverage_state_shift |
               RenderState(fill) << QX::fill_state_shift | (clipped ? QX::fill_flag_bit : 0) |
               (layer ? QX::second_pass_kind_bit : 0) | QX::blend_bits(blend);
    }
};
// The targets a draw of the state needs (the coverage target for its clip mask or its
// coverage, the layer target for a layer pass's draw), and the coverage target anyway when
// asked: a pass with one makes every paint clear its coverage.
Variant drawn(const VariantState& state, bool coverage_target = false) {
    const bool coverage = coverage_target || state.clipped || state.coverage != 0;
    return {state.word(), (coverage ? uint32_t(PassTarget::coverage) : 0u) | (state.layer ? PassTarget::layer : 0u)};
}

// A gradient key's fields: the kind (of a gradient fill, or the gradient map's), its edge,
// the form of its stops and the flags.
std::vector<Field> gradient_fields(bool alpha) {
    using QX::GradientKey;
    return {{"kind", alpha ? std::vector<uint32_t>{GradientKey::alpha}
                           : std::vector<uint32_t>{GradientKey::axial, GradientKey::radial,
                                                   GradientKey::two_point_radial, GradientKey::conic}},
            {"edge", upto(GradientKey::unclamped + 1)},
            {"form", upto(GradientKey::even_stops + 1)},
            {"smooth", no_yes},
            {"midpoint", no_yes},
            {"other encoding", no_yes},
            {"opaque", no_yes},
            {"oklab", no_yes},
            {"straight", no_yes}};
}
uint32_t gradient_fill(const Choice& c) {
    QX::GradientKey key;
    key.kind = QX::GradientKey::Kind(c["kind"]);
    key.edge = QX::GradientKey::Edge(c["edge"]);
    key.form = QX::GradientKey::Form(c["form"]);
    key.smooth = c["smooth"];
    key.midpoint = c["midpoint"];
    key.other_encoding = c["other encoding"];
    key.opaque = c["opaque"];
    key.oklab = c["oklab"];
    key.straight = c["straight"];
    return key.encode();
}

// How a paint meets the path's coverage: none (a plane), or a code with its rule.
const std::vector<uint32_t> coverage_codes{0, QX::CoverageCode::filled, QX::CoverageCode::inner_distance,
                                           QX::CoverageCode::outer_distance, QX::CoverageCode::both_distances};
uint32_t paint_coverage(const Choice& c) {
    const uint32_t code = c["coverage code"];
    return code && c["even-odd"] ? code | QX::CoverageCode::even_odd : code;
}
std::vector<Field> with_paint_context(std::vector<Field> fields) {
    fields.push_back({"coverage code", coverage_codes});
    fields.push_back({"even-odd", no_yes});
    fields.push_back({"clipped", no_yes});
    fields.push_back({"layer", no_yes});
    fields.push_back({"coverage target", no_yes});
    return fields;
}
Variant paint(uint8_t program, uint32_t fill, const Choice& c) {
    return drawn({program, paint_coverage(c), fill, bool(c["clipped"]), bool(c["layer"])}, c["coverage target"]);
}
std::vector<Field> with_mask_context(std::vector<Field> fields, bool layer) {
    fields.push_back({"clipped", no_yes});
    if (layer) fields.push_back({"layer", no_yes});
    return fields;
}

// The blend modes the coverage paints tell apart: keeping the coverage, or putting it into
// the clip mask straight or inverted.
const std::vector<uint32_t> coverage_blends{uint32_t(QX::BlendMode::source_over), uint32_t(QX::BlendMode::clip_copy),
                                            uint32_t(QX::BlendMode::clip_intersect),
                                            uint32_t(QX::BlendMode::clip_copy_inverse),
                                            uint32_t(QX::BlendMode::clip_intersect_inverse)};
// Source-over and every mode an image plane blends with the backdrop in its program.
std::vector<uint32_t> image_blends() {
    std::vector<uint32_t> modes{uint32_t(QX::BlendMode::source_over)};
    for (uint32_t mode = 0; mode <= QX::blend_mode_mask; ++mode)
        if (QX::Vulkan::blends_with_backdrop(uint8_t(mode))) modes.push_back(mode);
    return modes;
}
const std::vector<uint32_t> image_kinds{QX::ImageFlag::plain, QX::ImageFlag::clamped, QX::ImageFlag::projected};
// Texels drawn as they are, through a transfer curve alone, or through every group of a
// conversion (a power curve, both matrices and the tone curve).
const std::vector<uint32_t> image_conversions{0, QX::ImageFlag::conversion_flags(QX::ImageFlag::curve_conversion),
                                              QX::ImageFlag::conversion_flags(QX::ImageFlag::power_conversion) |
                                                  QX::ImageFlag::first_matrix | QX::ImageFlag::second_matrix |
                                                  QX::ImageFlag::tone_map};
uint32_t image_flags(const Choice& c) {
    return c["image kind"] | c["conversion"] | (c["tinted"] ? QX::ImageFlag::tinted : 0u) |
           (c["opaque"] ? QX::ImageFlag::opaque : 0u);
}
std::vector<Field> image_fields() {
    return {{"image kind", image_kinds}, {"conversion", image_conversions}, {"tinted", no_yes}, {"opaque", no_yes}};
}

// The stroke programs' coverage state: the cap in bits 0-2, the join in bits 3-4, bit 5
// for an aliased stroke and bit 6 when the points' alphas vary (the stroke renderer's).
uint32_t stroke_variant(const Choice& c) {
    return c["cap"] | c["join"] << 3 | c["aliased"] << 5 | c["varying alpha"] << 6;
}

std::vector<Family> program_families() {
    using namespace QX;
    namespace Alpha = AlphaEffectVariant;
    std::vector<Family> families;
    for (uint8_t program :
         {Program::path_edges, Program::path_interior, Program::path_exterior, Program::path_distance})
        families.push_back(
            {"path coverage", {{"program", {program}}, {"layer", no_yes}}, [](const Choice& c) {
                 return drawn({uint8_t(c["program"]), PathVariant::line_buffer, 0, false, bool(c["layer"])}, true);
             }});
    families.push_back({"coverage paint",
                        {{"coverage code", {coverage_codes.begin() + 1, coverage_codes.end()}},
                         {"even-odd", no_yes},
                         {"clipped", no_yes},
                         {"blend", coverage_blends}},
                        [](const Choice& c) {
                            return drawn({Program::accumulator_coverage, paint_coverage(c), 0, bool(c["clipped"]),
                                          false, uint8_t(c["blend"])});
                        }});
    families.push_back({"colour paint", with_paint_context({}),
                        [](const Choice& c) { return paint(Program::accumulator_color, 0, c); }});
    families.push_back({"gradient paint", with_paint_context(gradient_fields(false)),
                        [](const Choice& c) { return paint(Program::accumulator_gradient, gradient_fill(c), c); }});
    {
        std::vector<Field> fields = with_paint_context(image_fields());
        fields.push_back({"blend", image_blends()});
        families.push_back({"image paint", fields, [](const Choice& c) {
                                Variant v = paint(Program::accumulator_image, image_flags(c), c);
                                v.state |= blend_bits(uint8_t(c["blend"]));
                                return v;
                            }});
    }
    families.push_back(
        {"mesh paint",
         {{"mesh variant", {mesh_triangles, mesh_triangle_grid}},
          {"whole coverage", no_yes},
          {"clipped", no_yes},
          {"layer", no_yes},
          {"coverage target", no_yes}},
         [](const Choice& c) {
             return drawn({Program::accumulator_mesh_gradient, c["whole coverage"] ? mesh_whole_coverage : 0u,
                           mesh_variant_key(MeshVariant(c["mesh variant"])), bool(c["clipped"]), bool(c["layer"])},
                          c["coverage target"]);
         }});
    families.push_back(
        {"colour-converting copy",
         {{"copy fill",
           {0, Vulkan::CopyFill::no_source_alpha, Vulkan::CopyFill::no_source_alpha | Vulkan::CopyFill::forced,
            Vulkan::CopyFill::from_oklab}},
          {"layer", no_yes},
          {"coverage target", no_yes}},
         [](const Choice& c) {
             return drawn({Program::resolve_sample, 0, c["copy fill"], false, bool(c["layer"])}, c["coverage target"]);
         }});
    families.push_back({"custom paint",
                        {{"texture count", upto(CustomFillKey::texture_count_mask + 1)},
                         {"dithered", no_yes},
                         {"linear", no_yes},
                         {"clipped", no_yes},
                         {"layer", no_yes},
                         {"coverage target", no_yes}},
                        [](const Choice& c) {
                            const uint32_t fill = c["texture count"] | (c["dithered"] ? CustomFillKey::dithered : 0u) |
                                                  (c["linear"] ? CustomFillKey::linear : 0u);
                            return drawn({Program::accumulator_custom, 0, fill, bool(c["clipped"]), bool(c["layer"])},
                                         c["coverage target"]);
                        }});
    families.push_back({"mask coverage",
                        {{"program", {Program::mask_accumulate, Program::mask_coverage}}, {"blend", coverage_blends}},
                        [](const Choice& c) {
                            return drawn({uint8_t(c["program"]), 0, 0, false, false, uint8_t(c["blend"])}, true);
                        }});
    families.push_back({"mask colour", with_mask_context({}, true), [](const Choice& c) {
                            return drawn({Program::mask_color, 0, 0, bool(c["clipped"]), bool(c["layer"])});
                        }});
    families.push_back({"mask gradient", with_mask_context(gradient_fields(false), false), [](const Choice& c) {
                            return drawn({Program::mask_gradient, 0, gradient_fill(c), bool(c["clipped"])});
                        }});
    families.push_back({"mask image", with_mask_context(image_fields(), false), [](const Choice& c) {
                            return drawn({Program::mask_image, 0, image_flags(c), bool(c["clipped"])});
                        }});
    // A primitive's coverage state: its shader type, aliased edges, stroked and inverse.
    const std::vector<Field> primitive_fields{{"type", {0, 1, 2, 3, 5, 11}},
                                              {"aliased", no_yes},
                                              {"stroked", no_yes},
                                              {"inverse", no_yes}};
    const auto primitive_state = [](const Choice& c) {
        return c["type"] | (c["aliased"] << QX::Shader::coverage_edge_shift) |
               (c["stroked"] ? uint32_t(QX::Shader::coverage_stroked) : 0u) |
               (c["inverse"] ? uint32_t(QX::Shader::coverage_inverse) : 0u);
    };
    std::vector<Field> primitive_coverage_fields = primitive_fields;
    primitive_coverage_fields.push_back({"blend", coverage_blends});
    families.push_back({"primitive coverage", primitive_coverage_fields, [primitive_state](const Choice& c) {
                            VariantState state{Program::primitive_coverage, primitive_state(c)};
                            state.blend = uint8_t(c["blend"]);
                            return drawn(state, true);
                        }});
    std::vector<Field> primitive_gradient_fields = with_mask_context(gradient_fields(false), true);
    primitive_gradient_fields.push_back({"type", {1, 2, 5, 11}});
    primitive_gradient_fields.push_back({"inverse", no_yes});
    families.push_back({"primitive gradient", primitive_gradient_fields, [](const Choice& c) {
                            const uint32_t coverage = c["type"] |
                                                      (c["inverse"] ? uint32_t(QX::Shader::coverage_inverse) : 0u);
                            return drawn({Program::primitive_gradient, coverage, gradient_fill(c), bool(c["clipped"]),
                                          bool(c["layer"])});
                        }});
    std::vector<Field> primitive_image_fields = with_mask_context(image_fields(), true);
    primitive_image_fields.push_back({"type", {1, 2, 5, 11}});
    primitive_image_fields.push_back({"inverse", no_yes});
    families.push_back(
        {"primitive image", primitive_image_fields, [](const Choice& c) {
             const uint32_t coverage = c["type"] | (c["inverse"] ? uint32_t(QX::Shader::coverage_inverse) : 0u);
             return drawn({Program::primitive_image, coverage, image_flags(c), bool(c["clipped"]), bool(c["layer"])});
         }});
    std::vector<Field> primitive_color_fields = primitive_fields;
    primitive_color_fields.push_back({"clipped", no_yes});
    primitive_color_fields.push_back({"layer", no_yes});
    families.push_back(
        {"primitive colour", primitive_color_fields, [primitive_state](const Choice& c) {
             return drawn({Program::primitive_color, primitive_state(c), 0, bool(c["clipped"]), bool(c["layer"])});
         }});
    families.push_back({"stroke",
                        {{"program", {Program::stroke_lines, Program::stroke_joins, Program::stroke_particles}},
                         {"cap", upto(uint32_t(LineCap::backwards_triangle) + 1)},
                         {"join", upto(uint32_t(LineJoin::bevel) + 1)},
                         {"aliased", no_yes},
                         {"varying alpha", no_yes}},
                        [](const Choice& c) {
                            return drawn({uint8_t(c["program"]), stroke_variant(c)}, true);
                        }});
    families.push_back({"threshold",
                        {{"kind", {Alpha::threshold, Alpha::one_sided_threshold}},
                         {"component", upto(Alpha::component_mask + 1)},
                         {"clipped", no_yes},
                         {"layer", no_yes}},
                        [](const Choice& c) {
                            return drawn({Program::alpha_effect,
                                          Alpha::of_kind(Alpha::Kind(c["kind"])) | c["component"], 0,
                                          bool(c["clipped"]), bool(c["layer"])});
                        }});
    {
        std::vector<Field> fields = gradient_fields(true);
        fields.push_back({"component", upto(Alpha::component_mask + 1)});
        fields.push_back({"clipped", no_yes});
        fields.push_back({"layer", no_yes});
        families.push_back({"gradient map", fields, [](const Choice& c) {
                                return drawn({Program::alpha_effect, Alpha::of_kind(Alpha::gradient) | c["component"],
                                              gradient_fill(c), bool(c["clipped"]), bool(c["layer"])});
                            }});
    }
    families.push_back({"glass",
                        {{"kind", {Alpha::glass_highlight, Alpha::glass_displacement}},
                         {"component", upto(Alpha::component_mask + 1)},
                         {"stored distances", no_yes},
                         {"byte distances", no_yes},
                         {"inverse distances", no_yes},
                         {"clipped", no_yes},
                         {"layer", no_yes}},
                        [](const Choice& c) {
                            const uint32_t variant = Alpha::of_kind(Alpha::Kind(c["kind"])) | c["component"] |
                                                     (c["stored distances"] ? Alpha::stored_distances : 0u) |
                                                     (c["byte distances"] ? Alpha::byte_distances : 0u) |
                                                     (c["inverse distances"] ? Alpha::inverse_distances : 0u);
                            return drawn({Program::alpha_effect, variant, 0, bool(c["clipped"]), bool(c["layer"])});
                        }});
    families.push_back({"custom effect",
                        {{"texture count", upto(CustomEffectVariant::texture_count_mask + 1)},
                         {"dithered", no_yes},
                         {"system kind", upto(CustomEffectVariant::system_kind_mask + 1)},
                         {"clipped", no_yes},
                         {"layer", no_yes}},
                        [](const Choice& c) {
                            const uint32_t variant = c["texture count"] |
                                                     (c["dithered"] ? CustomEffectVariant::dithered : 0u) |
                                                     c["system kind"] << CustomEffectVariant::system_kind_shift;
                            return drawn({Program::custom_effect, variant, 0, bool(c["clipped"]), bool(c["layer"])});
                        }});
    families.push_back(
        {"spill", {{"entering", no_yes}, {"dithered", no_yes}, {"clipped", no_yes}}, [](const Choice& c) {
             const bool entering = c["entering"];
             const uint32_t fill = entering ? SpillFill::entering : (c["dithered"] ? SpillFill::dithered : 0u);
             Variant v = drawn({Program::spill, 0, fill, bool(c["clipped"]), entering});
             v.targets |= PassTarget::layer;
             return v;
         }});
    return families;
}

// The filter programs' state words, by the same rule.
std::vector<Family> filter_families() {
    using namespace QX::Filter;
    std::vector<Family> families;
    families.push_back({"blur",
                        {{"blur variant", upto(BlurVariant::variable + 1)},
                         {"opaque", no_yes},
                         {"channels", upto(blur_all_channels + 1)}},
                        [](const Choice& c) {
                            return Variant{blur_state(c["blur variant"], c["channels"]) |
                                           (c["opaque"] ? blur_opaque_bit : 0)};
                        }});
    families.push_back({"distance",
                        {{"distance variant",
                          {DistanceVariant::prepare, DistanceVariant::constant, DistanceVariant::seed,
                           DistanceVariant::jump, DistanceVariant::last_jump, DistanceVariant::normalise,
                           DistanceVariant::to_values, DistanceVariant::final, DistanceVariant::final_alpha}},
                         {"exact edges", no_yes}},
                        [](const Choice& c) {
                            return Variant{distance_state(c["distance variant"]) |
                                           (c["exact edges"] ? distance_exact_edges_bit : 0)};
                        }});
    families.push_back({"colour filter",
                        {{"colour variant", upto(ColorVariant::rgba_curves + 1)}, {"unpremultiply", no_yes}},
                        [](const Choice& c) {
                            const uint32_t fill = c["colour variant"] << color_variant_shift |
                                                  (c["unpremultiply"] ? color_unpremultiply_bit : 0u);
                            return Variant{QX::Program::filter_color | RenderState(fill) << QX::fill_state_shift};
                        }});
    return families;
}

// ---- compiling ----

// Compiles each distinct text once and counts them; a failure names the variant.
class Compiles {
public:
    void check(std::string_view text, ShaderStage stage, const std::string& what) {
        const std::string key = (stage == ShaderStage::vertex ? "v" : "f") + std::string(text);
        if (!seen_.insert(key).second) return;
        ++count_;
        std::string message;
        const std::optional<std::vector<uint32_t>> words = compiler_.compile(text, stage, "variant", message);
        if (!words) {
            ADD_FAILURE() << what << " does not compile: " << message;
            return;
        }
        if (!compiler_.validate(*words, message)) ADD_FAILURE() << what << " is not valid SPIR-V: " << message;
    }
    size_t count() const { return count_; }

private:
    QX::Vulkan::ShaderCompiler compiler_;
    std::unordered_set<std::string> seen_;
    size_t count_ = 0;
};

// Runs each family's combinations: whole when few, else a pairwise cover.
void for_each_variant(const std::vector<Family>& families,
                      const std::function<void(const Family&, const Choice&, const Variant&)>& each) {
    for (const Family& family : families) {
        std::vector<size_t> sizes;
        size_t product = 1;
        for (const Field& field : family.fields) {
            sizes.push_back(field.values.size());
            product *= field.values.size();
        }
        const auto rows = product <= whole_family_limit ? full_product(sizes) : pairwise_cover(sizes);
        std::printf("%-24s %4zu of %zu combinations\n", family.name, rows.size(), product);
        for (const auto& row : rows) {
            const Choice choice(family.fields, row);
            each(family, choice, family.variant(choice));
        }
    }
}

// A custom function's text as the shader layer hands it to the programs: a function of the
// system library behind the stitching prelude, its resources in the device's one set.
std::string custom_function_text() {
    std::string text = QX::Stitching::ready_source(QX::Stitching::system_library_source(), "distanceGradient_v1");
    text.insert(text.find('\n') + 1, "#define QX_CUSTOM_SET 0\n#define QX_CUSTOM_BINDING " +
                                         std::to_string(QX::DescriptorBinding::custom_args) + "\n");
    return text;
}

} // namespace

TEST(ProgramVariants, PairwiseCoverHoldsEveryPairOfValues) {
    const std::vector<size_t> sizes{3, 2, 4, 2, 5};
    const auto rows = pairwise_cover(sizes);
    for (size_t i = 0; i < sizes.size(); ++i)
        for (size_t j = i + 1; j < sizes.size(); ++j)
            for (size_t a = 0; a < sizes[i]; ++a)
                for (size_t b = 0; b < sizes[j]; ++b) {
                    bool found = false;
                    for (const auto& row : rows) found = found || (row[i] == a && row[j] == b);
                    EXPECT_TRUE(found) << "fields " << i << " and " << j << " values " << a << ", " << b;
                }
    // Far fewer than all 240 combinations.
    EXPECT_LT(rows.size(), 40u);
}

TEST(ProgramVariants, EveryProgramAStateWordAsksForCompiles) {
    Compiles compiles;
    // Custom programs call a function of the shader layer's; any text of one will do.
    QX::Vulkan::Device::FunctionSource functions;
    const std::string function_text = custom_function_text();
    functions.text = [&](const QX::Function&) { return std::optional<std::string>(function_text); };
    functions.fragment = [&](const QX::Function&) {
        return std::optional<std::string>(function_text + QX::Vulkan::custom_function_main("custom paint", 0));
    };
    const QX::Function function(1, 0, {});
    size_t states = 0;
    for_each_variant(program_families(), [&](const Family& family, const Choice& choice, const Variant& v) {
        const std::string what = std::string(family.name) + " (" + choice.describe() + ")";
        const std::optional<ProgramSource> program =
            QX::Vulkan::program_source(v.state, &function, functions, v.targets);
        ++states;
        // Every combination of the families is a state some draw makes.
        if (!program) {
            ADD_FAILURE() << what << " has no program";
            return;
        }
        compiles.check(program->vertex, ShaderStage::vertex, what + ", vertex stage");
        if (!program->fragment.empty()) compiles.check(program->fragment, ShaderStage::fragment, what);
    });
    for_each_variant(filter_families(), [&](const Family& family, const Choice& choice, const Variant& v) {
        const std::string what = std::string(family.name) + " (" + choice.describe() + ")";
        const std::string fragment = QX::Vulkan::FilterPrograms::fragment_text(v.state);
        ++states;
        if (fragment.empty()) {
            ADD_FAILURE() << what << " has no program";
            return;
        }
        compiles.check(fragment, ShaderStage::fragment, what);
    });
    // The filter passes' quad and the texture cache's colour copy, which no state word names.
    compiles.check(QX::Vulkan::Glsl::filter_quad_vertex, ShaderStage::vertex, "the filter quad");
    compiles.check(QX::Vulkan::FilterPrograms::prelude() + std::string(QX::Vulkan::Glsl::texture_color_copy),
                   ShaderStage::fragment, "the texture cache's colour copy");
    std::printf("%zu state words, %zu distinct programs compiled\n", states, compiles.count());
}

// The fills' generic programs: every state of a family that has one is drawn by a program
// that compiles, and far fewer generic programs serve the states than the states' own.
TEST(ProgramVariants, EveryGenericProgramCompilesAndServesManyStates) {
    Compiles compiles;
    size_t served = 0;
    std::unordered_set<std::string> generic_programs;
    std::map<std::string, size_t> served_by_family;
    for_each_variant(program_families(), [&](const Family& family, const Choice& choice, const Variant& v) {
        served_by_family[family.name] += 0;
        const std::optional<QX::Vulkan::GenericVariant> variant = QX::Vulkan::generic_variant(v.state, v.targets);
        if (!variant) return;
        ++served;
        ++served_by_family[family.name];
        const std::string what = std::string(family.name) + " (" + choice.describe() + "), generic";
        const std::optional<ProgramSource> program = QX::Vulkan::generic_program_source(variant->family, v.targets);
        if (!program) {
            ADD_FAILURE() << what << " has no program";
            return;
        }
        generic_programs.insert(program->vertex + program->fragment);
        compiles.check(program->vertex, ShaderStage::vertex, what + ", vertex stage");
        if (!program->fragment.empty()) compiles.check(program->fragment, ShaderStage::fragment, what);
    });
    std::printf("%zu state words served by %zu generic programs\n", served, generic_programs.size());
    EXPECT_GT(served, 0u);
    EXPECT_LT(generic_programs.size() * 3, served);
    // The families whose text is a client's keep to their own programs; every other family
    // has states a generic program draws.
    const std::set<std::string> without = {"custom paint", "custom effect"};
    for (const auto& [name, count] : served_by_family)
        EXPECT_EQ(count != 0, !without.count(name)) << name << ": " << count << " states served";
}

// An image over a primitive mixed with the backdrop in its program would be weighed by the
// coverage after the mix, so such a state has no primitive program; one that blends by the
// fixed blend is drawn by its family's generic program.
TEST(ProgramVariants, PrimitiveImagesMixNoBackdropAndBlendingOnesHaveAGenericProgram) {
    const QX::Vulkan::Device::FunctionSource functions;
    VariantState state{Program::primitive_image, QX::Shader::type_rect};
    const Variant over = drawn(state);
    EXPECT_TRUE(QX::Vulkan::program_source(over.state, nullptr, functions, over.targets));
    EXPECT_TRUE(QX::Vulkan::generic_variant(over.state, over.targets));
    state.blend = uint8_t(QX::BlendMode::multiply);
    ASSERT_TRUE(QX::Vulkan::blends_with_backdrop(state.blend));
    const Variant mixed = drawn(state);
    EXPECT_FALSE(QX::Vulkan::program_source(mixed.state, nullptr, functions, mixed.targets));
    EXPECT_FALSE(QX::Vulkan::generic_variant(mixed.state, mixed.targets));
}
