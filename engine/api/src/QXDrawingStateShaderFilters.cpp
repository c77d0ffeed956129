// Shader filters of the drawing-state interface: a client's shader run over what is drawn
// through the state, as a layer effect (layer and warp types, optionally reading a second
// layer) or as a colour filter.

#include "DrawingStateAccess.h"
#include "QXShaderClosure.h"

#include "base/Precondition.h"
#include "displaylist/Builder.h"
#include "displaylist/CustomEffect.h"
#include "displaylist/Layer.h"
#include "displaylist/State.h"
#include "displaylist/XMLDisplayList.h"
#include "displaylist/styles/FilterStyle.h"
#include "xml/XMLDocument.h"

namespace {

using QX::CustomEffect;

// Absent bounds become an empty rectangle at the origin. That loses the difference between no
// bounds and empty ones, so callers keep the pointer and test it again when they write the
// description.
QX::Rect effect_bounds(const GXRect* bounds) {
    if (!bounds) return QX::Rect(0, 0, 0, 0);
    return QX::Rect(float(bounds->origin.x), float(bounds->origin.y), float(bounds->size.width),
                    float(bounds->size.height));
}

// The public flags as the layer effect's.
uint32_t effect_flags(uint32_t flags) {
    // Only the type bits carry over as they are. Every other public flag has to be translated by
    // name below, and one without a line here, such as public_linear, is dropped for layer
    // effects.
    uint32_t effect = flags & CustomEffect::public_type_mask;
    if (flags & CustomEffect::public_dither) effect |= CustomEffect::dither;
    if (flags & CustomEffect::public_alpha_only) effect |= CustomEffect::alpha_only;
    // The two flags exclude each other in the result: when a caller sets both, outside wins and
    // narrows is ignored.
    if (flags & CustomEffect::public_layer_outside_dod) {
        effect |= CustomEffect::layer_outside_dod;
    } else if (flags & CustomEffect::public_layer_narrows_dod) {
        effect |= CustomEffect::layer_narrows_dod;
    }
    return effect;
}

// Width becomes x and height becomes y, both narrowed to float.
QX::Point2f pair(GXSize size) { return {float(size.width), float(size.height)}; }

} // namespace

// A colour shader becomes a filter style, and the other types become a custom effect without a
// second layer, hence the null layer and the zero second border. The border plays no part in the
// colour filter, though the description still records it.
void QXDrawingStateAddShaderFilter(QXDrawingStateRef ref, QXShaderRef shader, GXSize border, const GXRect* bounds,
                                   uint32_t flags) {
    const uint32_t type = flags & CustomEffect::public_type_mask;
    // The comparison relies on the warp type having the highest public value. It runs before the
    // builder is fetched, so a bad type leaves the state as it was.
    if (type > CustomEffect::public_warp_type) QX::precondition_failure("invalid shader filter type");
    QX::DisplayList::Builder& builder = QX::recording_builder(ref);
    QX::DisplayList::State& state = QX::drawing_state(ref);
    const QX::CustomShader::Closure& closure = QX::shader_closure(shader);
    const QX::Rect rect = effect_bounds(bounds);
    // The colour filter has its own flag set, which is why effect_flags is not used here: linear
    // and dither are translated, and the alpha-only and layer flags have no effect on this branch.
    if (type == CustomEffect::public_color_type) {
        uint32_t filter_flags = 0;
        if (flags & CustomEffect::public_linear) filter_flags |= QX::Filter::Custom::linear;
        if (flags & CustomEffect::public_dither) filter_flags |= QX::Filter::Custom::dither;
        QX::DisplayList::add_filter_style(state, builder, QX::Filter::Custom(closure, rect, filter_flags));
    } else {
        state.add_custom_effect(builder, closure, nullptr, pair(border), {0, 0}, rect, effect_flags(flags));
    }
    // The description takes the public flags, not the translated ones, and a null rectangle when
    // the caller gave no bounds.
    if (QX::XML::Document* xml = QX::recording_document(ref))
        QX::XML::DisplayList::add_shader_filter(*xml, &state, closure, nullptr, bounds ? &rect : nullptr, flags,
                                                pair(border));
}

// Uses up layer_state on both paths: its layer is ended and the state deleted before the type is
// looked at, so the caller must not touch it afterwards.
void QXDrawingStateAddShaderFilterLayer(QXDrawingStateRef ref, QXDrawingStateRef layer_state, QXShaderRef shader,
                                        GXSize border, GXSize layer_border, const GXRect* bounds, uint32_t flags) {
    QX::DisplayList::Builder& builder = QX::recording_builder(ref);
    QX::DisplayList::State& state = QX::drawing_state(ref);
    // The layer has to be ended while its state still exists, so this comes before delete_state.
    // The result may be null.
    QX::DisplayList::Layer* ended = builder.end_layer(QX::drawing_state(layer_state));
    builder.delete_state(&QX::drawing_state(layer_state));
    // A colour or warp type, or an unknown one, adds no effect and is not a failed precondition
    // here. The explicit destructor call ends the layer's life without freeing its storage.
    if ((flags & CustomEffect::public_type_mask) != CustomEffect::public_layer_type) {
        // Only a shader that reads layers can take the second one. The description closes
        // the layer it opened, so that what follows is not described inside it.
        if (ended) ended->~Layer();
        if (QX::XML::Document* xml = QX::recording_document(ref)) xml->pop();
        return;
    }
    const QX::CustomShader::Closure& closure = QX::shader_closure(shader);
    const QX::Rect rect = effect_bounds(bounds);
    // The ended layer and its border fill the places that the single-layer function leaves null
    // and zero.
    state.add_custom_effect(builder, closure, ended, pair(border), pair(layer_border), rect, effect_flags(flags));
    if (QX::XML::Document* xml = QX::recording_document(ref)) {
        const QX::Point2f second = pair(layer_border);
        // A non-null second border tells the writer that a second layer was read; the single-layer
        // function passes null there.
        QX::XML::DisplayList::add_shader_filter(*xml, &state, closure, &second, bounds ? &rect : nullptr, flags,
                                                pair(border));
    }
}
