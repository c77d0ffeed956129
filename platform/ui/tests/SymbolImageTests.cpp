#include "QtTestApplication.h"

#include <DKInterface/DKQtConversions.h>
#include <DKInterface/DKSymbolImages.h>

#include <gtest/gtest.h>

#include <set>

namespace {

int coveredPixels(const QImage& image) {
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) covered += image.pixelColor(x, y).alpha() > 128;
    return covered;
}

TEST(SymbolImages, EveryNameTheInterfaceAsksForIsDrawnAndDistinct) {
    const std::vector<std::string> asked = {"photo",        "chevron.down.circle.fill", "chevron.up.circle.fill",
                                            "chevron.down", "arrow.counterclockwise",   "icon.grid",
                                            "effects"};
    std::set<std::string> seen;
    for (const auto& name : DKSymbolImages::names()) {
        SCOPED_TRACE(name);
        const auto image = DKSymbolImages::image(name, {.pointSize = 20, .pixelRatio = 2});
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), 40u);
        const QImage shown = DKQImageFromGXImage(*image);
        const int covered = coveredPixels(shown);
        EXPECT_GT(covered, 40) << "too little drawn";
        EXPECT_LT(covered, 40 * 40) << "a full square is no symbol";
        // No two symbols look alike.
        EXPECT_TRUE(
            seen.insert(std::string(reinterpret_cast<const char*>(shown.constBits()), shown.sizeInBytes())).second);
    }
    for (const auto& name : asked) EXPECT_TRUE(DKSymbolImages::hasImage(name)) << name;
    EXPECT_FALSE(DKSymbolImages::image("no.such.symbol").has_value());
}

TEST(SymbolImages, MarksTakeThePrimaryColourAndPlatesTheSecondary) {
    const DKSymbolConfiguration configuration{.pointSize = 20,
                                              .pixelRatio = 1,
                                              .primary = GXColor::sRGB(1, 1, 1),
                                              .secondary = GXColor::sRGB(0, 0, 1)};
    const auto pixmap = DKSymbolImages::pixmap("chevron.down.circle.fill", configuration);
    ASSERT_TRUE(pixmap);
    const QImage shown = pixmap->toImage();
    EXPECT_EQ(shown.pixelColor(10, 12), QColor(Qt::white)); // the chevron's tip
    EXPECT_EQ(shown.pixelColor(10, 4), QColor(Qt::blue));   // the disc above it
    EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);

    const auto sharp = DKSymbolImages::pixmap("plus", {.pointSize = 16, .pixelRatio = 3});
    ASSERT_TRUE(sharp);
    EXPECT_EQ(sharp->width(), 48);
    EXPECT_DOUBLE_EQ(sharp->devicePixelRatio(), 3);
}

} // namespace
