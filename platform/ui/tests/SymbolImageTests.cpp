#include "QtTestApplication.h"

#include <DKInterface/DKSymbolImages.h>

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A source drawing the left half of its square in the primary colour, noting what it is
// asked for.
DKSymbolImageSource halfSquares(std::vector<std::string> names, std::vector<std::string>& asked) {
    return {std::move(names), [&asked](std::string_view name, const DKSymbolConfiguration& c) {
                asked.push_back(std::string(name));
                const auto side = size_t(c.pointSize * c.pixelRatio);
                auto context = GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
                context->setFillColor(c.primary);
                context->fillRect(GXRect(0, 0, side / 2.0, double(side)));
                return context->makeImage();
            }};
}

// The desktop layer draws no image of its own: every name comes from a source, the first
// source added that lists it, drawn at the point size and pixel ratio asked for.
TEST(SymbolImages, NamesComeFromTheSourcesFirstAddedFirst) {
    std::vector<std::string> first, second;
    DKSymbolImages::addSource(halfSquares({"test.plate", "test.shared"}, first));
    DKSymbolImages::addSource(halfSquares({"test.shared", "test.other"}, second));
    for (const char* name : {"test.plate", "test.shared", "test.other"}) EXPECT_TRUE(DKSymbolImages::hasImage(name));
    const auto names = DKSymbolImages::names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "test.shared"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "test.other"), 1);

    const auto plate =
        DKSymbolImages::pixmap("test.plate", {.pointSize = 10, .pixelRatio = 2, .primary = GXColor::sRGB(0, 1, 0)});
    ASSERT_TRUE(plate);
    EXPECT_EQ(plate->width(), 20);
    EXPECT_DOUBLE_EQ(plate->devicePixelRatio(), 2);
    EXPECT_EQ(plate->toImage().pixelColor(5, 5), QColor(Qt::green));
    EXPECT_EQ(plate->toImage().pixelColor(15, 5).alpha(), 0);
    ASSERT_TRUE(DKSymbolImages::image("test.shared"));
    ASSERT_TRUE(DKSymbolImages::image("test.other"));
    EXPECT_EQ(first, (std::vector<std::string>{"test.plate", "test.shared"}));
    EXPECT_EQ(second, std::vector<std::string>{"test.other"});
    EXPECT_FALSE(DKSymbolImages::image("no.such.symbol").has_value());
}

// A pixmap asked for again in the same configuration is the one drawn before; any other
// size, ratio or colour is drawn for itself.
TEST(SymbolImages, APixmapIsDrawnOncePerConfiguration) {
    std::vector<std::string> asked;
    DKSymbolImages::addSource(halfSquares({"test.kept"}, asked));
    const DKSymbolConfiguration red{.pointSize = 8, .pixelRatio = 1, .primary = GXColor::sRGB(1, 0, 0)};
    const auto first = DKSymbolImages::pixmap("test.kept", red);
    const auto again = DKSymbolImages::pixmap("test.kept", red);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(again->toImage(), first->toImage());

    struct Case {
        const char* what;
        DKSymbolConfiguration configuration;
        QColor left;
        int width;
    };
    const Case cases[] = {
        {"another colour", {.pointSize = 8, .pixelRatio = 1, .primary = GXColor::sRGB(0, 0, 1)}, Qt::blue, 8},
        {"another size", {.pointSize = 12, .pixelRatio = 1, .primary = GXColor::sRGB(1, 0, 0)}, Qt::red, 12},
        {"another ratio", {.pointSize = 8, .pixelRatio = 2, .primary = GXColor::sRGB(1, 0, 0)}, Qt::red, 16},
    };
    for (const Case& c : cases) {
        const std::size_t before = asked.size();
        const auto drawn = DKSymbolImages::pixmap("test.kept", c.configuration);
        ASSERT_TRUE(drawn) << c.what;
        EXPECT_EQ(asked.size(), before + 1) << c.what;
        EXPECT_EQ(drawn->width(), c.width) << c.what;
        EXPECT_EQ(drawn->toImage().pixelColor(1, 1), c.left) << c.what;
    }
    EXPECT_FALSE(DKSymbolImages::pixmap("no.such.symbol", red).has_value());
}

} // namespace
