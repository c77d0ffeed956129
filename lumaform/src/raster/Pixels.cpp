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
