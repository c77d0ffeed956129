/*
 * Turns the public display list and drawing state calls into calls on the engine's objects. A
 * public reference is the engine object's own address under another type, so conversion costs
 * nothing and checks nothing. A list owns its states, a builder that records into contents, and
 * optionally an XML document; calls that change a state or draw also write an XML entry when that
 * document exists, either here or in the engine function they call. What this interface must
 * remember for a list, its last transition and its open contexts, hangs on the list as an
 * extension.
 */
#include <Vantrel/QXAnimationSequencer.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListContents.h>
#include <Vantrel/QXShape.h>
#include <Vantrel/QXXMLRecorder.h>

#include "DebugSeed.h"
#include "DrawingStateAccess.h"
#include "QXFillObject.h"
#include "QXShapeObject.h"
#include "QXTransitionObject.h"
#include "base/Fonts.h"
#include "base/Precondition.h"
#include "base/SexpString.h"
#include "color/EnumConverters.h"
#include "context2d/ContentsRendering.h"
#include "context2d/ContextDelegate.h"
#include "displaylist/Builder.h"
#include "displaylist/Contents.h"
#include "displaylist/List.h"
#include "displaylist/XMLDisplayList.h"
#include "displaylist/styles/PredicateStyles.h"
#include "xml/XMLDocument.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

using QX::DisplayList::Builder;
using QX::DisplayList::Contents;
using QX::DisplayList::List;
using QX::DisplayList::State;

namespace {

// What the interface keeps with a list: the transition it last handed out and the
// recording 2-D contexts begun on the list's states, most recent last.
struct InterfaceData : List::Extension {
    // Owned here: released when the next transition takes its place or when the list's extension
    // goes.
    QXTransitionRef transition_value = nullptr;
    // Used as a stack, where begin adds at the back and end takes from it. Growth can move the
    // pairs, so no reference to one may be kept across another begin.
    std::vector<QX::ContextDelegate::Pair> contexts;
    ~InterfaceData() override { QXTransitionRelease(transition_value); }
};

List& engine_list(QXDisplayListRef ref) { return *reinterpret_cast<List*>(ref); }
QXDisplayListRef ref_of(List& list) { return reinterpret_cast<QXDisplayListRef>(&list); }
State& state_of(QXDrawingStateRef ref) { return *reinterpret_cast<State*>(ref); }
QXDrawingStateRef ref_of(State& state) { return reinterpret_cast<QXDrawingStateRef>(&state); }
List& list_of(QXDrawingStateRef ref) { return List::of(state_of(ref)); }
Contents& contents_of(QXDisplayListContentsRef ref) { return *reinterpret_cast<Contents*>(ref); }
QX::XML::Document* xml_of(QXDrawingStateRef ref) { return list_of(ref).xml.get(); }
using XMLRecorder = QX::XML::DisplayList;

InterfaceData& interface_data(List& list) {
    // Made on first use. The cast below relies on the extension being an InterfaceData, so no
    // other kind may be put on a list that comes through here.
    if (!list.extension) list.extension = std::make_unique<InterfaceData>();
    return static_cast<InterfaceData&>(*list.extension);
}

// The font debug seeds are drawn with and the glyphs of its sixteen digits, looked up once.
struct DebugDigits {
    // Empty when the font cannot be made; debug seeds are then drawn without digits.
    std::optional<GXFont> font;
    uint16_t glyphs[16] = {};
};

const DebugDigits& debug_digits() {
    static const DebugDigits digits = [] {
        DebugDigits made;
        made.font = QX::gx_font_create_with_name("Helvetica");
        if (made.font) {
            for (int k = 0; k < 16; ++k) {
                // Adding k moves the pointer along the literal and the length of 1 cuts out one
                // character: k = 10 gives "A".
                const GXGlyphLine line = made.font->shape(std::string_view("0123456789ABCDEF" + k, 1));
                if (!line.glyphs.empty()) made.glyphs[k] = uint16_t(line.glyphs.front().glyph);
            }
        }
        return made;
    }();
    return digits;
}

// The contents recorded so far, as the contents calls take them; null before the first
// drawing call.
QXDisplayListContentsRef recording_contents(List& list) {
    return reinterpret_cast<QXDisplayListContentsRef>(list.builder->contents());
}

// Lets go of the room kept for contexts, with the list's other caches.
void shrink_contexts(List& list) {
    // Tests for the extension first so that shrinking does not create one. Only spare room goes;
    // contexts still open stay on the stack.
    if (list.extension) interface_data(list).contexts.shrink_to_fit();
}

} // namespace

std::vector<uint8_t> QX::debug_seed_digits(uint32_t seed) {
    std::vector<uint8_t> digits;
    for (int pass = 0; pass < 8; ++pass) {
        const uint8_t digit = (seed >> (28 - 4 * pass)) & 0xF;
        // Leading zeros are skipped, but zeros after the first digit are kept, and the last pass
        // adds its digit whatever it is. 0x1A3 gives 1, 10, 3; 0x100 gives 1, 0, 0; 0 gives a
        // single 0.
        if (!digits.empty() || digit != 0 || pass == 7) digits.push_back(digit);
    }
    return digits;
}

QX::DisplayList::Builder& QX::recording_builder(QXDrawingStateRef state) {
    List& list = list_of(state);
    // The builder has no contents before the first drawing call, so they are made here before it
    // is handed out for recording.
    list.ensure_contents();
    return *list.builder;
}

State& QX::drawing_state(QXDrawingStateRef state) { return state_of(state); }

QX::XML::Document* QX::recording_document(QXDrawingStateRef state) { return xml_of(state); }

extern "C" {

// The caller owns the list and ends it with QXDisplayListRelease. States obtained from it point
// into the engine's list and must not be used after that.
QXDisplayListRef QXDisplayListCreate(bool optimize) { return ref_of(*new List(optimize)); }

void QXDisplayListRelease(QXDisplayListRef list) { delete reinterpret_cast<List*>(list); }

QXDrawingStateRef QXDisplayListGetState(QXDisplayListRef list) { return ref_of(engine_list(list).state()); }

void QXDisplayListSetProfile(QXDisplayListRef list, uint32_t profile) { engine_list(list).set_profile(profile); }

uint32_t QXDisplayListGetProfile(QXDisplayListRef list) { return engine_list(list).profile; }

void QXDisplayListSetLinearColors(QXDisplayListRef list, bool linear) { engine_list(list).set_linear_colors(linear); }

void QXDisplayListClear(QXDisplayListRef list) {
    shrink_contexts(engine_list(list));
    engine_list(list).clear();
}

void QXDisplayListSave(QXDisplayListRef list) { engine_list(list).save(); }

void QXDisplayListRestore(QXDisplayListRef list) { engine_list(list).restore(); }

bool QXDisplayListIsEmpty(QXDisplayListRef list) {
    return QXDisplayListContentsIsEmpty(recording_contents(engine_list(list)));
}

GXRect QXDisplayListGetBoundingRect(QXDisplayListRef list) {
    QXDisplayListContentsRef contents = recording_contents(engine_list(list));
    // The bounds call reads through its reference without a check, so a list that has recorded
    // nothing is answered here with the null rectangle.
    return contents ? QXDisplayListContentsGetBounds(contents) : GXRect::null();
}

float QXDisplayListGetContentHeadroom(QXDisplayListRef list) {
    return QXDisplayListContentsGetContentHeadroom(recording_contents(engine_list(list)));
}

void QXDisplayListBeginLayer(QXDisplayListRef list, uint32_t flags) { engine_list(list).begin_layer(flags); }

void QXDisplayListDrawLayer(QXDisplayListRef list, float alpha, QXBlendMode mode) {
    engine_list(list).draw_layer(alpha, mode);
}

void QXDisplayListClipLayer(QXDisplayListRef list, float alpha, QXClipMode mode) {
    engine_list(list).clip_layer(alpha, mode);
}

QXAnimationSequencerRef QXDisplayListCopyLayerAnimationSequencer(QXDisplayListRef list) {
    const QX::AnimationSequencer* sequencer = engine_list(list).layer_sequencer();
    // The caller gets its own copy, which later changes to the layer do not reach, or null when
    // the layer has no sequencer.
    return sequencer ? new QXAnimationSequencerObject{*sequencer} : nullptr;
}

void QXDisplayListSetLayerAnimationSequencer(QXDisplayListRef list, QXAnimationSequencerRef sequencer) {
    engine_list(list).set_layer_sequencer(sequencer ? &sequencer->sequencer : nullptr);
}

void QXDisplayListDrawDebugSeed(QXDisplayListRef list, uint32_t seed) {
    const std::vector<uint8_t> digits = QX::debug_seed_digits(seed);
    const DebugDigits& table = debug_digits();
    const size_t n = digits.size();
    // Twelve units for each digit and one at either side: the three digits of 0x1A3 make a box 38
    // wide.
    QXShapeRef shape = QXShapeCreateRect(GXRect{{0, 0}, {12.0 * double(n) + 2, 18}}, 0);
    QXFillRef black = QXFillCreateColor(QXColor{0, 0, 0, 1}, 0);
    QXDrawingStateDrawShape(QXDisplayListGetState(list), shape, black, 1.0f, 0);
    QXFillRelease(black);
    // Without the font only the black box is drawn.
    if (table.font) {
        std::vector<uint16_t> glyphs(n);
        std::vector<GXPoint> positions(n);
        for (size_t k = 0; k < n; ++k) {
            glyphs[k] = table.glyphs[digits[k]];
            // Positions are in units that the scale of 16 below enlarges: 0.75 becomes the 12
            // units a digit has in the box, and 0.1 lifts the baseline by 1.6.
            positions[k] = {0.75 * double(k), 0.1};
        }
        QXDisplayListSave(list);
        // Asked for after the save, so that the transform is set on the state the restore undoes,
        // and the caller's own is left as it was.
        QXDrawingStateRef state = QXDisplayListGetState(list);
        QXDrawingStateTranslateCTM(state, 1, 17);
        // The negative factor turns y upwards for the glyphs. Together with the translation a
        // point (x, y) lands at (1 + 16x, 17 - 16y), so the second digit starts at x = 13 and y =
        // 15.4.
        QXDrawingStateScaleCTM(state, 16, -16);
        // The shape that was the box is reused for the glyphs, so this must come after the box has
        // been drawn.
        QXShapeSetGlyphs(shape, glyphs.data(), positions.data(), n, *table.font, 13);
        QXFillRef white = QXFillCreateColor(QXColor{1, 1, 1, 1}, 0);
        QXDrawingStateDrawShape(state, shape, white, 1.0f, 0);
        QXFillRelease(white);
        QXDisplayListRestore(list);
    }
    QXShapeRelease(shape);
}

double QXDisplayListGetDeviceScale(QXDisplayListRef list) { return engine_list(list).device_scale; }

void QXDisplayListSetDeviceScale(QXDisplayListRef list, double scale) { engine_list(list).set_device_scale(scale); }

GXRect QXDisplayListGetContentRect(QXDisplayListRef list) { return engine_list(list).content_rect(); }

void QXDisplayListSetContentRect(QXDisplayListRef list, GXRect rect) { engine_list(list).set_content_rect(rect); }

void QXDisplayListClearCaches(QXDisplayListRef list) {
    shrink_contexts(engine_list(list));
    engine_list(list).clear_caches();
}

void QXDisplayListDrawInState(QXDisplayListRef list, QXDrawingStateRef state, float alpha) {
    shrink_contexts(engine_list(list));
    engine_list(list).draw_in_state(state_of(state), alpha);
}

void QXDisplayListRenderInContext(QXDisplayListRef list, QXContext2D& context,
                                  const QXDisplayListRenderOptions* options) {
    shrink_contexts(engine_list(list));
    QX::render_list(engine_list(list), context, options);
}

QXContext2D* QXDisplayListBeginGXContext(QXDisplayListRef list, float alpha, uint32_t flags) {
    // The context is opened on the list's state of this moment, and it must be closed with an end
    // call before any context opened earlier.
    return QXDrawingStateBeginGXContext(ref_of(engine_list(list).state()), alpha, flags);
}

QXContext2D* QXDisplayListBeginGXContextWithAlpha(QXDisplayListRef list, float alpha) {
    return QXDisplayListBeginGXContext(list, alpha, 0);
}

void QXDisplayListEndGXContext(QXDisplayListRef list) { QXDrawingStateEndGXContext(ref_of(engine_list(list).state())); }

QXDisplayListContentsRef QXDisplayListMoveContents(QXDisplayListRef list) {
    return reinterpret_cast<QXDisplayListContentsRef>(engine_list(list).move_contents());
}

void QXDisplayListContentsRelease(QXDisplayListContentsRef contents) {
    // Null is accepted here, unlike in the calls that read the contents.
    if (contents) contents_of(contents).release();
}

GXRect QXDisplayListContentsGetBounds(QXDisplayListContentsRef contents) {
    const QX::Rect r = contents_of(contents).root.bounds();
    return GXRect{{r.origin.x, r.origin.y}, {r.size.x, r.size.y}};
}

char* QXDisplayListContentsCopyDescription(QXDisplayListContentsRef contents) {
    // Null when the text does not fit in memory: an allocation failure never leaves here.
    try {
        QX::SexpString sexp;
        contents_of(contents).print(sexp);
        // The copy comes from malloc, so the caller frees it with free. strdup reports its own
        // lack of memory by returning null, which gives the same answer as the catch below.
        return strdup(sexp.text().c_str());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

QXDisplayListRef QXDrawingStateGetDisplayList(QXDrawingStateRef state) { return ref_of(list_of(state)); }

QXDrawingStateRef QXDrawingStateInit(QXDrawingStateRef state) {
    return ref_of(QX::DisplayList::init_state(state_of(state)));
}

void QXDrawingStateDestroy(QXDrawingStateRef state) { QX::DisplayList::destroy_state(state_of(state)); }

void QXDrawingStateAssign(QXDrawingStateRef state, QXDrawingStateRef source) {
    QX::DisplayList::assign_state(state_of(state), state_of(source));
}

QXDrawingStateRef QXDrawingStateBeginLayer(QXDrawingStateRef state, uint32_t flags) {
    // The returned state takes the layer's drawing. It is later passed as the layer, next to its
    // parent, to QXDrawingStateDrawLayer or QXDrawingStateClipLayer.
    return ref_of(QX::DisplayList::begin_layer(state_of(state), flags));
}

void QXDrawingStateDrawLayer(QXDrawingStateRef state, QXDrawingStateRef layer, float alpha, QXBlendMode mode) {
    QX::DisplayList::draw_layer(state_of(state), state_of(layer), alpha, mode);
}

void QXDrawingStateClipLayer(QXDrawingStateRef state, QXDrawingStateRef layer, float alpha, QXClipMode mode) {
    QX::DisplayList::clip_layer(state_of(state), state_of(layer), alpha, mode);
}

GXAffineTransform QXDrawingStateGetCTM(QXDrawingStateRef state) { return QX::DisplayList::ctm(state_of(state)); }

void QXDrawingStateSetCTM(QXDrawingStateRef state, const GXAffineTransform* transform) {
    // The matrix is read through the pointer unchecked, so it must not be null; the same holds for
    // QXDrawingStateConcatCTM.
    QX::DisplayList::set_ctm(state_of(state), *transform);
}

void QXDrawingStateConcatCTM(QXDrawingStateRef state, const GXAffineTransform* transform) {
    QX::DisplayList::concat_ctm(state_of(state), *transform);
}

void QXDrawingStateScaleCTM(QXDrawingStateRef state, double sx, double sy) {
    state_of(state).scale(sx, sy);
    // The XML keeps the factors as given and not the resulting matrix, so the recording reads like
    // the calls that were made.
    if (auto* xml = xml_of(state)) XMLRecorder::scale_ctm(*xml, &state_of(state), sx, sy);
}

void QXDrawingStateTranslateCTM(QXDrawingStateRef state, double tx, double ty) {
    state_of(state).translate(tx, ty);
    if (auto* xml = xml_of(state)) XMLRecorder::translate_ctm(*xml, &state_of(state), tx, ty);
}

void QXDrawingStateRotateCTM(QXDrawingStateRef state, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    // The angle is in radians. A quarter turn gives {0, 1, -1, 0, 0, 0} up to rounding, which
    // takes (1, 0) to (0, 1). The XML below records the angle itself.
    state_of(state).concat(QX::AffineTransform{c, s, -s, c, 0, 0});
    if (auto* xml = xml_of(state)) XMLRecorder::rotate_ctm(*xml, &state_of(state), angle);
}

GXRect QXDrawingStateGetClipBoundingBox(QXDrawingStateRef ref) {
    State& state = state_of(ref);
    List& list = list_of(ref);
    // The answer for an empty clip: its origin at infinity keeps it apart from an empty rectangle
    // at a real place.
    const GXRect null_rect{{INFINITY, INFINITY}, {0, 0}};
    QX::Rect r = state.clip_bounds();
    if (r.is_empty()) return null_rect;
    // The clip is held in device coordinates and the caller wants the state's own, hence the
    // inverse matrix. An infinite clip has no edges to transform and is left as it is.
    if (!r.is_infinite()) {
        QX::AffineTransform inverse = state.ctm;
        if (!inverse.invert()) inverse = state.ctm;
        r = r * inverse;
    }
    // Intersected only after the inverse has been applied, since the crop is already in the
    // state's coordinates.
    const QX::Rect crop = *list.builder->crop_bounds(state);
    if (!crop.is_infinite()) r.intersect(crop);
    // A second test, because a clip and a crop that each have an area may not overlap.
    if (r.is_empty()) return null_rect;
    return GXRect{{r.origin.x, r.origin.y}, {r.size.x, r.size.y}};
}

GXRect QXDrawingStateGetDeviceClipBoundingBox(QXDrawingStateRef ref) {
    return QX::DisplayList::device_clip_bounding_box(state_of(ref));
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
    // With no uuid, or a null one, the state keeps its namespace and only the number changes.
    if (!given.is_null()) identity.ns = given;
    // Setting what is already set returns before any contents are made or XML is written.
    if (identity == state.identity) return;
    list_of(ref).ensure_contents();
    // Written before the state changes, because the entry takes the old identity as well as the
    // new one.
    if (auto* xml = xml_of(ref)) XMLRecorder::set_identity(*xml, &state, state.identity, identity);
    state.set_identity(identity);
}

QXColorSpace QXDrawingStateGetDefaultColorSpace(QXDrawingStateRef state) {
    return QX::DisplayList::default_color_space(state_of(state));
}

void QXDrawingStateSetDefaultColorSpace(QXDrawingStateRef state, QXColorSpace space) {
    QX::DisplayList::set_default_color_space(state_of(state), space);
}

bool QXDrawingStateHasLinearColors(QXDrawingStateRef state) {
    const auto& space = state_of(state).default_color_space;
    // Decided from the upper four bits of the space's byte: 0x03 counts as linear, 0x13 does not.
    // A state without a default space answers false.
    return space && (space->value & 0xf0) == 0;
}

float QXDrawingStateGetTargetHeadroom(QXDrawingStateRef state) { return state_of(state).target_headroom; }

void QXDrawingStateSetTargetHeadroom(QXDrawingStateRef state, float headroom) {
    QX::DisplayList::set_target_headroom(state_of(state), headroom);
}

void QXDrawingStateAddContentHeadroom(QXDrawingStateRef state, float headroom) {
    // Written this way round so that a NaN is turned away together with zero and negative values.
    if (!(headroom > 0)) return;
    list_of(state).ensure_contents();
    list_of(state).builder->add_content_headroom(state_of(state), headroom);
    if (auto* xml = xml_of(state)) XMLRecorder::add_content_headroom(*xml, &state_of(state), headroom);
}

void QXDrawingStateDrawShape(QXDrawingStateRef ref, QXShapeRef shape, QXFillRef fill, float alpha, QXBlendMode mode) {
    // With no shape or no fill nothing is drawn, but the list still gets its contents, just as
    // after a real drawing call.
    if (shape && fill) QX::DisplayList::draw_shape(state_of(ref), shape->shape, *fill, alpha, mode);
    else list_of(ref).ensure_contents();
}

void QXDrawingStateClipShape2(QXDrawingStateRef ref, QXShapeRef shape, float alpha, QXClipMode mode) {
    if (shape) QX::DisplayList::clip_shape(state_of(ref), shape->shape, alpha, mode);
    else list_of(ref).ensure_contents();
}

void QXDrawingStateClipShape(QXDrawingStateRef state, QXShapeRef shape, QXClipMode mode) {
    QXDrawingStateClipShape2(state, shape, 1.0f, mode);
}

void QXDrawingStateDrawDisplayList2(QXDrawingStateRef state, QXDisplayListContentsRef contents, float alpha) {
    if (!contents) return;
    list_of(state).builder->draw(contents_of(contents), state_of(state), alpha);
    // The entry is written only when both sides have a document: the list being drawn into and the
    // contents being drawn.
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
    List& list = list_of(ref);
    list.ensure_contents();
    if (!render) return;
    Builder& builder = *list.builder;
    const QX::BlendMode mode = qx_blend_mode(public_mode);
    // Alpha 0 alone is not enough to drop the item, since some blend modes change the destination
    // even then; a builder that does not optimise keeps it in any case.
    if (builder.optimized() && alpha == 0 && QX::may_discard_alpha(mode)) return;
    State& state = state_of(ref);
    const QX::Rect rect(float(bounds.origin.x), float(bounds.origin.y), float(bounds.size.width),
                        float(bounds.size.height));
    // No culling bounds means that nothing is culled.
    if (const QX::Rect* cull = builder.culling_bounds(state); cull && !rect.intersects(*cull)) return;
    // The item's function holds a copy of held, so the client's context lives until the last copy
    // of that function is gone, however often the list is drawn.
    builder.draw_custom(
        [render, held](const void* render_state) {
            render(static_cast<const QXFerraneRenderState*>(render_state), held.get());
        },
        flags, rect, state, alpha, mode);
}

QXContext2D* QXDrawingStateBeginGXContext(QXDrawingStateRef state, float alpha, uint32_t flags) {
    List& list = list_of(state);
    // The pair goes on the stack before it is filled, and the stack belongs to the list, so
    // contexts begun on different states of one list share it.
    QX::ContextDelegate::Pair& pair = interface_data(list).contexts.emplace_back();
    QX::ContextDelegate::borrow_context(pair);
    pair.recorder->begin(state_of(state), alpha, list.device_scale, flags);
    // The caller gets the context the pair refers to and not the pair's address, so opening
    // further contexts does not disturb the pointer. It is borrowed and ends with the matching end
    // call.
    return pair.context.get();
}

void QXDrawingStateEndGXContext(QXDrawingStateRef state) {
    std::vector<QX::ContextDelegate::Pair>& contexts = interface_data(list_of(state)).contexts;
    // An end without a begin is a mistake of the caller and stops here, before back() is used on
    // an empty vector.
    if (contexts.empty()) QX::precondition_failure("no active GXContext");
    QX::ContextDelegate::Pair& pair = contexts.back();
    // The recorder finishes first, while it still has its context; only then is the pair handed
    // back and taken off the stack. The state given merely finds the list: the context closed is
    // the last one begun on it.
    pair.recorder->end();
    QX::ContextDelegate::release_context(pair);
    contexts.pop_back();
}

QXDrawingStateRef QXDrawingStateFromGXContext(QXContext2D* context, float* alpha, QXBlendMode* mode) {
    if (!context) return nullptr;
    State* state = QX::ContextDelegate::recording_state(*context, alpha, mode);
    // Null when the context is null or has no recording state behind it, so callers can use this
    // to ask whether a context records.
    return state ? ref_of(*state) : nullptr;
}

void QXDrawingStateDrawLayerByReference(QXDrawingStateRef state, QXDisplayListContentsRef contents, float alpha,
                                        QXBlendMode mode, uint32_t flags) {
    if (!contents) return;
    List& list = list_of(state);
    list.ensure_contents();
    // The builder takes the engine's blend mode, while the XML entry below keeps the public one.
    list.builder->draw_by_reference(&contents_of(contents), state_of(state), alpha, qx_blend_mode(mode), flags);
    if (list.xml && contents_of(contents).xml_document) {
        XMLRecorder::draw_by_reference(*list.xml, &state_of(state), *contents_of(contents).xml_document, alpha, mode,
                                       flags);
    }
}

} // extern "C"

void QXDrawingStateSetAttribute(QXDrawingStateRef ref, DKTypeRef value, QXDisplayListAttribute attribute) {
    QX::DisplayList::set_attribute(state_of(ref), value, attribute);
}

DKTypeRef QXDrawingStateGetAttribute(QXDrawingStateRef ref, QXDisplayListAttribute attribute) {
    State& state = state_of(ref);
    switch (attribute) {
    case 0: {
        // Kept by the display list until the next call, as a borrowed result.
        List& list = list_of(ref);
        if (list.attribute_value) DKRelease(list.attribute_value);
        list.attribute_value = DKNumberCreateWithDouble(double(state.numeric_value()));
        return list.attribute_value;
    }
    // These are constants, so unlike the number above nothing is stored on the list and no later
    // call makes them stale.
    case 1: return state.has_text_run() ? kDKBooleanTrue : kDKBooleanFalse;
    default: return nullptr;
    }
}

void QXDisplayListSetGXStyleHandler(QXDisplayListRef list, QXDisplayListStyleHandler handler) {
    engine_list(list).style_handler = std::move(handler);
}

const QXDisplayListStyleHandler& QXDisplayListGetGXStyleHandler(QXDisplayListRef list) {
    // A reference to the list's own handler: it shows later changes and must not outlive the list.
    return engine_list(list).style_handler;
}

// Transitions, animation styles and the identity namespace as a UUID value.

namespace {

// Whether the transition n is to replace c: an implicit one never replaces an active
// explicit one, and setting what is already set changes nothing.
bool replaces(const QX::Transition& n, const QX::Transition* c) {
    // Transitions are compared by address and not by content. An explicit one, which is not
    // replaceable, takes over from anything except itself.
    if (!n.replaceable) return &n != c;
    if (!c) return true;
    // A transition that is no longer active gives way just as a missing one does.
    if (!c->active()) return &n != c;
    // Both are implicit and the current one is active here, or the current one is explicit and
    // stays. So an implicit transition set inside an explicit one has no effect.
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
    // The default is retained so that both ways out leave the caller with one reference to
    // release.
    return QXTransitionRetain(QXTransitionGetDefault());
}

QXTransitionRef QXDrawingStateGetTransition(QXDrawingStateRef state) {
    InterfaceData& data = interface_data(list_of(state));
    // The reference handed out before ends here, so a borrowed transition is good only until the
    // next call for any state of the same list. Callers that need it longer use
    // QXDrawingStateCopyTransition.
    QXTransitionRelease(data.transition_value);
    data.transition_value = QXDrawingStateCopyTransition(state);
    return data.transition_value;
}

void QXDrawingStateSetTransition(QXDrawingStateRef ref, QXTransitionRef transition) {
    if (!transition) return;
    State& state = state_of(ref);
    const QX::Transition& n = *transition->transition;
    // A refused transition leaves the state, the contents and the XML alone.
    if (!replaces(n, state.transition())) return;
    state.set_transition(&n);
    list_of(ref).ensure_contents();
    if (auto* xml = xml_of(ref)) XMLRecorder::transition(*xml, &state, n);
}

void QXDrawingStateAddAnimationStyle2(QXDrawingStateRef ref, QXAnimationRef animation, QXIdentifierNamespace identifier,
                                      uint32_t flags) {
    List& list = list_of(ref);
    list.ensure_contents();
    // A missing animation goes on to the engine and the XML as null instead of ending the call.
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
        // A namespace given here is taken as it stands, even a null one, whereas
        // QXDrawingStateSetIdentifier2 would keep the old namespace for that.
        QX::Identity identity{identifier, engine_uuid(ns->bytes().data())};
        if (identity == state.identity) return;
        list_of(ref).ensure_contents();
        if (auto* xml = xml_of(ref)) XMLRecorder::set_identity(*xml, &state, state.identity, identity);
        state.set_identity(identity);
        return;
    }
    list_of(ref).ensure_contents();
    if (!xml_of(ref)) {
        // Only the number changes and there is no XML to tell, so it is written straight into the
        // state.
        state.identity.identifier = identifier;
        return;
    }
    // With XML the change goes through the other setter, which writes the entry. It is given the
    // state's own namespace, so that part stays as it is.
    QXDrawingStateSetIdentifier2(ref, identifier, state.identity.ns.bytes);
}
