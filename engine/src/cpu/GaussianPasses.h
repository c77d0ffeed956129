#pragma once

// The Gaussian blur of the processor renderer, over 8-bit bitmaps of one channel (alpha)
// or four (premultiplied colour, every channel alike).
//
// The blur it follows: a Gaussian of standard deviation sigma pixels, reaching ceil(2.8
// sigma) pixels each side (as far as a blur's bounds grow) with its weights scaled to sum
// to 1, so that what the reach cuts off is given back to the pixels it keeps and the alpha
// mass of what is blurred stays whole; pixels beyond the bitmap count as transparent.
//
// It runs as two separable passes, rows then columns, each over parallel bands of rows or
// columns, summed in floats on the widest vector lanes the processor has. A narrow blur
// (sigma below 8) convolves the weights directly. A wider one would cost its width per
// pixel, so it runs at a reduced resolution along each axis: f pixels are averaged into one
// (f = floor(sigma / 4)), the averages are blurred by the sigma left once the averaging and
// the way back are taken out (about 4 to 8 of them), and the result is interpolated
// linearly back to every pixel. Its cost per pixel is the same at any sigma, and it stays
// well within a level of the direct convolution (the tests hold both against a direct
// reference).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QX {

struct pixelvecBuffer;

// Blurs the pixels (channels bytes each: 1 or 4) in place; false, with nothing changed,
// when sigma is not a positive finite number or the working memory cannot be had.
bool gaussian_blur_pixels(const pixelvecBuffer& pixels, unsigned channels, float sigma);

// The weights of the Gaussian of sigma over the taps -reach ... reach, summing to 1.
std::vector<float> gaussian_weights(float sigma, int reach);

} // namespace QX
