/*
 * Turns the text of a transform list into a single matrix. ParseTransforms walks the text and
 * offers each position to six readers, one for each function; these share ParseTransformPrefix,
 * which matches the name and collects the numbers. A reader writes its matrix and the place where
 * it stopped only on success, so a failed try leaves the caller's values alone.
 */
#include "parsers/SVGParser.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace scalvex {
namespace {

constexpr double kPi = 3.141592653589793;

double radians(double degrees) { return degrees / 180 * kPi; }

// Matches the function name (case ignored), skips to the first character that
// can start a number and reads the numbers that follow.
bool ParseTransformPrefix(const char* text, const char* name, const char** end, std::vector<double>& numbers) {
    const char* p = text;
    while (*p && SVGParser::IsSpace(*p)) ++p;
    size_t length = std::strlen(name);
    // Only the name is compared; the bracket is passed over by the skip below, so "scale (2)"
    // reads like "scale(2)".
    if (strncasecmp(p, name, length) != 0) return false;
    p += length;
    while (*p && !SVGParser::IsDigitCharacter(*p)) ++p;
    const char* listEnd = p;
    // Most readers use the first number without a check, so success here must mean that at least
    // one was read.
    bool read = SVGParser::ParseGXFloatList(p, &listEnd, &numbers);
    if (!read) return false;
    *end = listEnd;
    return true;
}

} // namespace

bool SVGParser::ParseTransformMatrix(const char* text, GXAffineTransform* transform, const char** end) {
    std::vector<double> n;
    const char* after = nullptr;
    // Numbers past the sixth are ignored.
    if (!ParseTransformPrefix(text, "matrix", &after, n) || n.size() < 6) return false;
    *transform = GXAffineTransform(n[0], n[1], n[2], n[3], n[4], n[5]);
    *end = after;
    return true;
}

bool SVGParser::ParseTransformTranslate(const char* text, GXAffineTransform* transform, const char** end) {
    std::vector<double> n;
    const char* after = nullptr;
    // A missing second number is 0: "translate(5)" moves along x alone.
    if (!ParseTransformPrefix(text, "translate", &after, n)) return false;
    *transform = GXAffineTransform::makeTranslation(n[0], n.size() > 1 ? n[1] : 0);
    *end = after;
    return true;
}

bool SVGParser::ParseTransformScale(const char* text, GXAffineTransform* transform, const char** end) {
    std::vector<double> n;
    const char* after = nullptr;
    // A missing second number repeats the first: "scale(2)" doubles both axes.
    if (!ParseTransformPrefix(text, "scale", &after, n)) return false;
    *transform = GXAffineTransform::makeScale(n[0], n.size() > 1 ? n[1] : n[0]);
    *end = after;
    return true;
}

bool SVGParser::ParseTransformRotate(const char* text, GXAffineTransform* transform, const char** end) {
    std::vector<double> n;
    const char* after = nullptr;
    // A centre needs both coordinates, so an angle with just one more number is refused.
    if (!ParseTransformPrefix(text, "rotate", &after, n) || n.size() == 2) return false;
    double angle = radians(n[0]);
    GXAffineTransform rotation(std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0);
    // For "rotate(90 10 10)" the point (20, 10) goes to (10, 0), then (0, 10), then (10, 20).
    if (n.size() >= 3) {
        // Move the centre to the origin, rotate, move it back.
        rotation = GXAffineTransform::makeTranslation(-n[1], -n[2])
                       .concat(rotation)
                       .concat(GXAffineTransform::makeTranslation(n[1], n[2]));
    }
    *transform = rotation;
    *end = after;
    return true;
}

bool SVGParser::ParseTransformSkewX(const char* text, GXAffineTransform* transform, const char** end) {
    std::vector<double> n;
    const char* after = nullptr;
    // The tangent multiplies y and adds to x: "skewX(45)" takes (0, 10) to about (10, 10).
    if (!ParseTransformPrefix(text, "skewX", &after, n)) return false;
    *transform = GXAffineTransform(1, 0, std::tan(radians(n[0])), 1, 0, 0);
    *end = after;
    return true;
}

bool SVGParser::ParseTransformSkewY(const char* text, GXAffineTransform* transform, const char** end) {
    std::vector<double> n;
    const char* after = nullptr;
    // Here the tangent multiplies x and adds to y: "skewY(45)" takes (10, 0) to about (10, 10).
    if (!ParseTransformPrefix(text, "skewY", &after, n)) return false;
    *transform = GXAffineTransform(1, std::tan(radians(n[0])), 0, 1, 0, 0);
    *end = after;
    return true;
}

bool SVGParser::ParseTransforms(const char* text, GXAffineTransform* transform) {
    if (!text || !*text) return false;
    using Reader = bool (*)(const char*, GXAffineTransform*, const char**);
    // No name begins with another, so at most one reader matches at a position and their order
    // does not affect the result.
    static const Reader readers[] = {ParseTransformMatrix, ParseTransformTranslate, ParseTransformScale,
                                     ParseTransformRotate, ParseTransformSkewX,     ParseTransformSkewY};
    // Must start as the identity. For "translate(10) scale(2)" the scale ends up in front, so the
    // point (1, 0) becomes (2, 0) and then (12, 0).
    GXAffineTransform accumulated;
    int count = 0;
    const char* p = text;
    while (*p) {
        bool matched = false;
        for (Reader reader : readers) {
            GXAffineTransform t;
            const char* end = nullptr;
            if (reader(p, &t, &end)) {
                // The function read later applies to a point first.
                accumulated = t.concat(accumulated);
                ++count;
                // A reader always consumes at least its name, so the walk advances.
                p = end;
                matched = true;
                break;
            }
        }
        // Steps over closing brackets, commas and unknown functions alike: "foo(1) scale(2)" gives
        // the scale alone.
        if (!matched) ++p;
    }
    // When nothing was read, the caller's transform keeps its value.
    if (count == 0) return false;
    *transform = accumulated;
    return true;
}

} // namespace scalvex
