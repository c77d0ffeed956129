// The per-call drawing work budget and the thread's active budget.

#include "draw/SVGDrawBudget.h"

#include <algorithm>
#include <cmath>

#include "log/SVGUtilities.h"

namespace scalvex {

namespace {

// Bounds the work and the memory that one drawing may use. A Scope makes a budget active for its
// thread, and the free functions at the end charge that budget, or allow everything when there is
// none. The Layer and Hold guards take pixels when built and give them back when destroyed. After
// the first refusal the budget stays spent and further charges fail, while releases still work.
thread_local SVGDrawBudget* activeBudget = nullptr;

// A NaN, infinite, zero or negative target gets the minimum, so an infinite one does not earn the
// maximum.
double targetShare(double targetPixels, double perTargetPixel, double minimum, double maximum) {
    return std::isfinite(targetPixels) && targetPixels > 0 ? std::clamp(targetPixels * perTargetPixel, minimum, maximum)
                                                           : minimum;
}

// The fraction is dropped but one always remains: 10 at 0.25 gives 2, and 3 at 0.1 gives 1 rather
// than 0.
size_t scaledCount(size_t count, double scale) {
    return std::max<size_t>(1, static_cast<size_t>(static_cast<double>(count) * scale));
}

} // namespace

SVGDrawBudget::SVGDrawBudget(double targetPixels, double workScale)
    : openPixelLimit_(targetShare(targetPixels, kOpenPixelsPerTargetPixel, kMinimumOpenPixels, kMaximumOpenPixels)) {
    // The scale can only tighten the limits: 2.0 counts as 1.0. The open pixel limit is left
    // unscaled.
    const double scale = std::isfinite(workScale) && workScale > 0 ? std::min(workScale, 1.0) : 1.0;
    pixelLimit_ = targetShare(targetPixels, kPixelsPerTargetPixel, kMinimumPixels, kMaximumPixels) * scale;
    layerLimit_ = scaledCount(kMaximumLayers, scale);
    gradientStopLimit_ = scaledCount(kMaximumGradientStops, scale);
    glyphLimit_ = scaledCount(kMaximumGlyphs, scale);
}

bool SVGDrawBudget::refuse(const char* what) {
    if (!spent_) SVGUtilities::log("Drawing stopped: the document needs too much work (%s); the rest is skipped", what);
    spent_ = true;
    return false;
}

bool SVGDrawBudget::chargePixels(double pixels) {
    if (spent_) return false;
    // A NaN or infinite area is as much as no budget allows.
    if (!(pixels >= 0) || pixels > pixelLimit_ - pixels_) return refuse("pixels");
    pixels_ += pixels;
    return true;
}

bool SVGDrawBudget::chargeGradientStops(size_t count) {
    if (spent_) return false;
    // Comparing with what is left, not with the sum, keeps a huge count from wrapping past the
    // limit.
    if (count > gradientStopLimit_ - gradientStops_) return refuse("gradient stops");
    gradientStops_ += count;
    return true;
}

bool SVGDrawBudget::chargeGlyphs(size_t count) {
    if (spent_) return false;
    if (count > glyphLimit_ - glyphs_) return refuse("glyphs");
    glyphs_ += count;
    return true;
}

// Unlike charged pixels, which only add up, held pixels count what is open at once and come back
// on release.
bool SVGDrawBudget::holdPixels(double pixels) {
    if (spent_) return false;
    if (!(pixels >= 0) || pixels > openPixelLimit_ - openPixels_) return refuse("memory");
    openPixels_ += pixels;
    return true;
}

void SVGDrawBudget::releasePixels(double pixels) { openPixels_ = std::max(0.0, openPixels_ - pixels); }

bool SVGDrawBudget::enterLayer(double pixels) {
    if (spent_) return false;
    if (depth_ >= kMaximumLayerDepth) return refuse("offscreen layers nested too deeply");
    if (layers_ >= layerLimit_) return refuse("offscreen layers");
    // A tiny layer is charged the floor as work but holds only its real size. A negative size
    // passes the charge thanks to that floor, then fails the hold.
    if (!chargePixels(std::max(pixels, kMinimumLayerPixels)) || !holdPixels(pixels)) return false;
    openLayerPixels_[depth_++] = pixels;
    // Never lowered on leaving, so this limits layers in total while depth_ limits nesting.
    ++layers_;
    return true;
}

void SVGDrawBudget::leaveLayer() {
    if (depth_ > 0) releasePixels(openLayerPixels_[--depth_]);
}

SVGDrawBudget::Layer::Layer(SVGDrawBudget* budget, double pixels) : budget_(budget) {
    if (budget_ && !budget_->enterLayer(pixels)) {
        refused_ = true;
        // Forgetting the budget keeps the destructor from leaving a layer that was never entered.
        budget_ = nullptr;
    }
}

SVGDrawBudget::Layer::~Layer() {
    if (budget_) budget_->leaveLayer();
}

SVGDrawBudget::Hold::Hold(SVGDrawBudget* budget, double pixels) : budget_(budget), pixels_(pixels) {
    if (budget_ && !budget_->holdPixels(pixels)) {
        refused_ = true;
        budget_ = nullptr;
    }
}

SVGDrawBudget::Hold::~Hold() {
    if (budget_) budget_->releasePixels(pixels_);
}

SVGDrawBudget* SVGDrawBudget::active() { return activeBudget; }

SVGDrawBudget::Scope::Scope(double targetPixels, double workScale) {
    // A nested scope shares the outer budget and owns none, so its destructor leaves the active
    // one in place.
    if (activeBudget) return;
    owned_ = std::make_unique<SVGDrawBudget>(targetPixels, workScale);
    activeBudget = owned_.get();
}

SVGDrawBudget::Scope::~Scope() {
    if (owned_) activeBudget = nullptr;
}

bool SVGDrawChargePixels(double pixels) {
    SVGDrawBudget* budget = SVGDrawBudget::active();
    return !budget || budget->chargePixels(pixels);
}

bool SVGDrawChargeGradientStops(size_t count) {
    SVGDrawBudget* budget = SVGDrawBudget::active();
    return !budget || budget->chargeGradientStops(count);
}

bool SVGDrawChargeGlyphs(size_t count) {
    SVGDrawBudget* budget = SVGDrawBudget::active();
    return !budget || budget->chargeGlyphs(count);
}

bool SVGDrawBudgetSpent() {
    SVGDrawBudget* budget = SVGDrawBudget::active();
    return budget && budget->spent();
}

} // namespace scalvex
