/*
 * Builds and changes nodes for C callers: plain nodes, shapes, view boxes, clip paths, filters,
 * patterns, masks and images. Handles are resolved through ObjectFromRef, whose null result
 * doubles as the type check, so a setter given the wrong kind of node does nothing. Shapes and
 * view-box nodes keep fields derived from their attributes, and the setters here take care to keep
 * the two in step. The container kinds share the generic child calls, including the cycle check in
 * SCXNodeAddChild. Nodes made by the create calls belong to the caller.
 */
#include "Scalvex/SCXNodeEditing.h"

#include <string>
#include <tuple>
#include <vector>

#include "Scalvex/SCXNode.h"
#include "capi/Handles.h"
#include "document/SVGDocument.h"
#include "log/SVGUtilities.h"
#include "nodes/SVGClipPath.h"
#include "nodes/SVGFilter.h"
#include "nodes/SVGImage.h"
#include "nodes/SVGMask.h"
#include "nodes/SVGPattern.h"
#include "nodes/SVGShapeNode.h"
#include "parsers/SVGPath.h"

using namespace scalvex;

namespace {

SVGNode* node(SCXNodeRef ref) { return ObjectFromRef<SVGNode>(ref); }

SCXNodeRef handle(const SVGNode* object) { return RefFromObject<SCXNodeRef>(object); }

// Makes a new string that the caller must release. The explicit length keeps zero bytes inside the
// text.
DKStringRef copyString(const std::string& text) {
    return DKStringCreateWithBytes(text.data(), static_cast<DKIndex>(text.size()));
}

// Null for a null string; the text is UTF-8 already.
const char* cString(DKStringRef string) { return string ? DKStringGetCStringPtr(string) : nullptr; }

// Demands both a shape node and the right primitive, so that passing a circle to a rect call gives
// null here and is then ignored by the caller.
SVGShapeNode* shapeWithPrimitive(SCXNodeRef ref, SVGAtom::Name primitive) {
    auto* shape = ObjectFromRef<SVGShapeNode>(ref);
    return shape && shape->primitive() == primitive ? shape : nullptr;
}

// Writes numeric attributes, then announces the shape's whole map once, so that its derived fields
// are refreshed after the last value is in place. Each attribute is newly made and the map adopts
// it, taking over the creation reference; retaining it instead would leak one reference per value.
void setNumbers(SVGShapeNode* shape, std::initializer_list<std::pair<SVGAtom::Name, double>> values) {
    for (const auto& [name, value] : values)
        shape->attributes()->setAttribute(new SVGAttribute(name, value), SVGAttributeMap::adoptAttribute);
    shape->updatedAttributes(shape->attributes());
}

// Lets the geometry getters accept null for outputs the caller does not want.
void store(double* out, double value) {
    if (out) *out = value;
}

// The index is the alignment number of the C interface, so the order must not change. After none,
// the x word moves fastest and the y word slowest: position 1 + x + 3 * y, with 0, 1, 2 for Min,
// Mid, Max. Middle and middle give 1 + 1 + 3 = 5, which is xMidYMid.
const char* const kAlignmentWords[] = {"none",     "xMinYMin", "xMidYMin", "xMaxYMin", "xMinYMid",
                                       "xMidYMid", "xMaxYMid", "xMinYMax", "xMidYMax", "xMaxYMax"};

// The view-box node keeps alignment and meet-or-slice as fields parsed from the
// aspect-ratio text; setting one keeps the other.
void setAspectRatio(SVGViewBoxNode* object, uint32_t alignment, uint32_t meetOrSlice) {
    // An alignment of 10 or more has no word and would read past the table; the node then keeps
    // its old setting.
    if (alignment >= std::size(kAlignmentWords)) return;
    // Only 1 means slice and other numbers fall back to meet: alignment 5 with 1 becomes "xMidYMid
    // slice", with 0 or 2 "xMidYMid meet".
    std::string text = std::string(kAlignmentWords[alignment]) + (meetOrSlice == 1 ? " slice" : " meet");
    object->ParseAspectRatio(text.c_str());
}

} // namespace

// A null name makes no node, but the text is not checked against known element names here.
SCXNodeRef SCXNodeCreate(DKStringRef name) {
    const char* text = cString(name);
    return text ? handle(new SVGNode(std::string(text))) : nullptr;
}

SCXNodeRef SCXNodeCreateGroupNode(void) { return handle(new SVGNode(atom::g)); }

SCXNodeRef SCXNodeCopy(SCXNodeRef ref) {
    SVGNode* object = node(ref);
    return object ? handle(object->copy()) : nullptr;
}

// The typed cast is the test: it gives null for a node that is not a root, as it does for a null
// handle.
bool SCXNodeIsRoot(SCXNodeRef ref) { return ObjectFromRef<SVGRootNode>(ref) != nullptr; }

bool SCXNodeTypeIsViewBoxNode(SCXNodeRef ref) { return ObjectFromRef<SVGViewBoxNode>(ref) != nullptr; }

DKStringRef SCXNodeCopyName(SCXNodeRef ref) {
    SVGNode* object = node(ref);
    return object ? copyString(object->name()) : nullptr;
}

// A null map is ignored rather than clearing the node's attributes.
void SCXNodeSetAttributeMap(SCXNodeRef ref, SCXAttributeMapRef map) {
    SVGNode* object = node(ref);
    auto* attributes = ObjectFromRef<SVGAttributeMap>(map);
    if (object && attributes) object->setAttributes(attributes);
}

void SCXNodeSetAttribute(SCXNodeRef ref, SCXAttributeRef attribute) {
    SVGNode* object = node(ref);
    auto* value = ObjectFromRef<SVGAttribute>(attribute);
    if (!object || !value) return;
    object->setAttribute(value);
    // Shapes, gradients and view-box nodes keep fields derived from attributes:
    // announce the one that changed, as reading announces the ones it adds.
    SVGRef<SVGAttributeMap> changed = SVGRef<SVGAttributeMap>::adopt(new SVGAttributeMap());
    // Retained, not adopted, because the caller still owns its reference to the attribute. The
    // temporary map gives its own reference back when it goes out of scope.
    changed->setAttribute(value, SVGAttributeMap::retainAttribute);
    // Passing just the one change spares the node from treating its other attributes as new.
    object->updatedAttributes(changed.get());
}

SCXNodeRef SCXNodeGetParent(SCXNodeRef ref) {
    SVGNode* object = node(ref);
    return object ? handle(object->parent()) : nullptr;
}

void SCXNodeSetCStringIdentifier(SCXNodeRef ref, const char* identifier) {
    SVGNode* object = node(ref);
    // A null identifier leaves the current one in place, so it cannot be used to clear it.
    if (object && identifier) object->setIdentifier(identifier);
}

void SCXNodeSetStringIdentifier(SCXNodeRef ref, DKStringRef identifier) {
    // A null string turns into a null C string, which the call below ignores.
    SCXNodeSetCStringIdentifier(ref, cString(identifier));
}

DKStringRef SCXNodeCopyStringIdentifier(SCXNodeRef ref) {
    SVGNode* object = node(ref);
    return object ? DKStringCreateWithCString(object->identifier()) : nullptr;
}

// Attaches a child unless that would close a loop. The clip path, filter, pattern and mask add
// calls come through here and so share the check. A refused child is logged but not reported to
// the caller.
void SCXNodeAddChild(SCXNodeRef parentRef, SCXNodeRef childRef) {
    SVGNode* parent = node(parentRef);
    SVGNode* child = node(childRef);
    if (!parent || !child) return;
    // An ancestor added below its descendant would make every walk of the tree
    // endless and the nodes immortal.
    if (parent == child || parent->isChildOf(child)) {
        SVGUtilities::error("Warning: attempted to add a node to itself, causing a cycle. Ignoring.");
        return;
    }
    parent->addChild(child);
}

void SCXNodeRemoveChildAtIndex(SCXNodeRef ref, size_t index) {
    if (SVGNode* object = node(ref)) object->removeChildAtIndex(index);
}

SCXNodeRef SCXNodeFindChildWithCStringIdentifier(SCXNodeRef ref, const char* identifier) {
    SVGNode* object = node(ref);
    return object && identifier ? handle(object->findChildWithIdentifier(identifier)) : nullptr;
}

SCXNodeRef SCXNodeFindChildWithStringIdentifier(SCXNodeRef ref, DKStringRef identifier) {
    return SCXNodeFindChildWithCStringIdentifier(ref, cString(identifier));
}

void SCXNodeSetCStringComment(SCXNodeRef ref, const char* comment) {
    SVGNode* object = node(ref);
    if (object && comment) object->setComment(comment);
}

void SCXNodeSetStringComment(SCXNodeRef ref, DKStringRef comment) { SCXNodeSetCStringComment(ref, cString(comment)); }

void SCXNodeSetCStringText(SCXNodeRef ref, const char* text) {
    SVGNode* object = node(ref);
    if (object && text) object->setText(text);
}

void SCXNodeSetStringText(SCXNodeRef ref, DKStringRef text) { SCXNodeSetCStringText(ref, cString(text)); }

// Null means the node has no text at all; a text that is set but empty comes back as an empty
// string. SCXShapeNodeCopyText gives null for both.
DKStringRef SCXNodeCopyText(SCXNodeRef ref) {
    SVGNode* object = node(ref);
    return object && object->text() ? copyString(*object->text()) : nullptr;
}

SCXNodeRef SCXShapeNodeCreate(SCXAtom primitive) { return handle(new SVGShapeNode(primitive)); }

void SCXShapeNodeSetPath(SCXNodeRef ref, SCXPathRef path) {
    auto* shape = ObjectFromRef<SVGShapeNode>(ref);
    auto* value = ObjectFromRef<SVGPath>(path);
    // The shape is handed the caller's own path object, not a list of its commands, and a null
    // path does not remove the current one.
    if (shape && value) shape->setPath(value);
}

// The path is moved to the heap for the caller to own. Null covers both a handle that is not a
// shape and a shape that yields no path.
GXPath* SCXShapeNodeCreateGXPath(SCXNodeRef ref) {
    auto* shape = ObjectFromRef<SVGShapeNode>(ref);
    if (!shape) return nullptr;
    std::optional<GXPath> path = shape->createGXPath();
    return path ? new GXPath(std::move(*path)) : nullptr;
}

namespace {
// Flattens the points attribute to x, y pairs, so three points become 6 numbers. The result is
// empty when the attribute is absent or does not hold a point list.
std::vector<double> pointFloats(SVGShapeNode* shape) {
    std::vector<double> floats;
    SVGAttribute* attribute = shape->attributes()->attribute(atom::points);
    const std::vector<GXPoint>* points = nullptr;
    if (attribute && attribute->pointsValue(&points) && points)
        SVGUtilities::GXPointListConvertToFloatList(*points, floats);
    return floats;
}
} // namespace

// Tells the buffer size that SCXShapeNodeGetFloats needs, counted in doubles, not points.
size_t SCXShapeNodeGetFloatCount(SCXNodeRef ref) {
    auto* shape = ObjectFromRef<SVGShapeNode>(ref);
    return shape ? pointFloats(shape).size() : 0;
}

size_t SCXShapeNodeGetFloats(SCXNodeRef ref, double* values, size_t capacity) {
    auto* shape = ObjectFromRef<SVGShapeNode>(ref);
    if (!shape || !values) return 0;
    std::vector<double> floats = pointFloats(shape);
    // A buffer shorter than the list is refused whole rather than overrun.
    if (floats.size() > capacity) return 0;
    std::copy(floats.begin(), floats.end(), values);
    return floats.size();
}

void SCXShapeNodeSetFloats(SCXNodeRef ref, const double* values, size_t count) {
    auto* shape = ObjectFromRef<SVGShapeNode>(ref);
    // Points are pairs, so an odd count is refused before the shape is touched: 6 numbers make
    // three points, 5 change nothing. Null values are allowed only with a count of 0, which sets
    // an empty list.
    if (!shape || (count > 0 && !values) || count % 2 != 0) return;
    std::vector<GXPoint> points;
    SVGUtilities::GXPointListFromFloats(values, count, points);
    shape->setPointList(points);
}

// Position and size are written as attributes whatever their value, while the two corner radii are
// handled one at a time. With rx 4 and ry 0, rx becomes an attribute and ry is removed from the
// map.
void SCXShapeNodeSetRectGeometry(SCXNodeRef ref, double x, double y, double width, double height, double rx,
                                 double ry) {
    SVGShapeNode* shape = shapeWithPrimitive(ref, atom::rect);
    if (!shape) return;
    setNumbers(shape, {{atom::x, x}, {atom::y, y}, {atom::width, width}, {atom::height, height}});
    // Square corners carry no radius attributes, as the writer leaves them out.
    for (auto [name, value, field] : {std::tuple{atom::rx, rx, &shape->rx()}, std::tuple{atom::ry, ry, &shape->ry()}}) {
        if (value > 0) {
            // Goes through setNumbers so that the radius field is refreshed from the attribute,
            // like the other values.
            setNumbers(shape, {{name, value}});
        } else {
            // No update call follows the removal, so the field is set by hand in the next step to
            // keep SCXShapeNodeGetRectGeometry in agreement with the map.
            shape->attributes()->removeAttribute(name);
            *field = value;
        }
    }
}

void SCXShapeNodeGetRectGeometry(SCXNodeRef ref, double* x, double* y, double* width, double* height, double* rx,
                                 double* ry) {
    SVGShapeNode* shape = shapeWithPrimitive(ref, atom::rect);
    // For anything but a rect the outputs stay untouched, so a caller that is unsure of the node
    // should set them beforehand.
    if (!shape) return;
    // Reads the derived fields rather than the attribute map, which is why the setters must
    // refresh them.
    store(x, shape->x());
    store(y, shape->y());
    store(width, shape->width());
    store(height, shape->height());
    store(rx, shape->rx());
    store(ry, shape->ry());
}

void SCXShapeNodeSetCircleGeometry(SCXNodeRef ref, double cx, double cy, double r) {
    if (SVGShapeNode* shape = shapeWithPrimitive(ref, atom::circle))
        setNumbers(shape, {{atom::cx, cx}, {atom::cy, cy}, {atom::r, r}});
}

void SCXShapeNodeGetCircleGeometry(SCXNodeRef ref, double* cx, double* cy, double* r) {
    SVGShapeNode* shape = shapeWithPrimitive(ref, atom::circle);
    if (!shape) return;
    store(cx, shape->cx());
    store(cy, shape->cy());
    store(r, shape->r());
}

void SCXShapeNodeSetEllipseGeometry(SCXNodeRef ref, double cx, double cy, double rx, double ry) {
    if (SVGShapeNode* shape = shapeWithPrimitive(ref, atom::ellipse))
        setNumbers(shape, {{atom::cx, cx}, {atom::cy, cy}, {atom::rx, rx}, {atom::ry, ry}});
}

void SCXShapeNodeGetEllipseGeometry(SCXNodeRef ref, double* cx, double* cy, double* rx, double* ry) {
    SVGShapeNode* shape = shapeWithPrimitive(ref, atom::ellipse);
    if (!shape) return;
    store(cx, shape->cx());
    store(cy, shape->cy());
    store(rx, shape->rx());
    store(ry, shape->ry());
}

void SCXShapeNodeSetLineGeometry(SCXNodeRef ref, double x1, double y1, double x2, double y2) {
    if (SVGShapeNode* shape = shapeWithPrimitive(ref, atom::line))
        setNumbers(shape, {{atom::x1, x1}, {atom::y1, y1}, {atom::x2, x2}, {atom::y2, y2}});
}

void SCXShapeNodeGetLineGeometry(SCXNodeRef ref, double* x1, double* y1, double* x2, double* y2) {
    SVGShapeNode* shape = shapeWithPrimitive(ref, atom::line);
    if (!shape) return;
    // The start point of a line is read from the shape's general x and y fields; only the end
    // point has fields of its own.
    store(x1, shape->x());
    store(y1, shape->y());
    store(x2, shape->x2());
    store(y2, shape->y2());
}

// Only a shape whose primitive is text answers; an empty text counts as none and gives null.
DKStringRef SCXShapeNodeCopyText(SCXNodeRef ref) {
    SVGShapeNode* shape = shapeWithPrimitive(ref, atom::text);
    return shape && shape->text() && !shape->text()->empty() ? copyString(*shape->text()) : nullptr;
}

SCXNodeRef SCXRootNodeCreate(void) { return handle(new SVGRootNode()); }

void SCXRootNodeSetSize(SCXNodeRef ref, double width, double height) {
    if (auto* root = ObjectFromRef<SVGRootNode>(ref)) root->setSize(GXSize(width, height));
}

void SCXRootNodeSetViewbox(SCXNodeRef ref, GXRect viewBox) {
    // The view box is set separately from the size; neither setter here adjusts the other.
    if (auto* root = ObjectFromRef<SVGRootNode>(ref)) root->setViewBox(viewBox);
}

void SCXRootNodeSetAspectRatio(SCXNodeRef ref, uint32_t alignment) {
    // Passes the node's current meet-or-slice back in, because setAspectRatio rebuilds the text
    // from both parts.
    if (auto* root = ObjectFromRef<SVGRootNode>(ref)) setAspectRatio(root, alignment, root->meetOrSlice());
}

void SCXRootNodeSetAspectRatioMeetOrSlice(SCXNodeRef ref, uint8_t meetOrSlice) {
    // The counterpart for the other half: the current alignment is read back so that it survives
    // the change.
    if (auto* root = ObjectFromRef<SVGRootNode>(ref)) setAspectRatio(root, root->alignment(), meetOrSlice);
}

GXRect SCXRootNodeGetViewbox(SCXNodeRef ref) {
    auto* root = ObjectFromRef<SVGRootNode>(ref);
    return root ? root->viewBox() : GXRect::zero();
}

uint32_t SCXRootNodeGetAspectRatio(SCXNodeRef ref) {
    auto* root = ObjectFromRef<SVGRootNode>(ref);
    // 0 is also the number for the alignment none, so a root with that setting looks the same as a
    // handle that is not a root.
    return root ? root->alignment() : 0;
}

uint8_t SCXRootNodeGetAspectRatioMeetOrSlice(SCXNodeRef ref) {
    auto* root = ObjectFromRef<SVGRootNode>(ref);
    // 1 is slice; the fallback 0 is what setAspectRatio would write as meet.
    return root ? static_cast<uint8_t>(root->meetOrSlice()) : 0;
}

GXPoint SCXViewBoxNodeGetPosition(SCXNodeRef ref) {
    auto* object = ObjectFromRef<SVGViewBoxNode>(ref);
    // The origin can only be read here; size, view box and aspect ratio also have setters.
    return object ? object->origin() : GXPoint();
}

GXSize SCXViewBoxNodeGetSize(SCXNodeRef ref) {
    auto* object = ObjectFromRef<SVGViewBoxNode>(ref);
    return object ? object->size() : GXSize();
}

void SCXViewBoxNodeSetSize(SCXNodeRef ref, GXSize size) {
    if (auto* object = ObjectFromRef<SVGViewBoxNode>(ref)) object->setSize(size);
}

GXRect SCXViewBoxNodeGetViewbox(SCXNodeRef ref) {
    auto* object = ObjectFromRef<SVGViewBoxNode>(ref);
    return object ? object->viewBox() : GXRect::zero();
}

void SCXViewBoxNodeSetViewbox(SCXNodeRef ref, GXRect viewBox) {
    if (auto* object = ObjectFromRef<SVGViewBoxNode>(ref)) object->setViewBox(viewBox);
}

uint32_t SCXViewBoxNodeGetAspectRatio(SCXNodeRef ref) {
    auto* object = ObjectFromRef<SVGViewBoxNode>(ref);
    return object ? object->alignment() : 0;
}

void SCXViewBoxNodeSetAspectRatio(SCXNodeRef ref, uint32_t alignment) {
    // Works for view-box nodes in general, with the same rule as the root version: an alignment
    // above 9 is ignored.
    if (auto* object = ObjectFromRef<SVGViewBoxNode>(ref)) setAspectRatio(object, alignment, object->meetOrSlice());
}

uint8_t SCXViewBoxNodeGetAspectRatioMeetOrSlice(SCXNodeRef ref) {
    auto* object = ObjectFromRef<SVGViewBoxNode>(ref);
    return object ? static_cast<uint8_t>(object->meetOrSlice()) : 0;
}

void SCXViewBoxNodeSetAspectRatioMeetOrSlice(SCXNodeRef ref, uint8_t meetOrSlice) {
    if (auto* object = ObjectFromRef<SVGViewBoxNode>(ref)) setAspectRatio(object, object->alignment(), meetOrSlice);
}

// Every node kind is an instance of the one node class.
DKTypeID SCXShapeNodeGetTypeID(void) { return SCXNodeGetTypeID(); }
// A type ID can therefore not tell a root from a shape or an image; SCXNodeIsRoot, SCXNodeGetType
// or a typed getter is needed for that.
DKTypeID SCXRootNodeGetTypeID(void) { return SCXNodeGetTypeID(); }
DKTypeID SCXClipPathGetTypeID(void) { return SCXNodeGetTypeID(); }
DKTypeID SCXFilterGetTypeID(void) { return SCXNodeGetTypeID(); }
DKTypeID SCXFilterPrimitiveGetTypeID(void) { return SCXNodeGetTypeID(); }
DKTypeID SCXPatternGetTypeID(void) { return SCXNodeGetTypeID(); }
DKTypeID SCXImageGetTypeID(void) { return SCXNodeGetTypeID(); }

SCXNodeRef SCXClipPathCreate(void) { return handle(new SVGClipPath(nullptr)); }
// The paths of a clip path are ordinary child nodes, so the count and index calls are those of any
// node, and adding one is subject to the cycle check.
void SCXClipPathAddPath(SCXNodeRef clipPath, SCXNodeRef shape) { SCXNodeAddChild(clipPath, shape); }
void SCXClipPathRemovePath(SCXNodeRef clipPath, size_t index) { SCXNodeRemoveChildAtIndex(clipPath, index); }
size_t SCXClipPathGetNumberOfPaths(SCXNodeRef clipPath) { return SCXNodeGetChildCount(clipPath); }

SCXPathRef SCXClipPathGetPath(SCXNodeRef clipPath, size_t index) {
    auto* object = ObjectFromRef<SVGClipPath>(clipPath);
    // The index counts children, as in SCXClipPathRemovePath, so removing one shifts those after
    // it.
    return object ? RefFromObject<SCXPathRef>(object->getChildPath(index)) : nullptr;
}

// The const path is lent by the clip path and is not the caller's to delete, unlike the one from
// SCXNodeCreateCompoundGXPath.
const GXPath* SCXClipPathGetCompositePath(SCXNodeRef clipPath) {
    auto* object = ObjectFromRef<SVGClipPath>(clipPath);
    return object ? object->getGXClippingPath(nullptr) : nullptr;
}

const GXPath* SCXClipPathGetCompositePathRelativeToNode(SCXNodeRef clipPath, SCXNodeRef relative) {
    auto* object = ObjectFromRef<SVGClipPath>(clipPath);
    SVGNode* other = node(relative);
    // An unusable relative node gives null instead of falling back to the plain composite path, so
    // the caller cannot mistake one for the other.
    return object && other ? object->getGXClippingPath(other) : nullptr;
}

SCXNodeRef SCXFilterCreate(void) { return handle(new SVGFilter(nullptr)); }
// A primitive is a node of its own and takes effect as part of a filter once SCXFilterAddNode
// makes it a child.
SCXNodeRef SCXFilterPrimitiveCreate(SCXAtom primitive) { return handle(new SVGFilterPrimitive(primitive)); }
void SCXFilterAddNode(SCXNodeRef filter, SCXNodeRef child) { SCXNodeAddChild(filter, child); }
size_t SCXFilterGetChildCount(SCXNodeRef filter) { return SCXNodeGetChildCount(filter); }
SCXNodeRef SCXFilterGetChildAtIndex(SCXNodeRef filter, size_t index) { return SCXNodeGetChildAtIndex(filter, index); }

SCXNodeRef SCXPatternCreate(void) { return handle(new SVGPattern(nullptr)); }
void SCXPatternAddNode(SCXNodeRef pattern, SCXNodeRef child) { SCXNodeAddChild(pattern, child); }
// The index refers to the current child list: to remove children 1 and 2, remove 2 first, or
// remove 1 twice.
void SCXPatternRemoveNode(SCXNodeRef pattern, size_t index) { SCXNodeRemoveChildAtIndex(pattern, index); }
size_t SCXPatternGetChildCount(SCXNodeRef pattern) { return SCXNodeGetChildCount(pattern); }
SCXNodeRef SCXPatternGetChildAtIndex(SCXNodeRef pattern, size_t index) {
    return SCXNodeGetChildAtIndex(pattern, index);
}

DKTypeID SCXMaskGetTypeID(void) { return SCXNodeGetTypeID(); }
SCXNodeRef SCXMaskCreate(void) { return handle(new SVGMask(nullptr)); }
// Masks share the reference count of nodes, so this and SCXNodeRetain can be mixed freely, as can
// the two release calls.
SCXNodeRef SCXMaskRetain(SCXNodeRef mask) { return SCXNodeRetain(mask); }
void SCXMaskRelease(SCXNodeRef mask) { SCXNodeRelease(mask); }
void SCXMaskAddNode(SCXNodeRef mask, SCXNodeRef child) { SCXNodeAddChild(mask, child); }
void SCXMaskRemoveNode(SCXNodeRef mask, size_t index) { SCXNodeRemoveChildAtIndex(mask, index); }
size_t SCXMaskGetChildCount(SCXNodeRef mask) { return SCXNodeGetChildCount(mask); }
SCXNodeRef SCXMaskGetChildAtIndex(SCXNodeRef mask, size_t index) { return SCXNodeGetChildAtIndex(mask, index); }

SCXNodeRef SCXImageCreateWithNoImage(bool showPlaceholder) { return handle(new SVGImage(showPlaceholder)); }

SCXNodeRef SCXImageCreateWithRasterImage(const GXImage* image) {
    // The null test has to come first because the constructor takes the image by reference.
    return image ? handle(new SVGImage(*image)) : nullptr;
}

SCXNodeRef SCXImageCreateWithSVGDocument(SCXDocumentRef document) {
    SVGDocument* object = ObjectFromRef<SVGDocument>(document);
    // The node is built around the document object itself, which SCXImageGetSVGDocument can later
    // hand out again.
    return object ? handle(new SVGImage(object)) : nullptr;
}

uint32_t SCXImageGetType(SCXNodeRef image) {
    auto* object = ObjectFromRef<SVGImage>(image);
    // A node that is not an image reports the same kind as an image that holds nothing.
    return object ? object->kind() : SVGImage::none;
}

const GXImage* SCXImageGetRasterImage(SCXNodeRef image) {
    auto* object = ObjectFromRef<SVGImage>(image);
    // The pointer is lent by the image node and must not go to SCXMaskImageRelease, which deletes
    // what it is given.
    return object ? object->rasterImage() : nullptr;
}

SCXDocumentRef SCXImageGetSVGDocument(SCXNodeRef image) {
    auto* object = ObjectFromRef<SVGImage>(image);
    // No reference is added here, so a caller that wants to keep the document beyond the image
    // node must retain it.
    return object ? RefFromObject<SCXDocumentRef>(object->svgImage()) : nullptr;
}
