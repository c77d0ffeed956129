#pragma once

// The offscreen work of a frame drawn on the GPU: the tasks a frame renderer plans (nested
// layers, items drawn alone, soft masks, results put under clips) and the textures the
// scheduler packs them into.

#include "gpu/vulkan/VulkanFrame.h"
#include "render/RenderTask.h"
#include "render/gpu/ClipSelection.h"

#include <optional>
#include <utility>
#include <vector>

namespace QX::GPURender {

class FrameRenderer;

// The pixels of the tasks' textures: four 8-bit channels, as the frame's target.
constexpr PixelFormat task_pixel_format = 70;

// The map onto the pixels of a layer rasterised at the scale (its items lie in a space
// the scale larger than its reader's) from the map onto its reader's: its pixels are
// its reader's times the scale. An unfiltered one is drawn straight into its reader's
// pixels.
AffineTransform raster_base(const AffineTransform& reader, float scale, bool own_pixels);

// A rectangle of the frame drawn offscreen, sized to what its reader needs: a nested
// layer (its content, or what its filters read), an item drawn alone under soft masks,
// a soft mask's layer turned into the coverage it hides, or a result drawn without its
// item's clips put under them. The root task draws the frame itself. Tasks read by
// another are its children: the scheduler draws them a generation earlier, packed side by
// side into shared textures, and the reader blits them.
class LayerTask final : public RenderTask {
public:
    enum class Kind : uint8_t {
        root,
        layer,
        masked_item,
        mask,
        blurred_item,
        blurred_clip,
        blurred_coverage,
        clipped,
        mapped_item
    };
    LayerTask(FrameRenderer& owner, Kind kind, const Layer* layer, const Item* item, Bounds bounds, ClipChains outer);

    void render(RenderPass& pass, RenderTaskContext& context) override;
    void postprocess(RenderPass& pass, RenderGroup& group, RenderTaskContext& context) override;
    refcounted_ptr<RenderTaskTexture> make_texture(RenderTaskContext& context, int32_t width, int32_t height) override;
    void print_items(SexpString& s) const override;

    // The sub-task drawing the item (a layer item or an item under soft masks), or null.
    LayerTask* find(const Item* key) const {
        for (const auto& [item, task] : subtasks)
            if (item == key) return task.get();
        return nullptr;
    }
    // The frame pixels of the sub-layer the layer item spills into this task's pass, or null.
    const Bounds* spilled(const Item* key) const {
        for (const auto& [item, bounds] : spills)
            if (item == key) return &bounds;
        return nullptr;
    }
    // Where frame pixels lie in the task's texture.
    int32_t offset_x() const { return x() - bounds.x; }
    int32_t offset_y() const { return y() - bounds.y; }

    FrameRenderer& owner;
    const Kind kind;
    const Layer* const layer;
    const Item* const item;
    // In frame pixels, y down from the top row; may reach beyond the frame where filters
    // read content outside it.
    const Bounds bounds;
    // The clips of the layer items this task's items are nested in (see draw_items).
    const ClipChains outer;
    std::vector<std::pair<const Item*, refcounted_ptr<LayerTask>>> subtasks;
    // Sub-layers drawn inline, in the pass that draws this task: their items go into the
    // pass's layer target, which leaving the layer composites with the layer item's alpha
    // and blend mode. Their own sub-tasks are this task's.
    std::vector<std::pair<const Item*, Bounds>> spills;
    // Soft masks, each drawn as what it hides, taken out of the task's pixels after its items.
    std::vector<refcounted_ptr<LayerTask>> masks;
    // A clip by a blurred primitive: its primitive drawn sharp, blurred, for a mask to read.
    const PrimitiveClip* blurred_clip = nullptr;
    // A mask's clip: its alpha, and whether it hides what its layer covers instead.
    float mask_alpha = 1;
    bool inverse_mask = false;
    // A mask of an inverse blurred primitive: what its blurred primitive leaves uncovered
    // is what its clip's alpha applies to.
    bool inverse_coverage = false;
    // A filtered layer's items are drawn without the clips around it: its reader composites
    // the filtered result under these.
    ClipChains clips;
    // A filtered layer drawn in a task of its own, which this one blits: a soft mask's layer,
    // filtered before it becomes what it hides, or the root layer, whose filters read what
    // lies outside the frame. For a clipped task: the result it puts under the clips.
    refcounted_ptr<LayerTask> filtered;
    // A layer drawn through a projection: its reader samples the task through the matrix
    // (in the recording's units) over where the layer lands (frame pixels).
    const ProjectionMatrix* projection = nullptr;
    Bounds landing;
    // A layer drawn through an effect: its reader composites the task through the effect.
    const DisplayList::EffectObject* effect = nullptr;
    // A soft mask's layer drawn through a projection or an effect: only its task draws it.
    bool drawn_through = false;
    // Where the effect reads the task's pixels, when not all of them (frame pixels).
    std::optional<Bounds> effect_reads;
    // The task whose pass drew this one when it reached it (see draw_over_backdrop).
    const LayerTask* drawn_into = nullptr;
    // The map from the layer's space onto the task's pixels (before its place in its
    // texture): the frame's, but for a layer rasterised at another scale, whose pixels are
    // its reader's times the scale (raster).
    const AffineTransform base;
    float raster = 1;

private:
    ~LayerTask() override = default;
};

// A texture the scheduler packed tasks into (or the frame's own target for the root): its
// target and coverage are made when its first generation draws, cleared then.
class TaskTexture final : public RenderTaskTexture {
public:
    TaskTexture(FrameRenderer& owner, int32_t width, int32_t height, Vulkan::Target* target = nullptr)
        : owner(owner), width(width), height(height), target(target) {}
    void render(RenderTaskContext& context, uint32_t generation) override;

    FrameRenderer& owner;
    const int32_t width, height;
    Vulkan::Target* target;
    Vulkan::Target* coverage = nullptr;
    bool cleared = false;

private:
    ~TaskTexture() override = default;
};

} // namespace QX::GPURender
