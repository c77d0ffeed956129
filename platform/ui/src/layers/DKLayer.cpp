/*
 * Implements a tree of layers that paints itself with QPainter. A setter stores its value and
 * calls changed, which climbs to the root and runs its change handler, at once or when the
 * outermost DKTransaction commits. Painting goes from a layer to its sublayers, each drawing its
 * background, then its picture. Pictures are converted or drawn on first need and kept until
 * contents, size, scale or a display request makes them stale.
 */
#include <DKInterface/DKLayer.h>

#include <DKInterface/DKQtConversions.h>

#include "DisplayP3Pictures.h"

#include <DKFoundation/DKError.h>

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

struct TransactionState {
    int level = 0;
    // Roots changed inside the transaction, in the order of their first change.
    std::vector<std::weak_ptr<DKLayer>> changedRoots;
};

TransactionState& transaction() {
    static TransactionState state;
    return state;
}

// Premultiplied-first 32-bit words are B, G, R, A in memory: Qt's premultiplied ARGB32.
bool isPrepared(const GXImage& image) {
    // QImage needs 32-bit scan lines to start on a 4-byte boundary, hence the check on the row
    // length.
    return image.bitsPerComponent() == 8 && image.bitsPerPixel() == 32 && image.bitmapInfo() == GXBitmapInfo{} &&
           image.colorSpace() == GXColorSpace::sRGB() && image.bytesPerRow() % 4 == 0;
}

// The size in device pixels of what a painter paints on: a widget measures
// itself in points, images and pixmaps in pixels.
QSize devicePixelSize(const QPaintDevice& device) {
    if (device.devType() != QInternal::Widget) return {device.width(), device.height()};
    // Rounded up so a partly covered pixel is included: 101 points at a ratio of 1.5 are 151.5
    // pixels, giving 152.
    const double ratio = device.devicePixelRatioF();
    return {int(std::ceil(device.width() * ratio)), int(std::ceil(device.height() * ratio))};
}

} // namespace

// A picture in the screen's layout, drawn by every paint as it is. The Qt image
// reads the pixels of the GXImage it keeps; nothing is copied.
struct DKLayer::KeptPicture {
    explicit KeptPicture(const GXImage& source)
        : image(preparedContents(source)), qimage(image.data().data(), int(image.width()), int(image.height()),
                                                  qsizetype(image.bytesPerRow()), QImage::Format_ARGB32_Premultiplied) {
    }

    // Must stay declared before qimage, which is built from its pixels and has to be destroyed
    // first.
    GXImage image;
    QImage qimage;
};

// Layers must be owned by a shared_ptr, because changed and the tree functions rely on
// shared_from_this and weak_from_this.
std::shared_ptr<DKLayer> DKLayer::make() { return std::make_shared<DKLayer>(MakeKey{}); }

DKLayer::DKLayer(MakeKey) {}
// Defined here because KeptPicture is complete only in this source, and destroying picture_ needs
// the full type.
DKLayer::~DKLayer() = default;

// Tries the cheapest way first: the image as it is, then the Display P3 shortcut, then a general
// conversion.
GXImage DKLayer::preparedContents(const GXImage& image) {
    if (isPrepared(image)) return image;
    if (auto fast = dk::sRGBFromDisplayP3(image)) return *fast;
    return image.convertedTo8BitRGB(GXBitmapInfo{}, GXColorSpace::sRGB());
}

GXImage DKLayer::preparedContents(const GXImage& image, const GXImage& previousSource,
                                  const GXImage& previousPrepared) {
    if (auto reused = dk::sRGBFromDisplayP3(image, dk::PreparedPicture{previousSource, previousPrepared}))
        return *reused;
    return preparedContents(image);
}

// Only the root's handler runs, so a handler set on a sublayer stays quiet until that layer is a
// root itself.
void DKLayer::changed() {
    std::shared_ptr<DKLayer> root = shared_from_this();
    while (auto parent = root->superlayer()) root = parent;
    TransactionState& state = transaction();
    if (state.level > 0) {
        // Many changes in one tree leave one entry, and so cause one handler call at commit.
        const bool known = std::any_of(state.changedRoots.begin(), state.changedRoots.end(),
                                       [&](const auto& weak) { return weak.lock() == root; });
        if (!known) state.changedRoots.push_back(root);
        return;
    }
    if (root->changeHandler_) root->changeHandler_();
}

void DKLayer::setFrame(const GXRect& frame) {
    if (frame == frame_) return;
    // Moving a layer keeps its drawn picture; only a new size calls for drawing again.
    if (frame.size != frame_.size) needsDisplay_ = true;
    frame_ = frame;
    changed();
}

void DKLayer::setContentsScale(double scale) {
    DK_ASSERT(scale > 0 && std::isfinite(scale), "A contents scale is a positive number");
    if (scale == contentsScale_) return;
    contentsScale_ = scale;
    needsDisplay_ = true;
    changed();
}

void DKLayer::setMasksToBounds(bool masks) {
    masksToBounds_ = masks;
    changed();
}

void DKLayer::setMagnificationFilter(Filter filter) {
    magnificationFilter_ = filter;
    changed();
}

void DKLayer::setShouldRasterize(bool rasterize) {
    shouldRasterize_ = rasterize;
    changed();
}

void DKLayer::setOpacity(double opacity) {
    opacity_ = std::clamp(opacity, 0.0, 1.0);
    changed();
}

void DKLayer::setHidden(bool hidden) {
    hidden_ = hidden;
    changed();
}

void DKLayer::setBackgroundColor(std::optional<GXColor> color) {
    backgroundColor_ = std::move(color);
    changed();
}

void DKLayer::setContents(std::optional<GXImage> image) {
    contents_ = std::move(image);
    // Drops the picture of the old contents. If the contents are now empty, the next paint runs
    // the draw callback, if there is one.
    picture_.reset();
    changed();
}

void DKLayer::setDrawContents(DrawContents draw) {
    draw_ = std::move(draw);
    setNeedsDisplay();
}

void DKLayer::setNeedsDisplay() {
    needsDisplay_ = true;
    changed();
}

void DKLayer::addSublayer(const std::shared_ptr<DKLayer>& layer) {
    DK_ASSERT(layer && layer.get() != this, "A layer cannot be its own sublayer");
    // A cycle would make the climb in changed endless and painting recurse without end.
    for (auto ancestor = superlayer(); ancestor; ancestor = ancestor->superlayer()) {
        DK_ASSERT(ancestor != layer, "A layer cannot contain its own ancestor");
    }
    // A layer has one parent at most. Adding one that is already here takes it out first and moves
    // it to the end, on top of its siblings.
    layer->removeFromSuperlayer();
    layer->superlayer_ = weak_from_this();
    sublayers_.push_back(layer);
    changed();
}

void DKLayer::removeFromSuperlayer() {
    auto parent = superlayer();
    if (!parent) return;
    auto& siblings = parent->sublayers_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), shared_from_this()), siblings.end());
    superlayer_.reset();
    // Reported by the parent, since this layer no longer leads to the root that has to repaint.
    parent->changed();
}

const DKLayer::KeptPicture* DKLayer::drawnPicture() {
    if (!draw_) return nullptr;
    if (!needsDisplay_ && picture_) return picture_.get();
    picture_.reset();
    // Cleared before the callback runs, so a display request made while drawing holds for the next
    // paint.
    needsDisplay_ = false;
    // Rounded up to whole pixels: 10.2 points at scale 2 are 20.4, giving 21.
    const auto pixelWidth = size_t(std::ceil(frame_.size.width * contentsScale_));
    const auto pixelHeight = size_t(std::ceil(frame_.size.height * contentsScale_));
    if (auto store = GXContext::makeBitmap(pixelWidth, pixelHeight, GXColorSpace::sRGB())) {
        // The callback draws y down in points.
        store->scaleCTM(1, -1);
        store->translateCTM(0, -double(pixelHeight));
        store->scaleCTM(contentsScale_, contentsScale_);
        draw_(*store, bounds());
        picture_ = std::make_unique<KeptPicture>(store->makeImage());
    }
    return picture_.get();
}

void DKLayer::paintOwnContents(QPainter& painter, Filter filter) {
    const QRectF area(0, 0, frame_.size.width, frame_.size.height);
    if (backgroundColor_) {
        if (auto color = DKQColorFromGXColor(*backgroundColor_)) painter.fillRect(area, *color);
    }
    const KeptPicture* picture = nullptr;
    // Contents take precedence over the draw callback, which is not run while they are set.
    if (contents_) {
        if (!picture_) picture_ = std::make_unique<KeptPicture>(*contents_);
        picture = picture_.get();
    } else {
        picture = drawnPicture();
    }
    if (!picture) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, filter == Filter::linear);
    painter.drawImage(area, picture->qimage);
}

void DKLayer::paintSublayers(QPainter& painter, std::optional<Filter> inheritedFilter) {
    // Array order is painting order, so later sublayers cover earlier ones.
    for (const auto& sublayer : sublayers_) sublayer->paint(painter, inheritedFilter);
}

void DKLayer::paint(QPainter& painter) { paint(painter, std::nullopt); }

void DKLayer::paint(QPainter& painter, std::optional<Filter> inheritedFilter) {
    if (hidden_ || opacity_ <= 0) return;
    // A rasterizing layer imposes its filter on everything below it. With several nested, the
    // outermost decides, because an inherited filter replaces the layer's own.
    const Filter filter = inheritedFilter.value_or(magnificationFilter_);
    const std::optional<Filter> passedOn = shouldRasterize_ ? std::optional(filter) : inheritedFilter;
    painter.save();
    painter.translate(frame_.origin.x, frame_.origin.y);
    if (masksToBounds_) painter.setClipRect(QRectF(0, 0, frame_.size.width, frame_.size.height), Qt::IntersectClip);
    // With a single thing to paint, fading it directly equals fading the group, and the extra
    // image is saved. A background under a picture at opacity 0.5 does not qualify: it would show
    // through the picture.
    const bool drawsOneThing = sublayers_.empty() && !(backgroundColor_ && (contents_ || draw_));
    if (opacity_ >= 1 || drawsOneThing) {
        painter.setOpacity(painter.opacity() * opacity_);
        paintOwnContents(painter, filter);
        paintSublayers(painter, passedOn);
        painter.restore();
        return;
    }
    // A faded layer with sublayers fades as one picture: what it covers of itself
    // does not show through. It is painted at full strength beside, then laid on.
    const QPaintDevice& device = *painter.device();
    QImage group(devicePixelSize(device), QImage::Format_ARGB32_Premultiplied);
    group.fill(Qt::transparent);
    {
        // The block ends the inner painter before the group is drawn. Its opacity starts at 1, so
        // ancestors' fading is left to the final drawing.
        QPainter inner(&group);
        inner.setRenderHints(painter.renderHints());
        inner.setTransform(painter.deviceTransform());
        if (painter.hasClipping()) inner.setClipPath(painter.deviceTransform().map(painter.clipPath()));
        paintOwnContents(inner, filter);
        paintSublayers(inner, passedOn);
    }
    group.setDevicePixelRatio(device.devicePixelRatioF());
    // The group already holds the transform and the clip, so applying either again would shift or
    // cut it twice.
    painter.resetTransform();
    painter.setClipping(false);
    painter.setOpacity(painter.opacity() * opacity_);
    painter.drawImage(QPointF(0, 0), group);
    painter.restore();
}

void DKTransaction::begin() { ++transaction().level; }

// With two begins, the first commit only lowers the level to 1; the second reports the changes.
void DKTransaction::commit() {
    TransactionState& state = transaction();
    DK_ASSERT(state.level > 0, "A transaction is committed once per begin");
    if (--state.level > 0) return;
    // Moved out before the handlers run, since a handler may change layers or open a transaction
    // and add to the shared list while this loop goes on.
    auto roots = std::move(state.changedRoots);
    state.changedRoots.clear();
    for (const auto& weak : roots) {
        if (auto root = weak.lock(); root && root->changeHandler_) root->changeHandler_();
    }
}

int DKTransaction::nestingLevel() { return transaction().level; }
