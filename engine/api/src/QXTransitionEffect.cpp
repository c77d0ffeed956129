// Transition effects as client objects, and the identifiers made from hashes and UUIDs.

#include "QXTransitionObject.h"

#include <algorithm>
#include <cstring>

namespace {

using Effect = QX::Transition::Effect;

// Maps a stored byte onto 0 to 1: 0 gives 0.0, 51 gives 0.2 and 255 gives 1.0.
float fraction(uint8_t byte) { return float(byte) / 255.0f; }

} // namespace

extern "C" {

// Appends the effect word and then its argument words to one flat list, so the type in each effect
// word tells how many words follow it. The words are copied, so the effect object can be changed
// or released afterwards.
void QXTransitionAddEffect(QXTransitionRef transition, QXTransitionEffectRef effect) {
    if (!effect || transition->shared_default) return;
    // May replace the engine transition by a private copy, so states that already hold the old one
    // keep their effects.
    QX::Transition& changed = transition->mutable_transition();
    changed.effects.push_back(effect->effect.word);
    // The object has room for two argument words, and a larger count would read past them. A type
    // that takes one argument adds two words in all.
    const uint32_t args = std::min<uint32_t>(QX::Transition::effect_args(effect->effect.type()), 2);
    for (uint32_t i = 0; i < args; ++i) changed.effects.push_back(effect->args[i]);
}

QXTransitionEffectRef QXTransitionEffectCreate(void) { return new QXTransitionEffectObject; }

// Effect objects carry no reference count, so one call ends the object for everybody who holds the
// pointer. Null is harmless to delete.
void QXTransitionEffectRelease(QXTransitionEffectRef effect) { delete effect; }

uint32_t QXTransitionEffectGetType(QXTransitionEffectRef effect) { return effect->effect.type(); }

void QXTransitionEffectSetType(QXTransitionEffectRef effect, uint32_t type) {
    // The mask is applied before narrowing, so bits outside the type field are dropped silently,
    // not reported.
    effect->effect.set_type(uint8_t(type & Effect::type_mask));
}

uint32_t QXTransitionEffectGetFlags(QXTransitionEffectRef effect) { return effect->effect.flags(); }

void QXTransitionEffectSetFlags(QXTransitionEffectRef effect, uint32_t flags) {
    effect->effect.set_flags(uint8_t(flags & Effect::flags_mask));
}

uint32_t QXTransitionEffectGetEvents(QXTransitionEffectRef effect) { return effect->effect.events(); }

void QXTransitionEffectSetEvents(QXTransitionEffectRef effect, uint32_t events) {
    effect->effect.set_events(uint8_t(events & Effect::events_mask));
}

float QXTransitionEffectGetBeginTime(QXTransitionEffectRef effect) {
    // One byte holds either the begin time or the insert animation index, and has_animation tells
    // which. An effect with an animation reads as starting at 0 and, in the duration getter,
    // lasting 1, so an index is not mistaken for a time.
    return effect->effect.has_animation() ? 0.0f : fraction(effect->effect.begin_or_insert_animation());
}

void QXTransitionEffectSetBeginTime(QXTransitionEffectRef effect, float time) { effect->effect.set_begin_time(time); }

float QXTransitionEffectGetDuration(QXTransitionEffectRef effect) {
    return effect->effect.has_animation() ? 1.0f : fraction(effect->effect.dur_or_remove_animation());
}

void QXTransitionEffectSetDuration(QXTransitionEffectRef effect, float duration) {
    effect->effect.set_duration(duration);
}

uint32_t QXTransitionEffectGetAnimationIndex(QXTransitionEffectRef effect) {
    const Effect& e = effect->effect;
    // A single index exists only when insertion and removal agree: 3 and 3 give 3, while 3 and 4
    // give 0, the same answer as for no animation.
    if (!e.has_animation() || e.begin_or_insert_animation() != e.dur_or_remove_animation()) return 0;
    return e.begin_or_insert_animation();
}

void QXTransitionEffectSetAnimationIndex(QXTransitionEffectRef effect, uint32_t index) {
    // Both halves are written so that the common getter sees them agree. The index is cut to eight
    // bits, so 256 is stored as 0.
    effect->effect.set_insert_animation(uint8_t(index));
    effect->effect.set_remove_animation(uint8_t(index));
}

uint32_t QXTransitionEffectGetInsertAnimationIndex(QXTransitionEffectRef effect) {
    return effect->effect.has_animation() ? effect->effect.begin_or_insert_animation() : 0;
}

void QXTransitionEffectSetInsertAnimationIndex(QXTransitionEffectRef effect, uint32_t index) {
    effect->effect.set_insert_animation(uint8_t(index));
}

uint32_t QXTransitionEffectGetRemoveAnimationIndex(QXTransitionEffectRef effect) {
    return effect->effect.has_animation() ? effect->effect.dur_or_remove_animation() : 0;
}

void QXTransitionEffectSetRemoveAnimationIndex(QXTransitionEffectRef effect, uint32_t index) {
    effect->effect.set_remove_animation(uint8_t(index));
}

float QXTransitionEffectGetArgumentValue(QXTransitionEffectRef effect, uint32_t index) {
    // The float and integer accessors share the same two words, so a value should be read back the
    // way it was written. An index of 2 or more reads as zero here and is ignored by the setters.
    return index < 2 ? QX::Animation::arg(effect->args[index]) : 0.0f;
}

void QXTransitionEffectSetArgumentValue(QXTransitionEffectRef effect, float value, uint32_t index) {
    if (index < 2) effect->args[index] = QX::Animation::word(value);
}

uint32_t QXTransitionEffectGetIntegerArgumentValue(QXTransitionEffectRef effect, uint32_t index) {
    return index < 2 ? effect->args[index] : 0;
}

void QXTransitionEffectSetIntegerArgumentValue(QXTransitionEffectRef effect, uint32_t value, uint32_t index) {
    if (index < 2) effect->args[index] = value;
}

bool QXTransitionEffectEqual(QXTransitionEffectRef a, QXTransitionEffectRef b) {
    // Both argument words count even when the type takes fewer, so effects that would add the same
    // words to a transition can still compare unequal.
    return a->effect.word == b->effect.word && a->args[0] == b->args[0] && a->args[1] == b->args[1];
}

uint64_t QXTransitionEffectHash(QXTransitionEffectRef effect) {
    constexpr uint64_t prime = 16777619u;
    // Mixes the same three words that the equality test compares, so equal effects hash equally.
    // Multiplication binds tighter than the exclusive or, so the last argument is mixed in without
    // a further multiplication.
    return ((uint64_t(effect->effect.word) * prime) ^ effect->args[0]) * prime ^ effect->args[1];
}

QXIdentifierNamespace QXUUIDInitFromHash(uint64_t word0, uint64_t word1, uint32_t version) {
    // Bits 12 to 15 are replaced by the low four bits of version: a word0 of 0xFFFF with version 5
    // becomes 0x5FFF.
    word0 = (word0 & ~uint64_t(0xF000)) | (uint64_t(version & 0xF) << 12);
    // The top two bits become binary 10, whatever the hash held there.
    word1 = (word1 & ~(uint64_t(3) << 62)) | (uint64_t(1) << 63);
    QXIdentifierNamespace identifier;
    std::memcpy(identifier.bytes, &word0, 8);
    std::memcpy(identifier.bytes + 8, &word1, 8);
    return identifier;
}

} // extern "C"

// Unpacks the flat list into separate objects, which the caller owns and must release one by one.
// Changing them leaves the transition as it was.
std::vector<QXTransitionEffectRef> QXTransitionCopyEffects(QXTransitionRef transition) {
    std::vector<QXTransitionEffectRef> effects;
    transition->transition->for_each_effect([&](Effect effect, const uint32_t* arguments, uint32_t count) {
        auto* object = new QXTransitionEffectObject{effect, {0, 0}};
        // Arguments the effect does not have keep the zeros set above, which keeps comparison and
        // hashing of the copies predictable.
        std::copy_n(arguments, std::min<uint32_t>(count, 2), object->args);
        effects.push_back(object);
    });
    return effects;
}

QXIdentifierNamespace QXUUIDInitFromDKUUID(const DKUUID& uuid) {
    QXIdentifierNamespace identifier;
    // The bytes are taken over unchanged; unlike the hash version, no bits are forced.
    std::memcpy(identifier.bytes, uuid.bytes().data(), sizeof identifier.bytes);
    return identifier;
}
