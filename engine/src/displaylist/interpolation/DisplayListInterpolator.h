#pragma once

// An interpolator between two recordings: the plan, the two recordings, and the options
// whose engine values the plan points to. The public interpolator handle is one; glyph
// layers that cannot be mixed as paths draw through one too.

#include "animation/Animation.h"
#include "animation/Sequencer.h"
#include "animation/Transition.h"
#include "base/Refcount.h"
#include "displaylist/Contents.h"
#include "displaylist/State.h"
#include "displaylist/interpolation/Interpolator.h"

#include <memory>
#include <optional>

namespace QX {

struct DisplayListInterpolatorOptions {
    refcounted_ptr<const Transition> transition; // used when active; else the default
    std::optional<Animation> animation;
    std::optional<AnimationSequencer> sequencer;
};

class DisplayListInterpolator {
public:
    DisplayListInterpolator(const DisplayList::Contents* from, const DisplayList::Contents* to,
                            DisplayListInterpolatorOptions options);
    DisplayListInterpolator(const DisplayListInterpolator&) = default;

    const DisplayList::Contents* from() const { return from_.get(); }
    const DisplayList::Contents* to() const { return to_.get(); }
    void set_from(const DisplayList::Contents* from) { from_.reset(const_cast<DisplayList::Contents*>(from)); }
    const DisplayList::Interpolator::Layer& plan() const { return plan_->root; }
    const DisplayListInterpolatorOptions& options() const { return *options_; }

    double active_duration() const { return plan_->root.active_duration; }
    bool is_identity() const;
    bool only_fades() const { return plan_->root.is_fade(); }
    Rect bounding_rect(float progress) const;
    double max_absolute_velocity(float progress) const;
    // device_scale: device pixels per unit of the recordings, for pixel alignment.
    void draw(DisplayList::Builder& builder, DisplayList::State& state, float alpha, float progress,
              double device_scale = 1) const;
    // The in-between recording at the progress.
    DisplayList::Contents* copy_contents(float progress) const;

private:
    // Shared with copies: the plan points into the options' values.
    std::shared_ptr<const DisplayListInterpolatorOptions> options_;
    refcounted_ptr<DisplayList::Interpolator::Object> plan_;
    refcounted_ptr<DisplayList::Contents> from_, to_;
};

} // namespace QX
