// Every control drawn offscreen into one picture, to look at as a person would:
// build/tests/gallery/controls.png; and the kit's named images in light and
// dark, small and large: build/tests/gallery/images.png.

#include "QtTestApplication.h"

#include <FacetryKit/ImageResources.h>

#include <FacetryKitViews/AssetThumbnailView.h>
#include <FacetryKitViews/ColorControlViews.h>
#include <FacetryKitViews/InspectorNumberField.h>
#include <FacetryKitViews/MixedValueViews.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <DKInterface/DKQtConversions.h>
#include <DKInterface/DKSymbolImages.h>

#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

namespace facetry {
namespace {

// Draws the kit's controls and named images offscreen and saves them as PNG files in a gallery
// folder under the working directory. The first test fills a form with controls whose bindings
// read and write local variables, shows the window, grabs it and saves the picture; the second
// paints the images straight onto a sheet, without widgets. The bindings refer to those locals and
// do not copy them, so the locals must be alive whenever a control draws. Little is checked by
// code, chiefly that the files could be saved and that two controls differ from the background;
// the rest is for the eye.
TEST(Gallery, EveryControlDrawsSomethingOfItsOwn) {
    std::vector<double> single = {42}, mixed = {10, 20}, angles = {0.5};
    std::optional<double> sliderValue = 0.3;
    std::vector<bool> toggles = {true, false};
    // Makes one binding per element, reading and writing it in place. The vector is captured by
    // reference and must outlive the bindings; the index is captured by value because the loop
    // changes it.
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
    // Two bindings with different values, 10 and 20, behind one field bring out its mixed state.
    form->addRow("Mixed", new InspectorNumberField(
                              "Y", std::nullopt, MultiNumericTextField(numbers(mixed), formatter), {1, 1, 0}, [] {}, {},
                              &window));
    // The value 0.3 lies between the red stop at 0 and the yellow one at 0.5.
    auto* slider =
        new ColorSliderView(dk::Binding<std::optional<double>>([&] { return sliderValue; },
                                                               [&](std::optional<double> v) { sliderValue = v; }),
                            {{0, QColor(Qt::red)}, {0.5, QColor(Qt::yellow)}, {1, QColor(Qt::blue)}}, &window);
    slider->setFixedWidth(224);
    form->addRow("Slider", slider);
    form->addRow("Dial", new CircularSliderView(numbers(angles), 14, 2, &window));
    auto* chips = new QWidget(&window);
    auto* chipRow = new QHBoxLayout(chips);
    // An opaque colour, a half-transparent one and no colour at all, the three cases a chip has to
    // tell apart.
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
    // Indexing a vector<bool> gives a proxy object, so the getter converts it to a plain bool. One
    // toggle is on and one off, which is the mixed case.
    for (size_t i = 0; i < toggles.size(); ++i)
        bindings.emplace_back([&toggles, i] { return bool(toggles[i]); }, [&toggles, i](bool v) { toggles[i] = v; });
    form->addRow("Toggle", new MultiToggleView("Glass", MultiToggle(bindings), &window));
    std::vector<int> modes = {1, 2};
    std::vector<dk::Binding<int>> selections;
    // The two selections differ, 1 and 2, so the picker has no single entry to show.
    for (size_t i = 0; i < modes.size(); ++i)
        selections.emplace_back([&modes, i] { return modes[i]; }, [&modes, i](int v) { modes[i] = v; });
    form->addRow("Picker", new MultiPickerView(MultiPicker<int>(selections,
                                                                [](const int& v) {
                                                                    return v == 1 ? std::string("Individual")
                                                                                  : std::string("Combined");
                                                                }),
                                               {{1, "Individual"}, {2, "Combined"}}, &window));

    // A property row as an inspector shows it: the kit's image before the title.
    auto* title = new QWidget(&window);
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(title);
    DKSymbolConfiguration symbol;
    symbol.pixelRatio = 2;
    // The image takes the palette's text colour, so that it matches the title beside it.
    symbol.primary = *DKGXColorFromQColor(window.palette().color(QPalette::WindowText));
    // The result is dereferenced at once, so the name must be one the kit provides.
    icon->setPixmap(*DKSymbolImages::pixmap("custom.image.shadow", symbol));
    titleRow->addWidget(icon);
    titleRow->addWidget(new QLabel(QStringLiteral("Shadow"), title));
    titleRow->addStretch();
    form->addRow("Row", title);

    // Asset thumbnails: one showing an SVG asset with a solid tint, one with no asset.
    auto composition = IconComposition::make();
    auto store = composition->assetStore();
    const std::string leaf = "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>"
                             "<path d='M32 6 C52 18 54 44 32 58 C10 44 12 18 32 6 Z' fill='black'/></svg>";
    // The asset is put into a local store, which is then handed back, so that the composition
    // knows Leaf.svg before a thumbnail looks it up.
    store.set(AssetName("Leaf.svg"), AssetFile(AssetFile::Data(leaf.begin(), leaf.end())));
    composition->setAssetStore(store);
    std::optional<AssetName> shown = AssetName("Leaf.svg"), none;
    IconFill tint = IconFill::solid(IconColor::sRGB(0.2, 0.6, 0.3, 1));
    auto* assets = new QWidget(&window);
    auto* assetRow = new QHBoxLayout(assets);
    assetRow->setContentsMargins(0, 0, 0, 0);
    // The loop runs over pointers, and each lambda copies its pointer. Each thumbnail therefore
    // stays bound to its own variable, `shown` or `none`, after the loop has moved on, while both
    // share one tint.
    for (auto* name : {&shown, &none}) {
        assetRow->addWidget(new AssetThumbnailView(
            AssetView(composition, {},
                      dk::Binding<std::optional<AssetName>>([name] { return *name; },
                                                            [name](std::optional<AssetName> n) { *name = n; }),
                      dk::Binding<IconFill>([&tint] { return tint; }, [&tint](IconFill f) { tint = f; }), std::nullopt,
                      {{48, 48}, 4}),
            false, assets));
    }
    assetRow->addStretch();
    form->addRow("Assets", assets);
    window.resize(360, 460);
    window.show();
    // Ends the test if the window never comes up, so that no picture is saved of a window that was
    // not shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QImage picture = window.grab().toImage();
    // Saving does not create folders, so the folder is made first; mkpath also succeeds when it is
    // there already.
    QDir().mkpath(QStringLiteral("gallery"));
    EXPECT_TRUE(picture.save(QStringLiteral("gallery/controls.png")));
    // Each control put colours of its own on the window's background.
    const QColor background = window.palette().color(QPalette::Window);
    // Each control is grabbed alone and judged by its centre pixel: for the 64 by 40 checkerboard
    // that is (32, 20) at a pixel ratio of 1. A control that painted nothing would show the
    // window's background there.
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
    // Two bands of 112 pixels, light above dark. A band holds 8 of margin, the small image of 32,
    // a gap of 4, the large one of 64 and 4 more below: 112 in all, so a change of sizes needs a
    // change of `row`.
    QImage sheet(int(names.size()) * column, 2 * row, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    for (int shade = 0; shade < 2; ++shade) {
        const bool dark = shade == 1;
        // A new QImage holds undefined pixels; the two fills together cover the whole sheet before
        // any image is drawn.
        painter.fillRect(0, shade * row, sheet.width(), row, dark ? QColor(40, 40, 44) : QColor(246, 246, 246));
        DKSymbolConfiguration symbol;
        symbol.primary = dark ? GXColor::white() : GXColor::black();
        for (size_t i = 0; i < names.size(); ++i) {
            int y = shade * row + 8;
            for (const double side : {32.0, 64.0}) {
                symbol.pointSize = side;
                // An image that yields no pixmap leaves its place blank and does not fail the
                // test.
                if (auto pixmap = DKSymbolImages::pixmap(names[i], symbol))
                    painter.drawPixmap(int(i) * column + (column - int(side)) / 2, y, *pixmap);
                // Moves on even when nothing was drawn, so the large images stay in line: y goes
                // from 8 to 44 within the band.
                y += int(side) + 4;
            }
        }
    }
    // Painting has to be finished before the sheet is saved.
    painter.end();
    QDir().mkpath(QStringLiteral("gallery"));
    EXPECT_TRUE(sheet.save(QStringLiteral("gallery/images.png")));
}

} // namespace
} // namespace facetry
