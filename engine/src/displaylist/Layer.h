#pragma once

// An ordered list of items with the flags that tell the renderers how the layer must be
// composited (in place, over a copy of its backdrop, in deep colour), its raster scale and
// the lazily computed bounds and minimum scale of its content.

#include "base/Half.h"
#include "color/ColorMode.h"
#include "geometry/Bounds.h"
#include "geometry/Geometry.h"

#include <GXGraphics/GXImage.h>

#include <cstdint>
#include <optional>

namespace QX {
class AnimationSequencer;
class GXContext;

class Heap;
class SexpString;
} // namespace QX

namespace QX::DisplayList {

class Builder;
class CachedTransform;
class Contents;
class EffectObject;
class Item;
class LayerFilter;
class Predicate;
class Transform;
namespace Interpolator {
struct Contents;
struct State;
} // namespace Interpolator

// Layers nest at most this many deep below the root, however they come about (begun while
// recording, drawn by reference, read from an archive): every walk of a drawing (rendering,
// interpolating, describing, archiving) recurses once per level, on stacks of any size.
constexpr uint32_t max_layer_nesting = 64;

class Layer {
public:
    enum Flag : uint32_t {
        needs_bg = 0x1,
        alpha_only = 0x2,
        linear = 0x4,
        non_linear = 0x8,
        lowers_transition = 0x10,
        only_metadata = 0x20,
        tone_map_layer = 0x40,
        ignored_by_needs_bg = 0x80,
        root = 0x100,
        dither = 0x200,
        filter_scale = 0x400,
        read_as_bg = 0x800,
        needs_bg_below = 0x1000,
        has_custom_item = 0x2000,
        non_normal_blend = 0x4000,
        non_pdf_blend = 0x8000,
        ignore_alpha_blend = 0x10000,
        derived_mask = 0x1f800,
        // Begun deeper than layers may nest: nothing drawn into it is kept and it is not
        // drawn. Never archived.
        too_deep = 0x20000,
    };

    // One tagged word: 0 none, 1 a projection matrix in the heap, 2 an effect object. The
    // effect belongs to whatever draws the layer.
    struct Effect {
        uintptr_t word = 0;

        static Effect projection(Heap& heap, const ProjectionMatrix& matrix);
        static Effect object(EffectObject* effect) { return Effect{reinterpret_cast<uintptr_t>(effect) | 2}; }
        unsigned tag() const { return word & 3; }
        const ProjectionMatrix* matrix() const {
            return tag() == 1 ? reinterpret_cast<const ProjectionMatrix*>(word & ~uintptr_t(3)) : nullptr;
        }
        EffectObject* object() const {
            return tag() == 2 ? reinterpret_cast<EffectObject*>(word & ~uintptr_t(3)) : nullptr;
        }
        Effect copy(Builder& builder) const;
        void apply_transform(CachedTransform& transform);
        // Maps the colours of an effect object through a display-list transform.
        void apply_transform(const Transform& transform, Contents& contents);
        void apply_to_bounds(Rect& rect) const;
        // Only an effect object can paint where the layer is transparent.
        bool needs_zero_alpha() const;
        // Whether the layer drawn under this effect may lose its colour.
        bool allows_discarding_color() const;
        bool matches(const Predicate& predicate) const;
        void add_color_info(ColorInfo& info) const;
        void print(SexpString& sexp) const;
        friend bool operator==(const Effect& a, const Effect& b);
    };

    Layer* next = nullptr;
    Item* items = nullptr;
    Item* last_item = nullptr;
    LayerFilter* filters = nullptr; // owned, applied in order after the items
    AnimationSequencer* sequencer = nullptr;
    float scale = 0; // 0 means 1
    uint32_t id;
    uint32_t flags;
    ColorInfo color_info_sum;
    half content_headroom = half(0.0f);
    half target_headroom = half(0.0f);

    Layer(uint32_t id, uint32_t flags) : id(id), flags(flags) {}
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    bool empty() const { return items == nullptr; }
    // Adds a drawn item; an optimising builder drops what cannot show and clips that
    // already contain the item.
    void append(Builder& builder, Item* item);
    void append_item(Item* item);
    void append_layer_items(Layer& other);
    // Adds a filter at the end of the chain, or merges it into the last one (which then
    // destroys it).
    void append_filter(LayerFilter* filter);
    // Moves the other layer's whole filter chain behind this one's.
    void move_filters(Layer& other);
    // Unlinks and destroys the filter.
    void remove_filter(LayerFilter* filter);
    uint32_t filter_count() const;

    Rect bounds();
    Rect compute_bounds_(const Bounds* bounds) const;
    float min_scale();
    ColorInfo color_info() const;
    ColorDepth max_required_depth() const;
    // Copy flag 1 leaves the items out; 4 asks the builder to draw the copies as they are.
    Layer* copy(Builder& builder, uint32_t copy_flags) const;
    // Makes the layer alpha-only where neither the effect that draws it nor its filters
    // read its colour.
    void discard_color(Effect effect);
    bool matches(const Predicate& predicate) const;
    // Maps the content through the transform, choosing a reduced raster scale for
    // filter-scale layers.
    void apply_transform(CachedTransform& transform);
    void apply_transform_(CachedTransform& transform);
    void invalidate_caches();
    void print(SexpString& sexp, uint32_t print_flags) const;

    // Interpolation of nested layers, by a plan per pair of layers made once and kept in
    // the interpolation's contents.
    Mixable can_mix(Interpolator::Contents& contents, const Layer& other, Mixable m) const;
    Layer* mix(const Interpolator::State& state, const Layer& other, CachedTransform& transform) const;
    bool mix_bounds(const Interpolator::State& state, Rect& bounds, const Rect& other_bounds, const Layer& other) const;
    std::optional<Point2f> atom_position(uint32_t index) const;

    // Drawing on a 2-D context (displaylist/DisplayListRender.cpp). A start item, when given, is
    // an item of this layer: only the items after it are drawn.
    // Draws the layer nested in its parent, as a platform layer or through an offscreen image.
    void render(GXContext& context, Effect effect, bool extended) const;
    void render_items(GXContext& context, const void* start) const;
    // The layer as an image over rect (in: the area wanted, base space; out: where the
    // image goes); none when nothing can be made.
    std::optional<::GXImage> make_cgimage(GXContext& context, Rect& rect, Effect effect, bool extended,
                                          const void* start) const;

private:
    Rect bounds_cache_;
    float min_scale_cache_ = -1;
    bool bounds_valid_ = false;
};

} // namespace QX::DisplayList
