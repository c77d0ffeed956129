// The per-call drawing work budget and the thread's active budget.

#include "draw/SVGDrawBudget.h"

#include <algorithm>
#include <cmath>

#include "log/SVGUtilities.h"

namespace scalvex {

namespace {

thread_local SVGDrawBudget* activeBudget = nullptr;

} // namespace

SVGDrawBudget::SVGDrawBudget(double targetPixels)
    : pixelLimit_(std::isfinite(targetPixels)
                      ? std::clamp(targetPixels * kPixelsPerTargetPixel, kMinimumPixels, kMaximumPixels)
                      : kMinimumPixels) {}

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
    if (count > kMaximumGradientStops - gradientStops_) return refuse("gradient stops");
    gradientStops_ += count;
    return true;
}

bool SVGDrawBudget::chargeGlyphs(size_t count) {
    if (spent_) return false;
    if (count > kMaximumGlyphs - glyphs_) return refuse("glyphs");
    glyphs_ += count;
    return true;
}

bool SVGDrawBudget::enterLayer(double pixels) {
    if (spent_) return false;
    if (depth_ >= kMaximumLayerDepth) return refuse("offscreen layers nested too deeply");
    if (!chargePixels(pixels)) return false;
    ++depth_;
    return true;
}

void SVGDrawBudget::leaveLayer() {
    if (depth_ > 0) --depth_;
}

SVGDrawBudget::Layer::Layer(SVGDrawBudget* budget, double pixels) : budget_(budget) {
    if (budget_ && !budget_->enterLayer(pixels)) {
        refused_ = true;
        budget_ = nullptr;
    }
}

SVGDrawBudget::Layer::~Layer() {
    if (budget_) budget_->leaveLayer();
}

SVGDrawBudget* SVGDrawBudget::active() { return activeBudget; }

SVGDrawBudget::Scope::Scope(double targetPixels) {
    if (activeBudget) return;
    owned_ = std::make_unique<SVGDrawBudget>(targetPixels);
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
