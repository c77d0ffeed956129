#pragma once

// One colour: four components and a colour-space tag (an atom).

#include <cstdint>
#include <string>

#include "Scalvex/SCXTypes.h"

namespace scalvex {

class SVGColor {
public:
    // Tag of a colour that names no colour space.
    static constexpr uint32_t kUntagged = 20003;

    double red = 0, green = 0, blue = 0, alpha = 1;
    uint32_t colorSpace = kUntagged;

    SVGColor() = default;
    explicit SVGColor(const char* text);
    SVGColor(double r, double g, double b, double a, SCXColorSpace space);
    explicit SVGColor(uint32_t rgb);
    explicit SVGColor(const double components[4]);

    double at(int index) const;
    void setAt(int index, double value);
    bool isEqual(const SVGColor& other) const;
    bool isDisplayP3() const;

    SCXColor toSCXColor(bool allowUntagged) const;
    static SVGColor fromSCXColor(const SCXColor& color);

    static uint32_t TagForColorSpace(SCXColorSpace space);
    static SCXColorSpace ColorSpaceForTag(uint32_t tag);

    static bool GetColorWithString(const char* text, SVGColor* color);
    static std::string GetStringForColor(const SVGColor& color);
};

} // namespace scalvex
