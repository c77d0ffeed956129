#pragma once

// The engine values inside animation and transition objects, for the interface files
// that hand them to drawing states.

#include <Vantrel/QXAnimationSequencer.h>
#include <Vantrel/QXTransition.h>

#include "animation/Animation.h"
#include "animation/Sequencer.h"
#include "animation/Transition.h"
#include "base/Refcount.h"

#include <atomic>

struct QXAnimationObject {
    QX::Animation animation;
};

struct QXAnimationSequencerObject {
    QX::AnimationSequencer sequencer;
};

// One effect word and the two argument words its type may take.
struct QXTransitionEffectObject {
    QX::Transition::Effect effect;
    uint32_t args[2] = {0, 0};
};

// Counted by its clients; the engine transition inside is shared with the states it is
// set on, so a change to the object replaces it by a changed copy.
struct QXTransitionObject {
    std::atomic<uint32_t> count{1};
    QX::refcounted_ptr<const QX::Transition> transition;
    bool shared_default = false; // the process-wide object, never freed

    // The transition to change: a copy of its own once the value is seen elsewhere.
    QX::Transition& mutable_transition();
};

namespace QX {
// A new object (count 1) holding one more reference to the transition.
QXTransitionRef make_transition_object(const Transition& transition);
} // namespace QX
