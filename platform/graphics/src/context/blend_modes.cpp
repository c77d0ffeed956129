// Blend modes: Cairo's operators where they compose as they should; plus-darker
// and the non-separable modes composed here.

#include "context/ContextImpl.h"

#include <GXGraphicsInternal/PixelMath.h>

#include <DKFoundation/DKError.h>

#include <algorithm>
#include <array>
#include <cmath>

cairo_operator_t GXContext::Impl::cairoOperator(GXBlendMode mode) {
    switch (mode) {
    case GXBlendMode::normal: return CAIRO_OPERATOR_OVER;
    case GXBlendMode::multiply: return CAIRO_OPERATOR_MULTIPLY;
    case GXBlendMode::screen: return CAIRO_OPERATOR_SCREEN;
    case GXBlendMode::overlay: return CAIRO_OPERATOR_OVERLAY;
    case GXBlendMode::darken: return CAIRO_OPERATOR_DARKEN;
    case GXBlendMode::lighten: return CAIRO_OPERATOR_LIGHTEN;
    case GXBlendMode::colorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case GXBlendMode::colorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case GXBlendMode::softLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case GXBlendMode::hardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case GXBlendMode::difference: return CAIRO_OPERATOR_DIFFERENCE;
    case GXBlendMode::exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case GXBlendMode::clear: return CAIRO_OPERATOR_CLEAR;
    case GXBlendMode::copy: return CAIRO_OPERATOR_SOURCE;
    case GXBlendMode::sourceIn: return CAIRO_OPERATOR_IN;
    case GXBlendMode::sourceOut: return CAIRO_OPERATOR_OUT;
    case GXBlendMode::sourceAtop: return CAIRO_OPERATOR_ATOP;
    case GXBlendMode::destinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case GXBlendMode::destinationIn: return CAIRO_OPERATOR_DEST_IN;
    case GXBlendMode::destinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case GXBlendMode::destinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case GXBlendMode::xorMode: return CAIRO_OPERATOR_XOR;
    // ADD saturates each premultiplied channel and the alpha at 1: plus-lighter exactly.
    case GXBlendMode::plusLighter: return CAIRO_OPERATOR_ADD;
    case GXBlendMode::hue:
    case GXBlendMode::saturation:
    case GXBlendMode::color:
    case GXBlendMode::luminosity:
    case GXBlendMode::plusDarker: break;
    }
    DK_UNREACHABLE();
}

// Cairo's HSL operators write colour under zero alpha over a transparent
// backdrop and do not give a partly covered pixel its share of the blend, so
// these four are composed here too.
bool GXContext::Impl::isNative(GXBlendMode mode) {
    switch (mode) {
    case GXBlendMode::hue:
    case GXBlendMode::saturation:
    case GXBlendMode::color:
    case GXBlendMode::luminosity:
    case GXBlendMode::plusDarker: return false;
    default: return true;
    }
}

namespace {

// Plus-darker is defined on opaque colours as
//     result = max(0, 1 - ((1 - d) + (1 - s))):
// the darkness (1 - colour) of source and backdrop adds up. With premultiplied
// colour c and alpha a, the darkness a pixel contributes is (a - c): the ink it
// lays over its own coverage. Adding the darknesses under the alpha that
// plus-lighter also uses gives
//     ar = min(1, as + ad)
//     cr = max(0, ar - ((as - cs) + (ad - cd)))
// which is the opaque formula when as = ad = 1, and leaves the other pixel
// unchanged when either side is fully transparent (as = cs = 0 gives cr = cd),
// so drawing outside a shape or a clip changes nothing, as for any other mode.
// Cairo has no such operator.
uint32_t composePlusDarker(uint32_t s, uint32_t d) {
    const int as = static_cast<int>(s >> 24), ad = static_cast<int>(d >> 24);
    const int ar = std::min(255, as + ad);
    uint32_t out = static_cast<uint32_t>(ar) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int cs = static_cast<int>((s >> shift) & 0xFF), cd = static_cast<int>((d >> shift) & 0xFF);
        const int c = std::max(0, ar - ((as - cs) + (ad - cd)));
        out |= static_cast<uint32_t>(std::min(c, ar)) << shift;
    }
    return out;
}

// The non-separable modes work on whole unpremultiplied colours: hue,
// saturation and luminosity (weighted 0.3, 0.59, 0.11) are taken from one side
// or the other and the result brought back into the unit cube keeping its
// luminosity.
using RGB = std::array<double, 3>;

double luminosity(const RGB& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

double saturation(const RGB& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

RGB clipColor(RGB c) {
    const double l = luminosity(c);
    const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (double& v : c) {
        if (n < 0 && l > n) v = l + (v - l) * l / (l - n);
        if (x > 1 && x > l) v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}

RGB withLuminosity(const RGB& c, double l) {
    const double d = l - luminosity(c);
    return clipColor({c[0] + d, c[1] + d, c[2] + d});
}

// The colour with its hue kept and its saturation (max - min) set to s.
RGB withSaturation(const RGB& c, double s) {
    std::array<int, 3> order{0, 1, 2};
    std::sort(order.begin(), order.end(), [&](int a, int b) { return c[a] < c[b]; });
    const double low = c[order[0]], middle = c[order[1]], high = c[order[2]];
    RGB r{0, 0, 0};
    if (high > low) {
        r[order[1]] = (middle - low) * s / (high - low);
        r[order[2]] = s;
    }
    return r;
}

RGB blendHue(const RGB& s, const RGB& b) { return withLuminosity(withSaturation(s, saturation(b)), luminosity(b)); }
RGB blendSaturation(const RGB& s, const RGB& b) {
    return withLuminosity(withSaturation(b, saturation(s)), luminosity(b));
}
RGB blendColor(const RGB& s, const RGB& b) { return withLuminosity(s, luminosity(b)); }
RGB blendLuminosity(const RGB& s, const RGB& b) { return withLuminosity(b, luminosity(s)); }

// The separable modes the GPU blends in its program, on straight channels: the
// source's s and the backdrop's b.
double hardLight(double s, double b) { return s <= 0.5 ? b * 2 * s : b + (2 * s - 1) - b * (2 * s - 1); }
double softLight(double s, double b) {
    if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
    const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
    return b + (2 * s - 1) * (d - b);
}
double multiplyChannel(double s, double b) { return s * b; }
double overlayChannel(double s, double b) { return hardLight(b, s); }
double darkenChannel(double s, double b) { return std::min(s, b); }
double lightenChannel(double s, double b) { return std::max(s, b); }
double colorDodgeChannel(double s, double b) { return b <= 0 ? 0 : s >= 1 ? 1 : std::min(1.0, b / (1 - s)); }
double colorBurnChannel(double s, double b) { return b >= 1 ? 1 : s <= 0 ? 0 : 1 - std::min(1.0, (1 - b) / s); }
double differenceChannel(double s, double b) { return std::abs(s - b); }

template <double (*channel)(double, double)>
RGB blendSeparable(const RGB& s, const RGB& b) {
    return {channel(s[0], b[0]), channel(s[1], b[1]), channel(s[2], b[2])};
}

// The blended colour where both pixels are, the source alone where only it is,
// the backdrop alone where only it is:
//     cr = (1 - as) cd + (1 - ad) cs + as ad B(Cs, Cd),  ar = as + ad - as ad
// on premultiplied colours c and their straight values C, the source's scaled by
// the factor k (the alpha times the mask's coverage) and the result rounded once
// to bytes: a level scaled in bytes first would round twice, and through nested
// layers the roundings add up.
template <RGB (*blend)(const RGB&, const RGB&)>
uint32_t composeBlended(uint32_t s, double k, uint32_t d) {
    const uint32_t as8 = s >> 24, ad8 = d >> 24;
    if (as8 == 0) return d;
    const double as = as8 / 255.0 * k, ad = ad8 / 255.0;
    RGB source, backdrop{0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const int shift = 16 - 8 * i;
        source[i] = std::min(1.0, double((s >> shift) & 0xFF) / as8);
        if (ad8 != 0) backdrop[i] = std::min(1.0, double((d >> shift) & 0xFF) / ad8);
    }
    const RGB blended = ad8 != 0 ? blend(source, backdrop) : RGB{0, 0, 0};
    const double ar = as + ad - as * ad;
    const long alpha = std::lround(ar * 255);
    uint32_t out = static_cast<uint32_t>(alpha) << 24;
    for (int i = 0; i < 3; ++i) {
        const int shift = 16 - 8 * i;
        const double cs = ((s >> shift) & 0xFF) / 255.0 * k, cd = ((d >> shift) & 0xFF) / 255.0;
        const double c = (1 - as) * cd + (1 - ad) * cs + as * ad * std::clamp(blended[i], 0.0, 1.0);
        out |= static_cast<uint32_t>(std::clamp(std::lround(c * 255), 0L, alpha)) << shift;
    }
    return out;
}

} // namespace

bool GXContext::Impl::composedInOneRounding(GXBlendMode mode) {
    switch (mode) {
    case GXBlendMode::multiply:
    case GXBlendMode::overlay:
    case GXBlendMode::darken:
    case GXBlendMode::lighten:
    case GXBlendMode::colorDodge:
    case GXBlendMode::colorBurn:
    case GXBlendMode::softLight:
    case GXBlendMode::hardLight:
    case GXBlendMode::difference: return true;
    default: return false;
    }
}

GXContext::Impl::PixelCompositor GXContext::Impl::pixelCompositor(GXBlendMode mode) {
    switch (mode) {
    case GXBlendMode::plusDarker: return {composePlusDarker, nullptr};
    case GXBlendMode::hue: return {nullptr, composeBlended<blendHue>};
    case GXBlendMode::saturation: return {nullptr, composeBlended<blendSaturation>};
    case GXBlendMode::color: return {nullptr, composeBlended<blendColor>};
    case GXBlendMode::luminosity: return {nullptr, composeBlended<blendLuminosity>};
    case GXBlendMode::multiply: return {nullptr, composeBlended<blendSeparable<multiplyChannel>>};
    case GXBlendMode::overlay: return {nullptr, composeBlended<blendSeparable<overlayChannel>>};
    case GXBlendMode::darken: return {nullptr, composeBlended<blendSeparable<darkenChannel>>};
    case GXBlendMode::lighten: return {nullptr, composeBlended<blendSeparable<lightenChannel>>};
    case GXBlendMode::colorDodge: return {nullptr, composeBlended<blendSeparable<colorDodgeChannel>>};
    case GXBlendMode::colorBurn: return {nullptr, composeBlended<blendSeparable<colorBurnChannel>>};
    case GXBlendMode::softLight: return {nullptr, composeBlended<blendSeparable<softLight>>};
    case GXBlendMode::hardLight: return {nullptr, composeBlended<blendSeparable<hardLight>>};
    case GXBlendMode::difference: return {nullptr, composeBlended<blendSeparable<differenceChannel>>};
    default: break;
    }
    DK_UNREACHABLE();
}

// The group holding the drawing, composed pixel by pixel onto the current
// target with the alpha and through the mask.
void GXContext::Impl::compositePixels(cairo_pattern_t* group, double alpha, cairo_surface_t* mask,
                                      PixelCompositor compose) {
    cairo_surface_t* source = nullptr;
    if (cairo_pattern_get_surface(group, &source) != CAIRO_STATUS_SUCCESS) return;
    cairo_surface_t* target = cairo_get_group_target(cr.get());
    DK_ASSERT(cairo_surface_get_type(source) == CAIRO_SURFACE_TYPE_IMAGE &&
                  cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE,
              "Composing pixels needs image surfaces");
    cairo_surface_flush(source);
    cairo_surface_flush(target);
    if (mask) cairo_surface_flush(mask);

    // Surface pixel = device pixel + device offset, for groups as for the bitmap.
    double sx = 0, sy = 0, tx = 0, ty = 0;
    cairo_surface_get_device_offset(source, &sx, &sy);
    cairo_surface_get_device_offset(target, &tx, &ty);
    const long sourceX = std::lround(sx), sourceY = std::lround(sy);
    const long targetX = std::lround(tx), targetY = std::lround(ty);

    const int sw = cairo_image_surface_get_width(source), sh = cairo_image_surface_get_height(source);
    const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    const int sstride = cairo_image_surface_get_stride(source), tstride = cairo_image_surface_get_stride(target);
    const uint8_t* sdata = cairo_image_surface_get_data(source);
    uint8_t* tdata = cairo_image_surface_get_data(target);
    const uint8_t* mdata = mask ? cairo_image_surface_get_data(mask) : nullptr;
    const int mstride = mask ? cairo_image_surface_get_stride(mask) : 0;
    const long mw = mask ? cairo_image_surface_get_width(mask) : 0,
               mh = mask ? cairo_image_surface_get_height(mask) : 0;
    const double clamped = std::clamp(alpha, 0.0, 1.0);
    const int alpha255 = static_cast<int>(std::lround(clamped * 255));

    for (int y = 0; y < sh; ++y) {
        const long deviceY = y - sourceY;
        const long ty2 = deviceY + targetY;
        if (ty2 < 0 || ty2 >= th) continue;
        if (mask && (deviceY < 0 || deviceY >= mh)) continue;
        const auto* srow = reinterpret_cast<const uint32_t*>(sdata + static_cast<size_t>(y) * sstride);
        auto* trow = reinterpret_cast<uint32_t*>(tdata + static_cast<size_t>(ty2) * tstride);
        for (int x = 0; x < sw; ++x) {
            const uint32_t s = srow[x];
            if (s == 0) continue;
            const long deviceX = x - sourceX;
            const long tx2 = deviceX + targetX;
            if (tx2 < 0 || tx2 >= tw) continue;
            if (mask && (deviceX < 0 || deviceX >= mw)) continue;
            const uint32_t coverage = mask ? mdata[static_cast<size_t>(deviceY) * mstride + deviceX] : 255;
            if (compose.scaled) {
                if (coverage == 0 || clamped == 0) continue;
                trow[tx2] = compose.scaled(s, clamped * (coverage / 255.0), trow[tx2]);
                continue;
            }
            // 0...255: alpha times mask coverage
            const uint32_t scale = mask ? gxpixel::multiplyBytes(uint32_t(alpha255), coverage) : uint32_t(alpha255);
            if (scale == 0) continue;
            const uint32_t scaled = gxpixel::scalePixel(s, scale);
            if (scaled == 0) continue;
            trow[tx2] = compose.bytes(scaled, trow[tx2]);
        }
    }
    cairo_surface_mark_dirty(target);
}
