#pragma once

// Hash combination for the model's plain values. Equal values must hash
// equally, and floating-point equality makes 0 equal to -0, so doubles are
// hashed with the sign of zero dropped.

#include <cstddef>
#include <functional>

namespace facetry::detail {

inline size_t hashDouble(double value) { return std::hash<double>()(value == 0 ? 0.0 : value); }

inline void hashCombine(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

inline void hashCombineDouble(size_t& seed, double value) { hashCombine(seed, hashDouble(value)); }

} // namespace facetry::detail
