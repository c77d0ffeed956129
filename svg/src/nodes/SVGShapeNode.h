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

    // The lengths that place the shape: x, y, width, height, rx and ry of a
    // rect; cx, cy and r of a circle; cx, cy, rx and ry of an ellipse; x, y,
    // x2 and y2 of a line (x1 and y1 are x and y); x and y of text. Lengths of
    // different primitives share slots, so that no shape holds room for
    // lengths it has not: those of another primitive are not to be read.
    double x() const { return lengths_[0]; }
    double& x() { return lengths_[0]; }
    double y() const { return lengths_[1]; }
    double& y() { return lengths_[1]; }
    double width() const { return lengths_[2]; }
    double& width() { return lengths_[2]; }
    double height() const { return lengths_[3]; }
    double& height() { return lengths_[3]; }
    double rx() const { return lengths_[4]; }
    double& rx() { return lengths_[4]; }
    double ry() const { return lengths_[5]; }
    double& ry() { return lengths_[5]; }
    double cx() const { return lengths_[0]; }
    double& cx() { return lengths_[0]; }
    double cy() const { return lengths_[1]; }
    double& cy() { return lengths_[1]; }
    double r() const { return lengths_[2]; }
    double& r() { return lengths_[2]; }
    double x2() const { return lengths_[2]; }
    double& x2() { return lengths_[2]; }
    double y2() const { return lengths_[3]; }
    double& y2() { return lengths_[3]; }
    // The length of the name as the shape reads it, or 0 for one its
    // primitive has not.
    double length(SVGAtom::Name name) const;

private:
    void resolveAutoRadii(SVGAttributeMap* map);
    // The slot in lengths_ of a length the primitive has, or -1.
    int lengthSlot(SVGAtom::Name name) const;

    double lengths_[6] = {};
    SVGAtom::Name primitive_ = 0;
};

// The outlines of every shape under node (node included), each through its own
// and its ancestors' transforms and then through transform; none when there is none.
std::optional<GXPath> CreateCompoundGXPath(SVGNode* node, const GXAffineTransform& transform);

} // namespace scalvex
