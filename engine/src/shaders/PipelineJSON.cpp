/*
 * Collects render pipeline descriptions into three JSON arrays and joins them into one document.
 * make_pipeline_set drives it: it turns a key into a description, takes the constants from that,
 * and hands both to add_pipeline_state. That step appends the pipeline's entry and, through
 * function_reference, records a specialised program the first time its reference appears. The
 * arrays and the two sets of seen references live in the collector, so programs are shared across
 * the pipelines added to one collector, and finalize only copies what has been gathered.
 */
#include "shaders/PipelineJSON.h"

#include "shaders/CustomShader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace QX {

namespace {

std::string family_condition(uint32_t family) { return "supportsFamily(tessaly" + std::to_string(family) + ")"; }
std::string family_below(uint32_t family) { return "!" + family_condition(family); }
std::string family_between(uint32_t from, uint32_t below) {
    return family_condition(from) + " && " + family_below(below);
}

// The GPU families that may build the pipeline, from its function and the least family
// of its colour format; empty when every family may.
std::string enable_condition(const PipelineDescription& d) {
    // The conditions split programs between families. For a format with least family 0, an uber
    // pipeline without added fragment functions gets "!supportsFamily(tessaly6)", and one with
    // them gets "supportsFamily(tessaly6)". The resolve programs divide at 4 in the same way:
    // resolve_color from 4 up, resolve_sample below it.
    const uint32_t f = pixel_format_traits(d.key.color_format()).least_gpu_family;
    switch (d.function) {
    case Program::uber:
        if (d.adds_fragment_functions) return family_condition(std::max<uint32_t>(f, 6));
        return f == 0 ? family_below(6) : family_between(f, 6);
    case Program::uber_resolve:
    case Program::resolve_color: return family_condition(std::max<uint32_t>(f, 4));
    case Program::resolve_sample: return f == 0 ? family_below(4) : family_between(f, 4);
    default: return f == 0 ? std::string() : family_condition(f);
    }
}

} // namespace

const char* blend_factor_name(BlendFactor factor) {
    // Indexed by the enum's value, so the order here must follow BlendFactor; a value past the end
    // gives "Unknown" instead of reading outside the table.
    static constexpr const char* names[] = {
        "Zero",
        "One",
        "SourceColor",
        "OneMinusSourceColor",
        "SourceAlpha",
        "OneMinusSourceAlpha",
        "DestinationColor",
        "OneMinusDestinationColor",
        "DestinationAlpha",
        "OneMinusDestinationAlpha",
    };
    const auto i = size_t(factor);
    return i < std::size(names) ? names[i] : "Unknown";
}

const char* blend_operation_name(BlendOperation operation) {
    static constexpr const char* names[] = {"Add", "Subtract", "ReverseSubtract", "Min", "Max"};
    const auto i = size_t(operation);
    return i < std::size(names) ? names[i] : "Unknown";
}

nlohmann::json pipeline_format_name(PixelFormat format) {
    switch (format) {
    case 252: return "Depth32Float";
    case 253: return "Stencil8";
    case 260: return "Depth32Float_Stencil8";
    default: break;
    }
    const char* name = pixel_format_name(format);
    // A format without a name goes out as a JSON number, not a string, so a reader of the document
    // must accept both.
    if (std::strcmp(name, "<unknown>") == 0) return format;
    return name;
}

void JSONPipelineData::set_const(uint32_t index, uint32_t data_type, const nlohmann::json& value) {
    if (data_type != uint4_type) std::abort();
    // The nested braces build objects: an index of 0 becomes {"id": {"data": 0}}, beside the value
    // in the same "data" wrapping.
    constant_values_.push_back({{"id_type", "FunctionConstantIndex"},
                                {"id", {{"data", index}}},
                                {"value_type", "ConstantUInt4"},
                                {"value", {{"data", value}}}});
}

JSONPipelineData JSONPipelineData::of(const PipelineDescription& description) {
    JSONPipelineData data;
    data.set_const(0, uint4_type, nlohmann::json(description.constants));
    return data;
}

JSONPipeline::JSONPipeline() {
    // These functions are listed even when no pipeline is added, and are limited to family 6 and
    // up, the same bound enable_condition puts on uber pipelines with added fragment functions.
    for (const char* name : {CustomShader::distance_gradient_name, CustomShader::ovalize_gradient_name,
                             CustomShader::displacement_map_name})
        visible_functions_.push_back({{"function", std::string(name) + "_v1"}, {"enable", family_condition(6)}});
}

std::string JSONPipeline::function_reference(const char* name, const std::string& specialised,
                                             const JSONPipelineData& data, std::set<std::string>& seen) {
    // A program without a specialised name is referred to by its plain name and gets no entry
    // among the specialised functions.
    if (specialised.empty()) return name;
    std::string reference = "alias:" + specialised + "#" + specialised;
    // The specialised name appears twice in the reference, so a name of 125 characters makes 6 +
    // 125 + 1 + 125 = 257 and is cut to 255. The cut text is also what the seen set compares.
    if (reference.size() > 255) reference.resize(255);
    // Only the first use of a reference records the program and its constants; later pipelines
    // just point to it.
    if (seen.insert(reference).second)
        specialised_functions_.push_back({{"label", specialised},
                                          {"function", name},
                                          {"specialized_name", specialised},
                                          {"constant_values", data.constant_values()}});
    return reference;
}

void JSONPipeline::add_pipeline_state(const PipelineDescription& d, const JSONPipelineData& data) {
    nlohmann::json entry = nlohmann::json::object();
    if (const std::string enable = enable_condition(d); !enable.empty()) entry["enable"] = enable;
    if (d.vertex_function)
        entry["vertex_function"] = function_reference(d.vertex_function, d.vertex_specialised_name, data, seen_vertex_);
    if (d.fragment_function)
        entry["fragment_function"] =
            function_reference(d.fragment_function, d.fragment_specialised_name, data, seen_fragment_);
    nlohmann::json attachments = nlohmann::json::array();
    for (size_t i = 0; i < d.color.size(); ++i) {
        const ColorAttachment& a = d.color[i];
        // Position in the array is the target's index, so gaps before a used target are filled
        // with empty objects. With formats at 0 and 2 only, index 1 becomes {}; unused targets
        // after the last used one add nothing.
        if (a.format == 0) continue;
        while (attachments.size() < i) attachments.push_back(nlohmann::json::object());
        nlohmann::json attachment = {{"pixel_format", pipeline_format_name(a.format)}};
        if (a.blend.enabled) {
            attachment["blending_enabled"] = true;
            attachment["source_rgb_blend_factor"] = blend_factor_name(a.blend.source_rgb);
            attachment["destination_rgb_blend_factor"] = blend_factor_name(a.blend.destination_rgb);
            attachment["rgb_blend_operation"] = blend_operation_name(a.blend.rgb_operation);
            attachment["source_alpha_blend_factor"] = blend_factor_name(a.blend.source_alpha);
            attachment["destination_alpha_blend_factor"] = blend_factor_name(a.blend.destination_alpha);
            attachment["alpha_blend_operation"] = blend_operation_name(a.blend.alpha_operation);
        }
        // Settings are written only where they differ from the plain case: a full write mask,
        // disabled blending and absent depth or stencil formats leave no key.
        if (a.write_mask != ColorMask::all) attachment["write_mask"] = color_write_mask_name(a.write_mask);
        attachments.push_back(std::move(attachment));
    }
    entry["color_attachments"] = std::move(attachments);
    if (d.stencil_format) entry["stencil_attachment_pixel_format"] = pipeline_format_name(d.stencil_format);
    if (d.depth_format) entry["depth_attachment_pixel_format"] = pipeline_format_name(d.depth_format);
    if (d.adds_fragment_functions) entry["support_adding_fragment_binary_functions"] = true;
    render_pipelines_.push_back(std::move(entry));
}

nlohmann::json JSONPipeline::finalize() const {
    return {{"libraries", {{"specialized_functions", specialised_functions_}}},
            {"pipelines", {{"render_pipelines", render_pipelines_}}},
            {"functions", {{"visible_functions", visible_functions_}}}};
}

std::string JSONPipeline::color_write_mask_name(uint8_t mask) {
    // Bits outside the four channels are dropped first, so they cannot hide an exact "All" or
    // "None". Red and alpha together give "Red Alpha".
    mask &= ColorMask::all;
    if (mask == ColorMask::none) return "None";
    if (mask == ColorMask::all) return "All";
    std::string text;
    for (const auto& [bit, name] : {std::pair<uint8_t, const char*>{ColorMask::red, "Red"},
                                    {ColorMask::green, "Green"},
                                    {ColorMask::blue, "Blue"},
                                    {ColorMask::alpha, "Alpha"}}) {
        if (!(mask & bit)) continue;
        if (!text.empty()) text += ' ';
        text += name;
    }
    return text;
}

nlohmann::json JSONPipeline::make_pipeline_set(std::span<const FormattedRenderState> keys, uint8_t sample_count) {
    JSONPipeline collector;
    for (const FormattedRenderState& key : keys) {
        PassAttributes pass = PassAttributes::from_format_word(key.format());
        // The format word carries no sample count, so it is set after unpacking and before the
        // description is made.
        pass.sample_count = sample_count;
        const auto description = PipelineDescription::make(key.state(), pass);
        if (!description) continue;
        collector.add_pipeline_state(*description, JSONPipelineData::of(*description));
    }
    return collector.finalize();
}

} // namespace QX
