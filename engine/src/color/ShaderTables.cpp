/*
 * Fills both sRGB curve tables on first use by sampling the curve once per index.
 */
#include "color/ShaderTables.h"

#include "color/ColorSpace.h"

namespace QX::Shader {

const Tables& Tables::shared() {
    static const Tables* tables = [] {
        auto* built = new Tables;
        for (uint16_t i = 0; i < 4096; ++i) {
            // The middle of the run of halves that share the index.
            const float value = half::from_bits(static_cast<uint16_t>((i << 3) | 4));
            built->linear_to_srgb[i] = half(srgb_encode(value));
            built->srgb_to_linear[i] = half(srgb_decode(value));
        }
        built->linear_to_srgb[0] = built->srgb_to_linear[0] = half(0.0f);
        // Index 1920 is 1.0, whose half bits are 15360, shifted right by 3. Sampling mid-run would
        // miss exact 0 and 1, so both are set by hand.
        built->linear_to_srgb[1920] = built->srgb_to_linear[1920] = half(1.0f);
        return built;
    }();
    return *tables;
}

} // namespace QX::Shader
