#include "base/GaussianKernel.h"

#include <algorithm>
#include <cmath>

namespace QX::Gaussian {

namespace {

// Reaches past this many pixels sum as the Gaussian's integral does: the sum over taps would
// cost the reach and differ by less than a float's precision.
constexpr long summed_reach = 4096;

double weight(double d, double sigma) { return std::exp(-d * d / (2 * sigma * sigma)); }

} // namespace

long reach(double sigma) {
    if (!(sigma > 0)) return 0;
    // Held where a long cannot overflow; no bitmap is that wide.
    return long(std::ceil(reach_in_sigmas * std::min(sigma, 1e12)));
}

std::vector<double> weights(double sigma, long kept) {
    if (!(sigma > 0) || !std::isfinite(sigma) || kept < 0) return {};
    const long r = reach(sigma);
    kept = std::min(kept, r);
    double total = 0;
    if (r <= summed_reach) {
        for (long i = -r; i <= r; ++i) total += weight(double(i), sigma);
    } else {
        total = sigma * std::sqrt(2 * M_PI) * std::erf((double(r) + 0.5) / (sigma * std::sqrt(2.0)));
    }
    std::vector<double> w(size_t(2 * kept + 1));
    for (long i = -kept; i <= kept; ++i) w[size_t(i + kept)] = weight(double(i), sigma) / total;
    return w;
}

} // namespace QX::Gaussian
