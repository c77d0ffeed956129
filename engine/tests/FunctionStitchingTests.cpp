// Custom functions stitched into custom_fn as shading-language text: the graph of helper
// calls for each kind of function and parameter, constants from octal digits, the
// diagnostics of a signature that does not take the closure's values, and (where the
// shading-language validator is installed) the text compiling for the GPU.

#include "CustomShaderTestSupport.h"

#include "shaders/FunctionStitching.h"

#include <DKFoundation/RunLoop.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using QX::ShaderError;
using QX::CustomShader::Type;
using namespace QX::Stitching;

namespace {

// Packs a parameter into one word: the type in the low six bits, 64 for by reference, 128 for a
// count, and the offset from bit 8 up. A counted reference at word 2 thus adds 64 + 128 + 512 =
// 704 to its type. The type must stay below 64 or it would run into the flags.
QX::Function::Param param(uint8_t type, uint32_t offset_words, bool by_reference = false, bool with_count = false) {
    return {uint32_t(type) | (by_reference ? 64u : 0u) | (with_count ? 128u : 0u) | (offset_words << 8)};
}

// Fills the fields that the graph is built from. Texture slots keep their defaults, so a test with
// a texture parameter sets them afterwards.
QX::Function::Info info_of(const char* name, Type kind, std::initializer_list<QX::Function::Param> params,
                           std::array<uint32_t, 2> layer_offsets = {0, 0}) {
    QX::Function::Info info;
    info.name = name;
    info.kind = kind;
    for (const auto& p : params) info.params.push_back(p);
    info.layer_offsets[0] = layer_offsets[0];
    info.layer_offsets[1] = layer_offsets[1];
    return info;
}

// A node as text: its function and arguments, inputs as "in<n>".
std::string describe(const Graph& g, uint32_t index) {
    const Node& n = g.nodes[index];
    // An empty function name marks an input of custom_fn, the leaf at which the recursion ends.
    if (n.function.empty()) return "in" + std::to_string(n.input);
    std::string text = n.function + "(";
    // A node used in several places is written out at each use, so the text shows the calls but
    // not whether nodes are shared. Control dependencies are left out and need a check of their
    // own.
    for (size_t i = 0; i < n.arguments.size(); ++i) text += (i ? ", " : "") + describe(g, n.arguments[i]);
    return text + ")";
}

using P = QX::Function::Param;

} // namespace

TEST(FunctionStitching, GraphsOfParameters) {
    // A float and a float2 for a colour function.
    const Graph colour = make_graph(info_of("f", Type::color, {param(P::float_type, 0), param(P::float2_type, 1)}));
    EXPECT_EQ(colour.name, "custom_fn");
    // The colour function gets in0 and its loaded parameters. A load takes in2 and the parameter's
    // word offset as a constant: the float is at word 0, so the float2 after it is at word 1.
    EXPECT_EQ(describe(colour, colour.output), "f(in0, __QX::Lfloat(in2, __QX::C0()), __QX::Lfloat2(in2, __QX::C1()))");
    ASSERT_EQ(colour.nodes[colour.user].control.size(), 1u);
    // This call hangs on the user's node as a control dependency and not as an argument. It names
    // in1 and in3, which the output expression leaves out.
    EXPECT_EQ(describe(colour, colour.nodes[colour.user].control[0]), "__QX::XXX(in0, in1, in2, in3)");
    // A helper is listed once, in the order of first need: the control call first, then an offset
    // constant ahead of the load that uses it.
    EXPECT_EQ(colour.helpers,
              (std::vector<std::string>{"__QX::XXX", "__QX::C0", "__QX::Lfloat", "__QX::C1", "__QX::Lfloat2"}));
    // The user's node is the output, not one of the body's nodes.
    EXPECT_EQ(std::count(colour.graph_nodes.begin(), colour.graph_nodes.end(), colour.user), 0);

    // A by-reference float4 with count at word 2.
    const Graph array = make_graph(info_of("g", Type::color, {param(P::float4_type, 2, true, true)}));
    // A counted reference takes two words and becomes two arguments: the one at word 2 is loaded
    // as an int and applied to in3, and the one at word 3 is passed as the count.
    EXPECT_EQ(describe(array, array.output),
              "g(in0, __QX::Avoid(in3, __QX::Lint(in2, __QX::C2())), __QX::Lint(in2, __QX::C3()))");

    // Without the inputs workaround the user function has no control dependency.
    EXPECT_TRUE(make_graph(info_of("f", Type::color, {}), false).nodes.back().control.empty());

    // Colour filters take the colour, layer effects their layers, textures their slots.
    const Graph filter = make_graph(info_of("h", Type::color_filter, {}));
    // The filter takes in1 directly, the input that the plain colour function above did not
    // receive.
    EXPECT_EQ(describe(filter, filter.output), "h(in0, in1)");
    // The layer offsets 1 and 11 are chosen to give one constant of a single octal digit and one
    // of two.
    QX::Function::Info two = info_of("t", Type::two_layer, {param(P::texture_type, 0)}, {1, 11});
    two.texture_slots[0] = two.texture_slots[1] = 0x7fffffff;
    // Slot 2 names parameter 0, the texture. The layers use in4 and in5, so the texture arrives as
    // in6.
    two.texture_slots[2] = 0;
    const Graph layers = make_graph(two);
    // The second layer's offset 11 is octal 13, hence the joined digits 1 and 3.
    EXPECT_EQ(describe(layers, layers.output), "t(in0, __QX::Llayer(in2, __QX::C1(), in4), "
                                               "__QX::Llayer(in2, __QX::Cx(__QX::C1(), __QX::C3()), in5), in6)");
    // A distortion samples its layer where the function says.
    const Graph distortion = make_graph(info_of("d", Type::distortion, {param(P::float_type, 0)}, {1, 0}));
    // The nesting is turned round here: the user's function is called inside, and its result is
    // the place where the layer is sampled, so the output node is the sampling helper.
    EXPECT_EQ(describe(distortion, distortion.output),
              "__QX::Slayer(__QX::Llayer(in2, __QX::C1(), in4), d(in0, __QX::Lfloat(in2, __QX::C0())))");
}

TEST(FunctionStitching, ConstantsFromOctalDigits) {
    // 300 is octal 454: digits 4 and 5 joined, then the last 4.
    const Graph g = make_graph(info_of("f", Type::color, {param(P::int_type, 300)}), false);
    // Joining multiplies by eight and adds: 4 * 8 + 5 = 37, then 37 * 8 + 4 = 300. The graph is
    // made without the inputs workaround, which keeps the body to the nodes of this expression.
    EXPECT_EQ(describe(g, g.output), "f(in0, __QX::Lint(in2, __QX::Cx(__QX::Cx(__QX::C4(), __QX::C5()), __QX::C4())))");
    // Each node comes after the nodes it uses.
    for (size_t i = 0; i < g.graph_nodes.size(); ++i)
        for (uint32_t a : g.nodes[g.graph_nodes[i]].arguments)
            if (!g.nodes[a].function.empty())
                EXPECT_LT(std::find(g.graph_nodes.begin(), g.graph_nodes.end(), a) - g.graph_nodes.begin(),
                          std::ptrdiff_t(i));
    // Zero still needs one digit; a conversion that stops when nothing is left to divide would
    // give no constant at all.
    const Graph zero = make_graph(info_of("f", Type::color, {param(P::int_type, 0)}), false);
    EXPECT_EQ(describe(zero, zero.output), "f(in0, __QX::Lint(in2, __QX::C0()))");
}

TEST(FunctionStitching, SignaturesAndDiagnostics) {
    // The source holds traps for a simple text search: a commented-out f ahead of the real one, a
    // call to helper inside a body, and a const qualifier on a parameter.
    const char* source = "// half4 f(float2 p) { commented out }\n"
                         "float helper(float x) { return x; }\n"
                         "half4 f(float2 p, const float a, float2_ptr values, int count) {\n"
                         "    return vec4(helper(a));\n"
                         "}\n"
                         "half4 layered(float2 p, float l) { return vec4(l); }\n"
                         "float2 wrong(float2 p) { return p; }\n"
                         "half4 more(float2 p, float a, float b) { return vec4(a + b); }\n";
    // Matching the commented-out line instead would give a single argument, so the list below also
    // shows that comments are skipped.
    const auto f = find_signature(source, "f");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->result, "half4");
    // Parameter names and const are dropped, leaving the bare types that are compared with the
    // closure's values.
    EXPECT_EQ(f->arguments, (std::vector<std::string>{"float2", "float", "float2_ptr", "int"}));
    EXPECT_FALSE(find_signature(source, "missing"));
    EXPECT_FALSE(find_signature(source, "help")); // names match whole

    const QX::Function::Info ok =
        info_of("f", Type::color, {param(P::float_type, 0), param(P::float2_type, 1, true, true)});
    // The reference with a count accounts for two arguments, float2_ptr and int, so two parameters
    // match the three arguments after the position. An empty text means the signature fits.
    EXPECT_EQ(diagnose(ok, *f), "");

    // Indexes and counts are measured differently. An index counts the position as 0, so the first
    // value of the closure is at index 1, while expected and received leave the position out:
    // "more" takes a and b but is given one value, hence expected 2, received 1. Several faults in
    // one signature are reported together, a line apiece.
    const struct {
        QX::Function::Info info;
        const char* text;
    } cases[] = {
        {info_of("layered", Type::layer, {}), "Parameter at index 1: invalid type, float, expected Layer.\n"},
        {info_of("wrong", Type::color, {}), "Expected half4 result, has float2.\n"},
        {info_of("more", Type::color, {param(P::float_type, 0)}),
         "Too few function arguments: expected 2, received 1.\n"},
        {info_of("f", Type::color, {param(P::float_type, 0), param(P::float2_type, 1)}),
         "Parameter at index 2: unexpected pointer type.\nToo few function arguments: expected 3, received 2.\n"},
        {info_of("f", Type::color,
                 {param(P::float_type, 0), param(P::float2_type, 1, true, true), param(P::float_type, 3)}),
         "Extra function argument at index 4: float.\n"},
        {info_of("f", Type::color, {param(P::int_type, 0), param(P::float4_type, 1, true, true)}),
         "Parameter at index 1: invalid type, float, expected int.\n"
         "Parameter at index 2: invalid pointer type, float2, expected float4.\n"},
    };
    for (const auto& c : cases) {
        const auto s = find_signature(source, c.info.name);
        ASSERT_TRUE(s) << c.info.name;
        EXPECT_EQ(diagnose(c.info, *s), c.text) << c.info.name;
    }

    ShaderError error;
    // The same error object serves the calls below, so its code and text must be rewritten on
    // failure for the later checks to hold.
    EXPECT_FALSE(stitched_source(info_of("absent", Type::color, {}), source, &error));
    EXPECT_EQ(error.code, ShaderError::unknown_function);
    EXPECT_EQ(error.description, "Unknown Ferrane function: absent");
    // This function exists but does not fit, which has a different code from a missing one; the
    // description carries the full diagnosis after the function's name.
    EXPECT_FALSE(stitched_source(info_of("wrong", Type::color, {}), source, &error));
    EXPECT_EQ(error.code, ShaderError::stitching_failed);
    EXPECT_EQ(error.description, "Function stitching failed: wrong.\nExpected half4 result, has float2.\n");
    // A layer passed by reference has no helper.
    EXPECT_FALSE(stitched_source(info_of("f", Type::color, {param(P::layer_type, 0, true)}),
                                 "half4 f(float2 p, Layer l) { return vec4(0); }", &error));
    EXPECT_EQ(error.code, ShaderError::stitching_failed);
    // The signature itself may look plausible, so the failure shows up as a helper name that
    // cannot be supplied. The check looks for that name alone and leaves the rest of the wording
    // free.
    EXPECT_NE(error.description.find("__QX::Ainvalid"), std::string::npos);
}

namespace {

// The shell's own lookup is used, so the validator is found through PATH without being run; its
// output is discarded and the exit status decides.
bool have_validator() { return std::system("command -v glslangValidator > /dev/null 2>&1") == 0; }

// Compiles the text with a fragment program calling custom_fn; the validator's output,
// empty when it compiled.
std::string compile(const std::string& text, bool* ok) {
    // The process id keeps test processes running side by side from overwriting each other's file,
    // and the .frag ending tells the validator which shader stage to assume.
    const auto path = std::filesystem::temp_directory_path() / ("stitched-" + std::to_string(getpid()) + ".frag");
    {
        // The inner scope closes the stream, and so flushes it, before the validator opens the
        // file.
        std::ofstream file(path);
        // The entry point is added after the stitched text, so line numbers in the validator's
        // messages still refer to that text.
        file << text << "\nlayout(location = 0) out vec4 fragment_color;\n"
             << "void main() { fragment_color = custom_fn(gl_FragCoord.xy, vec4(1)); }\n";
    }
    // With -V the text is compiled under Vulkan rules to SPIR-V, which is thrown away. Error
    // output is merged in so that one pipe collects every message.
    const std::string command = "glslangValidator -V -o /dev/null " + path.string() + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // The pipe is read to its end before pclose, which waits for the validator and returns its
        // exit status; ok is true just for status 0.
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        *ok = pclose(pipe) == 0;
    } else {
        *ok = false;
    }
    std::filesystem::remove(path);
    return output;
}

} // namespace

TEST(FunctionStitching, StitchedTextCompiles) {
    // Skips instead of failing, since the validator is a tool of the machine and not part of the
    // engine.
    if (!have_validator()) GTEST_SKIP() << "glslangValidator is not installed";
    // The cases cover plain values, a filter, one and two layers, a distortion and a counted
    // array. The wave case puts its value at word 300 and its layer at 301, so joined octal
    // constants are compiled too.
    const struct {
        QX::Function::Info info;
        const char* source;
    } cases[] = {
        {info_of("tint", Type::color, {param(P::float_type, 0), param(P::float2_type, 1)}),
         "half4 tint(float2 p, float a, float2 b) { return vec4(a, b, 1); }"},
        {info_of("fade", Type::color_filter, {param(P::half4_type, 0)}),
         "half4 fade(float2 p, half4 c, half4 k) { return c * k; }"},
        {info_of("blurish", Type::layer, {param(P::float_type, 0)}, {1, 0}),
         "half4 blurish(float2 p, Layer l, float r) { return (sampleLayer(l, p - r) + sampleLayer(l, p + r)) / 2.0; }"},
        {info_of("mix2", Type::two_layer, {}, {0, 10}),
         "half4 mix2(float2 p, Layer a, Layer b) { return mix(sampleLayer(a, p), sampleLayer(b, p), 0.5); }"},
        {info_of("wave", Type::distortion, {param(P::float_type, 300)}, {301, 0}),
         "float2 wave(float2 p, float k) { return p + vec2(sin(p.y * k), 0); }"},
        {info_of("sum", Type::color, {param(P::float4_type, 0, true, true)}),
         "half4 sum(float2 p, float4_ptr v, int n) {\n"
         "    vec4 s = vec4(0);\n"
         "    for (int i = 0; i < n; ++i) s += readFloat4(v, i);\n"
         "    return s;\n"
         "}"},
    };
    for (const auto& c : cases) {
        ShaderError error;
        const auto text = stitched_source(c.info, c.source, &error);
        // Stops here on failure, because the text is dereferenced below; the stitching error
        // explains why there is none.
        ASSERT_TRUE(text) << c.info.name << ": " << error.description;
        bool ok = false;
        const std::string output = compile(*text, &ok);
        EXPECT_TRUE(ok) << c.info.name << ":\n" << output << "\n" << *text;
    }
    // These functions come ready with the system library, so their text is made without a graph
    // and gets the same compile check.
    for (const char* name : {"distanceGradient_v1", "ovalizeGradient_v1", "displacementMap_v1"}) {
        bool ok = false;
        const std::string output = compile(ready_source(system_library_source(), name), &ok);
        EXPECT_TRUE(ok) << name << ":\n" << output;
    }
    // The library's first line is line 0 in the compiler's messages.
    ShaderError error;
    // Stitching looks at the signature and not at the body, so an undefined name passes this step
    // and is left for the compiler to report.
    const auto broken =
        stitched_source(info_of("bad", Type::color, {}), "half4 bad(float2 p) { return nothing; }", &error);
    ASSERT_TRUE(broken);
    // Starts as true so that the later check proves the compile cleared it.
    bool ok = true;
    const std::string output = compile(*broken, &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(output.find(":0: 'nothing'"), std::string::npos) << output;
}

// A device that compiles shading language asks each compiled function for its text: the
// ready function of the system library or of a library of the engine's calling
// convention, else the function stitched from its library's source.
TEST(FunctionStitching, CompiledFunctionsGiveTheirText) {
    using QX::CustomShader::Library;
    // One float2 serves as the closure's single value both for the ready gradient and for the
    // stitched tint.
    const QX::CustomShader::Value encoding = qxtest::shader_value({0.5f, 0.5f}, QX::CustomShader::float2_value_type);

    Library& system = Library::system_library();
    QX::FunctionLibrary system_functions(system);
    // Looked up by its plain name; the versioned name appears when the compiled function is asked
    // for its ready name.
    auto gradient = system.intern_function("distanceGradient");
    QX::Function* ready = system_functions.function(*gradient, Type::layer, &encoding, 1);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->ready_name(), "distanceGradient_v1");
    const auto text = ready->load_source(system);
    ASSERT_TRUE(text);
    // The ready function is called with position and color alone although a value was passed, so
    // its parameters are not spelled out as arguments of the call.
    EXPECT_NE(text->find("return distanceGradient_v1(position, color);"), std::string::npos);

    // A library of the engine's convention without f_v1: f is stitched instead.
    auto* versioned = new Library(Library::source_text, "half4 tint(float2 p, float2 e) { return vec4(e, 0, 1); }\n"
                                                        "half4 fade_v1(float2 p, half4 c) { return c * 0.5; }\n");
    // With this version set, a plain name is matched against one ending in _v1: fade finds fade_v1
    // and is called directly, while tint has no such twin and falls back to stitching.
    versioned->set_abi_version(1);
    QX::FunctionLibrary functions(*versioned);
    auto tint = versioned->intern_function("tint");
    auto fade = versioned->intern_function("fade");
    QX::Function* stitched = functions.function(*tint, Type::color, &encoding, 1);
    ASSERT_TRUE(stitched);
    const auto tint_text = stitched->load_source(*versioned);
    ASSERT_TRUE(tint_text);
    // The match stops after the n of the first generated node name, so the test does not depend on
    // how nodes are numbered.
    EXPECT_NE(tint_text->find("return tint(position, n"), std::string::npos) << *tint_text;
    const auto fade_text = functions.function(*fade, Type::color_filter, nullptr, 0)->load_source(*versioned);
    ASSERT_TRUE(fade_text);
    EXPECT_NE(fade_text->find("return fade_v1(position, color);"), std::string::npos);

    // A function the source does not define reports to the library's handlers, each time
    // it is asked for.
    std::vector<std::string> received;
    // The handler writes to a local by reference, so pending reports must be delivered before this
    // test returns.
    versioned->add_error_handler([&](const ShaderError& e) { received.push_back(e.description); });
    auto absent = versioned->intern_function("absent");
    QX::Function* missing = functions.function(*absent, Type::color, nullptr, 0);
    // Making the function succeeds even though the source lacks it; the absence comes out when its
    // text is loaded.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->load_source(*versioned));
    EXPECT_FALSE(missing->load_source(*versioned));
    // Runs the work waiting on the main run loop, so that queued reports have reached the handler
    // before they are counted.
    dk::RunLoop::main().runPending();
    // Two loads give two reports, which shows that a failed load is not remembered and silenced.
    EXPECT_EQ(received, (std::vector<std::string>(2, "Unknown Ferrane function: absent")));
    // Gives up the reference held since new; the library is counted, so it is released and not
    // deleted.
    versioned->release();
}
