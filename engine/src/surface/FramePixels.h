#pragma once

// The pixel formats frames are stored in. Grey formats hold the luminance of what was
// drawn, encoded with the grey space's curve. The processor draws 8 bits per component, in
// premultiplied BGRA; a frame of a wider format (10-bit, 16-bit, half or single floats) or
// of another colour space is drawn into an 8-bit bitmap first and then stored: each pixel
// unpremultiplied, converted from the bitmap's space into the frame's, premultiplied again
// and encoded. A frame that keeps extended range is drawn in the wide primaries of Display
// P3, so the colours beyond its own gamut come out as components below 0 or above 1. One
// that keeps a headroom above white is drawn in a space whose full scale stands for that
// headroom (the sRGB curve over 0...headroom): the 8-bit drawing then holds what is brighter
// than white, at 8 bits over the wider range, and storing scales it back.

#include "color/ColorMode.h"
#include "color/PixelFormat.h"

#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXImage.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace QX::Presentation {

// The formats frames are stored in, by their GPU numbers.
namespace FrameFormats {
enum : PixelFormat {
    bgr5a1 = 43,
    rgba8 = 70,
    rgba8_srgb = 71,
    bgra8 = 80,
    bgra8_srgb = 81,
    bgr10a2 = 94,
    rgba16 = 110,
    rgba16_float = 115,
    rgba32_float = 125,
    bgr10a2_srgb = 628,
    // The engine's grey formats: 8-bit grey, alone or with alpha (the sRGB twins encode
    // linear values with the curve), and half-float grey.
    l8 = engine_pixel_format_bit | 14,
    l8_srgb = engine_pixel_format_bit | 15,
    la8 = engine_pixel_format_bit | 16,
    la8_srgb = engine_pixel_format_bit | 17,
    l16_float = engine_pixel_format_bit | 18,
    la16_float = engine_pixel_format_bit | 19,
};
} // namespace FrameFormats

// Whether the format stores one grey channel (and maybe alpha).
bool is_gray_format(PixelFormat format);

// The depth content asks for when what it needs depends on the headroom it is shown with.
inline constexpr ColorDepth headroom_dependent_depth = 4;

// Whether frames can be stored in the format.
bool stores_frame_format(PixelFormat format);

struct FrameFormat {
    PixelFormat pixel_format = FrameFormats::bgra8;
    // The space of the colours the frame holds; a format the GPU encodes on write holds
    // them with the sRGB curve (stored_space).
    ColorSpace color_space = srgb_space;
    // The frame's alpha is not looked at: it is shown as if 1.
    bool opaque = false;
    // How far above white the frame's values may reach (extended formats only; 1 or less
    // keeps none).
    float headroom = 0;

    // Float formats, and fixed-point formats of an extended range, keep values beyond 0...1.
    bool extended() const;
    // 8-bit BGRA: the processor draws straight into the pixels.
    bool drawn_directly() const;
    // The space the stored values are in.
    ColorSpace stored_space() const;
    // The space of the 8-bit bitmap a frame not drawn directly is drawn into, and the linear
    // value its full scale stands for: the headroom kept, else 1.
    ColorSpace drawing_space() const;
    float drawing_scale() const;
    // The platform space of that bitmap: drawing_space, stretched over drawing_scale.
    const GXColorSpace* drawing_gx_space() const;
    uint32_t bytes_per_pixel() const;
    friend bool operator==(const FrameFormat&, const FrameFormat&) = default;
};

// The format of a layer's frames: the requested format when frames can be stored in it,
// else the colour mode's choice for a presented surface (with alpha unless opaque), its
// depth first raised to what the content needs when the layer promotes its framebuffer.
// Formats the processor cannot store (the engine's own, planar ones) become the mode's
// layer format. A grey format stores grey, in the space with grey primaries and the mode's
// curve; a colour format of a grey mode stores colour, in sRGB's primaries with that curve.
FrameFormat layer_frame_format(QXColorMode mode, PixelFormat requested, bool opaque, bool promotes,
                               ColorDepth content_depth);

// Rows of 8-bit premultiplied pixels, blue first (the processor's bitmaps) or red first,
// whose full scale stands for the linear value scale (FrameFormat::drawing_scale; above 1
// only for spaces with the sRGB curve).
struct PixelRows {
    const uint8_t* data = nullptr;
    size_t row_bytes = 0;
    bool blue_first = true;
    float scale = 1;
    // Composited over what the rows stored into hold (premultiplied source over), instead of
    // replacing it.
    bool over = false;
};

// The platform space of an RGB space with the sRGB curve whose full scale stands for the
// linear value scale (rounded up to an eighth, at most 64); the plain space for a scale of
// 1 or less; none for spaces the platform has no such form of.
const GXColorSpace* scaled_gx_space(ColorSpace space, float scale);
// The scale scaled_gx_space makes its space for.
float rounded_scale(float scale);

// A picture the device drew (premultiplied 8-bit RGBA rows, the recording's last row first)
// turned upright and, when under is given (a straight sRGB colour and its alpha), drawn over
// that colour converted into the space the picture is in; transparent where drawn holds no
// picture of the size.
std::vector<uint8_t> upright_over(const std::vector<uint8_t>& drawn, uint32_t width, uint32_t height,
                                  ColorSpace drawn_in, const std::array<float, 4>* under);
// Premultiplied 8-bit RGBA pixels drawn in drawn_in placed over a straight sRGB colour and
// its alpha, converted into that space.
void place_over(std::vector<uint8_t>& pixels, ColorSpace drawn_in, const std::array<float, 4>& under);

// A picture the device drew into half floats (premultiplied red, green, blue, alpha, four
// halves a pixel, the recording's last row first; what it draws a frame that keeps a
// headroom above white as), turned upright, placed over `under` as upright_over does, and
// stored into rows of the format, what lies above white or below black kept as far as the
// format keeps it; transparent where drawn holds no picture of the size.
void store_half_picture(const std::vector<uint8_t>& drawn, uint32_t width, uint32_t height, ColorSpace drawn_in,
                        const std::array<float, 4>* under, uint8_t* out, size_t out_row_bytes,
                        const FrameFormat& format);

// Stores width x height pixels drawn in the space `from` into rows of the format.
void store_rows(const PixelRows& source, ColorSpace from, uint32_t width, uint32_t height, uint8_t* out,
                size_t out_row_bytes, const FrameFormat& format);

// One stored pixel as premultiplied red, green, blue and alpha in the stored space (grey:
// the grey in all three).
std::array<float, 4> load_pixel(const uint8_t* pixel, PixelFormat format);

// The top-left width x height pixels of rows in the format as an image: 8-bit BGRA pixels
// as they are, others as 16 bits per component (premultiplied, alpha last, or skipped for an
// opaque frame) clamped to 0...1, in the stored space, or in sRGB where the platform has no
// such space; frames that keep a headroom above white in their drawing space stretched over
// it, which keeps what lies above white and beyond sRGB. Grey frames as grey images: 8 bits
// (half floats: 16) of grey, then premultiplied alpha for the formats with alpha. None for a format frames are not stored in.
std::optional<GXImage> frame_image(const uint8_t* rows, size_t row_bytes, uint32_t width, uint32_t height,
                                   const FrameFormat& format);

} // namespace QX::Presentation
