#pragma once

// A context's pixels through the 8-bit PNG path, eight pixels at a time where the
// processor can and four at a time, each read back and compared with the 16-bit path
// rounded to 8 bits, which the 8-bit path must give exactly.

#include <GXGraphics/GXImageCodecs.h>
#include <GXGraphicsInternal/EightLanes.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

struct EightBitPNG {
    const char* lanes;
    std::vector<uint8_t> samples;                // read back, R, G, B, A
    std::optional<size_t> firstRoundingMismatch; // the first sample the 16-bit path rounds otherwise
};

inline std::vector<EightBitPNG> eightBitPNGsAtEachWidth(const GXImage& context) {
    const GXImage wide = GXImageDecodePNG(GXImageEncodePNG(context, {16}));
    const auto wideBytes = wide.data();
    std::vector<EightBitPNG> results;
    for (const bool eightLanes : {true, false}) {
        gxpixel::allowEightLanes(eightLanes);
        const GXImage narrow = GXImageDecodePNG(GXImageEncodePNG(context));
        gxpixel::allowEightLanes(true);
        EightBitPNG result{eightLanes ? "eight lanes" : "four lanes", {}, std::nullopt};
        const auto narrowBytes = narrow.data();
        result.samples.assign(narrowBytes.begin(), narrowBytes.end());
        if (narrow.bitsPerComponent() != 8 || wide.bitsPerComponent() != 16 ||
            wideBytes.size() != 2 * narrowBytes.size()) {
            result.firstRoundingMismatch = 0;
        }
        for (size_t i = 0; !result.firstRoundingMismatch && i < narrowBytes.size(); ++i) {
            uint16_t sample = 0;
            std::memcpy(&sample, &wideBytes[i * 2], 2);
            if (narrowBytes[i] != (sample + 128) / 257) result.firstRoundingMismatch = i;
        }
        results.push_back(std::move(result));
    }
    return results;
}
