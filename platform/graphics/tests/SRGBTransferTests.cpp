// The one sRGB transfer curve: the standard's points, a round trip, and the
// parametric form a profile is built from tracing the same curve.

#include <gtest/gtest.h>

#include <lcms2.h>

#include <GXGraphicsInternal/SRGBTransfer.h>

namespace {

TEST(SRGBTransfer, FunctionsAndProfileCurveTraceTheStandardCurve) {
    struct Case {
        double encoded, linear;
    };
    const Case cases[] = {{0, 0}, {0.04045, 0.0031308}, {0.2, 0.0331048}, {0.5, 0.2140411}, {0.8, 0.6038273}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_NEAR(gxcolor::sRGBDecode(c.encoded), c.linear, 1e-6);
        EXPECT_NEAR(gxcolor::sRGBEncode(c.linear), c.encoded, 1e-6);
    }
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, gxcolor::sRGBParametricCurve);
    ASSERT_NE(curve, nullptr);
    for (int i = 0; i <= 1000; ++i) {
        const double v = i / 1000.0;
        ASSERT_NEAR(gxcolor::sRGBEncode(gxcolor::sRGBDecode(v)), v, 1e-12) << v;
        ASSERT_NEAR(cmsEvalToneCurveFloat(curve, float(v)), gxcolor::sRGBDecode(v), 1e-6) << v;
    }
    cmsFreeToneCurve(curve);
}

} // namespace
