#include <Vantrel/QXDisplayListInterpolator.h>

#include "DisplayListInterpolator.h"
#include "DrawingStateAccess.h"
#include "displaylist/Builder.h"
#include "displaylist/XMLDisplayList.h"
#include "displaylist/interpolation/Apply.h"
#include "displaylist/interpolation/Matching.h"
#include "xml/XMLDocument.h"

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
    contents.transition = chosen && chosen->active() ? chosen : &Transition::default_transition();
    if (options_->animation) {
        contents.animation = &*options_->animation;
        contents.animation_id = contents.base_animation_id = contents.intern_animation(*options_->animation);
    }
    if (options_->sequencer) contents.sequencer = &*options_->sequencer;
    DisplayList::make_interpolator(plan_->root, from, to);
}

bool DisplayListInterpolator::is_identity() const {
    const I::Layer& root = plan_->root;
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

void draw_in_state(const DisplayListInterpolator& interpolator, QXDrawingStateRef state, float alpha, float progress,
                   double device_scale) {
    interpolator.draw(recording_builder(state), drawing_state(state), alpha, progress, device_scale);
    XML::Document* xml = recording_document(state);
    const Contents *from = interpolator.from(), *to = interpolator.to();
    if (xml && from && to && from->xml_document && to->xml_document) {
        const auto& options = interpolator.options();
        XML::DisplayList::draw_interpolated(*xml, &drawing_state(state), options.transition.get(),
                                            options.animation ? &*options.animation : nullptr, *from->xml_document,
                                            *to->xml_document, alpha, progress);
    }
}

} // namespace QX

namespace {

QX::DisplayListInterpolator& object_of(QXDisplayListInterpolatorRef ref) {
    return *reinterpret_cast<QX::DisplayListInterpolator*>(ref);
}
QXDisplayListInterpolatorRef ref_of(QX::DisplayListInterpolator* object) {
    return reinterpret_cast<QXDisplayListInterpolatorRef>(object);
}
const QX::DisplayList::Contents* engine_contents(QXDisplayListContentsRef ref) {
    return reinterpret_cast<const QX::DisplayList::Contents*>(ref);
}
QXDisplayListContentsRef contents_ref(const QX::DisplayList::Contents* contents) {
    return reinterpret_cast<QXDisplayListContentsRef>(const_cast<QX::DisplayList::Contents*>(contents));
}

} // namespace

extern "C" {

const char* const QXDisplayListInterpolatorTransition = "transition";
const char* const QXDisplayListInterpolatorAnimation = "animation";
const char* const QXDisplayListInterpolatorAnimationSequencer = "animationSequencer";
const char* const QXDisplayListInterpolatorFadeInOutFraction = "fadeInOutFraction";

QXDisplayListInterpolatorRef QXDisplayListInterpolatorCreate(QXDisplayListContentsRef from,
                                                             QXDisplayListContentsRef to) {
    return ref_of(new QX::DisplayListInterpolator(engine_contents(from), engine_contents(to), {}));
}

QXDisplayListInterpolatorRef QXDisplayListInterpolatorCopy(QXDisplayListInterpolatorRef interpolator) {
    return ref_of(new QX::DisplayListInterpolator(object_of(interpolator)));
}

void QXDisplayListInterpolatorRelease(QXDisplayListInterpolatorRef interpolator) { delete &object_of(interpolator); }

QXDisplayListContentsRef QXDisplayListInterpolatorGetFrom(QXDisplayListInterpolatorRef interpolator) {
    return contents_ref(object_of(interpolator).from());
}

QXDisplayListContentsRef QXDisplayListInterpolatorGetTo(QXDisplayListInterpolatorRef interpolator) {
    return contents_ref(object_of(interpolator).to());
}

void QXDisplayListInterpolatorSetFrom(QXDisplayListInterpolatorRef interpolator, QXDisplayListContentsRef from) {
    object_of(interpolator).set_from(engine_contents(from));
}

double QXDisplayListInterpolatorGetActiveDuration(QXDisplayListInterpolatorRef interpolator) {
    return object_of(interpolator).active_duration();
}

bool QXDisplayListInterpolatorIsIdentity(QXDisplayListInterpolatorRef interpolator) {
    return object_of(interpolator).is_identity();
}

bool QXDisplayListInterpolatorOnlyFades(QXDisplayListInterpolatorRef interpolator) {
    return object_of(interpolator).only_fades();
}

GXRect QXDisplayListInterpolatorGetBoundingRect(QXDisplayListInterpolatorRef interpolator, float progress) {
    const QX::Rect r = object_of(interpolator).bounding_rect(progress);
    return GXRect{r.origin.x, r.origin.y, r.size.x, r.size.y};
}

double QXDisplayListInterpolatorGetMaxAbsoluteVelocity(QXDisplayListInterpolatorRef interpolator, float progress) {
    return object_of(interpolator).max_absolute_velocity(progress);
}

void QXDisplayListInterpolatorDrawInState(QXDisplayListInterpolatorRef interpolator, QXDrawingStateRef state,
                                          float progress) {
    QXDisplayListInterpolatorDrawInStateWithAlpha(interpolator, state, 1, progress);
}

void QXDisplayListInterpolatorDrawInStateWithAlpha(QXDisplayListInterpolatorRef interpolator, QXDrawingStateRef state,
                                                   float alpha, float progress) {
    if (interpolator) QX::draw_in_state(object_of(interpolator), state, alpha, progress);
}

QXDisplayListContentsRef QXDisplayListInterpolatorCopyContents(QXDisplayListInterpolatorRef interpolator,
                                                               float progress) {
    return contents_ref(object_of(interpolator).copy_contents(progress));
}
}
