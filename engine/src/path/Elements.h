#pragma once

// What each stored path element kind carries: its value count, the storage flags that
// appending it sets, its names in the debug and text forms, and the defaults an absent
// extra-data record stands for.

#include <Vantrel/QXPath.h>

#include <cstdint>

namespace QX::Path {

// The storage's flag word: content flags in its low bits, the inline area's byte counts
// above them.
enum StorageFlag : uint32_t {
    flag_out_of_line = 1u << 0,
    flag_has_quadratic = 1u << 1,
    flag_has_cubic = 1u << 2,
    flag_single_element = 1u << 3,
    flag_multiple_elements = 1u << 4,
    flag_map_cacheable = 1u << 5,
    // What the elements say of themselves; copies and equality compare these.
    content_flags = flag_has_quadratic | flag_has_cubic | flag_single_element | flag_multiple_elements |
                    flag_map_cacheable,
};
inline constexpr uint32_t inline_used_shift = 8;      // bytes used while inline (12 bits)
inline constexpr uint32_t inline_capacity_shift = 20; // size of the inline area (12 bits)
inline constexpr uint32_t inline_count_mask = 0xfff;

inline constexpr int element_kind_count = kQXPathElementCount;

uint8_t argument_count(uint32_t kind);
// The storage flags appending an element of this kind sets (before its extra data is seen).
uint32_t kind_flags(uint32_t kind);
const char* element_name(uint32_t kind);

bool is_push(uint32_t kind);
bool is_arc(uint32_t kind);
// Rectangles, ellipses and rounded rectangles: one whole shape, drawable as a primitive.
bool is_shape(uint32_t kind);
bool is_rect(uint32_t kind);    // either corner order
bool is_rounded(uint32_t kind); // circular or continuous corners, even or uneven
bool is_uneven(uint32_t kind);  // four corner radii
// Kinds whose extra data, when present, is an affine transform.
bool carries_transform(uint32_t kind);

const char* cap_name(QXLineCap cap);                        // null for values outside the caps
const char* join_name(QXLineJoin join);                     // null for values outside the joins
const char* boolean_name(QXPathBooleanOperation operation); // null for values outside the operations

} // namespace QX::Path
