/*
 * Reads a boolean, an integer or a double from text that may be malformed, without reporting an
 * error. The readings skip leading white space, accept one sign, use the longest prefix that fits
 * and ignore whatever follows it. Text without a usable prefix gives false or zero, so a caller
 * cannot tell "0" from "abc" by the result. No state is kept between calls.
 */
#include "FacetryModel/LenientReadings.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>

namespace facetry {

namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view skippingWhiteSpace(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && isWhiteSpace(text[start])) ++start;
    return text.substr(start);
}

} // namespace

// The first character after the sign and the leading zeros decides. "-007x" is true because of the
// 7, "0.5" is false because the zero is skipped and "." decides, and "on" is false.
bool lenientBoolean(std::string_view text) {
    text = skippingWhiteSpace(text);
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

long long lenientInteger(std::string_view text) {
    text = skippingWhiteSpace(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const int digit = text[i] - '0';
        // Accumulate towards the sign so that the most negative value is reachable.
        if (negative) {
            // Tested before multiplying, since signed overflow is undefined. Division rounds
            // towards zero, which makes the limit exact: at -922337203685477580 a further 8 still
            // fits and gives LLONG_MIN, while a 9 returns LLONG_MIN at once and leaves the
            // remaining digits unread.
            if (value < (LLONG_MIN + digit) / 10) return LLONG_MIN;
            value = value * 10 - digit;
        } else {
            if (value > (LLONG_MAX - digit) / 10) return LLONG_MAX;
            value = value * 10 + digit;
        }
    }
    return value;
}

double lenientDouble(std::string_view text) {
    text = skippingWhiteSpace(text);
    // Only the decimal form: strtod alone would also take "inf", "nan" and hexadecimal numbers.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Counts digits on both sides of the point, so ".5" and "5." are numbers but "." and "-." are
    // not.
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        // An exponent belongs to the number only when it has a digit: "2e+" reads as 2.
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    // from_chars ignores the process locale, whose decimal separator may not be ".".
    std::string_view number = text.substr(0, i);
    const bool negative = number.front() == '-';
    // from_chars does not accept a leading "+", so the sign is taken off here and a minus is
    // applied to the result.
    if (number.front() == '+' || number.front() == '-') number.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too small a magnitude is zero; too large one is refused (see the header).
        return 0;
    }
    if (error != std::errc() || std::isinf(value)) return 0;
    return negative ? -value : value;
}

} // namespace facetry
