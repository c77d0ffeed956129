// The shared controls as widgets, driven by mouse and key events the way a
// person uses them, checked by the bound values and by pixels of their grabs.

#include "PixelProbes.h"
#include "QtTestApplication.h"

#include <FacetryKitViews/AssetThumbnailView.h>
#include <FacetryKitViews/ColorControlViews.h>
#include <FacetryKitViews/InspectorNumberField.h>
#include <FacetryKitViews/MixedValueViews.h>
#include <FacetryKitViews/ScrubModifier.h>
#include <FacetryKitViews/ShowingAlertOnThrow.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/SpecializationSlot.h>

#include <GXGraphics/GXImage.h>
#include <GXGraphics/GXImageCodecs.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace facetry {
namespace {

// Stands in for the members of a multiple selection: one stored number for each, which a control
// reaches through a binding of its own.
struct Numbers {
    std::vector<double> values;
    // The closures hold this object and an index, so assigning new values is fine, but the object
    // must stay in place and the vector must not shrink while the bindings are in use.
    std::vector<dk::Binding<double>> bindings() {
        std::vector<dk::Binding<double>> result;
        for (size_t i = 0; i < values.size(); ++i)
            result.emplace_back([this, i] { return values[i]; }, [this, i](double v) { values[i] = v; });
        return result;
    }
};

using testing::near;
using testing::pixel;
using testing::show;

class InspectorFields : public ::testing::Test {
protected:
    // Builds the field and a second line edit in the window. Call it once per test, since the
    // window can take one layout, and set the numbers first so that their count fixes the number
    // of bindings.
    InspectorNumberField* makeField(Numbers& numbers) {
        auto* row = new QHBoxLayout(&window);
        auto* field = new InspectorNumberField(
            QStringLiteral("X"), QStringLiteral("pt"),
            MultiNumericTextField(numbers.bindings(), NumberTextFormatter::expressionEvaluatingOneDecimal()), {1, 1, 0},
            [&numbers] { numbers.values.assign(numbers.values.size(), 0); }, [this] { ++submits; }, &window);
        row->addWidget(field);
        // Gives the keyboard focus somewhere to go, so that a test can make the field lose it.
        other = new QLineEdit(&window);
        row->addWidget(other);
        show(window);
        return field;
    }
    // Types over whatever the field shows.
    static void typeOver(InspectorNumberField* field, const char* text) {
        field->field()->setFocus(Qt::MouseFocusReason);
        // Selects everything, so the typed text replaces what is there. Nothing is committed here:
        // the caller decides between Return and leaving the field.
        QTest::keyClick(field->field(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field->field(), QString::fromUtf8(text));
    }

    // Declared before the window, which may still read them while it goes.
    Numbers numbers;
    QWidget window;
    QLineEdit* other = nullptr;
    // Counts the submit action, which separates a commit by Return from one by loss of focus.
    int submits = 0;
};

// The members keep their distance: both start at a fraction, become whole when the drag begins,
// and then move by the same amount.
TEST_F(InspectorFields, DraggingOverTheFieldScrubsEveryMemberByTheSameWholeAmount) {
    numbers.values = {10.6, 20.6};
    auto* field = makeField(numbers);
    QWidget* surface = field->fieldScrubber()->surface();
    const QPoint start = surface->rect().center();
    QTest::mousePress(surface, Qt::LeftButton, {}, start);
    // Within the dead zone nothing moves.
    QTest::mouseMove(surface, start + QPoint(3, 0));
    EXPECT_EQ(numbers.values, (std::vector<double>{10.6, 20.6}));
    QTest::mouseMove(surface, start + QPoint(6, 0));
    // Passing the dead zone starts the drag and rounds down, 10.6 to 10 and 20.6 to 20. The 6
    // points used to get there add nothing.
    EXPECT_EQ(numbers.values, (std::vector<double>{10, 20}));
    QTest::mouseMove(surface, start + QPoint(26, 0));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, start + QPoint(26, 0));
    // Distance counts from where the drag began: 26 - 6 = 20 points, one unit each, so 10 and 20
    // become 30 and 40.
    EXPECT_EQ(numbers.values, (std::vector<double>{30, 40}));
    // The drag's end hands the keyboard to the field; the arrow keys step from there.
    EXPECT_TRUE(field->field()->hasFocus());
    QTest::keyClick(field->field(), Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(field->field(), Qt::Key_Down);
    // Shift with Up adds 10 and Down alone takes 1 away: 30 + 10 - 1 = 39 and 40 + 10 - 1 = 49.
    EXPECT_EQ(numbers.values, (std::vector<double>{39, 49}));
}

TEST_F(InspectorFields, AnExpressionTypedIntoAMixedFieldMovesEachMemberAndJunkKeepsThem) {
    numbers.values = {10, 20};
    auto* field = makeField(numbers);
    // Members that differ have no common value to show, so the text is empty and the prompt says
    // so.
    EXPECT_EQ(field->field()->text(), QString());
    EXPECT_EQ(field->field()->prompt(), QStringLiteral("--"));

    typeOver(field, "+5");
    EXPECT_EQ(numbers.values, (std::vector<double>{10, 20})) << "nothing is written while typing";
    QTest::keyClick(field->field(), Qt::Key_Return);
    // A leading sign makes the entry relative, and it is worked out for each member: 10 + 5 and 20
    // + 5.
    EXPECT_EQ(numbers.values, (std::vector<double>{15, 25}));
    EXPECT_EQ(submits, 1);

    typeOver(field, "lots");
    QTest::keyClick(field->field(), Qt::Key_Return);
    // Text that does not evaluate leaves the members as they were, but Return still runs the
    // submit action, which makes the count 2.
    EXPECT_EQ(numbers.values, (std::vector<double>{15, 25}));

    // Leaving the field commits what was typed, without the submit action.
    typeOver(field, "7");
    other->setFocus(Qt::MouseFocusReason);
    // A plain number is absolute, so both members become 7 and the field is no longer mixed.
    EXPECT_EQ(numbers.values, (std::vector<double>{7, 7}));
    // One for +5 and one for the junk. Leaving the field wrote the 7 without adding a third.
    EXPECT_EQ(submits, 2);
    field->refresh();
    EXPECT_EQ(field->field()->text(), QStringLiteral("7"));
    EXPECT_EQ(field->field()->prompt(), QString());
}

TEST_F(InspectorFields, HoveringSwapsTheLabelForTheResetButtonAndFocusLightsTheWell) {
    numbers.values = {4};
    auto* field = makeField(numbers);
    EXPECT_FALSE(field->resetButton()->isVisible());
    // The hover is sent as an event, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(field, &enter);
    ASSERT_TRUE(field->resetButton()->isVisible());
    QTest::mouseClick(field->resetButton(), Qt::LeftButton);
    // The click runs the reset action given in makeField(), which sets the numbers to 0.
    EXPECT_EQ(numbers.values, (std::vector<double>{0}));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(field, &leave);
    EXPECT_FALSE(field->resetButton()->isVisible());

    // Moves the focus away first, so the idle colour is taken from a field that certainly does not
    // have it.
    other->setFocus(Qt::MouseFocusReason);
    const QPointF wellCorner(3.5, field->height() / 2.0);
    const QColor idle = pixel(*field, wellCorner);
    field->field()->setFocus(Qt::MouseFocusReason);
    const QColor focused = pixel(*field, wellCorner);
    EXPECT_NE(idle, focused);
    EXPECT_TRUE(near(focused, window.palette().color(QPalette::Base), 8)) << focused.name().toStdString();
}

// Begins without a value, sets one by pressing, drags past the end and then checks that a disabled
// slider ignores a click.
TEST(ColorSliderViewTest, DraggingTheTrackWritesTheValueAndTheKnobShowsTheGradientColour) {
    std::optional<double> value;
    QWidget window;
    auto* slider = new ColorSliderView(dk::Binding<std::optional<double>>([&] { return value; },
                                                                          [&](std::optional<double> v) { value = v; }),
                                       {{0, QColor(Qt::black)}, {1, QColor(Qt::red)}}, &window);
    // At this size the track runs from x 12 to x 212, half a height in from each side, so 200
    // points cover the range from 0 to 1.
    slider->setGeometry(0, 0, 224, 24);
    show(window);
    // No value: no knob, the track's own gradient shows at the middle.
    EXPECT_TRUE(near(pixel(*slider, {112, 12}), QColor(128, 0, 0), 30));

    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(62, 12));
    // (62 - 12) / 200 = 0.25. The press alone writes it.
    EXPECT_DOUBLE_EQ(*value, 0.25);
    QTest::mouseMove(slider, QPoint(300, 12));
    // The pointer is at 300, beyond the widget's right edge, and the value is held at the end of
    // the range.
    EXPECT_DOUBLE_EQ(*value, 1);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(300, 12));
    // The knob sits at the right end: red inside a white ring.
    EXPECT_TRUE(near(pixel(*slider, {212, 12}), QColor(Qt::red))) << pixel(*slider, {212, 12}).name().toStdString();
    EXPECT_TRUE(near(pixel(*slider, {212, 2}), QColor(Qt::white), 60)) << pixel(*slider, {212, 2}).name().toStdString();

    slider->setEnabled(false);
    // The click is at the left end of the track and would write 0 if the slider still took input.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_DOUBLE_EQ(*value, 1);
    // The grey cover hides the knob.
    EXPECT_TRUE(near(pixel(*slider, {212, 12}), QColor(159, 96, 96), 30))
        << pixel(*slider, {212, 12}).name().toStdString();
}

TEST(CircularSliderViewTest, AClickSetsEveryAngleAndTheKnobShowsOnlyWhenTheyAgree) {
    // Two different angles in radians, so the dial starts out mixed and draws no knob.
    Numbers angles{{0.25, 1.5}};
    QWidget window;
    // With a radius of 14 the centre is (14, 14), and the points used below are offsets from it.
    auto* dial = new CircularSliderView(angles.bindings(), 14, 2, &window);
    dial->move(0, 0);
    show(window);
    // Taken while the angles differ, so this is the bare track, to be compared with the knob
    // later.
    const QColor track = pixel(*dial, {14, 4});
    // Straight above the centre: 270 degrees, the knob appears there.
    QTest::mouseClick(dial, Qt::LeftButton, {}, QPoint(14, 2));
    // Angles begin at the right and grow clockwise on the screen, so straight up is three quarters
    // of a turn, 1.5 times pi.
    EXPECT_NEAR(angles.values[0], 1.5 * std::numbers::pi, 1e-9);
    EXPECT_NEAR(angles.values[1], 1.5 * std::numbers::pi, 1e-9);
    // The knob's centre lies 11 points from the dial's centre, hence y = 14 - 11 = 3.
    const QColor knob = pixel(*dial, {14, 14 - 11});
    EXPECT_FALSE(near(knob, track, 10)) << knob.name().toStdString();
    // A drag round to the right: 0 degrees.
    QTest::mousePress(dial, Qt::LeftButton, {}, QPoint(14, 2));
    QTest::mouseMove(dial, QPoint(27, 14));
    QTest::mouseRelease(dial, Qt::LeftButton, {}, QPoint(27, 14));
    EXPECT_NEAR(angles.values[0], 0, 1e-9);
    // The centre itself sets nothing.
    QTest::mouseClick(dial, Qt::LeftButton, {}, QPoint(14, 14));
    // The centre has no direction, so the click is ignored and the angle stays at the 0 from the
    // drag.
    EXPECT_NEAR(angles.values[1], 0, 1e-9);
}

TEST(CircularSliderViewTest, EachLookDrawsItsOwnTrackAndKnobFromItsStyle) {
    Numbers angles{{0}};
    QWidget window;
    window.setAutoFillBackground(true);
    auto* classic = new CircularSliderView(angles.bindings(), 14, 2, &window, CircularSliderStyle::classic());
    auto* newer = new CircularSliderView(angles.bindings(), 14, 2, &window, CircularSliderStyle::newer());
    // Each dial is 28 points wide, so moving this one by 40 keeps the two apart. Probes stay in
    // each dial's own coordinates.
    newer->move(40, 0);
    show(window);
    const QColor text = window.palette().color(QPalette::WindowText);
    // Classic: the knob is an accent disc 14 - (2 + 1) = 11 points right of the centre, on a base-coloured track.
    EXPECT_FALSE(near(pixel(*classic, {25, 14}), text, 40)) << pixel(*classic, {25, 14}).name().toStdString();
    EXPECT_TRUE(near(pixel(*classic, {14, 14}), window.palette().color(QPalette::Base), 4));
    // Newer: a bar in the text colour 14 - (2 + 3) = 9 points out, lying along the radius.
    EXPECT_TRUE(near(pixel(*newer, {23, 14}), text, 40)) << pixel(*newer, {23, 14}).name().toStdString();
    // A bar 6 long and 2 thin: it reaches 3 points along the radius, 1 across it.
    EXPECT_TRUE(near(pixel(*newer, {21, 14}), text, 60)) << pixel(*newer, {21, 14}).name().toStdString();
    // One pixel below the bar's row the colour is the same as at the dial's centre, so the bar is
    // thin across the radius.
    EXPECT_TRUE(near(pixel(*newer, {23, 15}), pixel(*newer, {14, 14}), 4))
        << pixel(*newer, {23, 15}).name().toStdString();
}

TEST(ColorChipViewTest, TranslucentColoursShowTheSplitAndMissingOnesTheDiagonal) {
    // At half opacity, red over black comes to (128, 0, 0) and over white to (255, 128, 128), the
    // two colours expected on either side of the diagonal.
    ColorChipView chip(GXColor::sRGB(1, 0, 0, 0.5), 4);
    chip.resize(40, 40);
    // Red over black above the diagonal, over white below it.
    EXPECT_TRUE(near(pixel(chip, {8, 8}), QColor(128, 0, 0), 12)) << pixel(chip, {8, 8}).name().toStdString();
    EXPECT_TRUE(near(pixel(chip, {32, 32}), QColor(255, 128, 128), 12)) << pixel(chip, {32, 32}).name().toStdString();
    chip.setColor(std::nullopt);
    EXPECT_TRUE(near(pixel(chip, {8, 8}), QColor(Qt::white), 6));
    // The one-point line is smoothed over two pixels.
    EXPECT_TRUE(near(pixel(chip, {19, 20}), QColor(255, 128, 128), 40)) << pixel(chip, {19, 20}).name().toStdString();
}

TEST(CheckerboardViewTest, TheGreysAreLevelsOfLightStartingWithASquareAtTheTopLeft) {
    // 100 x 50 with squares of 12: 4 rows of 8 cells, each 12.5 points square.
    CheckerboardView board(Checkerboard{12, 0.8, 0.5});
    board.resize(100, 50);
    // Linear 0.8 and 0.5 are sRGB 231 and 188: lighter than the code values 204 and 128.
    EXPECT_TRUE(near(pixel(board, {6, 6}), QColor(231, 231, 231), 3)) << pixel(board, {6, 6}).name().toStdString();
    EXPECT_TRUE(near(pixel(board, {19, 6}), QColor(188, 188, 188), 3)) << pixel(board, {19, 6}).name().toStdString();
    // The second cell of the second row: one step right and one down lead back to the first grey.
    EXPECT_TRUE(near(pixel(board, {19, 19}), QColor(231, 231, 231), 3));
    // The last cell, column 7 and row 3 counted from 0. 7 + 3 is even, so it has the first grey,
    // and the pattern fills the board to its corner.
    EXPECT_TRUE(near(pixel(board, {94, 44}), QColor(231, 231, 231), 3));
}

TEST(MixedValueViewsTest, TheSwitchShowsMultipleUntilAClickSetsEveryMember) {
    std::vector<bool> values = {true, false};
    std::vector<dk::Binding<bool>> bindings;
    // The element of a vector<bool> is a proxy, so the getter converts it to a real bool before
    // returning it.
    for (size_t i = 0; i < values.size(); ++i)
        bindings.emplace_back([&values, i] { return bool(values[i]); }, [&values, i](bool v) { values[i] = v; });
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* toggle = new MultiToggleView(QStringLiteral("Glass"), MultiToggle(bindings), &window);
    layout->addWidget(toggle);
    std::vector<int> picked = {1, 2};
    std::vector<dk::Binding<int>> selections;
    for (size_t i = 0; i < picked.size(); ++i)
        selections.emplace_back([&picked, i] { return picked[i]; }, [&picked, i](int v) { picked[i] = v; });
    auto* picker =
        new MultiPickerView(MultiPicker<int>(selections, [](const int& v) { return "Mode " + std::to_string(v); }),
                            {{1, "Mode 1"}, {2, "Mode 2"}}, &window);
    layout->addWidget(picker);
    show(window);

    EXPECT_TRUE(toggle->multipleLabel()->isVisible());
    EXPECT_EQ(toggle->toggle()->checkState(), Qt::PartiallyChecked);
    // A click on a mixed switch turns every member on, whichever state each one had.
    QTest::mouseClick(toggle->toggle(), Qt::LeftButton);
    EXPECT_EQ(values, (std::vector<bool>{true, true}));
    EXPECT_FALSE(toggle->multipleLabel()->isVisible());
    EXPECT_EQ(toggle->toggle()->checkState(), Qt::Checked);

    // An index of -1 is how a combo box shows no selection; it then displays the placeholder text.
    EXPECT_EQ(picker->picker()->currentIndex(), -1);
    EXPECT_EQ(picker->picker()->placeholderText(), QStringLiteral("Multiple"));
    // Emits the signal of a person's choice; setting the index from code would not send it. Row 1
    // holds the value 2.
    picker->picker()->activated(1);
    EXPECT_EQ(picked, (std::vector<int>{2, 2}));
    // Emitting the signal does not move the combo box by itself, so this text shows that the view
    // read the new value back from the members.
    EXPECT_EQ(picker->picker()->currentText(), QStringLiteral("Mode 2"));
}

TEST(ShowingAlertOnThrowTest, AThrownErrorShowsOKAndItsOptionsAndAnOptionRecoversWithItsIndex) {
    QWidget window;
    show(window);
    ShowingAlertOnThrow alerts(&window);
    std::vector<std::string> attempted;
    const auto option = [&](std::string title) {
        // The title is captured by value because the handler runs long after this call has
        // returned; the list is captured by reference so the test can read it.
        return DKError::RecoverOption{title, [&, title] {
                                          attempted.push_back(title);
                                          return true;
                                      }};
    };
    alerts.perform([&] {
        throw DKError::make("Missing “logo.svg”.", "", "Replace it.", {option("Replace"), option("Remove")});
    });
    ASSERT_NE(alerts.alert(), nullptr);
    QMessageBox* box = alerts.alert();
    EXPECT_EQ(box->text(), QStringLiteral("Missing “logo.svg”."));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Replace it."));
    QStringList titles;
    for (auto* button : box->buttons()) titles << button->text();
    // Looks the buttons up by title, since a message box orders its buttons by the platform's
    // habits.
    EXPECT_TRUE(titles.contains("OK") && titles.contains("Replace") && titles.contains("Remove"))
        << titles.join(",").toStdString();
    for (auto* button : box->buttons()) {
        if (button->text() == QStringLiteral("Remove")) button->click();
    }
    // One entry: the clicked option's own handler ran, and the other one did not.
    EXPECT_EQ(attempted, std::vector<std::string>{"Remove"});
    EXPECT_FALSE(alerts.presentedError());
}

// Writes a picture of one colour, 64 by 64 pixels with 4 bytes each, so a row takes 256 bytes, and
// returns its path.
std::string writePNG(const std::string& folder, const std::string& name, std::array<uint8_t, 4> rgba) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 64 * 64; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    const auto image = GXImage::makeWithBitmap(64, 64, 8, 64 * 4, GXColorSpace::sRGB(),
                                               {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, pixels);
    const std::string path = folder + "/" + name;
    DKFileManager::writeFile(path, GXImageEncodePNG(image));
    return path;
}

TEST(AssetThumbnailViewTest, DroppingAnImageReplacesTheLayersAssetAndShowsIt) {
    const std::string folder = makeTemporaryFolder("asset-drop");
    const std::string dropped = writePNG(folder, "Sun.png", {255, 200, 0, 255});
    const std::string second = writePNG(folder, "Moon.png", {0, 0, 255, 255});

    auto composition = IconComposition::make();
    // Two layers share one asset. The first is named after its file and the second is not, which
    // decides below which of them is renamed.
    auto group = IconComposition::Group::make("Group");
    auto named = IconComposition::Layer::make("Old");
    auto other = IconComposition::Layer::make("Custom");
    for (const auto& layer : {named, other}) {
        layer->setImageName(
            SpecializableProperty<std::optional<AssetName>>({{SpecializationSlot::base(), AssetName("Old.png")}},
                                                            std::nullopt));
    }
    group->appendLayers({named, other});
    composition->appendGroups({group});
    // The store is taken out, changed and set back. The composition gets the new asset from the
    // last of these steps.
    auto store = composition->assetStore();
    // The old asset holds the blue picture, so blue before the drop and yellow after it tell the
    // two states apart.
    store.set(AssetName("Old.png"), AssetFile(DKFileManager::contentsOfFile(second)));
    composition->setAssetStore(store);

    std::optional<AssetName> shown = AssetName("Old.png");
    AssetView model(composition, {named, other},
                    dk::Binding<std::optional<AssetName>>([&] { return shown; },
                                                          [&](std::optional<AssetName> n) { shown = n; }),
                    std::nullopt, std::nullopt, {{64, 64}, 2});
    QWidget window;
    auto* view = new AssetThumbnailView(model, false, &window);
    view->move(0, 0);
    show(window);
    EXPECT_TRUE(near(pixel(*view, {33, 33}), QColor(0, 0, 255), 4)) << pixel(*view, {33, 33}).name().toStdString();

    QMimeData data;
    // Two files are dropped, and the checks below expect the first one, Sun.png, to be taken.
    data.setUrls(
        {QUrl::fromLocalFile(QString::fromStdString(dropped)), QUrl::fromLocalFile(QString::fromStdString(second))});
    bool finished = false;
    view->setDropFinishedHandler([&] { finished = true; });
    // A drop comes after an enter, and the enter is what marks the view as a target, so the events
    // are sent in that order.
    QDragEnterEvent enter(QPoint(30, 30), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(view->isDropTarget());
    QDropEvent drop(QPointF(30, 30), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(view, &drop);
    view->waitForLoading();
    // Waiting for the load is not enough: the finished handler is reached through the event loop,
    // so events are processed until it has run.
    ASSERT_TRUE(processEventsUntil([&] { return finished; }));

    EXPECT_EQ(shown, AssetName("Sun.png"));
    // The layer called Old followed its asset Old.png and takes the new file's name. The layer
    // called Custom keeps the name it was given.
    EXPECT_EQ(named->name(), "Sun");
    EXPECT_EQ(other->name(), "Custom");
    EXPECT_TRUE(composition->assetStore()[AssetName("Sun.png")].has_value());
    // Replacing the layers' asset adds the new file to the store and leaves the old one there.
    EXPECT_TRUE(composition->assetStore()[AssetName("Old.png")].has_value());
    EXPECT_FALSE(view->isDropTarget());
    view->grab().save(QStringLiteral("gallery/asset-drop.png"));
    // The dropped picture shows in its own colour.
    const QColor centre = pixel(*view, {33, 33});
    EXPECT_TRUE(near(centre, QColor(255, 200, 0), 4)) << centre.name().toStdString();
    DKFileManager::removeItemIfPresent(folder);
}

} // namespace
} // namespace facetry
