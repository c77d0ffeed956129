/*
 * Tags each atom's link with its kind and turns the untyped payload back into what that kind
 * stores: a pointer, the bits of a float or two 32-bit numbers, so whoever pushes an atom must
 * pack its payload the way that kind's finder unpacks it.
 */
#include "displaylist/Metadata.h"

#include "base/Heap.h"
#include "displaylist/Identity.h"

#include <cstring>

namespace QX::DisplayList {

void Metadata::push(Heap& heap, const Metadata*& chain, Kind kind, uint64_t payload) {
    // The kind lives in the link's low three bits, so atoms sit on eight-byte boundaries.
    auto* atom = static_cast<Metadata*>(heap.alloc(sizeof(Metadata), 7));
    // An atom at 0x1000 pushed under a transition gives link 0x1001. With an empty chain the link
    // is the kind alone, so next() masks it to null and the search ends there.
    atom->link = reinterpret_cast<uintptr_t>(chain) | kind;
    atom->payload = payload;
    chain = atom;
}

const Metadata* Metadata::find(const Metadata* chain, Kind kind) {
    for (; chain; chain = chain->next())
        if (chain->kind() == kind) return chain;
    return nullptr;
}

const UUID* Metadata::find_namespace(const Metadata* chain) {
    const Metadata* atom = find(chain, identity_namespace);
    return atom ? reinterpret_cast<const UUID*>(atom->payload) : nullptr;
}

const Transition* Metadata::find_transition(const Metadata* chain) {
    const Metadata* atom = find(chain, transition);
    return atom ? reinterpret_cast<const Transition*>(atom->payload) : nullptr;
}

std::optional<float> Metadata::find_numeric_value(const Metadata* chain) {
    const Metadata* atom = find(chain, numeric_value);
    if (!atom) return std::nullopt;
    float value;
    // The float's bits sit in the low half of the payload; memcpy reinterprets them without
    // converting the number.
    const auto bits = static_cast<uint32_t>(atom->payload);
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const TextIdentity* Metadata::find_text_identity(const Metadata* chain) {
    const Metadata* atom = find(chain, text_identity);
    return atom ? reinterpret_cast<const TextIdentity*>(atom->payload) : nullptr;
}

std::optional<AnimationLayer> Metadata::find_animation_layer(const Metadata* chain) {
    const Metadata* atom = find(chain, animation_layer);
    if (!atom) return std::nullopt;
    // Low half first: payload 0x0000000200000005 gives {5, 2}.
    return AnimationLayer{static_cast<uint32_t>(atom->payload), static_cast<uint32_t>(atom->payload >> 32)};
}

} // namespace QX::DisplayList
