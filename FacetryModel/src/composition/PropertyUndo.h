#pragma once

#include <cstddef>

#include <DKFoundation/DKError.h>

namespace facetry::detail {

// A list index that must lie within 0...count; anything else is a programming error.
inline void requireInsertionIndex(size_t index, size_t count) {
    if (index > count) DK_FATAL("Index out of range");
}

} // namespace facetry::detail
