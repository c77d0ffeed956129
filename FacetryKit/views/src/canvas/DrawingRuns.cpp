#include <FacetryKitViews/DrawingRuns.h>

#include <utility>

namespace facetry {

DrawingRuns::DrawingRuns(std::function<void()> forget) : forget_(std::move(forget)) {}

DrawingRuns::Hold DrawingRuns::hold() {
    {
        std::lock_guard lock(mutex_);
        ++holds_;
    }
    // The runs outlive every hold: the queue's are never destroyed, a test's outlive its holds.
    return Hold(static_cast<void*>(this), [](void* runs) { static_cast<DrawingRuns*>(runs)->release(); });
}

void DrawingRuns::release() {
    std::lock_guard lock(mutex_);
    --holds_;
    forgetIfOver();
}

void DrawingRuns::drawingAsked() {
    std::lock_guard lock(mutex_);
    ++drawings_;
}

void DrawingRuns::drawingDone() {
    std::lock_guard lock(mutex_);
    --drawings_;
    drewSinceForgetting_ = true;
    forgetIfOver();
}

void DrawingRuns::forgetIfOver() {
    if (holds_ > 0 || drawings_ > 0 || !drewSinceForgetting_) return;
    drewSinceForgetting_ = false;
    // Under the lock: no drawing can start until what the last ones shared is gone.
    forget_();
}

} // namespace facetry
