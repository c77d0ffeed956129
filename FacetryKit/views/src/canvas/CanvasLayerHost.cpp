#include <FacetryKitViews/CanvasLayerHost.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <cstring>
#include <optional>

#include "DrawingQueue.h"

namespace facetry {
namespace {

// Whether every pixel of the picture is the first one's, as a plain colour fill leaves it:
// the first row pixel by pixel, then every other row against it.
bool isUniform(const GXImage& image) {
    const std::size_t pixelBytes = image.bitsPerPixel() / 8, width = image.width(), height = image.height();
    if (pixelBytes == 0 || image.bitsPerPixel() % 8 != 0 || width == 0 || height == 0) return false;
    const std::uint8_t* first = image.data().data();
    const std::size_t rowBytes = width * pixelBytes;
    for (std::size_t x = 1; x < width; ++x) {
        if (std::memcmp(first + x * pixelBytes, first, pixelBytes) != 0) return false;
    }
    for (std::size_t y = 1; y < height; ++y) {
        if (std::memcmp(first + y * image.bytesPerRow(), first, rowBytes) != 0) return false;
    }
    return true;
}

// The background as the screen takes it. A plain fill is one pixel stretched over
// the layer, which paints the same pixels as the whole picture without a copy of its size.
GXImage shownBackground(const GXImage& image) {
    if (isUniform(image)) {
        if (auto pixel = image.cropped(GXRect(0, 0, 1, 1))) return DKLayer::preparedContents(*pixel);
    }
    return DKLayer::preparedContents(image);
}

} // namespace

// One sublayer whose picture comes from a drawing that may run on a worker.
struct DrawnSublayer {
    std::shared_ptr<DKLayer> layer = DKLayer::make();
    bool running = false;
    std::optional<lmf::LayerDrawing> waiting;
    // The last picture as drawn and as the screen takes it: the next one is
    // converted only where it differs. Touched by one drawing at a time.
    std::shared_ptr<std::optional<std::pair<GXImage, GXImage>>> lastPicture =
        std::make_shared<std::optional<std::pair<GXImage, GXImage>>>();
};

// A drawn picture in the screen's layout, converting only what changed since the last one.
std::optional<GXImage> preparedPicture(const lmf::LayerDrawing& drawing,
                                       std::optional<std::pair<GXImage, GXImage>>& last) {
    auto picture = drawing();
    if (!picture) {
        last.reset();
        return std::nullopt;
    }
    GXImage prepared = last ? DKLayer::preparedContents(*picture, last->first, last->second)
                            : DKLayer::preparedContents(*picture);
    last = std::pair{*picture, prepared};
    return prepared;
}

struct CanvasLayerHost::Impl : std::enable_shared_from_this<CanvasLayerHost::Impl> {
    std::shared_ptr<DKLayer> root;
    std::shared_ptr<DKLayer> glass = DKLayer::make();
    std::shared_ptr<DKLayer> background = DKLayer::make();
    // The background image shown, held so that its storage, compared by address,
    // cannot be freed and reused by a different image: a new one is converted once.
    std::optional<GXImage> shownBackground;
    DrawnSublayer chicletGlass, icon;
    bool synchronous = false;
    int iconRenders = 0;
    std::function<void()> pictureHandler;
    // Receives the finished pictures on the main thread; gone with the host.
    std::unique_ptr<QObject> mainThread = std::make_unique<QObject>();

    void draw(DrawnSublayer& sublayer, lmf::LayerDrawing drawing) {
        if (synchronous) {
            lay(sublayer, preparedPicture(drawing, *sublayer.lastPicture));
            return;
        }
        if (sublayer.running) {
            // Only the newest waits: the ones between are never drawn.
            sublayer.waiting = std::move(drawing);
            return;
        }
        start(sublayer, std::move(drawing));
    }

    void start(DrawnSublayer& sublayer, lmf::LayerDrawing drawing) {
        sublayer.running = true;
        std::weak_ptr<Impl> weak = weak_from_this();
        DrawnSublayer* target = &sublayer;
        QObject* receiver = mainThread.get();
        startDrawing(
            [weak, target, receiver, last = sublayer.lastPicture, drawing = std::move(drawing)] {
                auto picture = preparedPicture(drawing, *last);
                if (weak.expired()) return;
                QMetaObject::invokeMethod(
                    receiver,
                    [weak, target, picture = std::move(picture)]() mutable {
                        auto self = weak.lock();
                        if (!self) return;
                        target->running = false;
                        self->lay(*target, std::move(picture));
                        if (target->waiting) {
                            auto next = std::move(*target->waiting);
                            target->waiting.reset();
                            self->start(*target, std::move(next));
                        }
                    },
                    Qt::QueuedConnection);
            },
            DrawingPriority::canvas);
    }

    void lay(DrawnSublayer& sublayer, std::optional<GXImage> picture) {
        if (&sublayer == &icon) ++iconRenders;
        sublayer.layer->setContents(std::move(picture));
        if (pictureHandler) pictureHandler();
    }
};

CanvasLayerHost::CanvasLayerHost(std::shared_ptr<DKLayer> root) : impl_(std::make_shared<Impl>()) {
    impl_->root = std::move(root);
    impl_->root->setMasksToBounds(true);
    impl_->glass->addSublayer(impl_->background);
    impl_->glass->addSublayer(impl_->chicletGlass.layer);
    impl_->root->addSublayer(impl_->glass);
    impl_->root->addSublayer(impl_->icon.layer);
}

CanvasLayerHost::~CanvasLayerHost() = default;

void CanvasLayerHost::update(const LumaformContext& context, double displayScale, bool pixelated) {
    canvas_.update(context, displayScale, pixelated);
    Impl& impl = *impl_;
    DKTransaction::begin();
    impl.root->setFrame(canvas_.frame());
    // Only what changes is set: each setting tells the view the layers changed on screen.
    const auto filter = pixelated ? DKLayer::Filter::nearest : DKLayer::Filter::linear;
    if (impl.root->magnificationFilter() != filter) impl.root->setMagnificationFilter(filter);
    if (impl.root->shouldRasterize() != pixelated) impl.root->setShouldRasterize(pixelated);
    const auto& glass = canvas_.simulatedGlassLayer;
    impl.glass->setFrame(glass.frame());
    const auto backgroundRect = glass.backgroundRect();
    if (impl.background->isHidden() != !backgroundRect) impl.background->setHidden(!backgroundRect);
    if (backgroundRect) {
        impl.background->setFrame(*backgroundRect);
        const GXImage& image = *glass.backgroundImage();
        if (!impl.shownBackground || impl.shownBackground->data().data() != image.data().data()) {
            impl.shownBackground = image;
            impl.background->setContents(shownBackground(image));
        }
    }
    // The chiclet rectangle is in the glass layer's own points already.
    impl.chicletGlass.layer->setFrame(glass.chicletRect());
    if (impl.chicletGlass.layer->isHidden() != glass.chicletRect().isEmpty())
        impl.chicletGlass.layer->setHidden(glass.chicletRect().isEmpty());
    impl.icon.layer->setFrame(canvas_.chicletLayer.frame());
    DKTransaction::commit();

    if (!glass.chicletRect().isEmpty()) impl.draw(impl.chicletGlass, glass.chicletDrawing());
    impl.draw(impl.icon, canvas_.chicletLayer.drawing());
}

void CanvasLayerHost::setDrawsSynchronously(bool synchronous) { impl_->synchronous = synchronous; }

bool CanvasLayerHost::isDrawing() const {
    return impl_->icon.running || impl_->chicletGlass.running || impl_->icon.waiting || impl_->chicletGlass.waiting;
}

int CanvasLayerHost::iconRenderCount() const { return impl_->iconRenders; }

void CanvasLayerHost::setPictureHandler(std::function<void()> handler) { impl_->pictureHandler = std::move(handler); }

} // namespace facetry
