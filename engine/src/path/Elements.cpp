#include "path/Elements.h"

extern "C" const uint8_t __QXPathElementArgumentCount[25] = {
    2, 2, 4, 6, 0, 4, 4, 4, 6, 6, 8, 8, 5, 5, 5, 5, 0, 0, 2, 3, 0, 0, 2, 1, 1,
};

namespace QX::Path {

uint8_t argument_count(uint32_t kind) { return kind < element_kind_count ? __QXPathElementArgumentCount[kind] : 0; }

uint32_t kind_flags(uint32_t kind) {
    switch (kind) {
    case 2: return flag_has_quadratic;
    case 3:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return flag_has_cubic;
    case 18:
    case 20:
    case 22:
    case 24: return flag_map_cacheable;
    case 23: return flag_has_cubic | flag_map_cacheable;
    default: return 0;
    }
}

const char* element_name(uint32_t kind) {
    static const char* const names[element_kind_count] = {
        "moveto",
        "lineto",
        "quadto",
        "cubeto",
        "close",
        "rect",
        "rect*",
        "ellipse",
        "rounded-rect",
        "continuous-rect",
        "uneven-rounded-rect",
        "uneven-continuous-rect",
        "relative-arc",
        "clockwise-arc",
        "counter-clockwise-arc",
        "arc-to-point",
        "pop",
        "push affine",
        "push cut",
        "push stroke",
        "push bool",
        "end-path",
        "push-dilate-glyph",
        "push offset",
        "push clip-stroke",
    };
    return kind < element_kind_count ? names[kind] : "unknown";
}

bool is_push(uint32_t kind) {
    return kind == 17 || kind == 18 || kind == 19 || kind == 20 || kind == 22 || kind == 23 || kind == 24;
}

bool is_arc(uint32_t kind) { return kind >= 12 && kind <= 15; }

bool carries_transform(uint32_t kind) { return kind <= 3 || (kind >= 5 && kind <= 15) || kind == 17 || kind == 21; }

const char* cap_name(uint32_t cap) {
    static const char* const names[] = {
        "butt", "round", "square", "outwards-triangle", "inwards-triangle", "forwards-triangle", "backwards-triangle"};
    return cap < 7 ? names[cap] : nullptr;
}

const char* join_name(uint32_t join) {
    static const char* const names[] = {"miter", "round", "bevel"};
    return join < 3 ? names[join] : nullptr;
}

const char* boolean_name(uint32_t operation) {
    static const char* const names[] = {"normalize",      "intersect",    "union", "subtract", "symmetric-difference",
                                        "line-intersect", "line-subtract"};
    return operation < 7 ? names[operation] : nullptr;
}

} // namespace QX::Path
