#pragma once

// Draws one frame of a display list on the Vulkan device: plans the frame's offscreen tasks
// (FramePlanning.cpp), draws each texture's tasks level by level (FrameRenderer.cpp), the
// items in them (FrameItems.cpp) under their clips (FrameClips.cpp), composites finished
// tasks, spilled layers and backdrops (FrameLayers.cpp) and runs layers' filters over their
// tasks (FrameFilters.cpp). Image textures are made before the first pass (FrameImages).
// Whatever it cannot make or draw fails the frame, which the CPU renderer then draws.

#include "color/FillColor.h"
#include "coverage/PathCoverage.h"
#include "displaylist/EffectObject.h"
#include "displaylist/filters/GaussianBlur.h"
#include "displaylist/filters/LayerFilter.h"
#include "gpu/MultipassFilter.h"
#include "gpu/vulkan/VulkanFrame.h"
#include "render/gpu/DisplayListGPU.h"
#include "render/gpu/FrameImages.h"
#include "render/gpu/LayerTask.h"

#include <GXGraphics/GXContext.h>

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace QX::GPURender {

// A side rounded up to a power of two, so that targets of nearby sizes are shared, but no
// larger than the most a target may have.
inline uint32_t power_of_two_side(uint32_t need, uint32_t most) {
    return std::min(std::bit_ceil(std::min(need, most)), most);
}

class FrameRenderer final : public RenderTaskContext {
public:
    FrameRenderer(Vulkan::Device& device, const FrameRequest& request);

    // Draws the layer and reads the picture back; none with the reason when the GPU could
    // not draw it.
    std::optional<std::vector<uint8_t>> draw(const Layer& root, std::string& reason, FrameResult::Failure& code);

    // Draws the layer into an area of a target of the request's size (its pixels, y down)
    // that keeps what it holds elsewhere, without reading it back: over what the area holds,
    // or over the clear colour (in the frame's space) that replaces it first. False with the
    // reason when the GPU could not draw it.
    bool draw_into(const Layer& root, Vulkan::Target& target, const Bounds& area, std::optional<Fill::Color> clear,
                   std::string& reason, FrameResult::Failure& code);

    // Task rendering (FrameRenderer.cpp).

    void render_texture(TaskTexture& texture, uint32_t generation);

    void render_task(LayerTask& task, Vulkan::Pass& pass);

    // Filters change the pixels the pass drew: its draws are encoded first.
    void resolve(RenderPass& pass, RenderGroup& group) override;

    refcounted_ptr<RenderTaskTexture> make_texture(int32_t width, int32_t height);

    ColorSpace color_space() const { return request_.color_space; }
    // The frame's colour targets: 8-bit, or half floats with the request's headroom for a
    // request that asks for them.
    std::unique_ptr<Vulkan::Target> make_target(uint32_t width, uint32_t height);

    // The map from the space of the layer planned or drawn onto its task's pixels.
    const AffineTransform& base() const { return base_; }
    uint32_t task_textures() const { return task_textures_; }
    uint64_t task_texture_pixels() const { return task_texture_pixels_; }
    uint32_t fill_targets() const { return fill_target_count_; }
    uint32_t filter_scratches() const { return filter_scratch_count_; }

private:
    // The scheduler's packing size is at least this in each dimension.
    static constexpr int32_t min_bin_side = 1024;
    // Tasks wider or taller than this are not drawn offscreen.
    static constexpr int32_t max_task_side = 32768;

    // Whatever the device could not make or draw counts as memory it could not have.
    bool fail(std::string reason, FrameResult::Failure code = FrameResult::Failure::out_of_memory);

    Vulkan::Target* keep(std::unique_ptr<Vulkan::Target> target);

    // Whether a task the texture draws at the level spills a sub-layer into the pass.
    static bool spills_at(const TaskTexture& texture, uint32_t level);

    // Takes a level's tasks off the texture without drawing them.
    void skip_level(TaskTexture& texture, uint32_t level);

    std::optional<std::array<float, 4>> transparent() const { return std::array<float, 4>{0, 0, 0, 0}; }

    // Plans and draws the root layer into the area of the target, reads the target back when
    // asked, and submits the frame.
    bool draw_root(const Layer& root, Vulkan::Target& target, const Bounds& area, bool reads_back, std::string& reason,
                   FrameResult::Failure& code);

    // Replaces the pass's pixels with the colour: what they held taken out, the colour put
    // over the nothing left (both blends the device does with fixed factors).
    void replace_with(Vulkan::Pass& pass, const Fill::Color& color);

    // Makes the map onto a task's pixels the one planning and drawing use, for a scope.
    class ScopedBase {
    public:
        ScopedBase(FrameRenderer& owner, const AffineTransform& base)
            : owner_(owner), base_(owner.base_), inverse_(owner.inverse_base_) {
            owner.base_ = base;
            owner.inverse_base_ = base;
            if (!owner.inverse_base_.invert()) owner.inverse_base_ = base;
        }
        ~ScopedBase() {
            owner_.base_ = base_;
            owner_.inverse_base_ = inverse_;
        }
        ScopedBase(const ScopedBase&) = delete;
        ScopedBase& operator=(const ScopedBase&) = delete;

    private:
        FrameRenderer& owner_;
        const AffineTransform base_, inverse_;
    };

    // Planning the frame's tasks (FramePlanning.cpp).

    // The frame pixels covering a rectangle of the base space, one more on every side for
    // antialiasing; empty when nothing is left.
    Bounds pixels_of(const Rect& rect) const;

    // The pixels of a layer's content, without the margin of its task, as the processor's
    // bitmap has them: an effect that reads up to the edges of the layer's pixels reads no
    // further.
    Bounds content_pixels(const Layer& layer, const Bounds& reader) const;

    bool drawable(const Bounds& b);

    // What a sub-layer drawn into the reader's bounds must render: its content there, or
    // for a filtered layer its content wherever the filters read to write the reader's
    // bounds (which may lie outside the frame).
    Bounds layer_task_bounds(const Layer& layer, const Bounds& reader) const;

    // Whether a sub-layer planned as the task can be drawn inline in its reader's pass
    // instead, through the pass's layer target: the layer target is one deep, so the layer
    // spills nothing itself; leaving it composites by fixed blending alone; filters that
    // work on each pixel alone run over the layer target, but what reads around a pixel
    // (blurs, distance fields), takes soft masks out of the layer's pixels or reads a
    // backdrop of them (items the program blends, which read a copy of the colour target)
    // keeps a texture, as does a layer holding a client's custom item, which the recording
    // marks to stay apart.
    static bool spills(const LayerTask& planned, const LayerItem& item);

    // The gradient map an item took into its fill, as the effect its task is composited through.
    const DisplayList::EffectObject* mapped_effect(const Fill::Gradient& gradient);

    // Plans the sub-tasks the layer's items read: nested layers and items under soft masks.
    // A nested layer that qualifies spills into the task instead of getting one of its own.
    void plan_items(LayerTask& task, const Layer& layer, const ClipChains& outer);

    // Why the item's coverage, or that of a clip it lies under, cannot be drawn at the
    // frame's scale (undrawable_coverage); empty when both can.
    std::string undrawable(const Item& item) const;

    // Plans the filtered layer as a task the reader blits: its items unclipped over whatever
    // its filters read to write the reader's bounds. None when it has no pixels to draw.
    void plan_filtered(LayerTask& reader, const Layer& layer);

    // Puts a result drawn without its item's clips (a filtered layer's, a blurred
    // primitive's) under them in a task of its own, over the part of it the reader shows:
    // the path clips cut it as it is blitted in, the soft masks and blurred clips are taken
    // out of it after, and the reader composites that with the item's alpha and blend mode
    // (the modes the program blends have no clip mask, and leave the backdrop alone where
    // the task is transparent, as the others do). A projected result covers where it lands;
    // an effect that paints where its layer is transparent covers all the reader shows.
    void plan_clipped(LayerTask& reader, const Item& item, const refcounted_ptr<LayerTask>& result,
                      const ClipChains& chains, const ClipChains& outer);

    // What of a layer drawn through a projection its reader shows (in the recording's
    // units): the content that the reader's pixels look back at through the projection,
    // all of it when they look beyond the projection's horizon.
    Rect projected_source(const Layer& layer, const ProjectionMatrix& projection, const Bounds& reader) const;

    Bounds projected_task_bounds(const Layer& layer, const ProjectionMatrix& projection, const Bounds& reader) const;

    // Marks the task as drawn through the projection, landing where the content its reader
    // shows goes (whole pixels around it).
    void project(LayerTask& task, const ProjectionMatrix& projection, const Bounds& reader) const;

    // A soft mask's layer drawn through a projection or an effect: a task of its own, which
    // the mask samples through the projection, or the effect turns into its output, before
    // it becomes what it hides.
    void plan_through(LayerTask& reader, const Layer& layer, Layer::Effect effect);

    // Each soft mask covers the whole of the task it masks: where its layer draws nothing,
    // it hides everything.
    void plan_masks(LayerTask& task, const DisplayList::ClipNode* chain, const ClipChains& outer);

    // A mask of the task made of a blurred primitive, a clip's or an item's (drawn through its
    // blurred coverage): the primitive is drawn sharp in a task of its own, reaching beyond
    // the mask as far as its blur reaches into it, and blurred. A blur reaching further than
    // the device's largest task cannot be drawn: without its task the mask would hide
    // everything, so the frame goes to the CPU instead.
    LayerTask& plan_blurred_mask(LayerTask& task, const PrimitiveClip* clip, const Item* item);

    float clip_blur(const PrimitiveClip& clip) const { return primitive_blur(clip.coverage, *clip.transform * base_); }

    float coverage_blur(const Item& item) const;

    // The blur in device pixels of a task that blurs a primitive's pixels after its pass.
    float task_blur(const LayerTask& task) const;

    // A blurred primitive drawn sharp, opaque, over the task's pass; its pixels are blurred
    // after the pass. An inverse one is drawn as it is not inverse, and inverted once blurred.
    void draw_sharp(Vulkan::Pass& pass, const Coverage::Primitive& primitive, const AffineTransform& m);

    void draw_blurred_clip(Vulkan::Pass& pass, const PrimitiveClip& clip);

    void draw_blurred_coverage(Vulkan::Pass& pass, const Item& item);

    // Drawing items (FrameItems.cpp), clips (FrameClips.cpp) and layers (FrameLayers.cpp).

    // The clips of the layer items the layer is nested in apply to each of its items: what
    // lies outside them is transparent in the layer, which every blend mode drawn here
    // composites as nothing.
    bool draw_items(Vulkan::Pass& pass, LayerTask& task, const Layer& layer, const ClipChains& outer);

    // A spilled sub-layer: its items are drawn into the pass's layer target (which starts
    // transparent, as a layer's own texture would), within the layer's region, with the
    // clips of the layer items around it; leaving the layer composites the region onto the
    // colour target with the layer item's alpha and blend mode and clears it for the next.
    bool draw_spilled(Vulkan::Pass& pass, LayerTask& task, const LayerItem& item, const Bounds& region,
                      const ClipChains& outer);

    // The pass's coverage over a rectangle of its pixels, whole pixels only.
    static Coverage::Path rectangle(const Bounds& b);

    // A soft mask's layer becomes what it hides: opaque black drawn exclusive-or over it
    // keeps black where the layer is transparent, in proportion to its missing alpha.
    void hide_uncovered(Vulkan::Pass& pass) { cover(pass, 1, BlendMode::exclusive_or); }

    // Multiplies the pass's pixels by the alpha: black at the alpha's complement taken out.
    void fade(Vulkan::Pass& pass, float alpha) { cover(pass, 1 - alpha, BlendMode::dest_out); }

    // Black at the alpha over the whole of the pass's area, in the blend mode.
    void cover(Vulkan::Pass& pass, float alpha, BlendMode mode);

    // The map from a pass's clip space (its target pw by ph pixels) to the coordinates of a
    // texture of tw by th pixels, whose pixel (x + dx, y + dy) lies under the pass's (x, y).
    static std::array<float, 6> pixel_map(double pw, double ph, double tw, double th, double dx, double dy);

    // The map from the reader's pass (pw by ph pixels) to homogeneous coordinates of the
    // task's texture (tw by th) through the task's projection: a pixel of the reader, in the
    // recording's units, looks back through the projection for the layer's point it shows.
    // All zero, showing nothing, when the projection cannot be inverted.
    std::array<float, 9> projected_map(const LayerTask& reader, const LayerTask& task, double pw, double ph, double tw,
                                       double th) const;

    // The same for a texture whose pixels are the pass's times the scale: the pass's (x, y)
    // lies over the texture's (scale x + dx, scale y + dy).
    static std::array<float, 6> resampling_map(double pw, double ph, double tw, double th, double dx, double dy,
                                               double scale);

    // Composites a finished sub-task over its bounds in the reader's texture, pixel for
    // pixel (or through its projection, where it lands), with the alpha and blend mode,
    // under the clip chains (a filtered or projected layer's).
    void blit(Vulkan::Pass& pass, const LayerTask& reader, const LayerTask& task, float alpha, BlendMode mode,
              const ClipChains& clips = {});

    // A layer rasterised at a reduced scale, drawn back up over the area of the reader's
    // texture into a scratch texture by a pass of its own (the reader's draws so far handed
    // over first), as the processor resamples it: the texture, map and clamp that composite
    // it pixel for pixel. None, with the frame failed, without a scratch or its pass.
    struct Upsampled {
        const Texture* texture;
        std::array<float, 6> map;
        std::array<float, 4> clamp;
    };
    std::optional<Upsampled> upsample_layer(Vulkan::Pass& pass, const TaskTexture& texture, const TaskTexture& into,
                                            const LayerTask& reader, const LayerTask& task, const Bounds& area);

    // A mode the program blends reads what the reader's texture held before the blit: the
    // pass hands over its draws so far, a copy of the destination's pixels is drawn into a
    // backdrop of the texture's size (the program reads it at the pixel it writes), and the
    // task's pixels are drawn over the destination through the program, in a pass of their
    // own (plane paints have no program for a pass with a coverage target); the reader's
    // pass goes on over what that left.
    void blend_with_backdrop(Vulkan::Pass& pass, const TaskTexture& into, const Texture* source,
                             const std::array<float, 6>& map, const std::array<float, 4>& clamp, float alpha,
                             BlendMode mode, const Bounds& destination, const std::array<float, 9>* projected = nullptr,
                             int filter = 0);

    // A layer that reads its backdrop starts from a copy of what its reader has drawn under
    // it so far: the reader's draws are handed over, its pixels copied into a backdrop of
    // the reader's texture size and from there into the task's area (the two may share a
    // texture), and the layer's items drawn over them in a pass of their own, its filters
    // run over the whole; the reader's pass then goes on and composites the task as any
    // other. The clips the layer's items are drawn under apply to the copy as well: outside
    // them the task stays transparent, and composites as nothing. A soft mask's layer that
    // reads its backdrop reads what the masked task's reader drew, and is drawn first. A
    // group drawn straight over its reader's pixels (as the CPU renderer draws it, without a
    // bitmap of its own) starts transparent, and what reads the backdrop inside it reads
    // what lies under the group: its reader's pixels.
    bool draw_over_backdrop(Vulkan::Pass& pass, const LayerTask& reader, LayerTask& task);

    // Whether the CPU renderer draws the task's layer as a group straight over what its
    // reader drew, without a bitmap of its own: what reads the backdrop inside it reads what
    // lies under the group.
    static bool drawn_as_group(const LayerTask& task);

    // Whether the task is drawn when its reader reaches it rather than in a level of its
    // own: a layer item's layer or a soft mask's layer that reads its backdrop, a task under
    // such a mask, and a group holding such a task (whose backdrop lies under the group).
    static bool deferred(const LayerTask& task);

    // The frame pixels a task holds content in: its bounds, within its layer's content.
    // A layer drawn into a bitmap of its own on the processor has pixels there alone.
    Bounds held_pixels(const LayerTask& task) const;

    // Takes out what the task drew outside the frame pixels held (a filtered backdrop
    // reader's items beyond its reader's pixels, which its filters must read as
    // transparent).
    void clear_outside(Vulkan::Pass& pass, const LayerTask& task, const Bounds& held);

    // A texture's plane over a rectangle of the pass's pixels, without coverage.
    void draw_plane(Vulkan::Pass& pass, const Texture* texture, const std::array<float, 6>& map,
                    const std::array<float, 4>& clamp, float alpha, BlendMode mode, const Bounds& area,
                    const std::array<float, 9>* projected = nullptr, int filter = 0);

    // Layers' filters (FrameFilters.cpp).

    // Runs the layer's filters over the task's pixels, in order, through the device's
    // filter programs: colour filters in one pass each (into a scratch texture, copied
    // back), blurs and distance fields through a filter group.
    void apply_filters(const LayerTask& task);

    // A filter that works on each pixel alone (colour matrices, curves, a client's function)
    // over a rectangle of a texture whose top left pixel is the frame's pixel at frame_origin:
    // one pass into a scratch texture and a copy back.
    void pixel_filter(const DisplayList::LayerFilter& filter, const Vulkan::TextureRef& image, const Texture* source,
                      const Bounds& rect, Filter::Int2 frame_origin);

    // A variable blur: the mask item's coverage, drawn over the task's pixels as the layer's
    // context draws it, sets the strength of the blur at each of them. Without room for the
    // mask nothing is blurred, as on the processor.
    void variable_blur(const LayerTask& task, const Filter::GaussianBlur& blur, const Vulkan::TextureRef& image);

    // A colour filter (or a client's function) reads the pixel it writes: it draws into a
    // scratch texture of the task's size, which one copy puts back.
    template <typename Draw>
    void color_filter(std::optional<Draw> draw, const Vulkan::TextureRef& image, const Bounds& rect);

    // A scratch texture of the image's format at least the size, from its top left corner.
    // The frame's pixel filters share them by format and size, each side rounded up to a
    // power of two: each filter draws into one and is copied back before the next draws
    // into it, so that thousands of filtered layers hold a few of them, not one each.
    Vulkan::TextureRef filter_scratch(const Vulkan::Image& image, uint32_t width, uint32_t height);

    AffineTransform clip_transform(const DisplayList::Clip& clip) const;

    std::optional<Coverage::Path> clip_path(const DisplayList::Clip& clip, float& alpha, bool& inverse,
                                            const Bounds& area);

    // The primitive's outline as a path coverage; the infinite one as the pass's area seen
    // from the primitive's space, and an inverse one (invert) as that area with the outline
    // cut out by the even-odd rule.
    Coverage::Path primitive_path(const Coverage::Primitive& primitive, const AffineTransform& m, const Bounds& pass,
                                  bool invert);

    // Draws the path and primitive clips of the chains into the coverage target's red, and
    // says whether there were any (soft masks apply apart): the first replaces what
    // is there, the others intersect.
    bool draw_clip_masks(Vulkan::Pass& pass, const ClipChains& chains);

    // Unclipped (own_clip false), the item is drawn without its own clip, which its reader
    // applies.
    bool draw_item(Vulkan::Pass& pass, const Item& item, const ClipChains& outer, BlendMode mode, bool own_clip = true);

    // Strokes, stroke objects and glyph runs: their own coverage, painted as a path's.
    bool draw_covered(Vulkan::Pass& pass, ItemParts parts, const AffineTransform& m, bool clipped, uint8_t blend,
                      float alpha);

    // Draws a mesh gradient's or custom fill's plane into a fill target from the origin of
    // the item's area (frame pixels in the task), just before the item paints from it: the
    // pass hands over its draws so far, the fill is drawn in a pass of its own, and the
    // item's pass goes on. Targets are shared by size, each side the area's rounded up to a
    // power of two (no more than the task's): every such item of the frame draws into one
    // and is read before the next draws into it. A list of thousands of them holds a few
    // targets (at most about four times the task's pixels in all), and each draws a few
    // times its own area rather than the task's.
    Vulkan::Target* draw_fill_target(Vulkan::Pass& pass, const LayerTask& task, const ItemParts& parts,
                                     const Bounds& area);

    Vulkan::Device& device_;
    Vulkan::Frame frame_;
    FrameRequest request_;
    FrameImages images_;
    // The recording's units onto frame pixels, its inverse, and onto the pixels of the
    // texture of the task being drawn.
    AffineTransform base_, inverse_base_, current_;
    bool skipping_ = false;
    int32_t widest_task_ = 0, tallest_task_ = 0;
    uint32_t task_textures_ = 0;
    uint64_t task_texture_pixels_ = 0;
    // The 2-D context primitives make their outlines with.
    std::unique_ptr<::GXContext> shape_bitmap_;
    std::unique_ptr<QX::GXContext> shapes_;
    // The frame's target and the tasks' textures and coverage live until the frame completed.
    std::vector<std::unique_ptr<Vulkan::Target>> targets_;
    std::map<std::pair<uint32_t, uint32_t>, Vulkan::Target*> backdrops_;
    // The gradient maps items took into their fills, as the effects their tasks go through.
    std::vector<std::unique_ptr<DisplayList::EffectObject>> maps_;
    // Mesh gradients' and custom fills' targets by size (draw_fill_target).
    std::map<std::pair<uint32_t, uint32_t>, Vulkan::Target*> fill_targets_;
    // Half-float targets by size that mesh gradients mixed in another space than the
    // frame's are mixed in before they are converted into their fill target.
    std::map<std::pair<uint32_t, uint32_t>, Vulkan::Target*> mixing_targets_;
    uint32_t fill_target_count_ = 0;
    // The pixel filters' scratch textures by format and size (filter_scratch).
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, Vulkan::TextureRef> filter_scratches_;
    uint32_t filter_scratch_count_ = 0;
    // The task being drawn.
    const LayerTask* current_task_ = nullptr;
    // The layer task drawn now over its backdrop (see draw_over_backdrop).
    const LayerTask* over_backdrop_ = nullptr;
    std::string failure_;
    FrameResult::Failure failure_code_ = FrameResult::Failure::none;
    // The colour the root's area starts with, when drawn into a target that keeps a picture.
    std::optional<Fill::Color> area_clear_;
};

} // namespace QX::GPURender
