#pragma once

// The Gaussian blur of the processor renderer, over 8-bit bitmaps of one channel (alpha)
// or four (premultiplied colour, every channel alike).
//
// The blur it follows is the engine's Gaussian (base/GaussianKernel.h), the one the GPU's
// passes follow too: sigma pixels, reaching ceil(2.8 sigma) pixels each side, its weights
// summing to 1 so that the alpha mass of what is blurred stays whole; pixels beyond the
// bitmap count as transparent.
//
// It runs as two separable passes, rows then columns, each over parallel bands, on the
// widest vector lanes the processor has, in 16-bit fixed point: a level in 64ths, a weight in
// 32,768ths, each product rounded to the nearest 64th (one instruction on 256-bit lanes), the
// two pixels of a tap pair added before their one product, so that twice as many lanes fit a
// vector as floats would and half as many products are taken. The column pass reads whole
// rows, those a pixel reaches, in order. A narrow blur (sigma below 5.2) convolves the
// weights directly, its rows rounded to whole levels between the passes, as a bitmap would
// hold them; it stays within a level of the float convolution.
// A wider blur would cost its width per pixel, so it runs at a reduced resolution along
// each axis: f pixels are averaged into one (f = floor(sigma / 2.6), at most 257), the
// averages are blurred by the sigma left once the averaging is taken out (about 2.6 to 5.2
// of them below sigma 668; its weights end where the Gaussian's reach does, so that its faint
// tails spread no further), kept in 64ths between the passes, and the result is
// interpolated back to every pixel by a cubic through the samples, along the rows and then
// down the columns. Its cost per pixel is the same at any sigma up to there, and it stays
// within a level or two of the direct convolution (the tests hold both to a direct
// reference).

#include <cstddef>
#include <cstdint>

namespace QX {

struct pixelvecBuffer;

// Blurs the pixels (channels bytes each: 1 or 4) in place; false, with nothing changed,
// when sigma is not a positive finite number or the working memory cannot be had.
bool gaussian_blur_pixels(const pixelvecBuffer& pixels, unsigned channels, float sigma);

} // namespace QX
