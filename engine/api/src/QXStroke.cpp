// The engine's own stroke object and the bounds of any stroke object.

#include <Vantrel/QXStroke.h>

#include "base/Precondition.h"
#include "color/EnumConverters.h"
#include "geometry/PlatformGeometry.h"
#include "stroke/StrokeBounds.h"
#include "stroke/StrokeSource.h"

#include <algorithm>

// Records a stroke as a list of elements plus a flat list of float arguments, and works out the
// box that a stroke covers. Callers add elements or whole paths and set the drawing options, then
// commit, after which further edits are a precondition failure. The bounds function also serves
// other stroke objects, since it reads them through the common stroke interface. The accumulator
// calls it on first demand and keeps both the box and the border width.
QXStroke::~QXStroke() = default;

QXStrokeAccumulator::QXStrokeAccumulator() = default;
QXStrokeAccumulator::~QXStrokeAccumulator() = default;

// The copy is never committed, so copying is the way to get an editable stroke from a committed
// one. Cached bounds are taken over only if the source has computed them; otherwise they start at
// zero.
QXStrokeAccumulator::QXStrokeAccumulator(const QXStrokeAccumulator& other)
    : QXStroke(), elements_(other.elements_), values_(other.values_), image_(other.image_),
      imageScale_(other.imageScale_), imageCount_(other.imageCount_), strokeType_(other.strokeType_),
      blendMode_(other.blendMode_), lineCap_(other.lineCap_), lineJoin_(other.lineJoin_),
      miterLimit_(other.miterLimit_), maxLineWidth_(other.maxLineWidth_), seed_(other.seed_),
      bounds_(other.hasBounds_ ? other.bounds_ : GXRect()), borderWidth_(other.hasBounds_ ? other.borderWidth_ : 0),
      hasBounds_(other.hasBounds_), committed_(false), rotatesImage_(other.rotatesImage_) {}

// Every editing method calls this before it changes anything, so a committed stroke is never
// partly modified.
void QXStrokeAccumulator::mutate() const {
    if (committed_) QX::precondition_failure("already committed stroke");
}

void QXStrokeAccumulator::addElement(QXStrokeElement element, const float* args) {
    mutate();
    elements_.push_back(element);
    const uint8_t count = QX::Stroke::argument_count(element);
    // Each element must add exactly its own number of arguments, because readers walk the two
    // lists in step. Missing arguments are filled with zeros to keep that true.
    if (count > 0 && args) values_.insert(values_.end(), args, args + count);
    else values_.insert(values_.end(), count, 0.0f);
    // Keeps the largest width seen: after removing all elements, widths 2, 5 and 3 leave 5.
    if (element == QX::Stroke::element_width && args) maxLineWidth_ = std::max(maxLineWidth_, args[0]);
}

void QXStrokeAccumulator::addPath(const GXPath& path, const GXAffineTransform& t) {
    // Checked here as well as in addElement, so that even an empty path is refused on a committed
    // stroke.
    mutate();
    path.apply([&](const GXPathElement& element) {
        // Six floats hold the three points of a cubic, the largest element; shorter elements use
        // only the front of the array.
        float v[6];
        auto put = [&](int i, const GXPoint& p) {
            // Applies the transform in double and narrows afterwards. With a and d at 1, b and c
            // at 0 and a translation of 10 and 5, the point 1, 2 is stored as 11, 7.
            v[2 * i] = static_cast<float>(t.a * p.x + t.c * p.y + t.tx);
            v[2 * i + 1] = static_cast<float>(t.b * p.x + t.d * p.y + t.ty);
        };
        switch (element.type) {
        case GXPathElementType::moveToPoint:
            put(0, element.points[0]);
            addElement(QX::Stroke::element_move, v);
            break;
        case GXPathElementType::addLineToPoint:
            put(0, element.points[0]);
            addElement(QX::Stroke::element_line, v);
            break;
        case GXPathElementType::addQuadCurveToPoint:
            put(0, element.points[0]);
            put(1, element.points[1]);
            addElement(QX::Stroke::element_quad, v);
            break;
        case GXPathElementType::addCurveToPoint:
            put(0, element.points[0]);
            put(1, element.points[1]);
            put(2, element.points[2]);
            addElement(QX::Stroke::element_cubic, v);
            break;
        case GXPathElementType::closeSubpath: addElement(QX::Stroke::element_close, nullptr); break;
        }
    });
}

// Drops the geometry and the recorded maximum width, but leaves options such as cap, join and
// image alone.
void QXStrokeAccumulator::removeAllElements() {
    mutate();
    elements_.clear();
    values_.clear();
    maxLineWidth_ = 0;
}

void QXStrokeAccumulator::commit() { committed_ = true; }

// The function is not called for an empty stroke. The arrays it receives belong to the stroke, so
// it should copy what it wants to keep.
void QXStrokeAccumulator::applyFunction(QXStrokeApplyFunction function, void* info) const {
    if (elements_.empty()) return;
    function(elements_.size(), elements_.data(), values_.data(), info);
}

// One pass fills both cached values, so asking for the rectangle and then the border width
// computes them once.
void QXStrokeAccumulator::compute_bounds() {
    if (hasBounds_) return;
    bounds_ = QXStrokeBoundingRect(this, &borderWidth_);
    hasBounds_ = true;
}

GXRect QXStrokeAccumulator::boundingRect() {
    compute_bounds();
    return bounds_;
}

float QXStrokeAccumulator::borderWidth() {
    compute_bounds();
    return borderWidth_;
}

// In each of these setters the comma operator runs the commit check before the assignment.
void QXStrokeAccumulator::setStrokeType(int32_t value) { mutate(), strokeType_ = value; }
void QXStrokeAccumulator::setLineCap(int32_t value) { mutate(), lineCap_ = value; }
void QXStrokeAccumulator::setLineJoin(int32_t value) { mutate(), lineJoin_ = value; }
void QXStrokeAccumulator::setMiterLimit(float value) { mutate(), miterLimit_ = value; }
void QXStrokeAccumulator::setImage(std::optional<GXImage> image) { mutate(), image_ = std::move(image); }
void QXStrokeAccumulator::setImageScale(float value) { mutate(), imageScale_ = value; }
void QXStrokeAccumulator::setImageCount(uint64_t value) { mutate(), imageCount_ = value; }
void QXStrokeAccumulator::setRotatesImage(bool value) { mutate(), rotatesImage_ = value; }
void QXStrokeAccumulator::setBlendMode(int32_t value) { mutate(), blendMode_ = value; }
void QXStrokeAccumulator::setSeed(int64_t value) { mutate(), seed_ = value; }

GXRect QXStrokeBoundingRect(QXStroke* stroke, float* borderWidth) {
    using namespace QX::Stroke;
    // A null stroke gives an empty box and leaves the caller's border width untouched.
    if (!stroke) return GXRect();
    constexpr float sqrt2 = 1.4142135f;
    if (stroke->strokeType() == 0) {
        const QX::LineJoin join = qx_line_join(static_cast<QXLineJoin>(stroke->lineJoin()));
        const float limit = stroke->miterLimit();
        auto half = [](const Point& p) { return p.half_width; };
        // The miter limit is passed squared, so a limit of 10 arrives as 100.
        Bounds<Point, decltype(half)> bounds(qx_line_cap(static_cast<QXLineCap>(stroke->lineCap())), join,
                                             limit * limit, half);
        stroke_points(*stroke, {0, 0}, bounds);
        float border = bounds.bounds.max_half_width();
        // Mitered corners reach past the half width, so the border is widened: a largest half
        // width of 4 becomes about 5.66. This affects only the reported border, not the box.
        if (join == QX::LineJoin::miter) border *= sqrt2;
        if (borderWidth) *borderWidth = border;
        return QX::to_gx(bounds.bounds.rect());
    }
    if (stroke->strokeType() == 1) {
        float radius = 0;
        if (const auto& image = stroke->image()) {
            // A count of 0 is treated as one frame, which avoids dividing by zero.
            const double frames = static_cast<double>(std::max<uint64_t>(stroke->imageCount(), 1));
            // The image width is split among its frames, and half the larger side of one frame is
            // the radius. A 64 by 16 image with 4 frames at scale 1 gives 8; without an image the
            // radius stays 0.
            radius = 0.5f * stroke->imageScale() *
                     static_cast<float>(
                         std::max(static_cast<double>(image->width()) / frames, static_cast<double>(image->height())));
        }
        auto half = [radius](const Particle& p) {
            // Takes the worst case of every jitter. The diagonal factor covers a square at any
            // rotation, and a stretch below 1 does not shrink it. With scale 1, scale jitter 0.5,
            // stretch 0.5, radius 8 and no offsets, the result is about 16.97.
            return (p.scale + p.scale_jitter) * sqrt2 * std::max(p.stretch, 1.0f) *
                   (radius + p.offset + p.offset_jitter);
        };
        Bounds<Particle, decltype(half)> bounds(QX::LineCap::round, QX::LineJoin::round, 0, half);
        stroke_particles(*stroke, {0, 0}, bounds);
        if (borderWidth) *borderWidth = bounds.bounds.max_half_width();
        return QX::to_gx(bounds.bounds.rect());
    }
    // Other kinds of stroke describe no geometry the engine knows: an empty box.
    return GXRect();
}
