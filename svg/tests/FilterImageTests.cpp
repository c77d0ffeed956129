// Filter images' storage: buffers kept between images must never carry one
// image's pixels into the next, and clearing outside a subregion must clear
// exactly the pixels outside it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "DrawingSupport.h"
#include "draw/filters/FilterImage.h"

namespace scalvex::test {
namespace {

bool allBytesAre(const FilterImage& image, uint8_t value) {
    for (uint8_t byte : image.pixels)
        if (byte != value) return false;
    return true;
}

TEST(FilterImageTests, TransparentImagesStayTransparentOnKeptBuffers) {
    {
        FilterImage dirty(64, 64, FilterImage::Unwritten{});
        std::fill(dirty.pixels.begin(), dirty.pixels.end(), 0xAB);
    }
    FilterImage same(64, 64);
    EXPECT_TRUE(allBytesAre(same, 0));
    {
        FilterImage dirty(64, 64, FilterImage::Unwritten{});
        std::fill(dirty.pixels.begin(), dirty.pixels.end(), 0xCD);
    }
    // A smaller image made from the larger kept buffer, then a larger one
    // grown from it.
    FilterImage smaller(20, 10);
    EXPECT_EQ(smaller.pixels.size(), 20u * 10u * 4u);
    EXPECT_TRUE(allBytesAre(smaller, 0));
    FilterImage larger(100, 100);
    EXPECT_TRUE(allBytesAre(larger, 0));
}

TEST(FilterImageTests, CopyTakesPixelsAndSubregion) {
    FilterImage original(8, 4, FilterImage::Unwritten{});
    for (size_t i = 0; i < original.pixels.size(); ++i) original.pixels[i] = static_cast<uint8_t>(i * 7);
    original.subregion = GXRect(1, 2, 3, 4);
    FilterImage copy(original);
    EXPECT_EQ(copy.width, 8u);
    EXPECT_EQ(copy.height, 4u);
    EXPECT_EQ(copy.pixels, original.pixels);
    ASSERT_TRUE(copy.subregion.has_value());
    EXPECT_EQ(*copy.subregion, GXRect(1, 2, 3, 4));
}

TEST(FilterImageTests, CropClearsExactlyOutsideTheSubregion) {
    // A 10 × 10 unit region at 2 pixels per unit; rows run up from the
    // region's bottom edge, so a subregion's top in user space is its last row.
    const GXRect region(0, 0, 10, 10);
    struct Case {
        GXRect subregion;
        long left, right, firstRow, endRow; // kept pixels, memory rows
    };
    const Case cases[] = {
        {GXRect(2, 3, 4, 5), 4, 12, 4, 14}, {GXRect(0, 0, 10, 10), 0, 20, 0, 20}, {GXRect(-5, -5, 8, 8), 0, 6, 14, 20},
        {GXRect(20, 20, 5, 5), 0, 0, 0, 0}, {GXRect(3, 3, 0, 4), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FilterImage image(20, 20, FilterImage::Unwritten{});
        std::fill(image.pixels.begin(), image.pixels.end(), 255);
        CropToSubregion(image, c.subregion, region, 2);
        ASSERT_TRUE(image.subregion.has_value());
        EXPECT_EQ(*image.subregion, c.subregion);
        for (long row = 0; row < 20; ++row)
            for (long column = 0; column < 20; ++column) {
                const bool kept = column >= c.left && column < c.right && row >= c.firstRow && row < c.endRow;
                ASSERT_EQ(image.at(column, row)[3], kept ? 255 : 0)
                    << "subregion x " << c.subregion.origin.x << " column " << column << " row " << row;
            }
    }
}

TEST(FilterImageTests, ChannelBytesRoundAndClamp) {
    const std::pair<double, int> cases[] = {{0, 0},       {1, 255},
                                            {0.5, 128},   {0.2, 51},
                                            {-1, 0},      {2, 255},
                                            {1e300, 255}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& [fraction, byte] : cases) EXPECT_EQ(ByteFromFraction(fraction), byte) << fraction;
}

// A filter drawn after another on the same thread, whose images then come
// from kept buffers, draws the same pixels as on a thread that kept none.
TEST(FilterImageTests, FilterDrawsAlikeAfterAnotherFilterRan) {
    const std::string opaque = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f" x="0" y="0" width="1" height="1"><feFlood flood-color="#0f0"/>
          <feGaussianBlur stdDeviation="3"/></filter>
        <rect width="100" height="100" filter="url(#f)"/></svg>)svg";
    const std::string shifted = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <filter id="f" filterUnits="userSpaceOnUse" x="0" y="0" width="100" height="100">
          <feOffset in="SourceAlpha" dx="30" dy="20" result="shadow"/>
          <feOffset in="SourceGraphic" dx="-10" x="10" y="10" width="60" height="70"/>
          <feComposite in2="shadow" operator="over"/></filter>
        <rect x="20" y="20" width="40" height="40" fill="#f00" filter="url(#f)"/></svg>)svg";
    Canvas fresh;
    std::thread([&] { fresh = draw(shifted); }).join();
    draw(opaque);
    const Canvas after = draw(shifted);
    EXPECT_EQ(after.rgba, fresh.rgba);
    // The drawing is not empty either way: the shadow and the moved square.
    EXPECT_EQ(fresh.alpha(75, 75), 255);
    EXPECT_EQ(fresh.at(20, 30), kRed);
}

} // namespace
} // namespace scalvex::test
