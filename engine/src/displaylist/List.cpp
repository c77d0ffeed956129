/*
 * Turns public drawing calls into builder calls on a display list, converting platform rectangles,
 * transforms, colours and modes on the way. A call reaches its list through the state it is given,
 * makes sure contents exist before anything is put on their heap, and then records or changes the
 * state. Where a recorder is installed, many calls are also written to an XML description that
 * travels with the contents. Layers are begun, drawn into, and then ended by drawing or clipping
 * with them, either on the list's own save stack or through a separate state handed to the caller.
 */
#include "displaylist/List.h"

#include "animation/Sequencer.h"
#include "base/Precondition.h"
#include "color/EnumConverters.h"
#include "displaylist/Layer.h"
#include "displaylist/ShapeData.h"
#include "displaylist/XMLDisplayList.h"
#include "displaylist/fills/FillObject.h"
#include "displaylist/items/GenericClip.h"
#include "displaylist/items/ItemFactory.h"
#include "displaylist/styles/ColorFunctions.h"
#include "displaylist/styles/EffectStyles.h"
#include "displaylist/styles/FilterStyle.h"
#include "displaylist/styles/ShadowStyle.h"
#include "geometry/PlatformGeometry.h"
#include "recorder/Recorder.h"
#include "xml/XMLDocument.h"

#include <cfloat>
#include <cmath>
#include <variant>

namespace QX::DisplayList {

namespace {

using XMLRecorder = XML::DisplayList;

GXRect platform_rect(const Rect& r) { return GXRect{{r.origin.x, r.origin.y}, {r.size.x, r.size.y}}; }
AffineTransform engine_transform(const GXAffineTransform& m) { return {m.a, m.b, m.c, m.d, m.tx, m.ty}; }

// The public layer flags are the engine's own low bits, up to the tone-map layer, and the
// public bit that asks the layer to be ignored by its parent's backdrop reading.
constexpr uint32_t public_layer_flags = Layer::ignored_by_needs_bg - 1;
// Equal to the engine's bit but just outside the mask above, which is 0x80 - 1 = 0x7f, so the
// translation below has to carry it over itself.
constexpr uint32_t public_layer_ignored_by_needs_bg = Layer::ignored_by_needs_bg;

// Public layer flags: linear wins over non-linear, only-metadata layers never read the
// backdrop of their parent, and nothing above the public bits passes.
uint32_t engine_layer_flags(uint32_t flags) {
    // Flags 0x12c (root, only-metadata, non-linear, linear) are masked to 0x2c, lose non-linear to
    // give 0x24, and gain the ignored bit to give 0xa4. The root bit can never come in from a
    // caller.
    uint32_t engine = flags & public_layer_flags;
    if (engine & Layer::linear) engine &= ~uint32_t(Layer::non_linear);
    if (flags & (Layer::only_metadata | public_layer_ignored_by_needs_bg)) engine |= Layer::ignored_by_needs_bg;
    return engine;
}

void check_same_list(const State& a, const State& b) {
    // A layer lives in the contents of the list it was begun on, so ending it through a state of
    // another list would mix two recordings.
    if (a.owner != b.owner) precondition_failure("display list mismatch");
}

// Ends the layer that the layer state draws into and recycles the state.
Layer* end_layer(State& state, State& layer) {
    List& list = List::of(state);
    list.ensure_contents();
    check_same_list(state, layer);
    Layer* ended = list.builder->end_layer(layer);
    // The layer state must not be used after this. It was never counted in active_states, so the
    // count stays as it is; destroy_state is not for these states.
    list.builder->delete_state(&layer);
    return ended;
}

} // namespace

List::List(bool optimize) : profile(optimize ? 1 : 0) {
    builder.emplace();
    builder->set_optimized(optimize);
    // check_same_list compares owners, so a base state has to be tied to its list again whenever
    // the builder is replaced or its contents are moved out.
    builder->base_state().owner = this;
    start_description();
}

List::~List() {
    // States from init_state belong to the builder, which goes away with the list, so each must
    // have been given to destroy_state by now.
    if (active_states != 0) precondition_failure("not all states were destroyed");
    if (attribute_value) DKRelease(attribute_value);
}

// The choice is made once per recording: a recorder installed later has no effect on a list until
// its next clear or move_contents.
void List::start_description() { xml = Recorder::settings().installed ? std::make_shared<XML::Document>() : nullptr; }

void List::set_profile(uint32_t value) {
    const Contents* contents = builder->contents();
    // Tested before the comparison below, so a list with content fails even when the profile would
    // not change.
    if (contents && !contents->root.empty()) precondition_failure("may only set profile of empty display lists");
    if (value == profile) return;
    profile = value;
    // Any profile other than 0 turns optimisation on.
    builder->set_optimized(value != 0);
}

void List::set_linear_colors(bool linear) {
    State& base = builder->state();
    // An unset default counts as sRGB. Switching linear on and off again therefore leaves an
    // explicit space behind, not an unset one.
    const ColorSpace space = base.default_color_space.value_or(srgb_space);
    base.default_color_space = linear ? space.linear_form() : space.srgb_curve_form();
}

void List::clear() {
    clear_caches();
    builder.emplace();
    builder->base_state().owner = this;
    start_description();
}

void List::save() {
    builder->save();
    if (xml) XMLRecorder::save(*xml);
}

void List::restore() {
    builder->restore();
    if (xml) XMLRecorder::restore(*xml);
}

void List::begin_layer(uint32_t flags) {
    ensure_contents();
    // The saved layer state becomes the current one, so what is drawn next goes into the layer
    // until end_current_layer. The description gets the public flags, not the translated ones.
    builder->save(*builder->begin_layer(state(), engine_layer_flags(flags)));
    if (xml) XMLRecorder::begin_layer(*xml, &state(), flags);
}

Layer* List::end_current_layer() {
    // The layer is ended while its state is still current. The restore then brings back the
    // parent's state, which the callers draw or clip in, so they must call this first.
    Layer* layer = builder->end_layer(state());
    builder->restore(true);
    return layer;
}

void List::draw_layer(float alpha, QXBlendMode mode) {
    Layer* layer = end_current_layer();
    builder->draw_layer(layer, state(), alpha, qx_blend_mode(mode));
    if (xml) XMLRecorder::draw_layer(*xml, alpha, mode);
}

void List::clip_layer(float alpha, QXClipMode mode) {
    Layer* layer = end_current_layer();
    builder->clip_layer(layer, state(), alpha, qx_clip_mode(mode));
    if (xml) XMLRecorder::clip_layer(*xml, alpha, qx_clip_mode(mode) == ClipMode::inverse ? 1 : 0);
}

const AnimationSequencer* List::layer_sequencer() {
    // Asking does not create contents, unlike setting.
    if (!builder->contents()) return nullptr;
    return builder->current_layer(state())->sequencer;
}

void List::set_layer_sequencer(const AnimationSequencer* sequencer) {
    ensure_contents();
    Layer* layer = builder->current_layer(state());
    // Checked before the profile, so the mistake is fatal in an optimised list too, although such
    // a list ignores sequencers.
    if (layer->flags & Layer::root) precondition_failure("root layer may not have an animation sequencer");
    if (builder->optimized()) return;
    // The sequencer is copied into the contents, so the caller keeps its own; null removes the
    // layer's.
    layer->sequencer = sequencer ? builder->contents()->heap.emplace<AnimationSequencer>(*sequencer) : nullptr;
}

void List::set_device_scale(double scale) {
    if (scale == device_scale) return;
    device_scale = scale;
    if (xml) XMLRecorder::device_scale(*xml, scale);
}

GXRect List::content_rect() const {
    const Rect& crop = builder->base_layer_crop();
    // The order decides mixed cases: a crop FLT_MAX wide and 0 high is reported as infinite, not
    // null. The absolute value lets negative sizes count as well.
    if (std::fabs(crop.size.x) >= FLT_MAX || std::fabs(crop.size.y) >= FLT_MAX) return infinite_gx_rect();
    if (crop.size.x == 0 || crop.size.y == 0) return GXRect::null();
    return platform_rect(crop);
}

void List::set_content_rect(GXRect rect) {
    builder->set_crop(
        Rect(float(rect.origin.x), float(rect.origin.y), float(rect.size.width), float(rect.size.height)));
}

void List::clear_caches() { builder->clear_caches(); }

void List::draw_in_state(State& state, float alpha) {
    clear_caches();
    List& target = List::of(state);
    target.ensure_contents();
    const Contents* recorded = builder->measured_contents();
    // With nothing recorded the target is left without a new item, though its contents now exist.
    if (!recorded) return;
    target.builder->draw(*recorded, state, alpha);
    // Needs a description on both sides; a source without one is still drawn but not described.
    if (target.xml && xml) XMLRecorder::draw_list(*target.xml, &state, *xml, alpha);
}

Contents* List::move_contents() {
    Contents* moved = builder->move_contents();
    builder->base_state().owner = this;
    // Hand the description over before a new one is started, or the contents would get the empty
    // one. If there were no contents, the old description is dropped.
    if (moved) moved->xml_document = xml;
    start_description();
    return moved;
}

State& init_state(State& state) {
    List& list = List::of(state);
    list.ensure_contents();
    State* copy = list.builder->copy_state(state);
    // Balanced by destroy_state; the list's destructor insists on a count of 0.
    ++list.active_states;
    if (list.xml) XMLRecorder::copy_state(*list.xml, &state, copy);
    return *copy;
}

void destroy_state(State& state) {
    List& list = List::of(state);
    // Stops the count from dropping below zero when a state is destroyed that init_state did not
    // make.
    if (list.active_states == 0) precondition_failure("invalid state delete");
    if (list.xml) XMLRecorder::destroy_state(*list.xml, &state);
    list.builder->delete_state(&state);
    --list.active_states;
}

void assign_state(State& state, const State& source) {
    check_same_list(state, source);
    state = source;
}

State& begin_layer(State& state, uint32_t flags) {
    List& list = List::of(state);
    list.ensure_contents();
    Builder::LayerState* layer = list.builder->begin_layer(state, engine_layer_flags(flags));
    // Unlike List::begin_layer this leaves the current state alone: the parent state stays usable,
    // and the new one draws into the layer until draw_layer or clip_layer takes it back.
    State* layer_state = list.builder->copy_state(*layer, state);
    if (list.xml) {
        XMLRecorder::begin_layer(*list.xml, &state, flags);
        XMLRecorder::copy_state(*list.xml, &state, layer_state);
    }
    return *layer_state;
}

void draw_layer(State& state, State& layer, float alpha, QXBlendMode mode) {
    // The layer is ended while the arguments are evaluated, before the parent draws it. The
    // caller's layer state is gone afterwards.
    List::of(state).builder->draw_layer(end_layer(state, layer), state, alpha, qx_blend_mode(mode));
    if (auto* xml = description(state)) XMLRecorder::draw_layer(*xml, alpha, mode);
}

void clip_layer(State& state, State& layer, float alpha, QXClipMode mode) {
    List::of(state).builder->clip_layer(end_layer(state, layer), state, alpha, qx_clip_mode(mode));
    if (auto* xml = description(state))
        XMLRecorder::clip_layer(*xml, alpha, qx_clip_mode(mode) == ClipMode::inverse ? 1 : 0);
}

GXAffineTransform ctm(const State& state) {
    const AffineTransform& m = state.ctm;
    return GXAffineTransform{m.a, m.b, m.c, m.d, m.tx, m.ty};
}

void set_ctm(State& state, const GXAffineTransform& transform) { state.set_ctm(engine_transform(transform)); }

void concat_ctm(State& state, const GXAffineTransform& transform) {
    state.concat(engine_transform(transform));
    if (auto* xml = description(state)) XMLRecorder::concat_ctm(*xml, &state, engine_transform(transform));
}

GXRect device_clip_bounding_box(State& state) {
    const GXRect null_rect{{INFINITY, INFINITY}, {0, 0}};
    Rect r = state.clip_bounds();
    if (r.is_empty()) return null_rect;
    const Rect crop = *List::of(state).builder->crop_bounds(state);
    // The crop is mapped through the current transform to meet the clip bounds in device space. An
    // infinite crop removes nothing and is left out. Emptiness is tested again because the two may
    // not overlap.
    if (!crop.is_infinite()) r.intersect(crop * state.ctm);
    if (r.is_empty()) return null_rect;
    return platform_rect(r);
}

QXColorSpace default_color_space(const State& state) {
    const auto& space = state.default_color_space;
    return space ? qx_color_space(std::optional<ColorSpaceByte>(space->value)) : 0;
}

void set_default_color_space(State& state, QXColorSpace space) {
    const auto byte = qx_color_space(space);
    // A value that names no space clears the default instead of keeping the previous one.
    state.default_color_space = byte ? std::optional<ColorSpace>(ColorSpace(*byte)) : std::nullopt;
}

void set_target_headroom(State& state, float headroom) {
    // Compared with the stored half: 2 is exact, so a repeat is skipped, while 1.1 is held as
    // about 1.0996 and is set and described again.
    if (headroom == float(state.target_headroom)) return;
    state.target_headroom = half(headroom);
    if (auto* xml = description(state)) XMLRecorder::set_target_headroom(*xml, &state, headroom);
}

void draw_shape(State& state, const Shape& shape, const FillObject& fill, float alpha, QXBlendMode public_mode) {
    List& list = List::of(state);
    list.ensure_contents();
    if (auto* xml = list.xml.get()) {
        std::visit(
            [&](const auto& coverage) {
                // Coverages without an XML form (strokes of a path) are drawn unrecorded.
                if constexpr (requires {
                                  XMLRecorder::draw_shape(*xml, &state, coverage, fill.data, alpha, public_mode);
                              }) {
                    XMLRecorder::draw_shape(*xml, &state, coverage, fill.data, alpha, public_mode);
                }
            },
            shape.data.coverage);
    }
    const BlendMode mode = qx_blend_mode(public_mode);
    Builder& builder = *list.builder;
    // The description above already has the shape, even if it is dropped here. Blend modes that
    // cannot discard transparent source keep it, since drawing nothing still changes what lies
    // below.
    if (builder.optimized() && (alpha == 0 || fill.data.is_clear()) && may_discard_alpha(mode)) return;
    Heap& heap = builder.contents()->heap;
    // The transform is copied to the heap because the item outlives the state's present one.
    ItemFactory factory{heap, state.copy_ctm(heap), alpha, mode, state.default_color_space};
    factory.target_headroom = state.target_headroom;
    factory.fill = &fill.data;
    factory.cull = builder.culling_bounds(state);
    factory.optimized = builder.optimized();
    std::visit(
        [&](const auto& coverage) {
            // Other coverages make no item, so the result stays null and nothing is drawn.
            if constexpr (draws_as_generic_item<std::decay_t<decltype(coverage)>>) factory(coverage);
        },
        shape.data.coverage);
    if (factory.result) builder.draw(factory.result, state);
}

void clip_shape(State& state, const Shape& shape, float alpha, QXClipMode mode) {
    const bool inverse = qx_clip_mode(mode) == ClipMode::inverse;
    List& list = List::of(state);
    list.ensure_contents();
    if (auto* xml = list.xml.get()) {
        std::visit(
            [&](const auto& coverage) {
                if constexpr (requires { XMLRecorder::clip_shape(*xml, &state, coverage, alpha, inverse); }) {
                    XMLRecorder::clip_shape(*xml, &state, coverage, alpha, inverse);
                }
            },
            shape.data.coverage);
    }
    Heap& heap = list.builder->contents()->heap;
    ClipFactory factory{heap, alpha, qx_clip_mode(mode), state.copy_ctm(heap), list.builder->optimized()};
    std::visit(
        [&](const auto& coverage) {
            if constexpr (draws_as_generic_item<std::decay_t<decltype(coverage)>>) factory(coverage);
        },
        shape.data.coverage);
    // The clip affects later drawing through this state and draws nothing itself. Zero alpha gets
    // no early return as in draw_shape, because a clip that lets nothing through still matters.
    if (factory.clip) state.push(*list.builder, factory.clip);
}

void set_attribute(State& state, DKTypeRef value, QXDisplayListAttribute attribute) {
    List& list = List::of(state);
    list.ensure_contents();
    switch (attribute) {
    case 0: {
        // NaN stands for no number: a null value or one of another type reaches the state as NaN,
        // not as 0.
        double number = NAN;
        if (value && DKGetTypeID(value) == DKNumberGetTypeID())
            DKNumberGetDouble(static_cast<DKNumberRef>(value), &number);
        state.set_numeric_value(float(number));
        break;
    }
    case 1:
        // No object of the runtime is a shaped line, so whatever is given carries no glyphs.
        state.set_text_run(nullptr, 0, 0, *list.builder);
        break;
    default: break;
    }
}

Fill::Color style_color(const State& state, QXColor color, QXColorSpace space, float headroom) {
    std::optional<ColorSpace> resolved = state.default_color_space;
    // A space named by the caller wins over the state's default; with neither, the colour stays
    // without one. The target headroom comes from the state, the colour's own from the caller.
    if (const auto named = qx_color_space(space)) resolved = ColorSpace(*named);
    return Fill::Color{half(color.red), half(color.green),     half(color.blue), half(color.alpha),
                       half(headroom),  state.target_headroom, resolved};
}

void add_shadow_style(State& state, const QXDisplayListShadow& shadow) {
    List& list = List::of(state);
    list.ensure_contents();
    // Flag bits the style does not know are masked off for the item, while the description gets
    // the shadow as the caller gave it.
    state.add_shadow(*list.builder, float(shadow.radius), shadow.midpoint,
                     {float(shadow.offset.width), float(shadow.offset.height)},
                     style_color(state, shadow.color, shadow.colorSpace, shadow.colorHeadroom),
                     qx_blend_mode(shadow.blendMode), shadow.flags & ShadowStyle::all_flags);
    if (auto* xml = list.xml.get()) XMLRecorder::add_shadow_style(*xml, &state, shadow);
}

void add_luminance_to_alpha_filter(State& state, uint32_t flags) {
    List& list = List::of(state);
    list.ensure_contents();
    state.add_color_style(*list.builder, ColorStyle::LuminanceToAlpha(), flags);
    if (auto* xml = list.xml.get()) XMLRecorder::add_luminance_to_alpha_filter(*xml, &state, flags);
}

} // namespace QX::DisplayList
