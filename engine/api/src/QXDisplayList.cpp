#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXXMLRecorder.h>

#include "ContentsRendering.h"
#include "DrawingStateAccess.h"
#include "QXFillObject.h"
#include "QXShapeObject.h"
#include "QXTransitionObject.h"
#include "base/Precondition.h"
#include "base/SexpString.h"
#include "color/EnumConverters.h"
#include "context2d/ContextDelegate.h"
#include "context2d/ContextGeometry.h"
#include "displaylist/Builder.h"
#include "displaylist/Contents.h"
#include "displaylist/Layer.h"
#include "displaylist/items/GenericClip.h"
#include "displaylist/items/ItemFactory.h"
#include "displaylist/styles/PredicateStyles.h"
#include "recorder/Recorder.h"
#include "recorder/XMLDisplayList.h"
#include "xml/XMLDocument.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>

using QX::DisplayList::Builder;
using QX::DisplayList::Contents;
using QX::DisplayList::Layer;
using QX::DisplayList::State;

struct QXDisplayList {
    std::optional<Builder> builder;
    uint32_t active_states = 0;
    uint32_t profile = 0;
    std::shared_ptr<QX::XML::Document> xml;     // while the recorder is installed
    DKTypeRef attribute_value = nullptr;        // the last attribute handed out
    QXTransitionRef transition_value = nullptr; // the last transition handed out
    double device_scale = 1;
    QXDisplayListStyleHandler style_handler;
    // Recording 2-D contexts begun on the list's states, most recent last.
    std::vector<QX::ContextDelegate::Pair> contexts;

    explicit QXDisplayList(bool optimize) : profile(optimize ? 1 : 0) {
        builder.emplace();
        builder->set_optimized(optimize);
        builder->base_state().owner = this;
        start_xml();
    }
    void start_xml() { xml = QX::Recorder::settings().installed ? std::make_shared<QX::XML::Document>() : nullptr; }
    ~QXDisplayList() {
        if (active_states != 0) QX::precondition_failure("not all states were destroyed");
        if (attribute_value) DKRelease(attribute_value);
        QXTransitionRelease(transition_value);
    }
    void ensure_contents() {
        if (!builder->contents()) builder->reset_contents();
    }
};

namespace {

State& state_of(QXDrawingStateRef ref) { return *reinterpret_cast<State*>(ref); }
QXDrawingStateRef ref_of(State& state) { return reinterpret_cast<QXDrawingStateRef>(&state); }
QXDisplayList& list_of(QXDrawingStateRef ref) { return *static_cast<QXDisplayList*>(state_of(ref).owner); }
Contents& contents_of(QXDisplayListContentsRef ref) { return *reinterpret_cast<Contents*>(ref); }
QX::XML::Document* xml_of(QXDrawingStateRef ref) { return list_of(ref).xml.get(); }
using XMLRecorder = QX::XML::DisplayList;

GXRect platform_rect(const QX::Rect& r) { return GXRect{{r.origin.x, r.origin.y}, {r.size.x, r.size.y}}; }
QX::AffineTransform engine_transform(const GXAffineTransform& m) { return {m.a, m.b, m.c, m.d, m.tx, m.ty}; }

// Public layer flags: linear wins over non-linear, only-metadata layers never read the
// backdrop of their parent, and nothing above the public bits passes.
uint32_t engine_layer_flags(uint32_t flags) {
    uint32_t engine = flags & 0x7f;
    if (engine & Layer::linear) engine &= ~uint32_t(Layer::non_linear);
    if (flags & (0x20 | 0x80)) engine |= Layer::ignored_by_needs_bg;
    return engine;
}

void check_same_list(QXDrawingStateRef a, QXDrawingStateRef b) {
    if (state_of(a).owner != state_of(b).owner) QX::precondition_failure("display list mismatch");
}

// Ends the layer that the layer state draws into and recycles the state.
Layer* end_layer(QXDrawingStateRef state, QXDrawingStateRef layer) {
    QXDisplayList& list = list_of(state);
    list.ensure_contents();
    check_same_list(state, layer);
    Layer* ended = list.builder->end_layer(state_of(layer));
    list.builder->delete_state(&state_of(layer));
    return ended;
}

} // namespace

QX::DisplayList::Builder& QX::recording_builder(QXDrawingStateRef state) {
    QXDisplayList& list = list_of(state);
    list.ensure_contents();
    return *list.builder;
}

State& QX::drawing_state(QXDrawingStateRef state) { return state_of(state); }

QX::XML::Document* QX::recording_document(QXDrawingStateRef state) { return xml_of(state); }

extern "C" {

QXDisplayListRef QXDisplayListCreate(bool optimize) { return new QXDisplayList(optimize); }

void QXDisplayListRelease(QXDisplayListRef list) { delete list; }

QXDrawingStateRef QXDisplayListGetState(QXDisplayListRef list) { return ref_of(list->builder->state()); }

void QXDisplayListSetProfile(QXDisplayListRef list, uint32_t profile) {
    const Contents* contents = list->builder->contents();
    if (contents && !contents->root.empty()) QX::precondition_failure("may only set profile of empty display lists");
    if (profile == list->profile) return;
    list->profile = profile;
    list->builder->set_optimized(profile != 0);
}

uint32_t QXDisplayListGetProfile(QXDisplayListRef list) { return list->profile; }

void QXDisplayListSetLinearColors(QXDisplayListRef list, bool linear) {
    State& state = list->builder->state();
    const uint8_t id = state.default_color_space ? state.default_color_space->value & 0x0f : 1;
    state.default_color_space = QX::ColorSpace(static_cast<uint8_t>(linear ? id : id | 0x10));
}

void QXDisplayListClear(QXDisplayListRef list) {
    QXDisplayListClearCaches(list);
    list->builder.emplace();
    list->builder->base_state().owner = list;
    list->start_xml();
}

void QXDisplayListSave(QXDisplayListRef list) {
    list->builder->save();
    if (list->xml) XMLRecorder::save(*list->xml);
}

void QXDisplayListRestore(QXDisplayListRef list) {
    list->builder->restore();
    if (list->xml) XMLRecorder::restore(*list->xml);
}

double QXDisplayListGetDeviceScale(QXDisplayListRef list) { return list->device_scale; }

void QXDisplayListSetDeviceScale(QXDisplayListRef list, double scale) {
    if (scale == list->device_scale) return;
    list->device_scale = scale;
    if (list->xml) XMLRecorder::device_scale(*list->xml, scale);
}

GXRect QXDisplayListGetContentRect(QXDisplayListRef list) {
    const QX::Rect& crop = list->builder->base_layer_crop();
    if (std::fabs(crop.size.x) >= FLT_MAX || std::fabs(crop.size.y) >= FLT_MAX) return QX::infinite_gx_rect();
    if (crop.size.x == 0 || crop.size.y == 0) return GXRect::null();
    return platform_rect(crop);
}

void QXDisplayListSetContentRect(QXDisplayListRef list, GXRect rect) {
    list->builder->set_crop(
        QX::Rect(float(rect.origin.x), float(rect.origin.y), float(rect.size.width), float(rect.size.height)));
}

void QXDisplayListClearCaches(QXDisplayListRef list) {
    list->contexts.shrink_to_fit();
    list->builder->clear_caches();
}

void QXDisplayListDrawInState(QXDisplayListRef list, QXDrawingStateRef state, float alpha) {
    QXDisplayListClearCaches(list);
    QXDisplayList& target = list_of(state);
    target.ensure_contents();
    const Contents* contents = list->builder->contents();
    if (!contents) return;
    target.builder->draw(*contents, state_of(state), alpha);
    if (target.xml && list->xml) XMLRecorder::draw_list(*target.xml, &state_of(state), *list->xml, alpha);
}

void QXDisplayListRenderInContext(QXDisplayListRef list, QXContext2D& context,
                                  const QXDisplayListRenderOptions* options) {
    QXDisplayListClearCaches(list);
    const Contents* contents = list->builder->contents();
    if (!contents) return;
    QX::render_contents(context, options, *contents, list->xml.get());
    QXXMLRecorderMarkGXFrame(reinterpret_cast<QXDisplayListContentsRef>(const_cast<Contents*>(contents)), context);
}

QXContext2D* QXDisplayListBeginGXContext(QXDisplayListRef list, float alpha, uint32_t flags) {
    return QXDrawingStateBeginGXContext(ref_of(list->builder->state()), alpha, flags);
}

QXContext2D* QXDisplayListBeginGXContextWithAlpha(QXDisplayListRef list, float alpha) {
    return QXDisplayListBeginGXContext(list, alpha, 0);
}

void QXDisplayListEndGXContext(QXDisplayListRef list) { QXDrawingStateEndGXContext(ref_of(list->builder->state())); }

QXDisplayListContentsRef QXDisplayListMoveContents(QXDisplayListRef list) {
    Contents* moved = list->builder->move_contents();
    list->builder->base_state().owner = list;
    if (moved) moved->xml_document = list->xml;
    list->start_xml();
    return reinterpret_cast<QXDisplayListContentsRef>(moved);
}

void QXDisplayListContentsRelease(QXDisplayListContentsRef contents) {
    if (contents) contents_of(contents).release();
}

GXRect QXDisplayListContentsGetBounds(QXDisplayListContentsRef contents) {
    return platform_rect(contents_of(contents).root.bounds());
}

char* QXDisplayListContentsCopyDescription(QXDisplayListContentsRef contents) {
    QX::SexpString sexp;
    contents_of(contents).print(sexp);
    return strdup(sexp.text().c_str());
}

QXDisplayListRef QXDrawingStateGetDisplayList(QXDrawingStateRef state) { return &list_of(state); }

QXDrawingStateRef QXDrawingStateInit(QXDrawingStateRef state) {
    QXDisplayList& list = list_of(state);
    list.ensure_contents();
    State* copy = list.builder->copy_state(state_of(state));
    ++list.active_states;
    if (list.xml) XMLRecorder::copy_state(*list.xml, &state_of(state), copy);
    return ref_of(*copy);
}

void QXDrawingStateDestroy(QXDrawingStateRef state) {
    QXDisplayList& list = list_of(state);
    if (list.active_states == 0) QX::precondition_failure("invalid state delete");
    if (list.xml) XMLRecorder::destroy_state(*list.xml, &state_of(state));
    list.builder->delete_state(&state_of(state));
    --list.active_states;
}

void QXDrawingStateAssign(QXDrawingStateRef state, QXDrawingStateRef source) {
    check_same_list(state, source);
    state_of(state) = state_of(source);
}

QXDrawingStateRef QXDrawingStateBeginLayer(QXDrawingStateRef state, uint32_t flags) {
    QXDisplayList& list = list_of(state);
    list.ensure_contents();
    Builder::LayerState* layer = list.builder->begin_layer(state_of(state), engine_layer_flags(flags));
    State* layer_state = list.builder->copy_state(*layer, state_of(state));
    if (list.xml) {
        XMLRecorder::begin_layer(*list.xml, &state_of(state), flags);
        XMLRecorder::copy_state(*list.xml, &state_of(state), layer_state);
    }
    return ref_of(*layer_state);
}

void QXDrawingStateDrawLayer(QXDrawingStateRef state, QXDrawingStateRef layer, float alpha, QXBlendMode mode) {
    list_of(state).builder->draw_layer(end_layer(state, layer), state_of(state), alpha, qx_blend_mode(mode));
    if (auto* xml = xml_of(state)) XMLRecorder::draw_layer(*xml, alpha, mode);
}

void QXDrawingStateClipLayer(QXDrawingStateRef state, QXDrawingStateRef layer, float alpha, QXClipMode mode) {
    list_of(state).builder->clip_layer(end_layer(state, layer), state_of(state), alpha, qx_clip_mode(mode));
    if (auto* xml = xml_of(state)) XMLRecorder::clip_layer(*xml, alpha, mode == 1 ? 1 : 0);
}

GXAffineTransform QXDrawingStateGetCTM(QXDrawingStateRef state) {
    const QX::AffineTransform& m = state_of(state).ctm;
    return GXAffineTransform{m.a, m.b, m.c, m.d, m.tx, m.ty};
}

void QXDrawingStateSetCTM(QXDrawingStateRef state, const GXAffineTransform* transform) {
    state_of(state).set_ctm(engine_transform(*transform));
}

void QXDrawingStateConcatCTM(QXDrawingStateRef state, const GXAffineTransform* transform) {
    state_of(state).concat(engine_transform(*transform));
    if (auto* xml = xml_of(state)) XMLRecorder::concat_ctm(*xml, &state_of(state), engine_transform(*transform));
}

void QXDrawingStateScaleCTM(QXDrawingStateRef state, double sx, double sy) {
    state_of(state).scale(sx, sy);
    if (auto* xml = xml_of(state)) XMLRecorder::scale_ctm(*xml, &state_of(state), sx, sy);
}

void QXDrawingStateTranslateCTM(QXDrawingStateRef state, double tx, double ty) {
    state_of(state).translate(tx, ty);
    if (auto* xml = xml_of(state)) XMLRecorder::translate_ctm(*xml, &state_of(state), tx, ty);
}

void QXDrawingStateRotateCTM(QXDrawingStateRef state, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    state_of(state).concat(QX::AffineTransform{c, s, -s, c, 0, 0});
    if (auto* xml = xml_of(state)) XMLRecorder::rotate_ctm(*xml, &state_of(state), angle);
}

GXRect QXDrawingStateGetClipBoundingBox(QXDrawingStateRef ref) {
    State& state = state_of(ref);
    QXDisplayList& list = list_of(ref);
    const GXRect null_rect{{INFINITY, INFINITY}, {0, 0}};
    QX::Rect r = state.clip_bounds();
    if (r.is_empty()) return null_rect;
    if (!r.is_infinite()) {
        QX::AffineTransform inverse = state.ctm;
        if (!inverse.invert()) inverse = state.ctm;
        r = r * inverse;
    }
    const QX::Rect crop = *list.builder->crop_bounds(state);
    if (!crop.is_infinite()) r.intersect(crop);
    if (r.is_empty()) return null_rect;
    return platform_rect(r);
}

GXRect QXDrawingStateGetDeviceClipBoundingBox(QXDrawingStateRef ref) {
    State& state = state_of(ref);
    const GXRect null_rect{{INFINITY, INFINITY}, {0, 0}};
    QX::Rect r = state.clip_bounds();
    if (r.is_empty()) return null_rect;
    const QX::Rect crop = *list_of(ref).builder->crop_bounds(state);
    if (!crop.is_infinite()) r.intersect(crop * state.ctm);
    if (r.is_empty()) return null_rect;
    return platform_rect(r);
}

uint32_t QXDrawingStateGetIdentifier(QXDrawingStateRef state) { return state_of(state).identity.identifier; }

QXIdentifierNamespace QXDrawingStateGetIdentifierNamespace2(QXDrawingStateRef state) {
    QXIdentifierNamespace ns;
    std::memcpy(ns.bytes, state_of(state).identity.ns.bytes, 16);
    return ns;
}

void QXDrawingStateSetIdentifier2(QXDrawingStateRef ref, uint32_t identifier, const uint8_t uuid[16]) {
    State& state = state_of(ref);
    QX::Identity identity{identifier, state.identity.ns};
    QX::UUID given;
    if (uuid) std::memcpy(given.bytes, uuid, 16);
    if (!given.is_null()) identity.ns = given;
    if (identity == state.identity) return;
    list_of(ref).ensure_contents();
    if (auto* xml = xml_of(ref)) XMLRecorder::set_identity(*xml, &state, state.identity, identity);
    state.set_identity(identity);
}

QXColorSpace QXDrawingStateGetDefaultColorSpace(QXDrawingStateRef state) {
    const auto& space = state_of(state).default_color_space;
    return space ? qx_color_space(std::optional<QX::ColorSpaceByte>(space->value)) : 0;
}

void QXDrawingStateSetDefaultColorSpace(QXDrawingStateRef state, QXColorSpace space) {
    const auto byte = qx_color_space(space);
    state_of(state).default_color_space = byte ? std::optional<QX::ColorSpace>(QX::ColorSpace(*byte)) : std::nullopt;
}

bool QXDrawingStateHasLinearColors(QXDrawingStateRef state) {
    const auto& space = state_of(state).default_color_space;
    return space && (space->value & 0xf0) == 0;
}

float QXDrawingStateGetTargetHeadroom(QXDrawingStateRef state) { return state_of(state).target_headroom; }

void QXDrawingStateSetTargetHeadroom(QXDrawingStateRef state, float headroom) {
    if (headroom == float(state_of(state).target_headroom)) return;
    state_of(state).target_headroom = QX::half(headroom);
    if (auto* xml = xml_of(state)) XMLRecorder::set_target_headroom(*xml, &state_of(state), headroom);
}

void QXDrawingStateAddContentHeadroom(QXDrawingStateRef state, float headroom) {
    if (!(headroom > 0)) return;
    list_of(state).ensure_contents();
    list_of(state).builder->add_content_headroom(state_of(state), headroom);
    if (auto* xml = xml_of(state)) XMLRecorder::add_content_headroom(*xml, &state_of(state), headroom);
}

void QXDrawingStateDrawShape(QXDrawingStateRef ref, QXShapeRef shape, QXFillRef fill, float alpha,
                             QXBlendMode public_mode) {
    QXDisplayList& list = list_of(ref);
    list.ensure_contents();
    if (!shape || !fill) return;
    if (auto* xml = list.xml.get()) {
        std::visit(
            [&](const auto& coverage) {
                // Coverages without an XML form (strokes of a path) are drawn unrecorded.
                if constexpr (requires {
                                  XMLRecorder::draw_shape(*xml, &state_of(ref), coverage, fill->data, alpha,
                                                          public_mode);
                              }) {
                    XMLRecorder::draw_shape(*xml, &state_of(ref), coverage, fill->data, alpha, public_mode);
                }
            },
            shape->shape.data.coverage);
    }
    const QX::BlendMode mode = qx_blend_mode(public_mode);
    Builder& builder = *list.builder;
    if (builder.optimized() && (alpha == 0 || QXFillIsClear(fill)) && QX::may_discard_alpha(mode)) return;
    State& state = state_of(ref);
    QX::Heap& heap = builder.contents()->heap;
    QX::DisplayList::ItemFactory factory{heap, state.copy_ctm(heap), alpha, mode, state.default_color_space};
    factory.target_headroom = state.target_headroom;
    factory.fill = &fill->data;
    factory.cull = builder.culling_bounds(state);
    factory.optimized = builder.optimized();
    std::visit(
        [&](const auto& coverage) {
            if constexpr (QX::draws_as_generic_item<std::decay_t<decltype(coverage)>>) factory(coverage);
        },
        shape->shape.data.coverage);
    if (factory.result) builder.draw(factory.result, state);
}

void QXDrawingStateClipShape2(QXDrawingStateRef ref, QXShapeRef shape, float alpha, QXClipMode mode) {
    QXDisplayList& list = list_of(ref);
    list.ensure_contents();
    if (!shape) return;
    State& state = state_of(ref);
    if (auto* xml = list.xml.get()) {
        std::visit(
            [&](const auto& coverage) {
                if constexpr (requires { XMLRecorder::clip_shape(*xml, &state, coverage, alpha, mode == 1); }) {
                    XMLRecorder::clip_shape(*xml, &state, coverage, alpha, mode == 1);
                }
            },
            shape->shape.data.coverage);
    }
    QX::Heap& heap = list.builder->contents()->heap;
    QX::DisplayList::ClipFactory factory{heap, alpha, qx_clip_mode(mode), state.copy_ctm(heap),
                                         list.builder->optimized()};
    std::visit(
        [&](const auto& coverage) {
            if constexpr (QX::draws_as_generic_item<std::decay_t<decltype(coverage)>>) factory(coverage);
        },
        shape->shape.data.coverage);
    if (factory.clip) state.push(*list.builder, factory.clip);
}

void QXDrawingStateClipShape(QXDrawingStateRef state, QXShapeRef shape, QXClipMode mode) {
    QXDrawingStateClipShape2(state, shape, 1.0f, mode);
}

void QXDrawingStateDrawDisplayList2(QXDrawingStateRef state, QXDisplayListContentsRef contents, float alpha) {
    if (!contents) return;
    list_of(state).builder->draw(contents_of(contents), state_of(state), alpha);
    if (auto* xml = xml_of(state); xml && contents_of(contents).xml_document)
        XMLRecorder::draw_list(*xml, &state_of(state), *contents_of(contents).xml_document, alpha);
}

void QXDrawingStateDrawDisplayList(QXDrawingStateRef state, QXDisplayListContentsRef contents) {
    QXDrawingStateDrawDisplayList2(state, contents, 1);
}

void QXDrawingStateDrawFerrane(QXDrawingStateRef ref, GXRect bounds, float alpha, QXBlendMode public_mode,
                               uint32_t flags, QXFerraneRenderFunction render, void* context,
                               void (*release)(void* context)) {
    // The context is the client's until the item lets go of it, also when nothing is drawn.
    std::shared_ptr<void> held(context, [release](void* c) {
        if (release) release(c);
    });
    QXDisplayList& list = list_of(ref);
    list.ensure_contents();
    if (!render) return;
    Builder& builder = *list.builder;
    const QX::BlendMode mode = qx_blend_mode(public_mode);
    if (builder.optimized() && alpha == 0 && QX::may_discard_alpha(mode)) return;
    State& state = state_of(ref);
    const QX::Rect rect(float(bounds.origin.x), float(bounds.origin.y), float(bounds.size.width),
                        float(bounds.size.height));
    if (const QX::Rect* cull = builder.culling_bounds(state); cull && !rect.intersects(*cull)) return;
    builder.draw_custom(
        [render, held](const void* render_state) {
            render(static_cast<const QXFerraneRenderState*>(render_state), held.get());
        },
        flags, rect, state, alpha, mode);
}

QXContext2D* QXDrawingStateBeginGXContext(QXDrawingStateRef state, float alpha, uint32_t flags) {
    QXDisplayList& list = list_of(state);
    QX::ContextDelegate::Pair& pair = list.contexts.emplace_back();
    QX::ContextDelegate::borrow_context(pair);
    pair.recorder->begin(state, alpha, list.device_scale, flags);
    return pair.context.get();
}

void QXDrawingStateEndGXContext(QXDrawingStateRef state) {
    QXDisplayList& list = list_of(state);
    if (list.contexts.empty()) QX::precondition_failure("no active GXContext");
    QX::ContextDelegate::Pair& pair = list.contexts.back();
    pair.recorder->end();
    QX::ContextDelegate::release_context(pair);
    list.contexts.pop_back();
}

QXDrawingStateRef QXDrawingStateFromGXContext(QXContext2D* context, float* alpha, QXBlendMode* mode) {
    if (!context) return nullptr;
    return QX::ContextDelegate::state_ref(*context, alpha, mode);
}

void QXDrawingStateDrawLayerByReference(QXDrawingStateRef state, QXDisplayListContentsRef contents, float alpha,
                                        QXBlendMode mode, uint32_t flags) {
    if (!contents) return;
    QXDisplayList& list = list_of(state);
    list.ensure_contents();
    list.builder->draw_by_reference(&contents_of(contents), state_of(state), alpha, qx_blend_mode(mode), flags);
    if (list.xml && contents_of(contents).xml_document) {
        XMLRecorder::draw_by_reference(*list.xml, &state_of(state), *contents_of(contents).xml_document, alpha, mode,
                                       flags);
    }
}

} // extern "C"

void QXDrawingStateSetAttribute(QXDrawingStateRef ref, DKTypeRef value, QXDisplayListAttribute attribute) {
    QXDisplayList& list = list_of(ref);
    list.ensure_contents();
    State& state = state_of(ref);
    switch (attribute) {
    case 0: {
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

DKTypeRef QXDrawingStateGetAttribute(QXDrawingStateRef ref, QXDisplayListAttribute attribute) {
    State& state = state_of(ref);
    switch (attribute) {
    case 0: {
        // Kept by the display list until the next call, as a borrowed result.
        QXDisplayList& list = list_of(ref);
        if (list.attribute_value) DKRelease(list.attribute_value);
        list.attribute_value = DKNumberCreateWithDouble(double(state.numeric_value()));
        return list.attribute_value;
    }
    case 1: return state.has_text_run() ? kDKBooleanTrue : kDKBooleanFalse;
    default: return nullptr;
    }
}

void QXDisplayListSetGXStyleHandler(QXDisplayListRef list, QXDisplayListStyleHandler handler) {
    list->style_handler = std::move(handler);
}

const QXDisplayListStyleHandler& QXDisplayListGetGXStyleHandler(QXDisplayListRef list) { return list->style_handler; }

// Transitions, animation styles and the identity namespace as a UUID value.

namespace {

// Whether the transition n is to replace c: an implicit one never replaces an active
// explicit one, and setting what is already set changes nothing.
bool replaces(const QX::Transition& n, const QX::Transition* c) {
    if (!n.replaceable) return &n != c;
    if (!c) return true;
    if (!c->active()) return &n != c;
    return c->replaceable && c != &n;
}

QX::UUID engine_uuid(const uint8_t bytes[16]) {
    QX::UUID uuid;
    std::memcpy(uuid.bytes, bytes, 16);
    return uuid;
}

} // namespace

extern "C" {

QXTransitionRef QXDrawingStateCopyTransition(QXDrawingStateRef state) {
    const QX::Transition* transition = state_of(state).transition();
    if (transition && transition->active()) return QX::make_transition_object(*transition);
    return QXTransitionRetain(QXTransitionGetDefault());
}

QXTransitionRef QXDrawingStateGetTransition(QXDrawingStateRef state) {
    QXDisplayList& list = list_of(state);
    QXTransitionRelease(list.transition_value);
    list.transition_value = QXDrawingStateCopyTransition(state);
    return list.transition_value;
}

void QXDrawingStateSetTransition(QXDrawingStateRef ref, QXTransitionRef transition) {
    if (!transition) return;
    State& state = state_of(ref);
    const QX::Transition& n = *transition->transition;
    if (!replaces(n, state.transition())) return;
    state.set_transition(&n);
    list_of(ref).ensure_contents();
    if (auto* xml = xml_of(ref)) XMLRecorder::transition(*xml, &state, n);
}

void QXDrawingStateAddAnimationStyle2(QXDrawingStateRef ref, QXAnimationRef animation, QXIdentifierNamespace identifier,
                                      uint32_t flags) {
    QXDisplayList& list = list_of(ref);
    list.ensure_contents();
    const QX::Animation* engine_animation = animation ? &animation->animation : nullptr;
    const QX::UUID id = engine_uuid(identifier.bytes);
    state_of(ref).add_animation(*list.builder, engine_animation, id, flags);
    if (auto* xml = list.xml.get()) XMLRecorder::add_animation_style(*xml, &state_of(ref), engine_animation, id, flags);
}

void QXDrawingStateAddAnimationStyle(QXDrawingStateRef state, QXAnimationRef animation,
                                     QXIdentifierNamespace identifier) {
    QXDrawingStateAddAnimationStyle2(state, animation, identifier, QX::DisplayList::AnimationStyle::default_flags);
}

} // extern "C"

DKUUID QXDrawingStateGetIdentifierNamespace(QXDrawingStateRef state) {
    DKUUID::Bytes bytes;
    std::memcpy(bytes.data(), state_of(state).identity.ns.bytes, 16);
    return DKUUID(bytes);
}

void QXDrawingStateSetIdentifier(QXDrawingStateRef ref, uint32_t identifier, const DKUUID* ns) {
    State& state = state_of(ref);
    if (ns) {
        QX::Identity identity{identifier, engine_uuid(ns->bytes().data())};
        if (identity == state.identity) return;
        list_of(ref).ensure_contents();
        if (auto* xml = xml_of(ref)) XMLRecorder::set_identity(*xml, &state, state.identity, identity);
        state.set_identity(identity);
        return;
    }
    list_of(ref).ensure_contents();
    if (!xml_of(ref)) {
        state.identity.identifier = identifier;
        return;
    }
    QXDrawingStateSetIdentifier2(ref, identifier, state.identity.ns.bytes);
}
