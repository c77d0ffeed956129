// Enumerated values and flag bits are named in the engine: a comparison, mask or case label
// that holds a kind, mode, type, cap, join, op, flag word or property word against a bare
// number hides which value it means, and silently changes meaning when the values move.
// These tests read the engine's sources and name every such place by file and line. Counts
// and indices compared with numbers are fine: only names that say they hold an enumerated
// value or flags are read.

#include "SourceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using qxtest::engine_dir;
using qxtest::read_file;

// A name that says it holds an enumerated value or flags: `kind`, `rendering_mode_`,
// `color_flags`, `effect.type()`, `pass.kind`, `op`. Members and calls count by their last
// name.
const std::string enum_name = R"((?:\w*(?:kind|mode|type|flags|bits|cap|join|properties)|(?:\w+_)?op)_?\b(?:\(\))?)";
const std::string flag_name = R"(\w*(?:flags|bits|properties)_?\b(?:\(\))?)";
const std::string literal = R"((?:0[xX][0-9a-fA-F]+|[0-9]+)[uUlL]*\b(?!\.))";
const std::string zero = R"(0+[uUlL]*)";

struct Finding {
    size_t line;
    std::string text;
};

std::string without_comment(const std::string& line) {
    const auto at = line.find("//");
    return at == std::string::npos ? line : line.substr(0, at);
}

bool is_zero(const std::string& number) { return std::regex_match(number, std::regex(zero)); }

// A flag word compared with 0 asks whether any flag is set, and a signed value compared
// with 0 whether it is negative: both read as they are.
bool allowed_against_zero(const std::string& name, const std::string& op, const std::string& number) {
    if (!is_zero(number)) return false;
    return op == ">=" || op == "<" || std::regex_match(name, std::regex(flag_name, std::regex::icase));
}

// Whether a line compares or masks an enumerated value against a bare number.
bool bare_number_on(const std::string& code) {
    if (std::none_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    // Most lines name none of the suffixes; the expressions below are slow to try.
    std::string lower(code);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    static const char* const suffixes[] = {"kind", "mode", "type", "flags", "bits", "cap", "join", "op", "properties"};
    if (std::none_of(std::begin(suffixes), std::end(suffixes),
                     [&](const char* suffix) { return lower.find(suffix) != std::string::npos; }))
        return false;
    static const std::regex name_first("(?:^|[^\\w.>])(?:\\w+(?:\\.|->))*(" + enum_name +
                                           R"()\s*(==|!=|<=|>=|<(?!<)|>(?!>))\s*()" + literal + ")",
                                       std::regex::icase);
    static const std::regex number_first("(" + literal + R"()\s*(==|!=|<=|>=|<|>)\s*(?:\w+(?:\.|->))*()" + enum_name +
                                             R"()(?!\s*[\w(\[.]))",
                                         std::regex::icase);
    static const std::regex mask("(?:\\w+(?:\\.|->))*(" + enum_name + R"()\s*(?:>>\s*\w+\s*\)\s*)?&(?!&)\s*)" + literal,
                                 std::regex::icase);
    for (auto it = std::sregex_iterator(code.begin(), code.end(), name_first); it != std::sregex_iterator(); ++it) {
        if (!allowed_against_zero((*it)[1], (*it)[2], (*it)[3])) return true;
    }
    // With the number first the operator reads the other way round.
    for (auto it = std::sregex_iterator(code.begin(), code.end(), number_first); it != std::sregex_iterator(); ++it) {
        const std::string op = (*it)[2];
        const std::string turned = op == "<=" ? ">=" : op == ">" ? "<" : op;
        if (!allowed_against_zero((*it)[3], turned, (*it)[1])) return true;
    }
    return std::regex_search(code, mask);
}

// Every comparison, mask and case label of an enumerated value against a bare number in a
// source's text, by line (from 1). A case label counts inside a switch over such a name.
std::vector<Finding> bare_numbers(const std::string& text) {
    static const std::regex switch_on(R"(\bswitch\s*\((.*)\)\s*\{?\s*$)");
    static const std::regex ends_in_name("(?:^|[^\\w])" + enum_name + R"(\)*\s*$)", std::regex::icase);
    static const std::regex bare_case(R"(\bcase\s+-?)" + literal + R"(\s*:)");
    std::vector<Finding> found;
    std::istringstream lines(text);
    // The brace depths at which switches over an enumerated value opened.
    std::vector<int> enum_switches;
    int depth = 0;
    size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const std::string code = without_comment(line);
        std::smatch match;
        bool opens_enum_switch = false;
        if (std::regex_search(code, match, switch_on)) {
            const std::string subject = match[1];
            opens_enum_switch = std::regex_search(subject, ends_in_name);
        }
        const bool in_enum_switch = !enum_switches.empty() && enum_switches.back() == depth - 1;
        if (bare_number_on(code) || (in_enum_switch && std::regex_search(code, bare_case)))
            found.push_back({number, line});
        for (const char c : code) {
            if (c == '{') {
                if (opens_enum_switch) {
                    enum_switches.push_back(depth);
                    opens_enum_switch = false;
                }
                ++depth;
            } else if (c == '}') {
                --depth;
                if (!enum_switches.empty() && enum_switches.back() == depth) enum_switches.pop_back();
            }
        }
    }
    return found;
}

std::vector<fs::path> engine_src_files() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(engine_dir / "src")) {
        const auto extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(NamedNumbers, TheScanFindsBareNumbersAndLetsNamesAndCountsBe) {
    struct Case {
        const char* code;
        bool found;
    };
    const Case cases[] = {
        {"if (rendering_mode_ == 3) return;", true},
        {"if (pass.kind == 2) state |= bit;", true},
        {"if (effect.flags() & 4) {", true},
        {"const bool r = (properties_ & 16) != 0;", true},
        {"if (2 == stroke_type) {", true},
        {"const uint32_t v = (gradient_flags >> shift) & 3;", true},
        {"if (op != 1) skip();", true},
        {"switch (mode) {\ncase 1: break;\n}", true},
        {"switch (effect.type()) {\ncase Transition::effect_alpha: break;\n}", false},
        {"if (rendering_mode_ == RenderingMode::aliased) return;", false},
        {"if (flags & flag_shape_is_alpha) return;", false},
        {"if (raster_flags != 0) return;", false},
        {"if (mode >= 0 && mode < count) return;", false},
        {"if (mode > 0) return;", true},
        {"if (count == 0 || index >= 2) return;", false},
        {"if (mode_count > 1) return;", false},
        {"if (kind == 3) return;", true},
        {"if (stop == 1) return;", false},
        {"const auto k = 1u << shift; // mode == 3 in a comment", false},
        {"switch (count) {\ncase 1: break;\n}", false},
        {"if (kinds.size() == 1) return;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(!bare_numbers(c.code).empty(), c.found);
    }
    // A case label is only read inside the switch over the enumerated value.
    const auto nested = bare_numbers("switch (kind) {\ncase kind_rect: {\nswitch (count) {\ncase 2: break;\n}\n}\n"
                                     "case 4: break;\n}\n");
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0].line, 7u);
}

TEST(NamedNumbers, EngineSourcesCompareEnumeratedValuesOnlyWithNames) {
    size_t files = 0;
    for (const auto& file : engine_src_files()) {
        ++files;
        const std::string name = fs::relative(file, engine_dir / "src").string();
        const auto findings = bare_numbers(read_file(file));
        for (const Finding& finding : findings) {
            ADD_FAILURE() << "engine/src/" << name << ":" << finding.line
                          << ": an enumerated value or flag against a bare number: " << finding.text;
        }
    }
    EXPECT_GT(files, 250u);
}

} // namespace
