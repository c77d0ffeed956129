/*
 * Holds the values a recording draws with and hands them to clips and styles as shared heap
 * pointers. Setters drop a cached copy when a value it was built from changes; copy_ctm and
 * copy_metadata rebuild it on demand, so whatever is added between two changes shares one copy.
 * Clips collect on clip_list until add_style moves them to the new head of the style chain. A clip
 * or style that is kept is registered with destroy_later, while an elided one is destroyed on the
 * spot.
 */
#include "displaylist/State.h"

#include "animation/Transition.h"
#include "base/ObjectTable.h"
#include "displaylist/Builder.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/Metadata.h"
#include "displaylist/Style.h"
#include "displaylist/items/GenericClip.h"
#include "displaylist/styles/ColorStyles.h"
#include "displaylist/styles/GeometryStyles.h"
#include "displaylist/styles/ShadowStyle.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace QX::DisplayList {

namespace {

void retain(const Transition* t) {
    if (t) t->retain();
}
void release(const Transition* t) {
    if (t) t->release();
}

} // namespace

// The cache starts on the shared identity transform, so copy_ctm allocates nothing until a setter
// changes the transform.
State::State(uint32_t layer_id) : layer_id(layer_id), ctm_copy_(&AffineTransform::identity()) {}

// The next link is left out and stays null in the copy. The cached transform and metadata pointers
// are shared, so the copy depends on the heap they were allocated from.
State::State(const State& other)
    : owner(other.owner), ctm(other.ctm), identity(other.identity), clip_list(other.clip_list),
      style_chain(other.style_chain), crop_bounds(other.crop_bounds), layer_id(other.layer_id),
      crop_generation(other.crop_generation), default_color_space(other.default_color_space),
      target_headroom(other.target_headroom), transition_(other.transition_), ctm_copy_(other.ctm_copy_),
      metadata_(other.metadata_), numeric_value_(other.numeric_value_), text_run_(other.text_run_),
      animation_layer_(other.animation_layer_) {
    retain(transition_);
}

// The cached transform carries over because the transform is the same. The metadata chain does
// not: it may name the identity, transition or text run that this state starts without.
State::State(uint32_t layer_id, const State& from)
    : owner(from.owner), ctm(from.ctm), layer_id(layer_id), default_color_space(from.default_color_space),
      target_headroom(from.target_headroom), ctm_copy_(from.ctm_copy_), numeric_value_(from.numeric_value_),
      animation_layer_(from.animation_layer_) {}

State& State::operator=(const State& other) {
    if (this == &other) return *this;
    owner = other.owner;
    ctm = other.ctm;
    identity = other.identity;
    // Retain comes before release: when both states hold the same transition, releasing first
    // could drop its last reference.
    retain(other.transition_);
    release(transition_);
    transition_ = other.transition_;
    clip_list = other.clip_list;
    style_chain = other.style_chain;
    ctm_copy_ = other.ctm_copy_;
    metadata_ = other.metadata_;
    crop_bounds = other.crop_bounds;
    layer_id = other.layer_id;
    crop_generation = other.crop_generation;
    default_color_space = other.default_color_space;
    // The metadata chain copied above was built from these; keep them in step with it.
    numeric_value_ = other.numeric_value_;
    text_run_ = other.text_run_;
    animation_layer_ = other.animation_layer_;
    target_headroom = other.target_headroom;
    return *this;
}

State::~State() { release(transition_); }

void State::set_ctm(const AffineTransform& m) {
    ctm = m;
    ctm_changed();
}

// Moves the origin in local units, so the offset passes through the matrix first. With a = d = 2
// and b = c = 0, translate(3, 4) adds 6 to tx and 8 to ty.
void State::translate(double tx, double ty) {
    if (tx == 0 && ty == 0) return;
    ctm.tx = std::fma(tx, ctm.a, std::fma(ty, ctm.c, ctm.tx));
    ctm.ty = std::fma(tx, ctm.b, std::fma(ty, ctm.d, ctm.ty));
    ctm_changed();
}

void State::scale(double sx, double sy) {
    if (sx == 1 && sy == 1) return;
    ctm.a *= sx;
    ctm.b *= sx;
    ctm.c *= sy;
    ctm.d *= sy;
    ctm_changed();
}

void State::concat(const AffineTransform& m) {
    if (m.is_identity()) return;
    ctm = m * ctm;
    ctm_changed();
}

// A copy already handed out is not written again: a transform change only nulls the cache, and the
// next call allocates afresh. Earlier clips and styles therefore keep the transform they were
// added under.
const AffineTransform* State::copy_ctm(Heap& heap) {
    if (!ctm_copy_) {
        auto* copy = static_cast<AffineTransform*>(heap.alloc(sizeof(AffineTransform), 15));
        ctm_copy_ = new (copy) AffineTransform(ctm);
    }
    return ctm_copy_;
}

// Only a new namespace drops the metadata chain. The identifier is not part of the chain; push and
// add_style write it to each clip or style directly.
void State::set_identity(const Identity& value) {
    identity.identifier = value.identifier;
    if (!(identity.ns == value.ns)) {
        identity.ns = value.ns;
        metadata_ = nullptr;
    }
}

void State::set_transition(const Transition* transition) {
    // An inactive transition counts as none, so setting one clears the current transition.
    if (transition && !transition->active()) transition = nullptr;
    if (transition == transition_) return;
    retain(transition);
    release(transition_);
    transition_ = transition;
    metadata_ = nullptr;
}

bool State::set_numeric_value(float value) {
    // NaN stands for no value and compares unequal to itself, so without the second test clearing
    // an unset value would report a change and drop the chain.
    if (value == numeric_value_ || (std::isnan(value) && std::isnan(numeric_value_))) return false;
    numeric_value_ = value;
    metadata_ = nullptr;
    return true;
}

bool State::set_animation_layer(AnimationLayer layer) {
    if (layer == animation_layer_) return false;
    animation_layer_ = layer;
    metadata_ = nullptr;
    return true;
}

// Returns whether the run changed. The key is built in scratch storage and reaches the heap only
// if it differs from the current one, so setting the same run again costs no heap space and keeps
// the metadata chain.
bool State::set_text_run(const GXGlyphLine* line, uint32_t start, uint32_t count, Builder& builder) {
    const auto clear = [&] {
        if (!text_run_) return false;
        text_run_ = nullptr;
        metadata_ = nullptr;
        return true;
    };
    if (!line) return clear();
    const auto n = static_cast<uint32_t>(std::min<size_t>(line->glyphs.size(), UINT32_MAX));
    // This test also keeps n - start from wrapping below. With 10 glyphs, start 8 and count 5 give
    // a length of 2, while start 10 clears the run.
    if (n <= start) return clear();
    const uint32_t length = std::min(count, n - start);
    if (length == 0) return clear();
    const size_t bytes = TextIdentity::byte_size(length);
    alignas(uint32_t) char stack[4 * 1024];
    std::unique_ptr<char, decltype(&std::free)> allocated(nullptr, &std::free);
    void* storage = stack;
    if (length >= 1023) {
        allocated.reset(static_cast<char*>(std::malloc(bytes)));
        if (!allocated) return false;
        storage = allocated.get();
    }
    const TextIdentity* made = TextIdentity::make_in(storage, *line, start, length, false);
    if (text_run_ && *text_run_ == *made) return false;
    void* copy = builder.contents()->heap.alloc(bytes, 3);
    std::memcpy(copy, made, bytes);
    text_run_ = static_cast<const TextIdentity*>(copy);
    metadata_ = nullptr;
    return true;
}

// Builds the chain from the sources that are set and caches it. With none set the result is null,
// and the next call simply checks again. A new source needs an entry here and a reset of metadata_
// in its setter.
const Metadata* State::copy_metadata(Contents& contents) {
    if (metadata_) return metadata_;
    const Metadata* chain = nullptr;
    const auto add = [&](Metadata::Kind kind, uint64_t payload) {
        Metadata::push(contents.heap, chain, kind, payload);
    };
    if (!std::isnan(numeric_value_)) {
        uint32_t bits;
        std::memcpy(&bits, &numeric_value_, sizeof bits);
        add(Metadata::numeric_value, bits);
    }
    // The index takes the low 32 bits and the count the high ones: index 2 and count 3 give
    // 0x300000002. The count is widened first, since a 32-bit value cannot be shifted by 32.
    if (!animation_layer_.is_default())
        add(Metadata::animation_layer, animation_layer_.layer_index | (uint64_t(animation_layer_.layer_count) << 32));
    if (text_run_) add(Metadata::text_identity, reinterpret_cast<uintptr_t>(text_run_));
    if (transition_) {
        // The payload is a bare pointer, so the heap's object table gets a reference of its own.
        // The chain then stays valid after this state releases the transition.
        transition_->retain();
        contents.heap.make_object_table().adopt(transition_);
        add(Metadata::transition, reinterpret_cast<uintptr_t>(transition_));
    }
    if (!identity.ns.is_null())
        add(Metadata::identity_namespace, reinterpret_cast<uintptr_t>(contents.intern_uuid(&identity.ns)));
    metadata_ = chain;
    return metadata_;
}

Rect State::clip_bounds() const { return clip_list ? clip_list->bounds : Rect::infinite(); }

void State::push(Builder& builder, Clip* clip) {
    Contents& contents = *builder.contents();
    // The elided clip has not reached destroy_later yet, so its destructor is run here, and only
    // once.
    if (builder.optimized() && ClipNode::elide_append(clip_list, clip)) {
        clip->~Clip();
        return;
    }
    if (!builder.optimized()) {
        clip->metadata = copy_metadata(contents);
        clip->identifier = identity.identifier;
    }
    clip_list = contents.heap.emplace<ClipNode>(clip, clip_list);
    contents.destroy_later(clip);
    make_crop_stale();
}

void State::append(Builder& builder, const ClipNode* list) {
    if (!list) return;
    clip_list = builder.join_clip_lists(list, clip_list);
    make_crop_stale();
}

// Pushing clip A, adding style S and then pushing clip B leaves A on S and B alone on clip_list,
// for the next style or item. The list must be stored in the style before it is reset.
void State::add_style(Builder& builder, Style* style) {
    Contents& contents = *builder.contents();
    style->transform = copy_ctm(contents.heap);
    if (!builder.optimized()) {
        style->metadata = copy_metadata(contents);
        style->identifier = identity.identifier;
    }
    style->clip = clip_list;
    style->previous = style_chain;
    clip_list = nullptr;
    style_chain = style;
    contents.destroy_later(style);
    make_crop_stale();
}

void State::add_shadow(Builder& builder, float radius, float midpoint, Point2f offset, const Fill::Color& color,
                       BlendMode mode, uint32_t flags) {
    add_style(builder, builder.contents()->heap.emplace<ShadowStyle>(radius, midpoint, offset, color, mode,
                                                                     flags & ShadowStyle::all_flags));
}

void State::add_color_matrix_style(Builder& builder, const ColorMatrix& matrix, uint32_t flags) {
    add_style(builder, builder.contents()->heap.emplace<ColorMatrixStyle>(matrix, flags));
}

// The identity test needs the built style, so a dropped one is destroyed by hand before add_style
// could register it. Clips gathered so far then stay on clip_list.
template <typename Function>
void State::add_color_style(Builder& builder, const Function& function, uint32_t flags) {
    auto* style = builder.contents()->heap.emplace<ColorFilterStyle<Function>>(function, flags);
    if (builder.optimized() && style->is_identity()) {
        style->~ColorFilterStyle<Function>();
        return;
    }
    add_style(builder, style);
}

// The template body is visible only in this source file, so a function type used elsewhere must be
// instantiated here or the program will not link.
template void State::add_color_style(Builder&, const ColorStyle::ColorMultiply&, uint32_t);
template void State::add_color_style(Builder&, const ColorStyle::AlphaMultiply&, uint32_t);
template void State::add_color_style(Builder&, const ColorStyle::HueRotation&, uint32_t);
template void State::add_color_style(Builder&, const ColorStyle::Saturation&, uint32_t);
template void State::add_color_style(Builder&, const ColorStyle::Brightness&, uint32_t);
template void State::add_color_style(Builder&, const ColorStyle::Contrast&, uint32_t);
template void State::add_color_style(Builder&, const ColorStyle::LuminanceToAlpha&, uint32_t);
template void State::add_color_style(Builder&, const ColorStyle::ColorMonochrome&, uint32_t);
template void State::add_color_style(Builder&, const ColorStyle::ColorInvert&, uint32_t);

template <typename Function>
void State::add_geometry_style(Builder& builder, const Function& function) {
    if (builder.optimized() && function.is_identity()) return;
    add_style(builder, builder.contents()->heap.emplace<GeometryMatrixStyle<Function>>(function));
}

template void State::add_geometry_style(Builder&, const GeometryStyle::Rotation&);
template void State::add_geometry_style(Builder&, const GeometryStyle::Scale&);
template void State::add_geometry_style(Builder&, const GeometryStyle::Rotation3D&);
template void State::add_geometry_style(Builder&, const GeometryStyle::Translation&);
template void State::add_geometry_style(Builder&, const GeometryStyle::Affine&);

void State::clip(Builder& builder, const Coverage::Primitive& primitive, float alpha, ClipMode mode) {
    Heap& heap = builder.contents()->heap;
    push(builder, heap.emplace<GenericClip<Coverage::Primitive>>(heap, primitive, alpha, mode, copy_ctm(heap)));
}

} // namespace QX::DisplayList
