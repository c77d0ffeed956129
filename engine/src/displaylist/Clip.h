#pragma once

// What restricts drawing: a clip kind (a coverage, a layer's content or an item's) with
// conservative bounds, and the shared, immutable chains of clip nodes items point to.

#include "color/EnumConverters.h"
#include "displaylist/Layer.h"
#include "geometry/Geometry.h"

#include <cstdint>

namespace QX {
class GXContext;
class SexpString;
namespace Fill {
struct Color;
}
} // namespace QX

namespace QX::DisplayList {

class CachedTransform;
class Item;
namespace Interpolator {
struct Contents;
struct State;
} // namespace Interpolator
struct ClipListNode;
struct Metadata;

class Clip {
public:
    enum Flag : uint8_t { rectangular = 1, layer_clip = 2, optimized = 4 };

    Rect bounds;
    const Metadata* metadata = nullptr;
    uint32_t identifier = 0;
    ClipMode mode = ClipMode::normal;
    uint8_t clip_flags = 0;

    explicit Clip(ClipMode mode, uint8_t flags = 0) : mode(mode), clip_flags(flags) {}
    virtual ~Clip() = default;

    virtual uint32_t type_id() const = 0;
    // Prepends this clip mapped through the cached transform (none, one or more clips) to
    // the list; invert swaps normal and inverse mode.
    virtual ClipListNode* copy(CachedTransform& transform, ClipListNode* list, bool invert) const = 0;
    // True only when the clip surely lets the whole rect through unchanged.
    virtual bool contains(const Rect& rect) const = 0;
    virtual float min_scale() const = 0;
    // Whether the clip interpolates toward another of the same type, and how well.
    virtual Mixable can_mix(const Interpolator::Contents&, const Clip&) const { return Mixable::none; }
    // The clip part way toward the other, in the cached transform's builder; only for
    // clips whose can_mix is not none.
    virtual Clip* mix(const Interpolator::State& state, const Clip& other, CachedTransform& transform) const;
    // The bounds part way toward the other's; false when they cannot be told.
    virtual bool mix_bounds(const Interpolator::State& state, Rect& bounds, const Rect& other_bounds,
                            const Clip& other) const;
    virtual void print(SexpString& sexp, uint32_t flags) const = 0;
    // The clip's own alpha on a 2-D context: only a clip at full alpha restricts the
    // context directly, any other is painted into a soft mask.
    virtual float gx_alpha() const { return 1; }
    // Restricts a 2-D context, in its current user space, to what the clip lets through.
    virtual void clip(GXContext& context) const = 0;
    // Paints the colour where the clip lets it through, leaving the context's state as it was.
    virtual void fill(GXContext& context, const Fill::Color& color) const;

protected:
    void print_common(SexpString& sexp) const;
};

struct ClipNode {
    const ClipNode* parent = nullptr;
    uintptr_t clip_word = 0; // bit 0: this clip and every outer one are rectangular
    Rect bounds;             // what the whole chain lets through, conservatively

    ClipNode(const Clip* clip, const ClipNode* parent);

    const Clip* clip() const { return reinterpret_cast<const Clip*>(clip_word & ~uintptr_t(1)); }
    bool chain_rectangular() const { return clip_word & 1; }
    // A missing chain contains everything.
    static bool contains(const ClipNode* chain, const Rect& rect);
    // True when the chain already lets nothing through and the clip need not be added;
    // resets the chain when the new clip lets nothing through itself.
    static bool elide_append(const ClipNode*& chain, const Clip* clip);
};

// How well two clip lists interpolate: paired head first, clip by clip of the same type.
Mixable can_mix(const Interpolator::Contents& contents, const ClipNode* a, const ClipNode* b);
// The same, tolerating clips left over on one side that do not cut into their item.
Mixable can_mix(const Interpolator::Contents& contents, const ClipNode* a, const ClipNode* b, const Item& item_a,
                const Item& item_b);

// Clips by the content of a whole layer, which the clip owns.
class LayerClip final : public Clip {
public:
    Layer* layer;
    Layer::Effect effect;
    float alpha;

    LayerClip(Layer* layer, Layer::Effect effect, float alpha, ClipMode mode);
    ~LayerClip() override;
    uint32_t type_id() const override { return 0; }
    ClipListNode* copy(CachedTransform& transform, ClipListNode* list, bool invert) const override;
    bool contains(const Rect& rect) const override;
    float min_scale() const override;
    void print(SexpString& sexp, uint32_t flags) const override;
    float gx_alpha() const override { return alpha; }
    void clip(GXContext& context) const override;
    Mixable can_mix(const Interpolator::Contents& contents, const Clip& other) const override;
    Clip* mix(const Interpolator::State& state, const Clip& other, CachedTransform& transform) const override;
    bool mix_bounds(const Interpolator::State& state, Rect& bounds, const Rect& other_bounds,
                    const Clip& other) const override;
    void update_bounds();
};

// Clips by the coverage of one item, which the clip owns; the item carries the alpha.
class ItemClip final : public Clip {
public:
    Item* item;

    ItemClip(Item* item, float alpha, ClipMode mode);
    ~ItemClip() override;
    uint32_t type_id() const override { return 1; }
    ClipListNode* copy(CachedTransform& transform, ClipListNode* list, bool invert) const override;
    bool contains(const Rect& rect) const override;
    float min_scale() const override;
    void print(SexpString& sexp, uint32_t flags) const override;
    void clip(GXContext& context) const override;
};

} // namespace QX::DisplayList
