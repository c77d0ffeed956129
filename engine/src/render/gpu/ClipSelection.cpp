#include "render/gpu/ClipSelection.h"

#include "gpu/vulkan/ShaderBlending.h"

namespace QX::GPURender {

namespace {

// The clips of a chain the filter wants, up to where it joins one of the outer chains (whose
// clips apply to the layer the chain's item is drawn in).
template <typename C>
std::vector<const C*> clips_of(const DisplayList::ClipNode* chain,
                               const std::vector<const DisplayList::ClipNode*>& outer, bool (*wanted)(const C&)) {
    auto shared = [&](const DisplayList::ClipNode* node) {
        for (const DisplayList::ClipNode* o : outer)
            for (; o; o = o->parent)
                if (o == node) return true;
        return false;
    };
    std::vector<const C*> clips;
    for (const DisplayList::ClipNode* node = chain; node && !shared(node); node = node->parent)
        if (const auto* clip = dynamic_cast<const C*>(node->clip()); clip && wanted(*clip)) clips.push_back(clip);
    return clips;
}

} // namespace

std::vector<const DisplayList::LayerClip*> soft_masks(const DisplayList::ClipNode* chain,
                                                      const std::vector<const DisplayList::ClipNode*>& outer) {
    return clips_of<DisplayList::LayerClip>(chain, outer, [](const DisplayList::LayerClip&) { return true; });
}

bool drawn_as_mask(const PrimitiveClip& clip) {
    // One drawn as a distance field is its ramp's mask, inverse strokes included.
    if (drawn_as_distance(clip.coverage)) return false;
    return clip.coverage.blurred() ||
           (inverse_stroke(clip.coverage) && clip.mode == ClipMode::inverse && clip.alpha < 1);
}

std::vector<const PrimitiveClip*> blurred_clips(const DisplayList::ClipNode* chain,
                                                const std::vector<const DisplayList::ClipNode*>& outer) {
    return clips_of<PrimitiveClip>(chain, outer, drawn_as_mask);
}

bool drawn_alone(const Item& item, const std::vector<const DisplayList::ClipNode*>& outer) {
    return !soft_masks(item.clip, outer).empty() || !blurred_clips(item.clip, outer).empty() ||
           Vulkan::blends_with_backdrop(uint8_t(item.blend_mode())) || coverage_blurred(item);
}

} // namespace QX::GPURender
