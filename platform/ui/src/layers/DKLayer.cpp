#include <DKInterface/DKLayer.h>

#include <DKFoundation/DKError.h>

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

// Draws `image` over `rect` in a y-down space: images land first row on top.
void drawImageYDown(GXContext& context, const GXRect& rect, const GXImage& image, DKLayer::Filter filter) {
    context.saveGState();
    context.translateCTM(rect.origin.x, rect.origin.y + rect.size.height);
    context.scaleCTM(1, -1);
    context.setInterpolationQuality(filter == DKLayer::Filter::nearest ? GXInterpolationQuality::none
                                                                       : GXInterpolationQuality::defaultQuality);
    context.drawImage(GXRect(GXPoint(0, 0), rect.size), image);
    context.restoreGState();
}

} // namespace

std::shared_ptr<DKLayer> DKLayer::make() { return std::make_shared<DKLayer>(MakeKey{}); }

void DKLayer::changed() {
    std::shared_ptr<DKLayer> root = shared_from_this();
    while (auto parent = root->superlayer()) root = parent;
    TransactionState& state = transaction();
    if (state.level > 0) {
        const bool known = std::any_of(state.changedRoots.begin(), state.changedRoots.end(),
                                       [&](const auto& weak) { return weak.lock() == root; });
        if (!known) state.changedRoots.push_back(root);
        return;
    }
    if (root->changeHandler_) root->changeHandler_();
}

void DKLayer::setFrame(const GXRect& frame) {
    if (frame.size != frame_.size) needsDisplay_ = true;
    frame_ = frame;
    changed();
}

void DKLayer::setContentsScale(double scale) {
    DK_ASSERT(scale > 0 && std::isfinite(scale), "A contents scale is a positive number");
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
    for (auto ancestor = superlayer(); ancestor; ancestor = ancestor->superlayer()) {
        DK_ASSERT(ancestor != layer, "A layer cannot contain its own ancestor");
    }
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
    parent->changed();
}

void DKLayer::drawOwnContents(GXContext& context) {
    if (contents_) {
        drawImageYDown(context, bounds(), *contents_, magnificationFilter_);
        return;
    }
    if (!draw_) return;
    const auto pixelWidth = size_t(std::ceil(frame_.size.width * contentsScale_));
    const auto pixelHeight = size_t(std::ceil(frame_.size.height * contentsScale_));
    if (needsDisplay_ || !backingStore_) {
        backingStore_.reset();
        if (auto store = GXContext::makeBitmap(pixelWidth, pixelHeight, context.colorSpace())) {
            // The callback draws y down in points.
            store->scaleCTM(1, -1);
            store->translateCTM(0, -double(pixelHeight));
            store->scaleCTM(contentsScale_, contentsScale_);
            draw_(*store, bounds());
            backingStore_ = store->makeImage();
        }
        needsDisplay_ = false;
    }
    if (backingStore_) drawImageYDown(context, bounds(), *backingStore_, magnificationFilter_);
}

void DKLayer::render(GXContext& context) {
    if (hidden_ || opacity_ <= 0) return;
    context.saveGState();
    context.translateCTM(frame_.origin.x, frame_.origin.y);
    const bool group = opacity_ < 1;
    if (group) {
        context.setAlpha(opacity_);
        context.beginTransparencyLayer();
    }
    if (masksToBounds_) context.clipToRect(bounds());
    if (backgroundColor_) {
        context.setFillColor(*backgroundColor_);
        context.fillRect(bounds());
    }
    drawOwnContents(context);
    for (const auto& sublayer : sublayers_) sublayer->render(context);
    if (group) context.endTransparencyLayer();
    context.restoreGState();
}

void DKTransaction::begin() { ++transaction().level; }

void DKTransaction::commit() {
    TransactionState& state = transaction();
    DK_ASSERT(state.level > 0, "A transaction is committed once per begin");
    if (--state.level > 0) return;
    auto roots = std::move(state.changedRoots);
    state.changedRoots.clear();
    for (const auto& weak : roots) {
        if (auto root = weak.lock(); root && root->changeHandler_) root->changeHandler_();
    }
}

int DKTransaction::nestingLevel() { return transaction().level; }
