/*
 * Refuses a library source for its length or for the largest array it declares, by scanning the
 * text without parsing it. The length is tested first; the text without comments then goes through
 * two passes, one that collects named integer constants and one that measures bracket groups using
 * them. Both passes share one small evaluator of products, which gives no value for what it cannot
 * read, and such a size is then not counted. Arithmetic is capped just above the element limit, so
 * huge sizes still compare as too large without overflowing.
 */
#include "shaders/SourceBounds.h"

#include "shaders/FunctionStitching.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

namespace QX::Stitching {

namespace {

// The cast matters: the cctype functions are undefined for negative values, which a plain char can
// hold for bytes past 127.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)); }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)); }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)); }

using Constants = std::map<std::string, unsigned long long, std::less<>>;

bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The value of integer literals and known constants multiplied together, as a bracket or a
// constant's definition holds them; none for anything else (an unsized array among them).
// Values past the limit saturate at limit + 1.
std::optional<unsigned long long> literal_size(std::string_view text, const Constants& constants) {
    constexpr unsigned long long over = max_array_elements + 1;
    unsigned long long product = 1;
    bool expect_operand = true;
    size_t i = 0;
    auto skip_space = [&] {
        while (i < text.size() && is_space(text[i])) ++i;
    };
    auto multiply = [&](unsigned long long value) {
        // Dividing before multiplying keeps the product from overflowing. With over at 65537, 256
        // * 256 gives 65536 and stays exact, while 256 * 257 finds 256 > 65537 / 257 = 255 and
        // saturates. A zero factor makes the product 0, and it stays 0.
        product = value == 0 ? 0 : (product > over / value ? over : product * value);
    };
    skip_space();
    if (i == text.size()) return std::nullopt;
    while (i < text.size()) {
        if (expect_operand && is_digit(text[i])) {
            unsigned long long value = 0;
            const bool hex = text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0;
            if (hex) i += 2;
            const size_t start = i;
            while (i < text.size() && (hex ? is_hex(text[i]) : is_digit(text[i]))) {
                const unsigned digit = is_digit(text[i]) ? unsigned(text[i] - '0')
                                                         : unsigned(std::tolower(text[i]) - 'a' + 10);
                // Once past the bound, the value is reset to it before the next digit is added, so
                // a long literal cannot wrap round to a small number.
                value = value > over ? over : value * (hex ? 16 : 10) + digit;
                ++i;
            }
            // A bare "0x" has no digits and so no value.
            if (i == start) return std::nullopt;
            if (i < text.size() && (text[i] == 'u' || text[i] == 'U')) ++i;
            multiply(value);
            expect_operand = false;
        } else if (expect_operand && is_name_start(text[i])) {
            const size_t start = i;
            while (i < text.size() && is_name(text[i])) ++i;
            const auto found = constants.find(text.substr(start, i - start));
            if (found == constants.end()) return std::nullopt;
            multiply(found->second);
            expect_operand = false;
        } else if (!expect_operand && text[i] == '*') {
            ++i;
            expect_operand = true;
        } else {
            return std::nullopt;
        }
        skip_space();
    }
    // Catches a trailing operator, as in "4 *".
    if (expect_operand) return std::nullopt;
    return product;
}

// The integer constants the code names with literal values: "#define N 100" and
// "const int N = 100;" (or uint).
Constants integer_constants(const std::string& code) {
    Constants constants;
    auto add = [&](std::string_view name, std::string_view value) {
        // The definition is evaluated against the constants found so far: after "#define N 64",
        // "#define M N * 4" is stored as 256.
        if (const auto size = literal_size(value, constants)) constants[std::string(name)] = *size;
    };
    // Advances the caller's index past the name, and returns an empty view when no name starts on
    // the same line.
    auto name_at = [&](size_t& i) {
        while (i < code.size() && is_space(code[i]) && code[i] != '\n') ++i;
        const size_t start = i;
        if (i < code.size() && is_name_start(code[i]))
            while (i < code.size() && is_name(code[i])) ++i;
        return std::string_view(code).substr(start, i - start);
    };
    for (size_t at = code.find("#define"); at != std::string::npos; at = code.find("#define", at + 1)) {
        size_t i = at + 7;
        const std::string_view name = name_at(i);
        const size_t end = std::min(code.find('\n', i), code.size());
        if (!name.empty()) add(name, std::string_view(code).substr(i, end - i));
    }
    // Runs after the defines, so these definitions can use them. A match inside "constexpr" reads
    // "expr" as the type and is skipped.
    for (size_t at = code.find("const"); at != std::string::npos; at = code.find("const", at + 1)) {
        size_t i = at + 5;
        const std::string_view type = name_at(i);
        if (type != "int" && type != "uint") continue;
        const std::string_view name = name_at(i);
        while (i < code.size() && is_space(code[i])) ++i;
        if (name.empty() || i >= code.size() || code[i] != '=') continue;
        const size_t end = std::min(code.find(';', i), code.size());
        add(name, std::string_view(code).substr(i + 1, end - i - 1));
    }
    return constants;
}

// The largest array the code declares with sizes it writes as literals or such constants:
// consecutive bracket groups (dimensions of one declaration) multiply.
unsigned long long largest_literal_array(const std::string& code) {
    constexpr unsigned long long over = max_array_elements + 1;
    const Constants constants = integer_constants(code);
    unsigned long long largest = 0, run = 0;
    bool in_run = false;
    for (size_t i = 0; i < code.size();) {
        if (code[i] != '[') {
            if (!is_space(code[i])) in_run = false;
            ++i;
            continue;
        }
        const size_t close = code.find(']', i + 1);
        if (close == std::string::npos) break;
        const std::optional<unsigned long long> size =
            literal_size(std::string_view(code).substr(i + 1, close - i - 1), constants);
        if (size) {
            // For "[4][8]" the first group sets run to 4 and the second makes it 32. The inner
            // conditional avoids dividing by a zero size.
            run = in_run && run ? (run > over / (*size ? *size : 1) ? over : run * *size) : *size;
            largest = std::max(largest, run);
        }
        // A group without a known size ends the run, so "[][4]" counts as 4.
        in_run = size.has_value();
        i = close + 1;
    }
    return largest;
}

} // namespace

std::optional<std::string> source_bounds_error(std::string_view source) {
    // Comments count towards this length, and exactly the maximum is accepted.
    if (source.size() > max_library_source_bytes)
        return "Shader library source too large: " + std::to_string(source.size()) + " bytes, at most " +
               std::to_string(max_library_source_bytes);
    if (largest_literal_array(strip_comments(source)) > max_array_elements)
        return "Shader library declares an array of more than " + std::to_string(max_array_elements) + " elements";
    return std::nullopt;
}

} // namespace QX::Stitching
