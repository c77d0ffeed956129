#pragma once

// What a style shares with every kind: the transform, clips and metadata it was added
// under, the link to the styles added before it, and the operations the recording road
// calls. An optimising builder expands styles as items are drawn; a plain one keeps the
// chain on the item.

#include "geometry/Geometry.h"

#include <cstdint>

namespace QX {
class ProtobufEncoder;
class SexpString;
} // namespace QX

namespace QX::DisplayList {

class Builder;
class CachedTransform;
class Item;
class Layer;
class Predicate;
struct ClipNode;
struct InvertiblePredicate;
struct Metadata;
namespace Interpolator {
struct Contents;
struct State;
} // namespace Interpolator

class Style;

// Styles enclosed by the one asked for its bounds, nearest first.
struct StyleList {
    const StyleList* next;
    const Style* style;
};

class Style {
public:
    // Bit 0: the style takes no part in interpolation; it is carried along as it is.
    enum Flag : uint8_t { disable_mix = 1 };
    // A style that paints a colour of its own (a shadow, a colour filter) answers a
    // predicate itself: `decided`, with `matched` saying whether it matches. Without
    // `decided` the item's own content answers.
    enum PredicateAnswer : uint32_t { matched = 1, decided = 0x100 };

    Style* previous = nullptr;
    const AffineTransform* transform = nullptr;
    const ClipNode* clip = nullptr; // applies to the style's output
    const Metadata* metadata = nullptr;
    uint32_t identifier = 0;
    uint8_t style_flags = 0;

    virtual ~Style() = default;
    virtual uint32_t type_id() const = 0;
    // A copy of the style's own values in the builder's contents; the caller links and
    // maps it.
    virtual Style* copy(Builder& builder) const = 0;
    // Adapts the style when its contents are drawn under another transform.
    virtual void apply_transform(CachedTransform&, bool) {}
    // Applies the style to the item and hands it on toward the layer.
    virtual void draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) = 0;
    // The item's bounds drawn through the enclosed styles and then this one.
    virtual Rect bounds(const StyleList* enclosed, const Item& item, uint32_t flags) const;
    // Maps a region of the style's output back to the region of its input that drawing it
    // reads. The rect is in the transform's space; a style may move it into another space
    // and leaves the transform naming that space. Most styles read what they draw.
    virtual void map_roi(Rect&, AffineTransform&) const {}
    // The style's own answer to a predicate (PredicateAnswer bits); 0 leaves it to the item.
    virtual uint32_t matches(const Predicate&) const { return 0; }
    // Whether the style recolours its item's own paint (a colour filter) rather than
    // painting beside it (a shadow): its answer is then the answer of the item's content.
    virtual bool recolours_content() const { return false; }
    // Adjusts a copy kept when a recording is filtered by the predicate; kept_by_style
    // when the item passed only because one of its styles matched.
    virtual void apply_predicate(const InvertiblePredicate&, bool /*kept_by_style*/) {}
    // How well this style mixes with a like style of the other recording; other is null
    // when the style exists on one side only.
    virtual Mixable can_mix(const Interpolator::Contents&, const Style*) const { return Mixable::none; }
    // The in-between style, in the transform's builder; only after can_mix allowed it.
    virtual Style* mix(const Interpolator::State& state, const Style* other, CachedTransform& transform) const;
    // The kind's own field of the style's archive message (the style codec writes the
    // shared fields before it); a kind without an archive form fails the encoder.
    virtual void encode(ProtobufEncoder& encoder) const;
    virtual void print(SexpString& sexp, uint32_t flags) const = 0;

    bool mix_disabled() const { return style_flags & disable_mix; }

    // The region of an item's input that this style and the ones added before it read to
    // draw the rect: the oldest style is outermost, so the walk goes from it to this one.
    void roi(Rect& rect, AffineTransform& transform) const;

protected:
    // Passes the item to the style added before this one, or to the layer.
    void pass_on(Builder& builder, Layer& layer, Item* item, uint32_t flags) const;
    // The bounds of what the enclosed styles draw.
    static Rect enclosed_bounds(const StyleList* enclosed, const Item& item, uint32_t flags);
    // The bounds intersected with the rectangle of the style's clips.
    Rect clipped(Rect bounds) const;
    // The transform the style was added under, the identity for none.
    const AffineTransform& style_space() const { return transform ? *transform : AffineTransform::identity(); }
    // The transform, clips, identifier and flag words every kind prints after its own.
    void print_base(SexpString& sexp, uint32_t flags) const;
};

// Whether the item's content, as its colour-filter styles leave it, matches the predicate:
// the answer of the last recolouring style it passes through, else the item's own.
bool content_matches(const Item& item, const Predicate& predicate);
// Whether a style of the chain that paints beside the content decides the predicate with
// the given answer.
bool chain_decides(const Style* chain, const Predicate& predicate, bool match);
// Whether the style paints beside the content and decides against the predicate as
// filtered (its match equals the inversion), so that a filtered copy leaves it out. A
// recolouring style is never left out: the content it recolours was kept for its answer.
bool excluded_by(const Style& style, const InvertiblePredicate& predicate);

// Whether two styles stand for the same thing across recordings: equal identifiers and
// identity namespaces.
bool same_identity(const Style& a, const Style& b);
bool same_identity_and_type(const Style* a, const Style* b);
// How well two style chains mix: styles paired by identity and kind mix with each other,
// the rest alone; styles that take no part in mixing are skipped.
Mixable can_mix(const Interpolator::Contents& contents, const Style* a, const Style* b);

} // namespace QX::DisplayList
