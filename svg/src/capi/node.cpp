/*
 * Read access to the node tree for C callers: names, attributes, children, shapes, bounding boxes
 * and outlines. Handles are resolved to nodes, and an unusable one gives null, 0 or an empty
 * rectangle. Nodes and maps come back without an added reference, while compound paths are new
 * heap objects that pass to the caller. Attribute lookup can climb towards the root, and
 * enumeration calls back into the caller for the nodes it visits.
 */
#include "Scalvex/SCXNode.h"

#include "capi/Handles.h"
#include "nodes/SVGShapeNode.h"
#include "parsers/SVGPath.h"

using namespace scalvex;

DKTypeID SCXNodeGetTypeID(void) { return DKRetained::getTypeID(SVGNode::kSVGNodeClassName); }

SCXNodeRef SCXNodeRetain(SCXNodeRef node) { return static_cast<SCXNodeRef>(DKRetain(node)); }

void SCXNodeRelease(SCXNodeRef node) { DKRelease(node); }

// The text is borrowed; SCXNodeCopyName gives the caller a string of its own.
const char* SCXNodeGetName(SCXNodeRef node) {
    SVGNode* object = ObjectFromRef<SVGNode>(node);
    return object ? object->name().c_str() : nullptr;
}

SCXAttributeMapRef SCXNodeGetAttributeMap(SCXNodeRef node) {
    SVGNode* object = ObjectFromRef<SVGNode>(node);
    return object ? RefFromObject<SCXAttributeMapRef>(object->attributes()) : nullptr;
}

// The nearest holder wins: for a rect inside a group, the rect's own map is asked first, then the
// group's, and so on up. Names are not filtered, so one that SVG does not inherit is found on an
// ancestor too, and changing the result changes that ancestor.
SCXAttributeRef SCXNodeFindAttribute(SCXNodeRef node, SCXAtom name) {
    SVGNode* object = ObjectFromRef<SVGNode>(node);
    if (!object) return nullptr;
    // As the map's own lookup: the caller may change what it gets, so a
    // default shared by every document is first made its map's own.
    for (SVGNode* holder = object; holder; holder = holder->parent()) {
        if (SVGAttribute* attribute = holder->attributes()->attributeForCaller(name))
            return RefFromObject<SCXAttributeRef>(attribute);
    }
    return nullptr;
}

size_t SCXNodeGetChildCount(SCXNodeRef node) {
    SVGNode* object = ObjectFromRef<SVGNode>(node);
    return object ? object->children().size() : 0;
}

SCXNodeRef SCXNodeGetChildAtIndex(SCXNodeRef node, size_t index) {
    SVGNode* object = ObjectFromRef<SVGNode>(node);
    // With three children, index 2 is the last accepted and 3 gives null.
    if (!object || index >= object->children().size()) return nullptr;
    return RefFromObject<SCXNodeRef>(object->children()[index]);
}

void SCXNodeEnumerate(SCXNodeRef node, SCXNodeEnumerateCallback callback, void* context) {
    SVGNode* object = ObjectFromRef<SVGNode>(node);
    if (!object || !callback) return;
    object->enumerate([callback, context](SVGNode* visited, SVGNode::EnumerateAction action, bool* stop) {
        // The action is cast by number, so SCXNodeEnumerateAction and SVGNode::EnumerateAction
        // must keep matching values.
        callback(RefFromObject<SCXNodeRef>(visited), static_cast<SCXNodeEnumerateAction>(action), stop, context);
    });
}

SCXAtom SCXShapeNodeGetPrimitive(SCXNodeRef node) {
    auto* shape = ObjectFromRef<SVGShapeNode>(node);
    return shape ? shape->primitive() : 0;
}

SCXPathRef SCXShapeNodeGetPath(SCXNodeRef node) {
    auto* shape = ObjectFromRef<SVGShapeNode>(node);
    return shape ? RefFromObject<SCXPathRef>(shape->path()) : nullptr;
}

GXRect SCXNodeGetBoundingBoxWithOptions(SCXNodeRef node, SCXNodeRef relative, SCXNodeBoundingBoxOption option) {
    SVGNode* object = ObjectFromRef<SVGNode>(node);
    if (!object) return GXRect::zero();
    // A relative handle that is not a node is treated like none at all.
    SVGNode* relativeObject = relative ? ObjectFromRef<SVGNode>(relative) : nullptr;
    return SVGNode::getBoundingBox(object, relativeObject, option);
}

GXRect SCXNodeGetBoundingBox(SCXNodeRef node) {
    return SCXNodeGetBoundingBoxWithOptions(node, nullptr, kSCXNodeBoundingBoxPlain);
}

GXRect SCXNodeGetRelativeBoundingBox(SCXNodeRef relative, SCXNodeRef node) {
    // The arguments swap places here: relative comes first in this call and second in the one
    // below.
    return SCXNodeGetBoundingBoxWithOptions(node, relative, kSCXNodeBoundingBoxPlain);
}

// The caller owns the returned path. Null means either no node or a node that yields no path; a
// null transform stands for a default GXAffineTransform.
GXPath* SCXNodeCreateCompoundGXPath(SCXNodeRef node, const GXAffineTransform* transform) {
    SVGNode* object = ObjectFromRef<SVGNode>(node);
    if (!object) return nullptr;
    std::optional<GXPath> path = CreateCompoundGXPath(object, transform ? *transform : GXAffineTransform());
    return path ? new GXPath(*path) : nullptr;
}

GXPath* SCXNodeExtractCompoundGXPath(SCXNodeRef node, const GXAffineTransform* transform) {
    return SCXNodeCreateCompoundGXPath(node, transform);
}
