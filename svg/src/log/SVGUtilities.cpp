/*
 * Sends warnings and errors to standard error and indented debug output to standard output, and
 * holds small helpers for lengths, rectangles, number lists and angles. Both log and error pass
 * through writeLine, which drops the message unless the environment variable was set when first
 * checked. The print side shares one process-wide indentation level, so calls to indent and
 * unindent have to pair up around nested output.
 */
#include "log/SVGUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace scalvex {
namespace {

constexpr const char* kVerboseVariable = "SCALVEX_VERBOSE";

bool isVerbose() {
    // Initialised on the first message and kept for the life of the process: the hint appears at
    // most once, and setting the variable later changes nothing. Its mere presence counts, even
    // with an empty value.
    static bool verbose = [] {
        bool on = std::getenv(kVerboseVariable) != nullptr;
        if (!on) {
            std::fprintf(stderr, "Scalvex has logged an error. Set environment variable \"%s\" to learn more.\n",
                         kVerboseVariable);
        }
        return on;
    }();
    return verbose;
}

void writeLine(const char* prefix, const char* format, va_list args) {
    if (!isVerbose()) return;
    char buffer[1024];
    // Cuts the message at 1023 characters, leaving room for the terminating zero.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    // One call per line so lines from several threads do not interleave.
    std::string line = std::string(prefix) + buffer + "\n";
    std::fputs(line.c_str(), stderr);
}

unsigned& indentationLevel() {
    static unsigned level = 0;
    return level;
}

void printIndentation() {
    // Two spaces per level up to 38, so level 3 gives 6 and level 19 or deeper gives 38.
    unsigned spaces = std::min(indentationLevel() * 2, 38u);
    for (unsigned i = 0; i < spaces; ++i) std::fputc(' ', stdout);
}

} // namespace

void SVGUtilities::log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine("Scalvex Warning: ", format, args);
    va_end(args);
}

void SVGUtilities::error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine("Scalvex Error: ", format, args);
    va_end(args);
}

void SVGUtilities::indent() { ++indentationLevel(); }

void SVGUtilities::unindent() {
    // The level is unsigned, so a surplus unindent would otherwise wrap to a huge value.
    if (indentationLevel() > 0) --indentationLevel();
}

void SVGUtilities::print(const char* format, ...) {
    printIndentation();
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

void SVGUtilities::printIgnoringIndentation(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

void SVGUtilities::printIgnoringIndentation(const GXRect& rect) {
    std::printf("{{%g, %g}, {%g, %g}}", rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

std::string SVGUtilities::SCXLengthToString(SCXLength length) {
    char buffer[64];
    // A percentage of 50 gives "50%", any other type just "50".
    std::snprintf(buffer, sizeof buffer, length.type == kSCXLengthTypePercentage ? "%g%%" : "%g", length.value);
    return buffer;
}

// The tolerance is absolute, whatever the size of the operands; NaN equals nothing.
bool SVGUtilities::GXFloatEqualToFloat(double a, double b) { return std::fabs(a - b) <= 1e-8; }

double SVGUtilities::GXFloatClamp(double value, double low, double high) {
    if (std::isnan(value)) return low;
    return std::min(high, std::max(low, value));
}

GXPoint SVGUtilities::GXRectGetCenter(const GXRect& rect) {
    return {rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2};
}

void SVGUtilities::GXFloatListFromFloats(const double* floats, size_t count, std::vector<double>& list) {
    // Appends, keeping what the list already holds.
    if (floats) list.insert(list.end(), floats, floats + count);
}

void SVGUtilities::GXPointListFromFloats(const double* floats, size_t count, std::vector<GXPoint>& list) {
    // An odd count leaves the lone last number out.
    if (!floats) return;
    // Testing i + 1 avoids the unsigned underflow that count - 1 would have at zero.
    for (size_t i = 0; i + 1 < count; i += 2) list.emplace_back(floats[i], floats[i + 1]);
}

void SVGUtilities::GXPointListConvertToFloatList(const std::vector<GXPoint>& points, std::vector<double>& list) {
    for (const GXPoint& p : points) {
        list.push_back(p.x);
        list.push_back(p.y);
    }
}

double Vec2Angle(GXPoint u, GXPoint v) {
    double dot = u.x * v.x + u.y * v.y;
    double lengths = std::hypot(u.x, u.y) * std::hypot(v.x, v.y);
    // Rounding can push the quotient just past 1 for parallel vectors, where acos would give NaN.
    double quotient = std::clamp(dot / lengths, -1.0, 1.0);
    double angle = std::acos(quotient);
    // The cross product's sign gives the direction: from (1, 0) to (0, -1) it is -1, so the angle
    // is -pi/2.
    return (u.x * v.y - u.y * v.x < 0) ? -angle : angle;
}

} // namespace scalvex
