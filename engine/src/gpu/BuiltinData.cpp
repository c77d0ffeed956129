/*
 * Builds two constant tables, one of noise bytes and one of half floats, and hands out fixed-size
 * views of them. Each table is filled by a lambda that initialises a function-local static, so the
 * work happens once, on the first call, even when threads race for it. The spans point into that
 * static storage, so callers need not copy or free anything.
 */
#include "gpu/BuiltinData.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace QX {

std::span<const uint8_t, 4096> noise_data() {
    // Each colour byte is the sum of two uniform draws of a fixed generator: a tent around
    // 127 with a spread of about 52; the table is the same in every process.
    static const std::array<uint8_t, 4096> table = [] {
        std::array<uint8_t, 4096> bytes{};
        // The seed must not be zero, because the shifts and xors below would then return zero for
        // good. Changing it, or the order of the draws, changes the whole table.
        uint32_t seed = 0x9e3779b9u;
        auto next = [&seed] {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            return seed;
        };
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Alpha bytes take no draw, so the generator advances only for the three colour bytes
            // of each pixel.
            if (i % 4 == 3) {
                bytes[i] = 255;
                continue;
            }
            uint32_t sum = 0;
            for (int k = 0; k < 2; ++k) sum += next() % 128;
            // Two draws of 0 to 127 add up to at most 254, so the clamp only ever lifts sums of 0,
            // 1 and 2 to 3.
            bytes[i] = static_cast<uint8_t>(std::clamp<int>(int(sum), 3, 254));
        }
        return bytes;
    }();
    return std::span<const uint8_t, 4096>(table);
}

std::span<const half, 256> distance_values() {
    static constexpr float columns[16][8] = {
        {0.468506f, 0.406006f, 0.343506f, 0.281006f, 0.218628f, 0.156128f, 0.093689f, 0.031235f},
        {0.468262f, 0.404541f, 0.342285f, 0.280029f, 0.217773f, 0.155518f, 0.093323f, 0.031113f},
        {0.473633f, 0.401367f, 0.339600f, 0.277832f, 0.216187f, 0.154419f, 0.092651f, 0.030869f},
        {0.480957f, 0.397461f, 0.335693f, 0.274658f, 0.213745f, 0.152588f, 0.091614f, 0.030533f},
        {0.489014f, 0.395752f, 0.330811f, 0.270752f, 0.210571f, 0.150391f, 0.090271f, 0.030075f},
        {0.496826f, 0.395264f, 0.325439f, 0.265869f, 0.206909f, 0.147705f, 0.088684f, 0.029556f},
        {0.503906f, 0.395752f, 0.321289f, 0.260498f, 0.202637f, 0.144775f, 0.086853f, 0.028946f},
        {0.509766f, 0.396484f, 0.318359f, 0.254883f, 0.198120f, 0.141479f, 0.084900f, 0.028290f},
        {0.515137f, 0.397461f, 0.316406f, 0.250488f, 0.193237f, 0.137939f, 0.082764f, 0.027603f},
        {0.519531f, 0.398193f, 0.314697f, 0.246948f, 0.188232f, 0.134399f, 0.080627f, 0.026871f},
        {0.522949f, 0.399170f, 0.313721f, 0.244385f, 0.184448f, 0.130615f, 0.078369f, 0.026123f},
        {0.525879f, 0.399658f, 0.312988f, 0.242432f, 0.181519f, 0.127075f, 0.076111f, 0.025375f},
        {0.527832f, 0.400146f, 0.312500f, 0.241089f, 0.179443f, 0.124329f, 0.073853f, 0.024628f},
        {0.529297f, 0.400635f, 0.312012f, 0.240234f, 0.178101f, 0.122498f, 0.071777f, 0.023880f},
        {0.529785f, 0.400879f, 0.312012f, 0.239624f, 0.177246f, 0.121338f, 0.070435f, 0.023163f},
        {0.530273f, 0.400879f, 0.311768f, 0.239380f, 0.176880f, 0.120850f, 0.069824f, 0.022537f},
    };
    static const std::array<half, 256> table = [] {
        std::array<half, 256> values{};
        // Each stored value fills two places: column 0 of a row goes to entries 0 and 15, column 7
        // to entries 7 and 8. The single override below must follow this loop, which writes that
        // entry first.
        for (int row = 0; row < 16; ++row) {
            for (int c = 0; c < 8; ++c) {
                values[row * 16 + c] = half(columns[row][c]);
                values[row * 16 + 15 - c] = half(-columns[row][c]);
            }
        }
        // The one entry that is not the mirror of its partner.
        values[4 * 16 + 8] = half(-0.030090f);
        return values;
    }();
    return std::span<const half, 256>(table);
}

} // namespace QX
