#include "RenderedIcon.h"

#include <DKInterface/DKQtConversions.h>

#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/LumaformContext.h>

#include <Lumaform/LiveLayers.h>

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace facetry {

struct RenderedIcon::Impl : std::enable_shared_from_this<RenderedIcon::Impl> {
    std::function<void(std::optional<QPixmap>)> shown;
    // Keeps what its last drawing left, so the next redoes only what changed.
    lmf::IconLayer layer;
    bool running = false;
    std::optional<std::pair<lmf::LayerDrawing, double>> waiting;
    int pictures = 0;
    // Receives the pictures on the main thread; gone with the owner.
    std::unique_ptr<QObject> mainThread = std::make_unique<QObject>();

    void start(lmf::LayerDrawing drawing, double scale) {
        running = true;
        const std::weak_ptr<Impl> weak = weak_from_this();
        QObject* receiver = mainThread.get();
        QThreadPool::globalInstance()->start([weak, receiver, scale, drawing = std::move(drawing)] {
            std::optional<QImage> image;
            if (const auto picture = drawing()) image = DKQImageForDisplay(*picture);
            if (weak.expired()) return;
            QMetaObject::invokeMethod(
                receiver,
                [weak, scale, image = std::move(image)] {
                    const auto self = weak.lock();
                    if (!self) return;
                    self->running = false;
                    ++self->pictures;
                    if (image) {
                        QPixmap pixmap = QPixmap::fromImage(*image);
                        pixmap.setDevicePixelRatio(scale);
                        self->shown(std::move(pixmap));
                    } else {
                        self->shown(std::nullopt);
                    }
                    if (self->waiting) {
                        auto next = std::move(*self->waiting);
                        self->waiting.reset();
                        self->start(std::move(next.first), next.second);
                    }
                },
                Qt::QueuedConnection);
        });
    }
};

RenderedIcon::RenderedIcon(std::function<void(std::optional<QPixmap>)> shown) : impl_(std::make_shared<Impl>()) {
    impl_->shown = std::move(shown);
}

RenderedIcon::~RenderedIcon() = default;

void RenderedIcon::update(const std::shared_ptr<IconComposition>& composition, double side, double pixelRatio) {
    RenderingConfiguration configuration = initialViewerState();
    configuration.supportedPlatforms = composition->supportedPlatforms();
    const auto platforms = configuration.supportedPlatforms.selectablePlatforms();
    // A document that enables no platform still draws on the nearest one.
    if (!platforms.empty()) configuration.unvalidatedPlatform = platforms.front();
    configuration.unvalidatedRendition = Rendition::lightColor;
    // The renderer takes whole scales; rounding up keeps fractional screens sharp.
    const auto scale = static_cast<std::int64_t>(std::max(1.0, std::ceil(pixelRatio)));
    configuration.previewSize = RasterSize::square(side, scale);

    lmf::IconLayer& layer = impl_->layer;
    layer.setIconModel(LumaformContext(composition, configuration).icon());
    layer.setIconStyle(iconStyle(configuration));
    layer.setGlobalConfig(globalConfiguration(configuration));
    layer.setFrame(GXRect(0, 0, side, side));
    layer.setContentsScale(double(scale));
    lmf::LayerDrawing drawing = layer.drawing();
    if (impl_->running) {
        // Only the newest waits: the ones between are never drawn.
        impl_->waiting = std::pair{std::move(drawing), double(scale)};
        return;
    }
    impl_->start(std::move(drawing), double(scale));
}

bool RenderedIcon::isDrawing() const { return impl_->running || impl_->waiting; }

int RenderedIcon::pictureCount() const { return impl_->pictures; }

} // namespace facetry
