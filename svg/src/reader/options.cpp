/*
 * Turns a caller's options dictionary into an SVGReaderOptions. An entry is used only when its
 * value has the expected type; otherwise the field keeps what construction gave it. The variables
 * entry is itself a dictionary, copied pair by pair into the attribute map that the options object
 * holds.
 */
#include "reader/SVGReaderOptions.h"

#include "Scalvex/SCXDocument.h"
#include "log/SVGUtilities.h"

namespace scalvex {
namespace {

std::string StringWithDKString(DKTypeRef value) {
    if (!value || DKGetTypeID(value) != DKStringGetTypeID()) return "";
    const char* text = DKStringGetCStringPtr(static_cast<DKStringRef>(value));
    // A std::string must not be built from a null pointer, so a null here reads as empty text.
    return text ? text : "";
}

void CopyOptionsIntoMap(DKTypeRef key, DKTypeRef value, void* context) {
    auto* map = static_cast<SVGAttributeMap*>(context);
    std::string name = StringWithDKString(key);
    SVGAtom::Name atom = SVGAtom::ToName(name.c_str());
    // A key with atom 0 is dropped before anything is allocated for it.
    if (atom == 0) return;
    auto* attribute = new SVGAttribute(atom, StringWithDKString(value));
    map->setAttribute(attribute, SVGAttributeMap::retainAttribute);
    // Gives up the reference held since new; the map was told to retain its own.
    attribute->release();
}

// The static_casts in CreateReadOptions rely on this type check.
DKTypeRef valueOfType(DKDictionaryRef options, DKStringRef key, DKTypeID type) {
    DKTypeRef value = DKDictionaryGetValue(options, key);
    return value && DKGetTypeID(value) == type ? value : nullptr;
}

} // namespace

// Allocated up front, since CopyOptionsIntoMap writes through the map without a null test.
SVGReaderOptions::SVGReaderOptions() : variables(new SVGAttributeMap()) {}

SVGReaderOptions::~SVGReaderOptions() {
    DKRetained::release(variables);
    DKRelease(workingDir);
}

// Null for a null or empty dictionary; one holding only unknown keys still yields an object.
std::unique_ptr<SVGReaderOptions> CreateReadOptions(DKDictionaryRef options) {
    if (!options || DKDictionaryGetCount(options) == 0) return nullptr;
    auto result = std::make_unique<SVGReaderOptions>();
    if (auto* value = valueOfType(options, SCXDocumentCreateOptionVariablesKey, DKDictionaryGetTypeID()))
        DKDictionaryApplyFunction(static_cast<DKDictionaryRef>(value), CopyOptionsIntoMap, result->variables);
    if (auto* value = valueOfType(options, SCXDocumentOptionStrictKey, DKBooleanGetTypeID()))
        result->strict = DKBooleanGetValue(static_cast<DKBooleanRef>(value));
    if (auto* value = valueOfType(options, SCXDocumentOptionSecurityLevelKey, DKNumberGetTypeID()))
        DKNumberGetInt32(static_cast<DKNumberRef>(value), &result->securityLevel);
    if (auto* value = valueOfType(options, SCXDocumentOptionShowPlaceholderKey, DKBooleanGetTypeID()))
        result->showPlaceholder = DKBooleanGetValue(static_cast<DKBooleanRef>(value));
    if (auto* value = valueOfType(options, SCXDocumentOptionBaseProfileKey, DKNumberGetTypeID()))
        DKNumberGetInt32(static_cast<DKNumberRef>(value), &result->baseProfile);
    if (auto* value = valueOfType(options, SCXDocumentOptionPreferredColorSpaceKey, DKNumberGetTypeID()))
        DKNumberGetInt32(static_cast<DKNumberRef>(value), &result->preferredColorSpace);
    return result;
}

} // namespace scalvex
