#pragma once

// What the built-in types share with the runtime core: the instance layout, the
// fixed type identifiers of the built-in classes and small helpers.

#include "DKFoundation/DKBase.h"
#include "DKFoundation/DKError.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace dk::runtime {

// Every instance starts with this header; its extra bytes follow it, so the header
// size keeps them aligned for any fundamental type.
struct alignas(16) InstanceHeader {
    std::atomic<intptr_t> retainCount;
    // Identifiers stay far below 2^32 (the class table's size bounds them).
    uint32_t typeID;
    // Whether the instance lies in memory its creator provided
    // (DKInstanceMemory.h), whose hand-back record lies just before it.
    uint32_t inCallerMemory;
};
static_assert(sizeof(InstanceHeader) == 16);

// The count of objects that live for the whole process; retain and release leave it.
inline constexpr intptr_t kImmortalCount = INTPTR_MAX;

// The built-in classes hold the first identifiers, fixed at compile time so that
// constant objects (the Booleans) can carry theirs without any start-up code.
enum BuiltinTypeID : DKTypeID {
    kStringTypeID = 1,
    kDataTypeID,
    kNumberTypeID,
    kBooleanTypeID,
    kDictionaryTypeID,
    kArrayTypeID,
    kURLTypeID,
    kFirstRegisteredTypeID,
};

extern const DKRuntimeClass kStringClass;
extern const DKRuntimeClass kDataClass;
extern const DKRuntimeClass kNumberClass;
extern const DKRuntimeClass kBooleanClass;
extern const DKRuntimeClass kDictionaryClass;
extern const DKRuntimeClass kArrayClass;
extern const DKRuntimeClass kURLClass;

inline InstanceHeader* header(DKTypeRef object) { return static_cast<InstanceHeader*>(const_cast<void*>(object)); }

template <typename Storage>
Storage* storage(DKTypeRef object) {
    return static_cast<Storage*>(DKRuntimeGetExtraBytes(object));
}

// Stops the process when a non-null object is not of the expected built-in type:
// passing a number where a string is due is a programming error.
void requireType(DKTypeRef object, DKTypeID typeID, const char* function);

// The hash every string uses, so text can be looked up without making a string.
DKHashCode hashBytes(const void* bytes, size_t length);
bool isValidUTF8(std::string_view text);

// A new string; the text must be valid UTF-8.
DKStringRef makeString(std::string_view text);

} // namespace dk::runtime
