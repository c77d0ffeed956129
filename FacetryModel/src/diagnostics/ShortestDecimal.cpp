/*
 * Formats a double with std::to_chars, then appends ".0" to finite text that has neither a point
 * nor an exponent.
 */
#include "ShortestDecimal.h"

#include <charconv>
#include <cmath>

namespace facetry {

std::string shortestDecimalWithFraction(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

} // namespace facetry
