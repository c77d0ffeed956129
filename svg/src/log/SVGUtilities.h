#pragma once

// Logging, the indenting debug printer and small conversions shared by every
// part of the framework.

#include <cstdarg>
#include <string>
#include <vector>

#include <GXGraphics/GXGeometry.h>

#include "Scalvex/SCXTypes.h"

namespace scalvex {

class SVGUtilities {
public:
    // "Scalvex Warning: %s" to standard error, only when SCALVEX_VERBOSE is set.
    // Both are cold: a path that reports is laid out away from the one that
    // does not, which keeps the code a document's reading runs together.
    static void log(const char* format, ...) __attribute__((format(printf, 1, 2), cold));
    // "Scalvex Error: %s" to standard error, only when SCALVEX_VERBOSE is set;
    // otherwise a one-time hint naming the variable.
    static void error(const char* format, ...) __attribute__((format(printf, 1, 2), cold));

    static void indent();
    static void unindent();
    static void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void printIgnoringIndentation(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void printIgnoringIndentation(const GXRect& rect);

    static std::string SCXLengthToString(SCXLength length);
    static bool GXFloatEqualToFloat(double a, double b);
    static double GXFloatClamp(double value, double low, double high);
    static GXPoint GXRectGetCenter(const GXRect& rect);
    static void GXFloatListFromFloats(const double* floats, size_t count, std::vector<double>& list);
    static void GXPointListFromFloats(const double* floats, size_t count, std::vector<GXPoint>& list);
    static void GXPointListConvertToFloatList(const std::vector<GXPoint>& points, std::vector<double>& list);
};

// The signed angle from u to v in radians.
double Vec2Angle(GXPoint u, GXPoint v);

} // namespace scalvex
