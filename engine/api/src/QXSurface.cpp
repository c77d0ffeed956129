#include <Vantrel/QXSurface.h>

#include "QXDeviceAccess.h"
#include "QXSurfaceBitmap.h"
#include "QXSurfaceState.h"
#include "QXSurfaceTexture.h"
#include "color/ColorMode.h"
#include "color/SharedColorSpaces.h"
#include "displaylist/Item.h"
#include "displaylist/List.h"
#include "gpu/vulkan/VulkanDevice.h"

#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXImage.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

const GXColorSpace& space_of(QXColorMode mode) {
    const QX::ColorMode color_mode(mode);
    if (const GXColorSpace* space = QX::gx_color_space(color_mode.color_space, false)) return *space;
    return *QX::gx_color_space(QX::ColorSpace(0x11), false);
}

// The pixels a rect touches, in the bitmap's own coordinates (y up), as whole pixels.
QX::Bounds covering(GXRect rect) {
    if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width) ||
        !std::isfinite(rect.size.height))
        return QX::Bounds::infinite();
    const double x0 = std::floor(std::min(rect.origin.x, rect.origin.x + rect.size.width));
    const double y0 = std::floor(std::min(rect.origin.y, rect.origin.y + rect.size.height));
    const double x1 = std::ceil(std::max(rect.origin.x, rect.origin.x + rect.size.width));
    const double y1 = std::ceil(std::max(rect.origin.y, rect.origin.y + rect.size.height));
    constexpr double limit = 1073741823;
    if (x0 < -limit || y0 < -limit || x1 > limit || y1 > limit) return QX::Bounds::infinite();
    return {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

void add_dirty(QX::Bounds& dirty, const QX::Bounds& more) {
    if (more.is_empty()) return;
    if (dirty.is_empty()) {
        dirty = more;
        return;
    }
    if (dirty.is_infinite() || more.is_infinite()) {
        dirty = QX::Bounds::infinite();
        return;
    }
    const int64_t x0 = std::min<int64_t>(dirty.x, more.x), y0 = std::min<int64_t>(dirty.y, more.y);
    const int64_t x1 = std::max(dirty.far_x(), more.far_x()), y1 = std::max(dirty.far_y(), more.far_y());
    dirty = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

// The pixel size of a surface size: truncated; none under one pixel or over the platform's
// largest bitmap.
bool pixel_size(GXSize size, size_t& width, size_t& height) {
    if (!(size.width >= 1) || !(size.height >= 1) || !(size.width < double(::GXContext::maximumSide) + 1) ||
        !(size.height < double(::GXContext::maximumSide) + 1))
        return false;
    width = size_t(size.width);
    height = size_t(size.height);
    return true;
}

// The pixels the items after start may touch (whole pixels, y up), drawn at scale.
QX::Bounds new_items_area(const QX::DisplayList::Item* start, double scale) {
    QX::Rect area;
    bool any = false;
    for (const QX::DisplayList::Item* item = start->next; item; item = item->next) {
        const QX::Rect bounds = item->styled_bounds(0);
        if (bounds.is_infinite()) return QX::Bounds::infinite();
        if (bounds.is_empty()) continue;
        if (any) area.Union(bounds);
        else area = bounds;
        any = true;
    }
    if (!any) return {};
    const double x0 = std::floor(double(area.origin.x) * scale), y0 = std::floor(double(area.origin.y) * scale);
    const double x1 = std::ceil(double(area.origin.x + area.size.x) * scale);
    const double y1 = std::ceil(double(area.origin.y + area.size.y) * scale);
    return covering(GXRect{x0, y0, x1 - x0, y1 - y0});
}

} // namespace

QXSurface::State::State() = default;
QXSurface::State::~State() = default;

QXSurface::QXSurface() : state_(std::make_unique<State>()) { QXSurfaceTexture::register_surface(this); }

QXSurface::~QXSurface() { QXSurfaceTexture::unregister_surface(this); }

void QXSurface::setSize(GXSize size) {
    if (size.width == size_.width && size.height == size_.height) return;
    size_ = size;
    invalidate();
}

void QXSurface::setScale(double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    invalidate();
}

void QXSurface::setColorMode(QXColorMode mode) {
    if (mode == color_mode_) return;
    color_mode_ = mode;
    invalidate();
}

void QXSurface::setClearsBackground(bool clears) {
    if (clears == clears_background_) return;
    clears_background_ = clears;
    invalidate();
}

void QXSurface::setClearColor(QXColor color) {
    if (color.red == clear_color_.red && color.green == clear_color_.green && color.blue == clear_color_.blue &&
        color.alpha == clear_color_.alpha)
        return;
    clear_color_ = color;
    invalidate();
}

// The bitmap's layout does not depend on opacity: the picture stays.
void QXSurface::setOpaque(bool opaque) { opaque_ = opaque; }

void QXSurface::setDisplayList(QXDisplayListRef list) {
    if (list == display_list_) return;
    display_list_ = list;
    invalidate();
}

void QXSurface::setDisplayList(QXDisplayListRef list, GXRect dirty) {
    if (list == display_list_) return;
    display_list_ = list;
    invalidateInRect(dirty);
}

void QXSurface::invalidate() {
    state_->bitmap.reset();
    state_->texture.reset();
    state_->contents.reset();
    state_->last_item = nullptr;
}

void QXSurface::invalidateInRect(GXRect rect) {
    add_dirty(state_->dirty, covering(rect));
    state_->last_item = nullptr;
}

bool QXSurface::updateUsingDevice(QXDevice* device) {
    if (!device) return false;
    device_ = device;
    return State::update(*this, QXDeviceAccess::vulkan(*device));
}

bool QXSurface::State::update(QXSurface& surface, QX::Vulkan::Device* gpu) {
    State& state = *surface.state_;
    // A surface drawn into itself has no picture to give while it is drawn.
    if (state.updating) return false;
    state.updating = true;
    const std::shared_ptr<void> done(nullptr, [&state](void*) { state.updating = false; });
    // A texture belongs to the device that made it, and the copy on the processor to it.
    if (gpu != state.gpu) {
        surface.invalidate();
        state.gpu = gpu;
    }
    size_t width = 0, height = 0;
    if (!pixel_size(surface.size_, width, height)) return false;
    if (gpu && (width > QXSurfaceTexture::max_side(*gpu) || height > QXSurfaceTexture::max_side(*gpu))) return false;
    const QX::ColorMode mode(surface.color_mode_);
    const bool fresh = gpu ? !state.texture : !state.bitmap;
    if (fresh) {
        if (gpu) {
            state.texture = QXSurfaceTexture::make(*gpu, uint32_t(width), uint32_t(height), mode.color_space);
            if (!state.texture) return false;
        } else {
            state.bitmap = ::GXContext::makeBitmap(width, height, space_of(surface.color_mode_));
            if (!state.bitmap) return false;
        }
        state.dirty = QX::Bounds::infinite();
        state.last_item = nullptr;
    }

    QX::DisplayList::Contents* contents = nullptr;
    if (surface.display_list_) {
        auto& list = *reinterpret_cast<QX::DisplayList::List*>(surface.display_list_);
        if (list.builder) contents = list.builder->contents();
    }
    // Other contents than the ones drawn last (the list was cleared or its recording taken):
    // their items are not the ones the last item belongs to.
    if (contents != state.contents.get()) {
        if (!fresh && state.last_item) state.dirty = QX::Bounds::infinite();
        state.last_item = nullptr;
    }

    // Everything under the dirty area, from a clear background when the surface clears it;
    // or, when the list only grew, its new items over what they cover.
    const QX::Bounds whole(0, 0, int32_t(width), int32_t(height));
    QX::Bounds area = whole;
    const void* start = nullptr;
    const bool redraws = fresh || !state.last_item;
    if (redraws) {
        area.intersect(state.dirty);
    } else {
        start = state.last_item;
        area.intersect(new_items_area(static_cast<const QX::DisplayList::Item*>(start), surface.scale_));
    }
    const bool clears = redraws && surface.clears_background_;
    if (!area.is_empty()) {
        // A new picture that is not cleared starts transparent (a new texture holds nothing
        // defined).
        const QXColor clear_color = clears ? surface.clear_color_ : QXColor{0, 0, 0, 0};
        const QXSurfaceBitmap::Redraw redraw{contents,       start,           area, clears || fresh, clear_color,
                                             surface.scale_, mode.color_space};
        // A failed redraw leaves the area dirty, and the texture may hold part of it: the
        // next update draws everything again.
        if (gpu && !QXSurfaceTexture::redraw(state, redraw)) {
            state.texture.reset();
            return false;
        }
        if (!gpu) QXSurfaceBitmap::draw(*state.bitmap, redraw);
        state.redrawn_pixels += uint64_t(area.width) * uint64_t(area.height);
    }
    state.last_redrawn = area;
    state.dirty = {};
    state.contents.reset(contents);
    state.last_item = contents ? contents->root.last_item : nullptr;
    return true;
}

QXGXImageRef QXSurface::copyGXImageUsingDevice(QXDevice* device) {
    if (!updateUsingDevice(device)) return nullptr;
    if (state_->texture) return QXSurfaceTexture::read_back(*state_, space_of(color_mode_));
    return QXSurfaceTexture::image_of_rows(state_->bitmap->data(), state_->bitmap->width(), state_->bitmap->height(),
                                           state_->bitmap->bytesPerRow(), state_->bitmap->colorSpace());
}

bool QXSurfaceIsOpaque(const QXSurface* surface) {
    if (!surface) return false;
    return surface->isOpaque() || (surface->clearsBackground() && surface->clearColor().alpha >= 1.0f);
}

bool QXSurfacePrepareTexture(QXSurface* surface, QX::Vulkan::Device& device) {
    return surface && QXSurface::State::update(*surface, &device);
}

QX::Vulkan::Image* QXSurfaceGetTexture(const QXSurface* surface) {
    return surface ? surface->state().texture.get() : nullptr;
}
