// The JSON document of the pipelines for a set of keys: specialised programs listed once,
// colour targets, write masks, blending names and the GPU families that may build each.

#include "shaders/PipelineJSON.h"

#include <gtest/gtest.h>

using namespace QX;
using nlohmann::json;

namespace {

// The program and the blend mode share one state word, joined by OR, while everything about the
// pass travels in the format word beside it. The tests below can therefore change one part of a
// key and keep the rest.
FormattedRenderState key_of(uint8_t function, uint8_t blend, const PassAttributes& pass) {
    return FormattedRenderState(RenderState(function) | blend_bits(blend), pass.format_word());
}

// Whatever is not set here keeps its PassAttributes default, so a test that needs a stencil or a
// function table switches it on in the returned copy.
PassAttributes pass_of(PixelFormat format, bool coverage = false) {
    PassAttributes a;
    a.color_format = format;
    a.has_coverage = coverage;
    return a;
}

// A BGRA8 target blended source_over.
const json source_over_bgra = {{"pixel_format", "BGRA8Unorm"},
                               {"blending_enabled", true},
                               {"source_rgb_blend_factor", "One"},
                               {"destination_rgb_blend_factor", "OneMinusSourceAlpha"},
                               {"rgb_blend_operation", "Add"},
                               {"source_alpha_blend_factor", "One"},
                               {"destination_alpha_blend_factor", "OneMinusSourceAlpha"},
                               {"alpha_blend_operation", "Add"}};

} // namespace

TEST(PipelineJSON, DocumentOfOnePipeline) {
    PassAttributes pass = pass_of(80, true);
    // Stencil without depth: the entry must name a stencil format and leave the depth key out
    // altogether.
    pass.depth_stencil = DepthStencilFormat::stencil;
    const FormattedRenderState key = key_of(Program::mask_color, 2, pass);
    const json doc = JSONPipeline::make_pipeline_set(std::span(&key, 1));

    const json& visible = doc["functions"]["visible_functions"];
    ASSERT_EQ(visible.size(), 3u);
    EXPECT_EQ(visible[0], json({{"function", "distanceGradient_v1"}, {"enable", "supportsFamily(tessaly6)"}}));
    EXPECT_EQ(visible[1]["function"], "ovalizeGradient_v1");
    EXPECT_EQ(visible[2]["function"], "displacementMap_v1");

    const json& pipelines = doc["pipelines"]["render_pipelines"];
    // A fatal check, because indexing a const json array past its end is undefined and the next
    // line takes element 0.
    ASSERT_EQ(pipelines.size(), 1u);
    const json& p = pipelines[0];
    EXPECT_FALSE(p.contains("enable")); // every family renders BGRA8
    EXPECT_EQ(p["vertex_function"], "mask__vertex");
    // The pipeline refers to its specialised program by this name, so the same string must come
    // back below as the library entry's label and specialized_name.
    const std::string s = "f" + key.formatted();
    EXPECT_EQ(p["fragment_function"], "alias:" + s + "#" + s);
    EXPECT_EQ(p["stencil_attachment_pixel_format"], "Stencil8");
    EXPECT_FALSE(p.contains("depth_attachment_pixel_format"));
    EXPECT_FALSE(p.contains("support_adding_fragment_binary_functions"));
    const json& targets = p["color_attachments"];
    // The coverage flag adds the second target. It is written with mask None and no blending keys,
    // and comparing the whole object catches any extra key.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], source_over_bgra);
    EXPECT_EQ(targets[1], json({{"pixel_format", "RG16Float"}, {"write_mask", "None"}}));

    const json& specialised = doc["libraries"]["specialized_functions"];
    ASSERT_EQ(specialised.size(), 1u);
    EXPECT_EQ(specialised[0]["label"], s);
    EXPECT_EQ(specialised[0]["function"], "mask_color_fragment");
    EXPECT_EQ(specialised[0]["specialized_name"], s);
    const json constant = specialised[0]["constant_values"][0];
    EXPECT_EQ(constant["id_type"], "FunctionConstantIndex");
    EXPECT_EQ(constant["id"]["data"], 0);
    EXPECT_EQ(constant["value_type"], "ConstantUInt4");
    // The four components are the key's three words followed by 12, binary 1100.
    EXPECT_EQ(constant["value"]["data"], json({key.words[0], key.words[1], key.words[2], 0b1100}));
}

TEST(PipelineJSON, SharedProgramsTargetsAndPlainNames) {
    // The same key twice: its specialised programs are listed once, both pipelines name them.
    const PassAttributes pass = pass_of(80);
    // Unlike mask_color above, this program has its vertex stage specialised too. The two names
    // share the key's text and differ only in the leading v or f.
    const FormattedRenderState image = key_of(Program::mask_image, 2, pass);
    const FormattedRenderState keys[] = {image, image};
    const json doc = JSONPipeline::make_pipeline_set(keys);
    // Two identical keys would give four entries if programs were not merged, yet the pipelines
    // themselves are not merged.
    EXPECT_EQ(doc["libraries"]["specialized_functions"].size(), 2u); // vertex and fragment
    const json& pipelines = doc["pipelines"]["render_pipelines"];
    ASSERT_EQ(pipelines.size(), 2u);
    EXPECT_EQ(pipelines[0]["fragment_function"], pipelines[1]["fragment_function"]);
    EXPECT_EQ(pipelines[0]["vertex_function"], "alias:v" + image.formatted() + "#v" + image.formatted());

    // Programs without specialised names are named as they are; a target only at index 2
    // leaves two empty entries before it.
    auto d = PipelineDescription::make(RenderState(Program::plane_color) | blend_bits(2), pass);
    // The description is dereferenced from here on, so the test has to end if none was made.
    ASSERT_TRUE(d);
    d->fragment_specialised_name.clear();
    // Copy first, then reset: slot 0 moves to slot 2, and slot 1 is already blank because the pass
    // has no coverage.
    d->color[2] = d->color[0];
    d->color[0] = ColorAttachment{};
    // The collector is driven by hand since make_pipeline_set takes keys, and no key describes
    // this edited state.
    JSONPipeline collector;
    collector.add_pipeline_state(*d, JSONPipelineData::of(*d));
    const json plain = collector.finalize();
    EXPECT_TRUE(plain["libraries"]["specialized_functions"].empty());
    const json& entry = plain["pipelines"]["render_pipelines"][0];
    EXPECT_EQ(entry["fragment_function"], "plane_color_fragment");
    // None of the three elements is a name and value pair, so the braces build an array, not an
    // object.
    EXPECT_EQ(entry["color_attachments"], json({json::object(), json::object(), source_over_bgra}));
    // A state no pipeline draws is left out.
    const FormattedRenderState callback = key_of(Program::custom, 2, pass);
    EXPECT_TRUE(JSONPipeline::make_pipeline_set(std::span(&callback, 1))["pipelines"]["render_pipelines"].empty());
}

TEST(PipelineJSON, FamilyConditions) {
    // Zero stands for no such format. The loop does not stop at a match, so the last one in the
    // table is used.
    PixelFormat family3 = 0;
    for (const PixelFormatTraits& t : gpu_pixel_format_table())
        if (t.least_gpu_family == 3 && t.format < 1024 && !(t.flags & pixel_planar)) family3 = t.format;
    // A missing condition becomes an empty string, so that "every family" can be compared like the
    // others. The key must yield a pipeline, as entry 0 is read unchecked.
    const auto enable = [](const FormattedRenderState& key) -> std::string {
        const json doc = JSONPipeline::make_pipeline_set(std::span(&key, 1));
        const json& p = doc["pipelines"]["render_pipelines"][0];
        return p.contains("enable") ? p["enable"].get<std::string>() : std::string();
    };
    // This format adds no condition of its own, so what the next checks see comes from the program
    // and the function table alone.
    const PassAttributes bgra = pass_of(80);
    EXPECT_EQ(enable(key_of(Program::uber, 2, bgra)), "!supportsFamily(tessaly6)");
    PassAttributes table = bgra;
    table.has_fn_table = true;
    EXPECT_EQ(enable(key_of(Program::uber, 2, table)), "supportsFamily(tessaly6)");
    EXPECT_EQ(enable(key_of(Program::uber_resolve, 2, bgra)), "supportsFamily(tessaly4)");
    EXPECT_EQ(enable(key_of(Program::resolve_color, 2, bgra)), "supportsFamily(tessaly4)");
    EXPECT_EQ(enable(key_of(Program::resolve_sample, 2, bgra)), "!supportsFamily(tessaly4)");
    EXPECT_EQ(enable(key_of(Program::mask_color, 2, bgra)), "");
    // Skipping here keeps the results of the checks above and leaves out only those that need such
    // a format.
    if (family3 == 0) GTEST_SKIP() << "no colour format needs family 3";
    const PassAttributes later = pass_of(family3);
    // The format's lower bound comes first, joined to the program's upper bound: families 3 to 5
    // remain.
    EXPECT_EQ(enable(key_of(Program::uber, 2, later)), "supportsFamily(tessaly3) && !supportsFamily(tessaly6)");
    EXPECT_EQ(enable(key_of(Program::resolve_sample, 2, later)),
              "supportsFamily(tessaly3) && !supportsFamily(tessaly4)");
    // Needing family 4 already implies family 3, so the weaker condition is dropped, not joined.
    EXPECT_EQ(enable(key_of(Program::uber_resolve, 2, later)), "supportsFamily(tessaly4)");
    EXPECT_EQ(enable(key_of(Program::mask_color, 2, later)), "supportsFamily(tessaly3)");
}

TEST(PipelineJSON, NamesOfMasksFactorsAndFormats) {
    EXPECT_EQ(JSONPipeline::color_write_mask_name(0), "None");
    EXPECT_EQ(JSONPipeline::color_write_mask_name(15), "All");
    // 6 is 4 + 2 and 9 is 8 + 1: each set bit adds a channel name, separated by spaces, while 0
    // and 15 have words of their own.
    EXPECT_EQ(JSONPipeline::color_write_mask_name(6), "Green Blue");
    EXPECT_EQ(JSONPipeline::color_write_mask_name(9), "Red Alpha");
    EXPECT_STREQ(blend_factor_name(BlendFactor::destination_alpha), "DestinationAlpha");
    EXPECT_STREQ(blend_factor_name(BlendFactor::one_minus_destination_alpha), "OneMinusDestinationAlpha");
    EXPECT_STREQ(blend_operation_name(BlendOperation::reverse_subtract), "ReverseSubtract");
    EXPECT_EQ(pipeline_format_name(260), "Depth32Float_Stencil8");
    // A format without a name comes back as its number, so the result may be a JSON string or an
    // integer.
    EXPECT_EQ(pipeline_format_name(999), 999);
    JSONPipelineData data;
    // The death test runs the call in a child process, so this one carries on after it.
    EXPECT_DEATH(data.set_const(0, 33, json::array()), "");
}
