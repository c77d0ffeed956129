#pragma once

// The graphics state of a recording: transform, clip chain, metadata sources and the layer
// it draws into, with the copies handed to items cached until a source changes.

#include "base/Half.h"
#include "base/ProtobufEncoder.h"
#include "color/ColorSpace.h"
#include "color/EnumConverters.h"
#include "displaylist/Identity.h"
#include "geometry/Curves.h"
#include "geometry/Geometry.h"

#include <Vantrel/QXPath.h>

#include <cmath>
#include <cstdint>
#include <optional>

namespace QX {
class Animation;
struct ColorMatrix;
struct UUID;
class Heap;
class Transition;
namespace Fill {
struct Color;
}
namespace Coverage {
struct Primitive;
}
namespace CustomShader {
class Closure;
}
} // namespace QX

namespace QX::DisplayList {

class Builder;
class Clip;
class Predicate;
class Transform;
class Contents;
class Layer;
class Style;
struct ClipNode;
struct Metadata;

class State {
public:
    State* next = nullptr;
    void* owner = nullptr;
    AffineTransform ctm;
    Identity identity;
    const ClipNode* clip_list = nullptr;
    Style* style_chain = nullptr;
    Rect crop_bounds;
    uint32_t layer_id;
    uint32_t crop_generation = stale_generation;
    std::optional<ColorSpace> default_color_space;
    half target_headroom = half(0.0f);

    static constexpr uint32_t stale_generation = 0xffffffffu;

    explicit State(uint32_t layer_id);
    State(const State& other);
    // The state inside a new layer: it keeps the transform and the values draws read, and
    // starts without identity, transition, clips or text run.
    State(uint32_t layer_id, const State& from);
    State& operator=(const State& other);
    ~State();

    void set_ctm(const AffineTransform& m);
    void translate(double tx, double ty);
    void scale(double sx, double sy);
    void concat(const AffineTransform& m);
    // The transform copied into the heap once and shared by every draw until it changes.
    const AffineTransform* copy_ctm(Heap& heap);

    void set_identity(const Identity& identity);
    void set_transition(const Transition* transition);
    const Transition* transition() const { return transition_; }
    bool set_numeric_value(float value);
    float numeric_value() const { return numeric_value_; }
    bool set_animation_layer(AnimationLayer layer);
    AnimationLayer animation_layer() const { return animation_layer_; }
    // Attaches the glyph range [start, start + count) of a shaped line as the text run;
    // a null line or an empty range clears it.
    bool set_text_run(const GXGlyphLine* line, uint32_t start, uint32_t count, Builder& builder);
    bool has_text_run() const { return text_run_ != nullptr; }
    const Metadata* copy_metadata(Contents& contents);
    // Drops the cached metadata chain (the transition handed to it stays adopted).
    void take_metadata_off() { metadata_ = nullptr; }

    Rect clip_bounds() const;
    void push(Builder& builder, Clip* clip);
    void append(Builder& builder, const ClipNode* list);
    void clip(Builder& builder, const Coverage::Primitive& primitive, float alpha, ClipMode mode);
    // The style takes over the clips set so far (they apply to its output) and becomes the
    // head of the style chain.
    void add_style(Builder& builder, Style* style);
    void add_shadow(Builder& builder, float radius, float midpoint, Point2f offset, const Fill::Color& color,
                    BlendMode mode, uint32_t flags);
    void add_color_matrix_style(Builder& builder, const ColorMatrix& matrix, uint32_t flags);
    // A colour function as a style; an optimising builder adds none that changes nothing.
    template <typename Function>
    void add_color_style(Builder& builder, const Function& function, uint32_t flags);
    // A rotation, scale, translation, affine transform or 3-D rotation as a style; an optimising builder
    // adds none whose matrix is the identity.
    template <typename Function>
    void add_geometry_style(Builder& builder, const Function& function);
    // Styles that select, rewrite or animate what is drawn; each copies what it is given.
    void add_predicate(Builder& builder, const Predicate& predicate, bool inverts_result);
    void add_transform(Builder& builder, const Transform& transform);
    // A null animation adds the style without one.
    void add_animation(Builder& builder, const Animation* animation, const UUID& id, uint32_t flags);

    // Bends what is drawn along the path (retained) from the start-end baseline; the
    // transform applies to the points and the path on top of the state's.
    void add_path_projection(Builder& builder, GX::Point start, GX::Point end, QXPath path,
                             const AffineTransform& transform, uint32_t flags);
    // Runs the closure over what is drawn, as a layer effect that may read a second layer
    // (taken over by the style).
    void add_custom_effect(Builder& builder, const CustomShader::Closure& closure, Layer* layer, Point2f border,
                           Point2f layer_border, const Rect& bounds, uint32_t flags);

    void make_crop_stale() { crop_generation = stale_generation; }

private:
    void ctm_changed() {
        ctm_copy_ = nullptr;
        crop_generation = stale_generation;
    }

    const Transition* transition_ = nullptr;
    const AffineTransform* ctm_copy_;
    const Metadata* metadata_ = nullptr;
    float numeric_value_ = NAN;
    const TextIdentity* text_run_ = nullptr;
    AnimationLayer animation_layer_;
};

} // namespace QX::DisplayList
