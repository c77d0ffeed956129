/*
 * Maps an effect type to a readable name; the table must stay in EffectType order, and numbers
 * from effect_count up give "unknown".
 */
#include "symbolanimation/EffectTypes.h"

namespace QX::Symbol {

const char* effect_name(uint32_t type) {
    static constexpr const char* names[effect_count] = {
        "variable-value", "variable-color", "pulse",  "bounce", "scale",   "appear",  "replace",  "interpolate",
        "push",           "disappear",      "wiggle", "rotate", "breathe", "draw-on", "draw-off",
    };
    return type < effect_count ? names[type] : "unknown";
}

} // namespace QX::Symbol
