/*
 * Records drawing calls into a Contents: items land in the current layer, with the clips and
 * styles of the drawing state passed in. Two stacks run side by side, saved States from top_ and
 * LayerStates from current_, and check_layer insists that a state's layer id is that of the
 * current layer. A layer is recorded between begin_layer and end_layer, then handed to draw_layer
 * or clip_layer. Crop rectangles are cached per state under a generation number. Contents are made
 * on first need by ensure_contents, and move_contents gives them away.
 */
#include "displaylist/Builder.h"

#include "displaylist/CachedTransform.h"

#include "animation/Transition.h"
#include "base/Config.h"
#include "base/Logs.h"
#include "base/Precondition.h"
#include "base/SexpString.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/Item.h"
#include "displaylist/Layer.h"
#include "displaylist/LayerItem.h"
#include "displaylist/Predicate.h"
#include "displaylist/Style.h"
#include "displaylist/items/GenericClip.h"
#include "xml/XMLDocument.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace QX::DisplayList {

Builder::Builder() = default;

Builder::Builder(Contents* contents) : contents_(contents) {
    contents_->retain();
    optimized_ = !contents_->unoptimized;
    base_layer_state_.layer = &contents_->root;
    // Generations come from one rising counter, so no two layers share a number and a state's
    // cached crop cannot be taken for another layer's.
    base_layer_state_.crop_generation = ++crop_generation_;
    current_ = &base_layer_state_;
}

Builder::~Builder() {
    // The bottom entry of each stack is a member of the builder, so both walks stop at it rather
    // than delete it. current_ is null after move_contents.
    while (top_ != &base_state_) {
        State* popped = top_;
        top_ = popped->next;
        delete popped;
    }
    while (current_ && current_ != &base_layer_state_) {
        LayerState* popped = current_;
        current_ = popped->parent;
        delete popped;
    }
    clear_caches();
    if (contents_) contents_->release();
}

void Builder::clear_caches() {
    while (free_states_) {
        State* next = free_states_->next;
        delete free_states_;
        free_states_ = next;
    }
    while (free_layer_states_) {
        LayerState* next = free_layer_states_->parent;
        delete free_layer_states_;
        free_layer_states_ = next;
    }
}

void Builder::set_optimized(bool on) {
    optimized_ = on;
    if (!contents_) return;
    if (!on) {
        contents_->unoptimized = true;
    } else if (contents_->root.empty()) {
        contents_->unoptimized = false;
    }
}

void Builder::reset_contents(bool keep_layer_states) {
    auto* made = new Contents(++layer_counter_);
    made->unoptimized = !optimized_;
    if (contents_) contents_->release();
    contents_ = made;
    if (keep_layer_states) return;
    while (current_ && current_ != &base_layer_state_) {
        LayerState* popped = current_;
        current_ = popped->parent;
        popped->parent = free_layer_states_;
        free_layer_states_ = popped;
    }
    base_layer_state_.layer = &contents_->root;
    base_layer_state_.crop_generation = ++crop_generation_;
    current_ = &base_layer_state_;
    // The whole stack is visited, since a saved state may hold clips or styles from the contents
    // just replaced. The crop is made stale too, because it was derived from them.
    for (State* s = top_; s; s = s->next) {
        s->layer_id = contents_->root.id;
        s->make_crop_stale();
        s->clip_list = nullptr;
        s->style_chain = nullptr;
        s->take_metadata_off();
        s->set_ctm(s->ctm); // the old copy lived in the old heap
    }
}

const Contents* Builder::measured_contents() {
    // The depth measured here is what draw and draw_by_reference later test against the nesting
    // bound, so it has to be current when a recording is handed out.
    if (contents_) contents_->unfolded = measure_unfolded(*contents_);
    return contents_;
}

Contents* Builder::move_contents() {
    if ((current_ && current_ != &base_layer_state_) || top_ != &base_state_)
        precondition_failure("moving contents with an active layer or saved state");
    // Numbering starts over: reset_contents will make the next Contents with ++layer_counter_ = 1,
    // the same number the fresh base state is built with.
    layer_counter_ = 0;
    current_ = nullptr;
    base_state_ = State(1);
    Contents* moved = contents_;
    // contents_ is cleared without a release: the reference the builder held passes to the caller.
    contents_ = nullptr;
    if (moved) moved->unfolded = measure_unfolded(*moved);
    return moved;
}

void Builder::ensure_contents() {
    if (!contents_) reset_contents(false);
}

void Builder::save() {
    State* made;
    if (free_states_) {
        made = free_states_;
        free_states_ = made->next;
        *made = *top_;
    } else {
        made = new State(*top_);
    }
    made->next = top_;
    top_ = made;
}

void Builder::save(const LayerState& layer) {
    // The new state carries the layer's id, not that of the state below it, which is what makes
    // check_layer accept it inside the layer.
    State* made = new State(layer.layer->id, *top_);
    if (layer.layer->flags & Layer::lowers_transition) made->set_transition(top_->transition());
    made->next = top_;
    top_ = made;
}

void Builder::restore(bool allow_leaving_layer) {
    if (top_ == &base_state_) precondition_failure("too many gstate restores");
    State* popped = top_;
    if (!allow_leaving_layer && popped->next->layer_id != popped->layer_id)
        precondition_failure("restoring out of layer");
    top_ = popped->next;
    popped->set_transition(nullptr);
    popped->next = free_states_;
    free_states_ = popped;
}

State* Builder::copy_state(const State& state) { return new State(state); }

State* Builder::copy_state(const LayerState& layer, const State& state) {
    State* made = new State(layer.layer->id, state);
    if (layer.layer->flags & Layer::lowers_transition) made->set_transition(state.transition());
    return made;
}

// For states from copy_state, which are off the stack: next is overwritten with the free list's
// link, so passing a state still on the stack would cut the stack there.
void Builder::delete_state(State* state) {
    state->set_transition(nullptr);
    state->next = free_states_;
    free_states_ = state;
}

void Builder::check_layer(const State& state) const {
    if (!current_ || current_->layer->id != state.layer_id)
        precondition_failure("current layer doesn't match drawing state");
}

Layer* Builder::make_layer(uint32_t flags) { return contents_->heap.emplace<Layer>(++layer_counter_, flags); }

Builder::LayerState* Builder::take_layer_state() {
    if (!free_layer_states_) return new LayerState;
    LayerState* taken = free_layer_states_;
    free_layer_states_ = taken->parent;
    *taken = LayerState{};
    return taken;
}

Rect Builder::derived_crop(const LayerState& from, const State& state, AffineTransform& accumulated) const {
    Rect rect = from.crop;
    accumulated = AffineTransform{};
    // The state's styles draw what they read elsewhere (a blur or shadow reaches out, a
    // geometry style moves it), so the crop widens to what they read before the clips
    // narrow it.
    if (state.style_chain) state.style_chain->roi(rect, accumulated);
    if (state.clip_list) {
        rect.move_identity(accumulated);
        rect.intersect(state.clip_list->bounds);
    }
    rect.move_identity(accumulated);
    return rect;
}

Builder::LayerState* Builder::begin_layer(State& state, uint32_t flags) {
    ensure_contents();
    check_layer(state);
    LayerState* made = take_layer_state();
    made->layer = make_layer(flags);
    made->crop_generation = ++crop_generation_;
    AffineTransform accumulated;
    // Derived while current_ is still the enclosing layer. The new layer's crop is fixed here, and
    // a later set_crop does not reach it.
    made->crop = derived_crop(*current_, state, accumulated);
    made->parent = current_;
    made->depth = current_->depth + 1;
    // The layer still takes its drawing calls, so the caller's begins and ends stay paired,
    // but keeps none of them.
    if (made->depth > max_layer_nesting) {
        made->layer->flags |= Layer::too_deep;
        // Reported once per descent: current_ is still the parent, at depth max_layer_nesting, so
        // asking for 1 more level fails and logs. Layers begun deeper down are past
        // max_layer_nesting + 1 and are flagged silently.
        if (made->depth == max_layer_nesting + 1) nesting_fits(1);
    }
    current_ = made;
    return made;
}

bool Builder::nesting_fits(uint32_t levels) {
    if (current_->depth + levels <= max_layer_nesting && !(current_->layer->flags & Layer::too_deep)) return true;
    if (misc_log().isEnabled(DKLogLevel::error))
        misc_log().log(DKLogLevel::error, "display list: layers nested more than " + std::to_string(max_layer_nesting) +
                                              " deep are not drawn");
    return false;
}

Layer* Builder::current_layer(const State& state) {
    check_layer(state);
    return current_->layer;
}

Layer* Builder::end_layer(State& state) {
    check_layer(state);
    if (current_ == &base_layer_state_) precondition_failure("current layer doesn't match drawing state");
    LayerState* popped = current_;
    current_ = popped->parent;
    popped->parent = free_layer_states_;
    free_layer_states_ = popped;
    return popped->layer;
}

void Builder::add_content_headroom(State& state, float headroom) {
    ensure_contents();
    Layer* layer = current_layer(state);
    if (headroom > float(layer->content_headroom)) layer->content_headroom = half(headroom);
}

void Builder::set_crop(const Rect& rect) {
    // An unchanged rectangle keeps its generation, so states need not derive their crop again.
    if (rect == base_layer_state_.crop) return;
    base_layer_state_.crop = rect;
    base_layer_state_.crop_generation = ++crop_generation_;
}

const Rect* Builder::crop_bounds(State& state) {
    ensure_contents();
    // A matching generation means the cached rectangle was derived from the current layer's crop.
    // A change to the state's own clips or styles does not alter the layer's number, so it has to
    // make the state's crop stale itself.
    if (state.crop_generation != current_->crop_generation) {
        AffineTransform accumulated;
        Rect rect = derived_crop(*current_, state, accumulated);
        if (!rect.is_infinite()) rect.move(accumulated, state.ctm);
        state.crop_bounds = rect;
        state.crop_generation = current_->crop_generation;
    }
    return &state.crop_bounds;
}

const Rect* Builder::culling_bounds(State& state) {
    if (!optimized_) return nullptr;
    const Rect* crop = crop_bounds(state);
    return crop->is_infinite() ? nullptr : crop;
}

const ClipNode* Builder::join_clip_lists(const ClipNode* a, const ClipNode* b) {
    if (!a) return b;
    if (!b) return a;
    // Rebuild a's clips over b, outermost first so that a's head stays the head.
    vector<const Clip*, 16> clips;
    // With a = A2 over A1 and b = B1, clips becomes {A2, A1}; the loop below takes it from the
    // back, putting A1 on B1 and then A2 on top. The nodes of b are shared, not copied.
    for (const ClipNode* node = a; node; node = node->parent) clips.push_back(node->clip());
    const ClipNode* result = b;
    for (uint32_t i = clips.size(); i-- > 0;) result = contents_->heap.emplace<ClipNode>(clips[i], result);
    return result;
}

void Builder::draw(Item* item, State& state) {
    ensure_contents();
    check_layer(state);
    if (!item) return;
    if (current_->layer->flags & Layer::too_deep) {
        // Only the destructor runs, since the memory belongs to the contents' heap.
        item->~Item();
        return;
    }
    item->styles = state.style_chain;
    item->clip = state.clip_list;
    if (!optimized_) {
        item->metadata = state.copy_metadata(*contents_);
        item->identifier = state.identity.identifier;
    }
    draw(item, *current_->layer, 0);
}

void Builder::draw_layer(Layer* layer, State& state, float alpha, BlendMode mode) {
    // Zero alpha alone is not enough to drop a layer: the blend mode must allow it, as some modes
    // change the backdrop even where the source is transparent.
    if ((optimized_ && alpha == 0 && may_discard_alpha(mode)) || (layer->flags & Layer::too_deep)) {
        layer->~Layer();
        return;
    }
    if (layer->flags & Layer::only_metadata) mode = BlendMode::pass_through;
    if (layer->flags & Layer::tone_map_layer) layer->target_headroom = state.target_headroom;
    const Transition* transition = nullptr;
    // save(layer) put the transition on the layer's own state, so the item holding the layer is
    // drawn without it. The extra retain keeps the transition alive until it is put back on the
    // state.
    if (layer->flags & Layer::lowers_transition) {
        transition = state.transition();
        if (transition) transition->retain();
        state.set_transition(nullptr);
    }
    draw(contents_->heap.emplace<LayerItem>(alpha, mode, layer), state);
    if (layer->flags & Layer::lowers_transition) {
        state.set_transition(transition);
        if (transition) transition->release();
    }
}

void Builder::clip_layer(Layer* layer, State& state, float alpha, ClipMode mode) {
    Item* single = nullptr;
    if (layer->flags & Layer::too_deep) {
        // Its mask is lost: what it would have let through is clipped away instead.
        layer->~Layer();
        layer = nullptr;
    } else if (optimized_) {
        if (alpha == 0) {
            layer->~Layer();
            layer = nullptr;
        } else {
            // Three outcomes are handled below: one item in single that can do the clipping by
            // itself, a layer still needed as a mask, or neither, which counts as an empty mask.
            layer = simplify_clip_layer(layer, Layer::Effect{}, mode, single);
        }
    }
    if (single) {
        if (mode == ClipMode::inverse && single->clip) {
            CachedTransform identity(*this, AffineTransform{}, nullptr);
            state.append(*this, identity.transform_clip(single->clip, false));
        } else {
            state.append(*this, single->clip);
        }
        single->clip = nullptr;
        ClipVector clips;
        single->make_clip(*this, alpha, mode, clips);
        for (Clip* clip : clips) state.push(*this, clip);
        return;
    }
    if (!layer) {
        // An empty mask clips everything away; inverted, it hides nothing, so the state is left
        // alone.
        if (mode != ClipMode::inverse) {
            Coverage::Primitive nothing;
            nothing.kind = Coverage::Primitive::rect;
            state.clip(*this, nothing, 1.0f, mode);
        }
        return;
    }
    if (optimized_) layer->discard_color(Layer::Effect{});
    state.push(*this, contents_->heap.emplace<LayerClip>(layer, Layer::Effect{}, alpha, mode));
}

void Builder::draw_by_reference(const Contents* other, State& state, float alpha, BlendMode mode, uint32_t flags) {
    if (optimized_ && alpha == 0 && may_discard_alpha(mode)) return;
    ensure_contents();
    check_layer(state);
    // The reference counts as a level itself: contents of depth 3 need 4 more levels below the
    // current layer.
    if (!nesting_fits(1 + other->unfolded.depth)) return;
    const AffineTransform* m = state.copy_ctm(contents_->heap);
    draw(contents_->heap.emplace<DetachedLayerItem>(alpha, mode, &other->root, other, m, flags), state);
}

void Builder::draw_custom(CustomItem::Block block, uint32_t flags, const Rect& bounds, State& state, float alpha,
                          BlendMode mode) {
    const AffineTransform* m = state.copy_ctm(contents_->heap);
    auto* item = contents_->heap.emplace<CustomItem>(std::move(block), flags, m, bounds, alpha, mode);
    // What the block does not apply itself is marked on the item, so that it is not relied on for
    // it. clip_left_to_builder marks the clip even when applies_clip is set.
    if (!(flags & CustomItem::applies_alpha)) item->flags |= Item::cannot_apply_alpha;
    if (!(flags & CustomItem::applies_blend)) item->flags |= Item::cannot_apply_blend;
    if (!(flags & CustomItem::applies_clip) || (flags & CustomItem::clip_left_to_builder))
        item->flags |= Item::cannot_apply_clip;
    draw(item, state);
}

void Builder::push_item_clip(Item* target, Item* clipper, float alpha, ClipMode mode) {
    // A clipper with a clip of its own, or one that cannot make a clip, is first wrapped in a
    // layer, as is any clipper when not optimizing.
    if (!optimized_ || clipper->clip || !clipper->can_make_clip())
        clipper = ensure_layer(clipper, ensure_detached_ok, 0);
    ClipVector clips;
    clipper->make_clip(*this, alpha, mode, clips);
    for (Clip* clip : clips) {
        contents_->destroy_later(clip);
        target->clip = contents_->heap.emplace<ClipNode>(clip, target->clip);
    }
}

namespace {

// Debugging aid: every recording drawn into a builder, with the predicate filtering it.
void print_draw(const Contents& other, const InvertiblePredicate* predicate) {
    SexpString sexp;
    sexp.push("draw");
    if (predicate) {
        sexp.push("predicate");
        XML::Document elements;
        predicate->predicate.xml_elements(elements);
        elements.print_children(sexp, 0);
        sexp.pop();
    }
    other.print(sexp);
    sexp.pop();
    std::fprintf(stderr, "%s\n", sexp.text().c_str());
}

} // namespace

void Builder::draw(const Contents& other, State& state, float alpha, const InvertiblePredicate* predicate,
                   const Item* stop) {
    static const bool print_draws = (debug_int("QX_PRINT_TREE").value_or(0) & print_builder_draws) != 0;
    if (print_draws) print_draw(other, predicate);
    ensure_contents();
    check_layer(state);
    // Contents nest no deeper than the bound: only under a layer can they reach past it.
    if (current_->depth > 0 && !nesting_fits(other.unfolded.depth)) return;
    CachedTransform cached(*this, state.ctm, state.clip_list, state.style_chain);
    cached.set_predicate(predicate);
    if (!optimized_) cached.set_pending_metadata(state.copy_metadata(*contents_), state.identity.identifier);
    const Rect* cull = nullptr;
    if (optimized_) {
        const Rect* crop = crop_bounds(state);
        if (!crop->is_infinite()) cull = crop;
    }
    for (const Item* item = other.root.items; item && item != stop; item = item->next) {
        if (optimized_ && other.unoptimized && item->has_no_effect()) continue;
        // Bounds are tested before the item is transformed, which works because crop_bounds has
        // already taken the crop through the state's ctm into the coordinates the recording is
        // drawn in.
        if (cull && !item->styled_bounds(0).intersects(*cull)) continue;
        if (predicate) {
            // An item whose content the predicate refuses is still kept for a style that
            // answers otherwise (a red shadow under a blue shape); that style then draws
            // alone.
            const bool refused = content_matches(*item, predicate->predicate) == predicate->inverts_result;
            // With inverts_result false, content that does not match gives false == false and is
            // refused; with it true, a match is refused. A refused item survives only if its style
            // chain answers the other way.
            if (refused && !chain_decides(item->styles, predicate->predicate, !predicate->inverts_result)) continue;
            cached.set_kept_by_style(refused);
        }
        Item* copied = item->copy(*this, 0);
        if (!copied) continue;
        // Alpha goes onto each copied item, not onto the group, so overlapping items show through
        // one another at partial alpha.
        copied->apply_alpha(alpha);
        copied->apply_transform(cached, true);
        // This goes straight to the layer overload: drawing through the state would overwrite the
        // copy's own styles and clip, while cached has already been given the state's.
        draw(copied, *current_->layer, 0);
    }
}

} // namespace QX::DisplayList
