// The kit's named images reach views through the desktop layer's symbol images,
// read from the staged FacetryKit framework's own resources.

#include "QtTestApplication.h"

#include <FacetryKit/ImageResources.h>

#include <DKInterface/DKSymbolImages.h>

#include <gtest/gtest.h>

namespace facetry {
namespace {

TEST(KitImages, EveryKitImageIsFoundByNameAndTemplatesTakeThePrimaryColour) {
    EXPECT_EQ(ImageResource::bundle().bundleIdentifier(), "com.tessaly.FacetryKit");
    for (const auto& name : ImageResource::names()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(DKSymbolImages::hasImage(name));
        const auto pixmap =
            DKSymbolImages::pixmap(name, {.pointSize = 24, .pixelRatio = 2, .primary = GXColor::sRGB(0, 0.5, 1)});
        ASSERT_TRUE(pixmap);
        EXPECT_EQ(pixmap->width(), 48);
        const QImage image = pixmap->toImage();
        int covered = 0, primary = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                if (colour.alpha() < 200) continue;
                ++covered;
                primary += std::abs(colour.red() - 0) < 8 && std::abs(colour.green() - 128) < 8 &&
                           std::abs(colour.blue() - 255) < 8;
            }
        }
        // The grids are too fine to cover whole pixels at this size.
        if (name.starts_with("appicongrid")) continue;
        EXPECT_GT(covered, 0);
        EXPECT_EQ(primary == covered, ImageResource::named(name)->isTemplate()) << primary << " of " << covered;
    }
}

} // namespace
} // namespace facetry
