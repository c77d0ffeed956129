#pragma once

// Timing programs and transitions as client objects, and the drawing-state calls that
// take them: the transition a state hands to what it draws, and animation styles.

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/VantrelExport.h>

#include <DKFoundation/DKUUID.h>

#include <cstdint>
#include <vector>

extern "C" {

typedef struct QXAnimationObject* QXAnimationRef;
typedef struct QXTransitionObject* QXTransitionRef;
typedef struct QXTransitionEffectObject* QXTransitionEffectRef;
// 0 inactive; 1 diff, 2 forwards, 3 backwards, 4 prefix-suffix, 5 prefix, 6 suffix,
// 7 binary, 8 none.
typedef int32_t QXTransitionMethod;

// An empty program: a step at time 0.
VANTREL_EXPORT QXAnimationRef QXAnimationCreate(void);
VANTREL_EXPORT QXAnimationRef QXAnimationCopy(QXAnimationRef animation);
VANTREL_EXPORT void QXAnimationRelease(QXAnimationRef animation);
// Appends one term: an opcode from 0 (linear) to 17 (circular ease-in-ease-out) with
// exactly the arguments it takes. False, and nothing appended, for any other opcode or
// argument count.
VANTREL_EXPORT bool QXAnimationAddTerm(QXAnimationRef animation, int32_t opcode, const double* arguments,
                                       uint32_t count);
// The fixed curves by number: 0 linear, 1 smoothstep, 2 ease-in, 3 ease-out,
// 4 ease-in-ease-out, 5-7 the three preset springs, 8 circular ease-in, 9 circular
// ease-out, 10 circular ease-in-ease-out. Other numbers append nothing.
VANTREL_EXPORT void QXAnimationAddPreset(QXAnimationRef animation, uint32_t preset, double duration);
// A cubic Bezier curve from (0, 0) to (1, 1); the control points of ease-in, ease-out and
// ease-in-ease-out append those presets instead.
VANTREL_EXPORT void QXAnimationAddBezier(QXAnimationRef animation, double duration, GXPoint control1, GXPoint control2);
VANTREL_EXPORT void QXAnimationAddSpring(QXAnimationRef animation, double duration, double mass, double stiffness,
                                         double damping, double initialVelocity);
// A curve through count (x, y) samples, values holding 2 * count floats.
VANTREL_EXPORT void QXAnimationAddSampledFunction(QXAnimationRef animation, double duration, uint32_t count,
                                                  const float* values);
VANTREL_EXPORT void QXAnimationAddSpeed(QXAnimationRef animation, double speed);
VANTREL_EXPORT void QXAnimationAddDelay(QXAnimationRef animation, double delay);
VANTREL_EXPORT void QXAnimationAddRepeatCount(QXAnimationRef animation, double count, bool autoreverses);
VANTREL_EXPORT void QXAnimationRemoveAll(QXAnimationRef animation);
VANTREL_EXPORT double QXAnimationGetActiveDuration(QXAnimationRef animation);
// The program's progress at the time.
VANTREL_EXPORT float QXAnimationEvaluateAtTime(QXAnimationRef animation, double time);
// Programs equal word for word.
VANTREL_EXPORT bool QXAnimationEqual(QXAnimationRef a, QXAnimationRef b);

// A new transition: inactive, explicit, no effects.
VANTREL_EXPORT QXTransitionRef QXTransitionCreate(void);
// The shared default transition (binary matching, implicit, the default fade). It is
// immutable: its setters do nothing and releasing it is harmless.
VANTREL_EXPORT QXTransitionRef QXTransitionGetDefault(void);
VANTREL_EXPORT QXTransitionRef QXTransitionRetain(QXTransitionRef transition);
VANTREL_EXPORT void QXTransitionRelease(QXTransitionRef transition);
VANTREL_EXPORT QXTransitionMethod QXTransitionGetMethod(QXTransitionRef transition);
// Methods outside 0 to 8 make the transition inactive.
VANTREL_EXPORT void QXTransitionSetMethod(QXTransitionRef transition, QXTransitionMethod method);
// An implicit transition gives way to an explicit one already set on a state.
VANTREL_EXPORT bool QXTransitionIsImplicit(QXTransitionRef transition);
VANTREL_EXPORT void QXTransitionSetImplicit(QXTransitionRef transition, bool implicit);
VANTREL_EXPORT void QXTransitionAddDefaultEffect(QXTransitionRef transition);
// A new object sharing the transition (never the shared default): changing either
// changes a copy of its own.
VANTREL_EXPORT QXTransitionRef QXTransitionCopy(QXTransitionRef transition);
// How many changes the interpolator matches before it gives up matching.
VANTREL_EXPORT uint32_t QXTransitionGetMaxChanges(QXTransitionRef transition);
VANTREL_EXPORT void QXTransitionSetMaxChanges(QXTransitionRef transition, uint32_t maxChanges);
// The share of the transition that items appearing or disappearing take, in 1/255 steps.
VANTREL_EXPORT float QXTransitionGetAddRemoveDuration(QXTransitionRef transition);
VANTREL_EXPORT void QXTransitionSetAddRemoveDuration(QXTransitionRef transition, float duration);
// A copy of the transition's animations, owned by the caller; null when it has none.
VANTREL_EXPORT QXAnimationRef QXTransitionCopyAnimation(QXTransitionRef transition);
// The animations become a copy of the program (null: none).
VANTREL_EXPORT void QXTransitionSetAnimation(QXTransitionRef transition, QXAnimationRef animation);
VANTREL_EXPORT bool QXTransitionEqual(QXTransitionRef a, QXTransitionRef b);
VANTREL_EXPORT uint64_t QXTransitionHash(QXTransitionRef transition);
// Appends the effect and as many of its two argument words as its type takes. A null
// effect is ignored.
VANTREL_EXPORT void QXTransitionAddEffect(QXTransitionRef transition, QXTransitionEffectRef effect);

// One effect of a transition, detached from it: the effect word and two argument words.
// A new effect fades (type 1) on insertion and removal over the whole transition.
VANTREL_EXPORT QXTransitionEffectRef QXTransitionEffectCreate(void);
VANTREL_EXPORT void QXTransitionEffectRelease(QXTransitionEffectRef effect);
// Type (6 bits), flags (3 bits) and events (6 bits); setters keep the field's width.
VANTREL_EXPORT uint32_t QXTransitionEffectGetType(QXTransitionEffectRef effect);
VANTREL_EXPORT void QXTransitionEffectSetType(QXTransitionEffectRef effect, uint32_t type);
VANTREL_EXPORT uint32_t QXTransitionEffectGetFlags(QXTransitionEffectRef effect);
VANTREL_EXPORT void QXTransitionEffectSetFlags(QXTransitionEffectRef effect, uint32_t flags);
VANTREL_EXPORT uint32_t QXTransitionEffectGetEvents(QXTransitionEffectRef effect);
VANTREL_EXPORT void QXTransitionEffectSetEvents(QXTransitionEffectRef effect, uint32_t events);
// The timing window as fractions of the transition, in 1/255 steps; 0 and 1 while the
// effect runs animations of its own. Setting either leaves the animations.
VANTREL_EXPORT float QXTransitionEffectGetBeginTime(QXTransitionEffectRef effect);
VANTREL_EXPORT void QXTransitionEffectSetBeginTime(QXTransitionEffectRef effect, float time);
VANTREL_EXPORT float QXTransitionEffectGetDuration(QXTransitionEffectRef effect);
VANTREL_EXPORT void QXTransitionEffectSetDuration(QXTransitionEffectRef effect, float duration);
// The animations (indices into the transition's program) for insertion and removal, 0
// while the effect has a timing window. The single index is 0 unless both are the same;
// setting it sets both.
VANTREL_EXPORT uint32_t QXTransitionEffectGetAnimationIndex(QXTransitionEffectRef effect);
VANTREL_EXPORT void QXTransitionEffectSetAnimationIndex(QXTransitionEffectRef effect, uint32_t index);
VANTREL_EXPORT uint32_t QXTransitionEffectGetInsertAnimationIndex(QXTransitionEffectRef effect);
VANTREL_EXPORT void QXTransitionEffectSetInsertAnimationIndex(QXTransitionEffectRef effect, uint32_t index);
VANTREL_EXPORT uint32_t QXTransitionEffectGetRemoveAnimationIndex(QXTransitionEffectRef effect);
VANTREL_EXPORT void QXTransitionEffectSetRemoveAnimationIndex(QXTransitionEffectRef effect, uint32_t index);
// The argument words 0 and 1, as floats or as integers; other indices read 0 and are
// not written.
VANTREL_EXPORT float QXTransitionEffectGetArgumentValue(QXTransitionEffectRef effect, uint32_t index);
VANTREL_EXPORT void QXTransitionEffectSetArgumentValue(QXTransitionEffectRef effect, float value, uint32_t index);
VANTREL_EXPORT uint32_t QXTransitionEffectGetIntegerArgumentValue(QXTransitionEffectRef effect, uint32_t index);
VANTREL_EXPORT void QXTransitionEffectSetIntegerArgumentValue(QXTransitionEffectRef effect, uint32_t value,
                                                              uint32_t index);
// The same effect word and argument words.
VANTREL_EXPORT bool QXTransitionEffectEqual(QXTransitionEffectRef a, QXTransitionEffectRef b);
VANTREL_EXPORT uint64_t QXTransitionEffectHash(QXTransitionEffectRef effect);

// An identifier made from a hash of a name, as a name-based UUID of that version: bits
// 12-15 of the first word hold the version, the top two bits of the second word are 1, 0.
// The words are laid out in memory order.
VANTREL_EXPORT QXIdentifierNamespace QXUUIDInitFromHash(uint64_t word0, uint64_t word1, uint32_t version);

// The state's transition when it has an active one, else the shared default; owned by
// the caller.
VANTREL_EXPORT QXTransitionRef QXDrawingStateCopyTransition(QXDrawingStateRef state);
// The same, kept by the display list until the next call.
VANTREL_EXPORT QXTransitionRef QXDrawingStateGetTransition(QXDrawingStateRef state);
// An implicit transition never replaces an active explicit one. Null does nothing.
VANTREL_EXPORT void QXDrawingStateSetTransition(QXDrawingStateRef state, QXTransitionRef transition);

// Flags: three 4-bit modes, for items that appear (bits 0-3), disappear (4-7) and change
// (8-11): 0 never animated by this style, 1 unless the identifiers say it is the same
// animation, 2 always.
VANTREL_EXPORT void QXDrawingStateAddAnimationStyle2(QXDrawingStateRef state, QXAnimationRef animation,
                                                     QXIdentifierNamespace identifier, uint32_t flags);
VANTREL_EXPORT void QXDrawingStateAddAnimationStyle(QXDrawingStateRef state, QXAnimationRef animation,
                                                    QXIdentifierNamespace identifier);
}

// The transition's effects as new objects owned by the caller, in order.
VANTREL_EXPORT std::vector<QXTransitionEffectRef> QXTransitionCopyEffects(QXTransitionRef transition);

// The UUID's 16 bytes as an identifier.
VANTREL_EXPORT QXIdentifierNamespace QXUUIDInitFromDKUUID(const DKUUID& uuid);

// The identity namespace as a UUID value.
VANTREL_EXPORT DKUUID QXDrawingStateGetIdentifierNamespace(QXDrawingStateRef state);
// A null namespace keeps the state's; without the debug recorder it then changes only the
// identifier, keeping the metadata made so far.
VANTREL_EXPORT void QXDrawingStateSetIdentifier(QXDrawingStateRef state, uint32_t identifier, const DKUUID* ns);
