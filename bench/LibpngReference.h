#pragma once

// The reference encoder the PNG benchmarks compare with: libpng writing 8-bit straight RGBA
// rows at a given zlib level and filter set. A benchmark that includes this also includes
// <png.h> itself, which is how the build knows to link libpng.

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The PNG file, or nothing when libpng fails.
inline std::vector<std::uint8_t> libpngEncodeRGBA(const std::vector<std::uint8_t>& rgba, std::size_t width,
                                                  std::size_t height, int level, int filters) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* sink = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            sink->insert(sink->end(), data, data + length);
        },
        nullptr);
    png_set_compression_level(png, level);
    png_set_filter(png, 0, filters);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (std::size_t y = 0; y < height; ++y) png_write_row(png, rgba.data() + y * width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}
