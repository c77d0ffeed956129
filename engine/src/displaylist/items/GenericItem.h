/*
 * Defines an item that joins a coverage and a fill, and the traits through which it treats every
 * fill alike. GenericItem holds the data and answers the display list's questions, passing those
 * about paint to FillKind and those about shape to CoverageKind or the coverage itself. FillKind
 * is specialized for each fill, with a shared base for gradients and mesh gradients. The number in
 * each specialization goes into the item's type word, which is compared before two items are
 * mixed.
 */
#pragma once

// The drawing item almost every draw call becomes: one coverage filled with one fill
// under a shared transform. Instantiated for each pair of coverage and fill kind.

#include "color/FillColor.h"
#include "displaylist/Item.h"
#include "displaylist/Predicate.h"
#include "displaylist/Transform.h"
#include "displaylist/fills/Custom.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/fills/Image.h"
#include "displaylist/fills/MeshGradient.h"
#include "displaylist/items/CoverageKinds.h"
#include "xml/XMLDocument.h"

#include <optional>

namespace QX::DisplayList {

// Left undefined in general, so a fill without a specialization fails to compile. Each one must
// offer the same set of static functions, because GenericItem calls them without knowing the fill.
template <typename F>
struct FillKind;

template <>
struct FillKind<Fill::Color> {
    // Must differ from the numbers of the other fills: two kinds sharing one would get equal type
    // words, and prepare_mix would cast between unrelated items.
    static constexpr uint32_t number = 1;
    // The constant alpha the fill paints with, when it has one.
    static std::optional<float> constant_alpha(const Fill::Color& color) { return float(color.a); }
    static ColorInfo color_info(const Fill::Color& color) { return color.color_info(); }
    static bool paints_nothing(const Fill::Color& color, float item_alpha) {
        // Written as a negated comparison, so that a negative or NaN alpha counts as painting
        // nothing, just as zero does.
        return item_alpha == 0 || !(float(color.a) > 0);
    }
    static void take_space(Fill::Color& color, std::optional<ColorSpace> space) {
        // A colour that already names its space keeps it; the draw call's space only fills the
        // gap.
        if (!color.space) color.space = space;
    }
    static void limit_headroom(Fill::Color& color, float target) { color.headroom_limit = half(target); }
    static void print(SexpString& sexp, const Fill::Color& color) { XML::print_attributes(sexp, color); }
    static bool matches(const Predicate& predicate, const Fill::Color& color) { return predicate.matches_color(color); }
    static void apply(const Transform& transform, Fill::Color& color) { transform.apply_to_color(color); }
    static Fill::Color copy_into(const Fill::Color& color, Heap&) { return color; }
    static Mixable can_mix(const Fill::Color& a, const Fill::Color& b) { return a.can_mix(b); }
    static void mix(Fill::Color& a, const Interpolator::Op&, const Fill::Color& b, float t, Heap&) {
        // The weights add up to 1: at t = 0.25 the result is 0.75 of a and 0.25 of b, mixed in
        // Oklab.
        a.mix(b, 1 - t, t, ColorInterpolation::oklab);
    }
};

// What the fills with geometry share: drawn only by alpha, never matched as one colour.
template <typename F>
struct GeometryFillKind {
    static std::optional<float> constant_alpha(const F& fill) {
        float alpha = 1;
        // Without a single alpha the answer is empty, and GenericItem::make_clip falls back to the
        // base class.
        if (!fill.get_alpha(alpha)) return std::nullopt;
        return alpha;
    }
    static ColorInfo color_info(const F& fill) { return fill.color_info(); }
    // Only the item's alpha is tested; the fill's own colours are not looked at.
    static bool paints_nothing(const F&, float item_alpha) { return item_alpha == 0; }
    static void print(SexpString& sexp, const F& fill) { XML::print_attributes(sexp, fill); }
    static bool matches(const Predicate& predicate, const F& fill) { return fill.matches(predicate); }
    // Display transforms leave these fills as they are.
    static void apply(const Transform&, F&) {}
    static F copy_into(const F& fill, Heap& heap) { return F(fill, std::nullopt, heap); }
    static Mixable can_mix(const F& a, const F& b) { return a.can_mix(b); }
    static void mix(F& a, const Interpolator::Op& op, const F& b, float t, Heap& heap) { a.mix(op, b, t, heap); }
};

template <>
struct FillKind<Fill::Gradient> : GeometryFillKind<Fill::Gradient> {
    static constexpr uint32_t number = 2;
    static void take_space(Fill::Gradient& gradient, std::optional<ColorSpace> space) {
        // As with colours, a space the gradient already has wins.
        if (!gradient.space) gradient.space = space;
    }
    static void limit_headroom(Fill::Gradient& gradient, float target) { gradient.target_headroom = half(target); }
};

template <>
struct FillKind<Fill::MeshGradient> : GeometryFillKind<Fill::MeshGradient> {
    static constexpr uint32_t number = 5;
    static void take_space(Fill::MeshGradient& mesh, std::optional<ColorSpace> space) {
        // The space is given to the background colour, and only if that has none.
        if (!mesh.background.space) mesh.background.space = space;
    }
    static void limit_headroom(Fill::MeshGradient& mesh, float target) {
        mesh.background.headroom_limit = half(target);
    }
};

template <>
struct FillKind<Fill::Image> {
    static constexpr uint32_t number = 3;
    // An opaque image paints the whole coverage at full alpha.
    static std::optional<float> constant_alpha(const Fill::Image& image) {
        // A texture that isn't opaque has no single alpha, so such an image can't become a plain
        // coverage clip.
        if (!image.texture.opaque) return std::nullopt;
        return 1.0f;
    }
    static ColorInfo color_info(const Fill::Image& image) { return image.color_info(); }
    static bool paints_nothing(const Fill::Image& image, float item_alpha) {
        // A fully transparent tint hides the image just as a zero item alpha does.
        return item_alpha == 0 || float(image.data.tint.a) == 0;
    }
    // An image takes no space from the draw call.
    static void take_space(Fill::Image&, std::optional<ColorSpace>) {}
    static void limit_headroom(Fill::Image& image, float target) { image.data.tint.headroom_limit = half(target); }
    static void print(SexpString& sexp, const Fill::Image& image) { image.print(sexp); }
    static bool matches(const Predicate& predicate, const Fill::Image& image) { return image.data.matches(predicate); }
    static void apply(const Transform& transform, Fill::Image& image) { image.data.apply_transform(transform); }
    static Fill::Image copy_into(const Fill::Image& image, Heap& heap) { return Fill::Image(image, heap); }
    static Mixable can_mix(const Fill::Image& a, const Fill::Image& b) { return a.can_mix(b); }
    static void mix(Fill::Image& a, const Interpolator::Op& op, const Fill::Image& b, float t, Heap&) {
        a.data.mix(op, b.data, t);
    }
};

template <>
struct FillKind<Fill::Custom> {
    static constexpr uint32_t number = 4;
    // The painted alpha isn't known beforehand, so make_clip always leaves these items to the base
    // class.
    static std::optional<float> constant_alpha(const Fill::Custom&) { return std::nullopt; }
    static ColorInfo color_info(const Fill::Custom& custom) { return custom.color_info(); }
    static bool paints_nothing(const Fill::Custom&, float item_alpha) { return item_alpha == 0; }
    static void take_space(Fill::Custom&, std::optional<ColorSpace>) {}
    static void limit_headroom(Fill::Custom&, float) {}
    static void print(SexpString& sexp, const Fill::Custom& custom) { XML::print_attributes(sexp, custom); }
    // A custom fill has no single colour to test, so the predicate is asked about non-colour
    // content instead.
    static bool matches(const Predicate& predicate, const Fill::Custom&) { return predicate.matches_non_color(); }
    static void apply(const Transform&, Fill::Custom&) {}
    static Fill::Custom copy_into(const Fill::Custom& custom, Heap&) { return custom; }
    static Mixable can_mix(const Fill::Custom& a, const Fill::Custom& b) { return a.can_mix(b); }
    static void mix(Fill::Custom& a, const Interpolator::Op& op, const Fill::Custom& b, float t, Heap& heap) {
        a.mix(op, b, t, heap);
    }
};

// A generic item's type word: the item kind in its low bits, then its coverage's number and its
// fill's number, so that a reader can name what an item is made of without knowing its type.
inline constexpr uint32_t generic_item_kind = 1;
// The kind takes bits 0 to 11, the coverage's number bits 12 to 21 and the fill's number the bits
// from 22 up. A coverage number above 0x3FF would spill into the fill's bits.
inline constexpr uint32_t item_kind_mask = 0xFFF;
inline constexpr uint32_t item_coverage_shift = 12;
// Applies after shifting right by item_coverage_shift.
inline constexpr uint32_t item_coverage_mask = 0x3FF;
inline constexpr uint32_t item_fill_shift = 22;

// The coverage and fill are held by value and copied on construction, while the transform is only
// pointed to. Items live in a heap arena, and some methods end the item's life in place by calling
// its destructor.
template <typename C, typename F>
class GenericItem final : public Item {
public:
    // May be shared between items, so it is replaced and never written through. The bounds and
    // scale queries read it directly and need it to be set.
    const AffineTransform* transform;
    C coverage;
    F fill;

    GenericItem(Heap& heap, const C& coverage, const F& fill, const AffineTransform* transform, float alpha,
                BlendMode mode, std::optional<ColorSpace> space = std::nullopt);

    uint32_t type_id() const override {
        // For example, coverage number 2 with a gradient, number 2, gives 1 | 2 << 12 | 2 << 22,
        // which is 0x802001.
        return generic_item_kind | (CoverageKind<C>::number << item_coverage_shift) |
               (FillKind<F>::number << item_fill_shift);
    }
    Item* copy(Builder& builder, uint32_t flags) const override;
    void apply_transform(CachedTransform& cached, bool attach) override;
    // Mesh gradients are drawn only as themselves: they never become clips.
    bool can_make_clip() const override { return !std::is_same_v<F, Fill::MeshGradient>; }
    // Destroys the item when the fill has a constant alpha; the clip added to the list takes its
    // place.
    void make_clip(Builder& builder, float alpha, ClipMode mode, ClipVector& clips) override;
    ColorInfo color_info() const override { return FillKind<F>::color_info(fill); }
    // The coverage's bounds after the item's transform, so in the item's parent space.
    Rect bounds(uint32_t flags) const override { return coverage.bounds(*transform, flags); }
    // An image is sampled no smaller than its interpolation allows, whatever the coverage.
    float min_scale() const override {
        const float coverage_scale = CoverageKind<C>::min_scale(coverage, *transform);
        // The larger of the two limits wins: a coverage that allows 0.25 with an image that allows
        // 0.5 gives 0.5.
        if constexpr (std::is_same_v<F, Fill::Image>) return std::max(coverage_scale, fill.data.min_scale());
        return coverage_scale;
    }
    bool has_no_effect() const override {
        // A transparent draw can be dropped only if the blend mode ignores transparent source
        // pixels. A mode such as copy would still change what lies below.
        return FillKind<F>::paints_nothing(fill, float(alpha)) && may_discard_alpha(blend_mode());
    }
    bool matches(const Predicate& predicate) const override { return FillKind<F>::matches(predicate, fill); }
    // A glyph run first takes the transform's fonts, then the fill its colours.
    void apply_transform(const Transform& transform, Contents& contents) override;
    void print(SexpString& sexp, uint32_t flags) const override;
    void render(GXContext& context) const override;
    void prepare_mix(Interpolator::Contents& contents, Interpolator::Op& op, const Item& other) const override;
    // The other item must have the same type word as this one, as prepare_mix checks.
    Item* mix(const Interpolator::State& state, const Item& other, CachedTransform& cached) const override;

    // Glyph runs are made of atoms, one a glyph; every other coverage is one atom, placed
    // at the centre of its bounds.
    static constexpr bool glyphs = std::is_same_v<C, Coverage::Glyphs>;
    uint32_t atom_count() const override;
    Item* copy_atoms(Builder& builder, uint32_t first, uint32_t count, uint32_t flags) const override;
    std::optional<Point2f> atom_position(uint32_t index) const override;
    Rect atom_bounds(uint32_t first, uint32_t count) const override;
    void disable_subpixel_quantization(const AffineTransform& m) override;
    // May return this item, or a new one after destroying this one. Callers must keep only the
    // returned pointer.
    Item* project(Builder& builder, const Path::Projection& projection, const AffineTransform& m) override;

    // Shares the source's style chain, clip chain and metadata, and its interpolation flags.
    void take_header(const Item& source);
};

using PrimitiveColorItem = GenericItem<Coverage::Primitive, Fill::Color>;
using PathColorItem = GenericItem<Coverage::Path, Fill::Color>;
using StrokeColorItem = GenericItem<Coverage::Stroke, Fill::Color>;
using GlyphsColorItem = GenericItem<Coverage::Glyphs, Fill::Color>;

// Keeps other files from instantiating these pairs again; the definitions are compiled once, in
// the source file.
#define QX_GENERIC_ITEMS_OF(F)                                    \
    extern template class GenericItem<Coverage::Primitive, F>;    \
    extern template class GenericItem<Coverage::Path, F>;         \
    extern template class GenericItem<Coverage::Stroke, F>;       \
    extern template class GenericItem<Coverage::CustomStroke, F>; \
    extern template class GenericItem<Coverage::Glyphs, F>;
QX_GENERIC_ITEMS_OF(Fill::Color)
QX_GENERIC_ITEMS_OF(Fill::Gradient)
QX_GENERIC_ITEMS_OF(Fill::MeshGradient)
QX_GENERIC_ITEMS_OF(Fill::Image)
QX_GENERIC_ITEMS_OF(Fill::Custom)
#undef QX_GENERIC_ITEMS_OF

} // namespace QX::DisplayList
