/*
 * Connects the scheduler's calls on offscreen tasks and their textures to the frame renderer that
 * owns them, which does the drawing and makes the textures; tasks hold it by reference, so it must
 * outlive them.
 */
#include "render/gpu/LayerTask.h"
#include "render/gpu/FrameRenderer.h"

#include "base/SexpString.h"

namespace QX::GPURender {

// With a reader scale of 2, an offset of 10 and a raster scale of 4, drawing into the reader's
// pixels gives 0.5 and 10, undoing the items' larger space. Own pixels give 2 and 40: the items
// are already 4 times larger, so only the offset grows.
AffineTransform raster_base(const AffineTransform& reader, float scale, bool own_pixels) {
    if (!own_pixels)
        return {reader.a / scale, reader.b / scale, reader.c / scale, reader.d / scale, reader.tx, reader.ty};
    return {reader.a, reader.b, reader.c, reader.d, reader.tx * scale, reader.ty * scale};
}

LayerTask::LayerTask(FrameRenderer& owner, Kind kind, const Layer* layer, const Item* item, Bounds bounds,
                     ClipChains outer)
    : RenderTask(task_pixel_format, bounds.width, bounds.height, owner.color_space()), owner(owner), kind(kind),
      layer(layer), item(item), bounds(bounds), outer(std::move(outer)), base(owner.base()) {}

void LayerTask::render(RenderPass& pass, RenderTaskContext&) {
    if (auto* vulkan = dynamic_cast<Vulkan::Pass*>(&pass)) owner.render_task(*this, *vulkan);
    else needs_postprocess = false;
}

// The empty deleter keeps the shared pointer from freeing a task whose life its own reference
// count governs.
void LayerTask::postprocess(RenderPass&, RenderGroup& group, RenderTaskContext&) {
    // The group holds the task only while the texture resolves it.
    group.entries.emplace_back(std::shared_ptr<void>(this, [](void*) {}));
}

refcounted_ptr<RenderTaskTexture> LayerTask::make_texture(RenderTaskContext&, int32_t width, int32_t height) {
    return owner.make_texture(width, height);
}

void LayerTask::print_items(SexpString& s) const {
    static const char* const kinds[] = {"root",         "layer",        "masked-item",      "mask",
                                        "blurred-item", "blurred-clip", "blurred-coverage", "clipped"};
    s.printf(false, "(%s (bounds %d %d %d %d))", kinds[uint8_t(kind)], bounds.x, bounds.y, bounds.width, bounds.height);
}

void TaskTexture::render(RenderTaskContext&, uint32_t generation) { owner.render_texture(*this, generation); }

} // namespace QX::GPURender
