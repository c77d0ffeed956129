#pragma once

// Records drawing calls into contents: the stack of saved drawing states, the stack of
// open layers with their crop rects, and the switch that lets it optimise what it records.

#include "base/BlendMode.h"
#include "color/EnumConverters.h"
#include "displaylist/Contents.h"
#include "displaylist/State.h"
#include "displaylist/items/CustomItem.h"
#include "geometry/Geometry.h"

#include <cstdint>

namespace QX {
class ColorMatrixFn;
}

namespace QX::DisplayList {

namespace Interpolator {
struct Layer;
}

class Item;
class Layer;
class LayerFilter;
struct InvertiblePredicate;

class Builder {
public:
    struct LayerState {
        Layer* layer = nullptr;
        LayerState* parent = nullptr;
        Rect crop = Rect::infinite(); // in root coordinates
        uint32_t crop_generation = 0;
        uint32_t depth = 0; // levels below the root layer
    };

    Builder();
    explicit Builder(Contents* contents);
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    Contents* contents() const { return contents_; }
    bool optimized() const { return optimized_; }
    void set_optimized(bool on);
    void reset_contents(bool keep_layer_states = false);
    // Hands the recording to the caller (null when nothing was drawn), with what it unfolds
    // to measured, and leaves the builder ready for the next one.
    Contents* move_contents();
    // The recording so far (null when nothing was drawn), with what it unfolds to measured
    // again, for drawing it into another while it is still being made.
    const Contents* measured_contents();
    void clear_caches();

    State& state() { return *top_; }
    State& base_state() { return base_state_; }
    void save();
    void save(const LayerState& layer);
    void restore(bool allow_leaving_layer = false);
    State* copy_state(const State& state);
    State* copy_state(const LayerState& layer, const State& state);
    void delete_state(State* state);

    Layer* make_layer(uint32_t flags);
    LayerState* begin_layer(State& state, uint32_t flags);
    Layer* current_layer(const State& state);
    Layer* end_layer(State& state);
    void draw_layer(Layer* layer, State& state, float alpha, BlendMode mode);
    void clip_layer(Layer* layer, State& state, float alpha, ClipMode mode);
    void add_content_headroom(State& state, float headroom);

    void draw(Item* item, State& state);
    // Dispatches an item into a layer; draw_as_is keeps a layer item from being flattened.
    static constexpr uint32_t draw_as_is = 1;
    void draw(Item* item, Layer& layer, uint32_t flags);
    void draw_by_reference(const Contents* other, State& state, float alpha, BlendMode mode, uint32_t flags);
    void draw_custom(CustomItem::Block block, uint32_t flags, const Rect& bounds, State& state, float alpha,
                     BlendMode mode);
    void push_item_clip(Item* target, Item* clipper, float alpha, ClipMode mode);
    // Records the in-between of two recordings at the fraction under the state.
    void draw_interpolated(State& state, const Interpolator::Layer& plan, float alpha, float fraction,
                           const Contents* from, const Contents* to, const AffineTransform* transform);
    const ClipNode* join_clip_lists(const ClipNode* a, const ClipNode* b);

    void set_crop(const Rect& rect);
    const Rect& base_layer_crop() const { return base_layer_state_.crop; }
    const Rect* crop_bounds(State& state);
    const Rect* culling_bounds(State& state);

    // Re-records the root items of other contents under the state, up to the stop item.
    // With a predicate only the items it selects are drawn.
    void draw(const Contents& other, State& state, float alpha, const InvertiblePredicate* predicate = nullptr,
              const Item* stop = nullptr);

    // The optimising road of one item into a layer: isolation of items that cannot apply
    // their alpha, blend or clip themselves, then the layer's own rules.
    void append(Item* item, Layer& layer, uint32_t flags);
    void null_style_draw(Item* item, Layer& layer, uint32_t flags);
    // How ensure_layer makes its layer, or which layer item it may keep.
    enum EnsureFlag : uint32_t {
        ensure_filter_scale = 0x1,  // the scale grows by powers of two and the layer filters at it
        ensure_projection_ok = 0x2, // a layer item with a projection effect may be kept
        ensure_moves_clip = 0x4,    // the item's clip moves onto the layer item
        ensure_alpha_only_ok = 0x8, // an alpha-only layer may be kept
        ensure_alpha_only = 0x10,   // only an alpha-only layer is kept; implies ensure_discard_color
        ensure_discard_color = 0x20,
        ensure_dither = 0x40,
        ensure_clip_ok = 0x80,      // a clipped item may be kept
        ensure_detached_ok = 0x100, // a detached layer item may stand as it is
    };
    // A layer item holding the item, or the item itself when it already is a fitting one.
    Item* ensure_layer(Item* item, uint32_t flags, float scale);
    // What merge_layer_item may take out of the layer.
    enum MergeFlag : uint32_t {
        merge_keeps_layer = 0x1,     // the layer's blend reads its alpha: no item stands for it plainly
        merge_alpha_only_ok = 0x2,   // an alpha-only layer may be stood for
        merge_refuses_clipped = 0x4, // the item must not carry a clip of its own
        merge_makes_clip = 0x8,      // the item must be able to become a clip
    };
    // The single item that can stand for the whole layer, taken out of it.
    Item* merge_layer_item(Layer& layer, Layer::Effect effect, uint32_t flags);
    // The layer still needed as a clip (null when nothing is left or one item stands for it).
    Layer* simplify_clip_layer(Layer* layer, Layer::Effect effect, ClipMode mode, Item*& single);
    Item* make_layer_item(Layer* layer, float alpha, BlendMode mode, const AffineTransform& transform);
    // Replaces a layer item by what stands for its layer; simplify_discard_color then drops
    // the layer's colour where it can.
    static constexpr uint32_t simplify_discard_color = 0x1;
    void simplify_item(Item*& item, uint32_t flags);
    // Whether every item of the layer can take the function exactly; with the
    // ignore_alpha_factor bit, several items may leave a uniform alpha factor out for the
    // layer's drawer to apply.
    bool can_lower_color_fn(const Layer& layer, const ColorMatrixFn& fn, uint32_t flags) const;
    // Folds the function into every item; only after can_lower_color_fn. Returns the alpha
    // factor left out (1 when there is none).
    float lower_color_fn(Layer& layer, const ColorMatrixFn& fn, uint32_t flags);
    // Folds a layer's single colour-matrix filter into its items where they all take it;
    // the alpha factor left for the layer item.
    float lower_color_filters(Layer& layer, bool take_alpha_factor);
    // The item to draw with the filter applied: folded into the item, or the item in an
    // offscreen layer that carries the filter (which it takes over); null when nothing is
    // left to draw.
    Item* apply_filter_(Item* item, LayerFilter* filter, const AffineTransform* transform, const ClipNode* clip);
    Item* apply_color_matrix_fn(Item* item, const ColorMatrixFn& fn, uint32_t flags, const AffineTransform* transform,
                                const ClipNode* clip);

private:
    void check_layer(const State& state) const;
    // Whether drawing that nests the given levels below the current layer fits within the
    // nesting bound; reports the drawing it refuses.
    bool nesting_fits(uint32_t levels);
    void ensure_contents();
    Rect derived_crop(const LayerState& from, const State& state, AffineTransform& accumulated) const;
    LayerState* take_layer_state();

    uint32_t crop_generation_ = 0;
    uint32_t layer_counter_ = 0;
    Contents* contents_ = nullptr;
    State* free_states_ = nullptr;
    LayerState* free_layer_states_ = nullptr;
    LayerState* current_ = nullptr;
    State base_state_{0};
    LayerState base_layer_state_;
    State* top_ = &base_state_;
    bool optimized_ = false;
};

} // namespace QX::DisplayList
