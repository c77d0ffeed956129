/*
 * Runs drawings one at a time on the drawing queue and delivers each picture through the
 * application's event loop, as long as the owner still exists. The running flag and the waiting
 * slot have no lock: they are touched only in draw, isDrawing and the queued delivery, so the
 * first two belong on the application's thread. A separate function sets up an icon layer and
 * wraps its drawing as such a job.
 */
#include <FacetryKitViews/WorkerDrawing.h>

#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/LumaformContext.h>

#include <DKInterface/DKQtConversions.h>

#include <Lumaform/LiveLayers.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

#include "DrawingQueue.h"

namespace facetry {

struct WorkerDrawing::Impl : std::enable_shared_from_this<WorkerDrawing::Impl> {
    std::function<void(std::optional<QImage>)> shown;
    bool running = false;
    std::optional<Drawing> waiting;

    void start(Drawing drawing) {
        running = true;
        // A weak pointer lets the owner go away while a drawing runs; the drawing finishes, but
        // its picture is dropped.
        const std::weak_ptr<Impl> weak = weak_from_this();
        startDrawing(
            [weak, drawing = std::move(drawing)] {
                auto picture = drawing();
                // This check merely saves a pointless delivery. The lock in the queued call is the
                // one that decides.
                if (weak.expired()) return;
                // The application outlives every owner: the owner's own receiver may be gone by now.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [weak, picture = std::move(picture)]() mutable {
                        const auto self = weak.lock();
                        if (!self) return;
                        self->running = false;
                        // The waiting one starts first: one asked for while the picture is shown waits behind it.
                        if (self->waiting) {
                            auto next = std::move(*self->waiting);
                            self->waiting.reset();
                            self->start(std::move(next));
                        }
                        // The picture may be nullopt, and the callback has to handle that. The
                        // locked pointer keeps this object alive even if the callback destroys the
                        // owner.
                        self->shown(std::move(picture));
                    },
                    Qt::QueuedConnection);
            },
            DrawingPriority::other);
    }
};

WorkerDrawing::WorkerDrawing(std::function<void(std::optional<QImage>)> shown) : impl_(std::make_shared<Impl>()) {
    impl_->shown = std::move(shown);
}

WorkerDrawing::~WorkerDrawing() = default;

void WorkerDrawing::draw(Drawing drawing) {
    if (impl_->running) {
        // Only the newest waits: the ones between are never drawn.
        impl_->waiting = std::move(drawing);
        return;
    }
    impl_->start(std::move(drawing));
}

bool WorkerDrawing::isDrawing() const { return impl_->running || impl_->waiting; }

WorkerDrawing::Drawing iconLayerDrawing(lmf::IconLayer& layer, const ShownPictureMemory& shown,
                                        const std::shared_ptr<IconComposition>& composition,
                                        const RenderingConfiguration& configuration) {
    const GXSize size = configuration.size();
    // A scale of 0 or less becomes 1, so neither the layer nor the image is given a zero ratio.
    const double scale = double(std::max<std::int64_t>(1, configuration.scale()));
    layer.setIconModel(LumaformContext(composition, configuration).icon());
    layer.setIconStyle(iconStyle(configuration));
    layer.setGlobalConfig(globalConfiguration(configuration));
    layer.setFrame(GXRect(0, 0, size.width, size.height));
    layer.setContentsScale(scale);
    // The drawing is taken last, once the model, style, configuration, frame and scale are set.
    // The job captures that drawing, the picture memory and the scale, and not the layer reference
    // itself.
    return [drawing = layer.drawing(), shown, scale]() -> std::optional<QImage> {
        const auto picture = drawing();
        if (!picture) return std::nullopt;
        QImage image = DKQImageForDisplay(*picture, *shown);
        // With a scale of 2, an image 1024 pixels wide measures 512 points when painted.
        image.setDevicePixelRatio(scale);
        return image;
    };
}

} // namespace facetry
