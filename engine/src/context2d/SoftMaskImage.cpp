/*
 * Renders a soft mask into a one-byte-per-pixel bitmap, grey over a background or alpha without
 * one, and maps the bytes through the optional transfer before making the image.
 */
#include "context2d/SoftMaskImage.h"

#include <vector>

std::optional<GXImage> QX::soft_mask_image(const QXContext2DSoftMask& mask, const GXRect& pixels,
                                           const GXAffineTransform& to_pixels) {
    const auto w = size_t(pixels.size.width), h = size_t(pixels.size.height);
    // Declared before bitmap, which draws into it, so it is destroyed after the bitmap.
    std::vector<uint8_t> gray;
    std::unique_ptr<GXContext> bitmap;
    if (mask.background) {
        gray.assign(w * h, 0);
        bitmap = GXContext::makeGrayBitmap(gray.data(), w, h, w, GXColorSpace::genericGrayGamma2_2());
    } else {
        bitmap = GXContext::makeAlphaBitmap(w, h);
    }
    if (!bitmap) return std::nullopt;
    // Filled before the transforms are set, so the background covers the bitmap whatever to_pixels
    // does.
    if (mask.background) {
        bitmap->setFillColor(*mask.background);
        bitmap->fillRect(GXRect(0, 0, double(w), double(h)));
    }
    bitmap->translateCTM(-pixels.origin.x, -pixels.origin.y);
    bitmap->concatCTM(to_pixels);
    if (mask.draw) {
        std::unique_ptr<QXContext2D> drawing = QXContext2D::makeWithGXContext(*bitmap);
        mask.draw(*drawing);
    }
    if (mask.transfer) {
        // Coverage is one byte per pixel in both kinds of bitmap.
        uint8_t* bytes = bitmap->data();
        for (size_t y = 0; y < h; ++y) {
            // Rows are found by the bitmap's own stride, which may exceed w.
            uint8_t* row = bytes + y * bitmap->bytesPerRow();
            for (size_t x = 0; x < w; ++x) row[x] = mask.transfer(row[x]);
        }
    }
    return bitmap->makeImage();
}
