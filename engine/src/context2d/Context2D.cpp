// The context's side of drawing: the graphics-state stack and the clip, soft-mask and
// shadow values shared between saved states, each remade with a fresh identifier when it
// changes, so that delegates compare identifiers instead of contents.

#include <Vantrel/QXContext2D.h>

#include "context2d/ContextGeometry.h"

#include <algorithm>
#include <atomic>
#include <cmath>

// Keeps a current graphics state with a stack of saved ones, and hands drawing to the delegate
// together with the rendering settings and that state. Clips are stored in device space, or with
// the matrix that takes them there, so a later matrix change does not move them. A transparency
// layer needs a matched begin and end: the delegate opens it under the outer state, drawing goes
// on under a neutral one, and the outer state is back in place before the delegate closes it.
const char* const QXContext2DOperationClear = "clear";
const char* const QXContext2DOperationErase = "erase";
const char* const QXContext2DOperationTextRun = "QXDisplayListAttributeTextRun";
const char* const QXContext2DOperationRenderingMode = "QXShapeRenderingMode";

namespace {

// The counter is shared by the whole process, so values made by different contexts or threads do
// not collide until 32 bits wrap. On the wrap the increment yields 0, and a second one moves on to
// 1.
uint32_t next_identifier() {
    static std::atomic<uint32_t> counter{0};
    uint32_t id = ++counter;
    if (id == 0) id = ++counter; // 0 means "none" to delegates
    return id;
}

// The tests are exact: scales, flips and translations have b and c at zero, quarter turns have a
// and d at zero. A quarter turn with a tiny rounding residue counts as turned, and clipToRect then
// takes its path branch.
bool is_axis_aligned(const GXAffineTransform& t) { return (t.b == 0 && t.c == 0) || (t.a == 0 && t.d == 0); }

} // namespace

// Intersects the device-space boxes of the clips, starting from the infinite rectangle, so an
// empty stack reports no limit. Clips of (0, 0, 10, 10) and (5, 5, 10, 10) give (5, 5, 5, 5).
GXRect QXContext2DClipStack::boundingRect() const {
    GXRect bounds = QX::infinite_gx_rect();
    for (const QXContext2DClip& clip : clips) {
        GXRect r;
        switch (clip.type) {
        case QXContext2DClip::Type::rect: r = clip.rect; break;
        case QXContext2DClip::Type::path:
            if (clip.mode == QXContext2DClip::Mode::stroke) {
                // The box grows by half the line width plus one unit before the matrix is applied,
                // because the stroke is stored in user space. A width of 4 gives 3 on each side,
                // which a scale of 2 turns into 6 device units.
                const double half = clip.stroke.lineWidth / 2 + 1;
                r = clip.matrix.apply(clip.path.boundingBox().insetBy(-half, -half));
            } else {
                // Filled paths were already transformed by clipToPath, so applying the matrix here
                // would be wrong.
                r = clip.path.boundingBox();
            }
            break;
        case QXContext2DClip::Type::mask: r = clip.matrix.apply(clip.rect); break;
        }
        bounds = bounds.intersection(r.standardized());
        // Clips that do not meet give a finite zero rectangle, which callers can tell from the
        // infinite one that means unclipped.
        if (bounds.isNull()) return GXRect(0, 0, 0, 0);
    }
    return bounds;
}

double QXContext2DState::lineWidthAdjusted(const GXAffineTransform& t) const {
    if (line.lineWidth > 0) return line.lineWidth;
    // A zero width asks for the thinnest visible line: one device pixel.
    const float scale = QX::engine_scale(t);
    // With a scale of 2 the width is 0.5 user units, which the matrix brings back to one pixel. A
    // scale of zero has no inverse, so the width stays 0.
    return scale > 0 ? 1 / double(scale) : 0;
}

QXContext2DDelegate::~QXContext2DDelegate() = default;

QXContext2D::QXContext2D(std::shared_ptr<QXContext2DDelegate> delegate, QXContext2DRenderingState rendering)
    : delegate_(std::move(delegate)), rendering_(rendering) {}

// Drops open layers and saved states without telling the delegate, so it belongs between drawings,
// as when a pooled context is borrowed again.
void QXContext2D::resetState() {
    state_ = {};
    saved_.clear();
    layerSaveDepths_.clear();
    layerDepth_ = 0;
}

// The copy shares the clip stack, soft mask and shadow by pointer. That is sound for clips because
// pushClip builds a new stack instead of appending to the shared one.
void QXContext2D::saveGState() { saved_.push_back(state_); }

void QXContext2D::restoreGState() {
    // A restore may not reach into the state saved by an open transparency layer.
    const size_t floor = layerSaveDepths_.empty() ? 0 : layerSaveDepths_.back();
    if (saved_.size() <= floor) return;
    state_ = std::move(saved_.back());
    saved_.pop_back();
}

// The new transform acts first and the existing matrix after it: a translation by 10 concatenated
// onto a scale of 2 moves the drawing by 20 device units.
void QXContext2D::concatCTM(const GXAffineTransform& t) { state_.ctm = t.concat(state_.ctm); }

void QXContext2D::setCTM(const GXAffineTransform& t) { state_.ctm = t; }

GXRect QXContext2D::clipBoundingBox() const {
    GXRect device = delegate_->bounds();
    if (state_.clipStack) device = device.intersection(state_.clipStack->boundingRect());
    if (device.isNull()) return GXRect::null();
    // An infinite area is returned before the inverse is applied, since callers recognise it by
    // its exact value.
    if (QX::is_infinite(device)) return device;
    return state_.ctm.inverted().apply(device);
}

void QXContext2D::pushClip(QXContext2DClip clip) {
    auto stack = std::make_shared<QXContext2DClipStack>();
    if (state_.clipStack) stack->clips = state_.clipStack->clips;
    stack->clips.push_back(std::move(clip));
    // The longer list gets its own identifier while saved states keep the old stack with the old
    // one, so a restore also shows up to delegates as a change.
    stack->identifier = next_identifier();
    state_.clipStack = std::move(stack);
}

void QXContext2D::clipToRect(const GXRect& rect) {
    const GXAffineTransform device = state_.ctm;
    QXContext2DClip clip;
    clip.antialias = state_.shouldAntialias;
    if (is_axis_aligned(device)) {
        // Standardizing before and after the transform turns negative sizes, given by the caller
        // or made by a flip, into a plain rectangle.
        clip.rect = device.apply(rect.standardized()).standardized();
    } else {
        // A turned rectangle is no longer one: it clips as the path of its corners.
        clip.type = QXContext2DClip::Type::path;
        GXMutablePath path;
        path.addRect(rect, device);
        clip.path = path.copy();
    }
    pushClip(std::move(clip));
}

void QXContext2D::clipToPath(const GXPath& path, GXPathFillRule rule) {
    QXContext2DClip clip;
    clip.type = QXContext2DClip::Type::path;
    clip.mode = rule == GXPathFillRule::evenOdd ? QXContext2DClip::Mode::evenOddFill : QXContext2DClip::Mode::fill;
    clip.antialias = state_.shouldAntialias;
    clip.path = path.transformed(state_.ctm);
    pushClip(std::move(clip));
}

void QXContext2D::clipToStrokedPath(const GXPath& path) {
    QXContext2DClip clip;
    clip.type = QXContext2DClip::Type::path;
    clip.mode = QXContext2DClip::Mode::stroke;
    clip.antialias = state_.shouldAntialias;
    // The path, matrix and line style are kept apart because the line width is measured in user
    // space: under an uneven scale the outline is thicker in one direction, which stroking a
    // transformed path would lose.
    clip.path = path;
    clip.matrix = state_.ctm;
    clip.stroke = state_.line;
    pushClip(std::move(clip));
}

void QXContext2D::clipToMask(const GXRect& rect, const GXImage& mask) {
    QXContext2DClip clip;
    clip.type = QXContext2DClip::Type::mask;
    clip.antialias = state_.shouldAntialias;
    clip.rect = rect;
    clip.mask = mask;
    clip.matrix = state_.ctm;
    pushClip(std::move(clip));
}

void QXContext2D::setSoftMask(std::shared_ptr<QXContext2DSoftMask> mask) {
    // The identifier is written into the caller's object, so setting the same mask again counts as
    // a change. A null mask clears the current one.
    if (mask) mask->identifier = next_identifier();
    state_.softMask = std::move(mask);
}

void QXContext2D::setShadow(std::optional<QXContext2DShadow> shadow) {
    if (!shadow) {
        state_.shadow = nullptr;
        return;
    }
    shadow->identifier = next_identifier();
    state_.shadow = std::make_shared<const QXContext2DShadow>(*shadow);
}

// NaN is tested first because clamp would let it through; 1.5 becomes 1 and -2 becomes 0.
void QXContext2D::setAlpha(double alpha) { state_.alpha = std::isnan(alpha) ? 0 : std::clamp(alpha, 0.0, 1.0); }

void QXContext2D::setLineDash(double phase, std::span<const double> lengths) {
    state_.line.dashPhase = phase;
    state_.line.dashLengths.assign(lengths.begin(), lengths.end());
}

int32_t QXContext2D::drawRects(QXPathDrawingMode mode, std::span<const GXRect> rects) {
    if (rects.empty()) return QXContext2DDone;
    return delegate_->drawRects(rendering_, state_, mode, rects);
}

int32_t QXContext2D::drawPath(QXPathDrawingMode mode, const GXPath& path) {
    // The path reaches the delegate already in device space, and the final false marks that.
    // drawPathDirect passes the path untouched with true.
    return delegate_->drawPath(rendering_, state_, mode, path.transformed(state_.ctm), false);
}

int32_t QXContext2D::drawPathDirect(QXPathDrawingMode mode, const GXPath& path) {
    return delegate_->drawPath(rendering_, state_, mode, path, true);
}

int32_t QXContext2D::drawImage(const GXRect& rect, const GXImage& image) {
    return delegate_->drawImage(rendering_, state_, rect, image, std::nullopt);
}

int32_t QXContext2D::drawImageFromRect(const GXRect& rect, const GXImage& image, const GXRect& source) {
    return delegate_->drawImage(rendering_, state_, rect, image, source);
}

int32_t QXContext2D::drawImages(std::span<const GXRect> rects, std::span<const GXImage> images,
                                std::span<const GXRect> clipRects) {
    // Surplus entries on either side are ignored: three rectangles with two images draw two. Clip
    // rectangles are optional, but when present there must be one for each drawn image, else the
    // call is reported as unhandled.
    const size_t count = std::min(rects.size(), images.size());
    if (count == 0) return QXContext2DDone;
    if (!clipRects.empty() && clipRects.size() < count) return QXContext2DUnhandled;
    return delegate_->drawImages(rendering_, state_, rects.first(count), images.first(count),
                                 clipRects.empty() ? clipRects : clipRects.first(count));
}

int32_t QXContext2D::drawGlyphs(const GXAffineTransform& textMatrix, std::span<const uint16_t> glyphs,
                                std::span<const GXPoint> positions) {
    const size_t count = std::min(glyphs.size(), positions.size());
    if (count == 0 || !state_.font) return QXContext2DDone;
    return delegate_->drawGlyphs(rendering_, state_, textMatrix, glyphs.first(count), positions.first(count));
}

int32_t QXContext2D::drawShading(const QXContext2DShading& shading) {
    if (!shading.function) return QXContext2DDone;
    return delegate_->drawShading(rendering_, state_, shading);
}

int32_t QXContext2D::drawLinearGradient(const GXGradient& gradient, GXPoint start, GXPoint end, uint32_t options) {
    return delegate_->drawLinearGradient(rendering_, state_, gradient, start, end, options);
}

int32_t QXContext2D::drawRadialGradient(const GXGradient& gradient, GXPoint startCenter, double startRadius,
                                        GXPoint endCenter, double endRadius, uint32_t options) {
    return delegate_->drawRadialGradient(rendering_, state_, gradient, startCenter, startRadius, endCenter, endRadius,
                                         options);
}

int32_t QXContext2D::drawConicGradient(const GXGradient& gradient, GXPoint center, double angle) {
    return delegate_->drawConicGradient(rendering_, state_, gradient, center, angle);
}

int32_t QXContext2D::operation(const std::string& name, const void* parameter) {
    return delegate_->operation(rendering_, state_, name, parameter);
}

void QXContext2D::beginTransparencyLayer() {
    delegate_->beginTransparencyLayer(rendering_, state_);
    saveGState();
    // The depth includes the state saved just above. If one state was saved before, the depth is
    // 2, and restores inside the layer stop there, keeping that state for endTransparencyLayer.
    layerSaveDepths_.push_back(saved_.size());
    ++layerDepth_;
    // Inside a layer drawing starts opaque, composited normally, without a shadow or soft
    // mask: those apply to the layer as a whole when it ends.
    state_.alpha = 1;
    state_.compositeOperation = GXBlendMode::normal;
    state_.shadow = nullptr;
    state_.softMask = nullptr;
}

void QXContext2D::endTransparencyLayer() {
    if (layerDepth_ == 0) return; // nothing open to end
    // Saves made inside the layer and never restored are discarded, which leaves the state from
    // the layer's start on top.
    saved_.resize(layerSaveDepths_.back());
    layerSaveDepths_.pop_back();
    --layerDepth_;
    state_ = std::move(saved_.back());
    saved_.pop_back();
    // The outer state is restored first because its alpha and blend mode are the ones the delegate
    // composites the finished layer with.
    delegate_->endTransparencyLayer(rendering_, state_);
}

std::unique_ptr<QXContext2D> QXContext2D::makeLayer(const GXRect& rect) {
    std::unique_ptr<QXContext2DDelegate> layer = delegate_->createLayer(rendering_, state_, rect);
    if (!layer) return nullptr;
    auto context = std::make_unique<QXContext2D>(std::shared_ptr<QXContext2DDelegate>(std::move(layer)), rendering_);
    // The rectangle marks the context as a layer; drawLayer refuses a context whose rectangle is
    // null.
    context->layerRect_ = rect;
    return context;
}

int32_t QXContext2D::drawLayer(QXContext2D& layer, const GXRect& rect) {
    if (layer.layerRect_.isNull()) return QXContext2DUnhandled; // not a layer context
    // The layer's own delegate does the work and receives the destination's, since it knows how
    // its content was recorded.
    return layer.delegate_->drawLayer(rendering_, state_, rect, *delegate_);
}
