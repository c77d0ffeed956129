// The application end to end, offscreen: packages open in windows showing their
// rendered icon, a value is edited through its binding (and the icon drawn
// again), undone, redone and saved, and broken packages are reported without
// anything being written.

#include "QtTestApplication.h"

#include "DesktopIconDocument.h"
#include "DocumentScene.h"
#include "FacetryApplication.h"
#include "IconDocumentWindow.h"

#include <FacetryKit/LazyKeyValueStore.h>
#include <FacetryKitViews/CompositionInspectorView.h>
#include <FacetryKitViews/ExportSheetView.h>
#include <FacetryKitViews/IconCanvasView.h>
#include <FacetryKitViews/InspectorNumberField.h>
#include <FacetryKitViews/SpecializablePropertyInspectorView.h>

#include <DKInterface/DKFilePanels.h>
#include <DKInterface/DKNumberField.h>
#include <DKInterface/DKRunLoopBridge.h>

#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/IconCompositionSnapshot.h>

#include <DKFoundation/DKFileManager.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <DKFoundation/UserDefaults.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>

namespace facetry {
namespace {

// Every file below a folder with its bytes, to show that nothing was written.
std::map<std::string, std::vector<uint8_t>> treeContents(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // A folder maps to an empty vector, so a folder that appears or vanishes makes two maps
        // differ just as a file does. Bytes and paths are what is compared: a file rewritten with
        // the same bytes still counts as unchanged.
        if (entry.is_regular_file())
            contents[entry.path().string()] = DKFileManager::contentsOfFile(entry.path().string());
        else contents[entry.path().string()] = {};
    }
    return contents;
}

// Each test gets a temporary folder, a test defaults domain and an application of its own. The
// usual path is to copy a fixture into the folder, launch its path, reach the window through
// windowOf, and compare the model, the widgets or grabbed pixels. Views refresh on the run loop
// and pictures come from a worker, so the model can be checked at once while what is shown has to
// be waited for.
class Application : public testing::Test {
protected:
    void SetUp() override {
        // Makes the file panels Qt widgets, which the tests find as the active modal widget and
        // drive as a QFileDialog.
        DKFilePanel::setUsesNativeDialogs(false);
        folder = makeTemporaryFolder("facetry-app");
    }
    void TearDown() override {
        // An alert is a top-level window of its own and can outlive the test body. Left open, it
        // could be taken for the alert of a later test, which searches the same list of top-level
        // widgets.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(widget)) widget->close();
        }
        DKFileManager::removeItemIfPresent(folder);
    }
    // Tests work on a copy, so saving leaves the fixture itself alone. The name in `as` also
    // decides what the window shows: "Work.icon" gives the title "Work".
    std::string copyFixture(const std::string& name, const std::string& as) {
        const std::string path = folder + "/" + as;
        DKFileManager::copyItem(std::string(FACETRY_FIXTURES_DIR) + "/" + name, path);
        return path;
    }
    // The cast is unchecked and the window is dereferenced: the document must already have its
    // window, and that window must be an IconDocumentWindow.
    static IconDocumentWindow& windowOf(const std::shared_ptr<DKDocument>& document) {
        return *static_cast<IconDocumentWindow*>(document->window());
    }
    // The index counts through the layers of all groups in flattened order. An index past the end
    // throws from at() instead of reading beyond the list.
    static std::shared_ptr<IconComposition::Layer> layer(const std::shared_ptr<DKDocument>& document, size_t index) {
        return std::static_pointer_cast<DesktopIconDocument>(document)->composition()->flattenedLayers().at(index);
    }
    // The window's grab at the centre of its rendered icon.
    static QColor iconCentre(IconDocumentWindow& window) {
        const QImage grab = window.grab().toImage();
        const QLabel* icon = window.iconView();
        // The label's centre is in logical points and the grab in device pixels, so it is scaled
        // by the grab's ratio. At a ratio of 2, the point (100, 50) reads the pixel (200, 100).
        const QPointF centre = QPointF(icon->mapTo(&window, icon->rect().center())) * grab.devicePixelRatio();
        return grab.pixelColor(centre.toPoint());
    }
    // The model holds a fraction where the inspector's field shows percent: 0.25 here is "25"
    // there. The base slot is read, without the values specialised for particular appearances.
    static double baseOpacity(const std::shared_ptr<IconComposition::Layer>& layer) {
        return layer->opacity().effectiveValue(SpecializationSlot::base());
    }
    // The window in front with the keyboard in `widget`, as after a click into it.
    static void focus(QWidget& window, QWidget* widget) {
        // The window has to be active first: hasFocus() stays false for a widget whose window is
        // not the active one.
        QApplication::setActiveWindow(&window);
        widget->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(widget->hasFocus());
    }
    // Selects the layer in the window and hands back the inspector's opacity
    // field, which shows percent; with the colour section focused it edits
    // what the preview shows.
    static DKNumberField* opacityField(IconDocumentWindow& window, size_t layerIndex) {
        // The selection is changed in a local copy and written back through the binding, the way
        // the window's own views change it, so the inspector follows.
        auto selection = window.selectionBinding().value();
        const auto layer = Application::layer(window.iconDocument(), layerIndex);
        selection.setMembers({SelectableIconMember::layer(layer)});
        window.selectionBinding().setValue(selection);
        SpecializablePropertyInspectorView* rows = window.inspector()->inspector(CopyablePropertyType::opacity);
        // Null reaches the caller when the inspector has no opacity rows, or no such field in
        // them. Callers check the result before they type into it.
        if (!rows) return nullptr;
        auto* field = descendantWidget<InspectorNumberField>(*rows, QStringLiteral("opacity"));
        return field ? field->field() : nullptr;
    }
    // Types `text` over what a field shows, as after selecting it all.
    static void typeOver(DKNumberField* field, const char* text) {
        // With all text selected, the first key replaces it. The result is still a draft: the
        // caller commits it with Return or by moving the focus away.
        field->selectAll();
        QTest::keyClicks(field, QString::fromUtf8(text));
    }
    // Lets the run loop turn until the window has shown what the model holds.
    static void settle() {
        // The condition is never met, so the wait runs to its limit instead of ending early. This
        // gives the coalesced refresh, which runs once per run-loop pass, its turn.
        processEventsUntil([] { return false; }, 10);
    }
    // Settles once the canvas and the side panel's icon have shown their pictures:
    // the asset tiles draw their thumbnails only after the canvas's first one.
    static void settlePictures(IconDocumentWindow& window) {
        // Both halves are needed. Before the first paint the canvas may not be drawing because it
        // has not asked yet, and after the first picture a newer one may still be on its way.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return window.canvas()->iconRenderCount() > 0 && !window.canvas()->isDrawing(); },
                            20000));
        // The tiles are released by the canvas's first picture, so they need further turns of the
        // loop to draw their thumbnails.
        settle();
    }
    // The list is returned by value, so a reference to one of its elements lasts no longer than
    // the expression that calls this. Keep a copy of the shared pointer to hold on to a document.
    std::vector<std::shared_ptr<DKDocument>> documents() { return application.documentController().documents(); }
    // Opens, at the ideal window size, a package of one group whose layers each
    // show a square of their own colour, under the asset names given.
    IconDocumentWindow& openSquares(const std::string& package,
                                    const std::vector<std::pair<std::string, QColor>>& squares) {
        const std::string path = folder + "/" + package;
        std::string layers;
        // The package folder does not exist yet; this makes it together with the Assets folder
        // inside it.
        DKFileManager::createDirectory(path + "/Assets", true);
        for (const auto& [name, colour] : squares) {
            // QColor::name() gives the #rrggbb form that SVG accepts as a fill: QColor(0, 255,
            // 255) becomes "#00ffff".
            const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\"><rect "
                                    "width=\"200\" height=\"200\" fill=\"" +
                                    colour.name().toStdString() + "\"/></svg>";
            DKFileManager::writeFile(path + "/Assets/" + name, svg);
            // A comma goes before each entry but the first, which keeps the JSON list valid. The
            // name is pasted in as it stands, both as a file name and as JSON text, so it must
            // hold no slash, quote or backslash.
            layers += std::string(layers.empty() ? "" : ",") + "{\"name\": \"" + name + "\", \"image-name\": \"" +
                      name + "\"}";
        }
        DKFileManager::writeFile(path + "/icon.json",
                                 "{\"groups\": [{\"name\": \"Squares\", \"layers\": [" + layers + "]}]}");
        // An EXPECT, because the ASSERT macros return without a value and this function has to
        // return a reference.
        EXPECT_EQ(application.launch({path}), 1u);
        auto& window = windowOf(documents().back());
        // A fixed size makes the column layout, and with it which tiles are in view, independent
        // of the screen the test runs on.
        window.resize(1560, 960);
        settlePictures(window);
        return window;
    }
    // Opens the fixture and puts the keyboard in the opacity field of its second
    // layer (base opacity 0.25).
    void openWithOpacityFieldFocused() {
        // Fills the four members below, which stay empty in tests that do not call this. Index 1
        // is the second layer in flattened order, the one whose field starts at "25".
        application.launch({copyFixture("all-properties.icon", "Work.icon")});
        work = documents().front();
        workWindow = &windowOf(work);
        target = layer(work, 1);
        field = opacityField(*workWindow, 1);
        ASSERT_NE(field, nullptr);
        focus(*workWindow, field);
    }

    // These are declared before the application and so are destroyed after it: the document and
    // the layer held here live on until the application is gone. The plain pointers own nothing
    // and are valid while the window is open.
    std::shared_ptr<DKDocument> work;
    IconDocumentWindow* workWindow = nullptr;
    std::shared_ptr<IconComposition::Layer> target;
    DKNumberField* field = nullptr;

    std::string folder;
    // Members are built in the order they are declared and destroyed in reverse, so the bridge
    // turns the model's run loop for the application's whole life.
    DKRunLoopBridge bridge;
    // A domain of its own keeps the tests' recent documents and settings apart from those of the
    // real application.
    DKUserDefaults defaults{"com.tessaly.FacetryAppTest"};
    // Takes the defaults by reference, so they have to be declared above it.
    FacetryApplication application{defaults};
};

// launch returns how many of the given paths were opened, which is why one package gives 1 here
// and broken ones give 0 further down.
TEST_F(Application, APackageOpensInAWindowShowingItsAssetImages) {
    const std::string path = copyFixture("all-properties.icon", "Work.icon");
    ASSERT_EQ(application.launch({path}), 1u);
    auto document = application.documentController().documents().front();
    auto& window = windowOf(document);
    EXPECT_TRUE(window.isVisible());
    // "[*]" is Qt's placeholder for the modified mark. windowTitle() returns the raw string, so
    // the placeholder is seen here whether or not the document is edited.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Work[*]"));
    EXPECT_FALSE(window.isWindowModified());

    // The SVG asset is drawn, once its tile shows after the canvas's picture: a black square.
    settlePictures(window);
    // A tile's object name is "asset:" followed by the asset's file name, which is how the tests
    // find it.
    auto* logo = window.findChild<QLabel*>(QStringLiteral("asset:logo.svg"));
    ASSERT_NE(logo, nullptr);
    const QImage picture = logo->pixmap().toImage();
    ASSERT_FALSE(picture.isNull());
    // The centre is taken from the picture's own size, so the probe holds at whatever scale the
    // thumbnail was drawn.
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::black));
    // Bytes that are no image show the asset's name instead.
    auto* badge = window.findChild<QLabel*>(QStringLiteral("asset:badge.png"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), QStringLiteral("badge.png"));

    // Opening it again brings the same window forward.
    EXPECT_EQ(application.documentController().openDocument(path), document);
    // The same document came back and the list did not grow, so opening a path twice neither reads
    // it into a second document nor adds a window.
    EXPECT_EQ(application.documentController().documents().size(), 1u);
}

TEST_F(Application, AssetTilesDrawTheirThumbnailsOnlyOnceTheCanvasHasShownItsPicture) {
    // The canvas's picture is the one a person waits for: nothing else is drawn before it.
    application.launch({copyFixture("all-properties.icon", "Work.icon")});
    auto& window = windowOf(application.documentController().documents().front());
    const auto* logo = window.findChild<QLabel*>(QStringLiteral("asset:logo.svg"));
    ASSERT_NE(logo, nullptr);
    // Counts the polls made before the picture arrived, to prove further down that the check
    // inside the wait really ran.
    int turnsBeforeThePicture = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // This comes before the thumbnail check on purpose: once the canvas has its picture
            // the tile is free to draw, so a thumbnail seen on that turn is no failure.
            if (window.canvas()->iconRenderCount() > 0) return true;
            ++turnsBeforeThePicture;
            EXPECT_TRUE(logo->pixmap().isNull()) << "a thumbnail before the canvas's picture";
            return false;
        },
        20000));
    // Had the picture been there at the first poll, the wait would have succeeded without checking
    // a single thumbnail. Zero turns therefore fails the test instead of passing it for nothing.
    EXPECT_GT(turnsBeforeThePicture, 0);
    // Then the tile in view draws it.
    settlePictures(window);
    EXPECT_FALSE(logo->pixmap().isNull());
}

TEST_F(Application, FiveAssetTilesWrapWithinTheContentColumnAndShowTheirImages) {
    // Five layers, each showing a square of its own colour.
    const std::map<std::string, QColor> colours{{"cyan.svg", QColor(0, 255, 255)},
                                                {"blue.svg", QColor(0, 0, 255)},
                                                {"green.svg", QColor(0, 255, 0)},
                                                {"red.svg", QColor(255, 0, 0)},
                                                {"yellow.svg", QColor(255, 255, 0)}};
    // The map hands its entries over sorted by name: blue, cyan, green, red, yellow. The loops
    // below walk the same map, so the tile at each index belongs to the colour at that index.
    auto& window = openSquares("Five.icon", {colours.begin(), colours.end()});

    const QWidget* box = nullptr;
    std::vector<const QLabel*> tiles;
    for (const auto& [name, colour] : colours) {
        const auto* tile = window.findChild<QLabel*>(QString::fromStdString("asset:" + name));
        ASSERT_NE(tile, nullptr) << name;
        tiles.push_back(tile);
        // Overwritten on each pass with the same widget, since the tiles share one box.
        box = tile->parentWidget();
    }
    // The tiles stay inside the box's margins, and the box inside the column.
    const auto* column = window.findChild<QScrollArea*>();
    ASSERT_NE(column, nullptr);
    // The box is placed in the viewport's coordinates, as the column shows it. QRect::right() is
    // left + width - 1, hence the - 1 below: a box 300 wide at 0 in a viewport of 300 ends at 299
    // and just fits. The vertical position is not checked, because the column scrolls that way.
    const QRect columnRect(box->mapTo(column->viewport(), QPoint()), box->size());
    EXPECT_GE(columnRect.left(), 0);
    EXPECT_LE(columnRect.right(), column->viewport()->width() - 1);
    // Tiles of one row share their y, and a set drops duplicates, so its size is the number of
    // rows.
    std::set<int> rows;
    for (const QLabel* tile : tiles) {
        EXPECT_TRUE(box->contentsRect().contains(tile->geometry())) << tile->objectName().toStdString();
        rows.insert(tile->y());
    }
    // Five tiles need 5 × 64 = 320 points before any spacing is added.
    EXPECT_GE(rows.size(), 2u) << "five tiles of 64 points do not fit one row of the narrowest column";

    // Each tile shows its own image where it sits: a probe at its centre.
    const QImage grab = window.grab().toImage();
    std::size_t index = 0;
    for (const auto& [name, colour] : colours) {
        const QLabel* tile = tiles[index++];
        const QPointF centre = QPointF(tile->mapTo(&window, tile->rect().center())) * grab.devicePixelRatio();
        const QColor seen = grab.pixelColor(centre.toPoint());
        // A tolerance of 8 per channel, since colours do not come back exactly from the window's
        // 8-bit wide-gamut pictures, while the five colours differ from each other by 255 in at
        // least one channel.
        EXPECT_NEAR(seen.red(), colour.red(), 8) << name;
        EXPECT_NEAR(seen.green(), colour.green(), 8) << name;
        EXPECT_NEAR(seen.blue(), colour.blue(), 8) << name;
    }
}

TEST_F(Application, AnAssetTileIsDrawnWhenItFirstShowsNotWhenThePackageOpens) {
    // More tiles than the column shows at once.
    std::vector<std::pair<std::string, QColor>> squares;
    // Counting from 1000 gives every name four digits, so sorting by text and by number agree: the
    // 120 names run from 1000 to 1119, the two looked up below.
    for (int i = 0; i < 120; ++i)
        squares.emplace_back("square " + std::to_string(1000 + i) + ".svg", QColor(0, 255, 0));
    auto& window = openSquares("Many.icon", squares);

    const auto* first = window.findChild<QLabel*>(QStringLiteral("asset:square 1000.svg"));
    auto* last = window.findChild<QLabel*>(QStringLiteral("asset:square 1119.svg"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_FALSE(first->pixmap().isNull()) << "a tile in view is drawn";
    EXPECT_TRUE(last->pixmap().isNull()) << "a tile out of view waits";
    // An undrawn tile already has its final size. Otherwise the tiles would move as thumbnails
    // arrive, and which of them are in view would change with them.
    EXPECT_EQ(last->size(), first->size()) << "and takes its thumbnail's room meanwhile";

    // Scrolled into view, it shows its image.
    auto* column = window.findChild<QScrollArea*>();
    ASSERT_NE(column, nullptr);
    // Scrolling brings the tile into view, and the turns of the loop after it let the tile be
    // painted, which is when it draws its image.
    column->ensureWidgetVisible(last);
    settle();
    const QImage picture = last->pixmap().toImage();
    ASSERT_FALSE(picture.isNull());
    // Green through the window's 8-bit wide-gamut pictures: pure green comes back with red 3.
    const QColor seen = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    EXPECT_NEAR(seen.red(), 0, 3);
    EXPECT_NEAR(seen.green(), 255, 1);
    EXPECT_NEAR(seen.blue(), 0, 1);
}

TEST_F(Application, ANewWindowOpensAtTheIdealSizeWithinTheScreen) {
    struct Case {
        QSize available;
        QSize expected;
    };
    // Each side is the smaller of the ideal 1560 × 960 and what the screen offers, taken
    // separately: 1600 × 900 keeps the ideal width of 1560 but gives up height to 900, and 1366 ×
    // 768 is filled completely.
    const Case cases[] = {
        {{1920, 1200}, {1560, 960}},
        {{1600, 900}, {1560, 900}},
        {{1366, 768}, {1366, 768}},
    };
    for (const auto& c : cases) EXPECT_EQ(DocumentScene::windowSize(c.available), c.expected);

    // Launching without paths opens one untitled document, so there is a window to measure.
    application.launch({});
    QWidget* window = documents().front()->window();
    // Compared with the actual screen's free area, since the size of the screen the test runs on
    // is not fixed.
    EXPECT_EQ(window->size(), DocumentScene::windowSize(window->screen()->availableGeometry().size()));
}

TEST_F(Application, TheCanvasShowsItsIconBeforeTheSidePanelsIconIsDrawn) {
    // Pictures are drawn one at a time: the side panel's icon is only asked for once the
    // window has painted, when the canvas has asked for its own, which comes first.
    application.launch({copyFixture("all-properties.icon", "Work.icon")});
    auto& window = windowOf(application.documentController().documents().front());
    // True straight after launch although no drawing need be running: the state also covers an
    // icon that waits for the window's first paint.
    EXPECT_TRUE(window.isDrawingIcon());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.iconView()->pixmap().isNull(); }, 20000));
    // At the moment the side panel's icon is there, the canvas must already have shown a picture.
    // A count of 0 would mean the side panel had been served first.
    EXPECT_GE(window.canvas()->iconRenderCount(), 1);
}

TEST_F(Application, TheWindowShowsTheRenderedIconAndRendersItAgainAfterAnEdit) {
    application.launch({copyFixture("all-properties.icon", "Work.icon")});
    auto document = application.documentController().documents().front();
    auto& window = windowOf(document);
    const QColor windowBackground = window.palette().color(QPalette::Window);
    // Red and green stay below 100 while the required blue is passed in: 100 while the logo
    // darkens the plate, 220 once the plate is bare.
    const auto isPlateBlue = [](const QColor& c, int atLeast) {
        return c.blue() >= atLeast && c.red() < 100 && c.green() < 100;
    };

    // The icon is drawn on a worker: it shows once the drawing has come back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isDrawingIcon(); }, 20000));
    // The drawing has been handed back; this turn lets the label repaint before the window is
    // grabbed.
    QCoreApplication::processEvents();
    // The blue plate shows through the glass logo at the centre, darkened by it.
    const QColor before = iconCentre(window);
    // Shows that an icon covers the spot at all. The differences in blue and red are added up: a
    // pixel of (30, 30, 150) on a background of 240 in each channel gives 90 + 210 = 300, well
    // above 120.
    EXPECT_GT(std::abs(before.blue() - windowBackground.blue()) + std::abs(before.red() - windowBackground.red()), 120)
        << before.name().toStdString();
    EXPECT_TRUE(isPlateBlue(before, 100)) << before.name().toStdString();

    // With the logo's opacity at zero the plate alone is left at the centre.
    DKNumberField* logo = opacityField(window, 0);
    ASSERT_NE(logo, nullptr);
    typeOver(logo, "0");
    QTest::keyClick(logo, Qt::Key_Return);
    // The model is checked before any pixels, so a failed commit shows up here and not as a
    // timeout of the wait below.
    ASSERT_DOUBLE_EQ(baseOpacity(layer(document, 0)), 0);
    // Every poll grabs the window anew, which paints it. The centre keeps its old colour until the
    // worker's new picture has been delivered, so the wait ends on a change of colour.
    ASSERT_TRUE(QTest::qWaitFor([&] { return iconCentre(window) != before; }, 20000));
    const QColor after = iconCentre(window);
    EXPECT_TRUE(isPlateBlue(after, 220)) << after.name().toStdString();
    // Both readings could pass their own threshold and still lie close together, so the gain in
    // blue is checked too: 150 before and 230 after is a gain of 80.
    EXPECT_GT(after.blue() - before.blue(), 60);
}

TEST_F(Application, TheCanvasAtTheCentreShowsTheLiveIconZoomedAndFollowsAnEdit) {
    application.launch({copyFixture("all-properties.icon", "Work.icon")});
    auto document = application.documentController().documents().front();
    auto& window = windowOf(document);
    IconCanvasView* canvas = window.canvas();
    ASSERT_TRUE(canvas);
    const auto canvasCentre = [&] {
        // The centre is measured in the grab's own pixels, so it needs no scaling by the device
        // pixel ratio.
        const QImage grab = canvas->grab().toImage();
        return grab.pixelColor(QPoint(grab.width() / 2, grab.height() / 2));
    };
    const auto isPlateBlue = [](const QColor& c, int atLeast) {
        return c.blue() >= atLeast && c.red() < 100 && c.green() < 100;
    };
    // Paints (which hands the canvas what changed), then waits for the worker's picture.
    const auto drawn = [&] {
        canvas->grab();
        // Waiting for the pool finishes the work, and processing events delivers the picture on
        // the main thread. A drawing that was waiting may start after that, so one turn need not
        // be enough; the limit of 20 makes a canvas that keeps drawing fail instead of hanging the
        // test.
        for (int turn = 0; turn < 20 && canvas->isDrawing(); ++turn) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
        return !canvas->isDrawing();
    };
    ASSERT_TRUE(drawn());
    const QColor before = canvasCentre();
    EXPECT_TRUE(isPlateBlue(before, 100)) << before.name().toStdString();

    // At 200 % the centre still shows the icon; the opacity edit reaches the canvas too.
    canvas->setZoomLevel(2);
    DKNumberField* logo = opacityField(window, 0);
    ASSERT_NE(logo, nullptr);
    typeOver(logo, "0");
    QTest::keyClick(logo, Qt::Key_Return);
    // The edit reaches the views through the coalesced refresh. It has to run before drawn()
    // paints, or the canvas could be asked for a picture before it knows of the change.
    settle();
    ASSERT_TRUE(drawn());
    // Setting CANVAS_WINDOW_SHOT to a file path keeps a picture of the window for looking at. It
    // has no part in the checks.
    if (const char* path = std::getenv("CANVAS_WINDOW_SHOT")) window.grab().save(path);
    EXPECT_TRUE(isPlateBlue(canvasCentre(), 220)) << canvasCentre().name().toStdString();
    EXPECT_GT(canvasCentre().blue() - before.blue(), 60);
}

TEST_F(Application, AnEditThroughItsBindingUndoesRedoesAndSavesAPackageThatReadsBackEqual) {
    const std::string path = copyFixture("all-properties.icon", "Work.icon");
    application.launch({path});
    auto document = application.documentController().documents().front();
    auto& window = windowOf(document);
    // Hides the fixture's member of the same name, which this test leaves empty because it opens
    // the package itself.
    auto target = layer(document, 1);
    DKNumberField* editor = opacityField(window, 1);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("25"));

    // The user steps the value up once, by one percent.
    focus(window, editor);
    // One step is one percent in the field, so 25 becomes 26 and the model goes from 0.25 to 0.26
    // without Return being pressed.
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(baseOpacity(target), 0.26);
    // The burst's undo step closes once the edits have paused.
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->undoManager().groupingLevel() == 0; }, 5000));
    // The step is closed by now: the wait above saw the grouping level return to 0. Undoing
    // earlier would meet a group that is still open.
    EXPECT_TRUE(window.isWindowModified());
    QAction* undo = window.undoActions().undoAction();
    QAction* redo = window.undoActions().redoAction();
    EXPECT_TRUE(undo->isEnabled());

    undo->trigger();
    EXPECT_DOUBLE_EQ(baseOpacity(target), 0.25);
    // The model has changed as soon as the action returns, but the field follows with the next
    // refresh, so its text is waited for.
    EXPECT_TRUE(processEventsUntil([&] { return editor->text() == QStringLiteral("25"); }));
    // Undo leads back to the state on disk, so the document counts as unedited again, not as
    // edited twice.
    EXPECT_FALSE(window.isWindowModified());
    redo->trigger();
    EXPECT_DOUBLE_EQ(baseOpacity(target), 0.26);
    EXPECT_TRUE(processEventsUntil([&] { return editor->text() == QStringLiteral("26"); }));

    // The document already has a path, so this writes to it without a save panel; no dialog is
    // prepared here, unlike for an untitled document.
    ASSERT_TRUE(application.documentController().saveDocument(document, &window));
    EXPECT_FALSE(window.isWindowModified());
    // Reads the package from disk into a separate composition, so the comparison is with what was
    // written and not with what is in memory.
    const auto reread = createFromFilePath<IconComposition>(path);
    EXPECT_EQ(reread->snapshot(), std::static_pointer_cast<DesktopIconDocument>(document)->composition()->snapshot());
    EXPECT_DOUBLE_EQ(baseOpacity(reread->flattenedLayers().at(1)), 0.26);
    // The other layer's specialisations came through untouched.
    EXPECT_EQ(reread->flattenedLayers().at(0)->opacity(), layer(document, 0)->opacity());
}

TEST_F(Application, ABrokenPackageIsReportedWithTheReadersMessageAndNothingIsWritten) {
    for (const char* fixture : {"broken-not-json.icon", "broken-groups-null.icon", "broken-manifest-name.icon",
                                "broken-manifest-directory.icon", "broken-asset-name.icon", "broken-assets-file.icon",
                                "broken-language.icon", "broken-orphan-variant.icon"}) {
        SCOPED_TRACE(fixture);
        // A name per fixture, such as "Broken-broken-not-json.icon", lets the check on the alert's
        // text tell which package it speaks of.
        const std::string path = copyFixture(fixture, std::string("Broken-") + fixture);
        std::string expected;
        try {
            // The reader is called directly to learn its own message, which the alert must then
            // repeat. Should the fixture read without an error, FAIL() ends the whole test.
            createFromFilePath<IconComposition>(path);
            FAIL() << "the fixture reads";
        } catch (const DKError& error) {
            expected = error.localizedDescription();
        }
        // Taken after the direct read and before the launch, so the comparison at the end covers
        // what the application does. Packages from earlier rounds are still in the folder and are
        // compared along with this one.
        const auto before = treeContents(folder);

        EXPECT_EQ(application.launch({path}), 0u);
        QMessageBox* alert = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Hidden boxes are skipped: one dismissed in an earlier round may still be in the list
            // of top-level widgets.
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) alert = box;
        }
        ASSERT_NE(alert, nullptr);
        // The alert says which package failed, then what the reader found.
        EXPECT_EQ(alert->text().toStdString(),
                  std::string("The document \u201CBroken-") + fixture + "\u201D could not be opened.");
        // rfind with position 0 can match at the very start and nowhere else, so this asks whether
        // the text begins with the reader's message. More text may follow it.
        EXPECT_EQ(alert->informativeText().toStdString().rfind(expected, 0), 0u)
            << alert->informativeText().toStdString();
        alert->buttons().front()->click();
        // Gives the dismissed alert time to go away before the next round looks for its own.
        processEventsUntil([] { return false; }, 3);

        EXPECT_TRUE(application.documentController().documents().empty());
        EXPECT_TRUE(application.documentController().recentDocumentPaths().empty());
        EXPECT_EQ(treeContents(folder), before);
    }
}

TEST_F(Application, APathWithNoPackageIsReportedAndOpensNothing) {
    // A plain file where a package folder is expected; the other path below does not exist at all.
    DKFileManager::writeFile(folder + "/plain.icon", std::string_view("not a folder"));
    std::vector<DKError> shown;
    // Collects the errors in place of showing alerts, so nothing has to be dismissed.
    application.documentController().setErrorPresenter([&](const DKError& error, QWidget*) { shown.push_back(error); });
    EXPECT_EQ(application.launch({folder + "/missing.icon", folder + "/plain.icon"}), 0u);
    // One error for each path, in the order given: the failure of the first path does not keep the
    // second from being tried.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].localizedDescription(), "The document \u201Cmissing.icon\u201D could not be opened.");
    EXPECT_EQ(shown[1].localizedDescription(), "The document \u201Cplain.icon\u201D could not be opened.");
    // A plain file has no icon.json inside it, so it is reported like a package that lacks its
    // manifest.
    EXPECT_EQ(shown[1].localizedFailureReason(), "Missing required \u201Cicon.json\u201D file.");
}

TEST_F(Application, ANewDocumentIsSavedAsAPackageThroughTheSavePanel) {
    ASSERT_EQ(application.launch({}), 1u);
    auto document = application.documentController().documents().front();
    EXPECT_EQ(document->displayName(), "Icon");
    const std::string path = folder + "/Fresh.icon";
    // saveDocument does not return while its modal panel is open. The timer is set beforehand and
    // fires inside the panel's own event loop, where the panel is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // The name is given without an extension, and the path checked below ends in "Fresh.icon":
        // the extension is added on saving.
        dialog->selectFile(QString::fromStdString(folder + "/Fresh"));
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    ASSERT_TRUE(application.documentController().saveDocument(document, document->window()));
    EXPECT_EQ(document->filePath(), path);
    EXPECT_EQ(document->window()->windowTitle(), QStringLiteral("Fresh[*]"));
    EXPECT_TRUE(DKFileManager::fileExists(path + "/icon.json"));
    // The template's colours are finer than the manifest's five decimals, so the
    // saved form is what must come back.
    EXPECT_EQ(createFromFilePath<IconComposition>(path)->snapshot().manifestData(),
              std::static_pointer_cast<DesktopIconDocument>(document)->composition()->snapshot().manifestData());
    EXPECT_EQ(application.documentController().recentDocumentPaths(), std::vector<std::string>{path});
}

TEST_F(Application, TypingAPercentageIntoAnOpacityFieldSetsItOnceCommitted) {
    openWithOpacityFieldFocused();

    // With a decimal, to show that the field is not limited to whole percents: 50.5 is stored as
    // 0.505.
    typeOver(field, "50.5");
    // What is typed is a draft: nothing is written on the way through "5", "50" and "50.".
    EXPECT_DOUBLE_EQ(baseOpacity(target), 0.25);
    EXPECT_FALSE(work->isDocumentEdited());
    // The model changing meanwhile leaves the draft under the cursor alone.
    layer(work, 0)->setOpacity(SpecializableProperty<double>(0.1));
    // The edit to the other layer makes the window refresh. Without this turn of the loop the
    // check below would pass before the refresh could have touched the draft.
    settle();
    EXPECT_EQ(field->text(), QStringLiteral("50.5"));

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(baseOpacity(target), 0.505);
    EXPECT_EQ(field->text(), QStringLiteral("50.5"));
    // The commit wrote to the selected layer and left the value set on the other one as it was.
    EXPECT_DOUBLE_EQ(baseOpacity(layer(work, 0)), 0.1);

    // Leaving the field commits too.
    typeOver(field, "75");
    // Any other widget that takes the keyboard would do; the inspector's combo box is one at hand
    // in the same window.
    focus(*workWindow, descendantWidget<QComboBox>(*workWindow->inspector()));
    EXPECT_DOUBLE_EQ(baseOpacity(target), 0.75);
}

TEST_F(Application, CtrlZUndoesTheDocumentOnceTheFieldsTypingIsCommitted) {
    openWithOpacityFieldFocused();
    // Edits close together share one undo step, which closes once they pause. Without the wait,
    // Ctrl+Z would come while that step is still open.
    const auto stepClosed = [&] {
        return QTest::qWaitFor([&] { return work->undoManager().groupingLevel() == 0; }, 5000);
    };

    typeOver(field, "50");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(stepClosed());
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(baseOpacity(target), 0.25);
    // The single step is undone and the document is back at what was read from disk.
    EXPECT_FALSE(work->isDocumentEdited());
    EXPECT_TRUE(processEventsUntil([&] { return field->text() == QStringLiteral("25"); }));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(baseOpacity(target), 0.5);
    EXPECT_TRUE(processEventsUntil([&] { return field->text() == QStringLiteral("50"); }));

    // While a draft is typed the keys undo the typing, as in any text field,
    // and the document is left alone until the field shows its value again.
    typeOver(field, "90");
    // The field has a draft now, so the key goes to its text. The document's last step, 0.25 to
    // 0.5, has to survive this.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(field->text(), QStringLiteral("90"));
    EXPECT_DOUBLE_EQ(baseOpacity(target), 0.5);
    // How many presses take the typing back depends on how the field groups its own undo steps, so
    // up to three more are allowed. The draft is tested before each press, because one press too
    // many would already undo the document.
    for (int presses = 0; field->hasDraft() && presses < 3; ++presses)
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_FALSE(field->hasDraft());
    EXPECT_EQ(field->text(), QStringLiteral("50"));
    EXPECT_DOUBLE_EQ(baseOpacity(target), 0.5);
    // The same key as before, but with the draft gone it reaches the document and undoes the
    // committed 50.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(baseOpacity(target), 0.25);
}

TEST_F(Application, FileOpenOpensAPackageChosenInThePanelAndEntersOrdinaryFolders) {
    // Opens an untitled window, whose File menu the test needs to reach the Open command.
    application.launch({});
    const std::string path = copyFixture("all-properties.icon", "Work.icon");
    DKFileManager::createDirectory(folder + "/Drafts", false);
    auto& window = *static_cast<DKDocumentWindow*>(documents().front()->window());
    // The timer fires inside the panel's event loop, which trigger() below enters and leaves only
    // when the panel has closed. That also keeps the captured references valid.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(QString::fromStdString(folder));
        // An ordinary folder is entered when its name is confirmed, and ".." leads back out. A
        // package is a folder on disk too, but confirming its name has to choose it as a document.
        typeNameAndReturn(*dialog, QStringLiteral("Drafts"));
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), folder + "/Drafts");
        typeNameAndReturn(*dialog, QStringLiteral(".."));
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), folder);
        typeNameAndReturn(*dialog, QStringLiteral("Work.icon"));
        // A panel still open here has entered the package instead.
        if (dialog->isVisible()) {
            // The panel has to be closed even on failure, or trigger() would not return and the
            // test would hang.
            ADD_FAILURE() << "the panel stayed open in " << dialog->directory().absolutePath().toStdString();
            dialog->reject();
        }
    });
    window.fileAction(QStringLiteral("Open"))->trigger();
    // The untitled document stays open beside the package, which therefore comes second in the
    // list.
    ASSERT_EQ(documents().size(), 2u);
    EXPECT_EQ(documents()[1]->filePath(), path);
    EXPECT_EQ(documents()[1]->window()->windowTitle(), QStringLiteral("Work[*]"));
}

TEST_F(Application, SaveAsOverAnExistingPackageAsksFirstAndReplacesItInPlace) {
    const std::string existing = copyFixture("all-properties.icon", "Work.icon");
    application.launch({});
    auto document = documents().front();
    auto& window = *static_cast<DKDocumentWindow*>(document->window());
    // Runs one Save As from start to end: types a name into the panel, gives `answer` to the
    // question that follows, and records the question's text in `asked`. It returns when the panel
    // has closed.
    const auto saveAs = [&](const char* typed, const QString& answer, std::vector<std::string>& asked) {
        QTimer::singleShot(0, [&, typed, answer] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(QString::fromStdString(folder));
            // Has to be arranged before the name is confirmed, because the question opens while
            // that Return key is still being handled.
            answerQuestions({answer}, &asked);
            typeNameAndReturn(*dialog, QString::fromUtf8(typed));
            // After "Cancel" the panel may still be open; it is closed here so that the menu
            // command returns.
            if (dialog->isVisible()) dialog->reject();
        });
        window.fileAction(QStringLiteral("Save As"))->trigger();
    };
    const std::string question = "\u201CWork.icon\u201D already exists. Do you want to replace it?";
    const auto before = treeContents(folder);
    // Both spellings lead to the same question, so the extension is completed before the check for
    // an existing package.
    for (const char* typed : {"Work", "Work.icon"}) {
        SCOPED_TRACE(typed);
        std::vector<std::string> asked;
        saveAs(typed, QStringLiteral("Cancel"), asked);
        EXPECT_EQ(asked, std::vector<std::string>{question});
        // A cancelled Save As leaves the document untitled, not tied to the path it was refused.
        EXPECT_EQ(document->filePath(), std::nullopt);
        EXPECT_EQ(treeContents(folder), before);
    }

    std::vector<std::string> asked;
    saveAs("Work.icon", QStringLiteral("Replace"), asked);
    EXPECT_EQ(asked, std::vector<std::string>{question});
    EXPECT_EQ(document->filePath(), existing);
    // The package is a folder, so a save could also have ended up inside it under the same name.
    // This shows that the folder itself was replaced.
    EXPECT_FALSE(DKFileManager::fileExists(existing + "/Work.icon"));
    EXPECT_EQ(createFromFilePath<IconComposition>(existing)->snapshot().manifestData(),
              std::static_pointer_cast<DesktopIconDocument>(document)->composition()->snapshot().manifestData());
}

TEST_F(Application, CtrlQAsksAboutUnsavedChangesBeforeClosingTheWindows) {
    const std::string path = copyFixture("all-properties.icon", "Work.icon");
    application.launch({path});
    auto document = documents().front();
    auto& window = windowOf(document);
    DKNumberField* badge = opacityField(window, 1);
    ASSERT_NE(badge, nullptr);
    focus(window, badge);
    typeOver(badge, "50");
    QTest::keyClick(badge, Qt::Key_Return);
    ASSERT_TRUE(document->isDocumentEdited());
    // The edit lives in memory so far, so this is the package without it, and it is what "Don’t
    // Save" has to leave behind.
    const auto before = treeContents(folder);

    QApplication::setActiveWindow(&window);
    std::vector<std::string> asked;
    // Arranged before the key is pressed, since the question is modal and is answered while the
    // key event is still being handled.
    answerQuestions({QStringLiteral("Cancel")}, &asked);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked,
              std::vector<std::string>{"Do you want to save the changes made to the document \u201CWork\u201D?"});
    EXPECT_EQ(documents().size(), 1u);
    EXPECT_TRUE(window.isVisible());

    // Closing destroys the window and leaves the reference dangling. The QPointer turns null at
    // that moment and can be asked safely afterwards.
    QPointer<QWidget> closing = &window;
    // The question took the activation away from the window, so it is made active again for the
    // shortcut to reach it.
    QApplication::setActiveWindow(&window);
    answerQuestions({QStringLiteral("Don\u2019t Save")});
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(documents().empty());
    // The document leaves the list at once, while the window may be deleted later from the event
    // loop, hence the wait.
    EXPECT_TRUE(processEventsUntil([&] { return closing.isNull(); }));
    EXPECT_EQ(treeContents(folder), before);
}

TEST(DocumentScene, TheDisplayNameIsTheFileNameWithoutItsLastExtension) {
    // The last extension is what goes: "Alpha.Beta.icon" keeps its first dot and gives
    // "Alpha.Beta". A leading dot starts a name and not an extension, so ".hidden" stays whole,
    // and a document without a path is called "Icon".
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "Icon"},
        {"/work/Sample.icon", "Sample"},
        {"/work/App Icon.icon", "App Icon"},
        {"/work/Alpha.Beta.icon", "Alpha.Beta"},
        {"/work/Plain", "Plain"},
        {"/work/.hidden", ".hidden"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(DocumentScene::displayName(path), name) << path.value_or("none");
}

TEST_F(Application, EveryWindowReadsItsDocumentsDisplayName) {
    application.launch({});
    // Two untitled documents share the name "Icon"; no number tells them apart.
    application.documentController().newDocument();
    application.launch({copyFixture("all-properties.icon", "Alpha.Beta.icon")});
    ASSERT_EQ(documents().size(), 3u);
    const std::pair<size_t, const char*> expected[] = {{0, "Icon"}, {1, "Icon"}, {2, "Alpha.Beta"}};
    for (const auto& [index, name] : expected) {
        auto& window = windowOf(documents()[index]);
        EXPECT_EQ(window.environment().documentDisplayName, name);
        EXPECT_EQ(window.windowTitle(), QString::fromUtf8(name) + QStringLiteral("[*]"));
        // The window's toolbars show icons without titles.
        EXPECT_EQ(window.toolButtonStyle(), Qt::ToolButtonIconOnly);
    }

    // Saving the untitled document names its window after the file.
    auto untitled = documents()[0];
    // Saves directly, without the panel. The name and the title are compared right after it, so
    // both have to follow the save without waiting for a refresh.
    untitled->saveTo(folder + "/Saved.icon");
    EXPECT_EQ(windowOf(untitled).environment().documentDisplayName, "Saved");
    EXPECT_EQ(windowOf(untitled).windowTitle(), QStringLiteral("Saved[*]"));
}

TEST_F(Application, ExportShowsTheExportSheetForADocumentWithAPlatform) {
    application.launch({copyFixture("all-properties.icon", "Work.icon")});
    auto& window = windowOf(documents().front());
    QAction* exportAction = window.commands().exportAction();
    // The File menu holds the very action the commands own, so enabling or disabling it in one
    // place shows in the other.
    EXPECT_EQ(window.fileAction(QStringLiteral("Export")), exportAction);
    EXPECT_EQ(exportAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+E")));
    ASSERT_TRUE(exportAction->isEnabled());
    exportAction->trigger();
    // The window hands its sheet out as a plain QDialog; the cast is null when there is no sheet
    // or it is of another kind.
    auto* sheet = dynamic_cast<ExportSheetView*>(window.exportSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // The folder is named after the document's display name: "Work" gives "Work Exports".
    EXPECT_EQ(sheet->model().folderName(), "Work Exports");
    sheet->cancelButton()->click();
    // The window keeps the sheet in a QPointer, which becomes null when the sheet is deleted. That
    // can happen after the click returns, so it is waited for.
    EXPECT_TRUE(processEventsUntil([&] { return window.exportSheet() == nullptr; }));

    // A document that targets no platform has nothing to export.
    std::static_pointer_cast<DesktopIconDocument>(documents().front())
        ->composition()
        ->setSupportedPlatforms(SupportedPlatforms(SupportedPlatforms::Squares::makeUnique(false, false),
                                                   SupportedPlatforms::Circles::makeUnique(false)));
    // Brings the commands up to date at once, without waiting for the window's refresh.
    window.commands().update();
    EXPECT_FALSE(exportAction->isEnabled());
}

// Files the application reads for itself, damaged or made to hurt: a package still
// opens in its window, one line says what was ignored, and the file stays as it was.
TEST_F(Application, HostileApplicationFilesStillOpenTheWindowAndAreLeftAsTheyWere) {
    // The parent folders are made first, because nothing may have been saved there yet.
    const auto write = [](const std::string& path, const std::string& text) {
        DKFileManager::createDirectory(std::filesystem::path(path).parent_path().string(), true);
        DKFileManager::writeFile(path, text);
    };
    const auto makePipe = [](const std::string& path) {
        DKFileManager::createDirectory(std::filesystem::path(path).parent_path().string(), true);
        // Opening a pipe for reading normally blocks until something opens it for writing, and
        // nothing here does. A launch that simply opened the file would not come back.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    };
    struct Case {
        const char* name;
        bool defaultsFile; // else the window's saved frame
        std::function<void(const std::string& path)> make;
    };
    // Each case damages one file: the user defaults, or the saved state of the window about to
    // open. The huge ones hold 2 << 20 = 2,097,152 characters.
    const Case cases[] = {
        {"defaults nested 100,000 deep", true,
         [&](const std::string& path) {
             write(path, "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
         }},
        {"huge defaults", true,
         [&](const std::string& path) { write(path, "{\"a\":\"" + std::string(std::size_t(2) << 20, 'x') + "\"}"); }},
        {"defaults that are a pipe", true, makePipe},
        {"defaults through a link", true,
         [&](const std::string& path) {
             // What the link points to is well-formed, so it is the link itself that gets the file
             // ignored, not its content.
             write(path + ".real", R"({"recent-documents": []})");
             std::filesystem::create_symlink(path + ".real", path);
         }},
        {"defaults of the wrong type", true, [&](const std::string& path) { write(path, R"(["recent-documents"])"); }},
        {"truncated defaults", true, [&](const std::string& path) { write(path, R"({"recent-documents": ["/a)"); }},
        {"a frame nested 100,000 deep", false,
         [&](const std::string& path) { write(path, std::string(100000, '[') + std::string(100000, ']')); }},
        {"a huge frame", false,
         [&](const std::string& path) { write(path, "\"" + std::string(std::size_t(2) << 20, 'x') + "\""); }},
        {"a frame that is a pipe", false, makePipe},
        {"a truncated frame", false, [&](const std::string& path) { write(path, R"({"frame": [1, 2, 3)"); }},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each round: a package that is already open would bring its window
        // forward, and the count of documents would not grow.
        const std::string package = copyFixture("all-properties.icon", "Hostile" + std::to_string(index++) + ".icon");
        // A window's saved state is filed under "Document " and the package's path. The path is
        // resolved first, so that links in the temporary folder's path do not lead to another key.
        const std::string path = c.defaultsFile
                                     ? defaults.filePath()
                                     : application.windowStates().filePath(
                                           "Document " + std::filesystem::weakly_canonical(package).string());
        DKFileManager::removeItemIfPresent(path);
        // Defaults once loaded stay in memory. Forgetting them makes the launch read the file that
        // is put there next.
        dk::UserDefaults::forgetLoadedDomains();
        c.make(path);
        struct stat info {};
        // lstat describes a link itself and not its target, so links and pipes both count as not
        // regular. Their bytes are not read here: reading the pipe would block.
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        const bool regular = S_ISREG(info.st_mode);
        const std::vector<uint8_t> before = regular ? DKFileManager::contentsOfFile(path) : std::vector<uint8_t>{};

        // Windows from earlier rounds stay open, so the new one is counted from here.
        const size_t open = documents().size();
        ::testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        application.launch({package});
        // The time is printed for information and has no limit to meet.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        settle();
        const std::string logged = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(documents().size(), open + 1);
        EXPECT_TRUE(windowOf(documents().back()).isVisible());
        const std::string expected = c.defaultsFile ? "Ignoring the user defaults in"
                                                    : "Ignoring the saved state of a window";
        size_t lines = 0;
        // Counts the occurrences by searching on from one character past the last hit. Exactly one
        // is wanted: none would hide the problem, and more would repeat it.
        for (size_t at = logged.find(expected); at != std::string::npos; at = logged.find(expected, at + 1)) ++lines;
        EXPECT_EQ(lines, 1u) << logged;
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        // Fails if the pipe or the link was replaced by an ordinary file, which comparing bytes
        // would not show for these cases.
        EXPECT_EQ(S_ISREG(info.st_mode), regular);
        if (regular) EXPECT_EQ(DKFileManager::contentsOfFile(path), before);
        std::cout << "  " << c.name << ": the window opened in " << seconds << " s\n";
        DKFileManager::removeItemIfPresent(path);
    }
    // Keeps the last damaged defaults from staying in memory for the tests that follow.
    dk::UserDefaults::forgetLoadedDomains();
}

TEST(ApplicationIdentity, DefaultsAndWindowStateLiveUnderTheBundleIdentifier) {
    // The identity belongs to the whole process, which other tests share, so it is remembered here
    // and put back at the end.
    const QString declared = QGuiApplication::desktopFileName(), name = QGuiApplication::applicationName();
    FacetryApplication::declareIdentity();
    DKUserDefaults& defaults = DKUserDefaults::standard();
    EXPECT_EQ(defaults.domain(), "com.tessaly.Facetry");
    // XDG_CONFIG_HOME must be set where the tests run, as must XDG_STATE_HOME below: a std::string
    // cannot be made from the null that getenv returns for a missing variable.
    EXPECT_EQ(defaults.filePath(), std::string(std::getenv("XDG_CONFIG_HOME")) + "/facetry/com.tessaly.Facetry.json");
    {
        // In a block of its own, so the application is gone before the identity is restored.
        FacetryApplication facetry(defaults);
        EXPECT_EQ(facetry.windowStates().folderPath(),
                  std::string(std::getenv("XDG_STATE_HOME")) + "/com.tessaly.Facetry/WindowState");
    }
    // The documents' window state too, once the store asks whose it is (the process's
    // store itself is made once, by whichever window came first).
    EXPECT_EQ(LazyKeyValueStore::bundleIdentifier(), "com.tessaly.Facetry");
    // Dereferences the identifier, which relies on the identity declared above.
    EXPECT_EQ(LazyKeyValueStore::defaultFileLocation(*LazyKeyValueStore::bundleIdentifier()),
              std::string(std::getenv("XDG_STATE_HOME")) + "/com.tessaly.Facetry/StateSaving.json");
    QGuiApplication::setDesktopFileName(declared);
    QGuiApplication::setApplicationName(name);
}

} // namespace
} // namespace facetry
