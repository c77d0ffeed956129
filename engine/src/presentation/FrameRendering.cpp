/*
 * Draws recordings into frame surfaces and shared surfaces, either through a bitmap context on the
 * processor or on the device. The processor's path flips the context, replays the recording and
 * ends in the surface's finish. The device's path gets a picture back as pixels, puts it over the
 * clear colour, converts it to the surface's format and writes it into the shared memory itself,
 * without finish. Frames the device cannot take go back to the processor's path before any shared
 * pixel is written, or use the pixels the renderer drew in the device's place.
 */
#include "presentation/FrameRendering.h"

#include "cpu/Context.h"
#include "displaylist/Contents.h"
#include "displaylist/DeviceErrorArchive.h"
#include "displaylist/DisplayListRender.h"
#include "render/gpu/DisplayListGPU.h"
#include "surface/Surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace QX::Presentation {

bool failed_on_device(const GPURender::FrameResult& frame) {
    using Failure = GPURender::FrameResult::Failure;
    return !frame.on_gpu && (frame.failure == Failure::device_failed || frame.failure == Failure::device_lost);
}

void fill_replacing(::GXContext& context, const GXRect& rect, const std::array<float, 4>& c) {
    // The colour arrives premultiplied and is divided by its alpha for the fill: (0.25, 0, 0, 0.5)
    // becomes (0.5, 0, 0) at alpha 0.5. Alpha 0 takes the other branch, which avoids the division.
    const double a = c[3];
    context.saveGState();
    // Copy mode makes a translucent colour replace the old pixels; blending would let the last
    // frame show through. The saved state keeps the mode from reaching the recording drawn next.
    context.setBlendMode(GXBlendMode::copy);
    context.setFillColor(a > 0 ? GXColor::sRGB(c[0] / a, c[1] / a, c[2] / a, a) : GXColor::sRGB(0, 0, 0, 0));
    context.fillRect(rect);
    context.restoreGState();
}

void render_contents(const DisplayList::Contents* contents, ::GXContext& context) {
    if (!contents || contents->root.empty()) return;
    QX::GXContext engine(context, ColorSpace(0x11), 1);
    DisplayList::render(*contents, engine);
}

void render_frame(const DisplayList::Contents* contents, FrameSurface& surface, int initial_state,
                  const std::array<float, 4>& clear, const GXAffineTransform* recorded_for) {
    ::GXContext& bitmap = surface.bitmap();
    const double height = surface.height();
    // States 0 and 1 need no step here, since the bitmap is drawn into in place and keeps what it
    // holds.
    if (initial_state == 2) fill_replacing(bitmap, GXRect(0, 0, surface.width(), height), clear);
    bitmap.saveGState();
    // Together the two steps map y to height - y: in a frame 100 high, a recorded y of 10 lands at
    // 90 in the y-up bitmap. A recorded_for transform is concatenated last, so it applies to the
    // recording's points first, before the flip.
    bitmap.translateCTM(0, height);
    bitmap.scaleCTM(1, -1);
    if (recorded_for) bitmap.concatCTM(*recorded_for);
    render_contents(contents, bitmap);
    bitmap.restoreGState();
    surface.finish();
}

void render_frame_on_device(Vulkan::Device* device, const DisplayList::Contents* contents, FrameSurface& surface,
                            int initial_state, const std::array<float, 4>& clear,
                            const GXAffineTransform* recorded_for) {
    const FrameFormat& format = surface.format();
    const bool drawn = contents && !contents->root.empty();
    // A frame that keeps a headroom above white is drawn in half floats, which hold what its
    // drawing space puts beyond 0...1. What the device has no path for the processor draws
    // in the frame's own way, over that headroom.
    const bool above_white = format.drawing_scale() != 1;
    // An empty recording passes this test even above white, as there is no content to be
    // unsupported.
    if (!device || recorded_for || (above_white && drawn && !GPURender::unsupported_content(*contents).empty())) {
        render_frame(contents, surface, initial_state, clear, recorded_for);
        return;
    }
    const uint32_t width = surface.width(), height = surface.height();
    GPURender::FrameRequest request;
    request.width = width;
    request.height = height;
    request.color_space = format.drawing_space();
    request.half_float = above_white;
    // The range the processor's drawing of the frame holds.
    if (above_white) request.headroom = format.drawing_scale();
    GPURender::FrameResult frame;
    if (drawn) frame = GPURender::render(device, *contents, request);
    if (drawn && failed_on_device(frame)) DisplayList::export_failed_frame(*device, *contents);
    // A frame the device failed is the processor's, drawn as it draws such frames.
    if (above_white && drawn && !frame.on_gpu) {
        render_frame(contents, surface, initial_state, clear, recorded_for);
        return;
    }
    // The pixels are in the requested space only when the device drew them; otherwise the result
    // names the space they are in.
    const ColorSpace drawn_in = frame.on_gpu ? request.color_space : frame.color_space;
    // The device draws the recording y up; the clear colour (sRGB, premultiplied) goes under
    // the picture.
    const float a = clear[3];
    // With alpha 0 these quotients are meaningless, but below then stays null and they are not
    // read.
    const std::array<float, 4> under{clear[0] / a, clear[1] / a, clear[2] / a, a};
    const std::array<float, 4>* below = initial_state == 2 && a > 0 ? &under : nullptr;
    uint8_t* shared = surface.pool_surface().xsurface()->base_address();
    if (above_white) {
        store_half_picture(frame.pixels, width, height, drawn_in, below, shared, surface.bytes_per_row(), format);
    } else {
        const size_t tight = size_t(width) * 4;
        const std::vector<uint8_t> pixels = upright_over(frame.pixels, width, height, drawn_in, below);
        store_rows({pixels.data(), tight, false}, drawn_in, width, height, shared, surface.bytes_per_row(), format);
    }
    // Comes after the pixels are written, so that a texture made from the earlier pixels is not
    // taken for the new frame.
    surface.pool_surface().invalidate_texture();
    surface.set_drawn_on_device(frame.on_gpu);
}

bool draw_subsurface_on_device(Vulkan::Device* device, const SharedSurface::Update& update, Surface& target) {
    XSurface* shared = target.xsurface();
    const FrameFormat format{target.pixel_format(), target.color_space()};
    // The region's address is computed from the format's pixel size, so it has to agree with the
    // surface's own. An empty rectangle is refused too, before its signed sides are cast to
    // unsigned.
    if (!shared || !stores_frame_format(format.pixel_format) || format.bytes_per_pixel() != target.bytes_per_pixel() ||
        update.size.width <= 0 || update.size.height <= 0)
        return false;
    const uint32_t width = uint32_t(update.size.width), height = uint32_t(update.size.height);
    GPURender::FrameRequest request;
    request.width = width;
    request.height = height;
    request.color_space = format.drawing_space();
    GPURender::FrameResult frame;
    if (update.contents && !update.contents->root.empty()) frame = GPURender::render(device, *update.contents, request);
    if (device && failed_on_device(frame)) DisplayList::export_failed_frame(*device, *update.contents);
    const ColorSpace drawn_in = frame.on_gpu ? request.color_space : frame.color_space;
    // The device draws y up, as the recording is: its rows are the rectangle's from the top.
    const size_t tight = size_t(width) * 4;
    std::vector<uint8_t> pixels = std::move(frame.pixels);
    // Without a picture of the full size the rectangle's pixels are transparent, so an update with
    // no contents can still clear.
    if (pixels.size() != tight * height) pixels.assign(tight * height, 0);
    const bool clears = update.flags & SharedSurfaceGroup::clear_first;
    const ClearColor& c = update.clear;
    if (clears && c[3] > 0) {
        // Premultiplied components cannot exceed alpha, so they are capped before the division:
        // 0.6 at alpha 0.5 gives 1, not 1.2.
        const float a = std::min(c[3], 1.0f);
        place_over(pixels, drawn_in, {std::min(c[0], a) / a, std::min(c[1], a) / a, std::min(c[2], a) / a, a});
    }
    const uint64_t row = shared->bytes_per_row();
    // The rectangle's first pixel: with rows of 256 bytes, 4 bytes a pixel and origin (10, 2), it
    // is 512 + 40 = 552 bytes in.
    uint8_t* region = shared->base_address() + row * uint64_t(update.origin.y) +
                      uint64_t(format.bytes_per_pixel()) * uint64_t(update.origin.x);
    store_rows({pixels.data(), tight, false, 1, !clears}, drawn_in, width, height, region, size_t(row), format);
    return true;
}

} // namespace QX::Presentation
