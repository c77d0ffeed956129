// Clip lists of two items in an interpolation: whether and how well they mix, and the
// mixed list drawn at a progress value.

#include "base/Vector.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Clip.h"
#include "displaylist/Item.h"
#include "displaylist/interpolation/Interpolator.h"

#include <tuple>

namespace QX::DisplayList {

namespace {

// Walks two lists head first in step; stops at a shared node, at the end of either list,
// or at a pair of clips of different types.
struct Pairing {
    // The current position in each list; either becomes null once its list is used up. Pairing
    // starts at the newest clips, so with lists of three and two it is the outermost clip of the
    // longer one that is left over.
    const ClipNode* a;
    const ClipNode* b;

    // Also true when both are null, that is, when the lists end together.
    bool shared() const { return a == b; }
    bool next_pair() const { return a && b && a != b && a->clip()->type_id() == b->clip()->type_id(); }
    // Call only after next_pair() has returned true, as both nodes are dereferenced.
    void advance() {
        a = a->parent;
        b = b->parent;
    }
};

} // namespace

// The strict form: every clip must find a partner until the lists meet at a shared node or end
// together. The result is that of the worst pair. Lists of two and one fail, since after the first
// pair one side is null and the other is not.
Mixable can_mix(const Interpolator::Contents& contents, const ClipNode* a, const ClipNode* b) {
    if (!a && !b) return Mixable::equal;
    if (!a || !b) return Mixable::none;
    Mixable result = Mixable::equal;
    Pairing walk{a, b};
    while (!walk.shared()) {
        if (!walk.next_pair()) return Mixable::none;
        // Different nodes may hold the same clip, which needs no comparison with itself.
        const Mixable pair = walk.a->clip() == walk.b->clip() ? Mixable::equal
                                                              : walk.a->clip()->can_mix(contents, *walk.b->clip());
        if (pair == Mixable::none) return Mixable::none;
        result = min(result, pair);
        walk.advance();
    }
    return result;
}

namespace {

// Clips left over on one side must not cut into their item.
bool leftovers_harmless(const ClipNode* node, const Item& item) {
    Rect r = item.bounds(2);
    // A small tolerance: an item spanning 0 to 100 is tested as 0.1 to 99.9, so a clip shaving
    // less than 0.1 off an edge still counts as harmless.
    r.inset(0.1f, 0.1f);
    for (; node; node = node->parent) {
        // A node's bounds already include every clip outside it, so for an all-rectangular chain
        // this one test settles the rest. Otherwise each clip has to vouch for itself.
        if (node->chain_rectangular() && node->bounds.contains(r)) return true;
        if (!node->clip()->contains(r)) return false;
    }
    return true;
}

} // namespace

Mixable can_mix(const Interpolator::Contents& contents, const ClipNode* a, const ClipNode* b, const Item& item_a,
                const Item& item_b) {
    Mixable result = Mixable::equal;
    Pairing walk{a, b};
    while (!walk.shared() && walk.next_pair()) {
        const Mixable pair = walk.a->clip() == walk.b->clip() ? Mixable::equal
                                                              : walk.a->clip()->can_mix(contents, *walk.b->clip());
        if (pair == Mixable::none) return Mixable::none;
        result = min(result, pair);
        walk.advance();
    }
    // Whatever is shared from here on restricts both items alike, so there are no leftovers to
    // test.
    if (walk.shared()) return result;
    // After a type mismatch both sides have leftovers, the mismatched clips included. A side that
    // has run out is null and passes.
    if (!leftovers_harmless(walk.a, item_a) || !leftovers_harmless(walk.b, item_b)) return Mixable::none;
    return result;
}

const ClipNode* CachedTransform::mix_clip(const Interpolator::State& state, const ClipNode* a, const ClipNode* b,
                                          bool outermost) {
    vector<Clip*, 16> mixed;
    for (Pairing walk{a, b}; walk.next_pair(); walk.advance()) {
        // Clip::mix() fails outright for kinds that cannot mix, so the lists must have passed
        // can_mix() before coming here.
        Clip* clip = walk.a->clip()->mix(state, *walk.b->clip(), *this);
        // Metadata and identity come from the second list's clip, the one being mixed toward.
        std::tie(clip->metadata, clip->identifier) =
            transform_metadata(walk.b->clip()->metadata, walk.b->clip()->identifier);
        mixed.push_back(clip);
    }
    const ClipNode* result = outermost ? clip_list_ : nullptr;
    Contents& contents = *builder_.contents();
    // Mixed clips were gathered newest first; nodes are built from the back because each needs its
    // parent.
    for (uint32_t i = mixed.size(); i-- > 0;) {
        Clip* clip = mixed[i];
        if (builder_.optimized() && ClipNode::elide_append(result, clip)) {
            // Whether a clip is needless shows only once its mixed bounds exist. A skipped one has
            // not been registered with the contents, so it is destroyed on the spot.
            clip->~Clip();
            continue;
        }
        contents.destroy_later(clip);
        result = contents.heap.emplace<ClipNode>(clip, result);
    }
    return result;
}

bool CachedTransform::mix_clip_bounds(const Interpolator::State& state, Rect& rect, const ClipNode* a,
                                      const ClipNode* b) {
    rect = Rect::infinite();
    if (!a || !b) return true;
    for (Pairing walk{a, b}; walk.next_pair(); walk.advance()) {
        // Starts as the first node's bounds and is overwritten with the mixed ones. These are node
        // bounds, so they cover the outer clips as well.
        Rect bounds = walk.a->bounds;
        if (!walk.a->clip()->mix_bounds(state, bounds, walk.b->bounds, *walk.b->clip())) return false;
        rect.intersect(bounds);
        // Further intersections cannot enlarge an empty rect, so the remaining pairs are not
        // asked, not even one that would return false.
        if (rect.is_empty()) return true;
    }
    return true;
}

Layer* CachedTransform::mix_layer(const Interpolator::State& state, Layer* a, Layer* b) {
    // Layers are not blended: at progress 0.99 the first is still returned, and from 1 on the
    // second.
    return state.progress < 1 ? a : b;
}

} // namespace QX::DisplayList
