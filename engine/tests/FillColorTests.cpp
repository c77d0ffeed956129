// The colour a fill hands the GPU: converted to the pass's space and premultiplied, with
// the key colour that clients were meant to replace drawn as magenta and reported.

#include "base/Logs.h"
#include "color/FillColor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QX;

namespace {

Fill::Color straight(float r, float g, float b, float a, std::optional<ColorSpace> space = srgb_space) {
    return Fill::Color{half(r), half(g), half(b), half(a), half(0.0f), half(0.0f), space};
}

} // namespace

TEST(FillColor, PreparedPremultipliedInTheTargetSpace) {
    struct Case {
        const char* what;
        Fill::Color color;
        ColorSpace target;
        half4 prepared;
    };
    const Case cases[] = {
        {"opaque", straight(1, 0.5f, 0, 1), srgb_space, {half(1.0f), half(0.5f), half(0.0f), half(1.0f)}},
        {"half alpha", straight(1, 0.5f, 0, 0.5f), srgb_space, {half(0.5f), half(0.25f), half(0.0f), half(0.5f)}},
        {"no space is the target's",
         straight(0.5f, 0.5f, 0.5f, 0.5f, std::nullopt),
         srgb_linear_space,
         {half(0.25f), half(0.25f), half(0.25f), half(0.5f)}},
        // sRGB 0.5 is about 0.214 in linear light, then times alpha.
        {"converted, then premultiplied",
         straight(0.5f, 0, 1, 0.5f),
         srgb_linear_space,
         {half(0.107f), half(0.0f), half(0.5f), half(0.5f)}},
    };
    for (const Case& c : cases) {
        const half4 got = c.color.prepare(c.target, 0);
        EXPECT_NEAR(float(got.r), float(c.prepared.r), 2e-3f) << c.what;
        EXPECT_NEAR(float(got.g), float(c.prepared.g), 2e-3f) << c.what;
        EXPECT_NEAR(float(got.b), float(c.prepared.b), 2e-3f) << c.what;
        EXPECT_EQ(float(got.a), float(c.prepared.a)) << c.what;
    }
}

TEST(FillColor, KeyColourDrawsAsMagentaAndIsReported) {
    std::vector<std::string> messages;
    DKLog::setSink([&](const DKLog&, DKLogLevel level, std::string_view message) {
        if (level == DKLogLevel::error) messages.emplace_back(message);
    });
    const Fill::Color key = straight(-1, -1, 0.3f, 0.2f);
    const half4 first = key.prepare(srgb_space, 0);
    key.prepare(srgb_space, 0);
    // Only red and green both -1 make the key colour.
    const half4 plain = straight(-1, 0, 0, 1).prepare(srgb_space, 0);
    DKLog::setSink(nullptr);
    EXPECT_EQ(first, (half4{half(1.0f), half(0.0f), half(1.0f), half(1.0f)}));
    EXPECT_EQ(float(plain.r), -1.0f);
    ASSERT_EQ(messages.size(), 2u) << "reported on every draw";
    EXPECT_EQ(messages[0], "Rendering with Declara key color: client bug");
}
