/*
 * Builds GLSL source in which a client's function is called with arguments read out of the draw's
 * argument block. stitched_source finds the function's signature in the library text, turns the
 * parameters in Function::Info into a graph of small loader calls, checks the signature against
 * those parameters, then joins prelude, library, helper definitions and the emitted entry
 * function. A graph node is appended after the nodes it refers to, so writing the nodes in
 * sequence declares each value before its use. Signature mismatches and missing helpers gather in
 * one message, and source is returned only when that message is empty. ready_source skips the
 * graph and wraps a function that does its own loading.
 */
#include "shaders/FunctionStitching.h"

#include "gpu/vulkan/glsl/Modules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace QX::Stitching {

const std::string_view& prelude = Vulkan::Glsl::stitching_prelude;

namespace {

using Param = Function::Param;
using CustomShader::Type;

// Marks a node's function as an engine helper rather than the client's function. GLSL identifiers
// cannot contain "::", so emit replaces this prefix with "QX_".
constexpr std::string_view helper_prefix = "__QX::";

struct Helper {
    std::string_view name;
    std::string_view result; // GLSL type; empty: none
    std::string_view definition;
};

// Graph names map to GLSL definitions here. No definition calls another helper, so any subset can
// be written in any order. A new loader needs its result type as well, because emit declares the
// node's variable with it. Offsets are in 32-bit words: Lhalf4 reads two of them, and Llayer reads
// ten, o to o + 9, as five vec2 values.
constexpr Helper helpers[] = {
    {"__QX::XXX", "", "void QX_XXX(vec2 position, vec4 color) {}\n"},
    {"__QX::C0", "int", "int QX_C0() { return 0; }\n"},
    {"__QX::C1", "int", "int QX_C1() { return 1; }\n"},
    {"__QX::C2", "int", "int QX_C2() { return 2; }\n"},
    {"__QX::C3", "int", "int QX_C3() { return 3; }\n"},
    {"__QX::C4", "int", "int QX_C4() { return 4; }\n"},
    {"__QX::C5", "int", "int QX_C5() { return 5; }\n"},
    {"__QX::C6", "int", "int QX_C6() { return 6; }\n"},
    {"__QX::C7", "int", "int QX_C7() { return 7; }\n"},
    {"__QX::Cx", "int", "int QX_Cx(int a, int b) { return a * 8 + b; }\n"},
    {"__QX::Lint", "int", "int QX_Lint(int o) { return int(QX_block[o]); }\n"},
    {"__QX::Lhalf4", "vec4",
     "vec4 QX_Lhalf4(int o) { return vec4(unpackHalf2x16(QX_block[o]), unpackHalf2x16(QX_block[o + 1])); }\n"},
    {"__QX::Lfloat", "float", "float QX_Lfloat(int o) { return uintBitsToFloat(QX_block[o]); }\n"},
    {"__QX::Lfloat2", "vec2",
     "vec2 QX_Lfloat2(int o) { return vec2(uintBitsToFloat(QX_block[o]), uintBitsToFloat(QX_block[o + 1])); }\n"},
    {"__QX::Lfloat3", "vec3",
     "vec3 QX_Lfloat3(int o) {\n"
     "    return vec3(uintBitsToFloat(QX_block[o]), uintBitsToFloat(QX_block[o + 1]), "
     "uintBitsToFloat(QX_block[o + 2]));\n"
     "}\n"},
    {"__QX::Lfloat4", "vec4",
     "vec4 QX_Lfloat4(int o) {\n"
     "    return vec4(uintBitsToFloat(QX_block[o]), uintBitsToFloat(QX_block[o + 1]), "
     "uintBitsToFloat(QX_block[o + 2]),\n"
     "                uintBitsToFloat(QX_block[o + 3]));\n"
     "}\n"},
    {"__QX::Llayer", "Layer",
     "Layer QX_Llayer(int o, int tex) {\n"
     "    Layer l;\n"
     "    l.tex = tex;\n"
     "    for (int i = 0; i < 5; ++i)\n"
     "        l.info[i] = vec2(uintBitsToFloat(QX_block[o + 2 * i]), uintBitsToFloat(QX_block[o + 2 * i + 1]));\n"
     "    return l;\n"
     "}\n"},
    {"__QX::Avoid", "uint", "uint QX_Avoid(int offset) { return uint(offset); }\n"},
    {"__QX::Slayer", "vec4", "vec4 QX_Slayer(Layer l, vec2 p) { return sampleLayer(l, p); }\n"},
};

const Helper* find_helper(std::string_view name) {
    for (const Helper& h : helpers)
        if (h.name == name) return &h;
    return nullptr;
}

// The loader of a by-value parameter type; empty for void and textures.
std::string_view loader_of(uint8_t type) {
    switch (type) {
    case Param::int_type: return "__QX::Lint";
    case Param::half4_type: return "__QX::Lhalf4";
    case Param::layer_type: return "__QX::Llayer";
    case Param::float_type: return "__QX::Lfloat";
    case Param::float2_type: return "__QX::Lfloat2";
    case Param::float3_type: return "__QX::Lfloat3";
    case Param::float4_type: return "__QX::Lfloat4";
    // This name is deliberately absent from the helpers table, so stitched_source reports it as a
    // missing helper and never reaches emit.
    default: return "__QX::Lvoid"; // no loader: stitching fails
    }
}

// Collects the graph. Nodes refer to each other by index, and since nodes are only ever appended,
// an index handed out stays valid.
class Builder {
public:
    Graph graph;

    Builder() {
        // The inputs take the first indices, which the literals in make_graph rely on: 0 is the
        // position, 1 the color, 2 the argument block, 3 the array region, and 4 to 6 the texture
        // slots 0 to 2.
        for (uint32_t i = 0; i < input_count; ++i) graph.nodes.push_back(Node{{}, i, {}, {}});
    }

    // With in_graph set, the node becomes a statement of its own in the emitted function. Without
    // it, the node exists only by index, which suits an output that emit writes straight into the
    // return statement.
    uint32_t node(std::string_view function, std::vector<uint32_t> arguments, bool in_graph = true) {
        graph.nodes.push_back(Node{std::string(function), 0, std::move(arguments), {}});
        const auto index = uint32_t(graph.nodes.size() - 1);
        if (in_graph) graph.graph_nodes.push_back(index);
        // Helpers are listed once however many nodes use them, because GLSL rejects a second
        // definition of the same function. The constant 9, octal 11, makes two C1 nodes but one
        // QX_C1 definition.
        if (std::find(graph.helpers.begin(), graph.helpers.end(), function) == graph.helpers.end() &&
            function.starts_with(helper_prefix))
            graph.helpers.emplace_back(function);
        return index;
    }

    // An unsigned constant from its octal digits, most significant first.
    uint32_t constant(uint32_t value) {
        std::string digits;
        // The loop body runs at least once, so 0 yields the digit "0" and digits[0] below always
        // exists.
        do {
            digits.insert(digits.begin(), char('0' + value % 8));
            value /= 8;
        } while (value);
        uint32_t running = digit(digits[0]);
        // Each step multiplies the running value by 8 and adds the next digit. For 10 the digits
        // are "12", so the nodes are C1, C2 and Cx(1, 2), which gives 1 * 8 + 2 = 10.
        for (size_t i = 1; i < digits.size(); ++i) running = node("__QX::Cx", {running, digit(digits[i])});
        return running;
    }

    uint32_t layer(uint32_t word_offset, uint32_t texture_input) {
        const uint32_t offset = constant(word_offset);
        // The block input, 2, is listed for the graph's sake but drops out of the GLSL text. The
        // texture input becomes the slot number, so input 4 is written as 0.
        return node("__QX::Llayer", {2, offset, texture_input});
    }

private:
    uint32_t digit(char d) { return node(std::string("__QX::C") + d, {}); }
};

// Type names of a signature, compared by the shading-language type they stand for.
struct TypeName {
    uint8_t type;
    bool pointer;
    bool known;
};

// Maps the type word written in the source to a parameter type. Both spellings of a vector, such
// as vec2 and float2, give the same type; the "_ptr" names stand for by-reference arrays. An
// unlisted word comes back with known false, and its type must then not be used.
TypeName type_of(std::string_view name) {
    using P = Param;
    struct Entry {
        std::string_view name;
        uint8_t type;
        bool pointer;
    };
    static constexpr Entry entries[] = {
        {"int", P::int_type, false},          {"half4", P::half4_type, false},
        {"vec4", P::float4_type, false},      {"float4", P::float4_type, false},
        {"Layer", P::layer_type, false},      {"texture2d", P::texture_type, false},
        {"float", P::float_type, false},      {"float2", P::float2_type, false},
        {"vec2", P::float2_type, false},      {"float3", P::float3_type, false},
        {"vec3", P::float3_type, false},      {"int_ptr", P::int_type, true},
        {"half4_ptr", P::half4_type, true},   {"float_ptr", P::float_type, true},
        {"float2_ptr", P::float2_type, true}, {"float3_ptr", P::float3_type, true},
        {"float4_ptr", P::float4_type, true},
    };
    for (const Entry& e : entries)
        if (e.name == name) return {e.type, e.pointer, true};
    return {0, false, false};
}

// half4 and float4 are one type of the shading language.
bool same_type(uint8_t a, uint8_t b) {
    const auto base = [](uint8_t t) { return t == Param::half4_type ? uint8_t(Param::float4_type) : t; };
    return base(a) == base(b);
}

std::string type_name(uint8_t type) {
    Param p;
    // A word holding nothing but the type is enough for description() to name it.
    p.word = type;
    return p.description();
}

// Patterns may use fewer than three values, since snprintf ignores surplus arguments. Client text
// must be passed as b or c and never as the pattern, where a percent sign would be interpreted.
// The result is cut at 511 characters.
std::string format(const char* pattern, int a, const std::string& b = {}, const std::string& c = {}) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, a, b.c_str(), c.c_str());
    return buffer;
}

// Checks one declared argument against a closure parameter; empty when they fit.
std::string check_argument(const Signature& s, size_t index, const Param& param) {
    // The closure supplies a value for which the function declares no argument.
    if (index >= s.arguments.size())
        return format("Extra function argument at index %d: %s.\n", int(index), param.description());
    const std::string& written = s.arguments[index];
    const TypeName t = type_of(written);
    const auto problem = [&](const std::string& text) {
        return format("Parameter at index %d: %s.\n", int(index), text);
    };
    // Layers are settled before pointers and plain values, because a layer can only be matched by
    // a by-value layer parameter.
    if (t.known && t.type == Param::layer_type) {
        if (param.by_reference()) return problem("expected pointer type");
        if (param.type() != Param::layer_type)
            return problem("invalid struct type, layer, expected " + type_name(param.type()));
        return {};
    }
    if (t.known && t.pointer) {
        if (!param.by_reference()) return problem("unexpected pointer type");
        if (!same_type(t.type, param.type()))
            return problem("invalid pointer type, " + type_name(t.type) + ", expected " + type_name(param.type()));
        return {};
    }
    if (!t.known) return problem("unsupported type: " + written);
    if (param.by_reference()) return problem("expected pointer type");
    if (!same_type(t.type, param.type()))
        return problem("invalid type, " + type_name(t.type) + ", expected " + type_name(param.type()));
    return {};
}

std::string check_leading(const Signature& s, size_t index, uint8_t expected) {
    // Built-in arguments have no entry in info.params, so a by-value parameter of the expected
    // type is made up to run them through the same check.
    Param p;
    p.word = expected;
    return check_argument(s, index, p);
}

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string trim(std::string_view text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return std::string(text.substr(a, b - a));
}

// The words of a declaration, without qualifiers and array sizes.
std::vector<std::string> words(std::string_view text) {
    static constexpr std::string_view qualifiers[] = {"in",      "const",  "highp",   "mediump", "lowp",
                                                      "precise", "inline", "uniform", "readonly"};
    std::vector<std::string> result;
    size_t i = 0;
    while (i < text.size()) {
        // An array size is skipped whole, so that a name inside the brackets is not taken for a
        // word: "const float2 p[N]" gives "float2" and "p". An unclosed bracket swallows the rest
        // of the text.
        if (text[i] == '[') {
            while (i < text.size() && text[i] != ']') ++i;
            ++i;
            continue;
        }
        if (!identifier_char(text[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && identifier_char(text[j])) ++j;
        const std::string word(text.substr(i, j - i));
        if (std::find(std::begin(qualifiers), std::end(qualifiers), word) == std::end(qualifiers))
            result.push_back(word);
        i = j;
    }
    return result;
}

// Writes the entry function, one statement per entry of graph_nodes and a return of the output.
// Variables are named after node indices, so n12 holds the result of node 12. user_result is the
// declared type for a node whose function is not a helper.
std::string emit(const Graph& graph, const std::string& user_result) {
    const auto glsl_name = [](const std::string& function) {
        return function.starts_with(helper_prefix) ? "QX_" + function.substr(helper_prefix.size()) : function;
    };
    const auto expression = [&](uint32_t index) -> std::string {
        const Node& n = graph.nodes[index];
        if (!n.function.empty()) return "n" + std::to_string(index);
        switch (n.input) {
        case 0: return "position";
        case 1: return "color";
        case 4: return "0";
        case 5: return "1";
        case 6: return "2";
        // An empty string tells call to leave the argument out. Helpers therefore take no
        // parameter for the block or the array region: the graph's Lint(2, offset) is written as
        // QX_Lint(offset).
        default: return {}; // the argument block and array region are read where they are
        }
    };
    const auto call = [&](const Node& n) {
        std::string text = glsl_name(n.function) + "(";
        bool first = true;
        for (uint32_t a : n.arguments) {
            const std::string e = expression(a);
            if (e.empty()) continue;
            if (!first) text += ", ";
            text += e;
            first = false;
        }
        return text + ")";
    };
    std::string text = "vec4 " + graph.name + "(vec2 position, vec4 color) {\n";
    for (uint32_t index : graph.graph_nodes) {
        const Node& n = graph.nodes[index];
        const Helper* helper = find_helper(n.function);
        const std::string result = helper ? std::string(helper->result) : user_result;
        // A helper without a result, such as XXX, cannot initialise a variable and is written as a
        // bare call.
        if (result.empty()) {
            text += "    " + call(n) + ";\n";
        } else {
            text += "    " + result + " n" + std::to_string(index) + " = " + call(n) + ";\n";
        }
    }
    const Node& output = graph.nodes[graph.output];
    // An output already written as a statement is returned by its variable; one kept out of
    // graph_nodes has no variable, so its call is written here. make_graph always produces the
    // second form.
    const bool output_made = std::find(graph.graph_nodes.begin(), graph.graph_nodes.end(), graph.output) !=
                             graph.graph_nodes.end();
    text += "    return " + (output_made ? expression(graph.output) : call(output)) + ";\n}\n";
    return text;
}

} // namespace

std::string strip_comments(std::string_view source) {
    std::string out;
    out.reserve(source.size());
    for (size_t i = 0; i < source.size();) {
        if (source.compare(i, 2, "//") == 0) {
            while (i < source.size() && source[i] != '\n') ++i;
            out += ' ';
        } else if (source.compare(i, 2, "/*") == 0) {
            const size_t end = source.find("*/", i + 2);
            i = end == std::string_view::npos ? source.size() : end + 2;
            out += ' ';
        } else {
            out += source[i++];
        }
    }
    return out;
}

// Arguments are gathered in the order the client's function must declare them: position, then
// layers or color as the kind demands, then the closure's parameters. diagnose walks the same
// order, so a change to one has to be made in both.
Graph make_graph(const Function::Info& info, bool stitched_inputs) {
    Builder b;
    std::vector<uint32_t> control;
    // Being created first, this call is also the first statement emitted. The client's node
    // records it as a control dependency rather than as an argument.
    if (stitched_inputs) control.push_back(b.node("__QX::XXX", {0, 1, 2, 3}));
    std::vector<uint32_t> arguments{0};
    if (info.kind == Type::layer || info.kind == Type::two_layer)
        arguments.push_back(b.layer(info.layer_offsets[0], 4));
    if (info.kind == Type::two_layer) arguments.push_back(b.layer(info.layer_offsets[1], 5));
    if (info.kind == Type::color_filter) arguments.push_back(1);
    for (uint32_t i = 0; i < info.params.size(); ++i) {
        const Param& p = info.params[i];
        if (p.type() == Param::texture_type && !p.by_reference()) {
            const int slot = info.texture_index(i);
            // A negative slot is raised to 0 first. Added unsigned, 4 + uint32_t(-1) would wrap
            // round to 3, which is the array region's input.
            arguments.push_back(4 + uint32_t(std::max(slot, 0)));
        } else if (!p.by_reference()) {
            const uint32_t offset = b.constant(p.offset_words());
            arguments.push_back(b.node(loader_of(p.type()), {2, offset}));
        } else {
            // An array argument takes two reads: the block word at the parameter's offset holds a
            // byte offset, and Avoid passes that on as a uint. For a by-reference layer the name
            // Ainvalid has no table entry, which makes stitching fail.
            const uint32_t offset = b.constant(p.offset_words());
            const uint32_t byte_offset = b.node("__QX::Lint", {2, offset});
            arguments.push_back(
                b.node(p.type() == Param::layer_type ? "__QX::Ainvalid" : "__QX::Avoid", {3, byte_offset}));
            // The element count sits in the word right after the byte offset and goes to the
            // function as an extra int argument following the array.
            if (p.with_count()) {
                const uint32_t count_offset = b.constant(p.offset_words() + 1);
                arguments.push_back(b.node("__QX::Lint", {2, count_offset}));
            }
        }
    }
    // A distortion returns a position, not a color, so its call must be a statement whose vec2
    // result feeds Slayer. The layer to sample is loaded here and is not passed to the client's
    // function. For the other kinds the client's call is itself the output.
    if (info.kind == Type::distortion) {
        const uint32_t layer = b.layer(info.layer_offsets[0], 4);
        const uint32_t user = b.node(info.name, arguments);
        b.graph.nodes[user].control = control;
        b.graph.user = user;
        b.graph.output = b.node("__QX::Slayer", {layer, user}, false);
    } else {
        const uint32_t user = b.node(info.name, arguments, false);
        b.graph.nodes[user].control = control;
        b.graph.user = b.graph.output = user;
    }
    // The graph is a member of b, so it would be copied without the explicit move.
    return std::move(b.graph);
}

// Finds the first definition of the name, that is, a whole word followed by a parenthesised list
// and an opening brace, with a word before it as the result type. Calls and prototypes are passed
// over. The returned type words are unchecked; diagnose judges them.
std::optional<Signature> find_signature(std::string_view source, std::string_view name) {
    const std::string text = strip_comments(source);
    if (name.empty()) return std::nullopt;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        // Only whole identifiers count: searching for "tint" must not stop at "my_tint" or
        // "tint2".
        if (at > 0 && identifier_char(text[at - 1])) continue;
        size_t i = at + name.size();
        if (i < text.size() && identifier_char(text[i])) continue;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i >= text.size() || text[i] != '(') continue;
        const size_t close = text.find(')', i);
        // With no closing parenthesis after this point, no later occurrence can have one either,
        // so the search ends.
        if (close == std::string::npos) return std::nullopt;
        size_t body = close + 1;
        while (body < text.size() && std::isspace(static_cast<unsigned char>(text[body]))) ++body;
        if (body >= text.size() || text[body] != '{') continue; // a call or a declaration only
        // The result type is the word before the name.
        size_t end = at;
        while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
        size_t start = end;
        while (start > 0 && identifier_char(text[start - 1])) --start;
        if (start == end) continue;
        Signature s;
        s.result = text.substr(start, end - start);
        const std::string list = trim(std::string_view(text).substr(i + 1, close - i - 1));
        if (!list.empty() && list != "void") {
            size_t from = 0;
            // The comparison includes list.size() so that a trailing comma still yields a last,
            // empty entry. For "float a," that gives "float" and "", and the empty type is later
            // reported as unsupported instead of being lost.
            while (from <= list.size()) {
                size_t comma = list.find(',', from);
                if (comma == std::string::npos) comma = list.size();
                const std::vector<std::string> w = words(std::string_view(list).substr(from, comma - from));
                // Type then name; a lone word is a type without a name.
                s.arguments.push_back(w.empty() ? std::string() : w.size() >= 2 ? w[w.size() - 2] : w[0]);
                from = comma + 1;
            }
        }
        return s;
    }
    return std::nullopt;
}

// Appends one line per mismatch and does not stop at the first, so a client sees every problem
// together. An empty result means the signature fits. index walks the declared arguments while the
// loops walk what will be passed.
std::string diagnose(const Function::Info& info, const Signature& s) {
    std::string text;
    const TypeName result = type_of(s.result);
    if (info.kind == Type::distortion) {
        if (!(result.known && !result.pointer && result.type == Param::float2_type))
            text += "Expected float2 result, has " + s.result + ".\n";
    } else if (!(result.known && !result.pointer && same_type(result.type, Param::half4_type))) {
        text += "Expected half4 result, has " + s.result + ".\n";
    }
    size_t index = 0;
    text += check_leading(s, index++, Param::float2_type);
    // Counts the built-in arguments, which the count message below leaves out so that its numbers
    // match what the client supplied.
    size_t leading = 1;
    if (info.kind == Type::color_filter) {
        text += check_leading(s, index++, Param::half4_type);
        leading = 2;
    } else if (info.kind == Type::layer) {
        text += check_leading(s, index++, Param::layer_type);
        leading = 2;
    } else if (info.kind == Type::two_layer) {
        text += check_leading(s, index++, Param::layer_type);
        text += check_leading(s, index++, Param::layer_type);
        leading = 3;
    }
    size_t supplied = 0;
    for (const Param& p : info.params) {
        text += check_argument(s, index++, p);
        ++supplied;
        // An array with a count fills two declared arguments, so both index and supplied advance
        // twice.
        if (p.by_reference() && p.with_count()) {
            text += check_leading(s, index++, Param::int_type);
            ++supplied;
        }
    }
    // Declared arguments are left over. For a color filter declaring five arguments and given one
    // plain parameter, index ends at 3 and the message reads expected 5 - 2 = 3, received 1.
    if (s.arguments.size() > index) {
        char line[128];
        std::snprintf(line, sizeof line, "Too few function arguments: expected %d, received %d.\n",
                      int(s.arguments.size() - std::min(leading, s.arguments.size())), int(supplied));
        text += line;
    }
    return text;
}

// Returns the complete source, or nothing with the error filled in when error is not null. An
// unknown name and a mismatched signature give different codes.
std::optional<std::string> stitched_source(const Function::Info& info, std::string_view library_source,
                                           ShaderError* error, bool stitched_inputs) {
    const std::optional<Signature> signature = find_signature(library_source, info.name);
    if (!signature) {
        if (error) *error = {ShaderError::unknown_function, "Unknown Ferrane function: " + info.name};
        return std::nullopt;
    }
    const Graph graph = make_graph(info, stitched_inputs);
    std::string problems = diagnose(info, *signature);
    // Helpers the engine does not have: a by-reference layer, a parameter of no type.
    for (const std::string& helper : graph.helpers)
        if (!find_helper(helper)) problems += "No helper for a parameter: " + helper + ".\n";
    if (!problems.empty()) {
        if (error)
            *error = {ShaderError::stitching_failed, "Function stitching failed: " + info.name + ".\n" + problems};
        return std::nullopt;
    }
    std::string text(prelude);
    text += library_source;
    text += "\n";
    // The lookup cannot be null here, since a helper without a definition has already ended the
    // function above. The definitions must precede the emitted entry function, because GLSL
    // requires a function to be declared before it is called.
    for (const std::string& name : graph.helpers) text += find_helper(name)->definition;
    const TypeName result = type_of(signature->result);
    // Only a distortion has its client call written as a statement, so only there does this type
    // appear in the text.
    text += emit(graph, info.kind == Type::distortion ? "vec2" : result.known ? "vec4" : signature->result);
    return text;
}

std::string ready_source(std::string_view library_source, std::string_view ready_name) {
    // The ready functions read the block and layers through the helpers, so these come first.
    std::string text(prelude);
    // All helpers are included, as there is no graph here to tell which ones the function uses.
    for (const Helper& h : helpers) text += h.definition;
    // Restarts the line count so that compile messages refer to the library's own lines, not to
    // positions after the prelude and helpers.
    text += "#line 0\n";
    text += library_source;
    text += "\n";
    text += "vec4 custom_fn(vec2 position, vec4 color) { return " + std::string(ready_name) + "(position, color); }\n";
    return text;
}

std::string_view system_library_source() { return Vulkan::Glsl::system_functions; }

} // namespace QX::Stitching
