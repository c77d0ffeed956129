/*
 * Paints a symbol by walking the layers of its resolved glyph in order and drawing each with a
 * fill callback or a plain colour from the model. Opacity is worked out separately and passed in
 * the draw parameters, so it applies to both. Order matters, because an eraser layer cuts into
 * what is already painted.
 */
#include "symbols/SymbolDrawing.h"

#include "displaylist/List.h"
#include "displaylist/fills/FillObject.h"

namespace QX::Symbol {

namespace {

// Only red and alpha are compared; green and blue play no part.
bool is_null(const QXColor& color) { return color.red == QXColorNull.red && color.alpha == QXColorNull.alpha; }

constexpr QXBlendMode blend_normal = 0;
constexpr QXBlendMode blend_dest_out = 23;

} // namespace

QXColor layer_color(const Model& model, const Glyph::Layer& layer) {
    const QXSymbolStyle style = layer.style();
    if (style == kQXSymbolStyleNamedColor || style == kQXSymbolStyleCustom) return layer.color;
    // A style without a slot of its own takes the primary colour.
    uint32_t index = Model::style_color_index(style);
    if (index == Model::no_color_index) index = 0;
    QXColor color = model.color(index);
    // A palette colour the owner did not give falls back to the primary one.
    if (is_null(color)) color = model.color(0);
    // With no primary colour either, the layer is painted opaque black.
    if (is_null(color)) color = QXColor{0, 0, 0, 1};
    return color;
}

float layer_alpha(const Model& model, const Glyph::Layer& layer) {
    const float level =
        model.glyph_info().rendering_mode == kQXSymbolRenderingModeHierarchical ? model.alpha(layer.hierarchy_level()) : 1;
    return level * layer.opacity;
}

void draw_symbol(DisplayList::State& state, const Model& model, const GXAffineTransform& transform,
                 DrawingTools& tools) {
    if (model.hidden()) return;
    const Glyph& glyph = model.glyph_info();
    for (const Glyph::Layer& layer : glyph.layers) {
        // Written as a negation so that a NaN opacity is skipped too.
        if (layer.style() == kQXSymbolStyleNone || !(layer.opacity > 0)) continue;
        Glyph::DrawParams params;
        params.alpha = layer_alpha(model, layer);
        const QXBlendMode mode = (layer.flags & Glyph::Layer::flag_eraser) ? blend_dest_out : blend_normal;
        const uint32_t index = Model::style_color_index(layer.style());
        // A fill wins over the colour of the same slot. Unlike colours, fills do not fall back to
        // the primary slot.
        if (const FillCallback* fill = index == Model::no_color_index ? nullptr : model.fill(index)) {
            const GXRect rect = layer.content_bounds({});
            layer.draw(state, mode, params, transform, tools, [&](FillObject& object) { (*fill)(object, rect); });
        } else {
            layer.draw(state, layer_color(model, layer), mode, params, transform, tools);
        }
    }
}

} // namespace QX::Symbol
