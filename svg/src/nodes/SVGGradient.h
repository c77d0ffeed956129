/*
 * Holds a gradient as its type, geometry, spread, transform and an ordered list of shared stops.
 * The geometry getters return lengths with their units, so callers resolve percentages themselves.
 * Those values are filled in by updatedAttributes, which setParentGradient also runs when given a
 * parent.
 */
#pragma once

// Linear and radial gradients with their stops and xlink:href inheritance.

#include <vector>

#include "nodes/SVGNode.h"
#include "parsers/SVGColor.h"

namespace scalvex {

class SVGGradientStop : public DKRetained {
public:
    static constexpr const char* kSVGGradientStopClassName = "SVGGradientStop";
    SCALVEX_ALLOCATED_IN_DOCUMENT(kSVGGradientStopClassName)

    SVGGradientStop();
    SVGGradientStop(const SVGColor& color, double offset);
    SVGGradientStop(const SVGColor& color, SCXLength offset);
    SVGGradientStop(const SVGGradientStop& other);
    // The new stop belongs to the caller, who must adopt or release it.
    SVGGradientStop* copy() const { return new SVGGradientStop(*this); }

    const SVGColor& color() const { return color_; }
    void setColor(const SVGColor& color) { color_ = color; }
    double opacity() const { return opacity_; }
    void setOpacity(double opacity) { opacity_ = opacity; }
    SCXLength offset() const { return offset_; }
    void setOffset(SCXLength offset) { offset_ = offset; }

    bool isEqual(const SVGGradientStop& other) const;
    void print() const;

private:
    SVGColor color_;
    double opacity_ = 1.0;
    SCXLength offset_{0, kSCXLengthTypeNumber};
};

class SVGGradient : public SVGNode {
public:
    enum Type : int32_t { linear = 0, radial = 1 };
    enum SpreadMethod : uint32_t { pad = 0, reflect = 1, repeat = 2 };

    SVGGradient(Type type, const char* identifier);
    SVGGradient(const SVGGradient& other);
    ~SVGGradient() override;

    void updatedAttributes(SVGAttributeMap* map) override;
    void print() override;

    Type type() const { return type_; }
    const std::vector<SVGRef<SVGGradientStop>>& stops() const { return stops_; }
    void addStop(SVGGradientStop* stop);
    // Room for this many more stops, so a gradient filled from its element grows once.
    void reserveStops(size_t count) { stops_.reserve(stops_.size() + count); }
    void addStop(const SVGGradientStop& stop);
    SCXPoint start() const { return start_; }
    SCXPoint end() const { return end_; }
    SCXPoint center() const { return center_; }
    // Equal to the centre on each side that fx or fy does not give.
    SCXPoint focal() const { return focal_; }
    SCXLength radius() const { return radius_; }
    // The radius of the focal circle, where the first stop starts.
    SCXLength focalRadius() const { return focalRadius_; }
    uint32_t spreadMethod() const { return spreadMethod_; }
    const GXAffineTransform& gradientTransform() const { return gradientTransform_; }
    // Borrowed; null when no parent was set.
    SVGGradient* parentGradient() const { return parentGradient_; }
    bool hrefResolved() const { return hrefResolved_; }
    // Set from outside: this class just stores the flag, carries it to copies and counts it in
    // isEqual.
    void setHrefResolved(bool resolved) { hrefResolved_ = resolved; }

    void setParentGradient(SVGGradient* parent);
    void inheritParentGradient();
    bool isEqual(const SVGGradient& other) const;

private:
    Type type_;
    // Each entry holds its own reference; a stop added by pointer may also be held and changed by
    // whoever passed it.
    std::vector<SVGRef<SVGGradientStop>> stops_;
    // Zero until attributes are read: defaults such as an end x of 100% or a radius of 50% come
    // from updatedAttributes, not from these initialisers.
    SCXPoint start_{};
    SCXPoint end_{};
    SCXPoint center_{};
    SCXPoint focal_{};
    SCXLength radius_{};
    SCXLength focalRadius_{0, kSCXLengthTypeNumber};
    uint32_t spreadMethod_ = pad;
    GXAffineTransform gradientTransform_;
    SVGGradient* parentGradient_ = nullptr;
    bool hrefResolved_ = false;
};

bool SCXLengthEqualToLength(SCXLength a, SCXLength b);
bool SCXPointEqualToPoint(SCXPoint a, SCXPoint b);

} // namespace scalvex
