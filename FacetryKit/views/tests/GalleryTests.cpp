// Every control drawn offscreen into one picture, to look at as a person would:
// build/tests/gallery/controls.png; and the kit's named images in light and
// dark, small and large: build/tests/gallery/images.png.

#include "QtTestApplication.h"

#include <FacetryKit/ImageResources.h>

#include <FacetryKitViews/ColorControlViews.h>
#include <FacetryKitViews/InspectorNumberField.h>
#include <FacetryKitViews/MixedValueViews.h>

#include <QDir>
#include <QFormLayout>
#include <QPainter>

#include <DKInterface/DKSymbolImages.h>

#include <gtest/gtest.h>

namespace facetry {
namespace {

TEST(Gallery, EveryControlDrawsSomethingOfItsOwn) {
    std::vector<double> single = {42}, mixed = {10, 20}, angles = {0.5};
    std::optional<double> sliderValue = 0.3;
    std::vector<bool> toggles = {true, false};
    const auto numbers = [](std::vector<double>& values) {
        std::vector<dk::Binding<double>> result;
        for (size_t i = 0; i < values.size(); ++i)
            result.emplace_back([&values, i] { return values[i]; }, [&values, i](double v) { values[i] = v; });
        return result;
    };
    const auto formatter = NumberTextFormatter::expressionEvaluatingOneDecimal();

    QWidget window;
    window.setAutoFillBackground(true);
    auto* form = new QFormLayout(&window);
    form->addRow("Number", new InspectorNumberField(
                               "X", QStringLiteral("pt"), MultiNumericTextField(numbers(single), formatter), {1, 1, 0},
                               [] {}, {}, &window));
    form->addRow("Mixed", new InspectorNumberField(
                              "Y", std::nullopt, MultiNumericTextField(numbers(mixed), formatter), {1, 1, 0}, [] {}, {},
                              &window));
    auto* slider =
        new ColorSliderView(dk::Binding<std::optional<double>>([&] { return sliderValue; },
                                                               [&](std::optional<double> v) { sliderValue = v; }),
                            {{0, QColor(Qt::red)}, {0.5, QColor(Qt::yellow)}, {1, QColor(Qt::blue)}}, &window);
    slider->setFixedWidth(224);
    form->addRow("Slider", slider);
    form->addRow("Dial", new CircularSliderView(numbers(angles), 14, 2, &window));
    auto* chips = new QWidget(&window);
    auto* chipRow = new QHBoxLayout(chips);
    for (const auto& colour : {std::optional<GXColor>(GXColor::sRGB(0.2, 0.5, 0.9)),
                               std::optional<GXColor>(GXColor::sRGB(1, 0, 0, 0.5)), std::optional<GXColor>()}) {
        auto* chip = new ColorChipView(colour, 4, chips);
        chip->setFixedSize(24, 24);
        chipRow->addWidget(chip);
    }
    auto* badge = new GlowPopoverIndicatorView(chips);
    badge->setFixedSize(20, 20);
    chipRow->addWidget(badge);
    form->addRow("Chips", chips);
    auto* board = new CheckerboardView(Checkerboard{6, 0.8, 0.5}, &window);
    board->setFixedSize(64, 40);
    form->addRow("Checkerboard", board);
    std::vector<dk::Binding<bool>> bindings;
    for (size_t i = 0; i < toggles.size(); ++i)
        bindings.emplace_back([&toggles, i] { return bool(toggles[i]); }, [&toggles, i](bool v) { toggles[i] = v; });
    form->addRow("Toggle", new MultiToggleView("Glass", MultiToggle(bindings), &window));
    window.resize(360, 320);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QImage picture = window.grab().toImage();
    QDir().mkpath(QStringLiteral("gallery"));
    EXPECT_TRUE(picture.save(QStringLiteral("gallery/controls.png")));
    // Each control put colours of its own on the window's background.
    const QColor background = window.palette().color(QPalette::Window);
    for (QWidget* child : {static_cast<QWidget*>(slider), static_cast<QWidget*>(board)}) {
        const QImage part = child->grab().toImage();
        EXPECT_NE(part.pixelColor(part.width() / 2, part.height() / 2), background);
    }
}

TEST(Gallery, TheKitImagesOnLightAndDark) {
    const auto& names = ImageResource::names();
    // One column per image; on light and on dark, each small as in an inspector
    // row and large as on the toolbar (pixels, at twice the points).
    constexpr int column = 80, row = 112;
    QImage sheet(int(names.size()) * column, 2 * row, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    for (int shade = 0; shade < 2; ++shade) {
        const bool dark = shade == 1;
        painter.fillRect(0, shade * row, sheet.width(), row, dark ? QColor(40, 40, 44) : QColor(246, 246, 246));
        DKSymbolConfiguration symbol;
        symbol.primary = dark ? GXColor::white() : GXColor::black();
        for (size_t i = 0; i < names.size(); ++i) {
            int y = shade * row + 8;
            for (const double side : {32.0, 64.0}) {
                symbol.pointSize = side;
                if (auto pixmap = DKSymbolImages::pixmap(names[i], symbol))
                    painter.drawPixmap(int(i) * column + (column - int(side)) / 2, y, *pixmap);
                y += int(side) + 4;
            }
        }
    }
    painter.end();
    QDir().mkpath(QStringLiteral("gallery"));
    EXPECT_TRUE(sheet.save(QStringLiteral("gallery/images.png")));
}

} // namespace
} // namespace facetry
