#pragma once

// Sizing of allocations: arenas and vectors round their requests through here, so that a
// platform that can say what it really hands out lets them use all of it.

#include <cstddef>

namespace QX {

// The size the system allocator really hands out for a request. glibc offers no such
// query before allocating, so the request is used as it is.
inline size_t good_size(size_t size) { return size; }

} // namespace QX
