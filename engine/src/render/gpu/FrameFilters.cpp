/*
 * Runs a layer's filters over the pixels of its finished task, and draws layers kept at a reduced
 * scale back up for their reader. apply_filters follows the filter list in order, and each step
 * leaves its result in the task's own image, where the next one reads it. Filters that work pixel
 * by pixel go through pixel_filter and color_filter, which draw into a scratch texture and copy
 * back; blurs and distance filters run as multipass groups. The scratch textures are shared by
 * format and size, so what one holds lasts only until its next user draws into it.
 */
#include "render/gpu/FrameRenderer.h"

#include "displaylist/filters/ColorFilters.h"
#include "displaylist/filters/CustomFilter.h"
#include "displaylist/filters/Distance.h"
#include "gpu/ColorFilterDraws.h"
#include "gpu/vulkan/LayerUpsample.h"
#include "gpu/vulkan/VulkanFilters.h"
#include "gpu/vulkan/VulkanTextureCache.h"
#include "render/gpu/FallbackRules.h"

namespace QX::GPURender {

// Does nothing for a task without a target or while skipping_ is set. A task for a blurred item,
// clip or coverage gets its one blur and returns before the layer's filter list is touched; the
// other kinds run the whole list.
void FrameRenderer::apply_filters(const LayerTask& task) {
    const auto* texture = static_cast<const TaskTexture*>(task.texture());
    if (!texture || !texture->target || skipping_) return;
    // The blur radii and filter transforms below are scaled by base_, so the task's base has to be
    // in place before any of them is worked out.
    const ScopedBase scoped(*this, task.base);
    const Vulkan::TextureRef& image = texture->target->texture();
    const Filter::Int2 origin{task.x(), task.y()}, size{task.width(), task.height()};
    if (task.kind == LayerTask::Kind::blurred_item || task.kind == LayerTask::Kind::blurred_clip ||
        task.kind == LayerTask::Kind::blurred_coverage) {
        // The processor's blur of the sharp item's pixels, as the 2-D context blurs a
        // blurred primitive's coverage.
        Filter::BlurSettings settings;
        settings.radius_x = settings.radius_y = task_blur(task);
        auto renderer = std::make_unique<Filter::BlurRenderer>(settings, size, std::array<float, 2>{0, 0},
                                                               std::array<float, 2>{float(size.x), float(size.y)});
        const PixelFormat intermediate = renderer->intermediate_format(image->format);
        Vulkan::FilterGroup group;
        group.add_multipass_renderer(std::move(renderer), origin, size, intermediate, request_.color_space);
        group.resolve(frame_, Vulkan::DeviceTextureCaches::of(device_).programs(), image);
        return;
    }
    const Bounds rect(task.x(), task.y(), task.width(), task.height());
    const Bounds scratch_rect(0, 0, task.width(), task.height());
    const ColorSpace space = request_.color_space;
    Vulkan::FilterPrograms& programs = Vulkan::DeviceTextureCaches::of(device_).programs();
    // One sampled view serves the whole list, because color_filter copies each result back into
    // the same image.
    const Texture* source = frame_.sample(texture->target->image());
    for (const DisplayList::LayerFilter* filter = task.layer->filters; filter; filter = filter->next) {
        const auto [id, data] = filter->filter_data();
        if (filter->can_render_inline()) {
            pixel_filter(*filter, image, source, rect, Filter::Int2{task.bounds.x, task.bounds.y});
            continue;
        }
        switch (id) {
        case DisplayList::gaussian_blur_filter: {
            const auto& blur = *static_cast<const Filter::GaussianBlur*>(data);
            // A blur with a mask varies over the layer and takes another path, which keeps the two
            // radii apart instead of using their mean.
            if (blur.mask) {
                variable_blur(task, blur, image);
                break;
            }
            // The processor's blur: one sigma, the radii's mean, in device pixels, over
            // the whole layer.
            Filter::BlurSettings settings;
            // With radii of 4 and 8 and a base scale of 2, both settings become 2 * 0.5 * 12 = 12.
            settings.radius_x = settings.radius_y = base_.scale() * 0.5f * (blur.radius.x + blur.radius.y);
            settings.opaque = blur.flags & Filter::GaussianBlur::opaque;
            settings.quality = blur.quality();
            // A blur too small to draw leaves the image as it is, and the loop goes on to the next
            // filter.
            if (!Filter::blur_draws(settings.radius_x, settings.radius_y)) break;
            auto renderer = std::make_unique<Filter::BlurRenderer>(settings, size, std::array<float, 2>{0, 0},
                                                                   std::array<float, 2>{float(size.x), float(size.y)});
            const PixelFormat intermediate = renderer->intermediate_format(image->format);
            Vulkan::FilterGroup group;
            group.add_multipass_renderer(std::move(renderer), origin, size, intermediate, space);
            group.resolve(frame_, programs, image);
            break;
        }
        case DisplayList::distance_filter: {
            const auto& distance = *static_cast<const Filter::Distance*>(data);
            std::unique_ptr<Filter::MultipassRenderer> renderer = distance.gpu_renderer(size);
            // Without a multipass renderer the filter comes down to a single constant draw over
            // the task's rectangle.
            if (!renderer) {
                Vulkan::FilterPassEncoder pass(frame_, programs, image, "filter-layer");
                pass.draw(distance.gpu_constant_draw(rect));
                if (!pass.end()) fail("the device could not draw a layer's filter");
                break;
            }
            Vulkan::FilterGroup group;
            group.add_multipass_renderer(std::move(renderer), origin, size,
                                         distance.gpu_settings().intermediate_format(), space);
            group.resolve(frame_, programs, image);
            break;
        }
        default:
            // Screened out before the frame began (unsupported_filter).
            fail("no GPU path for " + unsupported_filter(*filter), FrameResult::Failure::unsupported_content);
            // Leaves the method, not just the switch, so no later filter runs once the frame has
            // failed.
            return;
        }
    }
}

// The draw fills a scratch texture from 0, 0 while its source pixels begin at rect's corner, hence
// the separate scratch_rect and origin. For a task at 64, 32 of 100 by 50, scratch pixel 0, 0
// reads image pixel 64, 32. The id decides which type data is cast to, so the two must stay
// paired.
void FrameRenderer::pixel_filter(const DisplayList::LayerFilter& filter, const Vulkan::TextureRef& image,
                                 const Texture* source, const Bounds& rect, Filter::Int2 frame_origin) {
    const Bounds scratch_rect(0, 0, rect.width, rect.height);
    const Filter::Int2 origin{rect.x, rect.y};
    const ColorSpace space = request_.color_space;
    const auto [id, data] = filter.filter_data();
    switch (id) {
    case DisplayList::color_matrix_filter:
        color_filter(static_cast<const Filter::ColorMatrix*>(data)->gpu_draw(space, scratch_rect, origin, source),
                     image, rect);
        break;
    case DisplayList::luminance_curve_filter:
        color_filter(static_cast<const Filter::LuminanceCurve*>(data)->gpu_draw(space, scratch_rect, origin, source),
                     image, rect);
        break;
    case DisplayList::rgba_curves_filter:
        color_filter(static_cast<const Filter::RGBACurves*>(data)->gpu_draw(space, scratch_rect, origin, source), image,
                     rect);
        break;
    case DisplayList::custom_filter: {
        // The filter's space is taken to the task's pixels through the frame's
        // transform, as the layer's context takes it on the processor.
        Filter::Custom custom = *static_cast<const Filter::Custom*>(data);
        // The change is made to a copy: the display list's filter stays as it was, and running it
        // again does not apply base_ twice.
        custom.transform = custom.transform * base_;
        // The negated origin takes frame pixels to the task's own: with bounds starting at x 40,
        // frame pixel 40 becomes 0.
        color_filter(custom.gpu_draw(frame_, space, scratch_rect, origin, source,
                                     Filter::Int2{-frame_origin.x, -frame_origin.y}),
                     image, rect);
        break;
    }
    default: fail("no GPU path for " + unsupported_filter(filter), FrameResult::Failure::unsupported_content); break;
    }
}

// Rasterises the blur's mask on the processor at the task's size, uploads it as a texture and lets
// it steer the blur. Radii too small to draw, or an empty coverage, leave the layer unblurred
// without failing the frame; a texture that cannot be made fails it.
void FrameRenderer::variable_blur(const LayerTask& task, const Filter::GaussianBlur& blur,
                                  const Vulkan::TextureRef& image) {
    const float radius_x = base_.scale() * blur.radius.x, radius_y = base_.scale() * blur.radius.y;
    if (!Filter::variable_blur_draws(radius_x, radius_y)) return;
    const Filter::Int2 size{task.width(), task.height()};
    AffineTransform m = base_;
    // The mask's pixels start at the task's corner, not the frame's: with a tx of 100 and bounds.x
    // of 40, the mask is drawn at 60.
    m.tx -= task.bounds.x;
    m.ty -= task.bounds.y;
    const std::vector<uint8_t> coverage =
        blur.mask_coverage(uint32_t(size.x), uint32_t(size.y), m, request_.color_space, request_.scale);
    if (coverage.empty()) return;
    const Vulkan::TextureRef mask = Vulkan::filter_mask_texture(frame_, coverage, uint32_t(size.x), uint32_t(size.y));
    if (!mask) {
        fail("the device could not make a variable blur's mask");
        return;
    }
    Vulkan::FilterGroup group;
    group.add_multipass_renderer(std::make_unique<Filter::VariableBlurRenderer>(
                                     Filter::variable_blur_sigma(radius_x, radius_y),
                                     (blur.flags & Filter::GaussianBlur::opaque) != 0, size, std::array<float, 2>{0, 0},
                                     std::array<float, 2>{float(size.x), float(size.y)}, frame_.use(mask),
                                     Filter::Int2{0, 0}),
                                 Filter::Int2{task.x(), task.y()}, Filter::VariableBlurRenderer::scratch_size(size),
                                 Filter::VariableBlurRenderer::intermediate_format(), request_.color_space,
                                 Bounds(task.x(), task.y(), task.width(), task.height()));
    group.resolve(frame_, Vulkan::DeviceTextureCaches::of(device_).programs(), image);
}

// Draws into a scratch texture and then back, since a pass cannot soundly sample the image it is
// rendering to. An empty draw means the filter has nothing to do, and the image is left alone.
template <typename Draw>
void FrameRenderer::color_filter(std::optional<Draw> draw, const Vulkan::TextureRef& image, const Bounds& rect) {
    if (!draw) return;
    Vulkan::FilterPrograms& programs = Vulkan::DeviceTextureCaches::of(device_).programs();
    const Vulkan::TextureRef scratch = filter_scratch(*image, uint32_t(rect.width), uint32_t(rect.height));
    if (!scratch) {
        fail("the device could not make a filter's texture");
        return;
    }
    {
        Vulkan::FilterPassEncoder pass(frame_, programs, scratch, "filter-layer");
        pass.draw(std::move(*draw));
        if (!pass.end()) fail("the device could not draw a layer's filter");
    }
    Vulkan::FilterPassEncoder back(frame_, programs, image, "filter-layer");
    // The scratch is read from 0, 0 and written at rect, the reverse of the shift made on the way
    // out.
    back.draw(Filter::color_matrix_draw(QX::ColorMatrix(), true, rect, {0, 0}, frame_.use(scratch)));
    if (!back.end()) fail("the device could not draw a layer's filter");
}

// Draws the reduced layer into a scratch texture covering area at the reader's scale, and returns
// that texture with the map and clamp needed to sample it from a draw into the reader's target.
// The caller has to draw from it before the same scratch is asked for again. The result is empty
// when the frame has failed.
std::optional<FrameRenderer::Upsampled> FrameRenderer::upsample_layer(Vulkan::Pass& pass, const TaskTexture& texture,
                                                                      const TaskTexture& into, const LayerTask& reader,
                                                                      const LayerTask& task, const Bounds& area) {
    const Vulkan::TextureRef scratch =
        filter_scratch(*texture.target->texture(), uint32_t(area.width), uint32_t(area.height));
    if (!scratch) {
        fail("the device could not make a filter's texture");
        return std::nullopt;
    }
    const double s = task.raster;
    Vulkan::ReducedLayer layer;
    layer.source = frame_.sample(texture.target->image());
    layer.texels = Bounds(task.x(), task.y(), task.width(), task.height());
    layer.scale = float(s);
    // The reader's offset is brought to the reduced scale before it is subtracted: with s at 0.5,
    // a task offset of 6 and a reader offset of 20 give 6 - 10 = -4.
    layer.offset = {float(task.offset_x() - s * reader.offset_x()), float(task.offset_y() - s * reader.offset_y())};
    // The scratch is shared: what the pass has drawn from it so far goes before it changes.
    pass.flush_draws();
    if (!Vulkan::draw_layer_upsampled(frame_, Vulkan::DeviceTextureCaches::of(device_).programs(), scratch, layer,
                                      area)) {
        fail("the device could not draw a layer back up from its reduced scale");
        return std::nullopt;
    }
    // Texture coordinates are fractions of the scratch's real size, which can be larger than the
    // area drawn into it.
    const double sw = scratch->width, sh = scratch->height;
    return Upsampled{frame_.use(scratch),
                     pixel_map(into.width, into.height, sw, sh, -area.x, -area.y),
                     {float(0.5 / sw), float(0.5 / sh), float((area.width - 0.5) / sw),
                      float((area.height - 0.5) / sh)}};
}

// Hands out one texture for each format and pair of rounded sides, so layers of similar size share
// it. It may be larger than asked and still hold an earlier user's pixels, so callers must keep to
// the part they have drawn.
Vulkan::TextureRef FrameRenderer::filter_scratch(const Vulkan::Image& image, uint32_t width, uint32_t height) {
    const uint32_t most = device_.max_texture_size();
    const std::tuple<uint32_t, uint32_t, uint32_t> key{uint32_t(image.vk_format()), power_of_two_side(width, most),
                                                       power_of_two_side(height, most)};
    // The lookup adds an empty entry for a new key. If the allocation fails the entry stays empty,
    // so the next request tries again, and only textures really made are counted.
    Vulkan::TextureRef& scratch = filter_scratches_[key];
    if (!scratch) {
        scratch = frame_.alloc_texture(image.vk_format(), image.format, std::get<1>(key), std::get<2>(key), 1,
                                       request_.color_space, Vulkan::TextureUsage::render_target);
        if (scratch) ++filter_scratch_count_;
    }
    return scratch;
}

} // namespace QX::GPURender
