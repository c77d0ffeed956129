#include <DKInterface/DKQtConversions.h>

#include <QColorSpace>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {
bool insideUnitRange(double value) { return value >= 0 && value <= 1; }
} // namespace

std::optional<QColor> DKQColorFromGXColor(const GXColor& color) {
    std::optional<GXColor> matched = color;
    if (color.colorSpace() != GXColorSpace::sRGB() && color.colorSpace() != GXColorSpace::extendedSRGB()) {
        matched = color.convertedTo(GXColorSpace::extendedSRGB());
    }
    if (!matched || matched->numberOfComponents() != 4) return std::nullopt;
    const auto c = matched->components();
    // Qt turns the colour into an extended-range one by itself when a component
    // leaves 0...1; alpha always stays within it.
    return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), float(std::clamp(c[3], 0.0, 1.0)));
}

std::optional<GXColor> DKGXColorFromQColor(const QColor& color) {
    if (!color.isValid()) return std::nullopt;
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    const double red = rgb.redF(), green = rgb.greenF(), blue = rgb.blueF(), alpha = rgb.alphaF();
    if (insideUnitRange(red) && insideUnitRange(green) && insideUnitRange(blue)) {
        return GXColor::sRGB(red, green, blue, alpha);
    }
    return GXColor::extendedSRGB(red, green, blue, alpha);
}

namespace {

// A Qt image of pixels already in its premultiplied ARGB32 layout (premultiplied-first
// little32 is B, G, R, A in memory), tagged with their space.
QImage sharedQImage(const GXImage& pixels, bool displayP3) {
    const int width = int(pixels.width()), height = int(pixels.height());
    const uchar* bytes = pixels.data().data();
    QImage result;
    if (width > 0 && height > 0 && pixels.bytesPerRow() % 4 == 0 && reinterpret_cast<std::uintptr_t>(bytes) % 4 == 0) {
        // The Qt image reads the converted pixels where they are and keeps them alive:
        // they are often held by the image they were converted from as well. Being
        // read-only to Qt, they are copied only if something paints on the image.
        auto* kept = new GXImage(pixels);
        result = QImage(
            bytes, width, height, qsizetype(pixels.bytesPerRow()), QImage::Format_ARGB32_Premultiplied,
            [](void* info) { delete static_cast<GXImage*>(info); }, kept);
        if (result.isNull()) delete kept;
    } else {
        result = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        if (result.isNull()) return result;
        const auto data = pixels.data();
        for (size_t row = 0; row < pixels.height(); ++row) {
            std::memcpy(result.scanLine(int(row)), data.data() + row * pixels.bytesPerRow(), pixels.width() * 4);
        }
    }
    if (result.isNull()) return result;
    result.setColorSpace(QColorSpace(displayP3 ? QColorSpace::DisplayP3 : QColorSpace::SRgb));
    return result;
}

} // namespace

QImage DKQImageFromGXImage(const GXImage& image) {
    const bool displayP3 = image.colorSpace() == GXColorSpace::displayP3();
    const GXColorSpace target = displayP3 ? GXColorSpace::displayP3() : GXColorSpace::sRGB();
    return sharedQImage(image.convertedTo8BitRGB(GXBitmapInfo{}, target), displayP3);
}

// The sRGB conversion is already in the Qt image's layout: it is shown as it is,
// not converted a second time.
QImage DKQImageForDisplay(const GXImage& image) {
    return sharedQImage(image.convertedTo8BitRGB(GXBitmapInfo{}, GXColorSpace::sRGB()), false);
}

QImage DKQImageForDisplay(const GXImage& image, std::optional<DKDisplayedPicture>& last) {
    GXImage converted =
        last ? image.convertedTo8BitRGB(GXBitmapInfo{}, GXColorSpace::sRGB(), last->source, last->converted)
             : image.convertedTo8BitRGB(GXBitmapInfo{}, GXColorSpace::sRGB());
    QImage result = sharedQImage(converted, false);
    last = DKDisplayedPicture{image, std::move(converted)};
    return result;
}

std::optional<GXImage> DKGXImageFromQImage(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const size_t width = size_t(pixels.width()), height = size_t(pixels.height());
    std::vector<uint8_t> data(width * height * 4);
    for (size_t row = 0; row < height; ++row) {
        std::memcpy(data.data() + row * width * 4, pixels.constScanLine(int(row)), width * 4);
    }
    const bool displayP3 = image.colorSpace() == QColorSpace(QColorSpace::DisplayP3);
    return GXImage::makeWithBitmap(width, height, 8, width * 4,
                                   displayP3 ? GXColorSpace::displayP3() : GXColorSpace::sRGB(), GXBitmapInfo{},
                                   std::move(data));
}
