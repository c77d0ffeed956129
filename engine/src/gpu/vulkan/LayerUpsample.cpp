/*
 * Works out the numbers a filter shader needs to stretch a reduced layer over a target, and
 * encodes that one draw. The geometry becomes twelve floats, the fragment text is joined once from
 * the shared prelude and the layer's own source, and a single filter pass takes both.
 */
#include "gpu/vulkan/LayerUpsample.h"

#include "gpu/vulkan/glsl/Modules.h"

namespace QX::Vulkan {

Filter::FilterDraw layer_upsample_draw(const ReducedLayer& layer, const Bounds& area) {
    Filter::FilterDraw draw;
    draw.rect = Bounds(0, 0, area.width, area.height);
    draw.textures[0] = layer.source;
    const float s = layer.scale;
    const Bounds& t = layer.texels;
    // The source mapping from the target's pixels (words 0-3), the centres of the layer's
    // first and last texels (words 4-7) and its rectangle in the target (words 8-11).
    draw.globals[0] = draw.globals[1] = s;
    // With scale 0.25, offset 2 and area.x 8, target position 0 falls at texel coordinate 0.25 * 8
    // + 2 = 4.
    draw.globals[2] = s * float(area.x) + layer.offset[0];
    draw.globals[3] = s * float(area.y) + layer.offset[1];
    draw.globals[4] = float(t.x) + 0.5f;
    draw.globals[5] = float(t.y) + 0.5f;
    draw.globals[6] = float(t.x + t.width) - 0.5f;
    draw.globals[7] = float(t.y + t.height) - 0.5f;
    // The inverse mapping, so scale must not be zero. In the same example texels 4 to 14 span (4 -
    // 2) / 0.25 - 8 = 0 to (14 - 2) / 0.25 - 8 = 40.
    draw.globals[8] = (float(t.x) - layer.offset[0]) / s - float(area.x);
    draw.globals[9] = (float(t.y) - layer.offset[1]) / s - float(area.y);
    draw.globals[10] = (float(t.x + t.width) - layer.offset[0]) / s - float(area.x);
    draw.globals[11] = (float(t.y + t.height) - layer.offset[1]) / s - float(area.y);
    return draw;
}

const std::string& layer_upsample_fragment() {
    static const std::string text = std::string(FilterPrograms::prelude()) + std::string(Glsl::layer_upsample);
    return text;
}

bool draw_layer_upsampled(Frame& frame, FilterPrograms& programs, const TextureRef& target, const ReducedLayer& layer,
                          const Bounds& area) {
    FilterPassEncoder pass(frame, programs, target, "layer-upsample");
    pass.draw(layer_upsample_draw(layer, area), layer_upsample_fragment());
    return pass.end();
}

} // namespace QX::Vulkan
