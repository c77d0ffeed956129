/*
 * Mirrors display list operations as XML elements in a Document. Most operations push an element,
 * bind the drawing state to it, write the attributes that differ from their defaults and pop it
 * again, so a missing attribute stands for the default. Layers span several calls: begin_layer
 * leaves its element open for the operations that follow, and draw_layer, clip_layer or
 * add_shader_filter with a layer border later writes onto that element and closes it. save and
 * restore pair up in the same way. Pushes and pops must balance, or later elements end up under
 * the wrong parent.
 */
#include "recorder/XMLDisplayList.h"

#include "animation/Animation.h"
#include "animation/Transition.h"
#include "archive/ProtobufEncoder.h"
#include "coverage/PathCoverage.h"
#include "coverage/Primitive.h"
#include "displaylist/CustomStroke.h"
#include "displaylist/Identity.h"
#include "displaylist/Predicate.h"
#include "displaylist/Transform.h"
#include "fills/Custom.h"
#include "fills/FillData.h"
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

// Only an alpha of exactly 1 is left out; 0 is written like other values.
void set_alpha(Element& element, float alpha) {
    if (alpha != 1) element.set_float("alpha", alpha);
}

// Unpacks one packed transition effect. Bits 0 to 5 hold the type, bit 6 tells how the two top
// bytes are read, bits 7 to 9 and 12 to 15 are single switches, and bits 10 and 11 select the
// events. The arguments are read according to the type.
void effect_element(Document& document, uint32_t word, const uint32_t* args, uint32_t count) {
    document.push("effect");
    Element& e = document.current();
    e.set("type", std::make_shared<Value::TransitionEffectType>(int32_t(word & 0x3f)));
    const uint32_t first = (word >> 16) & 0xff, second = word >> 24;
    // With bit 6 set the two top bytes are animation indexes, merged into one attribute when
    // insertion and removal use the same one. Without it they are fractions of 255: the word
    // 0x80330002 has type 2, begin 51/255 = 0.2 and duration 128/255, about 0.5.
    if (word & 0x40) {
        if (first == second) {
            e.set_int("animation-index", first);
        } else {
            e.set_int("insert-animation-index", first);
            e.set_int("remove-animation-index", second);
        }
    } else if (second != 255) {
        // A second byte of 255 skips this whole branch, so begin is left out as well, even when
        // the first byte is not zero.
        if (first != 0) e.set_float("begin", float(first) / 255);
        e.set_float("duration", float(second) / 255);
    }
    // Values 0 and 3 write no attribute, so neither restricts the effect to one kind of event in
    // the output.
    const uint32_t events = (word >> 10) & 3;
    if (events == 1) e.set("events", std::make_shared<Value::ConstantString>("add"));
    if (events == 2) e.set("events", std::make_shared<Value::ConstantString>("remove"));
    static constexpr std::pair<uint32_t, const char*> bits[] = {
        {1u << 12, "not-if-all-changed"}, {1u << 13, "only-if-all-changed"}, {1u << 14, "not-if-empty"},
        {1u << 15, "only-if-empty"},      {1u << 7, "remove-inverts"},       {1u << 8, "inverts-by-value"},
        {1u << 9, "group-bounds"},
    };
    for (const auto& [bit, name] : bits) {
        if (word & bit) e.set(name, true);
    }
    const uint8_t type = word & 0x3f;
    // Arguments past the end read as 0, so a type that expects two can be given fewer without
    // reading outside the array.
    auto arg = [&](uint32_t i) { return i < count ? double(Animation::arg(args[i])) : 0.0; };
    switch (type) {
    case 3:
    case 15:
    case 16:
    case 21:
    case 22:
    case 23:
    case 24: e.set("args", Value::Vec2(arg(0), arg(1))); break;
    case 2:
    case 4:
    case 6: e.set_float("args", arg(0)); break;
    case 17:
    case 18:
        // The mode is the raw integer word, while the speed below goes through Animation::arg like
        // the other arguments.
        if (count > 0 && args[0] != 0) e.set_int("mode", args[0]);
        // The speed is cut to a whole number before it is compared and written: 2.7 is written as
        // 2, and 1.5 becomes 1 and is left out.
        if (count > 1 && int64_t(arg(1)) != 1) e.set_int("speed", int64_t(arg(1)));
        break;
    default: break;
    }
    document.pop();
}

} // namespace

// Opens an element and leaves it open: the caller writes its attributes through the returned
// reference and owes the document one pop. The push comes first so that current() is the new
// element.
Element& DisplayList::begin(Document& document, const char* name, const void* state) {
    document.push(name);
    document.set_state(state);
    return document.current();
}

// The group has no state bound to it, unlike elements opened through begin, and stays open until
// restore.
void DisplayList::save(Document& document) { document.push("state"); }

void DisplayList::restore(Document& document) { document.pop(); }

void DisplayList::copy_state(Document& document, const void* from, const void* to) {
    document.push("copy-state");
    // The target state is registered first, which yields the number written below as "to". The
    // source is only looked up, never registered.
    const uint64_t number = document.add_state(to);
    Element& e = document.current();
    if (from) {
        // Only a state the document has seen has a number to name.
        const uint64_t source = document.state_number(from);
        // Zero stands for a state without a number; the element then carries "to" alone.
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

// Leaves the layer element open, so that what is recorded next lands inside it. It must be closed
// by draw_layer, clip_layer or the layer form of add_shader_filter, which also decide how the
// layer is used.
void DisplayList::begin_layer(Document& document, const void* state, uint32_t flags) {
    Element& e = begin(document, "layer", state);
    if (flags & 0x1) e.set("needs-background", true);
    if (flags & 0x2) e.set("alpha-only", true);
    // Either bit writes the attribute, and 0x4 wins when both are set: 0x8 gives "non-linear",
    // while 0x4 and 0xc give "linear".
    if (flags & 0xc)
        e.set("color-space", std::make_shared<Value::ConstantString>((flags & 0x4) ? "linear" : "non-linear"));
    if (flags & 0x10) e.set("lowers-transition", true);
    if (flags & 0x20) e.set("only-metadata", true);
    if (flags & 0x40) e.set("tone-map-whole-layer", true);
    if (flags & 0x80) e.set("ignored-by-needs-background", true);
}

// Finishes the layer opened by begin_layer. The layer must be the current element, so whatever was
// opened inside it has to be closed first; otherwise the alpha and blend land on the inner element
// and the pop closes that one.
void DisplayList::draw_layer(Document& document, float alpha, int32_t blend_mode) {
    Element& e = document.current();
    set_alpha(e, alpha);
    if (blend_mode != 0) e.set("blend", std::make_shared<Value::BlendMode>(blend_mode));
    document.pop();
}

// The counterpart of draw_layer for a layer used as a clip. It has the same need for the layer to
// be the current element, and the "clip" attribute tells the two uses apart.
void DisplayList::clip_layer(Document& document, float alpha, int32_t clip_mode) {
    Element& e = document.current();
    e.set("clip", true);
    set_alpha(e, alpha);
    if (clip_mode != 0) e.set("clip-mode", std::make_shared<Value::ClipMode>(clip_mode));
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

void DisplayList::set_identity(Document& document, const void* state, const Identity& old_identity,
                               const Identity& new_identity) {
    // An unchanged identity leaves no element. A changed one always writes the id, but the
    // namespace only when that differs too: going from id 4 to id 5 within one namespace writes
    // just the id.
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

// Writes onto whatever element is current instead of opening its own. That lets transition() use
// it for a top-level element and draw_interpolated for a nested one; both push before the call and
// pop after it.
void DisplayList::transition_attributes(Document& document, const Transition& transition) {
    Element& e = document.current();
    if (transition.method != Transition::Method::default_method)
        e.set("method", std::make_shared<Value::TransitionMethod>(int32_t(transition.method)));
    if (transition.max_changes != 0xFFFFFFFFu) e.set_int("max-changes", transition.max_changes);
    if (transition.replaceable) e.set("implicit", true);
    // The duration is stored in units of 1/255, so 51 is written as 0.2. The stored value 32 is
    // the default and is left out.
    if (transition.add_remove_duration != 32)
        e.set_float("add-remove-duration", float(transition.add_remove_duration) / 255);
    if (transition.animations.count() != 0) {
        document.push("animation");
        transition.animations.xml_elements(document);
        document.pop();
    }
    // Each effect becomes a child element, following the animation element if there is one, in the
    // order in which for_each_effect visits them.
    transition.for_each_effect([&](Transition::Effect effect, const uint32_t* args, uint32_t count) {
        effect_element(document, effect.word, args, count);
    });
}

// Writes a matrix in its simplest form, trying translation, then scale, then rotation, and falling
// back to all six numbers. (1, 0, 0, 1, 5, 0) becomes a translation of 5, 0 and (2, 0, 0, 3, 0, 0)
// a scale of 2, 3, while a scale combined with an offset stays a matrix. The identity goes to
// translate_ctm, which writes nothing.
void DisplayList::concat_ctm(Document& document, const void* state, const AffineTransform& m) {
    if (m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1) {
        translate_ctm(document, state, m.tx, m.ty);
        return;
    }
    if (m.tx == 0 && m.ty == 0 && m.b == 0 && m.c == 0) {
        scale_ctm(document, state, m.a, m.d);
        return;
    }
    // For a rotation a is the cosine and b the sine, and the two inverse functions agree only
    // between 0 and 90 degrees. At 30 degrees both give 0.5236 and the angle is written. At 120
    // degrees they give 1.047 and 2.094, and at -30 degrees they differ in sign, so those keep the
    // full matrix. Entries beyond 1 in size yield NaN, which fails the comparison and also leads
    // to the matrix.
    if (m.tx == 0 && m.ty == 0 && m.a == m.d && m.b == -m.c && std::abs(std::asin(m.b) - std::acos(m.a)) < 0.0001) {
        rotate_ctm(document, state, std::acos(m.a));
        return;
    }
    begin(document, "transform", state)
        .set("matrix", std::make_shared<Value::Transform>(m.a, m.b, m.c, m.d, m.tx, m.ty));
    document.pop();
}

void DisplayList::scale_ctm(Document& document, const void* state, double sx, double sy) {
    // A transform that changes nothing leaves no element, as in translate_ctm and rotate_ctm.
    if (sx == 1 && sy == 1) return;
    Element& e = begin(document, "transform", state);
    // A uniform scale is written as one number and an uneven one as a pair.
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

// Shared body of the clip_shape overloads. A shape needs only an attributes(Element&) method that
// describes it on the clip element. The template is defined in this source file and used through
// those overloads, so a new kind of shape needs an overload here as well.
template <typename Shape>
void DisplayList::clip(Document& document, const void* state, const Shape& shape, float alpha, int32_t clip_mode) {
    Element& e = begin(document, "clip", state);
    shape.attributes(e);
    set_alpha(e, alpha);
    if (clip_mode != 0) e.set("clip-mode", std::make_shared<Value::ClipMode>(clip_mode));
    document.pop();
}

// Shared body of the draw_shape overloads. Shape and fill both describe themselves on the same
// element, the shape first, so their attributes sit side by side rather than in child elements.
template <typename Shape>
void DisplayList::draw(Document& document, const void* state, const Shape& shape, const FillData& fill, float alpha,
                       int32_t blend_mode) {
    Element& e = begin(document, "draw", state);
    shape.attributes(e);
    fill.attributes(e);
    set_alpha(e, alpha);
    if (blend_mode != 0) e.set("blend", std::make_shared<Value::BlendMode>(blend_mode));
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

// Embeds another document as one element. import yields the element for this document, and append
// attaches it with the state, so there is no push or pop here. The alpha must be set before the
// append, which moves the reference away.
void DisplayList::draw_list(Document& document, const void* state, const Document& other, float alpha) {
    ElementRef element = document.import(other);
    set_alpha(*element, alpha);
    document.append(std::move(element), state);
}

// Works like draw_list but marks the element as a reference and adds the blend mode and flags. The
// low four bits of flags choose the transform handling and the next four the colour: 0x21 gives
// "quantized" and, through colors[1], "extended".
void DisplayList::draw_by_reference(Document& document, const void* state, const Document& other, float alpha,
                                    int32_t blend_mode, uint32_t flags) {
    ElementRef element = document.import(other);
    element->set("by-reference", true);
    set_alpha(*element, alpha);
    if (blend_mode != 0) element->set("blend", std::make_shared<Value::BlendMode>(blend_mode));
    const uint32_t transform = flags & 0xf, color = (flags >> 4) & 0xf;
    if (transform == 1) element->set("transform", std::make_shared<Value::ConstantString>("quantized"));
    if (transform == 2) element->set("transform", std::make_shared<Value::ConstantString>("interpolated"));
    static constexpr const char* colors[] = {"alpha-only", "extended", "10bpc", "xr"};
    // Colour values count from 1, with 0 meaning that none is named. The range check also keeps
    // the index inside the table.
    if (color >= 1 && color <= 4) element->set("color", std::make_shared<Value::ConstantString>(colors[color - 1]));
    document.append(std::move(element), state);
}

// Nests both ends of an interpolation in one element. The optional transition and animation come
// first, then the "from" and "to" lists; a null transition or animation adds no child.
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
    // Both imported elements are renamed for their side, as otherwise nothing but their order
    // would tell them apart. They are appended while the interpolation element is still open, and
    // with the same state.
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
    // The inversion is an attribute of the style, while the predicate adds its own elements inside
    // it.
    if (predicate.inverts_result) e.set("inverts-result", true);
    predicate.predicate.xml_elements(document);
    document.pop();
}

void DisplayList::add_animation_style(Document& document, const void* state, const Animation* animation,
                                      const UUID& value_id, uint32_t flags) {
    Element& e = begin(document, "animation-style", state);
    if (animation) animation->xml_elements(document);
    if (!value_id.is_null()) e.set("value-id", uuid_value(value_id));
    // Each mode is named only where it is unconditional.
    for (const auto& [shift, name] : {std::pair{0u, "add"}, std::pair{4u, "remove"}, std::pair{8u, "change"}}) {
        // Each event has four bits of its own. With flags 0x210, add is 0 and written "never",
        // remove is 1 and left out, and change is 2 and written "always". Flags of 0 therefore
        // write "never" three times.
        const uint32_t mode = (flags >> shift) & 0xf;
        if (mode == 0) e.set(name, std::make_shared<Value::ConstantString>("never"));
        if (mode == 2) e.set(name, std::make_shared<Value::ConstantString>("always"));
    }
    document.pop();
}

void DisplayList::add_transform_style(Document& document, const void* state,
                                      const QX::DisplayList::Transform& transform) {
    begin(document, "transform-style", state);
    transform.xml_elements(document);
    document.pop();
}

// axis and anchor must each point to three readable numbers. Apart from the flip width the values
// are always written, even when they are zero.
void DisplayList::add_rotation3d_style(Document& document, const void* state, double angle, const double axis[3],
                                       const double anchor[3], double perspective, double flip_width) {
    Element& e = begin(document, "rotation-3d-style", state);
    e.set_float("angle", angle);
    e.set("axis", Value::Vec3(axis[0], axis[1], axis[2]));
    e.set("anchor", Value::Vec3(anchor[0], anchor[1], anchor[2]));
    e.set_float("perspective", perspective);
    // An infinite or NaN width means there is none to write.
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
    // Bit 0 is a switch of its own, and bits 1 to 4, masked by 30, hold the mode. Flags of 5 thus
    // disable the quantization and select "control-points"; mode 0 and unlisted modes write no
    // attribute.
    if (flags & 1) e.set("disables-subpixel-quantization", true);
    const char* mode = nullptr;
    switch (flags & 30) {
    case 2: mode = "centers"; break;
    case 4: mode = "control-points"; break;
    case 6: mode = "control-points-of-atomic-runs"; break;
    default: break;
    }
    if (mode) e.set("mode", std::make_shared<Value::ConstantString>(mode));
    document.pop();
}

// Records a shader filter in one of two forms, chosen by whether layer_border is null. With a
// border pointer it finishes the layer that begin_layer left open, renaming that element and not
// using the state. Without one it opens an element of its own. Either way one element is open at
// the end, so the single pop fits both.
void DisplayList::add_shader_filter(Document& document, const void* state, const CustomShader::Closure& closure,
                                    const Point2f* layer_border, const Rect* bounds, uint32_t flags, Point2f border) {
    Element* e = nullptr;
    if (layer_border) {
        e = &document.current();
        e->rename("custom-filter-layer");
    } else {
        e = &begin(document, "custom-filter", state);
    }
    static constexpr const char* types[] = {"layer", "color", "warp"};
    // The low four bits index the table; values of 3 and up write no type.
    if ((flags & 0xf) < 3) e->set("type", std::make_shared<Value::ConstantString>(types[flags & 0xf]));
    e->set("shader", CustomShader::xml_value(closure));
    if (closure.function && closure.function->library().kind() == CustomShader::Library::system)
        e->set("shader-library", std::make_shared<Value::ConstantString>("system"));
    if (border.x != 0 || border.y != 0) e->set("border", Value::Vec2(border.x, border.y));
    // A layer border of zero still selects the layer form above and is only left out as an
    // attribute.
    if (layer_border && (layer_border->x != 0 || layer_border->y != 0))
        e->set("layer-border", Value::Vec2(layer_border->x, layer_border->y));
    // Null and empty bounds are both left out; others are written as x, y, width and height.
    if (bounds && !bounds->is_empty())
        e->set("bounds", Value::Vec4(bounds->origin.x, bounds->origin.y, bounds->size.x, bounds->size.y));
    if (flags & 0x20) e->set("color-space", std::make_shared<Value::ConstantString>("linear"));
    if (flags & 0x10) e->set("dither", true);
    if (flags & 0x40) e->set("alpha-only", true);
    // The two switches exclude each other in the output, and 0x80 wins when both are set.
    if (flags & 0x80) {
        e->set("ignores-secondary-dod", true);
    } else if (flags & 0x100) {
        e->set("intersects-secondary-dod", true);
    }
    document.pop();
}

} // namespace QX::XML
