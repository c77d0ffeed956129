/*
 * Turns drawing commands into a tree of XML elements in a Document. The usual pattern is that
 * begin pushes an element and ties it to a state, attributes are set on it, and pop closes it.
 * Many attributes are left out when they hold a particular value, such as alpha 1. Layers and
 * saved states span several calls: begin_layer and save leave their element open, later commands
 * nest inside it, and a matching call closes it. Every push therefore needs exactly one pop, or
 * what follows lands under the wrong parent.
 */
#include "displaylist/XMLDisplayList.h"

#include "animation/Animation.h"
#include "animation/Transition.h"
#include "base/Heap.h"
#include "base/ProtobufEncoder.h"
#include "color/EnumConverters.h"
#include "coverage/PathCoverage.h"
#include "coverage/Primitive.h"
#include "displaylist/CustomEffect.h"
#include "displaylist/CustomStroke.h"
#include "displaylist/Identity.h"
#include "displaylist/Layer.h"
#include "displaylist/LayerItem.h"
#include "displaylist/Predicate.h"
#include "displaylist/Transform.h"
#include "displaylist/fills/Custom.h"
#include "displaylist/fills/FillData.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/filters/ColorFilters.h"
#include "displaylist/filters/Distance.h"
#include "displaylist/filters/GaussianBlur.h"
#include "displaylist/styles/PredicateStyles.h"
#include "displaylist/styles/ShadowStyle.h"
#include "path/Projection.h"
#include "xml/XMLDocument.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace QX::XML {

namespace {

std::shared_ptr<Value::UUID> uuid_value(const UUID& uuid) {
    std::array<uint8_t, 16> bytes;
    std::memcpy(bytes.data(), uuid.bytes, 16);
    return std::make_shared<Value::UUID>(bytes);
}

// Alpha 1 is left out, so an element without the attribute has full alpha.
void set_alpha(Element& element, float alpha) {
    if (alpha != 1) element.set_float("alpha", alpha);
}

// Writes one transition effect as a child of the current element. The word packs the type, two
// numbers and the event and flag bits; args holds count further values whose use depends on the
// type.
void effect_element(Document& document, uint32_t word, const uint32_t* args, uint32_t count) {
    document.push("effect");
    Element& e = document.current();
    using Effect = Transition::Effect;
    // The effect's word in the description: its name, nothing for a type without one.
    e.set("type", std::make_shared<Value::ConstantString>(Transition::effect_name(uint8_t(word & Effect::type_mask))));
    // The same two fields serve two purposes: animation indices when the has-animation bit is set,
    // otherwise begin and duration in units of 1/255. The second is taken without a mask, as it
    // fills the top of the word.
    const uint32_t first = (word >> Effect::begin_shift) & Effect::byte_mask, second = word >> Effect::duration_shift;
    if (word & Effect::has_animation_bit) {
        // One index for both directions when they agree; otherwise insertion and removal each name
        // their own.
        if (first == second) {
            e.set_int("animation-index", first);
        } else {
            e.set_int("insert-animation-index", first);
            e.set_int("remove-animation-index", second);
        }
    } else if (second != 255) {
        // Reached only when the duration isn't 255, so with 255 the begin isn't written either.
        // For example, 51 and 102 come out as begin 0.2 and duration 0.4.
        if (first != 0) e.set_float("begin", float(first) / 255);
        e.set_float("duration", float(second) / 255);
    }
    // Only a single event is named: an effect with both bits, or with neither, gets no events
    // attribute.
    const uint32_t events = (word >> Effect::events_shift) & (Transition::insertion | Transition::removal);
    if (events == Transition::insertion) e.set("events", std::make_shared<Value::ConstantString>("add"));
    if (events == Transition::removal) e.set("events", std::make_shared<Value::ConstantString>("remove"));
    // The constants are given relative to their own field, so they are shifted into place to be
    // tested against the whole word.
    const auto event = [](uint32_t bit) { return bit << Effect::events_shift; };
    const auto flag = [](uint32_t bit) { return bit << Effect::flags_shift; };
    const std::pair<uint32_t, const char*> bits[] = {
        {event(Transition::not_if_all_changed), "not-if-all-changed"},
        {event(Transition::only_if_all_changed), "only-if-all-changed"},
        {event(Transition::not_if_empty), "not-if-empty"},
        {event(Transition::only_if_empty), "only-if-empty"},
        {flag(Transition::effect_reverses_on_removal), "remove-inverts"},
        {flag(Transition::effect_reverses_by_value), "inverts-by-value"},
        {flag(Transition::effect_group_reference), "group-bounds"},
    };
    for (const auto& [bit, name] : bits) {
        if (word & bit) e.set(name, true);
    }
    const uint8_t type = word & Effect::type_mask;
    // An argument missing from the list reads as 0, so a translation given only one argument is
    // written as (x, 0).
    auto arg = [&](uint32_t i) { return i < count ? double(Animation::arg(args[i])) : 0.0; };
    using T = Transition;
    switch (type) {
    case T::effect_translation:
    case T::effect_relative_translation:
    case T::effect_relative_blur:
    case T::effect_wipe_left:
    case T::effect_wipe_right:
    case T::effect_wipe_up:
    case T::effect_wipe_down: e.set("args", Value::Vec2(arg(0), arg(1))); break;
    case T::effect_scale_center:
    case T::effect_blur:
    case T::effect_scale_origin: e.set_float("args", arg(0)); break;
    case T::effect_appear_disappear:
    case T::effect_replace:
        // The mode is the raw integer and isn't passed through Animation::arg as the speed is.
        // Mode 0 and speed 1 are left out, the speed being cut to an integer first.
        if (count > 0 && args[0] != 0) e.set_int("mode", args[0]);
        if (count > 1 && int64_t(arg(1)) != 1) e.set_int("speed", int64_t(arg(1)));
        break;
    default: break;
    }
    document.pop();
}

} // namespace

// Opens an element and makes state its state. The element stays open and becomes the parent of
// whatever is pushed next, so each caller has to arrange for one pop.
Element& DisplayList::begin(Document& document, const char* name, const void* state) {
    document.push(name);
    document.set_state(state);
    return document.current();
}

// Commands up to the matching restore become children of this element.
void DisplayList::save(Document& document) { document.push("state"); }

void DisplayList::restore(Document& document) { document.pop(); }

void DisplayList::copy_state(Document& document, const void* from, const void* to) {
    document.push("copy-state");
    const uint64_t number = document.add_state(to);
    Element& e = document.current();
    if (from) {
        // Only a state the document has seen has a number to name.
        const uint64_t source = document.state_number(from);
        if (source) e.set("from", std::make_shared<Value::StateID>(source));
    }
    e.set("to", std::make_shared<Value::StateID>(number));
    document.pop();
}

void DisplayList::destroy_state(Document& document, const void* state) { document.remove_state(state); }

void DisplayList::device_scale(Document& document, float scale) {
    document.push("device");
    document.current().set_float("scale", scale);
    document.pop();
}

// Leaves the layer element open so that the layer's contents nest in it. It is closed by
// draw_layer, clip_layer, add_variable_blur_layer or, when given a layer border,
// add_shader_filter, and these add their attributes to the same element.
void DisplayList::begin_layer(Document& document, const void* state, uint32_t flags) {
    Element& e = begin(document, "layer", state);
    // The public layer flags are the engine's.
    using L = ::QX::DisplayList::Layer;
    if (flags & L::needs_bg) e.set("needs-background", true);
    if (flags & L::alpha_only) e.set("alpha-only", true);
    // If both bits are set, linear is the one written.
    if (flags & (L::linear | L::non_linear))
        e.set("color-space", std::make_shared<Value::ConstantString>((flags & L::linear) ? "linear" : "non-linear"));
    if (flags & L::lowers_transition) e.set("lowers-transition", true);
    if (flags & L::only_metadata) e.set("only-metadata", true);
    if (flags & L::tone_map_layer) e.set("tone-map-whole-layer", true);
    if (flags & L::ignored_by_needs_bg) e.set("ignored-by-needs-background", true);
}

// Works on the element that begin_layer left open, so everything pushed inside the layer must have
// been popped by now; otherwise the attributes and the pop would hit a child.
void DisplayList::draw_layer(Document& document, float alpha, int32_t blend_mode) {
    Element& e = document.current();
    set_alpha(e, alpha);
    if (blend_mode != default_blend_public) e.set("blend", std::make_shared<Value::BlendMode>(blend_mode));
    document.pop();
}

// Closes the open layer as draw_layer does, but marks it as a clip, with a clip mode in place of a
// blend mode.
void DisplayList::clip_layer(Document& document, float alpha, int32_t clip_mode) {
    Element& e = document.current();
    e.set("clip", true);
    set_alpha(e, alpha);
    if (clip_mode != default_clip_public) e.set("clip-mode", std::make_shared<Value::ClipMode>(clip_mode));
    document.pop();
}

void DisplayList::add_content_headroom(Document& document, const void* state, float value) {
    begin(document, "content-headroom", state).set_float("value", value);
    document.pop();
}

void DisplayList::set_target_headroom(Document& document, const void* state, float value) {
    begin(document, "target-headroom", state).set_float("value", value);
    document.pop();
}

// The id is written even when only the namespace changed, while the namespace appears only if it
// differs from the old one. Going from id 4 to id 5 in one namespace therefore gives just id 5.
void DisplayList::set_identity(Document& document, const void* state, const Identity& old_identity,
                               const Identity& new_identity) {
    if (old_identity == new_identity) return;
    Element& e = begin(document, "identity", state);
    e.set_int("id", new_identity.identifier);
    if (!(old_identity.ns == new_identity.ns)) e.set("ns", uuid_value(new_identity.ns));
    document.pop();
}

void DisplayList::transition(Document& document, const void* state, const Transition& transition) {
    begin(document, "transition", state);
    transition_attributes(document, transition);
    document.pop();
}

// Fills in the element that is current, so draw_interpolated can reuse it under an element it
// pushed itself. Animations and effects become children, and each is popped again before
// returning.
void DisplayList::transition_attributes(Document& document, const Transition& transition) {
    Element& e = document.current();
    // A method value beyond none has no name to look up and is given a null string.
    if (transition.method != Transition::Method::default_method)
        e.set("method", std::make_shared<Value::ConstantString>(transition.method <= Transition::Method::none
                                                                    ? Transition::method_name(transition.method)
                                                                    : nullptr));
    if (transition.max_changes != 0xFFFFFFFFu) e.set_int("max-changes", transition.max_changes);
    if (transition.replaceable) e.set("implicit", true);
    // Stored in units of 1/255; 32 is the value left out, and 51, for example, is written as 0.2.
    if (transition.add_remove_duration != 32)
        e.set_float("add-remove-duration", float(transition.add_remove_duration) / 255);
    if (transition.animations.count() != 0) {
        document.push("animation");
        transition.animations.xml_elements(document);
        document.pop();
    }
    transition.for_each_effect([&](Transition::Effect effect, const uint32_t* args, uint32_t count) {
        effect_element(document, effect.word, args, count);
    });
}

// Looks for the simplest description of the matrix, in a fixed order: translation, scale,
// rotation, then all six numbers. The helpers drop identities, so an identity matrix takes the
// first branch with a zero offset and writes nothing.
void DisplayList::concat_ctm(Document& document, const void* state, const AffineTransform& m) {
    if (m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1) {
        translate_ctm(document, state, m.tx, m.ty);
        return;
    }
    // An exact half turn is diagonal too and is written as a scale of -1.
    if (m.tx == 0 && m.ty == 0 && m.b == 0 && m.c == 0) {
        scale_ctm(document, state, m.a, m.d);
        return;
    }
    // A pure rotation has equal diagonal entries and opposite off-diagonal ones, and asin(b)
    // agrees with acos(a). Both are 0.5236 for a = 0.866, b = 0.5, which is 30 degrees. They agree
    // only from 0 to 90 degrees: at -30 they give -0.5236 and 0.5236, and the matrix is written in
    // full. If a or b lies outside -1 to 1 the result is NaN, the comparison fails and the matrix
    // is used as well.
    if (m.tx == 0 && m.ty == 0 && m.a == m.d && m.b == -m.c && std::abs(std::asin(m.b) - std::acos(m.a)) < 0.0001) {
        rotate_ctm(document, state, std::acos(m.a));
        return;
    }
    begin(document, "transform", state)
        .set("matrix", std::make_shared<Value::Transform>(m.a, m.b, m.c, m.d, m.tx, m.ty));
    document.pop();
}

// A scale of 1 writes nothing. Equal factors are written as one number, so 2, 2 gives scale 2,
// while 2, 3 gives a pair.
void DisplayList::scale_ctm(Document& document, const void* state, double sx, double sy) {
    if (sx == 1 && sy == 1) return;
    Element& e = begin(document, "transform", state);
    if (sx == sy) e.set_float("scale", sx);
    else e.set("scale", Value::Vec2(sx, sy));
    document.pop();
}

void DisplayList::translate_ctm(Document& document, const void* state, double tx, double ty) {
    if (tx == 0 && ty == 0) return;
    begin(document, "transform", state).set("translation", Value::Vec2(tx, ty));
    document.pop();
}

void DisplayList::rotate_ctm(Document& document, const void* state, double angle) {
    if (angle == 0) return;
    begin(document, "transform", state).set("rotation", std::make_shared<Value::Angle>(angle));
    document.pop();
}

// Works for a shape type that can write its own attributes to an element. The template is defined
// here, so the clip_shape overloads below are what instantiate it; a new shape type needs an
// overload of its own.
template <typename Shape>
void DisplayList::clip(Document& document, const void* state, const Shape& shape, float alpha, int32_t clip_mode) {
    Element& e = begin(document, "clip", state);
    shape.attributes(e);
    set_alpha(e, alpha);
    if (clip_mode != default_clip_public) e.set("clip-mode", std::make_shared<Value::ClipMode>(clip_mode));
    document.pop();
}

// The shape and the fill write to the same element, shape first, so their attribute names must not
// collide.
template <typename Shape>
void DisplayList::draw(Document& document, const void* state, const Shape& shape, const FillData& fill, float alpha,
                       int32_t blend_mode) {
    Element& e = begin(document, "draw", state);
    shape.attributes(e);
    fill.attributes(e);
    set_alpha(e, alpha);
    if (blend_mode != default_blend_public) e.set("blend", std::make_shared<Value::BlendMode>(blend_mode));
    document.pop();
}

void DisplayList::clip_shape(Document& document, const void* state, const Coverage::Primitive& shape, float alpha,
                             int32_t clip_mode) {
    clip(document, state, shape, alpha, clip_mode);
}

void DisplayList::clip_shape(Document& document, const void* state, const Coverage::Path& shape, float alpha,
                             int32_t clip_mode) {
    clip(document, state, shape, alpha, clip_mode);
}

void DisplayList::clip_shape(Document& document, const void* state, const Coverage::CustomStroke& shape, float alpha,
                             int32_t clip_mode) {
    clip(document, state, shape, alpha, clip_mode);
}

void DisplayList::draw_shape(Document& document, const void* state, const Coverage::Primitive& shape,
                             const FillData& fill, float alpha, int32_t blend_mode) {
    draw(document, state, shape, fill, alpha, blend_mode);
}

void DisplayList::draw_shape(Document& document, const void* state, const Coverage::Path& shape, const FillData& fill,
                             float alpha, int32_t blend_mode) {
    draw(document, state, shape, fill, alpha, blend_mode);
}

void DisplayList::draw_shape(Document& document, const void* state, const Coverage::CustomStroke& shape,
                             const FillData& fill, float alpha, int32_t blend_mode) {
    draw(document, state, shape, fill, alpha, blend_mode);
}

// The other document is brought in as an element of this one, given its alpha, and then handed
// over to the tree; the reference is moved from and must not be used afterwards.
void DisplayList::draw_list(Document& document, const void* state, const Document& other, float alpha) {
    ElementRef element = document.import(other);
    set_alpha(*element, alpha);
    document.append(std::move(element), state);
}

// Imports the other document as draw_list does and marks the result as drawn by reference. Two
// small fields of the flags add a transform and a colour attribute.
void DisplayList::draw_by_reference(Document& document, const void* state, const Document& other, float alpha,
                                    int32_t blend_mode, uint32_t flags) {
    ElementRef element = document.import(other);
    element->set("by-reference", true);
    set_alpha(*element, alpha);
    if (blend_mode != default_blend_public) element->set("blend", std::make_shared<Value::BlendMode>(blend_mode));
    using QX::DisplayList::DetachedLayerItem;
    // The transform field is compared without a shift, so it has to sit in the lowest bits, while
    // the sharing field is shifted down first.
    const uint32_t transform = flags & DetachedLayerItem::alignment_mask,
                   color = (flags & DetachedLayerItem::sharing_mask) >> DetachedLayerItem::sharing_shift;
    if (transform == 1) element->set("transform", std::make_shared<Value::ConstantString>("quantized"));
    if (transform == 2) element->set("transform", std::make_shared<Value::ConstantString>("interpolated"));
    static constexpr const char* colors[] = {"alpha-only", "extended", "10bpc", "xr"};
    // Values start at 1 while the table starts at 0, so 1 is alpha-only and 4 is xr; 0 and
    // anything above 4 write nothing.
    if (color >= 1 && color <= 4) element->set("color", std::make_shared<Value::ConstantString>(colors[color - 1]));
    document.append(std::move(element), state);
}

// Both ends are written in full, with the fraction between them. The transition and the animation
// are optional, and a null pointer leaves its child out.
void DisplayList::draw_interpolated(Document& document, const void* state, const Transition* transition,
                                    const Animation* animation, const Document& from, const Document& to, float alpha,
                                    float fraction) {
    Element& e = begin(document, "interpolation", state);
    e.set_float("amount", fraction);
    set_alpha(e, alpha);
    if (transition) {
        document.push("transition");
        transition_attributes(document, *transition);
        document.pop();
    }
    if (animation) {
        document.push("animation");
        animation->xml_elements(document);
        document.pop();
    }
    // Each side is renamed after its import, since the names are what tell the two apart, and from
    // is appended first.
    for (const auto& [side, name] : {std::pair{&from, "from"}, std::pair{&to, "to"}}) {
        ElementRef imported = document.import(*side);
        imported->rename(name);
        document.append(std::move(imported), state);
    }
    document.pop();
}

void DisplayList::add_predicate_style(Document& document, const void* state,
                                      const QX::DisplayList::InvertiblePredicate& predicate) {
    Element& e = begin(document, "predicate-style", state);
    if (predicate.inverts_result) e.set("inverts-result", true);
    predicate.predicate.xml_elements(document);
    document.pop();
}

void DisplayList::add_animation_style(Document& document, const void* state, const Animation* animation,
                                      const UUID& value_id, uint32_t flags) {
    Element& e = begin(document, "animation-style", state);
    // Called with the animation-style element current, whereas transition_attributes and
    // draw_interpolated first open a separate animation element.
    if (animation) animation->xml_elements(document);
    if (!value_id.is_null()) e.set("value-id", uuid_value(value_id));
    // Each mode is named only where it is unconditional.
    for (const auto& [shift, name] : {std::pair{0u, "add"}, std::pair{4u, "remove"}, std::pair{8u, "change"}}) {
        using A = ::QX::DisplayList::AnimationStyle;
        // The three modes sit in the flags at bits 0, 4 and 8, so the mode for remove, say, is
        // (flags >> 4) & mode_mask.
        const uint32_t mode = (flags >> shift) & A::mode_mask;
        if (mode == A::mode_never) e.set(name, std::make_shared<Value::ConstantString>("never"));
        if (mode == A::mode_always) e.set(name, std::make_shared<Value::ConstantString>("always"));
    }
    document.pop();
}

// A transform without terms still leaves an empty transform-style element.
void DisplayList::add_transform_style(Document& document, const void* state,
                                      const QX::DisplayList::Transform& transform) {
    begin(document, "transform-style", state);
    transform.xml_elements(document);
    document.pop();
}

void DisplayList::add_rotation3d_style(Document& document, const void* state, double angle, const double axis[3],
                                       const double anchor[3], double perspective, double flip_width) {
    Element& e = begin(document, "rotation-3d-style", state);
    e.set_float("angle", angle);
    e.set("axis", Value::Vec3(axis[0], axis[1], axis[2]));
    e.set("anchor", Value::Vec3(anchor[0], anchor[1], anchor[2]));
    e.set_float("perspective", perspective);
    if (std::isfinite(flip_width)) e.set_float("flip-width", flip_width);
    document.pop();
}

void DisplayList::add_path_projection_style(Document& document, const void* state, Point2f start, Point2f end,
                                            QXPath path, const AffineTransform& transform, uint32_t flags) {
    Element& e = begin(document, "path-projection", state);
    e.set("start-point", Value::Vec2(start.x, start.y));
    e.set("end-point", Value::Vec2(end.x, end.y));
    e.set("path", std::make_shared<Value::Path>(path));
    if (!transform.is_identity())
        e.set("transform",
              Value::AffineMatrix({transform.a, transform.b, transform.c, transform.d, transform.tx, transform.ty}));
    if (flags & Path::Projection::flag_no_quantization) e.set("disables-subpixel-quantization", true);
    // Stays null for a mode that isn't one of the three named ones, and then no attribute is
    // written.
    const char* mode = nullptr;
    switch (flags & Path::Projection::mode_mask) {
    case Path::Projection::mode_centers: mode = "centers"; break;
    case Path::Projection::mode_control_points: mode = "control-points"; break;
    case Path::Projection::mode_control_points_of_atomic_runs: mode = "control-points-of-atomic-runs"; break;
    default: break;
    }
    if (mode) e.set("mode", std::make_shared<Value::ConstantString>(mode));
    document.pop();
}

// Serves both forms of the filter. With a layer border it takes over the layer element left open
// by begin_layer, renames it and closes it; without one it opens an element of its own. The single
// pop at the end fits both.
void DisplayList::add_shader_filter(Document& document, const void* state, const CustomShader::Closure& closure,
                                    const Point2f* layer_border, const Rect* bounds, uint32_t flags, Point2f border) {
    Element* e = nullptr;
    if (layer_border) {
        e = &document.current();
        e->rename("custom-filter-layer");
    } else {
        e = &begin(document, "custom-filter", state);
    }
    // Indexed by the public type, so the order has to match those constants; a type past the warp
    // type is not named.
    static constexpr const char* types[] = {"layer", "color", "warp"};
    if (const uint32_t type = flags & CustomEffect::public_type_mask; type <= CustomEffect::public_warp_type)
        e->set("type", std::make_shared<Value::ConstantString>(types[type]));
    e->set("shader", CustomShader::xml_value(closure));
    // Only a function from the system library is marked; a closure without a function is not.
    if (closure.function && closure.function->library().kind() == CustomShader::Library::system)
        e->set("shader-library", std::make_shared<Value::ConstantString>("system"));
    if (border.x != 0 || border.y != 0) e->set("border", Value::Vec2(border.x, border.y));
    if (layer_border && (layer_border->x != 0 || layer_border->y != 0))
        e->set("layer-border", Value::Vec2(layer_border->x, layer_border->y));
    if (bounds && !bounds->is_empty())
        e->set("bounds", Value::Vec4(bounds->origin.x, bounds->origin.y, bounds->size.x, bounds->size.y));
    if (flags & CustomEffect::public_linear) e->set("color-space", std::make_shared<Value::ConstantString>("linear"));
    if (flags & CustomEffect::public_dither) e->set("dither", true);
    if (flags & CustomEffect::public_alpha_only) e->set("alpha-only", true);
    // The two are exclusive in the output: when both bits are set, only the first is written.
    if (flags & CustomEffect::public_layer_outside_dod) {
        e->set("ignores-secondary-dod", true);
    } else if (flags & CustomEffect::public_layer_narrows_dod) {
        e->set("intersects-secondary-dod", true);
    }
    document.pop();
}

namespace {

void set_name(Element& e, const char* attribute, const char* name) {
    e.set(attribute, std::make_shared<Value::ConstantString>(name));
}

// The comparison is exact, so a value even slightly off the omitted one is written. Each caller
// passes the value to leave out for its attribute.
void set_if_not(Element& e, const char* name, double value, double omitted) {
    if (value != omitted) e.set_float(name, value);
}

// A headroom of zero or less is not written; the colour is written regardless.
void set_color(Element& e, const QXColor& color, QXColorSpace space, float headroom) {
    e.set("color", std::make_shared<Value::Color>(std::array{color.red, color.green, color.blue, color.alpha}, space));
    if (headroom > 0) e.set_float("headroom", headroom);
}

// Effects tint with white unless told otherwise, so only another colour is written.
void set_tint(Element& e, const QXColor& color, QXColorSpace space, float headroom) {
    // White is left out together with its colour space and headroom.
    if (color.red != 1 || color.green != 1 || color.blue != 1 || color.alpha != 1) set_color(e, color, space, headroom);
}

// Shared by the colour filters. Linear wins if both colour-space bits are set, and with neither
// the attribute is missing.
void set_color_filter_flags(Element& e, uint32_t flags) {
    if (flags & (linear_flag | non_linear_flag))
        set_name(e, "color-space", (flags & linear_flag) ? "linear" : "non-linear");
    if (flags & premultiplied_flag) e.set("premultiplied", true);
}

// Shared by the plain blur, the variable blur and the variable-blur layer, so all three describe
// radius, bounds and flags alike. Null bounds are left out, but empty ones are written, unlike in
// add_shader_filter.
void set_blur_arguments(Element& e, double radius, const Rect* bounds, uint32_t flags) {
    e.set_float("radius", radius);
    if (bounds) e.set("bounds", Value::Vec4(bounds->origin.x, bounds->origin.y, bounds->size.x, bounds->size.y));
    using Blur = Filter::GaussianBlur;
    if (flags & Blur::opaque) e.set("opaque", true);
    if (flags & Blur::dither) e.set("dither", true);
    if (flags & (Blur::linear | Blur::non_linear))
        set_name(e, "color-space", (flags & Blur::linear) ? "linear" : "non-linear");
    static constexpr const char* qualities[] = {nullptr, "low", "medium", "high"};
    // Quality 0 maps to a null name and is not written.
    if (const char* quality = qualities[(flags & Blur::quality_mask) >> Blur::quality_shift])
        set_name(e, "blur-quality", quality);
}

// The range is open above when its high end is infinite.
void set_component_range(Element& e, int32_t component, float low, float high) {
    static constexpr const char* names[] = {"red", "green", "blue"};
    // Anything outside 0 to 2, negative values included, falls to alpha.
    const char* name = component >= 0 && component < 3 ? names[component] : "alpha";
    // A range of 0.2 to 0.8 becomes the pair; 0.2 to infinity becomes the single number 0.2.
    if (std::isfinite(high)) e.set(name, Value::Vec2(low, high));
    else e.set_float(name, low);
}

// Component 3 is left out and a larger one is written as red. Gradient 0 is left out, 1 to 4 take
// their names from the table and anything above is called sampled, so the table is never read past
// its end.
void set_glass_component_and_gradient(Element& e, uint8_t component, uint8_t gradient) {
    static constexpr const char* components[] = {"red", "green", "blue"};
    if (component != 3) set_name(e, "component", component < 3 ? components[component] : "red");
    static constexpr const char* gradients[] = {nullptr, "stored", "stored-inverse", "stored-float",
                                                "stored-float-inverse"};
    if (gradient != 0) set_name(e, "gradient", gradient <= 4 ? gradients[gradient] : "sampled");
}

} // namespace

// The radius and the colour are always written; the offset, midpoint and blend mode only when they
// differ from the values tested here.
void DisplayList::add_shadow_style(Document& document, const void* state, const QXDisplayListShadow& shadow) {
    Element& e = begin(document, "shadow", state);
    e.set_float("radius", shadow.radius);
    if (shadow.offset.width != 0 || shadow.offset.height != 0)
        e.set("offset", Value::Vec2(shadow.offset.width, shadow.offset.height));
    set_if_not(e, "midpoint", shadow.midpoint, 0.5);
    set_color(e, shadow.color, shadow.colorSpace, shadow.colorHeadroom);
    if (shadow.blendMode != default_blend_public) e.set("blend", std::make_shared<Value::BlendMode>(shadow.blendMode));
    // The public shadow flags are the style's.
    using S = ::QX::DisplayList::ShadowStyle;
    // Only wins over above when both bits are set.
    if (shadow.flags & (S::above | S::only)) set_name(e, "mode", (shadow.flags & S::only) ? "only" : "above");
    if (shadow.flags & S::inverse) e.set("inverse-alpha", true);
    // The flag is a negative one, so it is written as layer = false; without it the attribute is
    // absent.
    if (shadow.flags & S::no_layer) e.set("layer", false);
    if (shadow.flags & S::dither) e.set("dither", true);
    if (shadow.flags & S::knock_out) e.set("knockout", true);
    document.pop();
}

// The caller must supply nine floats; they are widened to doubles and kept in the order given.
void DisplayList::add_projection_style(Document& document, const void* state, const float matrix[9]) {
    begin(document, "projection", state)
        .set("matrix", std::make_shared<Value::FloatArray>(std::vector<double>(matrix, matrix + 9)));
    document.pop();
}

// Unlike rotate_ctm, the transform styles here write an element even when they change nothing, as
// with an angle of 0.
void DisplayList::add_rotation_style(Document& document, const void* state, double angle, Point2f anchor) {
    Element& e = begin(document, "rotation-style", state);
    e.set_float("angle", angle);
    e.set("anchor", Value::Vec2(anchor.x, anchor.y));
    document.pop();
}

void DisplayList::add_scale_style(Document& document, const void* state, Point2f scale, Point2f anchor) {
    Element& e = begin(document, "scale-style", state);
    e.set("scale", Value::Vec2(scale.x, scale.y));
    e.set("anchor", Value::Vec2(anchor.x, anchor.y));
    document.pop();
}

void DisplayList::add_translation_style(Document& document, const void* state, Point2f offset) {
    begin(document, "translation-style", state).set("offset", Value::Vec2(offset.x, offset.y));
    document.pop();
}

void DisplayList::add_affine_transform_style(Document& document, const void* state, const AffineTransform& m) {
    begin(document, "affine-transform-style", state)
        .set("transform", Value::AffineMatrix({m.a, m.b, m.c, m.d, m.tx, m.ty}));
    document.pop();
}

void DisplayList::add_blur_filter(Document& document, const void* state, double radius, const Rect* bounds,
                                  uint32_t flags) {
    set_blur_arguments(begin(document, "blur", state), radius, bounds, flags);
    document.pop();
}

// The mask is described through its fill attributes on the same element; a null mask adds nothing.
void DisplayList::add_variable_blur_filter(Document& document, const void* state, double radius, const FillData* mask,
                                           const Rect* bounds, uint32_t flags) {
    Element& e = begin(document, "variable-blur", state);
    set_blur_arguments(e, radius, bounds, flags);
    if (mask) mask->attributes(e);
    document.pop();
}

// Ends a layer begun with begin_layer: the open element is renamed, given the blur's attributes
// and popped. Calling it without an open layer would rename and close whatever element is current.
void DisplayList::add_variable_blur_layer(Document& document, double scale, float alpha, double radius,
                                          const Rect* bounds, uint32_t flags) {
    Element& e = document.current();
    e.rename("variable-blur-layer");
    set_if_not(e, "scale", scale, 0);
    set_alpha(e, alpha);
    set_blur_arguments(e, radius, bounds, flags);
    document.pop();
}

void DisplayList::add_color_threshold(Document& document, const void* state,
                                      const QXDisplayListColorThreshold& threshold) {
    Element& e = begin(document, "color-threshold", state);
    set_component_range(e, threshold.component, threshold.minimum, threshold.maximum);
    set_tint(e, threshold.color, threshold.colorSpace, threshold.colorHeadroom);
    document.pop();
}

// Builds a real gradient fill just to have it list its stops as a value; the gradient itself is
// not drawn or kept.
void DisplayList::add_gradient_map(Document& document, const void* state, const QXDisplayListGradientMap& map) {
    Element& e = begin(document, "gradient-map", state);
    set_component_range(e, map.component, map.minimum, map.maximum);
    // The stops are laid out as a gradient fill lays them out, in scratch memory that
    // lives only while the value is made.
    alignas(16) char scratch[4096];
    Heap heap(scratch, sizeof scratch, 0);
    std::optional<QX::ColorSpace> space;
    // A colour space without an engine counterpart leaves the optional empty.
    if (const auto named = qx_color_space(map.colorSpace)) space = QX::ColorSpace(*named);
    // Null colours force a count of 0, so the gradient is never told to read stops through a null
    // pointer.
    const Fill::Gradient gradient(heap, Fill::Gradient::Type::alpha, map.colors ? map.count : 0, map.colors, space,
                                  map.colorHeadroom, map.locations, {0, 0}, {0, 0}, 0, 0, map.flags);
    e.set("gradient", gradient.xml_stops());
    static constexpr const char* edge_modes[] = {nullptr, "repeat", "mirror", "unclamped"};
    // Guards the table index: edge values outside the range from repeat to unclamped write
    // nothing.
    if (const uint32_t edge = map.flags & Fill::Gradient::edge_mode_mask;
        edge >= Fill::Gradient::edge_repeat && edge <= Fill::Gradient::edge_unclamped)
        set_name(e, "edge-mode", edge_modes[edge]);
    if ((map.flags & Fill::Gradient::stop_interpolation_mask) == Fill::Gradient::stops_smooth)
        set_name(e, "interpolation", "smooth");
    document.pop();
}

// The range is written in all cases. The values left out differ by attribute: 0.5 for bias, 1 for
// curvature and 0 for the other numbers.
void DisplayList::add_glass_highlight(Document& document, const void* state,
                                      const QXDisplayListGlassHighlight& highlight) {
    Element& e = begin(document, "glass-highlight", state);
    set_glass_component_and_gradient(e, highlight.component, highlight.distanceGradient);
    set_tint(e, highlight.color, highlight.colorSpace, highlight.colorHeadroom);
    e.set("range", Value::Vec2(highlight.range[0], highlight.range[1]));
    set_if_not(e, "offset", highlight.offset, 0);
    set_if_not(e, "height", highlight.height, 0);
    set_if_not(e, "angle", highlight.angle, 0);
    set_if_not(e, "spread", highlight.spread, 0);
    set_if_not(e, "bias", highlight.bias, 0.5);
    set_if_not(e, "curvature", highlight.curvature, 1);
    document.pop();
}

// Here curvature is left out at 0, not at 1 as in the highlight, so the two lists of omitted
// values can't be merged.
void DisplayList::add_glass_displacement(Document& document, const void* state,
                                         const QXDisplayListGlassDisplacement& displacement) {
    Element& e = begin(document, "glass-displacement", state);
    set_glass_component_and_gradient(e, displacement.component, displacement.distanceGradient);
    e.set("range", Value::Vec2(displacement.range[0], displacement.range[1]));
    set_if_not(e, "offset", displacement.offset, 0);
    set_if_not(e, "height", displacement.height, 0);
    set_if_not(e, "curvature", displacement.curvature, 0);
    set_if_not(e, "angle", displacement.angle, 0);
    set_if_not(e, "mask-offset", displacement.maskOffset, 0);
    document.pop();
}

// The flags carry three small fields, each an index into a table of names whose entry 0 is null.
// Zero and values past the end of a table write nothing; format 2, for example, is
// gradient-inverse.
void DisplayList::add_distance_filter(Document& document, const void* state, double dx, double dy, double scale,
                                      uint32_t flags) {
    Element& e = begin(document, "distance-transform", state);
    if (dx != 0 || dy != 0) e.set("distance", Value::Vec2(dx, dy));
    set_if_not(e, "scale", scale, 1);
    static constexpr const char* formats[] = {nullptr, "gradient", "gradient-inverse", "gradient-float",
                                              "gradient-float-inverse"};
    if (const uint32_t format = GXContext::distance_flag_field(flags, GXContext::distance_format_shift);
        format < std::size(formats) && formats[format])
        set_name(e, "format", formats[format]);
    // Value 1 is written as none, which is not the same as value 0, where the attribute is
    // missing.
    static constexpr const char* smoothings[] = {nullptr, "none", "low", "medium", "high"};
    if (const uint32_t smoothing = GXContext::distance_flag_field(flags, GXContext::distance_smoothing_shift);
        smoothing < std::size(smoothings) && smoothings[smoothing])
        set_name(e, "smoothing", smoothings[smoothing]);
    static constexpr const char* detections[] = {nullptr, "exact", "inexact", "threshold", "alpha-is-distance"};
    if (const uint32_t detection = GXContext::distance_flag_field(flags, GXContext::distance_edges_shift);
        detection < std::size(detections) && detections[detection])
        set_name(e, "edge-detection", detections[detection]);
    document.pop();
}

// Reads exactly 20 floats from matrix, which the caller must supply, and copies them into the
// fixed array the value is made from.
void DisplayList::add_color_matrix_filter(Document& document, const void* state, const float matrix[20],
                                          uint32_t flags) {
    Element& e = begin(document, "color-matrix", state);
    std::array<float, 20> m;
    std::copy(matrix, matrix + 20, m.begin());
    e.set("matrix", std::make_shared<Value::ColorMatrix>(m));
    set_color_filter_flags(e, flags);
    document.pop();
}

void DisplayList::add_color_multiply_filter(Document& document, const void* state,
                                            const QXDisplayListColorMultiply& filter) {
    multiply_filter(document, state, "color-multiply", filter);
}

void DisplayList::add_alpha_multiply_filter(Document& document, const void* state,
                                            const QXDisplayListColorMultiply& filter) {
    multiply_filter(document, state, "alpha-multiply", filter);
}

// Colour and alpha multiply share all but the element name. The colour is written even when it is
// white, since set_color is used and not set_tint.
void DisplayList::multiply_filter(Document& document, const void* state, const char* name,
                                  const QXDisplayListColorMultiply& filter) {
    Element& e = begin(document, name, state);
    set_color(e, filter.color, filter.colorSpace, filter.colorHeadroom);
    set_color_filter_flags(e, filter.flags);
    document.pop();
}

// The angle is stored as an angle value here, as in rotate_ctm, whereas the rotation styles write
// a plain number.
void DisplayList::add_hue_rotation_filter(Document& document, const void* state, double angle, uint32_t flags) {
    Element& e = begin(document, "hue-rotation", state);
    e.set("angle", std::make_shared<Value::Angle>(angle));
    set_color_filter_flags(e, flags);
    document.pop();
}

// Shared by saturation, brightness and contrast. The amount is written whatever its value, with
// none left out as neutral.
void DisplayList::amount_filter(Document& document, const void* state, const char* name, float amount, uint32_t flags) {
    Element& e = begin(document, name, state);
    e.set_float("amount", amount);
    set_color_filter_flags(e, flags);
    document.pop();
}

void DisplayList::add_saturation_filter(Document& document, const void* state, float amount, uint32_t flags) {
    amount_filter(document, state, "saturation", amount, flags);
}

void DisplayList::add_brightness_filter(Document& document, const void* state, float amount, uint32_t flags) {
    amount_filter(document, state, "brightness", amount, flags);
}

void DisplayList::add_contrast_filter(Document& document, const void* state, float amount, uint32_t flags) {
    amount_filter(document, state, "contrast", amount, flags);
}

void DisplayList::add_luminance_to_alpha_filter(Document& document, const void* state, uint32_t flags) {
    set_color_filter_flags(begin(document, "luminance-to-alpha", state), flags);
    document.pop();
}

// Leaves out an amount of 1, so it doesn't go through amount_filter, which would write it.
void DisplayList::add_color_invert_filter(Document& document, const void* state, float amount, uint32_t flags) {
    Element& e = begin(document, "color-invert", state);
    set_if_not(e, "amount", amount, 1);
    set_color_filter_flags(e, flags);
    document.pop();
}

void DisplayList::add_color_monochrome_filter(Document& document, const void* state,
                                              const QXDisplayListColorMonochrome& monochrome) {
    Element& e = begin(document, "color-monochrome", state);
    e.set_float("amount", monochrome.amount);
    set_color(e, monochrome.color, monochrome.colorSpace, monochrome.colorHeadroom);
    e.set_float("bias", monochrome.bias);
    set_color_filter_flags(e, monochrome.flags);
    document.pop();
}

void DisplayList::add_luminance_curve_filter(Document& document, const void* state,
                                             const QXDisplayListLuminanceCurve& curve) {
    Element& e = begin(document, "luminance-curve", state);
    e.set("curve", Value::Vec4(curve.curve[0], curve.curve[1], curve.curve[2], curve.curve[3]));
    set_color(e, curve.color, curve.colorSpace, curve.colorHeadroom);
    set_color_filter_flags(e, curve.flags);
    document.pop();
}

void DisplayList::add_rgba_curves_filter(Document& document, const void* state, const float curves[16],
                                         uint32_t flags) {
    Element& e = begin(document, "rgba-curves", state);
    static constexpr const char* names[] = {"red-curve", "green-curve", "blue-curve", "alpha-curve"};
    for (int c = 0; c < 4; ++c) {
        // Each channel owns four consecutive floats: blue, with c = 2, starts at index 8. The
        // caller must supply all 16.
        const float* p = curves + c * 4;
        e.set(names[c], Value::Vec4(p[0], p[1], p[2], p[3]));
    }
    set_color_filter_flags(e, flags);
    document.pop();
}

} // namespace QX::XML
