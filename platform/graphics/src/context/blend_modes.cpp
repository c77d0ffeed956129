// Blend modes: Cairo's operators where it has them, plus-darker composed here.

#include "context/ContextImpl.h"

#include <GXGraphicsInternal/PixelMath.h>

#include <DKFoundation/DKError.h>

#include <algorithm>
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
    case GXBlendMode::hue: return CAIRO_OPERATOR_HSL_HUE;
    case GXBlendMode::saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case GXBlendMode::color: return CAIRO_OPERATOR_HSL_COLOR;
    case GXBlendMode::luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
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
    case GXBlendMode::plusDarker: break;
    }
    DK_UNREACHABLE();
}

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
// Cairo has no such operator, so the group holding the drawing is composed here
// pixel by pixel onto the current target.
void GXContext::Impl::compositePlusDarker(cairo_pattern_t* group, double alpha, cairo_surface_t* mask) {
    cairo_surface_t* source = nullptr;
    if (cairo_pattern_get_surface(group, &source) != CAIRO_STATUS_SUCCESS) return;
    cairo_surface_t* target = cairo_get_group_target(cr.get());
    DK_ASSERT(cairo_surface_get_type(source) == CAIRO_SURFACE_TYPE_IMAGE &&
                  cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE,
              "Plus-darker needs image surfaces");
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
    const int alpha255 = static_cast<int>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));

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
            int scale = alpha255; // 0...255: alpha times mask coverage
            if (mask) {
                if (deviceX < 0 || deviceX >= mw) continue;
                scale = int(
                    gxpixel::multiplyBytes(uint32_t(scale), mdata[static_cast<size_t>(deviceY) * mstride + deviceX]));
            }
            if (scale == 0) continue;
            auto channel = [&](uint32_t word, int shift, int factor) {
                return int(gxpixel::multiplyBytes((word >> shift) & 0xFF, uint32_t(factor)));
            };
            const uint32_t d = trow[tx2];
            const int as = channel(s, 24, scale), ad = static_cast<int>(d >> 24);
            const int ar = std::min(255, as + ad);
            uint32_t out = static_cast<uint32_t>(ar) << 24;
            for (int shift = 0; shift <= 16; shift += 8) {
                const int cs = channel(s, shift, scale), cd = static_cast<int>((d >> shift) & 0xFF);
                const int c = std::max(0, ar - ((as - cs) + (ad - cd)));
                out |= static_cast<uint32_t>(std::min(c, ar)) << shift;
            }
            trow[tx2] = out;
        }
    }
    cairo_surface_mark_dirty(target);
}
