#pragma once

#include <cstddef>

namespace QX {

// The size the system allocator really hands out for a request. glibc offers no such
// query before allocating, so the request is used as it is.
inline size_t good_size(size_t size) { return size; }

} // namespace QX
