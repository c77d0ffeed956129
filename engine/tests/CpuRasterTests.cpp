// The processor's triangle rasteriser: which pixel centres a triangle takes, the colour it
// interpolates there, and that it writes over what was there under the context's transform.

#include "FillColorSupport.h"
#include "PixelProbes.h"
#include "cpu/Context.h"

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

using namespace QX;

namespace {

using qxtest::pixel;

constexpr size_t side = 16;

int byte(double v) { return int(v * 255 + 0.5); }

} // namespace

TEST(CpuRaster, InterpolatesTheCornersAtEachPixelCentreInside) {
    auto bitmap = ::GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
    ASSERT_NE(bitmap, nullptr);
    {
        QX::GXContext context(*bitmap, ColorSpace(0x11), 1);
        QX::GXContext::Raster raster(context);
        raster.fill_triangle({0, 0}, {16, 0}, {0, 16}, qxtest::fill_rgba(1, 0, 0), qxtest::fill_rgba(0, 1, 0),
                             qxtest::fill_rgba(0, 0, 1));
    }
    // The centre (x + 0.5, y + 0.5) has weights green (x + 0.5) / 16 and blue (y + 0.5) / 16;
    // centres on the long edge (x + y = 15) are inside, those past it untouched.
    struct Probe {
        size_t x, y;
    };
    for (const Probe p : {Probe{0, 0}, Probe{5, 3}, Probe{15, 0}, Probe{0, 15}, Probe{7, 8}, Probe{3, 12}}) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        const double g = (double(p.x) + 0.5) / 16, b = (double(p.y) + 0.5) / 16;
        const std::array<int, 4> expected{byte(1 - g - b), byte(g), byte(b), 255};
        const std::array<int, 4> got = pixel(*bitmap, p.x, p.y);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], 1) << k;
    }
    for (const Probe p : {Probe{8, 8}, Probe{15, 15}, Probe{1, 15}})
        EXPECT_EQ(pixel(*bitmap, p.x, p.y), (std::array<int, 4>{0, 0, 0, 0})) << p.x << ", " << p.y;
}

TEST(CpuRaster, AVertexOnAPixelCentreTakesThatPixel) {
    struct Case {
        const char* name;
        float apex_y;
        bool takes_pixel;
    };
    // A narrow triangle rising to its apex: the pixel (4, 4) is reached only by the apex.
    const Case cases[] = {{"apex on the centre", 4.5f, true}, {"apex just below it", 4.49f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = ::GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
        {
            QX::GXContext context(*bitmap, ColorSpace(0x11), 1);
            QX::GXContext::Raster(context).fill_triangle({4.4f, 0.2f}, {4.6f, 0.2f}, {4.5f, c.apex_y},
                                                         qxtest::fill_rgba(1, 1, 1), qxtest::fill_rgba(1, 1, 1),
                                                         qxtest::fill_rgba(1, 1, 1));
        }
        EXPECT_EQ(pixel(*bitmap, 4, 4)[3], c.takes_pixel ? 255 : 0);
        EXPECT_EQ(pixel(*bitmap, 4, 3)[3], 255);
        EXPECT_EQ(pixel(*bitmap, 4, 5)[3], 0);
        EXPECT_EQ(pixel(*bitmap, 3, 3)[3], 0);
    }
}

TEST(CpuRaster, WritesOverThePixelsUnderTheContextTransform) {
    auto bitmap = ::GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
    bitmap->setFillColor(GXColor::sRGB(1, 1, 1));
    bitmap->fillRect({{0, 0}, {double(side), double(side)}});
    bitmap->scaleCTM(2, 2);
    {
        QX::GXContext context(*bitmap, ColorSpace(0x11), 2);
        // Half-transparent red replaces the white below: no blending.
        const Fill::Color red = qxtest::fill_rgba(1, 0, 0, 0.5f);
        QX::GXContext::Raster(context).fill_triangle({0, 0}, {4, 0}, {0, 4}, red, red, red);
    }
    // Doubled: the triangle reaches 8 pixels along each axis.
    EXPECT_EQ(pixel(*bitmap, 6, 1), (std::array<int, 4>{128, 0, 0, 128}));
    EXPECT_EQ(pixel(*bitmap, 0, 7), (std::array<int, 4>{128, 0, 0, 128}));
    EXPECT_EQ(pixel(*bitmap, 7, 1), (std::array<int, 4>{255, 255, 255, 255}));

    // An alpha bitmap takes the interpolated alpha; a degenerate triangle draws nothing.
    auto mask = ::GXContext::makeAlphaBitmap(side, side);
    {
        QX::GXContext context(*mask, ColorSpace(0x11), 1);
        QX::GXContext::Raster raster(context);
        raster.fill_triangle({0, 0}, {16, 0}, {0, 16}, qxtest::fill_rgba(0, 0, 0, 0), qxtest::fill_rgba(0, 0, 0, 1),
                             qxtest::fill_rgba(0, 0, 0, 0));
        raster.fill_triangle({0, 15.5f}, {8, 15.5f}, {16, 15.5f}, qxtest::fill_rgba(1, 1, 1),
                             qxtest::fill_rgba(1, 1, 1), qxtest::fill_rgba(1, 1, 1));
    }
    const uint8_t* bottom = mask->data() + (side - 1) * mask->bytesPerRow();
    EXPECT_NEAR(bottom[7], byte(7.5 / 16), 1);
    EXPECT_EQ(mask->data()[side - 1], 0); // the top right corner: outside the triangle, left alone
}
