#pragma once

// Every render pipeline the engine would build for a set of keys, as a JSON document: the
// specialised programs (each once, with the constants it is built with), the pipelines
// (programs, colour targets with formats, blending and masks, depth and stencil formats,
// the GPU families that may build them) and the three system functions that custom
// shaders call. Tools read it to build pipelines ahead of time.

#include "shaders/RenderPipeline.h"

#include <nlohmann/json.hpp>

#include <set>
#include <span>
#include <string>

namespace QX {

const char* blend_factor_name(BlendFactor factor);
const char* blend_operation_name(BlendOperation operation);
// The name of a colour, depth or stencil format in a description; its number when it has
// no name.
nlohmann::json pipeline_format_name(PixelFormat format);

// The constants one pipeline's programs are specialised with.
class JSONPipelineData {
public:
    // The only constant type the pipeline builder passes: four unsigned integers.
    static constexpr uint32_t uint4_type = 36;

    // Records one constant; any other type is a programming error and stops the process.
    void set_const(uint32_t index, uint32_t data_type, const nlohmann::json& value);
    // The constants of a description: index 0, its four words.
    static JSONPipelineData of(const PipelineDescription& description);
    const nlohmann::json& constant_values() const { return constant_values_; }

private:
    nlohmann::json constant_values_ = nlohmann::json::array();
};

class JSONPipeline {
public:
    // Starts with the three system functions.
    JSONPipeline();

    void add_pipeline_state(const PipelineDescription& description, const JSONPipelineData& data);
    // {"libraries": {"specialized_functions"}, "pipelines": {"render_pipelines"},
    //  "functions": {"visible_functions"}}.
    nlohmann::json finalize() const;

    // "None", "All", or the written channels among "Red", "Green", "Blue" and "Alpha".
    static std::string color_write_mask_name(uint8_t mask);
    // The document for the keys, in their order; a key no pipeline draws is left out. The
    // layer target takes the colour format.
    static nlohmann::json make_pipeline_set(std::span<const FormattedRenderState> keys, uint8_t sample_count = 1);

private:
    std::string function_reference(const char* name, const std::string& specialised, const JSONPipelineData& data,
                                   std::set<std::string>& seen);

    nlohmann::json specialised_functions_ = nlohmann::json::array();
    nlohmann::json render_pipelines_ = nlohmann::json::array();
    nlohmann::json visible_functions_ = nlohmann::json::array();
    std::set<std::string> seen_vertex_, seen_fragment_;
};

} // namespace QX
