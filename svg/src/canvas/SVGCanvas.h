#pragma once

// Builds a document in code: shapes appended under a stack of groups. The tree
// owns the nodes; the canvas also keeps a reference to each group on its stack,
// so a group removed from the tree, or a root replaced by a read, cannot leave
// the stack pointing at freed nodes.

#include <string>
#include <vector>

#include <GXGraphics/GXGeometry.h>

#include "nodes/SVGShapeNode.h"
#include "runtime/DKRetained.h"

namespace scalvex {

class SVGDocument;

class SVGCanvas : public DKRetained {
public:
    static constexpr const char* kSVGCanvasClassName = "SVGCanvas";

    explicit SVGCanvas(SVGDocument* document);
    ~SVGCanvas() override;

    SVGNode* pushGroup();
    void popGroup();
    SVGNode* currentGroup() const { return groupStack_.back(); }
    SVGNode* rootNode() const { return groupStack_.front(); }

    // Each new shape is the current group's last child and is borrowed.
    SVGShapeNode* addRect(const GXRect& rect);
    SVGShapeNode* addEllipseInRect(const GXRect& rect);
    SVGShapeNode* addLine(GXPoint from, GXPoint to);
    SVGShapeNode* addPath();
    SVGShapeNode* addPolyline(const std::vector<GXPoint>& points);
    SVGShapeNode* addPolygon(const std::vector<GXPoint>& points);
    SVGShapeNode* addText(const std::string& text, GXPoint point);

private:
    SVGShapeNode* addShape(SVGShapeNode* shape);

    [[maybe_unused]] SVGDocument* document_; // the owning document; it outlives its canvas
    std::vector<SVGNode*> groupStack_;
};

} // namespace scalvex
