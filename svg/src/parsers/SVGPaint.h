#pragma once

// What a fill or stroke is painted with: nothing, a colour, a gradient or a pattern.

#include <string>

#include "parsers/SVGColor.h"
#include "runtime/DKRetained.h"

namespace scalvex {

class SVGGradient;
class SVGPattern;

class SVGPaint : public DKRetained {
public:
    static constexpr const char* kSVGPaintClassName = "SVGPaint";
    // Made while a document is read (for a fill or a stop's colour), a paint
    // lies in its arena as the attribute holding it does.
    SCALVEX_ALLOCATED_IN_DOCUMENT(kSVGPaintClassName)
    enum Kind : uint32_t { none = 0, color = 1, gradient = 2, pattern = 3 };

    SVGPaint();
    explicit SVGPaint(const SVGColor& color);
    // Shares the gradient (retained).
    explicit SVGPaint(SVGGradient* gradient);
    // Owns a private copy of the gradient.
    explicit SVGPaint(const SVGGradient& gradient);
    explicit SVGPaint(SVGPattern* pattern);
    SVGPaint(const SVGPaint& other);
    ~SVGPaint() override;

    uint32_t kind() const { return kind_; }
    const SVGColor& colorValue() const { return color_; }
    double opacity() const { return opacity_; }
    void setOpacity(double opacity) { opacity_ = opacity; }
    SVGGradient* gradientValue() const { return gradient_; }
    SVGPattern* patternValue() const { return pattern_; }

    bool isWideGamut() const;
    bool isMonochrome(uint32_t name = 0) const;
    bool isEqual(const SVGPaint& other) const;
    std::string createStringRepresentation() const;

private:
    uint32_t kind_ = none;
    SVGColor color_;
    double opacity_ = 1.0;
    SVGGradient* gradient_ = nullptr;
    SVGPattern* pattern_ = nullptr;
};

} // namespace scalvex
