#include "raster/Pixels.h"

#include "support/Parallel.h"

namespace lmf {

Plane alphaPlane(const PixelView& pixels) {
    Plane plane(pixels.width, pixels.height);
    parallelBands(pixels.height, pixels.width, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            for (std::size_t x = 0; x < pixels.width; ++x) {
                plane.at(x, y) = pixels.pixel(x, y)[PixelView::alpha] * (1.f / 255);
            }
        }
    });
    return plane;
}

void addAlpha(Plane& plane, const GXImage& image, long x0, long y0, float factor) {
    const auto bytes = image.data();
    const std::size_t stride = image.bytesPerRow();
    for (std::size_t y = 0; y < image.height(); ++y) {
        const long py = y0 + long(y);
        if (py < 0 || py >= long(plane.height)) continue;
        const std::uint8_t* row = bytes.data() + y * stride;
        for (std::size_t x = 0; x < image.width(); ++x) {
            const long px = x0 + long(x);
            if (px < 0 || px >= long(plane.width)) continue;
            plane.at(std::size_t(px), std::size_t(py)) = row[x * 4 + PixelView::alpha] * (factor / 255.f);
        }
    }
}

ColorPlanes colorPlanes(const PixelView& pixels) {
    ColorPlanes planes{Plane(pixels.width, pixels.height), Plane(pixels.width, pixels.height),
                       Plane(pixels.width, pixels.height), Plane(pixels.width, pixels.height)};
    parallelBands(pixels.height, pixels.width, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            for (std::size_t x = 0; x < pixels.width; ++x) {
                const Premultiplied c = readPixel(pixels.pixel(x, y));
                planes.r.at(x, y) = c.r;
                planes.g.at(x, y) = c.g;
                planes.b.at(x, y) = c.b;
                planes.a.at(x, y) = c.a;
            }
        }
    });
    return planes;
}

} // namespace lmf
