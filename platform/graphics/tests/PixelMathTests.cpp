// The premultiplied pixel maths every library composites bytes with: each byte
// pair against the exact rounded quotient, and pixel words channel by channel
// against the byte formulas, so no channel carries into its neighbour.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <GXGraphicsInternal/PixelLanes.h>
#include <GXGraphicsInternal/PixelMath.h>

#define GX_LANE_STEPS "PixelLaneChecks.h"
#include <GXGraphicsInternal/EachLaneWidth.h>

namespace {

using namespace gxpixel;

std::uint32_t word(std::uint32_t b, std::uint32_t g, std::uint32_t r, std::uint32_t a) {
    return b | g << 8 | r << 16 | a << 24;
}
std::uint32_t channel(std::uint32_t w, int i) { return (w >> (8 * i)) & 0xff; }

// Words with every channel pattern that could carry: zero, full, alternating,
// colours within their alpha and, for scaling, colours above it.
const std::uint32_t sampleWords[] = {
    word(0, 0, 0, 0),       word(255, 255, 255, 255), word(255, 0, 255, 0),     word(0, 255, 0, 255),
    word(1, 2, 3, 4),       word(200, 10, 0, 200),    word(30, 60, 90, 255),    word(127, 128, 129, 130),
    word(254, 1, 254, 255), word(17, 0, 34, 51),      word(128, 128, 128, 128), word(99, 250, 7, 250),
};

TEST(PixelMath, EveryBytePairRoundsExactly) {
    for (std::uint32_t x = 0; x < 256; ++x) {
        for (std::uint32_t y = 0; y < 256; ++y) {
            // x y / 255 rounded to the nearest: never exactly halfway for bytes.
            ASSERT_EQ(multiplyBytes(x, y), (2 * x * y + 255) / 510) << x << " " << y;
            // y x 255 / x rounded, halves up, at most 255; nothing where the alpha is 0.
            const std::uint32_t straight = x == 0 ? 0 : std::min<std::uint32_t>(255, (2 * y * 255 + x) / (2 * x));
            ASSERT_EQ(divideByAlpha(y, x), straight) << y << " / " << x;
            // Scaling a word scales each channel alone, whatever its neighbours hold.
            const std::uint32_t other = 255 - x;
            ASSERT_EQ(scalePixel(word(x, other, x, other), y),
                      word(multiplyBytes(x, y), multiplyBytes(other, y), multiplyBytes(x, y), multiplyBytes(other, y)))
                << x << " " << y;
            ASSERT_EQ(scalePixel(word(other, x, other, x), y),
                      word(multiplyBytes(other, y), multiplyBytes(x, y), multiplyBytes(other, y), multiplyBytes(x, y)))
                << x << " " << y;
        }
    }
}

TEST(PixelMath, SampleWordsScaleComposeAndAddChannelByChannel) {
    for (std::uint32_t s : sampleWords) {
        for (std::uint32_t factor = 0; factor < 256; ++factor) {
            const std::uint32_t scaled = scalePixel(s, factor);
            for (int i = 0; i < 4; ++i) ASSERT_EQ(channel(scaled, i), multiplyBytes(channel(s, i), factor));
        }
        // Composing needs a premultiplied source: each colour within its alpha.
        const bool premultiplied = channel(s, 0) <= channel(s, 3) && channel(s, 1) <= channel(s, 3) &&
                                   channel(s, 2) <= channel(s, 3);
        for (std::uint32_t d : sampleWords) {
            const std::uint32_t added = addSaturated(s, d);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(channel(added, i), std::min(255u, channel(s, i) + channel(d, i)));
            if (!premultiplied) continue;
            const std::uint32_t over = sourceOver(s, d);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(channel(over, i), channel(s, i) + multiplyBytes(channel(d, i), 255 - channel(s, 3)))
                    << std::hex << s << " over " << d;
            }
            // Over a premultiplied destination the result is premultiplied too.
            if (channel(d, 0) <= channel(d, 3) && channel(d, 1) <= channel(d, 3) && channel(d, 2) <= channel(d, 3)) {
                for (int i = 0; i < 3; ++i) EXPECT_LE(channel(over, i), channel(over, 3));
            }
        }
    }
}

#if defined(__SSE2__)
struct LaneResults {
    std::vector<std::uint32_t> scaled, over, added;
};

template <class L>
LaneResults laneResults(const std::vector<std::uint32_t>& sources, const std::vector<std::uint32_t>& destinations,
                        const std::vector<std::uint8_t>& factors,
                        void (*run)(const std::uint32_t*, const std::uint32_t*, const std::uint8_t*, std::uint32_t*,
                                    std::uint32_t*, std::uint32_t*)) {
    LaneResults r{std::vector<std::uint32_t>(sources.size()), std::vector<std::uint32_t>(sources.size()),
                  std::vector<std::uint32_t>(sources.size())};
    for (std::size_t i = 0; i + L::width <= sources.size(); i += L::width) {
        run(sources.data() + i, destinations.data() + i, factors.data() + i, r.scaled.data() + i, r.over.data() + i,
            r.added.data() + i);
    }
    return r;
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void runEight(const std::uint32_t* s, const std::uint32_t* d, const std::uint8_t* f,
                                      std::uint32_t* scaled, std::uint32_t* over, std::uint32_t* added) {
    runLaneSteps<gxpixel::lanes::Lanes8>(s, d, f, scaled, over, added);
}
#endif

// The lane steps are the one-pixel maths side by side: every source word against
// every destination word, with factors running through all bytes, four and (where
// the processor has them) eight lanes at a time.
TEST(PixelMath, LanesGiveTheBytesOfTheOnePixelMaths) {
    std::vector<std::uint32_t> sources, destinations;
    std::vector<std::uint8_t> factors;
    for (std::uint32_t s : sampleWords) {
        // Over takes premultiplied sources; the rest take any.
        if (channel(s, 0) > channel(s, 3) || channel(s, 1) > channel(s, 3) || channel(s, 2) > channel(s, 3)) continue;
        for (std::uint32_t d : sampleWords) {
            for (std::uint32_t f = 0; f < 256; ++f) {
                sources.push_back(s), destinations.push_back(d), factors.push_back(std::uint8_t(f));
            }
        }
    }
    sources.resize(sources.size() / 8 * 8), destinations.resize(sources.size()), factors.resize(sources.size());
    using Run = void (*)(const std::uint32_t*, const std::uint32_t*, const std::uint8_t*, std::uint32_t*,
                         std::uint32_t*, std::uint32_t*);
    std::vector<std::pair<const char*, LaneResults>> widths;
    widths.emplace_back("four", laneResults<gxpixel::lanes::Lanes4>(sources, destinations, factors,
                                                                    Run(runLaneSteps<gxpixel::lanes::Lanes4>)));
#if defined(__x86_64__)
    if (gxpixel::processorHasEightLanes())
        widths.emplace_back("eight", laneResults<gxpixel::lanes::Lanes8>(sources, destinations, factors, runEight));
#endif
    for (const auto& [name, r] : widths) {
        SCOPED_TRACE(name);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            ASSERT_EQ(r.scaled[i], scalePixel(sources[i], factors[i])) << i;
            ASSERT_EQ(r.over[i], sourceOver(sources[i], destinations[i])) << i;
            ASSERT_EQ(r.added[i], addSaturated(sources[i], destinations[i])) << i;
        }
    }
}
#endif

} // namespace
