/*
 * Draws a recording on the device through FrameRenderer, or on the CPU through a 2-D context. Both
 * device entry points first swap in an optimised copy when the contents kept styles, then check
 * the device and screen the contents, and only then build a renderer. They part on failure: render
 * draws the whole picture again on the CPU and records why, while render_into only reports it,
 * leaving the caller to decide.
 */
#include "render/gpu/DisplayListGPU.h"

#include "base/Logs.h"
#include "color/FillColor.h"
#include "color/SharedColorSpaces.h"
#include "cpu/Context.h"
#include "displaylist/Builder.h"
#include "displaylist/Contents.h"
#include "displaylist/DisplayListRender.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "render/gpu/FallbackRules.h"
#include "render/gpu/FrameRenderer.h"

#include <GXGraphics/GXContext.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace QX::GPURender {

namespace {

// Swaps the first and third channels, since the bitmap holds blue first and results hold red
// first. Rows are read at the bitmap's own stride but written packed: at width 3 with 16 bytes per
// row, row 1 is read from byte 16 and written at byte 12.
std::vector<uint8_t> rgba_of(::GXContext& bitmap) {
    const size_t width = bitmap.width(), height = bitmap.height();
    std::vector<uint8_t> pixels(width * height * 4);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = bitmap.data() + y * bitmap.bytesPerRow();
        uint8_t* out = pixels.data() + y * width * 4;
        for (size_t x = 0; x < width; ++x) {
            out[4 * x + 0] = row[4 * x + 2];
            out[4 * x + 1] = row[4 * x + 1];
            out[4 * x + 2] = row[4 * x + 0];
            out[4 * x + 3] = row[4 * x + 3];
        }
    }
    return pixels;
}

// Contents are given up through release(), not delete, so the owning pointer needs its own
// deleter.
struct ReleaseContents {
    void operator()(DisplayList::Contents* contents) const { contents->release(); }
};
using OwnedContents = std::unique_ptr<DisplayList::Contents, ReleaseContents>;

// Whether an item of the layer, of a layer in it or of a soft mask's layer kept its styles.
bool keeps_styles(const Layer& layer) {
    for (const Item* item = layer.items; item; item = item->next) {
        if (item->styles) return true;
        // Any link of the clip chain can be a layer clip with items of its own, so the walk
        // follows parent to the end, not just the innermost clip.
        for (const DisplayList::ClipNode* node = item->clip; node; node = node->parent)
            if (const auto* mask = dynamic_cast<const DisplayList::LayerClip*>(node->clip());
                mask && mask->layer && keeps_styles(*mask->layer))
                return true;
        if (const auto* sub = dynamic_cast<const LayerItem*>(item); sub && sub->layer && keeps_styles(*sub->layer))
            return true;
    }
    return false;
}

// A recording that kept its items' styles (its builder did not optimise) is drawn as the
// CPU renderer draws it: through an optimised copy, in which the styles have become
// layers with their effects and filters, colours folded into fills and transforms
// applied. None for other contents (or when the copy could not be made).
OwnedContents optimized_copy(const DisplayList::Contents& contents) {
    if (!contents.unoptimized || !keeps_styles(contents.root)) return nullptr;
    DisplayList::Builder builder;
    builder.set_optimized(true);
    builder.draw(contents, builder.state(), 1);
    OwnedContents copy(builder.move_contents());
    // Callers recurse on the copy, so one still marked unoptimised is dropped; otherwise each call
    // could make another copy without end.
    if (copy && copy->unoptimized) return nullptr;
    return copy;
}

} // namespace

// Judges the copy when there is one, as that is what gets drawn. If no copy could be made, the
// styles are still there and unsupported_layer refuses the contents. The root has no clip around
// it, hence false.
std::string unsupported_content(const DisplayList::Contents& contents) {
    if (const OwnedContents optimized = optimized_copy(contents)) return unsupported_content(*optimized);
    return unsupported_layer(contents.root, false);
}

// Leaves failure at none, so a direct call reads as a frame the CPU was asked for; render's
// fall_back fills it in afterwards.
FrameResult render_on_cpu(const DisplayList::Contents& contents, const FrameRequest& request, std::string reason) {
    FrameResult result;
    result.width = request.width;
    result.height = request.height;
    result.fallback_reason = std::move(reason);
    if (request.width == 0 || request.height == 0) return result;
    // Gray is never looked up, and a space the platform lacks gives null; both end in an sRGB
    // bitmap, with result.color_space set to match what is drawn.
    const GXColorSpace* requested =
        request.color_space.primaries() != ColorSpace::gray ? gx_color_space(request.color_space, false) : nullptr;
    result.color_space = requested ? request.color_space : ColorSpace(0x11);
    auto bitmap = ::GXContext::makeBitmap(request.width, request.height, requested ? *requested : GXColorSpace::sRGB());
    // The size and reason are already set, so a caller sees a frame of that size with empty
    // pixels.
    if (!bitmap) return result;
    bitmap->saveGState();
    bitmap->scaleCTM(request.scale, request.scale);
    {
        // Scoped so that the wrapping context is destroyed before the bitmap's state is restored
        // and its pixels are read.
        QX::GXContext context(*bitmap, result.color_space, request.scale);
        DisplayList::render(contents, context);
    }
    bitmap->restoreGState();
    result.pixels = rgba_of(*bitmap);
    return result;
}

FrameResult render(Vulkan::Device* device, const DisplayList::Contents& contents, const FrameRequest& request) {
    // Comes before the device checks, so an empty frame is no failure even without a device.
    if (request.width == 0 || request.height == 0) return render_on_cpu(contents, request, {});
    // The copy lives until the inner call returns, and a CPU fallback in there draws the copy as
    // well. The inner call finds it optimised and goes straight on.
    if (const OwnedContents optimized = optimized_copy(contents)) return render(device, *optimized, request);
    using Failure = FrameResult::Failure;
    // Logs the reason before moving it into the result, and sets failure last because
    // render_on_cpu returns a fresh result.
    auto fall_back = [&](Failure failure, std::string reason) {
        if (misc_log().isEnabled(DKLogLevel::info))
            misc_log().log(DKLogLevel::info, "QXRenderer: drawing the frame on the CPU: " + reason);
        FrameResult result = render_on_cpu(contents, request, std::move(reason));
        result.failure = failure;
        return result;
    };
    if (!device) return fall_back(Failure::no_device, "no GPU device");
    if (device->is_lost()) return fall_back(Failure::device_lost, "the GPU device was lost");
    if (std::string unsupported = unsupported_content(contents); !unsupported.empty())
        return fall_back(Failure::unsupported_content, "no GPU path for " + unsupported);
    std::string reason;
    Failure failure = Failure::none;
    std::optional<std::vector<uint8_t>> pixels;
    FrameResult result;
    {
        // The counters are read while the renderer still exists; the pixels are declared outside
        // the block to outlive it. If drawing failed, the counters go with this result, as
        // fall_back builds another.
        FrameRenderer renderer(*device, request);
        pixels = renderer.draw(contents.root, reason, failure);
        result.task_textures = renderer.task_textures();
        result.task_texture_pixels = renderer.task_texture_pixels();
        result.fill_targets = renderer.fill_targets();
        result.filter_scratch_textures = renderer.filter_scratches();
    }
    // A device lost while the frame was drawn fails whatever it was making at the time.
    if (!pixels) return fall_back(device->is_lost() ? Failure::device_lost : failure, reason);
    result.width = request.width;
    result.height = request.height;
    result.on_gpu = true;
    result.pixels = std::move(*pixels);
    return result;
}

AreaResult render_into(Vulkan::Device& device, const DisplayList::Contents& contents, const AreaRequest& request) {
    using Failure = FrameResult::Failure;
    AreaResult result;
    auto refuse = [&](Failure failure, std::string reason) {
        result.failure = failure;
        result.reason = std::move(reason);
        return result;
    };
    if (!request.texture) return refuse(Failure::out_of_memory, "no texture to draw into");
    const int32_t width = int32_t(request.texture->width), height = int32_t(request.texture->height);
    // Stays y up throughout, for clipping and for the result; only the renderer gets a flipped
    // version. In a texture 100 high, an area at y 10 of height 20 ends at 30, so its rows start
    // at 100 - 30 = 70.
    Bounds area = request.area;
    area.intersect(Bounds(0, 0, width, height));
    // An area wholly off the texture counts as drawn with 0 pixels, even on a lost device.
    if (area.is_empty()) {
        result.drawn = true;
        return result;
    }
    if (const OwnedContents optimized = optimized_copy(contents)) return render_into(device, *optimized, request);
    if (device.is_lost()) return refuse(Failure::device_lost, "the GPU device was lost");
    if (std::string unsupported = unsupported_content(contents); !unsupported.empty())
        return refuse(Failure::unsupported_content, "no GPU path for " + unsupported);
    FrameRequest frame;
    frame.width = uint32_t(width);
    frame.height = uint32_t(height);
    frame.scale = request.scale;
    frame.color_space = request.color_space;
    std::optional<Fill::Color> clear;
    if (request.clear) {
        // NaN is replaced first because clamp would pass it through, its comparisons all being
        // false. So NaN gives 0, 1.5 gives 1 and -0.2 gives 0.
        const auto unit = [](float v) { return half(std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f)); };
        const std::array<float, 4>& c = *request.clear;
        clear = Fill::Color{unit(c[0]), unit(c[1]), unit(c[2]), unit(c[3]), half(0.0f), half(0.0f), std::nullopt};
    }
    // The texture's rows run from the top.
    const Bounds pixels(area.x, height - int32_t(area.far_y()), area.width, area.height);
    std::string reason;
    Failure failure = Failure::none;
    bool drawn = false;
    {
        // Wraps the request's texture itself. The renderer is declared after the target and so is
        // destroyed before it.
        const auto target = Vulkan::Target::over(request.texture, request.color_space);
        FrameRenderer renderer(device, frame);
        drawn = renderer.draw_into(contents.root, *target, pixels, clear, reason, failure);
    }
    if (!drawn) return refuse(device.is_lost() ? Failure::device_lost : failure, reason);
    result.drawn = true;
    result.drawn_area = area;
    // Widened before multiplying, since 65536 by 65536 would wrap to 0 in 32 bits.
    result.drawn_pixels = uint64_t(area.width) * uint64_t(area.height);
    return result;
}

} // namespace QX::GPURender
