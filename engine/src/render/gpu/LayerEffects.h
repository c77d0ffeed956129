#pragma once

// The effects a layer is composited through that the device draws.

#include "displaylist/styles/AlphaEffects.h"
#include "render/gpu/ItemParts.h"

namespace QX::GPURender {

bool effect_on_gpu(const DisplayList::EffectObject& object);

// The effect a task's reader draws it through: none for a glass displacement.
const DisplayList::EffectObject* drawn_effect(Layer::Effect effect);

// Whether the effect reads around each pixel up to the edges of the layer's pixels.
bool reads_to_edges(Layer::Effect effect);

void draw_effect(const DisplayList::EffectObject& object, RenderPass& pass, const EffectDraw& draw);

} // namespace QX::GPURender
