#pragma once

#include <array>

// A filter element and its primitive children. The drawing half renders them;
// the reading half keeps the nodes and their settings.

#include "nodes/SVGNode.h"

namespace scalvex {

class SVGFilterPrimitive : public SVGNode {
public:
    explicit SVGFilterPrimitive(SVGAtom::Name primitive);
    SVGFilterPrimitive(const SVGFilterPrimitive& other);
    SVGNode* copy() const override;
    SVGAtom::Name primitive() const { return primitive_; }

private:
    SVGAtom::Name primitive_;
};

class SVGFilter : public SVGNode {
public:
    explicit SVGFilter(const char* identifier);
    SVGFilter(const SVGFilter& other);

    void updatedAttributes(SVGAttributeMap* map) override;

    static bool IsValidFilterPrimitive(SVGAtom::Name name);
    // A new primitive for the supported names, or null (logged).
    static SVGFilterPrimitive* filterPrimitive(SVGAtom::Name name);

    std::string createStringRepresentation() const;
    // The region as fractions (a percentage p gives p/100, a number stays).
    GXRect region() const { return region_; }
    // The region as written: x, y, width, height.
    const std::array<SCXLength, 4>& regionLengths() const { return regionLengths_; }
    int32_t filterUnits() const { return filterUnits_; }
    int32_t primitiveUnits() const { return primitiveUnits_; }

private:
    GXRect region_{-0.1, -0.1, 1.2, 1.2};
    std::array<SCXLength, 4> regionLengths_{{{-10, kSCXLengthTypePercentage},
                                             {-10, kSCXLengthTypePercentage},
                                             {120, kSCXLengthTypePercentage},
                                             {120, kSCXLengthTypePercentage}}};
    int32_t filterUnits_ = 0;
    int32_t primitiveUnits_ = 1;
};

} // namespace scalvex
