#include "raster/Pixels.h"

#include <algorithm>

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

ColorPlanes colorPlanes(const PixelView& pixels, std::size_t factor) {
    factor = std::max<std::size_t>(1, factor);
    const std::size_t width = (pixels.width + factor - 1) / factor, height = (pixels.height + factor - 1) / factor;
    ColorPlanes planes{Plane(width, height), Plane(width, height), Plane(width, height), Plane(width, height)};
    parallelBands(height, width * factor * factor, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            const std::size_t y0 = y * factor, y1 = std::min(pixels.height, y0 + factor);
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t x0 = x * factor, x1 = std::min(pixels.width, x0 + factor);
                Premultiplied sum;
                for (std::size_t sy = y0; sy < y1; ++sy) {
                    for (std::size_t sx = x0; sx < x1; ++sx) {
                        const Premultiplied c = readPixel(pixels.pixel(sx, sy));
                        sum.r += c.r, sum.g += c.g, sum.b += c.b, sum.a += c.a;
                    }
                }
                const float k = 1.f / float((y1 - y0) * (x1 - x0));
                planes.r.at(x, y) = sum.r * k;
                planes.g.at(x, y) = sum.g * k;
                planes.b.at(x, y) = sum.b * k;
                planes.a.at(x, y) = sum.a * k;
            }
        }
    });
    return planes;
}

} // namespace lmf
