#pragma once

// The one Gaussian every blur of the engine draws, on the processor and on the GPU alike.
//
// A blur of sigma pixels weighs the pixel d away by exp(-d^2 / (2 sigma^2)) as far as
// ceil(2.8 sigma) pixels each side (as far as a blur's bounds grow) and by nothing beyond;
// the weights are scaled to sum to 1, so that what the reach cuts off is given back to every
// pixel it keeps in proportion and the alpha mass of what is blurred stays whole. A renderer
// that applies it in several passes splits its variance (sigma squared) between them.

#include <vector>

namespace QX::Gaussian {

// How far the blur reaches, in sigmas.
inline constexpr double reach_in_sigmas = 2.8;

// Pixels the blur of sigma reaches each side: ceil(2.8 sigma), 0 for no blur.
long reach(double sigma);

// The weights of taps -kept ... kept of the blur of sigma, scaled so that all 2 reach(sigma)
// + 1 of them would sum to 1; kept may be less than the reach (taps beyond every pixel
// weigh nothing) but not more. Empty for a sigma that is not positive and finite.
std::vector<double> weights(double sigma, long kept);

} // namespace QX::Gaussian
