#pragma once

// An offscreen picture of one display list, brought up to date on request: the first
// update draws everything; later updates of a list that only grew draw just its new items
// on top, and a dirty rectangle redraws only that area. The picture is 8-bit and
// premultiplied, of the surface's size in pixels (truncated to whole pixels), drawn at the
// surface's scale: on a GPU device a texture there, drawn by the GPU, which display lists
// showing the surface (QXImageMakeQXSurface) sample when the GPU draws them; on the
// processor a bitmap.
//
//   QXSurface surface;
//   surface.setSize({120, 80});
//   surface.setDisplayList(list);               // the caller keeps the list alive
//   surface.updateUsingDevice(QXDevice::sharedDefaultDevice());
//   QXGXImageRef image = surface.copyGXImageUsingDevice(QXDevice::sharedDefaultDevice());
//
// Changing the size, scale, colour mode, clearing or clear colour drops the picture (the
// next update redraws everything); changing opacity does not. Setters are not locked: the
// owner changes them on its own thread between updates.

#include <Vantrel/QXColor.h>
#include <Vantrel/QXDevice.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXImage.h>
#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXGeometry.h>

#include <cstdint>
#include <memory>

class VANTREL_EXPORT QXSurface {
public:
    QXSurface();
    ~QXSurface();
    QXSurface(const QXSurface&) = delete;
    QXSurface& operator=(const QXSurface&) = delete;

    GXSize size() const { return size_; }
    void setSize(GXSize size);
    double scale() const { return scale_; }
    void setScale(double scale);
    QXColorMode colorMode() const { return color_mode_; }
    void setColorMode(QXColorMode mode);
    bool clearsBackground() const { return clears_background_; }
    void setClearsBackground(bool clears);
    QXColor clearColor() const { return clear_color_; }
    void setClearColor(QXColor color);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque);

    QXDisplayListRef displayList() const { return display_list_; }
    void setDisplayList(QXDisplayListRef list);
    // A new list whose drawing differs from the old one only inside dirty (pixels, y up):
    // only that area is drawn again. Setting the same list again does nothing.
    void setDisplayList(QXDisplayListRef list, GXRect dirty);

    // Drops the picture: the next update makes a new one and draws everything.
    void invalidate();
    // Marks the pixels covering rect (whole pixels, y up) to be drawn again.
    void invalidateInRect(GXRect rect);

    // Brings the picture up to date; false when no picture can be made (a size under one
    // pixel or over the platform's largest bitmap or the GPU's largest texture, or no
    // device). A picture moves to another GPU, or to the processor, by being drawn anew.
    bool updateUsingDevice(QXDevice* device);
    // An up-to-date copy of the picture (the caller releases it with QXGXImageRelease), or
    // null when there is none. Rows are padded to multiples of 64 bytes.
    QXGXImageRef copyGXImageUsingDevice(QXDevice* device);

    // How the picture is kept: its bitmap (null before the first update), its texture on a
    // GPU, the pixels still to be drawn again, and the pixels updates drew.
    struct State;
    const State& state() const { return *state_; }

private:
    QXDisplayListRef display_list_ = nullptr;
    QXDevice* device_ = nullptr;
    bool clears_background_ = true;
    bool opaque_ = false;
    QXColorMode color_mode_ = 1;
    double scale_ = 1.0;
    GXSize size_{0, 0};
    QXColor clear_color_{0, 0, 0, 0};
    std::unique_ptr<State> state_;
};

#ifdef __cplusplus
extern "C" {
#endif

// Whether the picture covers everything behind it: opaque, or cleared to an opaque colour.
VANTREL_EXPORT bool QXSurfaceIsOpaque(const QXSurface* surface);

#ifdef __cplusplus
}
#endif
