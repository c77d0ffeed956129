#pragma once

// Custom functions joined with the engine's small helpers into the one entry the
// pipelines call, "custom_fn". The GPU compiles shading-language text, so stitching
// composes text: a graph of helper calls reads the closure's values out of the argument
// block, makes layers and samples them, and is written out as the body of custom_fn
// after the library's own source and the helpers' definitions. The device compiles the
// result with the pipeline's fragment program.
//
// Every source library is compiled behind the prelude, which declares what the user's
// functions may use: the shading language's type names (half4, float2, ...), the Layer
// type and its sampling, the by-reference argument types (float_ptr, ...) and their
// readers, and the resources the helpers read (the argument block, the array region and
// three textures), bound at the set and bindings named by the macros QX_CUSTOM_SET and
// QX_CUSTOM_BINDING (the block; the region and the textures follow).

#include "shaders/CompiledFunction.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QX::Stitching {

// The text in front of every source library; it ends with "#line 0", so that the
// compiler numbers the library's first line 0.
extern const std::string_view& prelude;

// The inputs of custom_fn by index: 0 position, 1 incoming colour, 2 argument block, 3
// array region, 4-6 texture slots 0-2.
inline constexpr uint32_t input_count = 7;

struct Node {
    // A helper's or the user function's name; empty for an input.
    std::string function;
    uint32_t input = 0;
    std::vector<uint32_t> arguments; // node indices
    std::vector<uint32_t> control;   // node indices that run first
};

struct Graph {
    std::string name = "custom_fn";
    // Inputs 0-6 first, then every node made, each after those it uses.
    std::vector<Node> nodes;
    // The nodes of the graph's body, in the order they were made.
    std::vector<uint32_t> graph_nodes;
    uint32_t user = 0, output = 0;
    // Helpers by name, in order of first use.
    std::vector<std::string> helpers;
};

// The graph for a function laid out by Function::Info::make_params; stitched_inputs keeps
// the four leading inputs alive through the helper "__QX::XXX".
Graph make_graph(const Function::Info& info, bool stitched_inputs = true);

// A function's signature as the library's source declares it: type names as written.
struct Signature {
    std::string result;
    std::vector<std::string> arguments;
};
// The definition of the function in the source; none when the source has no definition.
// Shading-language text without its comments (each replaced by a space), so that only code
// is read.
std::string strip_comments(std::string_view source);

std::optional<Signature> find_signature(std::string_view source, std::string_view name);
// What in the signature does not take the closure's values; empty when all is well.
std::string diagnose(const Function::Info& info, const Signature& signature);

// The stitched text: prelude, library source, helpers and custom_fn. None with the error
// "Unknown Ferrane function: <name>" (code 1) when the source does not define the
// function, or "Function stitching failed: <name>.\n<diagnostics>" (code 2) when its
// signature does not take the values.
std::optional<std::string> stitched_source(const Function::Info& info, std::string_view library_source,
                                           ShaderError* error, bool stitched_inputs = true);
// The text for a ready function (named name_v1, taking custom_fn's own inputs) of a
// library built for the engine's calling convention.
std::string ready_source(std::string_view library_source, std::string_view ready_name);
// The system library's source: distanceGradient_v1, ovalizeGradient_v1 and
// displacementMap_v1.
std::string_view system_library_source();

} // namespace QX::Stitching
