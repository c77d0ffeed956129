/*
 * Keeps a surface's picture in a Vulkan texture and lets the GPU renderer find that texture when
 * it draws an image of the surface. A redraw turns its request into contents, renders them into
 * one area of the texture, and falls back to the processor when the renderer refuses the contents
 * as unsupported. A registry of live surfaces, guarded by one lock, lets the installed reader tell
 * these surfaces from objects it hands to the reader that was there before.
 */
#include "QXSurfaceTexture.h"

#include "base/Logs.h"
#include "color/SharedColorSpaces.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Item.h"
#include "displaylist/List.h"
#include "gpu/SurfaceImages.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "render/gpu/DisplayListGPU.h"

#include <Vantrel/QXDisplayList.h>

#include <GXGraphics/GXImage.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace QXSurfaceTexture {

namespace {

using QX::DisplayList::Builder;
using QX::DisplayList::Contents;
using QX::DisplayList::Item;
using QXSurfaceBitmap::Redraw;

// The texture has the layout of the frames the renderer draws: red, green, blue, alpha,
// premultiplied.
constexpr VkFormat texture_format = VK_FORMAT_R8G8B8A8_UNORM;
constexpr QX::PixelFormat texture_pixel_format = 70;

// What a redraw hands the renderer: its contents whole, or a recording of the items after
// the start alone (re-recorded as a builder draws other contents), or an empty one when
// there are none, over which the area is just cleared.
QX::refcounted_ptr<Contents> drawn_contents(const Redraw& redraw) {
    // These contents belong to the caller, so they are not adopted; the ones moved out of the new
    // recording below are, because this function owns them.
    if (redraw.contents && !redraw.start) return QX::refcounted_ptr<Contents>(const_cast<Contents*>(redraw.contents));
    QXDisplayListRef list = QXDisplayListCreate(false);
    auto& recording = *reinterpret_cast<QX::DisplayList::List*>(list);
    recording.ensure_contents();
    if (redraw.contents) {
        Builder& builder = *recording.builder;
        QX::DisplayList::State& state = recording.state();
        QX::DisplayList::CachedTransform moved(builder, state.ctm, state.clip_list, state.style_chain);
        QX::DisplayList::Layer& layer = *builder.current_layer(state);
        // The start item is already in the picture, so copying begins with the one after it;
        // drawing it again would blend it twice.
        for (const Item* item = static_cast<const Item*>(redraw.start)->next; item; item = item->next) {
            Item* copied = item->copy(builder, 0);
            if (!copied) continue;
            copied->apply_transform(moved, true);
            builder.draw(copied, layer, 0);
        }
    }
    // The contents are moved out before the list is released, so they outlive it.
    auto contents = QX::refcounted_ptr<Contents>::adopt(recording.move_contents());
    QXDisplayListRelease(list);
    return contents;
}

// The redraw on the processor, over a copy of the texture that the texture then takes.
bool redraw_on_processor(QXSurface::State& state, const Redraw& redraw) {
    QX::Vulkan::Device& device = *state.gpu;
    const std::optional<std::vector<uint8_t>> texels = device.read_pixels(*state.texture);
    const size_t width = state.texture->width, height = state.texture->height;
    const GXColorSpace* space = QX::gx_color_space(redraw.color_space, false);
    if (!texels || !space) return false;
    const auto bitmap = QXSurfaceBitmap::from_rgba(*texels, width, height, *space);
    if (!bitmap) return false;
    QXSurfaceBitmap::draw(*bitmap, redraw);
    const std::vector<uint8_t> rows = QXSurfaceBitmap::to_rgba(*bitmap);
    // The whole texture is replaced, not just the area, so the count below grows by the full
    // picture: 100 by 50 pixels add 5000 even for a small area.
    if (!device.replace(*state.texture, 0, rows, uint32_t(width * 4))) return false;
    state.uploaded_pixels += uint64_t(width) * height;
    return true;
}

// The engine surfaces the GPU renderer reads are pooled surfaces as well as these: the
// reader registered before this one reads those.
std::mutex& registry_lock() {
    // Function-local statics are built on first use, so a surface created during static
    // initialization still finds the lock and the set ready.
    static std::mutex lock;
    return lock;
}
std::unordered_set<const void*>& registry() {
    static std::unordered_set<const void*> surfaces;
    return surfaces;
}
QX::Vulkan::Image* (*other_surfaces)(const void*, QX::Vulkan::Device&) = nullptr;

QX::Vulkan::Image* engine_surface_texture(const void* object, QX::Vulkan::Device& device) {
    bool ours = false;
    {
        // The lock covers the lookup alone. Preparing a surface can draw a list that shows another
        // surface, which comes back here, and this mutex cannot be locked twice by one thread.
        std::lock_guard lock(registry_lock());
        ours = registry().count(object) != 0;
    }
    if (!ours) return other_surfaces ? other_surfaces(object, device) : nullptr;
    auto* surface = const_cast<QXSurface*>(static_cast<const QXSurface*>(object));
    return QXSurfacePrepareTexture(surface, device) ? QXSurfaceGetTexture(surface) : nullptr;
}

void install_reader() {
    static std::once_flag once;
    // Runs once for the process: a second run would save this file's own reader as the previous
    // one, and an object neither knows would then call itself without end.
    std::call_once(once, [] {
        QX::SurfaceImageReader reader = QX::surface_image_reader();
        other_surfaces = reader.engine_surface_texture;
        reader.engine_surface_texture = engine_surface_texture;
        QX::set_surface_image_reader(reader);
    });
}

} // namespace

uint32_t max_side(QX::Vulkan::Device& device) { return device.max_texture_size(); }

QX::Vulkan::TextureRef make(QX::Vulkan::Device& device, uint32_t width, uint32_t height, QX::ColorSpace space) {
    QX::Vulkan::TextureRef texture(device.make_image(width, height, texture_format, texture_pixel_format, 1,
                                                     QX::Vulkan::TextureUsage::render_target));
    if (texture) texture->color_space = space;
    return texture;
}

bool redraw(QXSurface::State& state, const Redraw& redraw) {
    if (!state.gpu || !state.texture) return false;
    const QX::refcounted_ptr<Contents> contents = drawn_contents(redraw);
    if (!contents) return false;
    QX::GPURender::AreaRequest request;
    request.texture = state.texture;
    request.scale = float(redraw.scale);
    request.color_space = redraw.color_space;
    request.area = redraw.area;
    // Without a clear colour the request leaves the field unset, and the new items go over what
    // the area holds.
    if (redraw.clears) {
        const QXColor& c = redraw.clear_color;
        request.clear = std::array<float, 4>{c.red, c.green, c.blue, c.alpha};
    }
    const QX::GPURender::AreaResult drawn = QX::GPURender::render_into(*state.gpu, *contents, request);
    if (drawn.drawn) {
        state.texture_drawn_pixels += drawn.drawn_pixels;
        return true;
    }
    // Contents are refused before anything is drawn: the processor draws them instead.
    if (drawn.failure != QX::GPURender::FrameResult::Failure::unsupported_content) return false;
    if (QX::misc_log().isEnabled(DKLogLevel::info))
        QX::misc_log().log(DKLogLevel::info, "QXSurface: drawing an area on the CPU: " + drawn.reason);
    return redraw_on_processor(state, redraw);
}

QXGXImageRef read_back(QXSurface::State& state, const GXColorSpace& space) {
    if (!state.gpu || !state.texture) return nullptr;
    const std::optional<std::vector<uint8_t>> texels = state.gpu->read_pixels(*state.texture);
    const size_t width = state.texture->width, height = state.texture->height;
    if (!texels || texels->size() < width * height * 4) return nullptr;
    return image_of_rows(texels->data(), width, height, width * 4, space, true);
}

QXGXImageRef image_of_rows(const uint8_t* rows, size_t width, size_t height, size_t bytes_per_row,
                           const GXColorSpace& space, bool red_first) {
    // Rounds a row up to a multiple of 64 bytes: 10 pixels take 40 bytes and get 64, 17 take 68
    // and get 128.
    const size_t row = (width * 4 + 63) / 64 * 64;
    std::vector<uint8_t> pixels;
    // Only the allocation is guarded, so a picture too large for memory yields null instead of an
    // exception leaving through the caller.
    try {
        pixels.resize(row * height);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* in = rows + bytes_per_row * y;
        uint8_t* out = pixels.data() + row * y;
        if (!red_first) {
            // Copies the pixels alone, as the source row may be shorter than the padded one; the
            // padding keeps the zeros resize gave it.
            std::memcpy(out, in, width * 4);
            continue;
        }
        for (size_t x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    GXImage image = GXImage::makeWithBitmap(width, height, 8, row, space, GXBitmapInfo{}, std::move(pixels));
    return QXGXImageCreate(image);
}

void register_surface(const QXSurface* surface) {
    // The reader goes in before the first surface is registered, so a registered surface can be
    // found by the renderer at once.
    install_reader();
    std::lock_guard lock(registry_lock());
    registry().insert(surface);
}

void unregister_surface(const QXSurface* surface) {
    // After this the reader treats the address as a foreign object and no longer casts it to a
    // surface.
    std::lock_guard lock(registry_lock());
    registry().erase(surface);
}

} // namespace QXSurfaceTexture
