// The controls under and above the canvas as widgets, in a test window beside
// a canvas that renders the window's configuration: the rendition bar and its
// tint popover, the light dial, the background chooser and the grid item,
// driven by mouse events and checked by the window's values and by pixels.

#include "PixelProbes.h"
#include "QtTestApplication.h"

#include "../../tests/KitTestSupport.h"

#include <FacetryKitViews/BackgroundChooserView.h>
#include <FacetryKitViews/ColorControlViews.h>
#include <FacetryKitViews/IconCanvasView.h>
#include <FacetryKitViews/IconColorViews.h>
#include <FacetryKitViews/RenditionBarView.h>
#include <FacetryKitViews/ShowingAlertOnThrow.h>
#include <FacetryKitViews/ToolbarControlViews.h>

#include <FacetryKit/LumaformConfiguration.h>

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>

namespace facetry {
namespace {

using testing::drawnPixel;
using testing::near;
using testing::pixel;
using testing::show;

// HSL lightness, the mean of the strongest and weakest channel on a scale of 0 to 255: (230, 20,
// 20) gives 125. The light and dark checks below ask for a gap of more than 60 on this scale,
// which leaves room for differences in shading.
int lightness(const QColor& color) { return color.lightness(); }

// Gives the colour as #rrggbb, for the messages of failed pixel checks.
std::string name(const QColor& color) { return color.name().toStdString(); }

// A document window's worth of state and a test window holding the controls.
struct Window {
    // The one copy of the state. Controls write it through binding() and the canvas reads it
    // through a closure, so a test can check a click here without asking any widget.
    RenderingConfiguration configuration = initialViewerState();
    bool showGrid = false;
    AppIconGridStyle gridStyle = AppIconGridStyle::light;
    std::shared_ptr<IconComposition> composition = IconComposition::make();
    // Declared after the configuration and the composition, so it is destroyed before them: the
    // child widgets hold closures that read both through this object.
    QWidget window;
    // Null until makeCanvas() is called; tests that need no canvas leave it so. The layout it is
    // added to hands it to the window, which deletes it.
    IconCanvasView* canvas = nullptr;

    // The canvas as the window shows it: the composition under the window's configuration.
    IconCanvasView* makeCanvas() {
        // Both closures look the values up at each call, so a changed configuration needs a
        // repaint and not a new canvas.
        canvas = new IconCanvasView([this] { return composition; }, [this] { return configuration; });
        // A fixed size puts the centre at (80, 80), the point the tests probe.
        canvas->setFixedSize(160, 160);
        return canvas;
    }

    // Sets the platform, rendition and preview size explicitly, so that the tests start from a
    // known light icon whatever the initial viewer state holds.
    Window() {
        configuration.unvalidatedPlatform = Platform::Pocketa;
        configuration.unvalidatedRendition = Rendition::lightColor;
        configuration.previewSize = RasterSize::square(128, 1);
        composition->setSupportedPlatforms(SupportedPlatforms::defaultValue());
        composition->setFill(SpecializableProperty<IconFill>(IconFill::automatic()));
    }
    // The setter replaces the whole configuration and then asks the canvas to redraw. Whether
    // there is a canvas is looked up at the time of the write, so binding() may be called before
    // or after makeCanvas().
    dk::Binding<RenderingConfiguration> binding() {
        return {[this] { return configuration; },
                [this](RenderingConfiguration c) {
                    configuration = std::move(c);
                    if (canvas) canvas->setNeedsUpdate();
                }};
    }
};

// Starts with light selected, clicks dark and compares canvas pixels from before and after. It
// then moves the pointer over the titles, and last switches to a platform that offers fewer
// appearances.
TEST(RenditionBarView, ClickingTheDarkTileMakesTheCanvasPaintDarkAndTitlesFollow) {
    Window w;
    auto* column = new QVBoxLayout(&w.window);
    column->addWidget(w.makeCanvas(), 0, Qt::AlignHCenter);
    // The bar reads and writes the window's configuration through the binding, so a click on a
    // tile reaches the canvas without the two widgets knowing each other.
    auto* view =
        new RenditionBarView(std::make_unique<RenditionBar>(w.composition, RasterSize::square(128, 1), w.binding()),
                             &w.window);
    column->addWidget(view);
    w.window.resize(520, 320);
    show(w.window);

    // The tile lookups give null for a tile the bar does not have, as the end of this test shows,
    // so these stop the test before the pointers are used.
    ASSERT_TRUE(view->platformTile(Platform::Pocketa));
    ASSERT_TRUE(view->platformTile(Platform::Wristal));
    ASSERT_TRUE(view->appearanceTile(Appearance::tinted));
    EXPECT_EQ(view->appearanceTitle(Appearance::light)->text(), "Default");
    // With no pointer over the bar, the selected appearance has the visible title and the others
    // are transparent.
    EXPECT_EQ(view->appearanceTitle(Appearance::light)->opacity(), 1);
    EXPECT_EQ(view->appearanceTitle(Appearance::dark)->opacity(), 0);
    EXPECT_LT(view->platformTile(Platform::Pocketa)->x(), view->appearanceTile(Appearance::light)->x());

    // The tiles show the icon light and dark side by side.
    const QPoint middle(24, 24);
    const QColor lightTile = drawnPixel(*view->appearanceTile(Appearance::light), middle);
    const QColor darkTile = drawnPixel(*view->appearanceTile(Appearance::dark), middle);
    EXPECT_GT(lightness(lightTile), lightness(darkTile) + 60) << name(lightTile) << " " << name(darkTile);

    // Has to be read before the click, since the click repaints the same canvas.
    const QColor before = drawnPixel(*w.canvas, {80, 80});
    QTest::mouseClick(view->appearanceTile(Appearance::dark), Qt::LeftButton, {}, middle);
    EXPECT_EQ(w.configuration.unvalidatedRendition, Rendition::darkColor);
    const QColor after = drawnPixel(*w.canvas, {80, 80});
    EXPECT_GT(lightness(before), lightness(after) + 60) << name(before) << " " << name(after);
    // The tile and the canvas draw the same dark rendition at different sizes, so their colours
    // are compared with a tolerance of 30 and not for equality.
    EXPECT_TRUE(near(after, darkTile, 30)) << name(after) << " " << name(darkTile);
    // Titles follow the pointer over a tile, its title and a little room above and below.
    view->pointerMoved(std::nullopt);
    // No pointer position means the titles fall back to the selection, which the click has moved
    // from light to dark.
    EXPECT_EQ(view->appearanceTitle(Appearance::dark)->opacity(), 1);
    EXPECT_EQ(view->appearanceTitle(Appearance::light)->opacity(), 0);
    // The probe points below are built from geometry(), so they are in the coordinates of the
    // widget that holds the tiles and titles, not in those of a tile.
    const QRect lightTitle = view->appearanceTitle(Appearance::light)->geometry();
    // The second and third probes bracket the upper edge of the hover area: 15 points above the
    // title still counts, 25 does not. The last one lies 2 points left of the tile and shows that
    // the extra room does not extend sideways.
    const struct {
        QPoint at;
        bool overLight;
    } probes[] = {{view->appearanceTile(Appearance::light)->geometry().center(), true},
                  {{lightTitle.center().x(), lightTitle.top() - 15}, true},
                  {{lightTitle.center().x(), lightTitle.top() - 25}, false},
                  {{view->appearanceTile(Appearance::light)->geometry().left() - 2, lightTitle.bottom() + 4}, false}};
    for (const auto& probe : probes) {
        view->pointerMoved(probe.at);
        EXPECT_EQ(view->appearanceTitle(Appearance::light)->opacity(), probe.overLight ? 1 : 0)
            << probe.at.x() << "," << probe.at.y();
        // Dark is the selection, so its title gives way while the pointer is over light and comes
        // back as soon as the pointer leaves.
        EXPECT_EQ(view->appearanceTitle(Appearance::dark)->opacity(), probe.overLight ? 0 : 1);
    }
    view->pointerMoved(std::nullopt);

    // The watch allows light alone: its appearance tiles go, and the size follows the platform.
    QTest::mouseClick(view->platformTile(Platform::Wristal), Qt::LeftButton, {}, middle);
    EXPECT_EQ(w.configuration.unvalidatedPlatform, Platform::Wristal);
    // The rendition was dark until this click. Changing the platform has to move it to one the new
    // platform allows.
    EXPECT_EQ(w.configuration.unvalidatedRendition, Rendition::lightColor);
    EXPECT_FALSE(view->appearanceTile(Appearance::dark));
}

// Follows one path from title to configuration: the click selects the clear rendition, moving the
// slider turns clear into tint, and the dark button changes the lightness while keeping the tint.
TEST(RenditionBarView, TheTintedTitleOpensThePopoverWhoseStrengthSliderTintsTheIcon) {
    Window w;
    auto* column = new QVBoxLayout(&w.window);
    auto* view =
        new RenditionBarView(std::make_unique<RenditionBar>(w.composition, RasterSize::square(128, 1), w.binding()),
                             &w.window);
    column->addWidget(view);
    w.window.resize(520, 140);
    show(w.window);

    auto* title = view->appearanceTitle(Appearance::tinted);
    // Light is selected and the pointer is elsewhere, so the tinted title would be transparent.
    // Setting its opacity stands in for the hover that shows it.
    title->setOpacity(1);
    QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
    // The title's click selects the appearance as well as opening the popover, and it begins
    // without a tint. That is why the switch below is still off.
    EXPECT_EQ(w.configuration.unvalidatedRendition, Rendition::lightClear);
    ASSERT_TRUE(view->tintedOptionsPopover());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->tintedOptionsPopover()));
    EXPECT_TRUE(view->lightButton()->isChecked());
    EXPECT_FALSE(view->tintedSwitch()->isChecked());
    // The tinted appearance is selected now, yet its title stays hidden while the popover is open.
    EXPECT_EQ(view->appearanceTitle(Appearance::tinted)->opacity(), 0);

    // Dragging the strength slider from its left end to three quarters along.
    ColorSliderView* strength = view->strengthSlider();
    const int y = strength->height() / 2;
    // The press lands 2 points from the left end. The value checked below is the one left by the
    // move and the release.
    QTest::mousePress(strength, Qt::LeftButton, {}, {2, y});
    QTest::mouseMove(strength, {strength->width() * 3 / 4, y});
    QTest::mouseRelease(strength, Qt::LeftButton, {}, {strength->width() * 3 / 4, y});
    EXPECT_EQ(w.configuration.unvalidatedRendition, Rendition::lightTint);
    // Three quarters along is not stored as 0.75: the alpha has to land between 0.25 and 0.6. The
    // bounds are wide so that the slider's insets do not matter.
    EXPECT_LT(w.configuration.tintAlpha, 0.6);
    EXPECT_GT(w.configuration.tintAlpha, 0.25);
    EXPECT_TRUE(view->tintedSwitch()->isChecked());
    // The bar remembers the last rendition used for each appearance, and the tinted entry has to
    // follow the slider from clear to tint.
    EXPECT_EQ(view->bar().recentRenditions().at(Appearance::tinted), Rendition::lightTint);
    // The slider's gradient runs from the tint towards white.
    EXPECT_GT(lightness(pixel(*strength, QPointF(strength->width() - 4, y))),
              lightness(pixel(*strength, QPointF(4, y))));

    QTest::mouseClick(view->darkButton(), Qt::LeftButton);
    EXPECT_EQ(w.configuration.unvalidatedRendition, Rendition::darkTint);
    // Closes the popover's widget directly, to show that the bar's own flag follows the widget and
    // does not stay set.
    view->tintedOptionsPopover()->close();
    EXPECT_FALSE(view->bar().showsTintedOptionsPopover());
    // The tile keeps the rendition chosen in the popover after the popover has closed.
    EXPECT_EQ(view->bar().tileRendition(Appearance::tinted), Rendition::darkTint);
}

// Puts a counting renderer in place of the real one and compares three numbers: models taken on
// the main thread, pictures drawn from them, and tiles painted. Tiles that show the same
// configuration share one picture, so renders are fewer than tiles.
TEST(RenditionBarView, EditsWithinAFrameRenderEachTileOnce) {
    Window w;
    // The render models taken on the main thread, and the pictures drawn from them.
    int renders = 0;
    // Atomic because the drawings may run on worker threads. The render count is a plain int since
    // it changes on the main thread, which the renderer checks.
    std::atomic<int> drawn = 0;
    // Rendering has two stages: this call takes the model on the main thread, and the drawing it
    // returns makes the picture later. Counting both shows whether either stage is repeated.
    const TileRenderer counting = [&](lmf::IconLayer&, const ShownPictureMemory&,
                                      const std::shared_ptr<IconComposition>&, const RenderingConfiguration&) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++renders;
        // The drawing holds a reference to a counter on the test's stack, so it has to be over
        // before the test returns. The waits on drawingsDone() see to that.
        return WorkerDrawing::Drawing([&drawn] {
            ++drawn;
            // A plain red picture looks the same at any scale, so a tile that shows it can be
            // recognised by its centre pixel.
            QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::red);
            return std::optional<QImage>(image);
        });
    };
    auto* column = new QVBoxLayout(&w.window);
    auto* view =
        new RenditionBarView(std::make_unique<RenditionBar>(w.composition, RasterSize::square(128, 1), w.binding()),
                             &w.window, counting);
    column->addWidget(view);
    w.window.resize(520, 140);
    show(w.window);
    // The tiles that paint in a frame.
    struct Painted : QObject {
        // A set, so a tile that paints several times in a frame counts once.
        std::set<QObject*> tiles;
        // Returning false lets the event go on to the tile, which still paints as usual.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) tiles.insert(watched);
            return false;
        }
    } painted;
    std::vector<RenditionTileView*> tiles;
    for (const Platform platform : view->bar().platforms())
        if (auto* tile = view->platformTile(platform)) tiles.push_back(tile);
    for (const Appearance appearance : view->bar().appearances())
        if (auto* tile = view->appearanceTile(appearance)) tiles.push_back(tile);
    // Installed after the window is shown, so the paints of the first exposure are not required
    // for the counts; frame() clears the set in any case.
    for (auto* tile : tiles) tile->installEventFilter(&painted);
    // Waits with the event loop running, so that finished drawings can be delivered, for 20
    // seconds at most. It gives false if a tile is still drawing by then.
    const auto drawingsDone = [&] {
        return QTest::qWaitFor(
            [&] { return std::none_of(tiles.begin(), tiles.end(), [](auto* tile) { return tile->isDrawing(); }); },
            20000);
    };
    // One frame as the test sees it: reset the counts, paint each tile at once, then wait for the
    // drawings. repaint() is used because update() would leave the time of painting to the event
    // loop.
    const auto frame = [&] {
        renders = 0;
        drawn = 0;
        painted.tiles.clear();
        for (auto* tile : tiles) tile->repaint();
        EXPECT_TRUE(drawingsDone());
        return renders;
    };
    // The first frame settles whatever the window's appearance started; its count is not checked.
    frame();
    ASSERT_GE(painted.tiles.size(), 4u);
    // The pictures arrived and are shown.
    for (auto* tile : tiles) EXPECT_EQ(tile->grab().toImage().pixelColor(tile->rect().center()), QColor(Qt::red));

    // The window's own platform and appearance show one picture in two tiles.
    std::vector<RenderingConfiguration> distinct;
    for (auto* tile : tiles) {
        // A linear search with == is enough for a handful of tiles and needs no ordering or hash
        // of the configurations.
        if (std::find(distinct.begin(), distinct.end(), *tile->previewConfiguration()) == distinct.end())
            distinct.push_back(*tile->previewConfiguration());
    }
    // Without a shared picture, one render per picture and one render per tile would be the same
    // number, and the checks below could not tell them apart.
    ASSERT_LT(distinct.size(), tiles.size());

    // Three edits before the next frame: no render before it, one per picture in it.
    renders = 0;
    // Each edit should just mark the tiles as out of date. Rendering on each edit would cost three
    // times the number of distinct pictures.
    for (int edit = 0; edit < 3; ++edit) view->documentDidChange();
    EXPECT_EQ(renders, 0);
    EXPECT_EQ(frame(), int(distinct.size()));
    EXPECT_EQ(drawn, int(distinct.size()));
    // A tile that borrows its twin's picture still has to paint, so all tiles are expected here
    // although fewer pictures were rendered.
    EXPECT_EQ(painted.tiles.size(), tiles.size());
    // A frame after neither an edit nor a new configuration renders nothing.
    view->refresh();
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(drawn, 0);
    // The tiles did paint in this frame, so the zero counts mean that they reused their pictures
    // and not that nothing happened.
    EXPECT_GE(painted.tiles.size(), 4u);

    // A tile whose twin is hidden draws and shows its own picture.
    const auto twinned = std::find_if(tiles.begin(), tiles.end(), [](auto* tile) { return tile->twin(); });
    // The iterator is dereferenced from here on, so the test stops if no tile has a twin.
    ASSERT_NE(twinned, tiles.end());
    // Reset by hand, since the single repaint below does not go through frame().
    renders = 0;
    drawn = 0;
    (*twinned)->twin()->hide();
    // Lets the effects of hiding the twin arrive before the remaining tile is repainted.
    QCoreApplication::processEvents();
    (*twinned)->repaint();
    EXPECT_TRUE(drawingsDone());
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(drawn, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ((*twinned)->grab().toImage().pixelColor((*twinned)->rect().center()), QColor(Qt::red));
}

// Covers both ways of editing, the dial and scrubbing the text, and the difference between the
// stored angle, which may leave the range of one turn, and the text, which does not.
TEST(LightAngleControlView, TheDialAndTheTextEditTheStoredAngle) {
    double light = 0;
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* control = new LightAngleControlView(dk::Binding<double>([&] { return light; }, [&](double v) { light = v; }));
    row->addWidget(control);
    show(window);
    EXPECT_EQ(control->text()->text(), "0°");
    // The dial's centre is (r, r) in its own coordinates, so the probes and presses below are
    // given as offsets from its edges.
    const double r = LightAngleControl::dialRadius();
    // The knob sits at the top for 0°: an accent pixel there, none on the right.
    EXPECT_TRUE(near(pixel(*control->dial(), {r, 2.5}), accentColor(), 60)) << name(pixel(*control->dial(), {r, 2.5}));

    // Dragging the knob round from the bottom to the right.
    QTest::mousePress(control->dial(), Qt::LeftButton, {}, QPoint(int(r), int(2 * r - 1)));
    EXPECT_NEAR(light, -180, 1e-9);
    // The text brings the stored angle into the range above -180 and up to 180 by whole turns:
    // -180 reads 180, -270 reads 90, and 181 further down reads -179.
    EXPECT_EQ(control->text()->text(), "180°");
    QTest::mouseMove(control->dial(), QPoint(int(2 * r - 1), int(r)));
    QTest::mouseRelease(control->dial(), Qt::LeftButton, {}, QPoint(int(2 * r - 1), int(r)));
    // From the bottom to the right is a quarter turn anticlockwise, so -180 becomes -270. The
    // stored value is not wrapped to 90, although the knob points the same way.
    EXPECT_NEAR(light, -270, 1e-9);
    EXPECT_EQ(control->text()->text(), "90°");
    EXPECT_TRUE(near(pixel(*control->dial(), {2 * r - 2.5, r}), accentColor(), 60));
    EXPECT_FALSE(near(pixel(*control->dial(), {r, 2.5}), accentColor(), 60));

    // Kept for the last check: a longer text such as -179° must not make the control wider.
    const int width = control->width();
    // Scrubbing the text 40 points to the right from 90° gives floor(90 + 30).
    QLabel* text = control->text();
    const QPoint start = text->rect().center();
    // Takes the widget that lies on top at the text's centre, as a real pointer would, because the
    // events have to reach the scrubbing surface and not the label.
    QWidget* surface = text->parentWidget()->childAt(text->geometry().center());
    ASSERT_TRUE(surface);
    const QPoint at = surface->mapFromGlobal(text->mapToGlobal(start));
    QTest::mousePress(surface, Qt::LeftButton, {}, at);
    // The first 6 points get the drag going and do not count. The remaining 46 - 6 = 40 points
    // give 30 degrees, 0.75 for each point, so 90 becomes 120.
    QTest::mouseMove(surface, at + QPoint(6, 0));
    QTest::mouseMove(surface, at + QPoint(46, 0));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, at + QPoint(46, 0));
    EXPECT_EQ(control->text()->text(), "120°");
    light = 181;
    // The value was changed behind the control's back, so it has to be told to read the binding
    // again.
    control->refresh();
    EXPECT_EQ(control->text()->text(), "-179°");
    EXPECT_EQ(control->width(), width);
}

// Clicks the toggle on and off, then triggers a menu row while the grid is off, so the grid can
// come on through the menu alone.
TEST(AppIconGridToolbarItemView, TheToggleShowsTheGridOnAnAccentDiscAndTheMenuPicksAStyle) {
    bool showGrid = false;
    AppIconGridStyle style = AppIconGridStyle::light;
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* item = new AppIconGridToolbarItemView(
        {dk::Binding<bool>([&] { return showGrid; }, [&](bool v) { showGrid = v; }),
         dk::Binding<AppIconGridStyle>([&] { return style; }, [&](AppIconGridStyle v) { style = v; })});
    row->addWidget(item);
    show(window);
    QWidget* toggle = item->toggle();
    // A point near the left rim of the toggle, where the accent disc shows beside the picture.
    const QPointF rim(3, 14);
    EXPECT_FALSE(near(pixel(*toggle, rim), accentColor(), 40));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(showGrid);
    EXPECT_TRUE(near(pixel(*toggle, rim), accentColor(), 40)) << name(pixel(*toggle, rim));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(showGrid);

    // Choosing the dark style shows the grid; the rows read Light then Dark.
    ASSERT_EQ(item->menu()->actions().size(), 2);
    EXPECT_EQ(item->menu()->actions()[0]->text(), "Light");
    // Triggers the action without opening the menu, which would otherwise need a popup window and
    // its own event handling.
    item->menu()->actions()[1]->trigger();
    EXPECT_EQ(style, AppIconGridStyle::dark);
    EXPECT_TRUE(showGrid);

    // The pictures: a pale accent square, the light one with white marks and the dark one with darker marks.
    const QImage light = AppIconGridToolbarItemView::stylePicture(AppIconGridStyle::light, QColor(0, 122, 255), 2);
    const QImage dark = AppIconGridToolbarItemView::stylePicture(AppIconGridStyle::dark, QColor(0, 122, 255), 2);
    long lightSum = 0, darkSum = 0;
    for (int y = 0; y < light.height(); ++y)
        for (int x = 0; x < light.width(); ++x) {
            // The loop takes its bounds from the light picture, so both pictures have to be the
            // same size. Summing over the whole picture makes the comparison independent of where
            // the marks lie.
            lightSum += light.pixelColor(x, y).lightness();
            darkSum += dark.pixelColor(x, y).lightness();
        }
    EXPECT_GT(lightSum, darkSum);
    // A spot of plain paper near the bottom. Accent (0, 122, 255) mixed into a pale colour leaves
    // more blue than red, which a grey would not have.
    const QColor paper = light.pixelColor(light.width() / 2 + 5, light.height() - 8);
    EXPECT_GT(paper.blue(), paper.red());
    EXPECT_GT(paper.lightness(), 150);
}

// Gives each test a library with two system pictures in a temporary folder of its own, and a
// background that the chooser edits through binding().
class BackgroundChooserViews : public ::testing::Test {
public:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so the pattern has to be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/chooser-XXXXXX";
        root = ::mkdtemp(pattern);
        DKFileManager::createDirectory(root + "/system", true);
        for (const auto& [file, rgba] :
             std::vector<std::pair<std::string, std::array<uint8_t, 4>>>{{"Red.png", {230, 20, 20, 255}},
                                                                         {"Green.png", {20, 200, 40, 255}}}) {
            const auto data = testing::pngAsset(16, 16, rgba).baseVariant()->data();
            // The stream is a temporary that closes at the end of this statement, so the file is
            // complete before load() reads the folder.
            std::ofstream(root + "/system/" + file, std::ios::binary)
                .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        }
        library = BackgroundImageManager::make({root + "/system", root + "/user"});
        library->load();
        background.color = IconColor::white();
        // White and without a picture: the first click on the picture button then has no earlier
        // picture to fall back on.
        background.preferBitmap = false;
        background.bitmap.reset();
    }
    void TearDown() override { DKFileManager::removeItemIfPresent(root); }

    dk::Binding<RenderingConfiguration::Background> binding() {
        return {[this] { return background; }, [this](RenderingConfiguration::Background b) { background = b; }};
    }

    std::string root;
    // The chooser is given a reference to the library. Being a fixture member, the library
    // outlives the windows, which are local to the tests.
    std::shared_ptr<BackgroundImageManager> library;
    RenderingConfiguration::Background background = initialViewerState().background;
};

TEST_F(BackgroundChooserViews, ThePictureButtonOpensTheLibraryAndAChosenPictureShowsOnItsFace) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* chooser = new BackgroundChooserView(binding(), *library);
    row->addWidget(chooser);
    show(window);
    auto* picture = chooser->pictureButton();
    const QPointF faceCentre = QRectF(picture->rect()).center();

    // No picture yet: one click picks the kind and opens the popover.
    QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
    EXPECT_TRUE(background.preferBitmap);
    ASSERT_TRUE(chooser->popover());
    // The cast is unchecked and relies on the picture button having opened this popover. The same
    // holds for the colour grid in the next test.
    auto* pictures = static_cast<BackgroundImagePopoverView*>(chooser->popover()->content());
    ASSERT_EQ(pictures->content().choices().size(), 2u);
    QTest::qWaitForWindowExposed(chooser->popover());
    // Cell 1 is the red picture although Red.png was written first: the choices do not follow the
    // order of writing, and Green.png takes cell 0.
    EXPECT_TRUE(near(pixel(*pictures->cell(1), {40, 40}), QColor(230, 20, 20)))
        << name(pixel(*pictures->cell(1), {40, 40}));
    QTest::mouseClick(pictures->cell(1), Qt::LeftButton);
    ASSERT_TRUE(background.bitmap);
    EXPECT_EQ(background.bitmap->namedImageAsset.name.fileName, "Red.png");
    // The chosen cell is ringed in the accent colour.
    EXPECT_TRUE(near(pixel(*pictures->cell(1), {5.5, 40}), accentColor(), 40))
        << name(pixel(*pictures->cell(1), {5.5, 40}));
    EXPECT_TRUE(near(pixel(*picture, faceCentre), QColor(230, 20, 20))) << name(pixel(*picture, faceCentre));
    // The selected kind wears the accent ring.
    EXPECT_TRUE(near(pixel(*picture, {faceCentre.x(), 1}), accentColor(), 40))
        << name(pixel(*picture, {faceCentre.x(), 1}));

    // A file that does not decode adds nothing and shows the error.
    const std::string bad = root + "/broken.png";
    std::ofstream(bad) << "not a picture";
    chooser->popover()->close();
    // Takes the place of the file dialog, which would wait for a person, and hands back the broken
    // file.
    chooser->setFileChooser([bad](QWidget*) { return std::vector<std::string>{bad}; });
    QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
    ASSERT_TRUE(chooser->popover());
    // Fetched again because the popover was closed and reopened; the earlier pointer belongs to
    // the content of the old one.
    pictures = static_cast<BackgroundImagePopoverView*>(chooser->popover()->content());
    QTest::mouseClick(pictures->addButton(), Qt::LeftButton);
    EXPECT_TRUE(pictures->alerts().presentedError());
    // The failed file must not leave an entry behind in the user's part of the library.
    EXPECT_EQ(library->backgrounds(BackgroundImageManager::Scope::user).size(), 0u);
}

TEST_F(BackgroundChooserViews, TheColourPopoverSelectsTheSwatchUnderThePointerWhileDragging) {
    // Set before the chooser is made, so the popover opens with the red swatch selected.
    background.color = IconColor::systemRed();
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* chooser = new BackgroundChooserView(binding(), *library);
    row->addWidget(chooser);
    show(window);
    auto* colour = chooser->colorButton();
    QTest::mouseClick(colour, Qt::LeftButton, {}, colour->rect().center());
    ASSERT_TRUE(chooser->popover());
    auto* grid = static_cast<ColorPickerGridView*>(chooser->popover()->content());
    QTest::qWaitForWindowExposed(chooser->popover());
    // The selected swatch (red, first of row 2) is ringed: white plate at its edge.
    const double ring = 3;
    EXPECT_TRUE(near(pixel(*grid, {ring + 22, ring + 30.5}), Qt::white, 30))
        << name(pixel(*grid, {ring + 22, ring + 30.5}));

    // The layout's cell frames do not include the margin of 3 points round the grid, so it is
    // added to get a position in the widget.
    const auto swatchCentre = [&](int index) {
        const GXRect cell = grid->layout().cellFrame(index);
        return QPoint(int(ring + cell.origin.x + cell.size.width / 2),
                      int(ring + cell.origin.y + cell.size.height / 2));
    };
    // The press alone already selects. Swatch 7 is the red mixed with 0.4 of black.
    QTest::mousePress(grid, Qt::LeftButton, {}, swatchCentre(7));
    EXPECT_EQ(background.color, IconColor::systemRed().mix(IconColor::black(), 0.4));
    QTest::mouseMove(grid, swatchCentre(8));
    // Checked before the release, so the colour is known to follow the pointer during the drag.
    EXPECT_EQ(background.color, BackgroundColorPopoverContent::swatchColors()[8]);
    QTest::mouseRelease(grid, Qt::LeftButton, {}, swatchCentre(8));
    EXPECT_TRUE(near(pixel(*colour, QRectF(colour->rect()).center()), viewColor(background.color), 8));
}

// The toolbar and the bar with their popovers open, to look at as a person
// would: gallery/canvas-toolbar.png beside the test executable's working folder.
TEST_F(BackgroundChooserViews, TheControlsAndTheirPopoversDrawAsAPersonSeesThem) {
    Window w;
    // Copies the fixture's background in. From here on the controls edit the window's
    // configuration, and the fixture's own background stays as it was.
    w.configuration.background = background;
    w.configuration.lightAngle = 45;
    QWidget& window = w.window;
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    auto* toolbar = new QHBoxLayout;
    // field() narrows the binding to one member, so the chooser and the dial edit separate parts
    // of the same configuration.
    auto* chooser = new BackgroundChooserView(w.binding().field(&RenderingConfiguration::background), *library);
    toolbar->addWidget(chooser);
    toolbar->addWidget(new LightAngleControlView(w.binding().field(&RenderingConfiguration::lightAngle)));
    toolbar->addWidget(new AppIconGridToolbarItemView(
        {dk::Binding<bool>([&] { return w.showGrid; }, [&](bool v) { w.showGrid = v; }),
         dk::Binding<AppIconGridStyle>([&] { return w.gridStyle; }, [&](AppIconGridStyle v) { w.gridStyle = v; })}));
    toolbar->addStretch();
    column->addLayout(toolbar);
    column->addWidget(w.makeCanvas(), 0, Qt::AlignHCenter);
    auto* bar =
        new RenditionBarView(std::make_unique<RenditionBar>(w.composition, RasterSize::square(128, 1), w.binding()),
                             &window);
    column->addWidget(bar);
    window.resize(560, 360);
    show(window);

    drawnPixel(*w.canvas, {80, 80});
    // The window, 560 wide, goes at the left; the colour and picture popovers start at x 570 and
    // 850, and the tint popover goes below them at y 270.
    QImage picture(QSize(1120, 420), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, window.grab());
    auto* colours = chooser->colorButton();
    QTest::mouseClick(colours, Qt::LeftButton, {}, colours->rect().center());
    ASSERT_TRUE(chooser->popover());
    QTest::qWaitForWindowExposed(chooser->popover());
    // Each popover is grabbed while it is open, and the two choosers' popovers are closed before
    // the next one is opened.
    painter.drawPixmap(570, 0, chooser->popover()->grab());
    chooser->popover()->close();
    auto* pictures = chooser->pictureButton();
    QTest::mouseClick(pictures, Qt::LeftButton, {}, pictures->rect().center());
    ASSERT_TRUE(chooser->popover());
    QTest::qWaitForWindowExposed(chooser->popover());
    painter.drawPixmap(850, 0, chooser->popover()->grab());
    chooser->popover()->close();
    auto* tinted = bar->appearanceTitle(Appearance::tinted);
    tinted->setOpacity(1);
    QTest::mouseClick(tinted, Qt::LeftButton, {}, tinted->rect().center());
    ASSERT_TRUE(bar->tintedOptionsPopover());
    QTest::qWaitForWindowExposed(bar->tintedOptionsPopover());
    painter.drawPixmap(570, 270, bar->tintedOptionsPopover()->grab());
    // The painter has to let go of the image before it is saved.
    painter.end();
    // Saving does not create folders, so the folder is made first, relative to the working
    // directory.
    QDir().mkpath(QStringLiteral("gallery"));
    EXPECT_TRUE(picture.save(QStringLiteral("gallery/canvas-toolbar.png")));
    // Opening the picture popover without a picture chose the picture kind.
    EXPECT_TRUE(w.configuration.background.preferBitmap);
}

} // namespace
} // namespace facetry
