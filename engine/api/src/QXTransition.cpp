// Animation and transition objects: thin holders of the engine's timing programs and
// transitions.

#include "QXTransitionObject.h"

#include <vector>

// Copy on write: setters go through here so that a change does not show in other objects sharing
// the transition. After QXTransitionCopy two objects hold one transition; the first setter to
// change either clones it, and the other keeps the old values. The reference returned should be
// used at once, since a later share makes writing through it unsound.
QX::Transition& QXTransitionObject::mutable_transition() {
    // The engine's default is recognised by address, as its count alone would not show that it
    // must stay unchanged.
    if (transition->retain_count() > 1 || transition.get() == &QX::Transition::default_transition())
        transition = QX::refcounted_ptr<const QX::Transition>::adopt(new QX::Transition(*transition));
    return const_cast<QX::Transition&>(*transition);
}

// Shares the transition by adding a reference instead of copying its values; adopt is not used
// because the caller keeps its own reference.
QXTransitionRef QX::make_transition_object(const Transition& transition) {
    auto* object = new QXTransitionObject;
    object->transition = refcounted_ptr<const Transition>(&transition);
    return object;
}

extern "C" {

QXAnimationRef QXAnimationCreate(void) { return new QXAnimationObject; }

// Animation objects carry no count of holders, unlike transitions: each copy is independent and
// needs its own QXAnimationRelease.
QXAnimationRef QXAnimationCopy(QXAnimationRef animation) { return new QXAnimationObject(*animation); }

void QXAnimationRelease(QXAnimationRef animation) { delete animation; }

// Appends one term, or returns false with the program unchanged: every test comes before the
// append. Opcodes from sampled_function upward are refused.
bool QXAnimationAddTerm(QXAnimationRef animation, int32_t opcode, const double* arguments, uint32_t count) {
    if (opcode < 0 || opcode >= QX::Animation::sampled_function) return false;
    // The size of a term is its opcode's: the program is measured by it.
    const auto op = static_cast<QX::Animation::Opcode>(opcode);
    const QX::Animation::TermOrArg head = QX::Animation::TermOrArg(op);
    // The measured size includes the opcode word, so a term of size 5 needs exactly 4 arguments. A
    // wrong count would make the following words be read as part of the wrong term.
    if (QX::Animation::term_size(&head, 0xffffffffu) != count + 1) return false;
    if (count != 0 && !arguments) return false;
    std::vector<QX::Animation::TermOrArg> words{head};
    // Arguments are narrowed from double to float, so the stored values may differ slightly from
    // those given.
    for (uint32_t i = 0; i < count; ++i) words.push_back(QX::Animation::word(float(arguments[i])));
    animation->animation.append_words(words.data(), uint32_t(words.size()));
    return true;
}

QXTransitionRef QXTransitionCreate(void) {
    auto* object = new QXTransitionObject;
    object->transition = QX::refcounted_ptr<const QX::Transition>::adopt(new QX::Transition);
    return object;
}

QXTransitionRef QXTransitionGetDefault(void) {
    // Built once, on first use, and safely so when several threads arrive together. The flag makes
    // release and the setters ignore this object, so callers may treat it like any other.
    static QXTransitionObject* shared = [] {
        QXTransitionRef object = QX::make_transition_object(QX::Transition::default_transition());
        object->shared_default = true;
        return object;
    }();
    return shared;
}

QXTransitionRef QXTransitionRetain(QXTransitionRef transition) {
    // Relaxed order is enough, because the caller already holds a reference and nothing is read on
    // the strength of the new count.
    if (transition) transition->count.fetch_add(1, std::memory_order_relaxed);
    return transition;
}

void QXTransitionRelease(QXTransitionRef transition) {
    if (!transition || transition->shared_default) return;
    // fetch_sub returns the earlier value, so 1 means that this was the last reference. The
    // acquire and release order makes the other holders' writes visible before the object is
    // deleted.
    if (transition->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete transition;
}

QXTransitionMethod QXTransitionGetMethod(QXTransitionRef transition) {
    return QXTransitionMethod(transition->transition->method);
}

void QXTransitionSetMethod(QXTransitionRef transition, QXTransitionMethod method) {
    if (transition->shared_default) return;
    // Values outside the known range become the default method and are not refused.
    const auto value = method >= 0 && method <= int32_t(QX::Transition::Method::none)
                           ? QX::Transition::Method(method)
                           : QX::Transition::Method::default_method;
    // Writing only on a real change avoids cloning a shared transition for nothing.
    if (transition->transition->method != value) transition->mutable_transition().method = value;
}

bool QXTransitionIsImplicit(QXTransitionRef transition) { return transition->transition->replaceable != 0; }

void QXTransitionSetImplicit(QXTransitionRef transition, bool implicit) {
    if (transition->shared_default) return;
    if ((transition->transition->replaceable != 0) != implicit)
        transition->mutable_transition().replaceable = implicit ? 1 : 0;
}

// Cheap, as the values are shared until one side changes. A copy of the default can be edited,
// since only the object from QXTransitionGetDefault is marked shared_default.
QXTransitionRef QXTransitionCopy(QXTransitionRef transition) {
    return QX::make_transition_object(*transition->transition);
}

uint32_t QXTransitionGetMaxChanges(QXTransitionRef transition) { return transition->transition->max_changes; }

void QXTransitionSetMaxChanges(QXTransitionRef transition, uint32_t maxChanges) {
    if (transition->shared_default || transition->transition->max_changes == maxChanges) return;
    transition->mutable_transition().max_changes = maxChanges;
}

float QXTransitionGetAddRemoveDuration(QXTransitionRef transition) {
    // The duration is stored in 255ths: a stored 51 reads back as 0.2.
    return float(transition->transition->add_remove_duration) / 255.0f;
}

void QXTransitionSetAddRemoveDuration(QXTransitionRef transition, float duration) {
    if (transition->shared_default) return;
    transition->mutable_transition().set_add_remove_duration(duration);
}

// Returns null when there is no animation; otherwise the caller owns a separate copy and must
// release it.
QXAnimationRef QXTransitionCopyAnimation(QXTransitionRef transition) {
    const QX::Animation& animations = transition->transition->animations;
    return animations.empty() ? nullptr : new QXAnimationObject{animations};
}

void QXTransitionSetAnimation(QXTransitionRef transition, QXAnimationRef animation) {
    if (transition->shared_default) return;
    QX::Animation& animations = transition->mutable_transition().animations;
    // Cleared first, because append_words adds to what is there. A null animation therefore just
    // removes the old one.
    animations.clear();
    if (animation) animations.append_words(animation->animation.words(), animation->animation.count());
}

bool QXTransitionEqual(QXTransitionRef a, QXTransitionRef b) { return *a->transition == *b->transition; }

uint64_t QXTransitionHash(QXTransitionRef transition) {
    const QX::Transition& t = *transition->transition;
    // The flag becomes a mask: 0 leaves the method as it is, and 1 gives all ones, which flips
    // every bit of it. In the steps below the multiplication binds tighter than the exclusive or.
    // The maximum of changes and the add and remove duration are left out, so transitions that
    // differ only there share a hash and must be told apart by QXTransitionEqual.
    uint64_t hash = (uint64_t(0) - t.replaceable) ^ uint64_t(t.method);
    hash = hash * 33 ^ t.animations.hash();
    // Effect words and their argument words follow one another.
    for (uint32_t word : t.effects) hash = hash * 33 ^ word;
    return hash;
}

void QXTransitionAddDefaultEffect(QXTransitionRef transition) {
    if (transition->shared_default) return;
    transition->mutable_transition().add_default_effect();
}

} // extern "C"
