// The editable canvas in the application's window, offscreen, driven as a user
// would: a click selects a layer, a drag at 200 % moves it by the drag over the
// zoom as one "Move" step, a rubber band takes two layers, the arrow keys nudge
// them, a dropped PNG file becomes a layer and the context menu deletes one. The
// pixels show the selection ring and the icon magnified as squares.

#include "QtTestApplication.h"

#include "DesktopIconDocument.h"
#include "FacetryApplication.h"
#include "IconDocumentWindow.h"

#include <FacetryKitViews/IconCanvasView.h>

#include <DKInterface/DKRunLoopBridge.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <DKFoundation/DKFileManager.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace facetry {
namespace {

using Layer = IconComposition::Layer;

class CanvasScenario : public testing::Test {
protected:
    void SetUp() override {
        folder = makeTemporaryFolder("facetry-canvas");
        const std::string path = folder + "/Shapes.icon";
        DKFileManager::copyItem(std::string(FACETRY_FIXTURES_DIR) + "/two-layers.icon", path);
        application.launch({path});
        document = std::static_pointer_cast<DesktopIconDocument>(application.documentController().documents().front());
        window = static_cast<IconDocumentWindow*>(document->window());
        canvas = window->canvas();
        // Room for both layers at 200 %, whatever the offscreen screen's size.
        window->resize(1600, 1000);
        window->show();
        canvas->setFocus(Qt::OtherFocusReason);
    }
    void TearDown() override { DKFileManager::removeItemIfPresent(folder); }

    std::shared_ptr<Layer> layerNamed(const std::string& name) const {
        for (const auto& layer : document->composition()->flattenedLayers()) {
            if (layer->name() == name) return layer;
        }
        return nullptr;
    }
    GeometryResolutionContext context() const { return window->renderingConfiguration().geometryContext(); }
    SpecializationSlot slot() const { return window->renderingConfiguration().validatedSpecializationSlot(); }
    IconPosition::Vector translation(const std::shared_ptr<Layer>& layer) const {
        return layer->position().effectiveValue(slot()).translationInPoints;
    }
    // The centre of a layer's frame in the canvas's points.
    QPoint centreInView(const std::shared_ptr<Layer>& layer) const {
        const GXRect frame = *layer->frame(context());
        const GXPoint p = canvas->canvasTransform().apply(GXPoint(frame.midX(), frame.midY()));
        return QPoint(int(std::lround(p.x)), int(std::lround(p.y)));
    }
    std::unordered_set<SelectableIconMember> selected() { return window->selectionBinding().value().members(); }
    // Paints, then waits for the worker's pictures and paints again.
    QImage drawn() {
        canvas->grab();
        for (int turn = 0; turn < 50 && canvas->isDrawing(); ++turn) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
        EXPECT_FALSE(canvas->isDrawing());
        return canvas->grab().toImage();
    }

    std::string folder;
    DKRunLoopBridge bridge;
    DKUserDefaults defaults{"com.tessaly.FacetryCanvasTest"};
    FacetryApplication application{defaults};
    std::shared_ptr<DesktopIconDocument> document;
    IconDocumentWindow* window = nullptr;
    IconCanvasView* canvas = nullptr;
};

TEST_F(CanvasScenario, ClickDragBandNudgeDropAndMenuEditTheDocumentInTheWindow) {
    const auto square = layerNamed("Square"), disc = layerNamed("Disc");
    ASSERT_TRUE(square && disc);
    canvas->setZoomLevel(2);
    drawn();

    // A click selects the layer under it.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, centreInView(square));
    EXPECT_EQ(selected(), (std::unordered_set{SelectableIconMember::layer(square)}));

    // A drag of 50 view points at 200 % moves it by 25 points, as one "Move" step.
    // Snapping is off, as the "SnapToGuides" default can set it, so the figure is exact.
    canvas->pointerGesture()->snapToGuides = false;
    const auto before = translation(square);
    const QPoint start = centreInView(square);
    QTest::mousePress(canvas, Qt::LeftButton, {}, start);
    for (int step : {10, 30, 50}) QTest::mouseMove(canvas, start + QPoint(step, 0));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, start + QPoint(50, 0));
    EXPECT_DOUBLE_EQ(translation(square).dx, before.dx + 25);
    EXPECT_DOUBLE_EQ(translation(square).dy, before.dy);
    document->model()->closeCoalescingUndoGroups();
    EXPECT_EQ(document->undoManager().undoActionName(), "Move");
    EXPECT_TRUE(window->isWindowModified() || document->isDocumentEdited());
    window->undoActions().undoAction()->trigger();
    EXPECT_EQ(translation(square), before);

    // The selection ring lies outside the square's right edge, in the highlight colour.
    const QImage shot = drawn();
    if (const char* path = std::getenv("CANVAS_SCENARIO_SHOT")) shot.save(path);
    const GXRect frame = canvas->canvasTransform().apply(*square->frame(context()));
    const double ratio = shot.devicePixelRatio();
    bool ring = false;
    for (int x = int(frame.maxX()) + 2; x < int(frame.maxX()) + 16; ++x) {
        const QColor c = shot.pixelColor(QPointF(x * ratio, frame.midY() * ratio).toPoint());
        ring = ring || (c.blue() > 180 && c.red() < 120);
    }
    EXPECT_TRUE(ring);
    // The disc's curved edge at 200 %: every colour along a row runs at least two
    // device pixels, as pixels magnified as squares do.
    const GXRect discFrame = canvas->canvasTransform().apply(*disc->frame(context()));
    const int y = int((discFrame.minY() + 0.2 * discFrame.height()) * ratio);
    const int edgeX = int((discFrame.minX() + 0.1 * discFrame.width()) * ratio);
    int run = 1, shortest = 1000, changes = 0;
    for (int x = edgeX - 24; x <= edgeX + 24; ++x) {
        if (shot.pixel(x, y) == shot.pixel(x - 1, y)) {
            ++run;
            continue;
        }
        if (changes++ > 0) shortest = std::min(shortest, run);
        run = 1;
    }
    EXPECT_GE(changes, 2);
    EXPECT_GE(shortest, 2 * int(ratio));

    // At 100 %, moving the square along its row shows the guide through both
    // layers' centres while the pointer is down; back where it started, nothing moved.
    canvas->setZoomLevel(1);
    drawn();
    canvas->pointerGesture()->snapToGuides = true;
    const QPoint rowStart = centreInView(square);
    QTest::mousePress(canvas, Qt::LeftButton, {}, rowStart);
    QTest::mouseMove(canvas, rowStart + QPoint(20, 0));
    QTest::mouseMove(canvas, rowStart + QPoint(40, 0));
    const auto& guides = canvas->pointerGesture()->dragState()->layoutGuides;
    EXPECT_TRUE(std::any_of(guides.begin(), guides.end(),
                            [](const LayoutGuide& guide) { return guide.snapLocation.axis == Axis2D::y; }));
    const QImage guided = drawn();
    if (const char* path = std::getenv("CANVAS_SCENARIO_GUIDES_SHOT")) guided.save(path);
    QTest::mouseMove(canvas, rowStart);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, rowStart);
    EXPECT_EQ(translation(square), before);

    // A rubber band from empty canvas over both layers selects the two.
    const QPoint a = centreInView(square), b = centreInView(disc);
    const QPoint bandStart(std::min(a.x(), b.x()) - 120, std::min(a.y(), b.y()) - 120);
    QTest::mousePress(canvas, Qt::LeftButton, {}, bandStart);
    QTest::mouseMove(canvas, bandStart + QPoint(20, 20));
    QTest::mouseMove(canvas, QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
    EXPECT_EQ(selected(), (std::unordered_set{SelectableIconMember::layer(square), SelectableIconMember::layer(disc)}));

    // Arrow keys nudge both: one point, ten with Shift.
    const auto squareBefore = translation(square), discBefore = translation(disc);
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(translation(square).dx, squareBefore.dx + 1);
    EXPECT_DOUBLE_EQ(translation(square).dy, squareBefore.dy + 10);
    EXPECT_DOUBLE_EQ(translation(disc).dx, discBefore.dx + 1);

    // A PNG file dropped anywhere on the canvas becomes a new, selected layer.
    QImage dot(40, 40, QImage::Format_ARGB32);
    dot.fill(Qt::green);
    const std::string png = folder + "/Dot.png";
    ASSERT_TRUE(dot.save(QString::fromStdString(png)));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(png))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(canvas, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(canvas->isDropTarget());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(canvas, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(processEventsUntil([&] { return document->composition()->flattenedLayers().size() == 3; }, 2000));
    const auto added = document->composition()->flattenedLayers();
    const auto dropped =
        std::find_if(added.begin(), added.end(), [](const auto& layer) { return layer->name() == "Dot"; });
    ASSERT_NE(dropped, added.end());
    EXPECT_EQ(selected(), (std::unordered_set{SelectableIconMember::layer(*dropped)}));

    // The context menu over the disc deletes the disc alone and leaves the selection.
    document->model()->closeCoalescingUndoGroups();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, centreInView(disc), canvas->mapToGlobal(centreInView(disc)));
    QCoreApplication::sendEvent(canvas, &menuEvent);
    QMenu* menu = canvas->contextMenu();
    ASSERT_TRUE(menu);
    QAction* remove = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Delete")) remove = action;
    }
    ASSERT_TRUE(remove && remove->isEnabled());
    remove->trigger();
    menu->close();
    EXPECT_EQ(layerNamed("Disc"), nullptr);
    EXPECT_EQ(selected(), (std::unordered_set{SelectableIconMember::layer(*dropped)}));
    document->model()->closeCoalescingUndoGroups();
    EXPECT_EQ(document->undoManager().undoActionName(), "Delete");

    // The Delete key removes the selection.
    QTest::keyClick(canvas, Qt::Key_Delete);
    EXPECT_EQ(document->composition()->flattenedLayers().size(), 1u);
    EXPECT_TRUE(selected().empty());
}

// An arrow key draws the icon once. The close of its undo step after the pause
// changes nothing and draws nothing; undoing the nudge draws the icon again.
TEST_F(CanvasScenario, ANudgeDrawsTheIconOnceAndItsUndoOnceMore) {
    const auto square = layerNamed("Square");
    ASSERT_TRUE(square);
    drawn();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, centreInView(square));
    ASSERT_EQ(selected(), std::unordered_set{SelectableIconMember::layer(square)});
    const auto stepClosed = [&] { return document->undoManager().groupingLevel() == 0; };
    ASSERT_TRUE(QTest::qWaitFor(stepClosed, 5000));
    drawn();

    const auto before = translation(square);
    const int renders = canvas->iconRenderCount();
    QTest::keyClick(canvas, Qt::Key_Right);
    drawn();
    EXPECT_EQ(canvas->iconRenderCount(), renders + 1);
    ASSERT_TRUE(QTest::qWaitFor(stepClosed, 5000));
    QTest::qWait(50);
    drawn();
    EXPECT_EQ(canvas->iconRenderCount(), renders + 1);

    document->undoManager().undo();
    QTest::qWait(50);
    drawn();
    EXPECT_DOUBLE_EQ(translation(square).dx, before.dx);
    EXPECT_EQ(canvas->iconRenderCount(), renders + 2);
}

} // namespace
} // namespace facetry
