/*
 * Builds writer options from a caller's dictionary; strict is not read from it and keeps its
 * default of false.
 */
#include "writer/SVGWriterOptions.h"

namespace scalvex {
namespace {

bool booleanOption(DKDictionaryRef options, const char* key) {
    DKTypeRef value = DKDictionaryGetValueForCStringKey(options, key);
    // Anything but a boolean counts as false.
    if (!value || DKGetTypeID(value) != DKBooleanGetTypeID()) return false;
    return DKBooleanGetValue(static_cast<DKBooleanRef>(value));
}

} // namespace

std::unique_ptr<SVGWriterOptions> CreateWriteOptions(DKDictionaryRef options) {
    // A dictionary that has entries but neither key still gives an object, with both flags false.
    if (!options || DKDictionaryGetCount(options) == 0) return nullptr;
    auto result = std::make_unique<SVGWriterOptions>();
    result->packed = booleanOption(options, "kSCXPacked");
    result->omitHeaders = booleanOption(options, "kSCXOmitHeaders");
    return result;
}

} // namespace scalvex
