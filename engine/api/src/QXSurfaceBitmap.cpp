/*
 * Draws one update of a surface into a platform bitmap, and converts whole pictures between the
 * bitmap's blue-first layout and tight red-first rows. A draw clears its area if asked, then
 * replays the recording clipped to that area. The two conversions bracket the same draw when a
 * texture's pixels have to be drawn on the processor.
 */
#include "QXSurfaceBitmap.h"

#include "cpu/Context.h"
#include "displaylist/DisplayListRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QXSurfaceBitmap {

namespace {

// Fills the area (y up) with the colour, premultiplied, written straight into the bitmap's
// rows: a clear replaces what was there.
void clear_area(::GXContext& bitmap, const QX::Bounds& area, QXColor color) {
    // NaN counts as 0 and the rest is clamped before it multiplies the channels: red 1 at alpha
    // 0.5 is stored as 128, from 127.5 rounded up.
    const float a = std::isnan(color.alpha) ? 0.0f : std::clamp(color.alpha, 0.0f, 1.0f);
    const auto unit = [](float v) {
        return uint8_t(std::lround(std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f) * 255));
    };
    const uint8_t pixel[4] = {unit(color.blue * a), unit(color.green * a), unit(color.red * a), unit(a)};
    uint8_t* data = bitmap.data();
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
        // Rows are stored from the top while y counts from the bottom: in a bitmap 10 pixels high,
        // y 0 is row 9.
        uint8_t* row = data + bitmap.bytesPerRow() * (bitmap.height() - 1 - size_t(y)) + 4 * size_t(area.x);
        for (int32_t x = 0; x < area.width; ++x) std::memcpy(row + 4 * x, pixel, 4);
    }
}

// Swaps red and blue of tight rows copied between two layouts.
void copy_swapped(const uint8_t* in, uint8_t* out, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
    }
}

} // namespace

void draw(::GXContext& bitmap, const Redraw& redraw) {
    QX::Bounds area = redraw.area;
    // clear_area writes raw memory without a bounds check, so the area is cut to the bitmap first.
    area.intersect(QX::Bounds(0, 0, int32_t(bitmap.width()), int32_t(bitmap.height())));
    if (area.is_empty()) return;
    if (redraw.clears) clear_area(bitmap, area, redraw.clear_color);
    if (!redraw.contents) return;
    bitmap.saveGState();
    bitmap.clipToRect(GXRect{double(area.x), double(area.y), double(area.width), double(area.height)});
    bitmap.scaleCTM(redraw.scale, redraw.scale);
    {
        // The inner scope destroys this context before the graphics state it draws under is
        // restored.
        QX::GXContext context(bitmap, redraw.color_space, float(redraw.scale));
        QX::DisplayList::render(*redraw.contents, context, redraw.start);
    }
    bitmap.restoreGState();
    bitmap.flush();
}

std::unique_ptr<::GXContext> from_rgba(std::span<const uint8_t> rows, size_t width, size_t height,
                                       const GXColorSpace& space) {
    if (rows.size() < width * height * 4) return nullptr;
    auto bitmap = ::GXContext::makeBitmap(width, height, space);
    if (!bitmap) return nullptr;
    // Bitmap rows may be padded, so each side advances by its own row length.
    for (size_t y = 0; y < height; ++y)
        copy_swapped(rows.data() + y * width * 4, bitmap->data() + y * bitmap->bytesPerRow(), width);
    return bitmap;
}

std::vector<uint8_t> to_rgba(::GXContext& bitmap) {
    const size_t width = bitmap.width(), height = bitmap.height();
    std::vector<uint8_t> rows(width * height * 4);
    for (size_t y = 0; y < height; ++y)
        copy_swapped(bitmap.data() + y * bitmap.bytesPerRow(), rows.data() + y * width * 4, width);
    return rows;
}

} // namespace QXSurfaceBitmap
