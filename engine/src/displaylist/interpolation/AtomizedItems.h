#pragma once

// A cursor over an item list that steps atom by atom (an item that cannot be split is one
// atom): what the matcher and the evaluator ask of the atom it stands on, the mixed clips
// and styles of an atom pair, and what a transition's insert or remove effects do to it at
// one moment.

#include "displaylist/Identity.h"
#include "geometry/Geometry.h"

#include <cstdint>
#include <utility>

namespace QX {
class Transition;
}

namespace QX::DisplayList {

class Builder;
class CachedTransform;
class Item;
class Style;
struct ClipNode;

namespace Interpolator {
struct Layer;
struct State;
} // namespace Interpolator

class AtomizedItems {
public:
    enum Phase : uint8_t { inserting = 1, removing = 2 };

    // The accumulated effect on one atom.
    struct EffectResults {
        AffineTransform transform;
        float blur_radius = 0;
        bool has_blur = false;
        Point2f wipe_start, wipe_end;
        bool has_wipe = false;
        float alpha = 1;
    };

    const Item* item = nullptr;
    uint32_t item_index = 0;
    uint32_t atom_index = 0;
    uint32_t atom_count = 0;
    bool atomized = false;

    explicit AtomizedItems(const Item* first) { reset(first, 0, 0); }

    // Moves n atoms on; reaching the item's last atom moves to the next item.
    void advance(uint32_t n);
    void reset(const Item* item, uint32_t item_index, uint32_t atom_index);

    Item* copy(Builder& builder, uint32_t count, uint32_t flags) const;
    Item* mix(const Interpolator::State& state, const AtomizedItems& other, CachedTransform& transform) const;
    std::pair<const ClipNode*, Style*> mix_clip_style(const Interpolator::State& state, const AtomizedItems& other,
                                                      CachedTransform& transform);
    bool mix_clip_bounds(const Interpolator::State& state, Rect& out, const AtomizedItems& other);

    Rect styled_bounds();
    Rect atom_bounds(uint32_t count) const;
    const Transition* transition(const Interpolator::Layer& layer) const;
    AnimationLayer animation_layer() const;

    // Applies the effects of the cursor's transition that the operation's flags select for
    // the phase; item, when given, stands for the atom in the reference bounds.
    void apply_effects(const Interpolator::Layer& layer, Interpolator::State& state, uint8_t phase, const Item* item,
                       EffectResults& results);
    Rect effect_bounds(const Interpolator::Layer& layer, Interpolator::State& state, uint8_t phase);
    bool effects_change_geometry(const Interpolator::Layer& layer, const Interpolator::State& state,
                                 uint8_t phase) const;

private:
    void take(const Item* next);

    uintptr_t clip_keys_[2] = {1, 1};
    const ClipNode* mixed_clip_ = nullptr;
    uintptr_t style_keys_[2] = {1, 1};
    Style* mixed_style_ = nullptr;
    Rect styled_bounds_;
    bool styled_bounds_valid_ = false;
    Rect clip_bounds_;
    bool clip_bounds_result_ = false;
};

} // namespace QX::DisplayList
