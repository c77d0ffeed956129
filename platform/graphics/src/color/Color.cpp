// GXColor: construction and matching between colour spaces.

#include <GXGraphics/GXColor.h>

#include "color/ColorSpaceDescription.h"
#include "color/ColorTransform.h"

#include <DKFoundation/DKError.h>

#include <algorithm>

GXColor::GXColor(GXColorSpace space, std::span<const double> components) : space_(std::move(space)) {
    DK_ASSERT(space_.model() != GXColorSpaceModel::pattern, "A colour cannot be made in a pattern colour space");
    DK_ASSERT(components.size() == space_.numberOfComponents() + 1,
              "A colour needs its colour space's components plus alpha");
    std::copy(components.begin(), components.end(), components_.begin());
    count_ = components.size();
}

GXColor::GXColor(GXColorSpace space, std::initializer_list<double> components)
    : GXColor(std::move(space), std::span<const double>(components.begin(), components.size())) {}

GXColor GXColor::sRGB(double red, double green, double blue, double alpha) {
    return GXColor(GXColorSpace::sRGB(), {red, green, blue, alpha});
}
GXColor GXColor::displayP3(double red, double green, double blue, double alpha) {
    return GXColor(GXColorSpace::displayP3(), {red, green, blue, alpha});
}
GXColor GXColor::extendedSRGB(double red, double green, double blue, double alpha) {
    return GXColor(GXColorSpace::extendedSRGB(), {red, green, blue, alpha});
}
GXColor GXColor::genericGray(double white, double alpha) {
    return GXColor(GXColorSpace::genericGrayGamma2_2(), {white, alpha});
}
GXColor GXColor::black() { return genericGray(0, 1); }
GXColor GXColor::white() { return genericGray(1, 1); }
GXColor GXColor::clear() { return genericGray(0, 0); }

GXColor GXColor::withAlpha(double alpha) const {
    GXColor copy = *this;
    copy.components_[count_ - 1] = alpha;
    return copy;
}

// Declared as a friend in the public header, where an attribute does not reach the definition.
GX_GRAPHICS_EXPORT bool operator==(const GXColor& a, const GXColor& b) {
    return a.count_ == b.count_ && a.space_ == b.space_ &&
           std::equal(a.components_.begin(), a.components_.begin() + a.count_, b.components_.begin());
}

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Between two named spaces every intent gives the same result (they share the
// D65 white and have no gamut-mapping tables), so the exact closed form is used.
void convertNamed(const GXColorSpace::Description& from, const GXColorSpace::Description& to, const double* in,
                  double* out) {
    double source[3];
    for (size_t i = 0; i < from.components; ++i) source[i] = from.extendedRange ? in[i] : clamp01(in[i]);

    if (from.model == GXColorSpaceModel::monochrome && to.model != GXColorSpaceModel::monochrome) {
        // A neutral stays neutral: the named spaces share their white, so each linear channel is
        // the luminance itself. Going through the matrices would only add rounding that sets the
        // channels a last bit apart, and a gray would no longer read as a gray.
        const double y = GXTransferDecode(from.transfer, source[0]);
        for (int channel = 0; channel < 3; ++channel) out[channel] = GXTransferEncode(to.transfer, y);
        if (!to.extendedRange) {
            for (int channel = 0; channel < 3; ++channel) out[channel] = clamp01(out[channel]);
        }
        return;
    }

    double xyz[3];
    if (from.model == GXColorSpaceModel::monochrome) {
        // A neutral of luminance Y has X, Y, Z proportional to the shared white.
        const double y = GXTransferDecode(from.transfer, source[0]);
        const GXMatrix3& m = GXRGBToXYZ(GXPrimaries::sRGB);
        xyz[0] = (m[0][0] + m[0][1] + m[0][2]) * y;
        xyz[1] = y;
        xyz[2] = (m[2][0] + m[2][1] + m[2][2]) * y;
    } else {
        double linear[3];
        for (int i = 0; i < 3; ++i) linear[i] = GXTransferDecode(from.transfer, source[i]);
        const GXMatrix3& m = GXRGBToXYZ(from.primaries);
        for (int row = 0; row < 3; ++row)
            xyz[row] = m[row][0] * linear[0] + m[row][1] * linear[1] + m[row][2] * linear[2];
    }

    if (to.model == GXColorSpaceModel::monochrome) {
        out[0] = GXTransferEncode(to.transfer, xyz[1]);
    } else {
        const GXMatrix3& m = GXXYZToRGB(to.primaries);
        for (int row = 0; row < 3; ++row) {
            out[row] = GXTransferEncode(to.transfer, m[row][0] * xyz[0] + m[row][1] * xyz[1] + m[row][2] * xyz[2]);
        }
    }
    if (!to.extendedRange) {
        for (size_t i = 0; i < to.components; ++i) out[i] = clamp01(out[i]);
    }
}

// lcms2 reads CMYK doubles as percentages; our components are 0...1.
double lcmsScale(GXColorSpaceModel model) { return model == GXColorSpaceModel::cmyk ? 100.0 : 1.0; }

} // namespace

std::optional<GXColor> GXColor::convertedTo(const GXColorSpace& space, GXRenderingIntent intent) const {
    if (space.model() == GXColorSpaceModel::pattern) return std::nullopt;
    if (space == space_) return *this;

    const auto& from = space_.description();
    const auto& to = space.description();
    std::array<double, maximumComponents> result{};
    if (from.kind == GXColorSpace::Description::Kind::named && to.kind == GXColorSpace::Description::Kind::named) {
        convertNamed(from, to, components_.data(), result.data());
    } else {
        const cmsUInt32Number inFormat = GXLcmsPixelFormat(from.model, GXLcmsSample::float64);
        const cmsUInt32Number outFormat = GXLcmsPixelFormat(to.model, GXLcmsSample::float64);
        if (!inFormat || !outFormat) return std::nullopt;
        const auto transform = GXCachedTransform(space_, inFormat, space, outFormat, intent);
        if (!transform) return std::nullopt;
        double input[4];
        const bool clampInput = !from.extendedRange && from.model != GXColorSpaceModel::lab;
        for (size_t i = 0; i < from.components; ++i) {
            input[i] = (clampInput ? clamp01(components_[i]) : components_[i]) * lcmsScale(from.model);
        }
        cmsDoTransform(transform->get(), input, result.data(), 1);
        for (size_t i = 0; i < to.components; ++i) {
            result[i] /= lcmsScale(to.model);
            if (!to.extendedRange && to.model != GXColorSpaceModel::lab) result[i] = clamp01(result[i]);
        }
    }
    result[to.components] = alpha();
    return GXColor(space, std::span<const double>(result.data(), to.components + 1));
}
