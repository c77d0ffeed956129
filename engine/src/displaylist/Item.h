#pragma once

// The common part of every drawing item of a layer: its link, shared style chain and clip
// chain, metadata, alpha and flags, and the operations every kind answers.

#include "base/BlendMode.h"
#include "base/Half.h"
#include "base/Vector.h"
#include "color/ColorMode.h"
#include "color/EnumConverters.h"
#include "geometry/Geometry.h"

#include <cstdint>
#include <optional>

namespace QX {
class GXContext;
class SexpString;
namespace Path {
class Projection;
}
} // namespace QX

namespace QX::DisplayList {

class Builder;
class CachedTransform;
class Contents;
class Predicate;
class Transform;
class Clip;
class Layer;
class Style;
struct ClipNode;
struct Metadata;
namespace Interpolator {
struct Contents;
struct Op;
struct State;
} // namespace Interpolator

using ClipVector = vector<Clip*, 4>;

class Item {
public:
    enum Flag : uint16_t {
        blend_mask = 0x3f,
        class_mask = 0xc0,
        cannot_apply_alpha = 0x100,
        cannot_apply_blend = 0x200,
        cannot_apply_clip = 0x400,
        reads_bg = 0x800,
        disable_mix = 0x1000,
        simplified = 0x2000,
        needs_depth_attachment = 0x4000,
    };
    enum Class : uint8_t { generic_class = 0, layer_class = 1, custom_class = 2, detached_layer_class = 3 };
    static constexpr unsigned class_shift = 6;
    static constexpr uint16_t class_flags(Class c) { return uint16_t(c << class_shift); }

    Item* next = nullptr;
    Style* styles = nullptr;
    const ClipNode* clip = nullptr;
    const Metadata* metadata = nullptr;
    uint32_t identifier = 0;
    half alpha = half(1.0f);
    uint16_t flags = static_cast<uint16_t>(BlendMode::source_over);

    Item(float alpha, BlendMode mode) : alpha(alpha), flags(static_cast<uint16_t>(mode) & blend_mask) {}
    virtual ~Item() = default;

    BlendMode blend_mode() const { return static_cast<BlendMode>(flags & blend_mask); }
    void set_blend_mode(BlendMode mode) { flags = (flags & ~blend_mask) | (static_cast<uint16_t>(mode) & blend_mask); }
    Class item_class() const { return static_cast<Class>((flags & class_mask) >> class_shift); }

    virtual uint32_t type_id() const = 0;
    // A copy into the builder's contents that shares styles, clip chain and metadata. Copy
    // flags: a layer comes without its items; coverages are kept as they are rather than
    // simplified; the items of pass-through layers are drawn into the copy as they are.
    enum CopyFlag : uint32_t { copy_without_items = 1, copy_unsimplified = 2, copy_as_is = 4 };
    // Print flags: a description without the layers that items and clips hold.
    enum PrintFlag : uint32_t { print_without_layers = 1 };
    virtual Item* copy(Builder& builder, uint32_t flags) const = 0;
    // Maps the item through a cached transform; attach adds the transform's own clips.
    virtual void apply_transform(CachedTransform& transform, bool attach);
    virtual bool can_make_clip() const { return true; }
    // Appends clips that clip by this item; the item then belongs to them.
    virtual void make_clip(Builder& builder, float alpha, ClipMode mode, ClipVector& clips);
    virtual ColorInfo color_info() const { return {}; }
    virtual Rect bounds(uint32_t flags) const = 0;
    virtual float min_scale() const = 0;
    virtual bool has_no_effect() const { return false; }
    // Whether the item's content is of the kind the predicate selects.
    virtual bool matches(const Predicate& predicate) const = 0;
    // Rewrites the item's colours with a display-list transform.
    virtual void apply_transform(const Transform&, Contents&) {}
    virtual void print(SexpString& sexp, uint32_t flags) const = 0;
    // Draws the item on a 2-D context, bringing the context's state in line first.
    virtual void render(GXContext& context) const = 0;

    // Interpolation: items split into atoms (separately movable parts) are matched atom by
    // atom; any other item is one unit.
    static constexpr uint32_t not_divisible = 0xFFFFFFFFu;
    virtual uint32_t atom_count() const { return not_divisible; }
    virtual Item* copy_atoms(Builder& builder, uint32_t first, uint32_t count, uint32_t flags) const;
    virtual std::optional<Point2f> atom_position(uint32_t) const { return std::nullopt; }
    virtual Rect atom_bounds(uint32_t first, uint32_t count) const;
    virtual void disable_subpixel_quantization(const AffineTransform&) {}
    // The items, linked through next, that replace this one bent along the path projection
    // laid out in the space m maps to the device: the item moved by its centre, or each of
    // its atoms by its own. What the projection cannot place stays where it is.
    virtual Item* project(Builder& builder, const Path::Projection& projection, const AffineTransform& m);
    // Sets the operation's blend type when the pair can be mixed; leaves it otherwise.
    virtual void prepare_mix(Interpolator::Contents&, Interpolator::Op&, const Item&) const {}
    // The in-between item at the state's progress; only for pairs prepare_mix accepted.
    virtual Item* mix(const Interpolator::State& state, const Item& other, CachedTransform& transform) const;
    virtual bool mix_bounds(const Interpolator::State& state, Rect& bounds, const Rect& other_bounds,
                            const Item& other) const;
    // How well the two items' blend modes, style chains, clips and alphas mix.
    Mixable may_mix(const Interpolator::Contents& contents, const Item& other) const;

    // Multiplies the alpha; a pass-through layer item hands it down to its items instead.
    void apply_alpha(float factor);
    // The bounds of the item's drawing limited by its clip chain.
    Rect styled_bounds(uint32_t flags) const;
    // Whether the clip chain cuts into the item grown by a blur of the radius.
    bool clip_affects_blurred_bounds(float radius) const;
    // Shares the source's style chain, clip chain, metadata and identifier, as copies do.
    void share_header(const Item& source) {
        styles = source.styles;
        clip = source.clip;
        metadata = source.metadata;
        identifier = source.identifier;
    }

protected:
    Item(const Item& other) = default;
    // The words every kind's print shares: flags, alpha, blend, identifier, numeric value,
    // the clip chain.
    void print_common(SexpString& sexp, uint32_t flags) const;
};

} // namespace QX::DisplayList
