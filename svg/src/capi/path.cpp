/*
 * Lets C callers walk a parsed path: from the path to its commands by index, and from a command to
 * its numbers by index. Counts are 0 for a handle that does not resolve, so a loop bounded by the
 * count simply does not run. Commands are handed out without an added reference, whereas the
 * GXPath made at the end is a separate copy.
 */
#include "Scalvex/SCXPath.h"

#include "capi/Handles.h"
#include "parsers/SVGPath.h"

using namespace scalvex;

DKTypeID SCXPathGetTypeID(void) { return DKRetained::getTypeID(SVGPath::kSVGPathClassName); }

SCXPathRef SCXPathRetain(SCXPathRef path) { return static_cast<SCXPathRef>(DKRetain(path)); }

void SCXPathRelease(SCXPathRef path) { DKRelease(path); }

size_t SCXPathGetCommandCount(SCXPathRef path) {
    SVGPath* object = ObjectFromRef<SVGPath>(path);
    return object ? object->commands().size() : 0;
}

SCXPathCommandRef SCXPathGetCommandAtIndex(SCXPathRef path, size_t index) {
    SVGPath* object = ObjectFromRef<SVGPath>(path);
    if (!object || index >= object->commands().size()) return nullptr;
    return RefFromObject<SCXPathCommandRef>(object->commands()[index].get());
}

DKTypeID SCXPathCommandGetTypeID(void) { return DKRetained::getTypeID(SVGPathCommand::kSVGPathCommandClassName); }

uint32_t SCXPathCommandGetType(SCXPathCommandRef command) {
    SVGPathCommand* object = ObjectFromRef<SVGPathCommand>(command);
    return object ? object->type() : 0;
}

size_t SCXPathCommandGetFloatCount(SCXPathCommandRef command) {
    SVGPathCommand* object = ObjectFromRef<SVGPathCommand>(command);
    return object ? object->floatCount() : 0;
}

double SCXPathCommandGetFloatAtIndex(SCXPathCommandRef command, size_t index) {
    SVGPathCommand* object = ObjectFromRef<SVGPathCommand>(command);
    // 0.0 is also a valid coordinate, so compare the index with SCXPathCommandGetFloatCount to
    // tell a real zero from an index out of range. The check must stay ahead of the unchecked
    // subscript below.
    if (!object || index >= object->floatCount()) return 0.0;
    return (*object->floats())[index];
}

GXPath* SCXPathCreateGXPath(SCXPathRef path) {
    SVGPath* object = ObjectFromRef<SVGPath>(path);
    // A heap copy that the caller owns; changing it leaves the SVGPath as it was.
    return object ? new GXPath(object->gxPath()) : nullptr;
}
