/*
 * Gives C callers access to attributes, attribute maps and name atoms through plain handles. A
 * handle is turned back into its object by ObjectFromRef, the object's own accessor does the work,
 * and the result comes back as a number, a copied list, a string or another handle. Where no
 * object is found, the getters answer with 0, false or null. Atoms tie the parts together:
 * SCXAtomFromString makes the key by which SCXAttributeMapGetAttribute finds an attribute.
 */
#include "Scalvex/SCXAttribute.h"

#include <algorithm>

#include "Scalvex/SCXValueEditing.h"
#include "attributes/SVGAttributeMap.h"
#include "capi/Handles.h"
#include "parsers/SVGPaint.h"

using namespace scalvex;

DKTypeID SCXAttributeGetTypeID(void) { return DKRetained::getTypeID(SVGAttribute::kSVGAttributeClassName); }

SCXAttributeRef SCXAttributeRetain(SCXAttributeRef attribute) {
    return static_cast<SCXAttributeRef>(DKRetain(attribute));
}

void SCXAttributeRelease(SCXAttributeRef attribute) { DKRelease(attribute); }

SCXAtom SCXAttributeGetName(SCXAttributeRef attribute) {
    SVGAttribute* object = ObjectFromRef<SVGAttribute>(attribute);
    return object ? object->name() : 0;
}

uint32_t SCXAttributeGetType(SCXAttributeRef attribute) {
    SVGAttribute* object = ObjectFromRef<SVGAttribute>(attribute);
    return object ? static_cast<uint32_t>(object->type()) : 0u;
}

bool SCXAttributeGetFloat(SCXAttributeRef attribute, double* value) {
    SVGAttribute* object = ObjectFromRef<SVGAttribute>(attribute);
    return object && object->floatValue(value);
}

// The list is read into a temporary vector just to be counted; an attribute that yields no number
// list counts as 0, the same as an empty one.
size_t SCXAttributeGetFloatCount(SCXAttributeRef attribute) {
    SVGAttribute* object = ObjectFromRef<SVGAttribute>(attribute);
    std::vector<double> numbers;
    return object && object->floatsValue(&numbers) ? numbers.size() : 0;
}

size_t SCXAttributeGetFloats(SCXAttributeRef attribute, double* values, size_t capacity) {
    SVGAttribute* object = ObjectFromRef<SVGAttribute>(attribute);
    std::vector<double> numbers;
    if (!object || !values || !object->floatsValue(&numbers)) return 0;
    // Cuts the list to the caller's buffer: 6 numbers with capacity 4 store the first 4 and return
    // 4, so the full length has to come from SCXAttributeGetFloatCount.
    size_t count = std::min(capacity, numbers.size());
    std::copy_n(numbers.begin(), count, values);
    return count;
}

bool SCXAttributeGetAtom(SCXAttributeRef attribute, SCXAtom* atom) {
    SVGAttribute* object = ObjectFromRef<SVGAttribute>(attribute);
    return object && object->nameValue(atom);
}

// The caller owns the new string and must release it. The byte length is passed along, so the text
// is not cut at a zero byte.
DKStringRef SCXAttributeCopyString(SCXAttributeRef attribute) {
    SVGAttribute* object = ObjectFromRef<SVGAttribute>(attribute);
    if (!object) return nullptr;
    const std::string& text = object->stringValue();
    return DKStringCreateWithBytes(text.data(), static_cast<DKIndex>(text.size()));
}

bool SCXAttributeGetPaint(SCXAttributeRef attribute, SCXPaintRef* paint) {
    SVGAttribute* object = ObjectFromRef<SVGAttribute>(attribute);
    SVGPaint* value = nullptr;
    // A caller may change the paint in place (its opacity): it gets one that
    // is the attribute's own.
    if (!object || !object->paintValueForChanging(&value)) return false;
    // The out pointer is optional; without it the call still tells whether the attribute holds a
    // paint.
    if (paint) *paint = RefFromObject<SCXPaintRef>(value);
    return true;
}

DKTypeID SCXAttributeMapGetTypeID(void) { return DKRetained::getTypeID(SVGAttributeMap::kSVGAttributeMapClassName); }

SCXAttributeMapRef SCXAttributeMapCreateWithDefaults(void) {
    return RefFromObject<SCXAttributeMapRef>(SVGAttributeMap::CreateWithDefaults());
}

SCXAttributeMapRef SCXAttributeMapRetain(SCXAttributeMapRef map) {
    return static_cast<SCXAttributeMapRef>(DKRetain(map));
}

void SCXAttributeMapRelease(SCXAttributeMapRef map) { DKRelease(map); }

SCXAttributeRef SCXAttributeMapGetAttribute(SCXAttributeMapRef map, SCXAtom name) {
    SVGAttributeMap* object = ObjectFromRef<SVGAttributeMap>(map);
    // The caller may change what it gets: a default shared by every document
    // is first made this map's own.
    return object ? RefFromObject<SCXAttributeRef>(object->attributeForCaller(name)) : nullptr;
}

size_t SCXAttributeMapGetCount(SCXAttributeMapRef map) {
    SVGAttributeMap* object = ObjectFromRef<SVGAttributeMap>(map);
    return object ? object->count() : 0;
}

// 0 stands for no atom: null and empty names give it without reaching SVGAtom::ToName.
SCXAtom SCXAtomFromString(DKStringRef name) {
    if (!name) return 0;
    const char* text = DKStringGetCStringPtr(name);
    return text && *text ? SVGAtom::ToName(text) : 0;
}

SCXAtom SCXAtomFromString(const char* name) { return SCXAtomFromCString(name); }

const char* SCXAtomGetString(SCXAtom atom) { return SVGAtom::ToString(atom); }
