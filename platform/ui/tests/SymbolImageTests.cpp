#include "QtTestApplication.h"

#include <DKInterface/DKQtConversions.h>
#include <DKInterface/DKSymbolImages.h>

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

int coveredPixels(const QImage& image) {
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) covered += image.pixelColor(x, y).alpha() > 128;
    return covered;
}

TEST(SymbolImages, EveryNameTheInterfaceAsksForIsDrawnAndDistinct) {
    // The application's named images come from the symbols the engine ships (the kit's
    // tests walk those); these the platform draws itself.
    const std::vector<std::string> asked = {"trash", "sidebar.left", "document", "globe", "paintbrush"};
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

TEST(SymbolImages, ImagesAreSquaresOfThePointSizeAtThePixelRatio) {
    const auto sharp = DKSymbolImages::pixmap("trash", {.pointSize = 16, .pixelRatio = 3});
    ASSERT_TRUE(sharp);
    EXPECT_EQ(sharp->width(), 48);
    EXPECT_DOUBLE_EQ(sharp->devicePixelRatio(), 3);
}

TEST(SymbolImages, ASourceAddsItsNamesWithoutTakingTheSymbolsOwn) {
    std::vector<std::string> asked;
    DKSymbolImages::addSource(
        {{"test.plate", "trash"}, [&asked](std::string_view name, const DKSymbolConfiguration& c) {
             asked.push_back(std::string(name));
             const auto side = size_t(c.pointSize * c.pixelRatio);
             auto context = GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
             context->setFillColor(c.primary);
             context->fillRect(GXRect(0, 0, side / 2.0, double(side)));
             return context->makeImage();
         }});
    EXPECT_TRUE(DKSymbolImages::hasImage("test.plate"));
    const auto names = DKSymbolImages::names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "test.plate"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "trash"), 1);

    const auto plate =
        DKSymbolImages::pixmap("test.plate", {.pointSize = 10, .pixelRatio = 2, .primary = GXColor::sRGB(0, 1, 0)});
    ASSERT_TRUE(plate);
    EXPECT_EQ(plate->width(), 20);
    EXPECT_EQ(plate->toImage().pixelColor(5, 5), QColor(Qt::green));
    // The platform's own "trash" is still drawn by the platform.
    ASSERT_TRUE(DKSymbolImages::image("trash"));
    EXPECT_EQ(asked, std::vector<std::string>{"test.plate"});
}

} // namespace
