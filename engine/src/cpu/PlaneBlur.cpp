/*
 * Blurs a float plane in place: blur_plane wraps the vector's memory in an unowned view and passes
 * it to separable_convolve as both source and destination, with weights computed once on first
 * use.
 */
#include "cpu/PlaneBlur.h"

#include "cpu/PixelBuffer.h"

#include <cmath>

namespace QX {

// A normalised Gaussian of sigma 3.5 over 15 taps.
const std::array<float, 15>& narrow_blur_15() {
    static const std::array<float, 15> weights = [] {
        std::array<float, 15> w{};
        double sum = 0;
        for (int i = 0; i < 15; ++i) sum += w[i] = float(std::exp(-double((i - 7) * (i - 7)) / (2 * 3.5 * 3.5)));
        for (float& v : w) v = float(v / sum);
        return w;
    }();
    return weights;
}

void blur_plane(std::vector<float>& plane, size_t width, size_t height) {
    // A vector shorter than width * height is left unchanged, since the view would reach past its
    // end.
    if (width == 0 || height == 0 || plane.size() < width * height) return;
    Typed_pixelvecBuffer<float> view;
    view.data = plane.data();
    view.width = width;
    view.height = height;
    view.row_bytes = width * sizeof(float);
    const auto& w = narrow_blur_15();
    separable_convolve(view, view, w.data(), unsigned(w.size()), ConvolveSampler::clamp_to_edge);
}

} // namespace QX
