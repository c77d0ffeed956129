#pragma once

// The Gaussian blur of the processor renderer, over 8-bit bitmaps of one channel (alpha)
// or four (premultiplied colour, every channel alike).
//
// The blur it follows is the engine's Gaussian (base/GaussianKernel.h), the one the GPU's
// passes follow too: sigma pixels, reaching ceil(2.8 sigma) pixels each side, its weights
// summing to 1 so that the alpha mass of what is blurred stays whole; pixels beyond the
// bitmap count as transparent.
//
// It runs as two separable passes, rows then columns, each over parallel bands of rows or
// columns, summed in floats on the widest vector lanes the processor has. A narrow blur
// (sigma below 5.2) convolves the weights directly. A wider one would cost its width per
// pixel, so it runs at a reduced resolution along each axis: f pixels are averaged into one
// (f = floor(sigma / 2.6)), the averages are blurred by the sigma left once the averaging is
// taken out (about 2.6 to 5.2 of them), and the result is interpolated back to every pixel by
// a cubic through the samples. Its cost per pixel is the same at any sigma, and it stays
// within a level or two of the direct convolution (the tests hold it to a direct
// reference). Between the passes the rows are rounded to whole levels, as a bitmap would
// hold them, so that a narrow blur gives the very bytes the direct convolution does.

#include <cstddef>
#include <cstdint>

namespace QX {

struct pixelvecBuffer;

// Blurs the pixels (channels bytes each: 1 or 4) in place; false, with nothing changed,
// when sigma is not a positive finite number or the working memory cannot be had.
bool gaussian_blur_pixels(const pixelvecBuffer& pixels, unsigned channels, float sigma);

} // namespace QX
