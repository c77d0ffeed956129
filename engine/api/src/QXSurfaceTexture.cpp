#include "QXSurfaceTexture.h"

#include "color/EnumConverters.h"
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

// The texture holds the bitmap's layout: blue, green, red, alpha, premultiplied.
constexpr VkFormat texture_format = VK_FORMAT_B8G8R8A8_UNORM;
constexpr QX::PixelFormat texture_pixel_format = 80;

// The recording of one redraw, moved so that the area's bottom-left pixel lands at the
// origin of a target of the area's size: the clear colour over the whole area when the
// redraw clears it (so that the items blend with it on the device, as they do on the
// processor), then the items after start, or all of them without one.
Contents* area_contents(const Redraw& redraw) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    if (redraw.clears && redraw.clear_color.alpha > 0) {
        const double width = redraw.area.width / redraw.scale, height = redraw.area.height / redraw.scale;
        QXShapeRef shape = QXShapeCreateRect(GXRect{0, 0, width, height}, 0);
        // The colour's components are the picture's own: in its colour space.
        QXFillRef fill = QXFillCreateColor(redraw.clear_color,
                                           qx_color_space(std::optional<QX::ColorSpaceByte>(redraw.color_space.value)));
        QXDrawingStateDrawShape(QXDisplayListGetState(list), shape, fill, 1, 0);
        QXShapeRelease(shape);
        QXFillRelease(fill);
    }
    auto& recording = *reinterpret_cast<QX::DisplayList::List*>(list);
    recording.ensure_contents();
    Builder& builder = *recording.builder;
    QX::DisplayList::State& state = recording.state();
    state.translate(-double(redraw.area.x) / redraw.scale, -double(redraw.area.y) / redraw.scale);
    if (!redraw.start) {
        builder.draw(*redraw.contents, state, 1);
    } else {
        // Items are re-recorded as a builder draws other contents, starting after the start.
        QX::DisplayList::CachedTransform moved(builder, state.ctm, state.clip_list, state.style_chain);
        QX::DisplayList::Layer& layer = *builder.current_layer(state);
        for (const Item* item = static_cast<const Item*>(redraw.start)->next; item; item = item->next) {
            Item* copied = item->copy(builder, 0);
            if (!copied) continue;
            copied->apply_transform(moved, true);
            builder.draw(copied, layer, 0);
        }
    }
    Contents* contents = recording.move_contents();
    QXDisplayListRelease(list);
    return contents;
}

// Lays the drawn pixels (red first, premultiplied, rows from the top) over the area of the
// bitmap (blue first, y up), as a source over what it holds there; with replace, puts them
// there instead.
void lay_over(::GXContext& bitmap, const QX::Bounds& area, const std::vector<uint8_t>& drawn, bool replace) {
    for (int32_t top = 0; top < area.height; ++top) {
        const size_t y = bitmap.height() - size_t(area.y + area.height - top);
        uint8_t* out = bitmap.data() + bitmap.bytesPerRow() * y + 4 * size_t(area.x);
        const uint8_t* in = drawn.data() + size_t(top) * size_t(area.width) * 4;
        for (int32_t x = 0; x < area.width; ++x, out += 4, in += 4) {
            const uint32_t keep = replace ? 0 : 255 - in[3];
            const auto over = [keep](uint8_t source, uint8_t below) {
                return uint8_t(std::min<uint32_t>(255, source + (below * keep + 127) / 255));
            };
            out[0] = over(in[2], out[0]);
            out[1] = over(in[1], out[1]);
            out[2] = over(in[0], out[2]);
            out[3] = over(in[3], out[3]);
        }
    }
}

// The engine surfaces the GPU renderer reads are pooled surfaces as well as these: the
// reader registered before this one reads those.
std::mutex& registry_lock() {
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
        std::lock_guard lock(registry_lock());
        ours = registry().count(object) != 0;
    }
    if (!ours) return other_surfaces ? other_surfaces(object, device) : nullptr;
    auto* surface = const_cast<QXSurface*>(static_cast<const QXSurface*>(object));
    return QXSurfacePrepareTexture(surface, device) ? QXSurfaceGetTexture(surface) : nullptr;
}

void install_reader() {
    static std::once_flag once;
    std::call_once(once, [] {
        QX::SurfaceImageReader reader = QX::surface_image_reader();
        other_surfaces = reader.engine_surface_texture;
        reader.engine_surface_texture = engine_surface_texture;
        QX::set_surface_image_reader(reader);
    });
}

} // namespace

uint32_t max_side(QX::Vulkan::Device& device) { return device.max_texture_size(); }

bool redraw(QXSurface::State& state, const Redraw& redraw) {
    if (!state.gpu || !state.bitmap) return false;
    QX::Vulkan::Device& device = *state.gpu;
    ::GXContext& bitmap = *state.bitmap;
    if (redraw.contents) {
        const auto moved = QX::refcounted_ptr<Contents>::adopt(area_contents(redraw));
        if (moved) {
            QX::GPURender::FrameRequest request;
            request.width = uint32_t(redraw.area.width);
            request.height = uint32_t(redraw.area.height);
            request.scale = float(redraw.scale);
            request.color_space = redraw.color_space;
            const QX::GPURender::FrameResult drawn = QX::GPURender::render(&device, *moved, request);
            if (drawn.pixels.size() != size_t(request.width) * request.height * 4) return false;
            lay_over(bitmap, redraw.area, drawn.pixels, redraw.clears);
        }
    }
    if (!state.texture) {
        state.texture = device.make_image(uint32_t(bitmap.width()), uint32_t(bitmap.height()), texture_format,
                                          texture_pixel_format,
                                          VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                              VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
        if (!state.texture) return false;
        state.texture->color_space = redraw.color_space;
    }
    const size_t rows = bitmap.bytesPerRow() * bitmap.height();
    return device.replace(*state.texture, 0, std::span<const uint8_t>(bitmap.data(), rows),
                          uint32_t(bitmap.bytesPerRow()));
}

QXGXImageRef read_back(QXSurface::State& state) {
    if (!state.gpu || !state.texture || !state.bitmap) return nullptr;
    const std::optional<std::vector<uint8_t>> texels = state.gpu->read_pixels(*state.texture);
    const size_t width = state.texture->width, height = state.texture->height;
    if (!texels || texels->size() < width * height * 4) return nullptr;
    return image_of_rows(texels->data(), width, height, width * 4, state.bitmap->colorSpace());
}

QXGXImageRef image_of_rows(const uint8_t* rows, size_t width, size_t height, size_t bytes_per_row,
                           const GXColorSpace& space) {
    const size_t row = (width * 4 + 63) / 64 * 64;
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(row * height);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (size_t y = 0; y < height; ++y) std::memcpy(pixels.data() + row * y, rows + bytes_per_row * y, width * 4);
    GXImage image = GXImage::makeWithBitmap(width, height, 8, row, space, GXBitmapInfo{}, std::move(pixels));
    return QXGXImageCreate(image);
}

void register_surface(const QXSurface* surface) {
    install_reader();
    std::lock_guard lock(registry_lock());
    registry().insert(surface);
}

void unregister_surface(const QXSurface* surface) {
    std::lock_guard lock(registry_lock());
    registry().erase(surface);
}

} // namespace QXSurfaceTexture
