// The canvas widget offscreen at 200 %: a click selects a layer, a drag moves it
// by the drag over the zoom, a rubber band takes two layers, an arrow key nudges,
// and the pixels show the selection ring and the icon magnified as squares.

#include "QtTestApplication.h"

#include "../../tests/CanvasTestSupport.h"
#include "../../tests/KitTestSupport.h"

#include <gtest/gtest.h>

#include <FacetryKitViews/IconCanvasView.h>
#include <FacetryKitViews/IconCompositionView.h>

#include <DKInterface/DKColorPanel.h>
#include <FacetryModel/HighlightStyle.h>

#include <QColorDialog>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QThreadPool>
#include <QWheelEvent>

#include <cstdlib>
#include <functional>
#include <optional>

namespace facetry {
namespace {

using namespace facetry::testing;
using Member = SelectableIconMember;

// Paints the view and waits for the pictures the paint asked for.
template <typename View>
void paintAndWait(View& view) {
    view.repaint();
    for (int turn = 0; turn < 20 && view.isDrawing(); ++turn) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

class IconCanvasViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        IconComposition::AssetStore store;
        store.set(AssetName("a.svg"), svgAsset(100, "red"));
        store.set(AssetName("b.svg"), svgAsset(100, "blue", "circle"));
        a = layerShowing("a.svg");
        b = layerShowing("b.svg");
        b->setPosition(SpecializableProperty<IconPosition>(IconPosition({300, 0}, 1)));
        document = IconDocument::make();
        document->setIconComposition(IconComposition::make({Group::make("g", {a, b})}, store));
        selection.attach(document->iconComposition());
        configuration = testing::configuration(Rendition::lightColor, Platform::Pocketa, 512, 1);
        configuration.globalEffectsEnabled = false;
        view = std::make_unique<IconCanvasView>(
            document, [this] { return configuration; }, &selection);
        view->resize(700, 700);
        view->setZoomLevel(2);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }

    // Paints and waits for the pictures the paint asked for.
    void settle() {
        paintAndWait(*view);
        view->repaint();
    }

    GeometryResolutionContext context() const { return configuration.geometryContext(); }
    GXRect frameOf(const std::shared_ptr<Layer>& layer) const { return *layer->alignmentFrame(context()); }
    QPoint inView(GXPoint logical) const {
        const GXPoint p = view->canvasTransform().apply(logical);
        return QPoint(int(std::lround(p.x)), int(std::lround(p.y)));
    }
    QPoint centreOf(const std::shared_ptr<Layer>& layer) const {
        const GXRect f = frameOf(layer);
        return inView({f.midX(), f.midY()});
    }
    // What a new canvas of the same size and zoom shows, its pictures drawn.
    QImage freshShot() {
        IconCanvasView fresh(
            document, [this] { return configuration; }, &selection);
        fresh.resize(view->size());
        fresh.setZoomLevel(view->zoomLevel());
        fresh.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&fresh));
        paintAndWait(fresh);
        return fresh.grab().toImage();
    }
    double dx(const std::shared_ptr<Layer>& layer) const {
        return layer->position().effectiveValue(SpecializationSlot::base()).translationInPoints.dx;
    }

    void send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {}) {
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, modifiers);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    void drag(QPoint from, QPoint to) {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= 5; ++i) send(QEvent::MouseMove, from + (to - from) * i / 5, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        settle();
    }

    std::shared_ptr<IconDocument> document;
    std::shared_ptr<Layer> a, b;
    RenderingConfiguration configuration = initialViewerState();
    WindowSelection selection;
    std::unique_ptr<IconCanvasView> view;
};

// Work that waits for the canvas's picture runs at once with nothing to draw, only
// once the asked-for picture is drawn when there is one, and at once when hidden.
TEST_F(IconCanvasViewTest, WorkAfterThePictureWaitsForTheDrawingOfIt) {
    int ran = 0;
    view->afterPicture([&] { ++ran; });
    EXPECT_EQ(ran, 1);

    const int renders = view->iconRenderCount();
    view->setNeedsUpdate();
    view->afterPicture([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(view->isDrawing());
    settle();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(view->iconRenderCount(), renders + 1);
    EXPECT_FALSE(view->isDrawing());

    view->setNeedsUpdate();
    view->afterPicture([&] { ++ran; });
    view->hide();
    EXPECT_EQ(ran, 3);
}

TEST_F(IconCanvasViewTest, ClickDragRubberBandAndArrowKeyWorkTheDocument) {
    drag(centreOf(a), centreOf(a));
    EXPECT_EQ(selection.selected(), CanvasMemberSet{Member::layer(a)});
    EXPECT_EQ(dx(a), 0);

    // 50 view points at 200 %: the logical move is the drag over the canvas's scale.
    const double scale = view->canvasTransform().a;
    const int rendersBefore = view->iconRenderCount();
    drag(centreOf(a), centreOf(a) + QPoint(50, 0));
    EXPECT_NEAR(dx(a), 50 / scale, 1e-9);
    EXPECT_LE(view->iconRenderCount() - rendersBefore, 5) << "at most one render per step of the drag";

    // A band from empty canvas above a to b's centre takes both layers.
    const GXRect fa = frameOf(a);
    drag(inView({fa.minX() - 30, fa.minY() - 30}), centreOf(b));
    EXPECT_EQ(selection.selected(), (CanvasMemberSet{Member::layer(a), Member::layer(b)}));

    selection.setMembers({Member::layer(b)});
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Right);
    EXPECT_DOUBLE_EQ(dx(b), 301);
    EXPECT_FALSE(view->keyboard()->arrowKeyGuides().empty()) << "b still lies on a's row";
    if (const char* folder = std::getenv("CANVAS_SHOTS")) {
        for (double zoom : {2.0, 1.0}) {
            view->setZoomLevel(zoom);
            settle();
            view->grab().save(QString::fromUtf8(folder) + QStringLiteral("/canvas-%1.png").arg(int(zoom * 100)));
        }
        view->setZoomLevel(2);
    }
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(selection.selected().empty());
}

TEST_F(IconCanvasViewTest, TheSelectionRingShowsAndTheIconIsMagnifiedAsSquares) {
    selection.setMembers({Member::layer(a)});
    settle();
    const QImage shot = view->grab().toImage();
    if (const char* path = std::getenv("CANVAS_SHOT")) shot.save(path);
    const GXRect fa = frameOf(a);
    const QPoint corner = inView({fa.minX(), fa.midY()});
    // The ring lies two view points outside the frame, in the selection colour.
    bool ringFound = false;
    for (int x = corner.x() - 5; x <= corner.x(); ++x) {
        const QColor c = shot.pixelColor(x, corner.y());
        if (c.blue() > 200 && c.red() < 80) ringFound = true;
    }
    EXPECT_TRUE(ringFound);

    // Across b's curved edge, away from the ring: every colour runs at least two
    // view pixels, as a picture magnified by 2 with nearest-neighbour sampling does
    // (a smooth magnification would ramp through single pixels).
    const GXRect fb = frameOf(b);
    const QPoint edge = inView({fb.minX() + 0.1 * fb.width(), fb.minY() + 0.2 * fb.height()});
    std::vector<QRgb> row;
    for (int x = edge.x() - 12; x <= edge.x() + 12; ++x) row.push_back(shot.pixel(x, edge.y()));
    int run = 1, shortest = 1000, changes = 0;
    for (size_t i = 1; i < row.size(); ++i) {
        if (row[i] == row[i - 1]) {
            ++run;
            continue;
        }
        if (changes++ > 0) shortest = std::min(shortest, run);
        run = 1;
    }
    EXPECT_GE(changes, 2) << "the anti-aliased edge is in the row";
    EXPECT_GE(shortest, 2);

    view->setZoomLevel(1000);
    EXPECT_EQ(view->zoomLevel(), IconCanvasView::maximumZoom);
    view->setZoomLevel(std::nan(""));
    EXPECT_EQ(view->zoomLevel(), IconCanvasView::maximumZoom);
    view->setZoomLevel(0);
    EXPECT_EQ(view->zoomLevel(), IconCanvasView::minimumZoom);
}

// The background covers the view around the icon: a picture of one colour shows as
// that colour, and any other picture as it is, down to a few rows of their own.
TEST_F(IconCanvasViewTest, TheBackgroundShowsAPlainPictureAsItsColourAndAnyOtherPictureWhole) {
    using RGBA = std::array<uint8_t, 4>;
    constexpr std::size_t side = 512;
    const RGBA orange{250, 140, 20, 255}, teal{20, 160, 150, 255};
    // Orange, but for the rows from `first` up to `last`.
    const auto picture = [&](std::size_t first, std::size_t last) {
        std::vector<uint8_t> pixels;
        for (std::size_t i = 0; i < side * side; ++i) {
            const RGBA& rgba = i / side >= first && i / side < last ? teal : orange;
            pixels.insert(pixels.end(), rgba.begin(), rgba.end());
        }
        return AssetFile(GXImageEncodePNG(
            GXImage::makeWithBitmap(side, side, 8, side * 4, GXColorSpace::sRGB(),
                                    {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, pixels)));
    };
    const auto isNear = [](const QColor& shown, const RGBA& c) {
        return std::abs(shown.red() - c[0]) <= 4 && std::abs(shown.green() - c[1]) <= 4 &&
               std::abs(shown.blue() - c[2]) <= 4;
    };
    view->setZoomLevel(1);
    struct Case {
        const char* name;
        std::size_t firstTealRow, lastTealRow;
        bool tealShows;
    };
    for (const Case& c : {Case{"Plain", 0, 0, false}, Case{"Halves", side / 2, side, true},
                          Case{"FourRowsOfTheirOwn", side / 2, side / 2 + 4, true}}) {
        SCOPED_TRACE(c.name);
        configuration.background.preferBitmap = true;
        configuration.background.bitmap = RenderingConfiguration::Background::Bitmap{
            {AssetName("background.png"), picture(c.firstTealRow, c.lastTealRow)}};
        view->setNeedsUpdate();
        settle();
        // Down the view's left edge, beside the icon.
        const QImage shot = view->grab().toImage();
        EXPECT_TRUE(isNear(shot.pixelColor(2, 2), orange));
        bool tealShown = false;
        for (int y = 0; y < shot.height(); ++y) tealShown = tealShown || isNear(shot.pixelColor(2, y), teal);
        EXPECT_EQ(tealShown, c.tealShows);
    }
}

// The view is opaque to its parent's painting exactly while its background colour is, from
// the moment the colour changes: whether anything is painted under it is settled before its
// paint, and a translucent base over what was left there would show the last frame through.
TEST_F(IconCanvasViewTest, TheViewIsOpaqueToItsParentOnlyWhileItsBackgroundIs) {
    configuration.background.preferBitmap = false;
    for (const double alpha : {1.0, 0.5, 1.0, 0.0}) {
        SCOPED_TRACE(alpha);
        configuration.background.color = IconColor::sRGB(0.2, 0.4, 0.6, alpha);
        view->setNeedsUpdate();
        EXPECT_EQ(view->testAttribute(Qt::WA_OpaquePaintEvent), alpha == 1.0);
        settle();
        EXPECT_EQ(view->testAttribute(Qt::WA_OpaquePaintEvent), alpha == 1.0);
    }
}

TEST_F(IconCanvasViewTest, TheContextMenuOverASelectedLayerActsOnTheSelectionAndRedrawsAfterIt) {
    selection.setMembers({Member::layer(a), Member::layer(b)});
    settle();
    QContextMenuEvent event(QContextMenuEvent::Mouse, centreOf(a), view->mapToGlobal(centreOf(a)));
    QCoreApplication::sendEvent(view.get(), &event);
    QMenu* menu = view->contextMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(processEventsUntil([menu] { return menu->isVisible(); }));
    if (const char* path = std::getenv("CANVAS_MENU_SHOT")) {
        // The view with the menu where it opened, as the screen shows them.
        QImage shot = view->grab().toImage();
        QPainter painter(&shot);
        painter.drawPixmap(view->mapFromGlobal(menu->pos()), menu->grab());
        painter.end();
        shot.save(path);
    }
    QAction* remove = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Delete")) remove = action;
    }
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isEnabled());
    const int rendersBefore = view->iconRenderCount();
    remove->trigger();
    menu->close();
    settle();
    for (const auto& group : document->iconComposition()->groups()) {
        for (const auto& layer : group->layers())
            EXPECT_TRUE(layer != a && layer != b) << "both selected layers deleted";
    }
    EXPECT_GT(view->iconRenderCount(), rendersBefore) << "the icon is drawn again without them";
}

TEST_F(IconCanvasViewTest, TheRingOfALayerBehindAnotherIsHiddenWhereTheFrontLayersPixelsCoverIt) {
    // The disc b lies behind the square a, half under it.
    b->setPosition(SpecializableProperty<IconPosition>(IconPosition({50, 0}, 1)));
    selection.setMembers({Member::layer(b)});
    view->setNeedsUpdate();
    settle();
    const GXRect fb = view->canvasTransform().apply(frameOf(b));
    const auto probe = [&](double x, double y) {
        const QImage shot = view->grab().toImage();
        return shot.pixelColor(QPointF(x * shot.devicePixelRatio(), y * shot.devicePixelRatio()).toPoint());
    };
    const auto isRing = [](const QColor& c) { return c.blue() > 200 && c.red() < 120; };
    // The ring's middle: clearance 4 and half of 9 view points outside the edge.
    const double out = 4 + 4.5;
    EXPECT_TRUE(isRing(probe(fb.maxX() + out, fb.midY())));
    const QColor covered = probe(fb.minX() - out, fb.midY());
    EXPECT_FALSE(isRing(covered)) << covered.name().toStdString();
    EXPECT_GT(covered.red(), 150);

    // Zoomed far in, the front layer is shown larger than what it hides is made at, which is
    // stretched over it: it hides the ring where it covers it, past that size too. The ring
    // lies its clearance (growing with the zoom) left of the disc's edge.
    b->setPosition(SpecializableProperty<IconPosition>(IconPosition({80, 0}, 1)));
    view->resize(2600, 700);
    view->setZoomLevel(IconCanvasView::maximumZoom);
    a->setOpacity(SpecializableProperty<double>(0));
    view->setNeedsUpdate();
    settle();
    const GXRect zoomed = view->canvasTransform().apply(frameOf(b));
    const GXRect front = view->canvasTransform().apply(frameOf(a));
    const QImage clear = view->grab().toImage();
    std::optional<double> ringX;
    for (double x = zoomed.minX() - 3; x > zoomed.minX() - 300 && !ringX; --x) {
        const QPoint at = (QPointF(x, zoomed.midY()) * clear.devicePixelRatio()).toPoint();
        if (clear.rect().contains(at) && isRing(clear.pixelColor(at))) ringX = x;
    }
    ASSERT_TRUE(ringX);
    ASSERT_GT(*ringX - front.minX(), 2048);
    a->setOpacity(SpecializableProperty<double>(1));
    view->setNeedsUpdate();
    settle();
    const QColor zoomedCovered = probe(*ringX, zoomed.midY());
    EXPECT_FALSE(isRing(zoomedCovered)) << zoomedCovered.name().toStdString();
    EXPECT_GT(zoomedCovered.red(), 150);
    b->setPosition(SpecializableProperty<IconPosition>(IconPosition({50, 0}, 1)));
    view->resize(700, 700);
    view->setZoomLevel(2);
    view->setNeedsUpdate();
    settle();

    // A front layer at opacity 0 hides nothing.
    a->setOpacity(SpecializableProperty<double>(0));
    view->setNeedsUpdate();
    settle();
    EXPECT_TRUE(isRing(probe(fb.minX() - out, fb.midY())));

    // Moved over the other side, it hides that side instead: the picture kept from
    // the paints before goes where the layer is now.
    a->setOpacity(SpecializableProperty<double>(1));
    a->setPosition(SpecializableProperty<IconPosition>(IconPosition({100, 0}, 1)));
    view->setNeedsUpdate();
    settle();
    EXPECT_TRUE(isRing(probe(fb.minX() - out, fb.midY())));
    EXPECT_FALSE(isRing(probe(fb.maxX() + out, fb.midY())));

    // With both selected at places not drawn before, their rings are composed together:
    // the front one's shows whole, and the front layer still hides the back one's where
    // it covers it.
    b->setPosition(SpecializableProperty<IconPosition>(IconPosition({55, 0}, 1)));
    selection.setMembers({Member::layer(a), Member::layer(b)});
    view->setNeedsUpdate();
    settle();
    const GXRect fa = view->canvasTransform().apply(frameOf(a)), moved = view->canvasTransform().apply(frameOf(b));
    EXPECT_TRUE(isRing(probe(fa.maxX() + out, fa.midY())));
    EXPECT_TRUE(isRing(probe(moved.minX() - out, moved.midY())));
    EXPECT_FALSE(isRing(probe(moved.maxX() + out, moved.midY())));
}

// The rings and the fade outside the icon's outline are kept from paint to paint: a
// canvas that painted its rings at another size and zoom, for another selection or
// with a layer elsewhere shows the very pixels a new canvas does.
TEST_F(IconCanvasViewTest, KeptRingsFollowTheViewsSizeZoomSelectionAndLayers) {
    // b reaches past the icon's outline, where its ring is faded.
    selection.setMembers({Member::layer(a), Member::layer(b)});
    view->setNeedsUpdate();
    settle();
    EXPECT_TRUE(view->grab().toImage() == freshShot());

    const std::pair<const char*, std::function<void()>> changes[] = {
        {"zoomed out", [&] { view->setZoomLevel(1.5); }},
        {"made smaller", [&] { view->resize(640, 610); }},
        {"one layer selected", [&] { selection.setMembers({Member::layer(a)}); }},
        {"the other one selected again", [&] { selection.setMembers({Member::layer(b)}); }},
        {"the ringed layer moved",
         [&] {
             b->setPosition(SpecializableProperty<IconPosition>(IconPosition({280, 30}, 1)));
             view->setNeedsUpdate();
         }},
        // What the layer in front hides of the ring behind it follows its edits and its group's.
        {"the layer in front moved over it",
         [&] {
             a->setPosition(SpecializableProperty<IconPosition>(IconPosition({250, 20}, 1)));
             view->setNeedsUpdate();
         }},
        {"the layer in front showing another picture",
         [&] {
             a->modifyImageName(
                 [](auto& image) { image.setExplicitValue(AssetName("b.svg"), SpecializationSlot::base()); });
             view->setNeedsUpdate();
         }},
        {"the layer in front faded",
         [&] {
             a->setOpacity(SpecializableProperty<double>(0.4));
             view->setNeedsUpdate();
         }},
        {"their group faded",
         [&] {
             a->group()->setOpacity(SpecializableProperty<double>(0.5));
             view->setNeedsUpdate();
         }},
        {"the layer in front hidden",
         [&] {
             a->setIsHidden(SpecializableProperty<bool>(true));
             view->setNeedsUpdate();
         }},
        // The same members, view and document, in the system's new accent colour.
        {"another accent colour",
         [&] {
             HighlightStyle::setDarkAccentColorProvider([] { return std::optional(GXColor::sRGB(0.9, 0.3, 0.1, 1)); });
             view->update();
         }},
    };
    struct AccentBack {
        ~AccentBack() { HighlightStyle::setDarkAccentColorProvider(nullptr); }
    } accentBack;
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        settle();
        EXPECT_TRUE(view->grab().toImage() == freshShot());
    }
}

// A ring reaching past the view's edge is drawn whole and shown in part, where it lies: moved
// on by a point, and back into the view.
TEST_F(IconCanvasViewTest, ARingPastTheViewsEdgeShowsWhereItLies) {
    selection.setMembers({Member::layer(b)});
    const auto placeAt = [&](double viewX) {
        const double x =
            dx(b) + std::round((viewX - view->canvasTransform().apply(frameOf(b)).minX()) / view->canvasTransform().a);
        b->setPosition(SpecializableProperty<IconPosition>(IconPosition({x, 30}, 1)));
        view->setNeedsUpdate();
        settle();
    };
    const auto ringBeside = [&](bool left) {
        const GXRect f = view->canvasTransform().apply(frameOf(b));
        const QImage shot = view->grab().toImage();
        const double out = 4 + 4.5;
        const QPointF at = QPointF(left ? f.minX() - out : f.maxX() + out, f.midY()) * shot.devicePixelRatio();
        const QColor color = shot.pixelColor(at.toPoint());
        return color.blue() > 200 && color.red() < 120;
    };
    for (const double viewX : {40.0, 42.0, -30.0, -28.0, 120.0}) {
        SCOPED_TRACE(viewX);
        placeAt(viewX);
        EXPECT_NEAR(view->canvasTransform().apply(frameOf(b)).minX(), viewX, 1);
        // On the left edge its right side only shows.
        if (viewX > 0) EXPECT_TRUE(ringBeside(true));
        EXPECT_TRUE(ringBeside(false));
        EXPECT_TRUE(view->grab().toImage() == freshShot());
    }
}

// Rings composed together keep what the layers in front of them all hide from paint to
// paint while those layers stay: nudged on, the rings show what a new canvas shows,
// and a front layer moved away hides nothing any more.
TEST_F(IconCanvasViewTest, RingsComposedTogetherFollowTheLayersInFrontOfThem) {
    IconComposition::AssetStore store;
    store.set(AssetName("a.svg"), svgAsset(100, "red"));
    store.set(AssetName("b.svg"), svgAsset(100, "blue", "circle"));
    // c lies in front of a's left edge, and b to the right of a.
    const auto c = layerShowing("a.svg");
    a = layerShowing("a.svg");
    b = layerShowing("b.svg");
    c->setPosition(SpecializableProperty<IconPosition>(IconPosition({-60, 0}, 1)));
    b->setPosition(SpecializableProperty<IconPosition>(IconPosition({150, 0}, 1)));
    document->setIconComposition(IconComposition::make({Group::make("g", {c, a, b})}, store));
    selection.attach(document->iconComposition());
    selection.setMembers({Member::layer(a), Member::layer(b)});
    view->setNeedsUpdate();
    settle();

    const double out = 4 + 4.5;
    const auto ringAt = [&](const std::shared_ptr<Layer>& layer, bool left) {
        const GXRect f = view->canvasTransform().apply(frameOf(layer));
        const QImage shot = view->grab().toImage();
        const QColor color = shot.pixelColor(QPointF((left ? f.minX() - out : f.maxX() + out) * shot.devicePixelRatio(),
                                                     f.midY() * shot.devicePixelRatio())
                                                 .toPoint());
        return color.blue() > 200 && color.red() < 120;
    };
    const auto expectRings = [&](bool hiddenByC) {
        EXPECT_EQ(ringAt(a, true), !hiddenByC);
        EXPECT_TRUE(ringAt(b, false));
        EXPECT_TRUE(view->grab().toImage() == freshShot());
    };
    expectRings(true);
    // Moved on by a point, twice, as a nudge moves them (without its guides).
    for (const double x : {1.0, 2.0}) {
        SCOPED_TRACE(x);
        a->setPosition(SpecializableProperty<IconPosition>(IconPosition({x, 0}, 1)));
        b->setPosition(SpecializableProperty<IconPosition>(IconPosition({150 + x, 0}, 1)));
        view->setNeedsUpdate();
        settle();
        expectRings(true);
    }
    // Both moved on again, so that their rings are composed together once more.
    c->setPosition(SpecializableProperty<IconPosition>(IconPosition({-300, 0}, 1)));
    a->setPosition(SpecializableProperty<IconPosition>(IconPosition({3, 0}, 1)));
    b->setPosition(SpecializableProperty<IconPosition>(IconPosition({153, 0}, 1)));
    view->setNeedsUpdate();
    settle();
    expectRings(false);
}

TEST_F(IconCanvasViewTest, ThePointerMarksTheFirstLayerUnderItAndNoneOffEveryLayer) {
    // b lies behind a, half under it: where both are, a is marked.
    b->setPosition(SpecializableProperty<IconPosition>(IconPosition({50, 0}, 1)));
    const auto hovered = [&] { return view->pointerGesture()->hoveredMember; };
    const GXRect fa = frameOf(a);
    send(QEvent::MouseMove, inView({fa.maxX() - 5, fa.midY()}), Qt::NoButton);
    EXPECT_EQ(hovered(), Member::layer(a));
    send(QEvent::MouseMove, inView({fa.maxX() + 45, fa.midY()}), Qt::NoButton);
    EXPECT_EQ(hovered(), Member::layer(b));
    send(QEvent::MouseMove, inView({fa.minX() - 200, fa.midY()}), Qt::NoButton);
    EXPECT_EQ(hovered(), std::nullopt);
    send(QEvent::MouseMove, inView({fa.midX(), fa.midY()}), Qt::NoButton);
    // Leaving the canvas keeps the marked layer but hides every highlight until the pointer is back.
    selection.setMembers({Member::layer(b)});
    const auto ringShown = [&] {
        const GXRect fb = view->canvasTransform().apply(frameOf(b));
        const QImage shot = view->grab().toImage();
        const QColor c = shot.pixelColor(
            QPointF((fb.maxX() + 8.5) * shot.devicePixelRatio(), fb.midY() * shot.devicePixelRatio()).toPoint());
        return c.blue() > 200 && c.red() < 120;
    };
    EXPECT_TRUE(ringShown());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view.get(), &leave);
    EXPECT_EQ(hovered(), Member::layer(a));
    EXPECT_EQ(view->presentationState().mouseLocation, std::nullopt);
    EXPECT_FALSE(ringShown());
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), view->mapToGlobal(QPointF(1, 1)));
    QCoreApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(ringShown());

    // Given the window's state, the canvas shares it: over the layer list the
    // highlights show too, and the canvas's late exit leaves the list's entry alone.
    CanvasSelectionPresentationState shared;
    view->setPresentationState(
        dk::Binding<CanvasSelectionPresentationState>([&] { return shared; },
                                                      [&](CanvasSelectionPresentationState value) { shared = value; }));
    shared.mouseLocation = CanvasSelectionPresentationState::MouseLocation::list;
    QCoreApplication::sendEvent(view.get(), &leave);
    EXPECT_EQ(shared.mouseLocation, CanvasSelectionPresentationState::MouseLocation::list);
    EXPECT_TRUE(ringShown());
    shared.mouseLocation = CanvasSelectionPresentationState::MouseLocation::inspector;
    EXPECT_FALSE(ringShown());
}

TEST_F(IconCanvasViewTest, PointerMovesRepaintOnlyTheRingsThatChangeAndNeverTheIcon) {
    // What the view paints, as the platform asks it to.
    struct Paints : QObject {
        std::vector<QRect> regions;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->rect());
            return false;
        }
    } paints;
    const auto move = [&](GXPoint logical) {
        send(QEvent::MouseMove, inView(logical), Qt::NoButton);
        QCoreApplication::processEvents();
    };
    const GXRect fa = frameOf(a), fb = frameOf(b);
    move({fa.minX() - 200, fa.midY()});
    settle();
    view->installEventFilter(&paints);
    const int iconPaints = view->basePaintCount();

    struct Step {
        GXPoint at;
        // The layer whose ring must lie in the repainted region; none: no paint.
        std::shared_ptr<Layer> repaints;
    };
    const Step steps[] = {{{fa.minX() - 150, fa.midY()}, nullptr},
                          {{fa.minX() - 100, fa.minY()}, nullptr},
                          {{fa.midX(), fa.midY()}, a},
                          {{fa.midX() + 10, fa.midY() + 10}, nullptr},
                          {{fa.maxX() - 2, fa.midY()}, nullptr},
                          {{fb.midX(), fb.midY()}, b},
                          {{fb.maxX() + 100, fb.midY()}, b}};
    for (const auto& step : steps) {
        paints.regions.clear();
        move(step.at);
        if (!step.repaints) {
            EXPECT_TRUE(paints.regions.empty()) << step.at.x << "," << step.at.y;
            continue;
        }
        ASSERT_EQ(paints.regions.size(), 1u) << step.at.x << "," << step.at.y;
        const QRect region = paints.regions.front();
        const GXRect ring = view->canvasTransform().apply(frameOf(step.repaints));
        EXPECT_TRUE(region.contains(QRectF(ring.minX() - 4, ring.minY() - 4, ring.width() + 8, ring.height() + 8)
                                        .toAlignedRect()
                                        .intersected(view->rect())));
        EXPECT_LT(region.width() * region.height(), view->width() * view->height() / 2);
    }
    // The icon itself was never painted again.
    EXPECT_EQ(view->basePaintCount(), iconPaints);
    view->removeEventFilter(&paints);
}

// An arrow key changes nothing on screen until the moved icon's picture arrives: the
// paint at the key press copies the icon as it was drawn, and the one after the picture
// shows what painting the whole view afresh shows.
TEST_F(IconCanvasViewTest, AnEditPaintsTheIconAgainOnlyWhenItsPictureArrives) {
    selection.setMembers({Member::layer(b)});
    view->setFocus();
    settle();
    const QImage before = view->grab().toImage();
    const int iconPaints = view->basePaintCount();

    QTest::keyClick(view.get(), Qt::Key_Right);
    ASSERT_DOUBLE_EQ(dx(b), 301);
    // The picture is laid in on the main thread, after this paint.
    view->repaint();
    EXPECT_EQ(view->basePaintCount(), iconPaints);
    settle();
    EXPECT_GT(view->basePaintCount(), iconPaints);
    const QImage moved = view->grab().toImage();
    EXPECT_NE(moved, before);
    // Asking for the whole base again changes no pixel.
    view->setGridColor(std::nullopt);
    settle();
    EXPECT_EQ(view->grab().toImage(), moved);

    // A change of zoom alone is painted at once, with no new picture.
    const int zoomPaints = view->basePaintCount();
    view->setZoomLevel(1);
    view->repaint();
    EXPECT_GT(view->basePaintCount(), zoomPaints);
}

TEST_F(IconCanvasViewTest, TheGridIsDrawnOverTheIconInItsColourOnlyWhenOneIsGiven) {
    const QImage plain = view->grab().toImage();
    view->setGridColor(GXColor::sRGB(1, 0, 1));
    const QImage gridded = view->grab().toImage();
    if (const char* path = std::getenv("CANVAS_GRID_SHOT")) gridded.save(path);
    // The chiclet in device pixels: the grid stays over it and tints what it covers.
    const GXRect chiclet = view->canvasTransform().apply(GXRect(0, 0, 1024, 1024));
    const double ratio = gridded.devicePixelRatio();
    int changed = 0, outside = 0;
    for (int y = 0; y < gridded.height(); y += 2) {
        for (int x = 0; x < gridded.width(); x += 2) {
            if (gridded.pixel(x, y) == plain.pixel(x, y)) continue;
            const bool inside = chiclet.insetBy(-2, -2).contains(GXPoint(x / ratio, y / ratio));
            (inside ? changed : outside) += 1;
        }
    }
    EXPECT_GT(changed, 100);
    EXPECT_EQ(outside, 0);
    // Its centre line, over the white plate, in the grid's colour at half strength.
    int greenest = 255;
    for (int x = int((chiclet.midX() - 2) * ratio); x <= int((chiclet.midX() + 2) * ratio); ++x) {
        const QColor c = gridded.pixelColor(x, int(std::max(chiclet.minY(), 0.0) + 60) * int(ratio));
        if (c.red() > 200 && c.blue() > 200) greenest = std::min(greenest, c.green());
    }
    EXPECT_LT(greenest, 160);
    view->setGridColor(std::nullopt);
    EXPECT_EQ(view->grab().toImage(), plain);
}

TEST_F(IconCanvasViewTest, ASelectedLayersGradientShowsTwoKnobsThatDragItsEndsWithSnapping) {
    const IconColor green = IconColor::sRGB(0, 1, 0, 1), yellow = IconColor::sRGB(1, 1, 0, 1);
    a->setFill(
        SpecializableProperty<IconFill>(IconFill::linearGradient(green, yellow, IconFill::Orientation::leftToRight())));
    EXPECT_FALSE(view->gradientKnobCentres());
    selection.setMembers({Member::layer(a)});
    settle();
    const auto centres = view->gradientKnobCentres();
    ASSERT_TRUE(centres);
    const GXRect subject = view->gradientSubject()->subjectFrame;
    EXPECT_EQ(centres->first, GXPoint(subject.minX(), subject.midY()));
    const QImage shot = view->grab().toImage();
    const auto probe = [&](GXPoint p, double dx) {
        return shot.pixelColor(QPointF((p.x + dx) * shot.devicePixelRatio(), p.y * shot.devicePixelRatio()).toPoint());
    };
    // Each knob: its end's colour inside a white border.
    EXPECT_GT(probe(centres->second, 0).red(), 200);
    EXPECT_GT(probe(centres->second, 0).green(), 200);
    EXPECT_LT(probe(centres->second, 0).blue(), 60);
    EXPECT_GT(probe(centres->first, 0).green(), 200);
    EXPECT_LT(probe(centres->first, 0).red(), 60);
    EXPECT_GT(probe(centres->first, 7).blue(), 230);

    // Dragged near the middle of the subject's top edge, 6 view points inside, the
    // start knob snaps onto the edge and the centre line; the layer stays put.
    const double before = dx(a);
    const QPoint press(int(std::lround(centres->first.x)), int(std::lround(centres->first.y)));
    const QPoint target(int(std::lround(subject.midX())), int(std::lround(subject.minY() + 6)));
    drag(press, target);
    const IconFill fill = a->fill().effectiveValue(SpecializationSlot::base());
    EXPECT_DOUBLE_EQ(fill.orientation.start.x, 0.5);
    EXPECT_DOUBLE_EQ(fill.orientation.start.y, 0);
    EXPECT_EQ(fill.orientation.stop, IconFill::Orientation::rightMiddle());
    EXPECT_EQ(dx(a), before);
    EXPECT_EQ(selection.selected(), CanvasMemberSet{Member::layer(a)});

    // A double click on the stop knob feeds it the colours picked in the panel,
    // until the knob goes with the selection.
    const auto stopCentre = view->gradientKnobCentres()->second;
    const QPoint stopAt(int(std::lround(stopCentre.x)), int(std::lround(stopCentre.y)));
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, stopAt);
    DKColorPanel::shared().dialog().setCurrentColor(QColor(0, 0, 255));
    const IconColor picked = a->fill().effectiveValue(SpecializationSlot::base()).secondaryColor;
    EXPECT_NEAR(picked.gxColor().components()[2], 1, 1e-3);
    EXPECT_NEAR(picked.gxColor().components()[0], 0, 1e-3);
    selection.setMembers({});
    view->setNeedsUpdate();
    DKColorPanel::shared().dialog().setCurrentColor(QColor(255, 0, 0));
    EXPECT_EQ(a->fill().effectiveValue(SpecializationSlot::base()).secondaryColor, picked);
    DKColorPanel::shared().close();
}

TEST_F(IconCanvasViewTest, AnIconLargerThanTheViewIsCentredThenScrolledAndALostIconComesBack) {
    configuration = testing::configuration(Rendition::lightColor, Platform::Pocketa, 1024, 1);
    view->setZoomLevel(1);
    view->setNeedsUpdate();
    settle();
    const GXSize document = view->documentSize();
    const auto chicletTop = [&] { return (document.height - 1024) / 2; };
    const auto wheel = [&](QPoint pixels) {
        QWheelEvent event(QPointF(350, 350), view->mapToGlobal(QPointF(350, 350)), pixels, pixels, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &event);
    };
    // Centred at first: the icon's top edge is cut off.
    GXRect visible = view->visibleDocumentRect();
    EXPECT_NEAR(visible.midX(), document.width / 2, 1);
    EXPECT_NEAR(visible.midY(), document.height / 2, 1);
    EXPECT_GT(visible.minY(), chicletTop());

    // Scrolling up brings the top edge into view, by the scrolled points.
    wheel(QPoint(0, 350));
    const GXRect scrolled = view->visibleDocumentRect();
    EXPECT_NEAR(scrolled.minY(), visible.minY() - 350, 1);
    EXPECT_LT(scrolled.minY(), chicletTop());

    // Scrolled far past it, the icon comes back: its near (top) edge 40 % of the height inside.
    wheel(QPoint(0, 5000));
    visible = view->visibleDocumentRect();
    EXPECT_NEAR(visible.maxY() - chicletTop(), 0.4 * visible.height(), 1);

    // A zoom from the menu keeps the point at the centre.
    const GXPoint centre(visible.midX(), visible.midY());
    view->zoomIn();
    EXPECT_EQ(view->zoomLevel(), 2);
    visible = view->visibleDocumentRect();
    EXPECT_NEAR(visible.midX(), centre.x, 1);
    EXPECT_NEAR(visible.midY(), centre.y, 1);
}

} // namespace
} // namespace facetry

namespace facetry {
namespace {

TEST(IconCompositionView, TheIconFitsItsSpaceInItsProportionsAndTheRenditionsScheme) {
    struct Case {
        GXSize content;
        GXRect space, expected;
    };
    const Case cases[] = {
        {{64, 64}, {0, 0, 300, 200}, {50, 0, 200, 200}},
        {{100, 50}, {0, 0, 100, 100}, {0, 25, 100, 50}},
        {{64, 64}, {0, 0, 0, 200}, GXRect::zero()},
        {{0, 64}, {0, 0, 300, 200}, GXRect::zero()},
    };
    for (const Case& c : cases) EXPECT_EQ(aspectFittedRect(c.content, c.space), c.expected);

    IconComposition::AssetStore store;
    store.set(AssetName("a.svg"), testing::svgAsset(100, "red"));
    const auto composition =
        IconComposition::make({IconComposition::Group::make("g", {testing::layerShowing("a.svg")})}, store);
    IconCompositionView view(composition, testing::configuration(Rendition::darkTint, Platform::Pocketa, 64, 2));
    view.resize(300, 200);
    EXPECT_TRUE(view.showsDarkColorScheme());
    EXPECT_EQ(view.iconRect(), GXRect(50, 0, 200, 200));
    view.setRenderingConfiguration(testing::configuration(Rendition::lightColor, Platform::Pocketa, 64, 2));
    EXPECT_FALSE(view.showsDarkColorScheme());

    // The icon is drawn in its square: the plate shows at its centre, the space beside it is the view's.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.grab();
    for (int turn = 0; turn < 20 && view.isDrawing(); ++turn) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    const QImage shot = view.grab().toImage();
    EXPECT_GT(shot.pixelColor(150, 100).red(), 200) << "the red layer at the icon's centre";
    EXPECT_EQ(shot.pixelColor(10, 100), view.palette().color(QPalette::Window));
}

} // namespace
} // namespace facetry
