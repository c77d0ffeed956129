/*
 * Checks how a colour mode number becomes a depth, a working and an output colour space, and a
 * pixel format. The tests are mostly tables: a loop builds a ColorMode from the number, then reads
 * its fields, merges in a needed depth, or asks for a format by device family and flag bits. The
 * merging test changes the mode in place, so a fresh one is built per case. Two death tests pin
 * the states that must end the process.
 */
#include "color/ColorMode.h"

#include <gtest/gtest.h>

using namespace QX;

namespace {

constexpr PixelFormat E(uint32_t n) { return engine_pixel_format(n); }

// Sets bit 7 to mark the mode as composite, with the component from bit 8 and the space from bit
// 16, so composite(3, 9) is 0x90380. Nothing is masked, so a component above 255 would run into
// the space bits.
QXColorMode composite(uint32_t component, uint32_t space) { return 0x80u | component << 8 | space << 16; }

} // namespace

TEST(ColorDepth, Arithmetic) {
    // Merging is not a plain maximum: depths 1 and 2 give 3, larger than either. The other pairs
    // give the larger one.
    EXPECT_EQ(max_color_depth(1, 2), 3);
    EXPECT_EQ(max_color_depth(3, 4), 4);
    EXPECT_EQ(max_color_depth(5, 2), 5);
    EXPECT_EQ(max_color_depth(0, 0), 0);
    // An upper bound of 1.0005 still needs no depth, so a tiny overshoot past 1 is tolerated.
    EXPECT_EQ(required_color_depth(0, 1.0005f), 0);
    EXPECT_EQ(required_color_depth(-0.5f, 1.2f), 2);
    EXPECT_EQ(required_color_depth(0, 2), 5);
    EXPECT_EQ(required_color_depth(-0.8f, 1), 5);
    EXPECT_EQ(headroom_color_depth(1), 0);
    EXPECT_EQ(headroom_color_depth(1.5f), 2);
    EXPECT_EQ(headroom_color_depth(1.67f), 5);

    // Depths combine by the rule above, 1 and 2 into 3, while the two headrooms take their maxima
    // separately: 2 against 1.5, and 1 against 3.
    ColorInfo info{1, half(2.0f), half(1.0f)};
    info += ColorInfo{2, half(1.5f), half(3.0f)};
    EXPECT_EQ(info.depth, 3);
    EXPECT_EQ(float(info.headroom), 2.0f);
    EXPECT_EQ(float(info.limited_headroom), 3.0f);
}

TEST(ColorMode, SimpleAndCompositeModes) {
    struct Case {
        QXColorMode mode;
        ColorDepth depth;
        // In these bytes the high four bits choose the curve and the low four the primaries: 0x23
        // is BT.2020 with PQ, 0x13 the same primaries with the sRGB curve.
        uint8_t working, space;
        bool alpha_only;
    };
    const Case cases[] = {
        {0, 1, 0x11, 0x11, false},
        {1, 1, 0x01, 0x01, false},
        {2, 5, 0x01, 0x01, false},
        {4, 0, 0x11, 0x11, false},
        {7, 0, 0x01, 0x01, false},
        {9, 1, 0x11, 0x11, true},
        {10, 1, 0x01, 0x01, true},
        {11, 5, 0x11, 0x11, false},
        {14, 3, 0x11, 0x11, false},
        {17, 2, 0x01, 0x01, false},
        {18, 1, 0x11, 0x11, false},
        // Composite: component 3 (depth 2) in "Rec. 2100 PQ" works in BT.2020 with the sRGB curve.
        {composite(3, 9), 2, 0x13, 0x23, false},
        {composite(6, 16), 4, 0x11, 0x10, false}, // gray works in sRGB primaries
        {composite(0, 3), 1, 0x12, 0x12, false},  // no component: the default depth
        {composite(9, 0), 1, 0x11, 0x11, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const ColorMode mode(c.mode);
        EXPECT_EQ(mode.depth, c.depth);
        EXPECT_EQ(mode.working_color_space.value, c.working);
        EXPECT_EQ(mode.color_space.value, c.space);
        EXPECT_EQ(mode.alpha_only(), c.alpha_only);
    }
}

TEST(ColorModeDeathTest, MinusOneAborts) { EXPECT_DEATH(ColorMode(QXColorMode(-1)), ""); }

TEST(ColorMode, MergingDepths) {
    struct Case {
        QXColorMode mode;
        ColorDepth needed, result;
    };
    // This differs from max_color_depth: mode 0 starts at depth 1, yet needing 1 gives 2 and
    // needing 4 gives 5, while 0 and 6 leave it alone. A needed 3 gives 3 for mode 0 but 2 for the
    // composite mode.
    const Case cases[] = {
        {16, 1, 2}, {0, 3, 3}, {composite(0, 3), 3, 2}, {0, 1, 2}, {0, 4, 5}, {0, 0, 1}, {0, 6, 1}, {2, 1, 5},
    };
    for (const auto& c : cases) {
        ColorMode mode(c.mode);
        mode.merge_depth(c.needed);
        EXPECT_EQ(mode.depth, c.result) << c.mode << " + " << int(c.needed);
    }
}

TEST(ColorMode, RenderTargetFormats) {
    struct Case {
        QXColorMode mode;
        DeviceFamily device;
        uint32_t flags;
        PixelFormat format;
    };
    // Flags depend on the family: for mode 0, flag 0x02 gives 542 on family 3 but 80 without a
    // family. Adding 0x04 brings family 3 back to 80 too.
    const Case cases[] = {
        {15, 3u, 0, 555},
        {15, 3u, 0x08, 115},
        {15, 2u, 0, 115},
        {15, std::nullopt, 0, 115},
        {14, 3u, 0x01, 550},
        {17, 3u, 0, 628},
        {16, 3u, 0, 94},
        {16, 3u, 0x01, 550},
        {9, 3u, 0, 10}, // alpha only
        {4, 3u, 0x08, 43},
        {7, 3u, 0x08, E(5)},
        {4, 3u, 0x02, 40},
        {4, 2u, 0x02, 43},
        {7, 3u, 0x02, E(4)},
        {4, 3u, 0x00, 80},
        {7, 3u, 0x01, 81},
        {0, 3u, 0x08, E(1)},
        {1, 3u, 0x08, E(2)},
        {0, 3u, 0x02, 542},
        {1, 3u, 0x02, 523},
        {0, 3u, 0x06, 80},
        {0, std::nullopt, 0x02, 80},
        {0, 3u, 0x01, 80},
        {1, 3u, 0, 81},
        {composite(2, 16), 3u, 0, E(14)},
        {composite(2, 17), 3u, 0x01, E(17)},
        {composite(3, 16), 3u, 0x01, E(19)},
        {composite(3, 17), 3u, 0, E(18)},
        {composite(2, 9), 3u, 0x20, E(13)},
        {composite(6, 1), 3u, 0x20, E(13)},
        {composite(2, 1), 3u, 0x20, 80},
        {2, 3u, 0, 115},
        {11, 3u, 0x01, 115},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " flags " + std::to_string(c.flags));
        // No case expects 99, so the check below also proves that pixel_format writes the flags
        // when the answer is 0.
        uint32_t surface_flags = 99;
        EXPECT_EQ(ColorMode(c.mode).pixel_format(c.device, c.flags, &surface_flags), c.format);
        EXPECT_EQ(surface_flags, ColorMode(c.mode).alpha_only() ? 4u : 0u);
    }
    EXPECT_EQ(ColorMode(0).layer_format(3u), 80u);
    EXPECT_EQ(ColorMode(1).layer_format(std::nullopt), 81u);
    EXPECT_EQ(ColorMode(16).layer_format(3u), 550u);
    // Layer formats can differ from render targets: mode 15 on family 3 gets 551 here, but 555
    // from pixel_format with no flags.
    EXPECT_EQ(ColorMode(15).layer_format(3u), 551u);
    EXPECT_EQ(ColorMode(15).layer_format(2u), 115u);
    EXPECT_EQ(ColorMode(2).layer_format(3u), 115u);
}

TEST(ColorModeDeathTest, WorkingSpaceMustBeLinearOrSRGB) {
    ColorMode mode;
    // Storing a PQ working space is accepted; the check comes when a format is asked for.
    mode.working_color_space = ColorSpace(0x23);
    EXPECT_DEATH(mode.pixel_format(3u, 0), "working color space must use either sRGB or Linear gamma");
}
