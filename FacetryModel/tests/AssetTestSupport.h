#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <DKFoundation/DKFileWrapper.h>
#include <FacetryModel/AssetFile.h>
#include <GXGraphics/GXImageCodecs.h>

namespace facetry::testing {

inline AssetFile::Data bytesOf(std::string_view text) { return AssetFile::Data(text.begin(), text.end()); }
inline DKFileWrapperPtr file(std::string_view text) { return DKFileWrapper::regularFile(bytesOf(text)); }

// A black PNG drawn as text: one string per row, '#' opaque, '.' clear, a digit
// d an alpha of d; each character becomes scale x scale pixels.
inline AssetFile::Data pngFromRows(const std::vector<std::string>& rows, size_t scale = 1) {
    const size_t width = rows.front().size() * scale, height = rows.size() * scale;
    std::vector<uint8_t> pixels(width * height * 4, 0);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const char c = rows[y / scale][x / scale];
            pixels[(y * width + x) * 4 + 3] = c == '#' ? 255 : c == '.' ? 0 : static_cast<uint8_t>(c - '0');
        }
    }
    return GXImageEncodePNG(GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(),
                                                    {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, pixels));
}

inline AssetFile::ResolutionContext contextFor(std::optional<AssetFileType> type, bool mirrored = false,
                                               std::optional<Localization::LanguageID> language = std::nullopt) {
    return {type, std::nullopt, mirrored, std::move(language)};
}

// The alpha of every pixel as '#' (opaque), '.' (clear) or '+' (partly covered).
inline std::vector<std::string> alphaRows(const GXImage& image) {
    const auto rgba = image.straightRGBA8();
    std::vector<std::string> rows;
    for (size_t y = 0; y < image.height(); ++y) {
        std::string row;
        for (size_t x = 0; x < image.width(); ++x) {
            const auto alpha = rgba[(y * image.width() + x) * 4 + 3];
            row += alpha == 255 ? '#' : alpha == 0 ? '.' : '+';
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace facetry::testing
