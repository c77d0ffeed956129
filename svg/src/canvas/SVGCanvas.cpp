/*
 * Grows a document's tree in code, with new nodes going under whichever group is on top of a stack
 * that starts with the root. The shape methods make a node, give it what geometry or text they
 * were passed, and end in addShape(), which refreshes the node and attaches it. pushGroup() and
 * popGroup() change where later shapes land.
 */
#include "canvas/SVGCanvas.h"

#include "document/SVGDocument.h"

namespace scalvex {
namespace {

// The map takes over the reference the new attribute was made with, so nothing is released here.
void setNumber(SVGShapeNode* shape, SVGAtom::Name name, double value) {
    shape->attributes()->setAttribute(new SVGAttribute(name, value), SVGAttributeMap::adoptAttribute);
}

} // namespace

// The root is retained like a pushed group, because the destructor releases every stack entry
// alike.
SVGCanvas::SVGCanvas(SVGDocument* document) : DKRetained(kSVGCanvasClassName), document_(document) {
    groupStack_.push_back(DKRetained::retain<SVGNode>(document->rootNode()));
}

SVGCanvas::~SVGCanvas() {
    for (SVGNode* group : groupStack_) DKRetained::release(group);
}

SVGNode* SVGCanvas::pushGroup() {
    auto* group = new SVGNode(atom::g);
    currentGroup()->addChild(group);
    // The stack's reference is the one the new group was made with.
    groupStack_.push_back(group);
    return group;
}

// The root is never popped, so surplus calls do nothing and currentGroup() always has an entry to
// return. A popped group loses only the stack's reference and stays in the tree.
void SVGCanvas::popGroup() {
    if (groupStack_.size() <= 1) return;
    DKRetained::release(groupStack_.back());
    groupStack_.pop_back();
}

SVGShapeNode* SVGCanvas::addShape(SVGShapeNode* shape) {
    // The geometry fields follow the attributes just set.
    shape->updatedAttributes(shape->attributes());
    currentGroup()->addChild(shape);
    // Drops the creation reference only after addChild(), so the tree's own reference keeps the
    // returned pointer valid.
    shape->release();
    return shape;
}

SVGShapeNode* SVGCanvas::addRect(const GXRect& rect) {
    GXRect r = rect.standardized();
    auto* shape = new SVGShapeNode(atom::rect);
    setNumber(shape, atom::x, r.origin.x);
    setNumber(shape, atom::y, r.origin.y);
    setNumber(shape, atom::width, r.size.width);
    setNumber(shape, atom::height, r.size.height);
    return addShape(shape);
}

SVGShapeNode* SVGCanvas::addEllipseInRect(const GXRect& rect) {
    GXRect r = rect.standardized();
    auto* shape = new SVGShapeNode(atom::ellipse);
    // Centre and half sizes: origin (10, 20) with size 40 by 30 gives cx 30, cy 35, rx 20, ry 15.
    setNumber(shape, atom::cx, r.midX());
    setNumber(shape, atom::cy, r.midY());
    setNumber(shape, atom::rx, r.size.width / 2);
    setNumber(shape, atom::ry, r.size.height / 2);
    return addShape(shape);
}

SVGShapeNode* SVGCanvas::addLine(GXPoint from, GXPoint to) {
    auto* shape = new SVGShapeNode(atom::line);
    setNumber(shape, atom::x1, from.x);
    setNumber(shape, atom::y1, from.y);
    setNumber(shape, atom::x2, to.x);
    setNumber(shape, atom::y2, to.y);
    return addShape(shape);
}

SVGShapeNode* SVGCanvas::addPath() {
    // A path shape starts with an empty path of its own.
    return addShape(new SVGShapeNode(atom::path));
}

SVGShapeNode* SVGCanvas::addPolyline(const std::vector<GXPoint>& points) {
    auto* shape = new SVGShapeNode(atom::polyline);
    shape->setPointList(points);
    return addShape(shape);
}

SVGShapeNode* SVGCanvas::addPolygon(const std::vector<GXPoint>& points) {
    auto* shape = new SVGShapeNode(atom::polygon);
    shape->setPointList(points);
    return addShape(shape);
}

SVGShapeNode* SVGCanvas::addText(const std::string& text, GXPoint point) {
    auto* shape = new SVGShapeNode(atom::text);
    setNumber(shape, atom::x, point.x);
    setNumber(shape, atom::y, point.y);
    shape->setText(text);
    return addShape(shape);
}

} // namespace scalvex
