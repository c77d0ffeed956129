#pragma once

// Timing programs and transitions as client objects, and the drawing-state calls that
// take them: the transition a state hands to what it draws, and animation styles.

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/VantrelExport.h>

#include <DKFoundation/DKUUID.h>

#include <cstdint>

extern "C" {

typedef struct QXAnimationObject* QXAnimationRef;
typedef struct QXTransitionObject* QXTransitionRef;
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

// The identity namespace as a UUID value.
VANTREL_EXPORT DKUUID QXDrawingStateGetIdentifierNamespace(QXDrawingStateRef state);
// A null namespace keeps the state's; without the debug recorder it then changes only the
// identifier, keeping the metadata made so far.
VANTREL_EXPORT void QXDrawingStateSetIdentifier(QXDrawingStateRef state, uint32_t identifier, const DKUUID* ns);
