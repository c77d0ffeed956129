#pragma once

// Interpolating between two finished display lists: the plan is made once from the two
// recordings and then drawn, measured or recorded at any progress.

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXGeometry.h>

extern "C" {

typedef struct QXDisplayListInterpolatorObject* QXDisplayListInterpolatorRef;

// Option keys of an interpolator.
extern VANTREL_EXPORT const char* const QXDisplayListInterpolatorTransition;         // "transition"
extern VANTREL_EXPORT const char* const QXDisplayListInterpolatorAnimation;          // "animation"
extern VANTREL_EXPORT const char* const QXDisplayListInterpolatorAnimationSequencer; // "animationSequencer"
extern VANTREL_EXPORT const char* const QXDisplayListInterpolatorFadeInOutFraction;  // "fadeInOutFraction"

// Either recording may be null (nothing drawn on that side); both are retained. Made under
// the default transition: binary matching with the default fade.
VANTREL_EXPORT QXDisplayListInterpolatorRef QXDisplayListInterpolatorCreate(QXDisplayListContentsRef from,
                                                                            QXDisplayListContentsRef to);
// Another interpolator sharing the plan and the two recordings.
VANTREL_EXPORT QXDisplayListInterpolatorRef QXDisplayListInterpolatorCopy(QXDisplayListInterpolatorRef interpolator);
VANTREL_EXPORT void QXDisplayListInterpolatorRelease(QXDisplayListInterpolatorRef interpolator);

VANTREL_EXPORT QXDisplayListContentsRef QXDisplayListInterpolatorGetFrom(QXDisplayListInterpolatorRef interpolator);
VANTREL_EXPORT QXDisplayListContentsRef QXDisplayListInterpolatorGetTo(QXDisplayListInterpolatorRef interpolator);
// Replaces the recording drawn from; the plan is kept.
VANTREL_EXPORT void QXDisplayListInterpolatorSetFrom(QXDisplayListInterpolatorRef interpolator,
                                                     QXDisplayListContentsRef from);

VANTREL_EXPORT double QXDisplayListInterpolatorGetActiveDuration(QXDisplayListInterpolatorRef interpolator);
// Whether every pair is equal, so the interpolation changes nothing.
VANTREL_EXPORT bool QXDisplayListInterpolatorIsIdentity(QXDisplayListInterpolatorRef interpolator);
// Whether nothing moves: the recordings only fade into each other.
VANTREL_EXPORT bool QXDisplayListInterpolatorOnlyFades(QXDisplayListInterpolatorRef interpolator);
VANTREL_EXPORT GXRect QXDisplayListInterpolatorGetBoundingRect(QXDisplayListInterpolatorRef interpolator,
                                                               float progress);
// The fastest any point moves at the progress, in units of the recordings per unit of time.
VANTREL_EXPORT double QXDisplayListInterpolatorGetMaxAbsoluteVelocity(QXDisplayListInterpolatorRef interpolator,
                                                                      float progress);
VANTREL_EXPORT void QXDisplayListInterpolatorDrawInState(QXDisplayListInterpolatorRef interpolator,
                                                         QXDrawingStateRef state, float progress);
VANTREL_EXPORT void QXDisplayListInterpolatorDrawInStateWithAlpha(QXDisplayListInterpolatorRef interpolator,
                                                                  QXDrawingStateRef state, float alpha, float progress);
// The in-between recording at the progress, owned by the caller.
VANTREL_EXPORT QXDisplayListContentsRef QXDisplayListInterpolatorCopyContents(QXDisplayListInterpolatorRef interpolator,
                                                                              float progress);
}
