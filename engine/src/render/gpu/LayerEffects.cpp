#include "render/gpu/LayerEffects.h"

namespace QX::GPURender {

namespace {

// The effects the device draws as the processor does, pixel by pixel: a threshold, a
// gradient map and the glass highlight, which reads around each pixel up to the edges of
// the processor's bitmap, so it reads its task's pixels no further (content_pixels). A glass
// displacement has no form on the processor, which composites the layer's pixels as they
// are, so its task is composited without it. A client's effect reads layers of its own.
template <typename E>
const E* effect_of(const DisplayList::EffectObject& object) {
    const auto* generic = dynamic_cast<const DisplayList::GenericEffect<E>*>(&object);
    return generic ? &generic->effect : nullptr;
}

} // namespace

bool effect_on_gpu(const DisplayList::EffectObject& object) {
    return effect_of<AlphaThresholdEffect>(object) || effect_of<AlphaGradientEffect>(object) ||
           effect_of<GlassHighlightEffect>(object) || effect_of<GlassDisplacementEffect>(object);
}

const DisplayList::EffectObject* drawn_effect(Layer::Effect effect) {
    const DisplayList::EffectObject* object = effect.object();
    return object && effect_of<GlassDisplacementEffect>(*object) ? nullptr : object;
}

bool reads_to_edges(Layer::Effect effect) {
    const DisplayList::EffectObject* object = effect.object();
    return object && effect_of<GlassHighlightEffect>(*object);
}

void draw_effect(const DisplayList::EffectObject& object, RenderPass& pass, const EffectDraw& draw) {
    if (const auto* threshold = effect_of<AlphaThresholdEffect>(object)) threshold->render(pass, draw);
    else if (const auto* gradient = effect_of<AlphaGradientEffect>(object)) gradient->render(pass, draw);
    else if (const auto* highlight = effect_of<GlassHighlightEffect>(object)) highlight->render(pass, draw);
}

} // namespace QX::GPURender
