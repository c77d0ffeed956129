/*
 * Holds what a fill or stroke is painted with: nothing, a plain color, a gradient or a pattern.
 * The constructors set kind_ together with the member it selects, and the queries switch on kind_
 * before they read that member. Gradients and patterns are reference counted, so each constructor
 * that stores one takes a reference and the destructor gives it back. Questions about color pass
 * through to the gradient's stops or the pattern's child nodes.
 */
#include <cmath>

#include "log/SVGUtilities.h"
#include "nodes/SVGGradient.h"
#include "nodes/SVGPattern.h"
#include "parsers/SVGPaint.h"
#include "parsers/SVGParser.h"

namespace scalvex {
namespace {
constexpr double kEpsilon = 1.1920928955078125e-7;
bool monochrome(const SVGColor& c) {
    return std::fabs(c.red - c.green) < kEpsilon && std::fabs(c.green - c.blue) < kEpsilon;
}
} // namespace

SVGPaint::SVGPaint() : DKRetained(kSVGPaintClassName, InHandle{}) {}

SVGPaint::SVGPaint(const SVGColor& c) : DKRetained(kSVGPaintClassName, InHandle{}), kind_(color), color_(c) {}

// Shares the caller's gradient and takes a reference of its own, so the caller still has to
// release the one it holds.
SVGPaint::SVGPaint(SVGGradient* g) : DKRetained(kSVGPaintClassName, InHandle{}), kind_(gradient) {
    gradient_ = DKRetained::retain(g);
}

// Makes a new gradient from g instead of sharing it. The reference that comes with new belongs to
// the paint and is not retained again; the destructor's release balances it.
SVGPaint::SVGPaint(const SVGGradient& g) : DKRetained(kSVGPaintClassName, InHandle{}), kind_(gradient) {
    gradient_ = new SVGGradient(g);
}

SVGPaint::SVGPaint(SVGPattern* p) : DKRetained(kSVGPaintClassName, InHandle{}), kind_(pattern) {
    pattern_ = DKRetained::retain(p);
}

SVGPaint::SVGPaint(const SVGPaint& other)
    : DKRetained(other, InHandle{}), kind_(other.kind_), color_(other.color_), opacity_(other.opacity_) {
    // The gradient or pattern is shared: copying it would copy its whole content
    // once per paint that refers to it.
    gradient_ = DKRetained::retain(other.gradient_);
    pattern_ = DKRetained::retain(other.pattern_);
}

SVGPaint::~SVGPaint() {
    DKRetained::release(gradient_);
    DKRetained::release(pattern_);
}

// One Display P3 color is enough, so the loops stop at the first hit. A missing gradient or
// pattern, or one with no stops or children, gives false.
bool SVGPaint::isWideGamut() const {
    switch (kind_) {
    case color: return color_.isDisplayP3();
    case gradient:
        if (!gradient_) return false;
        for (const SVGRef<SVGGradientStop>& stop : gradient_->stops())
            if (stop->color().isDisplayP3()) return true;
        return false;
    case pattern:
        if (!pattern_) return false;
        for (SVGNode* child : pattern_->children())
            if (child->hasWideGamutColor()) return true;
        return false;
    default: return false;
    }
}

// The reverse of isWideGamut: one color that is not gray decides the answer, and a paint with
// nothing to look at counts as monochrome. The argument is not used.
bool SVGPaint::isMonochrome(uint32_t) const {
    switch (kind_) {
    case none: return true;
    case color: return monochrome(color_);
    case gradient:
        if (!gradient_) return true;
        for (const SVGRef<SVGGradientStop>& stop : gradient_->stops())
            if (!monochrome(stop->color())) return false;
        return true;
    case pattern:
        if (!pattern_) return true;
        for (SVGNode* child : pattern_->children())
            if (!child->hasMonochromeColor()) return false;
        return true;
    default: SVGUtilities::log("Unsupported paint type : %u", kind_); return true;
    }
}

// Gradients and patterns are compared by content, so paints holding separate but equal gradients
// match. A missing gradient or pattern equals nothing, not even another missing one.
bool SVGPaint::isEqual(const SVGPaint& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
    case none: return true;
    case color: return color_.isEqual(other.color_);
    case gradient: return gradient_ && other.gradient_ && gradient_->isEqual(*other.gradient_);
    case pattern: return pattern_ && other.pattern_ && pattern_->isEqual(*other.pattern_);
    default: return false;
    }
}

// Gradients and patterns are written as references to their identifier, such as url(#a), not as
// their content. A missing one gives url(#).
std::string SVGPaint::createStringRepresentation() const {
    switch (kind_) {
    case color: return SVGColor::GetStringForColor(color_);
    case gradient: return SVGParser::FormatString("url(#%s)", gradient_ ? gradient_->identifier() : "");
    case pattern: return SVGParser::FormatString("url(#%s)", pattern_ ? pattern_->identifier() : "");
    default: return "none";
    }
}

} // namespace scalvex
