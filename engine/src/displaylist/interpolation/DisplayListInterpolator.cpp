/*
 * Builds a plan between two recordings once, in the constructor, and then answers questions about
 * it or draws it for a given progress. The bounds, velocity and drawing methods read that plan
 * together with the two recordings it was made from. copy_contents is drawing too, into a builder
 * of its own whose contents it hands back.
 */
#include "displaylist/interpolation/DisplayListInterpolator.h"

#include "displaylist/Builder.h"
#include "displaylist/interpolation/Apply.h"
#include "displaylist/interpolation/Matching.h"

#include <algorithm>
#include <cmath>

namespace QX {

using DisplayList::Contents;
namespace I = DisplayList::Interpolator;

DisplayListInterpolator::DisplayListInterpolator(const Contents* from, const Contents* to,
                                                 DisplayListInterpolatorOptions options)
    : options_(std::make_shared<const DisplayListInterpolatorOptions>(std::move(options))),
      plan_(refcounted_ptr<I::Object>::adopt(new I::Object())), from_(const_cast<Contents*>(from)),
      to_(const_cast<Contents*>(to)) {
    I::Contents& contents = plan_->contents;
    const Transition* chosen = options_->transition.get();
    // A transition that is missing or not active is replaced by the default, so the plan's
    // transition is not null.
    contents.transition = chosen && chosen->active() ? chosen : &Transition::default_transition();
    if (options_->animation) {
        contents.animation = &*options_->animation;
        contents.animation_id = contents.base_animation_id = contents.intern_animation(*options_->animation);
    }
    if (options_->sequencer) contents.sequencer = &*options_->sequencer;
    // Comes last so that the transition, animation and sequencer are in place when the plan is
    // made.
    DisplayList::make_interpolator(plan_->root, from, to);
}

bool DisplayListInterpolator::is_identity() const {
    const I::Layer& root = plan_->root;
    // op_types holds one bit per operation type, so equality means that blend_equal is the only
    // type present.
    return root.valid && !root.ops.empty() && root.op_types == (1u << I::Op::blend_equal);
}

Rect DisplayListInterpolator::bounding_rect(float progress) const {
    return DisplayList::interpolated_bounds(plan_->root, progress, false, from(), to());
}

double DisplayListInterpolator::max_absolute_velocity(float progress) const {
    const I::Layer& root = plan_->root;
    const bool moves = (root.op_types & ((1u << I::Op::blend) | (1u << I::Op::blend_geometry))) ||
                       (root.non_fade && ((root.op_types & 3u) || !root.valid));
    if (!moves) return 0;
    Rect u;
    if (from_) u.Union(from_->root.bounds());
    if (to_) u.Union(to_->root.bounds());
    // The larger side of the joint bounds serves as the distance: bounds of 300 by 200 at a speed
    // of 2 give 600.
    const float m = std::isgreater(u.size.y, u.size.x) ? u.size.y : u.size.x;
    // Operations on the default timing move at the speed of time itself, which no interned
    // program stands for.
    float speed = plan_->contents.max_animation_speed(progress);
    if (plan_->contents.animation_id == I::default_animation) speed = std::max(speed, 1.0f);
    return double(m * speed);
}

void DisplayListInterpolator::draw(DisplayList::Builder& builder, DisplayList::State& state, float alpha,
                                   float progress, double device_scale) const {
    const AffineTransform to_device{device_scale, 0, 0, device_scale, 0, 0};
    builder.draw_interpolated(state, plan_->root, alpha, progress, from(), to(), &to_device);
}

Contents* DisplayListInterpolator::copy_contents(float progress) const {
    DisplayList::Builder builder;
    builder.reset_contents();
    draw(builder, builder.state(), 1, progress);
    return builder.move_contents();
}

} // namespace QX
