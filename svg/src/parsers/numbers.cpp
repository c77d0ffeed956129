#include "parsers/SVGParser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <type_traits>

#include "log/SVGUtilities.h"
#include "parsers/SVGNumberList.h"

namespace scalvex {
namespace {

// Numbers in SVG always use "." whatever the process locale says.
locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool startsNumber(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A plain decimal number as scanned: where it ends, and its digits as an
// integer with a power of ten when they fit in one.
struct PlainDecimal {
    const char* end = nullptr; // null: not a plain decimal number
    bool negative = false;
    bool hasNonZeroDigit = false;
    bool mantissaFits = true;
    uint64_t mantissa = 0;
    int64_t exponent = 0;
};

constexpr uint64_t kLargestExactInteger = uint64_t(1) << 53;

void addDigit(PlainDecimal& number, char digit, bool fraction) {
    number.hasNonZeroDigit |= digit != '0';
    if (number.mantissa >= kLargestExactInteger) {
        number.mantissaFits = false;
        return;
    }
    number.mantissa = number.mantissa * 10 + static_cast<uint64_t>(digit - '0');
    if (fraction) --number.exponent;
}

// The end of a number whose digits end at p, adding any written exponent to
// the number's power of ten (an exponent only when digits follow its letter);
// null for hexadecimal ("0x"), which the C library would read on.
const char* scanExponent(const char* digitsStart, const char* p, PlainDecimal& number) {
    if ((*p == 'x' || *p == 'X') && p - digitsStart == 1 && *digitsStart == '0') return nullptr;
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        bool negativeExponent = *exponent == '-';
        if (*exponent == '+' || *exponent == '-') ++exponent;
        if (isDigit(*exponent)) {
            int64_t written = 0;
            for (p = exponent; isDigit(*p); ++p) written = std::min<int64_t>(written * 10 + (*p - '0'), 100000);
            number.exponent += negativeExponent ? -written : written;
        }
    }
    return p;
}

// The usual number, of at most 15 digits in all: any such mantissa is exact,
// so the digits are taken without a check each. False for a longer one.
bool scanShortDecimal(const char* p, PlainDecimal& number) {
    constexpr int kMostDigits = 15;
    number.negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    const char* digitsStart = p;
    uint64_t mantissa = 0;
    int digits = 0;
    for (; isDigit(*p); ++p, ++digits) {
        if (digits == kMostDigits) return false;
        mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (*p == '.') {
        ++p;
        for (; isDigit(*p); ++p, ++digits) {
            if (digits == kMostDigits) return false;
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
            --number.exponent;
        }
    }
    if (digits == 0) return true;
    number.mantissa = mantissa;
    number.hasNonZeroDigit = mantissa != 0;
    number.end = scanExponent(digitsStart, p, number);
    return true;
}

// Scans a plain decimal number at p (sign, digits with at most one point,
// an exponent only when digits follow it). Anything else the C library
// would also read (hexadecimal, infinity, not-a-number) is left to it, so
// that both accept exactly the same text.
PlainDecimal scanPlainDecimal(const char* p) {
    PlainDecimal number;
    if (scanShortDecimal(p, number)) return number.end ? number : PlainDecimal{};
    number = {};
    number.negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    const char* digitsStart = p;
    for (; isDigit(*p); ++p) addDigit(number, *p, false);
    if (*p == '.') {
        ++p;
        for (; isDigit(*p); ++p) addDigit(number, *p, true);
    }
    number.end = scanExponent(digitsStart, p, number);
    return number.end ? number : PlainDecimal{};
}

// The value of a plain decimal whose digits and power of ten are exact
// doubles: one multiplication or division, correctly rounded.
bool exactValue(const PlainDecimal& number, double* value) {
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (!number.mantissaFits || number.mantissa > kLargestExactInteger) return false;
    if (number.exponent < -22 || number.exponent > 22) return false;
    double magnitude = static_cast<double>(number.mantissa);
    magnitude = number.exponent < 0 ? magnitude / kPowersOfTen[-number.exponent]
                                    : magnitude * kPowersOfTen[number.exponent];
    *value = number.negative ? -magnitude : magnitude;
    return true;
}

// Reads a plain decimal number without the C library's locale and buffer
// work; false when the text must go the slow way (not plain, or a result
// out of range or subnormal, where the two could disagree on the error).
bool readPlainDecimal(const char* p, double* number, const char** converted) {
    PlainDecimal scanned = scanPlainDecimal(p);
    if (!scanned.end) return false;
    double value = 0;
    if (!exactValue(scanned, &value)) {
        const char* first = *p == '+' ? p + 1 : p;
        auto [stop, error] = std::from_chars(first, scanned.end, value, std::chars_format::general);
        if (error != std::errc() || stop != scanned.end) return false;
        if (std::fpclassify(value) == FP_SUBNORMAL || (value == 0 && scanned.hasNonZeroDigit)) return false;
    }
    *number = value;
    *converted = scanned.end;
    return true;
}

} // namespace

bool SVGParser::IsDigitCharacter(char c) { return startsNumber(c); }

bool SVGParser::ParseGXFloat(const char* text, double* value, const char** end, GXFloatType* type) {
    if (!text) return false;
    const char* p = text;
    while (*p && IsAllowedSeparator(*p)) ++p;
    if (!startsNumber(*p)) return false;
    double number = 0;
    const char* converted = nullptr;
    bool rangeError = false;
    if (!readPlainDecimal(p, &number, &converted)) {
        char* slowEnd = nullptr;
        errno = 0;
        number = strtod_l(p, &slowEnd, cLocale());
        rangeError = errno == ERANGE;
        converted = slowEnd;
    }
    if (!converted || converted == p) return false;
    if (type) *type = std::memchr(p, '.', static_cast<size_t>(converted - p)) ? 0 : 1;
    if (end) *end = converted;
    if (rangeError) return false;
    if (value) *value = number;
    return true;
}

namespace {

template <typename List>
bool parseFloatList(const char* text, const char** end, List* list) {
    if (!text || !list) return false;
    const char* p = text;
    for (;;) {
        while (*p && SVGParser::IsAllowedSeparator(*p)) ++p;
        if (!startsNumber(*p)) break;
        double number = 0;
        const char* after = nullptr;
        if (!SVGParser::ParseGXFloat(p, &number, &after)) break;
        // Most lists are a length or a box: room for four at once spares
        // the growth from one to two to four.
        if constexpr (std::is_same_v<List, std::vector<double>>)
            if (list->capacity() == 0) list->reserve(4);
        list->push_back(number);
        p = after;
    }
    if (end) *end = p;
    return !list->empty();
}

} // namespace

bool SVGParser::ParseGXFloatList(const char* text, const char** end, std::vector<double>* list) {
    return parseFloatList(text, end, list);
}

bool SVGParser::ParseGXFloatList(const char* text, const char** end, SVGNumberList* list) {
    return parseFloatList(text, end, list);
}

bool SVGParser::ParseBinary(const char* text, double* value, const char** end, GXFloatType* type) {
    if (!text) return false;
    const char* p = text;
    while (*p && IsAllowedSeparator(*p)) ++p;
    if (*p != '0' && *p != '1') return false;
    if (value) *value = *p == '1' ? 1.0 : 0.0;
    if (end) *end = p + 1;
    if (type) *type = 1;
    return true;
}

bool SVGParser::ParseGXFloatListEllipticalArcCurve(const char* text, const char** end, std::vector<double>* list) {
    if (!text || !list) return false;
    const char* p = text;
    size_t index = 0;
    for (;; ++index) {
        while (*p && IsAllowedSeparator(*p)) ++p;
        if (!startsNumber(*p)) break;
        double number = 0;
        const char* after = nullptr;
        size_t positionInGroup = index % 7;
        bool read = (positionInGroup == 3 || positionInGroup == 4) ? ParseBinary(p, &number, &after)
                                                                   : ParseGXFloat(p, &number, &after);
        if (!read) break;
        list->push_back(number);
        p = after;
    }
    if (end) *end = p;
    return !list->empty();
}

bool SVGParser::StripLeadingTrailingWhitespace(const char* text, size_t length, char* buffer, size_t capacity) {
    if (!text || length == 0) return false;
    size_t first = 0;
    while (first < length && IsSpace(text[first])) ++first;
    if (first == length) return false;
    size_t last = length - 1;
    while (last > first && IsSpace(text[last])) --last;
    size_t trimmed = last - first + 1;
    if (trimmed + 1 > capacity) return false;
    std::memcpy(buffer, text + first, trimmed);
    buffer[trimmed] = '\0';
    return true;
}

std::string_view SVGParser::TrimmedWhitespace(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string SVGParser::StripLeadingTrailingWhitespace(const std::string& text) {
    return std::string(TrimmedWhitespace(text));
}

std::string SVGParser::FormatStringV(const char* format, va_list args) {
    char buffer[1024];
    int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (written < 0) {
        buffer[0] = '\0';
        SVGUtilities::error("Invalid format string or arguments provided");
    } else if (written >= 1025) {
        SVGUtilities::error("Invalid format string or arguments provided");
    }
    return buffer;
}

std::string SVGParser::FormatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = FormatStringV(format, args);
    va_end(args);
    return result;
}

} // namespace scalvex
