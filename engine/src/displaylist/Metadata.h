#pragma once

// What an item, clip or style carries besides its drawing: a chain of two-word atoms in
// the contents' heap, searched from the head for the first atom of a kind, so that a newer
// atom hides an older one of the same kind further down the chain.

#include <cstdint>
#include <optional>

namespace QX {
class Heap;
class SexpString;
class Transition;
class TextIdentity;
struct AnimationLayer;
struct UUID;
} // namespace QX

namespace QX::DisplayList {

struct Metadata {
    enum Kind : uint8_t {
        identity_namespace = 0,
        transition = 1,
        numeric_value = 2,
        text_identity = 3,
        animation_layer = 4,
        kind_count
    };
    static constexpr uintptr_t kind_mask = 7; // the low bits of link

    uintptr_t link = 0; // next atom, with the kind in the low three bits
    uint64_t payload = 0;

    Kind kind() const { return static_cast<Kind>(link & kind_mask); }
    const Metadata* next() const { return reinterpret_cast<const Metadata*>(link & ~kind_mask); }

    // Puts a new atom in the heap at the head of the chain, where it hides older atoms of its kind.
    static void push(Heap& heap, const Metadata*& chain, Kind kind, uint64_t payload);
    static const Metadata* find(const Metadata* chain, Kind kind);
    static const UUID* find_namespace(const Metadata* chain);
    static const Transition* find_transition(const Metadata* chain);
    static std::optional<float> find_numeric_value(const Metadata* chain);
    static const TextIdentity* find_text_identity(const Metadata* chain);
    static std::optional<AnimationLayer> find_animation_layer(const Metadata* chain);
};

} // namespace QX::DisplayList
