#pragma once

// What a QXSurface keeps between updates: its picture (a bitmap on the processor, a texture
// when it lives on a GPU), the recording it last drew and the last item of it drawn (so a
// list that only grew draws just its new items), the pixels still to be drawn again, and
// how much its updates drew.

#include <Vantrel/QXSurface.h>

#include "base/Refcount.h"
#include "displaylist/Contents.h"
#include "geometry/Bounds.h"

#include <GXGraphics/GXContext.h>

#include <cstdint>
#include <memory>

namespace QX::Vulkan {
class Device;
class Image;
} // namespace QX::Vulkan

struct QXSurface::State {
    State();
    ~State();

    // Brings the picture up to date on the GPU device, or on the processor without one.
    static bool update(QXSurface& surface, QX::Vulkan::Device* gpu);

    // The picture on the processor (null on a GPU).
    std::unique_ptr<::GXContext> bitmap;
    // On a GPU: the device and the picture's texture there (null on the processor).
    QX::Vulkan::Device* gpu = nullptr;
    std::shared_ptr<QX::Vulkan::Image> texture;
    QX::refcounted_ptr<QX::DisplayList::Contents> contents;
    const void* last_item = nullptr;
    QX::Bounds dirty;
    // The pixels the last update drew (empty when it drew none) and the count of pixels all
    // updates drew.
    QX::Bounds last_redrawn;
    uint64_t redrawn_pixels = 0;
    // On a GPU: the pixels the device drew straight into the texture, and those the texture
    // took from the processor (whole pictures, when contents had no GPU path).
    uint64_t texture_drawn_pixels = 0;
    uint64_t uploaded_pixels = 0;
    // Set while an update runs: a list that shows the surface itself would ask for the
    // texture being drawn, update after update.
    bool updating = false;
};

// Brings the surface's texture on the device up to date (the surface moves to that device
// first when it lived elsewhere); false when no texture can be made. The GPU renderer calls
// it, through the reader the surface registers, before it samples an image of the surface.
bool QXSurfacePrepareTexture(QXSurface* surface, QX::Vulkan::Device& device);
// The texture the last preparation left, or null.
QX::Vulkan::Image* QXSurfaceGetTexture(const QXSurface* surface);
