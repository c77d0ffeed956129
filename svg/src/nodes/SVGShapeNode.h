#pragma once

// The basic shapes: rect, circle, ellipse, line, polyline, polygon, path, text
// and mesh.

#include <optional>

#include <GXGraphics/GXPath.h>

#include "nodes/SVGNode.h"

namespace scalvex {

class SVGPath;

class SVGShapeNode : public SVGNode {
public:
    enum Outline { emptyOutline, noOutline };
    // A path starts with an empty outline, unless asked for none by a reader
    // that installs attributes of its own right away.
    explicit SVGShapeNode(SVGAtom::Name primitive, Outline outline = emptyOutline);
    SVGShapeNode(const SVGShapeNode& other);

    static bool IsValidShapePrimitive(SVGAtom::Name name);

    SVGNode* copy() const override;
    void updatedAttributes(SVGAttributeMap* map) override;
    bool readsEachAttributeAlone() const override { return true; }
    GXRect boundingBox(SCXNodeBoundingBoxOption option) override;
    void print() override;

    SVGAtom::Name primitive() const { return primitive_; }
    SVGPath* path() const;
    void setPath(SVGPath* path);
    std::optional<GXPath> createGXPath() const;
    const std::vector<GXPoint>* pointList();
    void setPointList(const std::vector<GXPoint>& points);
    // New reference owned by the caller, or null.
    SVGPath* createSVGPath() const;
    bool standardizeShape(SVGAttributeMap* map);

    double x = 0, y = 0, x2 = 0, y2 = 0, width = 0, height = 0, rx = 0, ry = 0, cx = 0, cy = 0, r = 0;

private:
    void resolveAutoRadii(SVGAttributeMap* map);

    SVGAtom::Name primitive_ = 0;
};

// The outlines of every shape under node (node included), each through its own
// and its ancestors' transforms and then through transform; none when there is none.
std::optional<GXPath> CreateCompoundGXPath(SVGNode* node, const GXAffineTransform& transform);

} // namespace scalvex
