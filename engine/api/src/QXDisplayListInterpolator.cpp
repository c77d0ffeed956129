/*
 * Draws the step between two display lists at a given progress, and exposes the C++ interpolator
 * through C functions on opaque refs. A ref is the object's own pointer under another type,
 * without a count: Create and Copy each allocate an object that needs one Release. Both
 * DrawInState functions lead to draw_in_state, which records into the engine's builder and, where
 * descriptions exist, into the recording's XML document too. The other queries forward straight to
 * the object and keep nothing between calls.
 */
#include <Vantrel/QXDisplayListInterpolator.h>

#include "DisplayListInterpolator.h"
#include "DrawingStateAccess.h"
#include "displaylist/Builder.h"
#include "displaylist/XMLDisplayList.h"
#include "xml/XMLDocument.h"

namespace QX {

using DisplayList::Contents;

// Also called by the interpolated contents object, which passes its own scale and an alpha of 1.
// The engine part is always drawn; the XML part depends on the documents present.
void draw_in_state(const DisplayListInterpolator& interpolator, QXDrawingStateRef state, float alpha, float progress,
                   double device_scale) {
    interpolator.draw(recording_builder(state), drawing_state(state), alpha, progress, device_scale);
    XML::Document* xml = recording_document(state);
    const Contents *from = interpolator.from(), *to = interpolator.to();
    // A description of the step needs three documents: the one being recorded and one from each
    // end. If one is absent, or either end is null, only the engine items are recorded.
    if (xml && from && to && from->xml_document && to->xml_document) {
        const auto& options = interpolator.options();
        // The same alpha and progress go to both parts, so the description matches what was drawn.
        // An unset animation is passed as a null pointer.
        XML::DisplayList::draw_interpolated(*xml, &drawing_state(state), options.transition.get(),
                                            options.animation ? &*options.animation : nullptr, *from->xml_document,
                                            *to->xml_document, alpha, progress);
    }
}

} // namespace QX

namespace {

// Dereferences without a test, so functions that use it directly need a non-null ref. The drawing
// functions are the exception, as they test first.
QX::DisplayListInterpolator& object_of(QXDisplayListInterpolatorRef ref) {
    return *reinterpret_cast<QX::DisplayListInterpolator*>(ref);
}
QXDisplayListInterpolatorRef ref_of(QX::DisplayListInterpolator* object) {
    return reinterpret_cast<QXDisplayListInterpolatorRef>(object);
}
const QX::DisplayList::Contents* engine_contents(QXDisplayListContentsRef ref) {
    return reinterpret_cast<const QX::DisplayList::Contents*>(ref);
}
// The public type has no const, so it is cast away. No reference is added here.
QXDisplayListContentsRef contents_ref(const QX::DisplayList::Contents* contents) {
    return reinterpret_cast<QXDisplayListContentsRef>(const_cast<QX::DisplayList::Contents*>(contents));
}

} // namespace

extern "C" {

const char* const QXDisplayListInterpolatorTransition = "transition";
const char* const QXDisplayListInterpolatorAnimation = "animation";
const char* const QXDisplayListInterpolatorAnimationSequencer = "animationSequencer";
const char* const QXDisplayListInterpolatorFadeInOutFraction = "fadeInOutFraction";

// Options start at their defaults. The ends are passed on as raw pointers, with no retain at this
// level.
QXDisplayListInterpolatorRef QXDisplayListInterpolatorCreate(QXDisplayListContentsRef from,
                                                             QXDisplayListContentsRef to) {
    return ref_of(new QX::DisplayListInterpolator(engine_contents(from), engine_contents(to), {}));
}

// The copy is a separate allocation and needs its own Release.
QXDisplayListInterpolatorRef QXDisplayListInterpolatorCopy(QXDisplayListInterpolatorRef interpolator) {
    return ref_of(new QX::DisplayListInterpolator(object_of(interpolator)));
}

void QXDisplayListInterpolatorRelease(QXDisplayListInterpolatorRef interpolator) { delete &object_of(interpolator); }

// Returns the interpolator's own pointer without adding a reference, so a caller that only reads
// it should not release it.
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
    // Goes through the alpha variant, so a null interpolator is ignored here as well.
    QXDisplayListInterpolatorDrawInStateWithAlpha(interpolator, state, 1, progress);
}

void QXDisplayListInterpolatorDrawInStateWithAlpha(QXDisplayListInterpolatorRef interpolator, QXDrawingStateRef state,
                                                   float alpha, float progress) {
    // No device scale is passed, so the declaration's default applies. Code that needs a
    // particular scale calls draw_in_state itself.
    if (interpolator) QX::draw_in_state(object_of(interpolator), state, alpha, progress);
}

QXDisplayListContentsRef QXDisplayListInterpolatorCopyContents(QXDisplayListInterpolatorRef interpolator,
                                                               float progress) {
    return contents_ref(object_of(interpolator).copy_contents(progress));
}
}
