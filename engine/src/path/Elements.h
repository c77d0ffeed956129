#pragma once

// What each stored path element kind carries: its value count, the storage flags that
// appending it sets, its names in the debug and text forms, and the defaults an absent
// extra-data record stands for.

#include <Vantrel/QXPath.h>

#include <cstdint>

namespace QX::Path {

enum StorageFlag : uint32_t {
    flag_out_of_line = 1u << 0,
    flag_has_quadratic = 1u << 1,
    flag_has_cubic = 1u << 2,
    flag_single_element = 1u << 3,
    flag_multiple_elements = 1u << 4,
    flag_map_cacheable = 1u << 5,
};

inline constexpr int element_kind_count = 25;

uint8_t argument_count(uint32_t kind);
// The storage flags appending an element of this kind sets (before its extra data is seen).
uint32_t kind_flags(uint32_t kind);
const char* element_name(uint32_t kind);

bool is_push(uint32_t kind);
bool is_arc(uint32_t kind);
// Kinds whose extra data, when present, is an affine transform.
bool carries_transform(uint32_t kind);

const char* cap_name(uint32_t cap);           // null above 6
const char* join_name(uint32_t join);         // null above 2
const char* boolean_name(uint32_t operation); // null above 6

} // namespace QX::Path
