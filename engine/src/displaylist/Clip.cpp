/*
 * Implements the shared clip behaviour, the nodes that chain clips together, and the clips made
 * from a layer or an item. Copying maps the owned content through a CachedTransform and prepends
 * the outcome to a temporary list, which that transform then turns into ClipNodes. A clip takes
 * its bounds from its content when it is constructed, and a node takes them from its clip, so
 * content has to be fully transformed before either is built. Inverse clips have infinite bounds,
 * so their contains() measures the content again.
 */
#include "displaylist/Clip.h"

#include "base/Precondition.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/DisplayListRender.h"
#include "displaylist/Item.h"
#include "displaylist/interpolation/Interpolator.h"
#include "displaylist/items/GenericClip.h"

#include <tuple>

namespace QX::DisplayList {

namespace {

// Inverting twice cancels out: an inverse clip copied with invert set comes out normal.
ClipMode inverted(ClipMode mode, bool invert) {
    if (!invert) return mode;
    return mode == ClipMode::normal ? ClipMode::inverse : ClipMode::normal;
}

} // namespace

Clip* Clip::mix(const Interpolator::State&, const Clip&, CachedTransform&) const {
    precondition_failure("clip of type %u cannot mix", type_id());
}

bool Clip::mix_bounds(const Interpolator::State& state, Rect& rect, const Rect& other, const Clip&) const {
    rect = QX::mix(rect, other, state.progress);
    return true;
}

void Clip::print_common(SexpString& sexp) const {
    if (identifier) sexp.printf(false, "(identifier %u)", identifier);
    if (mode == ClipMode::inverse) sexp.print(false, "inverse");
}

// The flag sits in bit 0 of the clip's address, which is free because a Clip has virtual functions
// and so is pointer aligned. Flags and bounds are read once here; later changes to the clip do not
// reach the node.
ClipNode::ClipNode(const Clip* clip, const ClipNode* parent)
    : parent(parent), clip_word(reinterpret_cast<uintptr_t>(clip) | ((clip->clip_flags & Clip::rectangular) ? 1 : 0)),
      bounds(clip->bounds) {
    // A context applies a chain through the display list's own step: every chain is made
    // here, so the step is known to contexts before any chain reaches one.
    static const bool applier_set = (GXContext::set_clip_chain_applier(&apply_clip_chain), true);
    (void)applier_set;
    // Folding in the parent makes the node speak for the whole chain. Bounds of 0 to 100 under a
    // parent of 50 to 150 become 50 to 100, and one non-rectangular clip clears the bit for every
    // node above it.
    if (parent) {
        if (!parent->chain_rectangular()) clip_word &= ~uintptr_t(1);
        bounds.intersect(parent->bounds);
    }
}

bool ClipNode::contains(const ClipNode* chain, const Rect& rect) {
    for (; chain; chain = chain->parent)
        if (!chain->clip()->contains(rect)) return false;
    return true;
}

// Only the head clip's own bounds are tested, not the chain's intersection. Adding A, an empty E
// and then B leaves just E: E resets the chain and is appended by the caller, and B is then
// skipped.
bool ClipNode::elide_append(const ClipNode*& chain, const Clip* clip) {
    if (!chain) return false;
    if (chain->clip()->bounds.is_empty()) return true;
    if (clip->bounds.is_empty()) chain = nullptr;
    return false;
}

LayerClip::LayerClip(Layer* layer, Layer::Effect effect, float alpha, ClipMode mode)
    : Clip(mode, layer_clip), layer(layer), effect(effect), alpha(alpha) {
    update_bounds();
}

LayerClip::~LayerClip() {
    // Runs the destructor without freeing, as the layer's memory is not this clip's to release.
    if (layer) layer->~Layer();
}

// An inverse clip lets through everything outside the content, so it has no limit. A normal one is
// limited to the layer after its effect, and to nothing without a layer.
void LayerClip::update_bounds() {
    if (mode == ClipMode::inverse) {
        bounds = Rect::infinite();
    } else if (layer) {
        bounds = layer->bounds();
        effect.apply_to_bounds(bounds);
    } else {
        bounds = Rect();
    }
}

ClipListNode* LayerClip::copy(CachedTransform& cached, ClipListNode* list, bool invert) const {
    Builder& builder = cached.builder();
    Heap& heap = builder.contents()->heap;
    if (builder.optimized() && alpha == 0) return list;
    const ClipMode mode_copy = inverted(mode, invert);
    Layer* copied = layer ? layer->copy(builder, 0) : nullptr;
    if (copied && builder.optimized()) {
        Item* single = nullptr;
        // Simplifying may shrink the layer, drop it altogether, or report through single that one
        // item is all that is left.
        copied = builder.simplify_clip_layer(copied, effect, mode_copy, single);
        if (single) {
            // The item's own clips become separate entries of the list. They are then detached, so
            // that the transform and make_clip() below see the bare item and do not count them
            // again.
            for (const ClipNode* node = single->clip; node; node = node->parent)
                list = node->clip()->copy(cached, list, invert);
            single->clip = nullptr;
            single->apply_transform(cached, false);
            ClipVector clips;
            single->make_clip(builder, alpha, mode_copy, clips);
            // One item may produce several clips, and each is prepended in turn.
            for (Clip* clip : clips) list = cached.scratch().emplace<ClipListNode>(ClipListNode{list, clip});
            return list;
        }
    }
    if (copied) {
        Layer::Effect effect_copy = effect.copy(builder);
        // Layer and effect must both be mapped before the LayerClip is made, since its constructor
        // derives the bounds from the two.
        copied->apply_transform(cached);
        effect_copy.apply_transform(cached);
        if (builder.optimized()) copied->discard_color(effect_copy);
        auto* made = heap.emplace<LayerClip>(copied, effect_copy, alpha, mode_copy);
        std::tie(made->metadata, made->identifier) = cached.transform_metadata(metadata, identifier);
        return cached.scratch().emplace<ClipListNode>(ClipListNode{list, made});
    }
    // No content is left here. An inverse clip of nothing restricts nothing and can be omitted,
    // but a normal one lets nothing through, so leaving it out would show everything. The factory
    // makes a clip for that case from a rect primitive with no other field set.
    if (mode_copy == ClipMode::inverse) return list;
    ClipFactory factory{heap, 1.0f, ClipMode::normal, &AffineTransform::identity(), builder.optimized()};
    Coverage::Primitive nothing;
    nothing.kind = Coverage::Primitive::rect;
    factory(nothing);
    return cached.scratch().emplace<ClipListNode>(ClipListNode{list, factory.clip});
}

bool LayerClip::contains(const Rect& rect) const {
    // A normal clip answers false without looking, which is allowed because true is a promise and
    // false is not. An inverse one lets the rect through whole when its content is absent, has
    // alpha 0 or lies clear of the rect.
    if (mode == ClipMode::normal) return false;
    if (alpha == 0 || !layer) return true;
    Rect covered = layer->bounds();
    effect.apply_to_bounds(covered);
    return !rect.intersects(covered);
}

float LayerClip::min_scale() const { return layer ? layer->min_scale() : 0; }

void LayerClip::print(SexpString& sexp, uint32_t flags) const {
    sexp.push("clip-layer");
    print_common(sexp);
    if (alpha != 1) sexp.printf(true, "(alpha %g)", double(alpha));
    effect.print(sexp);
    if (layer && !(flags & Item::print_without_layers)) layer->print(sexp, flags);
    sexp.pop();
}

ItemClip::ItemClip(Item* item, float alpha, ClipMode mode) : Clip(mode), item(item) {
    // The alpha is folded into the item and not stored, so it has to be applied once only.
    if (item) item->apply_alpha(alpha);
    if (mode == ClipMode::inverse) {
        bounds = Rect::infinite();
    } else {
        bounds = item ? item->bounds(0) : Rect();
    }
}

ItemClip::~ItemClip() {
    if (item) item->~Item();
}

ClipListNode* ItemClip::copy(CachedTransform& cached, ClipListNode* list, bool invert) const {
    if (!item) return list;
    Builder& builder = cached.builder();
    Item* copied = item->copy(builder, 0);
    copied->apply_transform(cached, false);
    // Alpha is passed as 1 because the copied item already carries it; passing an original 0.5
    // again would apply it twice.
    auto* made = builder.contents()->heap.emplace<ItemClip>(copied, 1.0f, inverted(mode, invert));
    std::tie(made->metadata, made->identifier) = cached.transform_metadata(metadata, identifier);
    return cached.scratch().emplace<ClipListNode>(ClipListNode{list, made});
}

bool ItemClip::contains(const Rect& rect) const {
    // As for a layer clip, false is the cautious answer in normal mode. The item's bounds are
    // asked for again because the clip's own are infinite when inverse.
    if (mode == ClipMode::normal) return false;
    return !item || !rect.intersects(item->bounds(0));
}

float ItemClip::min_scale() const { return item ? item->min_scale() : 0; }

void ItemClip::print(SexpString& sexp, uint32_t flags) const {
    sexp.push("clip-item");
    print_common(sexp);
    if (item) item->print(sexp, flags);
    sexp.pop();
}

} // namespace QX::DisplayList
