/*
 * Shows an asset's thumbnail over a checkerboard and takes in dropped folders, files and images. A
 * drop is turned into item providers on the main thread, loaded on a worker thread, and applied to
 * the model by a call queued back to the main thread. The view has a single loader thread, which
 * is joined before another starts and before the view is destroyed. The painting is a free
 * function that gets all it needs as arguments, so it works without a view.
 */
#include <FacetryKitViews/AssetThumbnailView.h>

#include <FacetryKitViews/ColorControlViews.h>
#include <FacetryKitViews/IconColorViews.h>

#include <DKInterface/DKDragAndDrop.h>
#include <DKInterface/DKQtConversions.h>
#include <DKInterface/DKSystemSettings.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <thread>

namespace facetry {

namespace {

const std::vector<std::string>& acceptedTypes() {
    static const std::vector<std::string> types = {DKItemTypeFolder, DKItemTypeFileURL, DKItemTypeImage};
    return types;
}

// The images a drop brought, in the providers' order; an item that yields none adds nothing.
std::vector<IncomingImageAsset> loadAssets(const std::vector<DKItemProvider>& providers) {
    std::vector<IncomingImageAsset> assets;
    for (const auto& provider : providers) {
        // The try sits inside the loop so that one bad item does not end the load: if the second
        // of three throws a DKError, the assets of the first and third are still returned.
        try {
            // A provider with a file location is read through its URL, any other through its
            // pasteboard item. Either way one provider can add several assets.
            auto loaded = provider.fileLocation()
                              ? IncomingImageAsset::assets(DKURL::fileURL(*provider.fileLocation()))
                              : IncomingImageAsset::extractAssetsFromPasteboardItem(provider.pasteboardItem());
            for (auto& asset : loaded) assets.push_back(std::move(asset));
        } catch (const DKError&) {
            // Not an image we can read: the drop changes nothing for it.
        }
    }
    return assets;
}

} // namespace

AssetThumbnailView::AssetThumbnailView(AssetView model, bool darkAppearance, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), darkAppearance_(darkAppearance) {
    const auto& canvas = model_.metrics().canvasSize;
    // One point of frame beyond the thumbnail on every side.
    setFixedSize(int(canvas.width + 2), int(canvas.height + 2));
    setAcceptDrops(true);
}

// Destroying a std::thread that is still joinable terminates the program, so the loader is joined
// first. A result already queued then finds its QPointer null and does nothing.
AssetThumbnailView::~AssetThumbnailView() { waitForLoading(); }

// Blocks until the loader has ended. By then its result is only queued: the model changes when the
// event loop runs that call.
void AssetThumbnailView::waitForLoading() {
    if (loader_.joinable()) loader_.join();
}

// The bounds are expected to be the canvas plus one point on each side, as the view's fixed size
// makes them. The outer save and restore give the caller its painter back unchanged; the inner
// pair confines the rounded clip, so the drop ring is drawn without it.
void drawAssetThumbnail(QPainter& painter, const AssetView& model, const QRectF& bounds, bool darkAppearance,
                        double displayScale, bool isDropTarget) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double radius = model.cornerRadius();
    const auto& canvasSize = model.metrics().canvasSize;

    QColor frame = darkAppearance ? QColor(Qt::white) : QColor(Qt::black);
    frame.setAlphaF(1.0 / 3);
    QPainterPath outer;
    outer.addRoundedRect(bounds, radius, radius);
    // The translucent frame fills the whole shape. The canvas painted over it leaves just the
    // one-point rim in view.
    painter.fillPath(outer, frame);

    const QRectF canvas(bounds.left() + 1, bounds.top() + 1, canvasSize.width, canvasSize.height);
    QPainterPath clip;
    clip.addRoundedRect(canvas, radius, radius);
    painter.save();
    painter.setClipPath(clip);
    drawCheckerboard(painter, model.checkerboard(darkAppearance), canvas);

    // Without a thumbnail the checkerboard stays bare.
    if (const auto thumbnail = model.thumbnail(displayScale)) {
        QImage image = DKQImageForDisplay(thumbnail->image);
        image.setDevicePixelRatio(displayScale);
        const QRectF area(canvas.center().x() - thumbnail->thumbnailSize.width / 2,
                          canvas.center().y() - thumbnail->thumbnailSize.height / 2, thumbnail->thumbnailSize.width,
                          thumbnail->thumbnailSize.height);
        const auto tint = model.tint();
        if (tint.kind == AssetView::Tint::Kind::none) {
            painter.drawImage(area, image);
        } else {
            // The tint fills the alignment area and takes the image's shape.
            const QRectF alignment(canvas.center().x() - thumbnail->alignmentSize.width / 2,
                                   canvas.center().y() - thumbnail->alignmentSize.height / 2,
                                   thumbnail->alignmentSize.width, thumbnail->alignmentSize.height);
            // The tint is composed in an image of its own: the masking below, done directly on the
            // caller's painter, would cut away the checkerboard too.
            QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
            tinted.setDevicePixelRatio(image.devicePixelRatio());
            tinted.fill(Qt::transparent);
            QPainter tintPainter(&tinted);
            // Shifts widget coordinates to the image's own, whose origin is the area's top left
            // corner. With the area at (11, 6), an alignment rectangle at (6, 6) starts at (-5,
            // 0).
            const QPointF offset = -area.topLeft();
            if (tint.kind == AssetView::Tint::Kind::solid) {
                tintPainter.fillRect(alignment.translated(offset), viewColor(tint.startColor));
            } else {
                const QRectF a = alignment.translated(offset);
                // The tint's start and stop are fractions of the alignment area: with a left edge
                // of 10 and a width of 40, an x of 0.5 becomes 30.
                QLinearGradient gradient(a.left() + tint.start.x * a.width(), a.top() + tint.start.y * a.height(),
                                         a.left() + tint.stop.x * a.width(), a.top() + tint.stop.y * a.height());
                gradient.setColorAt(0, viewColor(tint.startColor));
                gradient.setColorAt(1, viewColor(tint.endColor));
                tintPainter.fillRect(a, gradient);
            }
            // DestinationIn keeps the tint and multiplies it by the image's alpha, so the image's
            // own colours drop out and a half transparent pixel gets half the tint.
            tintPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            tintPainter.drawImage(QRectF(QPointF(0, 0), area.size()), image);
            // Painting on the image has to end before the image is used as a source.
            tintPainter.end();
            painter.drawImage(area, tinted);
        }
    }
    painter.restore();

    if (isDropTarget) {
        painter.setPen(QPen(DKQColorFromGXColor(DKSystemSettings::accentColor()).value_or(QColor(Qt::blue)), 3,
                            Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        // The pen is 3 points wide and centred on the outline, so an inset of 1.5 keeps the ring
        // within the canvas.
        painter.drawRoundedRect(canvas.adjusted(1.5, 1.5, -1.5, -1.5), radius, radius);
    }
    painter.restore();
}

void AssetThumbnailView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawAssetThumbnail(painter, model_, QRectF(rect()), darkAppearance_, devicePixelRatioF(), isDropTarget_);
}

void AssetThumbnailView::dragEnterEvent(QDragEnterEvent* event) {
    // Only an accepted drag goes on to a drop, so unsuitable content is turned away here and never
    // highlights the view.
    if (!event->mimeData() || !DKItemProvidersOffer(DKItemProvidersFromMimeData(*event->mimeData()), acceptedTypes()))
        return event->ignore();
    isDropTarget_ = true;
    update();
    event->acceptProposedAction();
}

void AssetThumbnailView::dragLeaveEvent(QDragLeaveEvent*) {
    isDropTarget_ = false;
    update();
}

void AssetThumbnailView::dropEvent(QDropEvent* event) {
    isDropTarget_ = false;
    update();
    if (!event->mimeData()) return;
    // The providers are made now because the event's mime data must not be used after the handler
    // returns.
    auto providers = DKItemProvidersFromMimeData(*event->mimeData());
    event->acceptProposedAction();
    // The loading reads and decodes files: off the main thread, back on it to apply.
    QPointer<AssetThumbnailView> self(this);
    // Assigning to a joinable std::thread would terminate the program. A second drop therefore
    // waits here, holding up the main thread, until the first load has ended.
    waitForLoading();
    loader_ = std::thread([self, providers = std::move(providers)] {
        auto assets = loadAssets(providers);
        // The application outlives any view; the view itself is checked on the main thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, assets = std::move(assets)] {
                if (!self) return;
                // An empty list is passed on as well, so the finish callback also runs after a
                // drop that brought no readable image.
                self->model_.dropped(assets);
                self->update();
                if (self->dropFinished_) self->dropFinished_();
            },
            Qt::QueuedConnection);
    });
}

} // namespace facetry
