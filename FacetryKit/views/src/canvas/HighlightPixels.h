#pragma once

// The overlay's highlights composed by bytes: what masks keep of a highlight's picture, and
// what a member's picture takes out of one. A painter would do each with a draw of its own,
// a nudged group's hundred rings a hundred times over; here each byte of a premultiplied
// pixel is scaled by the share kept of it, many bytes at a time.

#include <GXGraphics/GXImage.h>

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <optional>

namespace facetry {

// What a mask keeps of a picture laid on it: its alpha where each pixel lies on it, the
// picture's top-left pixel at `origin`. Only referred to: a picture being painted on is
// copied whole when a copy of it is taken.
struct KeptShare {
    const QImage* mask;
    QPoint origin;
    const QRgb* row(int y) const {
        return reinterpret_cast<const QRgb*>(mask->constScanLine(y + origin.y())) + origin.x();
    }
};

// The picture (in any layout: it is read as premultiplied words) with what `first` keeps of it
// and, when given, `second` as well; the masks are premultiplied words.
QImage keptOf(const QImage& picture, const KeptShare& first, const std::optional<KeptShare>& second);

// What a member's picture hides: its alpha, as premultiplied black words, which is all that
// hiding a highlight or tinting one reads of it. Taken by bytes from a picture of four
// 8-bit channels; a picture of another layout is converted whole as the view would show it.
QImage alphaOf(const GXImage& picture);

// A picture painted on beside its painter, by bytes: where its pixels are, and where its
// top-left one lies in the view. Taken before the painter begins, which then paints there.
struct PaintedPixels {
    uchar* bits;
    qsizetype bytesPerLine;
    QRect pixels;
    explicit PaintedPixels(QImage& picture, QPoint topLeft)
        : bits(picture.bits()), bytesPerLine(picture.bytesPerLine()), pixels(topLeft, picture.size()) {}
};

// Takes out of `target` what `picture`, its top-left pixel at `at` in the view, hides of it
// at `strength` / 255, as a painter's destination-out would. `picture` may be in any layout;
// `target` holds premultiplied words.
void takeOut(PaintedPixels& target, const QImage& picture, QPoint at, std::uint8_t strength);

} // namespace facetry
