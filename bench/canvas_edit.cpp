// The live canvas after an edit: the sample document at 512 points, scale 2, one
// layer moved by one point, from the property write to the canvas's next painted
// frame (the render model rebuilt, the icon layer redrawn from what its last
// drawing kept, its picture converted for the screen and the layer tree painted),
// against painting the same frame again from the kept pictures. Process CPU time,
// both sides interleaved in every round after a warm-up. A drag of 60 steps is
// then replayed through the host drawing on its worker, to count its renders.
//
//   bench_canvas_edit [rounds]      (default 9)

#include "interleaved_ratio.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <DKInterface/DKLayer.h>
#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/LumaformContext.h>
#include <FacetryKitViews/CanvasLayerHost.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/IconCompositionSnapshot.h>

namespace {

using namespace facetry;

// Paints the tree into the frame the canvas shows, at the display's pixels.
void paint(DKLayer& root, QImage& frame, double displayScale) {
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.scale(displayScale, displayScale);
    root.paint(painter);
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    const bench::Comparison settings = bench::comparisonFromArguments(argc, argv);

    const std::string sample = std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon";
    auto composition = createFromFilePath<IconComposition>(sample);
    if (!composition) {
        std::fprintf(stderr, "cannot open %s\n", sample.c_str());
        return 1;
    }
    RenderingConfiguration configuration = initialViewerState();
    configuration.previewSize = RasterSize::square(512, 2);
    const double displayScale = 2;
    const auto layers = composition->flattenedLayers();
    if (layers.empty()) return 1;
    const auto moved = layers.front();
    const SpecializationSlot slot = configuration.validatedSpecializationSlot();

    auto root = DKLayer::make();
    CanvasLayerHost host(root);
    host.setDrawsSynchronously(true);
    host.update(LumaformContext(composition, configuration), displayScale, false);
    const GXRect frameRect = host.canvasLayer().frame();
    QImage frame(int(frameRect.width() * displayScale), int(frameRect.height() * displayScale),
                 QImage::Format_ARGB32_Premultiplied);

    double step = 1;
    const auto edit = [&] {
        // One point right, then back: the document never drifts.
        moved->modifyPosition([&](SpecializableProperty<IconPosition>& position) {
            IconPosition value = position.effectiveValue(slot);
            value.translationInPoints.dx += step;
            position.setEffectiveValue(value, slot);
        });
        step = -step;
        host.update(LumaformContext(composition, configuration), displayScale, false);
        paint(*root, frame, displayScale);
    };
    const auto repaint = [&] { paint(*root, frame, displayScale); };
    const bench::RatioSpread spread = bench::compare(edit, repaint, settings);
    std::printf("Sample at 512 pt, scale 2 (%d x %d frame), %d rounds\n", frame.width(), frame.height(),
                settings.rounds);
    bench::printSpread("edit to painted frame", spread);
    std::printf("edit to painted frame: median %.2f ms CPU (one 60 Hz frame is 16.7 ms)\n", spread.oursMedian * 1e3);

    // A drag of 60 steps while the worker draws: renders are folded, never queued.
    host.setDrawsSynchronously(false);
    const int before = host.iconRenderCount();
    for (int i = 0; i < 60; ++i) {
        edit();
        QCoreApplication::processEvents();
    }
    while (host.isDrawing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    std::printf("drag of 60 steps: %d renders\n", host.iconRenderCount() - before);
    return 0;
}
