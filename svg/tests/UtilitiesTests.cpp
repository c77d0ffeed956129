/*
 * Checks the small helpers for length text, angles, float comparison and the indentation of
 * printed output.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "log/SVGUtilities.h"

using scalvex::SVGUtilities;

TEST(Utilities, LengthTextAndAngles) {
    EXPECT_EQ(SVGUtilities::SCXLengthToString(SCXLength{50, kSCXLengthTypePercentage}), "50%");
    EXPECT_EQ(SVGUtilities::SCXLengthToString(SCXLength{0.5, kSCXLengthTypeNumber}), "0.5");
    EXPECT_NEAR(scalvex::Vec2Angle({1, 0}, {0, -1}), -M_PI / 2, 1e-12);
    // Opposite directions give plus pi, not minus pi.
    EXPECT_NEAR(scalvex::Vec2Angle({1, 0}, {-1, 0}), M_PI, 1e-12);
    // NaN clamps to the lower bound.
    EXPECT_EQ(SVGUtilities::GXFloatClamp(NAN, 0, 1), 0);
    EXPECT_TRUE(SVGUtilities::GXFloatEqualToFloat(1, 1 + 1e-9));
    EXPECT_FALSE(SVGUtilities::GXFloatEqualToFloat(1, 1 + 1e-7));
}

// The depth is kept between static calls, so the test unindents more often than it indents, which
// also leaves it at zero for later tests.
TEST(Utilities, IndentationStopsAtThirtyEightSpaces) {
    for (int i = 0; i < 20; ++i) SVGUtilities::indent();
    testing::internal::CaptureStdout();
    SVGUtilities::print("x");
    std::string deep = testing::internal::GetCapturedStdout();
    for (int i = 0; i < 25; ++i) SVGUtilities::unindent();
    testing::internal::CaptureStdout();
    SVGUtilities::print("x");
    std::string flat = testing::internal::GetCapturedStdout();
    EXPECT_EQ(deep, std::string(38, ' ') + "x");
    EXPECT_EQ(flat, "x") << "unindenting below zero stays at zero";
}
