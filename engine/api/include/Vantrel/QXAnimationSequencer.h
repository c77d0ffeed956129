#pragma once

// Sequencers as client objects: one animation staggered over many elements, each element's
// position becoming a start delay in the phase it is in (added, present in both drawings,
// removed). Plain values: the engine copies one whenever it takes it.

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXGeometry.h>

#include <cstdint>

extern "C" {

typedef struct QXAnimationSequencerObject* QXAnimationSequencerRef;

// The delay of an element in one phase: offset + scale * the element's fraction.
typedef struct QXAnimationSequencerEffects {
    float delayOffset;
    float delayScale;
} QXAnimationSequencerEffects;

// 0: the position projected onto the line from the start point to the end point;
// 1: the distance from the start point relative to the line's length.
typedef int32_t QXAnimationSequencerDistanceMode;

// All zero: projected distance, elements as a whole, both points at the origin, no delays.
VANTREL_EXPORT QXAnimationSequencerRef QXAnimationSequencerCreate(void);
VANTREL_EXPORT void QXAnimationSequencerRelease(QXAnimationSequencerRef sequencer);

VANTREL_EXPORT QXAnimationSequencerDistanceMode QXAnimationSequencerGetDistanceMode(QXAnimationSequencerRef sequencer);
VANTREL_EXPORT void QXAnimationSequencerSetDistanceMode(QXAnimationSequencerRef sequencer,
                                                        QXAnimationSequencerDistanceMode mode);
// Whether the glyphs of a run are sequenced one by one rather than the run as a whole.
VANTREL_EXPORT bool QXAnimationSequencerSequencesGlyphs(QXAnimationSequencerRef sequencer);
VANTREL_EXPORT void QXAnimationSequencerSetSequencesGlyphs(QXAnimationSequencerRef sequencer, bool glyphs);
VANTREL_EXPORT GXPoint QXAnimationSequencerGetStartPoint(QXAnimationSequencerRef sequencer);
VANTREL_EXPORT void QXAnimationSequencerSetStartPoint(QXAnimationSequencerRef sequencer, GXPoint point);
VANTREL_EXPORT GXPoint QXAnimationSequencerGetEndPoint(QXAnimationSequencerRef sequencer);
VANTREL_EXPORT void QXAnimationSequencerSetEndPoint(QXAnimationSequencerRef sequencer, GXPoint point);

// The delays of each phase, as copies; setting null clears the phase's delays.
VANTREL_EXPORT QXAnimationSequencerEffects QXAnimationSequencerGetAdded(QXAnimationSequencerRef sequencer);
VANTREL_EXPORT void QXAnimationSequencerSetAdded(QXAnimationSequencerRef sequencer,
                                                 const QXAnimationSequencerEffects* effects);
VANTREL_EXPORT QXAnimationSequencerEffects QXAnimationSequencerGetMixed(QXAnimationSequencerRef sequencer);
VANTREL_EXPORT void QXAnimationSequencerSetMixed(QXAnimationSequencerRef sequencer,
                                                 const QXAnimationSequencerEffects* effects);
VANTREL_EXPORT QXAnimationSequencerEffects QXAnimationSequencerGetRemoved(QXAnimationSequencerRef sequencer);
VANTREL_EXPORT void QXAnimationSequencerSetRemoved(QXAnimationSequencerRef sequencer,
                                                   const QXAnimationSequencerEffects* effects);

// The sequencer of the list's current layer, owned by the caller; null when it has none.
VANTREL_EXPORT QXAnimationSequencerRef QXDisplayListCopyLayerAnimationSequencer(QXDisplayListRef list);
// The current layer takes a copy (null clears it). The root layer may not have one; an
// optimising list keeps none.
VANTREL_EXPORT void QXDisplayListSetLayerAnimationSequencer(QXDisplayListRef list, QXAnimationSequencerRef sequencer);
}
