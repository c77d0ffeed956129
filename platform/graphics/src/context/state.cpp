// The graphics state: our own stack beside Cairo's, because Cairo keeps no
// global alpha, blend modes it cannot compose, mask clips, patterns drawn by
// callbacks or the colours as the caller gave them.

#include "context/ContextImpl.h"

#include <DKFoundation/DKError.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// Setters change the top State of our stack and pass matrix and line settings on to Cairo at once;
// colours are converted when set, and the other fields wait until something is drawn. Saving is
// lazy: saveGState pushes a State and notes the matrix, and the real cairo_save calls follow only
// when saveCairoState runs, before a change that a matrix alone cannot undo. restoreGState
// therefore takes back either a noted matrix or a real save. A transform is usable if its
// determinant is finite and not zero and its offsets are finite, so scaling by 0 makes drawing
// stop until a usable transform returns.
bool GXTransformIsUsable(const GXAffineTransform& t) {
    const double det = t.a * t.d - t.b * t.c;
    return std::isfinite(det) && det != 0 && std::isfinite(t.tx) && std::isfinite(t.ty);
}

// Has to follow every change of the state's ctm. It works from the whole ctm and not from Cairo's
// matrix, so a usable transform set later takes effect in full.
void GXContext::Impl::applyCTM() {
    State& s = state();
    const GXAffineTransform full = s.ctm.concat(baseTransform());
    // Cairo turns a singular matrix into a permanent error of the whole context;
    // we keep the context and drop the drawing made under such a transform.
    s.ctmUsable = GXTransformIsUsable(full);
    // Cairo now keeps its last usable matrix while ctm holds the new one, so drawing code must
    // check ctmUsable before it relies on Cairo's matrix.
    if (!s.ctmUsable) return;
    const cairo_matrix_t m = toCairoMatrix(full);
    cairo_set_matrix(cr.get(), &m);
}

// Inverts the matrix Cairo holds, which includes the base transform. The result of the inversion
// is not checked: applyCTM passes on only matrices that have an inverse.
cairo_matrix_t GXContext::Impl::deviceToUser() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr.get(), &m);
    cairo_matrix_invert(&m);
    return m;
}

// The most by which the matrix can lengthen a vector, its larger singular value. The squares of
// the two add up to sum and their product is det squared, which gives a quadratic. Scales of 3 and
// 2 give sum 13 and det 6, so the inner root is 5 and the result is the root of (13 + 5) / 2,
// which is 3. The max guards against a tiny negative value when both scales are equal.
double largestStretch(const cairo_matrix_t& m) {
    const double sum = m.xx * m.xx + m.yx * m.yx + m.xy * m.xy + m.yy * m.yy;
    const double det = m.xx * m.yy - m.xy * m.yx;
    return std::sqrt((sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2);
}

double GXContext::Impl::userTolerance() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr.get(), &m);
    const double stretch = largestStretch(m);
    // A scale twice as large halves the tolerance in user space, so curves keep the same accuracy
    // in device space. A stretch of zero or NaN takes the fixed value.
    return stretch > 0 ? std::clamp(kDeviceTolerance / stretch, 1e-6, 1.0) : 0.05;
}

GXDeviceColor GXContext::Impl::deviceColor(const GXColor& color) const {
    if (alphaOnly) {
        // A pattern colour has no single colour to draw with, so it counts as fully transparent
        // here.
        const double a = color.colorSpace().model() == GXColorSpaceModel::pattern ? 0 : color.alpha();
        return {0, 0, 0, std::isfinite(a) ? std::clamp(a, 0.0, 1.0) : 0.0};
    }
    // Remembers one conversion, so setting the same colour again costs only a comparison. The key
    // is the colour alone, which holds only while the context's space stays the same.
    if (lastDeviceColor && lastDeviceColor->first == color) return lastDeviceColor->second;
    lastDeviceColor = {color, matchedDeviceColor(color)};
    return lastDeviceColor->second;
}

GXDeviceColor GXContext::Impl::matchedDeviceColor(const GXColor& color) const {
    std::optional<GXColor> matched;
    if (color.colorSpace() == space) matched = color;
    else matched = color.convertedTo(space);
    // A colour that cannot be converted becomes transparent.
    if (!matched) return {0, 0, 0, 0};
    const auto c = matched->components();
    auto clean = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    // A grey colour has two components, the grey and the alpha; the grey is repeated because a
    // grey context keeps it in all three channels.
    if (gray) return {clean(c[0]), clean(c[0]), clean(c[0]), clean(c[1])};
    return {clean(c[0]), clean(c[1]), clean(c[2]), clean(c[3])};
}

void GXContext::saveGState() {
    auto& impl = *impl_;
    cairo_get_matrix(impl.cr.get(), &impl.unsavedMatrices.emplace_back());
    impl.states.push_back(impl.states.back());
}

// Makes up the postponed saves, oldest first, each under its own matrix. With A and B noted and C
// current, it saves under A, then under B, and sets C again; the next two restores then bring back
// B and A. Call it before changing anything in Cairo besides the matrix, or the saved copies would
// already contain the change.
void GXContext::Impl::saveCairoState() {
    if (unsavedMatrices.empty()) return;
    cairo_t* c = cr.get();
    cairo_matrix_t current;
    cairo_get_matrix(c, &current);
    for (const cairo_matrix_t& m : unsavedMatrices) {
        cairo_set_matrix(c, &m);
        cairo_save(c);
    }
    cairo_set_matrix(c, &current);
    unsavedMatrices.clear();
}

void GXContext::restoreGState() {
    auto& impl = *impl_;
    DK_ASSERT(impl.states.size() > 1, "restoreGState without a matching saveGState");
    // A layer begun with 2 states notes 2 and pushes a third, so a restore inside it needs at
    // least 4.
    DK_ASSERT(impl.layerDepths.empty() || impl.states.size() > impl.layerDepths.back() + 1,
              "restoreGState across a transparency layer");
    cairo_t* c = impl.cr.get();
    // Noted saves are always newer than real ones, since saveCairoState turns all of them into
    // real ones together. With none noted, the innermost save is Cairo's.
    if (impl.unsavedMatrices.empty()) {
        cairo_restore(c);
    } else {
        const cairo_matrix_t& saved = impl.unsavedMatrices.back();
        cairo_matrix_t current;
        cairo_get_matrix(c, &current);
        if (std::memcmp(&current, &saved, sizeof current) != 0) cairo_set_matrix(c, &saved);
        // Dropped only now, because saved refers to this entry.
        impl.unsavedMatrices.pop_back();
    }
    impl.states.pop_back();
}

void GXContext::translateCTM(GXFloat dx, GXFloat dy) {
    impl_->state().ctm = impl_->state().ctm.translatedBy(dx, dy);
    impl_->applyCTM();
}

void GXContext::scaleCTM(GXFloat sx, GXFloat sy) {
    impl_->state().ctm = impl_->state().ctm.scaledBy(sx, sy);
    impl_->applyCTM();
}

void GXContext::rotateCTM(GXFloat angle) {
    impl_->state().ctm = impl_->state().ctm.rotatedBy(angle);
    impl_->applyCTM();
}

void GXContext::concatCTM(const GXAffineTransform& t) {
    // The new transform comes first and the old ctm after it, so t acts in the current user space.
    impl_->state().ctm = t.concat(impl_->state().ctm);
    impl_->applyCTM();
}

GXAffineTransform GXContext::ctm() const { return impl_->state().ctm; }

void GXContext::setCTM(const GXAffineTransform& t) {
    // Replaces the ctm but not the base transform, which applyCTM still adds.
    impl_->state().ctm = t;
    impl_->applyCTM();
}

void GXContext::setFillColor(const GXColor& color) {
    impl_->state().fill = impl_->deviceColor(color);
    // fillPath prefers a pattern when there is one, so it must go for the colour to show.
    impl_->state().fillPattern.reset();
}

void GXContext::setStrokeColor(const GXColor& color) { impl_->state().stroke = impl_->deviceColor(color); }

void GXContext::setFillPattern(const GXPattern& pattern, double alpha) {
    // The copy is shared and constant, so states pushed later point to the same pattern.
    impl_->state().fillPattern = std::make_shared<const GXPattern>(pattern);
    impl_->state().fillPatternAlpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 0.0;
}

void GXContext::setAlpha(double alpha) {
    impl_->state().alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 0.0;
}

double GXContext::alpha() const { return impl_->state().alpha; }
void GXContext::setBlendMode(GXBlendMode mode) { impl_->state().blendMode = mode; }
GXBlendMode GXContext::blendMode() const { return impl_->state().blendMode; }
void GXContext::setInterpolationQuality(GXInterpolationQuality quality) { impl_->state().interpolation = quality; }
GXInterpolationQuality GXContext::interpolationQuality() const { return impl_->state().interpolation; }

void GXContext::setLineWidth(GXFloat width) {
    // Comes before the change so that a pending save still captures the old width; the other line
    // setters do the same.
    impl_->saveCairoState();
    const double w = std::isfinite(width) ? std::max(width, 0.0) : 0.0;
    impl_->state().strokeStyle.lineWidth = w;
    cairo_set_line_width(impl_->cr.get(), w);
}

void GXContext::setLineCap(GXLineCap cap) {
    impl_->saveCairoState();
    impl_->state().strokeStyle.lineCap = cap;
    // Indexed by the enum's value, so this order must match that of GXLineCap; the joins below
    // depend on GXLineJoin in the same way.
    static constexpr cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
    cairo_set_line_cap(impl_->cr.get(), caps[static_cast<int>(cap)]);
}

void GXContext::setLineJoin(GXLineJoin join) {
    impl_->saveCairoState();
    impl_->state().strokeStyle.lineJoin = join;
    static constexpr cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
    cairo_set_line_join(impl_->cr.get(), joins[static_cast<int>(join)]);
}

void GXContext::setMiterLimit(GXFloat limit) {
    impl_->saveCairoState();
    // The previous limit stays, whereas a width that is not finite becomes 0.
    if (!std::isfinite(limit)) return;
    impl_->state().strokeStyle.miterLimit = limit;
    cairo_set_miter_limit(impl_->cr.get(), limit);
}

void GXContext::setLineDash(GXFloat phase, std::span<const GXFloat> lengths) {
    impl_->saveCairoState();
    auto& style = impl_->state().strokeStyle;
    double sum = 0;
    // One bad length spoils the whole pattern, and so does a sum of zero: {0, 0} draws solid
    // lines, while {3, 0} is accepted.
    bool valid = !lengths.empty() && std::isfinite(phase);
    for (GXFloat length : lengths) {
        valid = valid && std::isfinite(length) && length >= 0;
        sum += length;
    }
    // Cairo rejects such patterns by failing the whole context; they draw solid lines.
    if (!valid || !(sum > 0)) {
        style.dashPhase = 0;
        style.dashLengths.clear();
        cairo_set_dash(impl_->cr.get(), nullptr, 0, 0);
        return;
    }
    style.dashPhase = phase;
    // The state keeps its own copy, as the caller's span may not outlive the call and strokedCopy
    // needs the lengths later.
    style.dashLengths.assign(lengths.begin(), lengths.end());
    cairo_set_dash(impl_->cr.get(), style.dashLengths.data(), static_cast<int>(style.dashLengths.size()), phase);
}

const GXStrokeStyle& GXContext::strokeStyle() const { return impl_->state().strokeStyle; }
