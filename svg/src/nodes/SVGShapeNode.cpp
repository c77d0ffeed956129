/*
 * Turns the attributes of the basic shapes into numbers, outlines and bounding boxes.
 * updatedAttributes maps length names through two tables to slots of lengths_, whose meaning
 * depends on the primitive; createGXPath and boundingBox read them back through that primitive's
 * accessors. Paths and point lists have no field of their own and are fetched from the d and
 * points attributes when needed. createSVGPath pairs an outline with the node's transform, and
 * CreateCompoundGXPath joins the outlines below a node into one path, carrying the ancestors'
 * transforms along.
 */
#include "nodes/SVGShapeNode.h"

#include <cstring>
#include <strings.h>

#include "parsers/SVGParser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

#include "log/SVGUtilities.h"
#include "parsers/SVGPath.h"

namespace scalvex {

SVGShapeNode::SVGShapeNode(SVGAtom::Name primitive, Outline outline) : SVGNode(primitive), primitive_(primitive) {
    if (!IsValidShapePrimitive(primitive)) {
        const char* name = SVGAtom::ToString(primitive);
        SVGUtilities::error("SVGShapeNode: Invalid primitive: %s", name ? name : "unknown");
        // With 0 the shape has no length slots and no outline, so later calls fall into their
        // default branches.
        primitive_ = 0;
    }
    if (primitive_ == atom::path && outline == emptyOutline) {
        SVGPath* empty = new SVGPath();
        setPath(empty);
        // Drops only the reference held here; the d attribute has to keep the path alive from now
        // on.
        empty->release();
    }
}

// The lengths are copied as already resolved, slot by slot, which is valid because the copy has
// the same primitive.
SVGShapeNode::SVGShapeNode(const SVGShapeNode& other) : SVGNode(other), primitive_(other.primitive_) {
    std::copy(std::begin(other.lengths_), std::end(other.lengths_), std::begin(lengths_));
}

bool SVGShapeNode::IsValidShapePrimitive(SVGAtom::Name name) {
    switch (name) {
    case atom::circle:
    case atom::ellipse:
    case atom::line:
    case atom::mesh:
    case atom::path:
    case atom::polygon:
    case atom::polyline:
    case atom::rect:
    case atom::text: return true;
    default: return false;
    }
}

SVGNode* SVGShapeNode::copy() const { return new SVGShapeNode(*this); }

namespace {

// One number, alone or with a percent sign or a unit of length.
bool isLengthText(const char* text) {
    double number = 0;
    const char* end = nullptr;
    // The parser leaves end just behind the number, so what follows decides: "5 px" leaves "px"
    // and passes, while "10abc" leaves "abc", which is no unit, and fails.
    if (!SVGParser::ParseGXFloat(text, &number, &end) || !end) return false;
    // The unit, without the whitespace around it.
    while (SVGParser::IsSpace(*end)) ++end;
    size_t length = std::strlen(end);
    while (length > 0 && SVGParser::IsSpace(end[length - 1])) --length;
    if (length == 0 || (length == 1 && *end == '%')) return true;
    static const char* const kUnits[] = {"px",  "mm", "cm",  "in", "pt", "pc", "q",  "em",   "ex",   "ch",   "ic",
                                         "rem", "lh", "rlh", "vw", "vh", "vi", "vb", "vmin", "vmax", nullptr};
    // Length is compared first, so a unit must match whole and not as a prefix: "p" does not pass
    // as "px". Case is ignored.
    for (const char* const* known = kUnits; *known; ++known)
        if (std::strlen(*known) == length && strncasecmp(end, *known, length) == 0) return true;
    return false;
}

// The lengths shapes read, by the columns of kSlots.
enum Length {
    lengthX,
    lengthY,
    lengthWidth,
    lengthHeight,
    lengthRx,
    lengthRy,
    lengthCx,
    lengthCy,
    lengthR,
    lengthX2,
    lengthY2
};

// Told from tables, as they are asked of every attribute a shape reads: a
// switch over names becomes a jump through a table, which the processor
// mispredicts whenever the next name is of another kind than the last.
constexpr std::pair<SVGAtom::Name, int8_t> kLengthNames[] = {
    {atom::x, lengthX},         {atom::x1, lengthX},          {atom::y, lengthY},   {atom::y1, lengthY},
    {atom::width, lengthWidth}, {atom::height, lengthHeight}, {atom::rx, lengthRx}, {atom::ry, lengthRy},
    {atom::cx, lengthCx},       {atom::cy, lengthCy},         {atom::r, lengthR},   {atom::x2, lengthX2},
    {atom::y2, lengthY2},
};

// Built at compile time. Names that give no length hold -1, and lengthOf checks the size before
// indexing, so names beyond the built-in range also give -1.
constexpr auto kLengthOfName = [] {
    std::array<int8_t, SVGAtom::kLastConsecutiveBuiltIn + 1> table{};
    table.fill(-1);
    for (auto [name, length] : kLengthNames) table[name] = length;
    return table;
}();

// The length a name gives, or -1.
int lengthOf(SVGAtom::Name name) { return name < kLengthOfName.size() ? kLengthOfName[name] : -1; }

// Each primitive's slot in lengths_ (those of the accessors in the header) for
// each length, or -1 for one it has not. Rows: any other primitive, rect,
// circle, ellipse, line, text.
constexpr int8_t kSlots[][lengthY2 + 1] = {
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, {0, 1, 2, 3, 4, 5, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, 0, 1, 2, -1, -1},    {-1, -1, -1, -1, 4, 5, 0, 1, -1, -1, -1},
    {0, 1, -1, -1, -1, -1, -1, -1, -1, 2, 3},     {0, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
};
// Path, polygon, polyline, mesh and the 0 of an invalid primitive share the first row, which has
// no slots. The order of the rows in kSlots must match the indices used here.
const int8_t* slotsOf(SVGAtom::Name primitive) {
    if (primitive == atom::rect) return kSlots[1];
    if (primitive == atom::circle) return kSlots[2];
    if (primitive == atom::ellipse) return kSlots[3];
    if (primitive == atom::line) return kSlots[4];
    if (primitive == atom::text) return kSlots[5];
    return kSlots[0];
}

} // namespace

// For example, x2 is column 9, which in the line row holds slot 2, the one x2() reads; in the rect
// row the same column holds -1.
int SVGShapeNode::lengthSlot(SVGAtom::Name name) const {
    const int length = lengthOf(name);
    return length < 0 ? -1 : slotsOf(primitive_)[length];
}

void SVGShapeNode::updatedAttributes(SVGAttributeMap* map) {
    if (!map) return;
    // Reading values changes no map, so the entries are walked as they stand;
    // only those that give a field are made.
    const int8_t* slots = slotsOf(primitive_);
    for (size_t index = 0; index < map->count(); ++index) {
        const SVGAtom::Name name = map->nameAt(index);
        const int length = lengthOf(name);
        if (length < 0) continue;
        // A length of another primitive is read all the same, as it reports
        // and resolves the same, and then dropped.
        double ignored = 0;
        double* field = slots[length] < 0 ? &ignored : &lengths_[slots[length]];
        // An auto radius is skipped before any number is read, as it is valid text and must not be
        // reported. resolveAutoRadii fills it in after the loop.
        if (primitive_ == atom::ellipse && (name == atom::rx || name == atom::ry) &&
            SVGParser::StripLeadingTrailingWhitespace(map->textAt(index)) == "auto")
            continue;
        // Read from the written text where the attribute is not made yet. A
        // position or size that is not a length ("left", "10abc") is invalid
        // and takes its initial 0; an invalid radius is left to the rules of
        // its shape.
        // Text positions are lists, of which the first counts.
        const bool radius = name == atom::rx || name == atom::ry || primitive_ == atom::text;
        const char* written = map->textAt(index);
        // On success the value has gone straight into the field, without an attribute being made
        // and without the unit check.
        if (map->plainNumberAt(index, field)) continue;
        // The unit check is left out for text because a list such as "10 20" would fail it: behind
        // the 10 stands "20", which is no unit. A field that received a number before the check
        // failed is set back to 0 below.
        if (!map->floatValueAt(index, field) || (!radius && written && !isLengthText(written))) {
            const char* text = SVGAtom::ToString(name);
            SVGUtilities::error("SVGShapeNode: Error parsing atom: %s", text ? text : "");
            if (!radius) *field = 0;
        }
    }
    // Runs after the loop because it copies one finished radius into the other. It looks in the
    // node's own map, so both radii are found even if the map passed in holds only one.
    if (primitive_ == atom::ellipse) resolveAutoRadii(attributes());
}

void SVGShapeNode::resolveAutoRadii(SVGAttributeMap* map) {
    // A radius that is missing, "auto" or negative takes the other one, so an
    // ellipse with one radius is a circle.
    auto isAuto = [map](SVGAtom::Name name) {
        SVGAttribute* attribute = map->attribute(name);
        double value = 0;
        // The word "auto" needs no test of its own, since it does not read as a number. The NaN
        // test is needed because NaN < 0 is false.
        return !attribute || !attribute->floatValue(&value) || std::isnan(value) || value < 0;
    };
    bool autoX = isAuto(atom::rx), autoY = isAuto(atom::ry);
    // With neither radius usable both become 0, and createGXPath then adds no ellipse. With
    // rx="auto" and ry="20", rx takes 20.
    if (autoX && autoY) rx() = ry() = 0;
    else if (autoX) rx() = ry();
    else if (autoY) ry() = rx();
}

double SVGShapeNode::length(SVGAtom::Name name) const {
    const int slot = lengthSlot(name);
    return slot < 0 ? 0 : lengths_[slot];
}

// The pointer is borrowed from the d attribute; a caller that keeps it must retain it, as
// createSVGPath does. Null means that d is missing or does not read as a path.
SVGPath* SVGShapeNode::path() const {
    SVGAttribute* d = attributes()->attribute(atom::d);
    SVGPath* result = nullptr;
    if (d && d->pathValue(&result)) return result;
    return nullptr;
}

void SVGShapeNode::setPath(SVGPath* path) {
    attributes()->setAttribute(new SVGAttribute(atom::d, path), SVGAttributeMap::adoptAttribute);
}

namespace {
// Corner radii of a rounded rectangle: a missing radius takes the other, and
// each is at most half the side.
std::pair<double, double> cornerRadii(double rx, double ry, double width, double height) {
    // The missing radius is filled in before either is limited. With rx 30, ry 0 and a 40 by 100
    // rectangle, ry becomes 30 and the result is 20 and 30; limiting first would give 20 and 20.
    if (rx <= 0 && ry <= 0) {
        rx = ry = 0;
    } else if (rx > 0 && ry <= 0) {
        ry = rx;
    } else if (ry > 0 && rx <= 0) {
        rx = ry;
    }
    return {std::min(rx, width / 2), std::min(ry, height / 2)};
}
} // namespace

// Two results without geometry differ: a shape with nothing to draw, such as a circle of radius 0,
// gives an empty path, while none is returned for a path without readable data or a primitive that
// has no outline.
std::optional<GXPath> SVGShapeNode::createGXPath() const {
    GXMutablePath built;
    switch (primitive_) {
    case atom::path: {
        SVGPath* p = path();
        if (!p) return std::nullopt;
        return p->gxPath();
    }
    case atom::circle:
        if (r() > 0) built.addEllipseInRect(GXRect(cx() - r(), cy() - r(), 2 * r(), 2 * r()));
        break;
    case atom::ellipse:
        if (rx() > 0 && ry() > 0) built.addEllipseInRect(GXRect(cx() - rx(), cy() - ry(), 2 * rx(), 2 * ry()));
        break;
    case atom::line:
        built.moveTo(GXPoint(x(), y()));
        built.lineTo(GXPoint(x2(), y2()));
        break;
    case atom::polygon:
    case atom::polyline: {
        const std::vector<GXPoint>* points = nullptr;
        SVGAttribute* attribute = attributes()->attribute(atom::points);
        // A single point draws nothing, so at least two are needed. Polygon and polyline differ
        // only in the closing segment.
        if (attribute && attribute->pointsValue(&points) && points->size() >= 2) {
            built.addLines(*points);
            if (primitive_ == atom::polygon) built.closeSubpath();
        }
        break;
    }
    case atom::rect:
        if (width() > 0 && height() > 0) {
            auto [a, b] = cornerRadii(rx(), ry(), width(), height());
            built.addRoundedRect(GXRect(x(), y(), width(), height()), a, b);
        }
        break;
    // Text and mesh are valid primitives but have no outline here, so they end up in this branch
    // together with the invalid primitive 0.
    default: {
        const char* name = SVGAtom::ToString(primitive_);
        SVGUtilities::error("Invalid shape primitive: %s", name ? name : "unknown");
        return std::nullopt;
    }
    }
    return std::move(built).take();
}

// Not const, because a polygon or polyline without points is given an empty list. That call still
// returns null; the attribute is there for later calls. The list returned belongs to the
// attribute, so it must not be kept past a change of points.
const std::vector<GXPoint>* SVGShapeNode::pointList() {
    SVGAttribute* attribute = attributes()->attribute(atom::points);
    if (!attribute) {
        if (primitive_ == atom::polygon || primitive_ == atom::polyline) {
            attributes()->setAttribute(new SVGAttribute(atom::points, std::vector<GXPoint>{}),
                                       SVGAttributeMap::adoptAttribute);
        }
        return nullptr;
    }
    const std::vector<GXPoint>* points = nullptr;
    if (attribute->pointsValue(&points)) return points;
    // Static, so that the pointer returned stays valid after the call. An empty list means numbers
    // too few for a point, null means text that is not numbers at all.
    static const std::vector<GXPoint> kEmpty;
    std::vector<double> numbers;
    // A list too short to hold a point reads as no points.
    if (attribute->floatsValue(&numbers)) return &kEmpty;
    return nullptr;
}

void SVGShapeNode::setPointList(const std::vector<GXPoint>& points) {
    attributes()->setAttribute(new SVGAttribute(atom::points, points), SVGAttributeMap::adoptAttribute);
}

SVGPath* SVGShapeNode::createSVGPath() const {
    if (primitive_ == atom::path) {
        SVGPath* p = path();
        if (!p) return nullptr;
        // The path returned is the very object the d attribute holds, so the retain gives the
        // caller a reference to release, and setting the transform changes it for every holder.
        // The other primitives get a new path.
        p->retain();
        p->setTransform(transform());
        return p;
    }
    std::optional<GXPath> outline = createGXPath();
    if (!outline) return nullptr;
    SVGPath* result = SVGPathCreateWithGXPath(*outline);
    result->setTransform(transform());
    return result;
}

// The result is in the node's own coordinates, as the node's transform is not applied here.
GXRect SVGShapeNode::boundingBox(SCXNodeBoundingBoxOption option) {
    GXRect box = GXRect::zero();
    switch (primitive_) {
    case atom::circle: box = GXRect(cx() - r(), cy() - r(), 2 * r(), 2 * r()); break;
    case atom::ellipse: box = GXRect(cx() - rx(), cy() - ry(), 2 * rx(), 2 * ry()); break;
    // A line may run leftwards or upwards: from x 30 to x2 10 the width is -20, which
    // standardizing turns into x 10 and width 20.
    case atom::line: box = GXRect(x(), y(), x2() - x(), y2() - y()).standardized(); break;
    case atom::rect: box = GXRect(x(), y(), width(), height()); break;
    case atom::path:
        if (SVGPath* p = path()) box = p->boundingBox();
        break;
    case atom::polygon:
    case atom::polyline: {
        const std::vector<GXPoint>* points = nullptr;
        SVGAttribute* attribute = attributes()->attribute(atom::points);
        if (attribute && attribute->pointsValue(&points) && !points->empty()) {
            // Starting from the infinities lets the first point set all four limits. The test for
            // an empty list is what keeps them out of the box.
            double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
            for (const GXPoint& p : *points) {
                minX = std::min(minX, p.x);
                minY = std::min(minY, p.y);
                maxX = std::max(maxX, p.x);
                maxY = std::max(maxY, p.y);
            }
            box = GXRect(minX, minY, maxX - minX, maxY - minY);
        }
        break;
    }
    case atom::mesh:
    case atom::text: break;
    default: SVGUtilities::log("SVGShapeNode::boundingBox: unhandled type: %d", static_cast<int>(primitive_)); break;
    }
    double stroke = calculateStrokeWidthForBoundingBox(option);
    // Grown by the stroke amount on each side, hence twice in the size: with 2, a box at 10 of
    // width 20 becomes one at 8 of width 24. Text and mesh start from a zero box.
    return GXRect(box.origin.x - stroke, box.origin.y - stroke, box.size.width + 2 * stroke,
                  box.size.height + 2 * stroke);
}

// Writes the radii a rect is drawn with back into its fields, in the order cornerRadii uses: fill
// in, then limit. Returns whether the primitive is a rect.
bool SVGShapeNode::standardizeShape(SVGAttributeMap*) {
    if (primitive_ != atom::rect) return false;
    if (ry() > 0 && rx() <= 0) rx() = ry();
    if (rx() > 0 && ry() <= 0) ry() = rx();
    // A NaN radius fails the comparisons above and arrives here unchanged, where it becomes half
    // the side.
    rx() = std::isnan(rx()) ? width() / 2 : std::min(width() / 2, rx());
    ry() = std::isnan(ry()) ? height() / 2 : std::min(height() / 2, ry());
    return true;
}

void SVGShapeNode::print() {
    SVGNode::print();
    SVGUtilities::indent();
    const char* name = SVGAtom::ToString(primitive_);
    SVGUtilities::print("Shape: %s ", name ? name : "unknown");
    if (primitive_ == atom::text && text() && !text()->empty())
        SVGUtilities::printIgnoringIndentation(" \"%s\"", text()->c_str());
    SVGUtilities::printIgnoringIndentation("\n");
    SVGUtilities::unindent();
}

std::optional<GXPath> CreateCompoundGXPath(SVGNode* node, const GXAffineTransform& transform) {
    if (!node) return std::nullopt;
    // The walk starts at the root, not at node, so that the transforms of the ancestors are
    // already in current when node is reached.
    SVGNode* top = node;
    while (top->parent()) top = top->parent();
    GXAffineTransform current = transform;
    std::vector<GXAffineTransform> saved;
    bool collecting = false;
    std::vector<std::pair<GXAffineTransform, SVGRef<SVGPath>>> recorded;
    top->enumerate([&](SVGNode* visited, SVGNode::EnumerateAction action, bool*) {
        if (action == SVGNode::enter) {
            saved.push_back(current);
            // The visited node's transform goes first and what has been gathered so far after it,
            // so a point passes from the innermost node outwards and through the caller's
            // transform last.
            current = visited->transform().concat(current);
            if (visited == node) collecting = true;
            if (collecting) {
                if (auto* shape = dynamic_cast<SVGShapeNode*>(visited)) {
                    if (SVGPath* path = shape->createSVGPath())
                        recorded.emplace_back(current, SVGRef<SVGPath>::adopt(path));
                }
            }
        } else {
            // Leaving node ends the collecting, so siblings that follow add nothing, though the
            // walk goes on to the end of the tree.
            if (visited == node) collecting = false;
            if (!saved.empty()) {
                current = saved.back();
                saved.pop_back();
            }
        }
    });
    // Shapes without a path are not recorded. A shape with an empty outline is, so the result can
    // also be an empty path.
    if (recorded.empty()) return std::nullopt;
    GXMutablePath compound;
    for (auto& [t, path] : recorded) compound.addPath(path->gxPath(), t);
    return std::move(compound).take();
}

} // namespace scalvex
