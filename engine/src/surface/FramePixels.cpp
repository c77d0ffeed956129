/*
 * Converts between drawn pictures and the pixel formats in which frames are stored, and turns
 * stored frames back into platform images. layer_frame_format chooses format and colour space, and
 * FrameFormat derives from them the space and scale to draw in. Drawn rows pass through
 * PixelStorer, which converts a pixel and packs it with store_pixel; load_pixel is the reverse and
 * serves compositing as well as frame_image. Pixels are premultiplied RGBA floats between these
 * steps, and colour is converted on unpremultiplied values. Content brighter than white is drawn
 * divided by a scale, which a specially made colour space multiplies back in.
 */
#include "surface/FramePixels.h"

#include "base/Half.h"
#include "color/SharedColorSpaces.h"

#include <GXGraphics/GXColorSpace.h>
#include <GXGraphicsInternal/EngineSupport.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace QX::Presentation {

namespace F = FrameFormats;

namespace {

// The packed formats' fields: 10-bit blue, green, red from the low bits, 2-bit alpha on top;
// 5-bit blue, green, red, 1-bit alpha.
constexpr uint32_t ten_bits = 1023, alpha_two_bits = 3, five_bits = 31;
constexpr unsigned green10_shift = 10, red10_shift = 20, alpha10_shift = 30;
constexpr unsigned green5_shift = 5, red5_shift = 10, alpha5_shift = 15;

// Clamps and rounds to the nearest step: 0.5 of 255 is 127.5 and becomes 128.
uint32_t quantized(float value, uint32_t levels) {
    return uint32_t(std::lround(std::clamp(value, 0.0f, 1.0f) * float(levels)));
}

// Takes premultiplied RGBA already in the frame's stored space and writes one pixel; a format
// without a case leaves the bytes alone. Multi-byte pixels go through memcpy, so out needs no
// alignment.
void store_pixel(const std::array<float, 4>& c, uint8_t* out, PixelFormat format) {
    switch (format) {
    case F::bgra8:
    case F::bgra8_srgb:
        // Swaps red and blue: bytes 0, 1, 2 take components 2, 1, 0, while alpha stays at 3.
        for (int i = 0; i < 4; ++i) out[i] = uint8_t(quantized(c[i == 3 ? 3 : 2 - i], 255));
        break;
    case F::rgba8:
    case F::rgba8_srgb:
        for (int i = 0; i < 4; ++i) out[i] = uint8_t(quantized(c[i], 255));
        break;
    case F::bgr10a2:
    case F::bgr10a2_srgb: {
        // Opaque red, for example, is 1023 << 20 | 3 << 30 = 0xFFF00000.
        const uint32_t word = quantized(c[2], ten_bits) | quantized(c[1], ten_bits) << green10_shift |
                              quantized(c[0], ten_bits) << red10_shift |
                              quantized(c[3], alpha_two_bits) << alpha10_shift;
        std::memcpy(out, &word, 4);
        break;
    }
    case F::bgr5a1: {
        // The single alpha bit is set from 0.5 upwards.
        const uint16_t word = uint16_t(quantized(c[2], five_bits) | quantized(c[1], five_bits) << green5_shift |
                                       quantized(c[0], five_bits) << red5_shift | quantized(c[3], 1) << alpha5_shift);
        std::memcpy(out, &word, 2);
        break;
    }
    case F::rgba16: {
        uint16_t words[4];
        for (int i = 0; i < 4; ++i) words[i] = uint16_t(quantized(c[i], 65535));
        std::memcpy(out, words, 8);
        break;
    }
    case F::rgba16_float: {
        uint16_t words[4];
        // No clamping here, so values above 1 or below 0 survive as far as a half float holds
        // them.
        for (int i = 0; i < 4; ++i) words[i] = float_to_half_bits(c[i]);
        std::memcpy(out, words, 8);
        break;
    }
    case F::rgba32_float: std::memcpy(out, c.data(), 16); break;
    // Grey formats take the grey of c[0]; those without alpha hold it over black.
    case F::l8:
    case F::l8_srgb: out[0] = uint8_t(quantized(c[0], 255)); break;
    case F::la8:
    case F::la8_srgb:
        out[0] = uint8_t(quantized(c[0], 255));
        out[1] = uint8_t(quantized(c[3], 255));
        break;
    case F::l16_float: {
        const uint16_t word = float_to_half_bits(c[0]);
        std::memcpy(out, &word, 2);
        break;
    }
    case F::la16_float: {
        const uint16_t words[2] = {float_to_half_bits(c[0]), float_to_half_bits(c[3])};
        std::memcpy(out, words, 4);
        break;
    }
    default: break;
    }
}

// Luminance weights of linear sRGB.
constexpr float luminance_red = 0.2126f, luminance_green = 0.7152f, luminance_blue = 0.0722f;

// The sRGB curve's parameters (lcms2's type 4: (a x + b)^g from d up, c x below) with its
// output multiplied by scale.
std::array<double, 5> scaled_srgb_curve(double scale) {
    // Multiplying a power by scale equals multiplying its base by scale^(1/2.4), hence k in both
    // terms; the straight part is multiplied directly. The threshold stays, being an input value.
    // With scale 2 an input of 1 gives k^2.4 = 2.
    const double k = std::pow(scale, 1 / 2.4);
    return {2.4, k / 1.055, k * 0.055 / 1.055, scale / 12.92, 0.04045};
}

} // namespace

// Rounds up to the next eighth, at most 64: 1.3 becomes 11 / 8 = 1.375. Anything not above 1, NaN
// included, gives 1. The coarse steps limit how many spaces scaled_gx_space can come to keep.
float rounded_scale(float scale) {
    constexpr float steps = 8, most = 64;
    if (!(scale > 1)) return 1;
    return std::min(most, std::ceil(scale * steps) / steps);
}

// Finds or makes the platform space whose full value stands for scale times white. Scale 1 is the
// ordinary space; above it, the sRGB curve with sRGB or Display P3 primaries is supported, and
// other spaces give null. Callers have to handle null, which also follows from a failed profile.
const GXColorSpace* scaled_gx_space(ColorSpace space, float scale) {
    scale = rounded_scale(scale);
    if (scale == 1) return gx_color_space(space, false);
    static constexpr cmsCIExyYTRIPLE srgb_primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    static constexpr cmsCIExyYTRIPLE p3_primaries{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    static constexpr cmsCIExyY d65{0.3127, 0.3290, 1};
    if (space.transfer_fn() != ColorSpace::srgb_transfer_id) return nullptr;
    const cmsCIExyYTRIPLE* primaries = space.primaries() == ColorSpace::srgb         ? &srgb_primaries
                                       : space.primaries() == ColorSpace::display_p3 ? &p3_primaries
                                                                                     : nullptr;
    if (!primaries) return nullptr;
    // Made once per space and scale, never released: the bitmaps and images drawn in them
    // hold them by reference.
    static std::mutex lock;
    static auto* spaces = new std::map<std::pair<uint8_t, float>, GXColorSpace>;
    std::lock_guard guard(lock);
    // The key holds the rounded scale, so nearby headrooms share an entry.
    const std::pair key(space.value, scale);
    if (auto found = spaces->find(key); found != spaces->end()) return &found->second;
    const std::array<double, 5> parameters = scaled_srgb_curve(scale);
    const GXLcmsToneCurve curve(cmsBuildParametricToneCurve(nullptr, 4, parameters.data()));
    char name[64];
    std::snprintf(name, sizeof name, "%s to headroom %g", space.name(), double(scale));
    // A failed curve gives an empty profile, and the function returns null without storing
    // anything, so a later call tries again.
    const GXLcmsProfile profile = curve ? GXMakeMatrixShaperProfile(false, d65, *primaries, curve.get(), name)
                                        : GXLcmsProfile();
    if (!profile) return nullptr;
    const std::optional<GXColorSpace> made = GXColorSpace::withICCData(GXProfileBytes(profile.get()));
    if (!made) return nullptr;
    // Entries of a std::map do not move when others are added, so the returned pointer stays valid
    // after the lock is released.
    return &spaces->emplace(key, *made).first->second;
}

bool is_gray_format(PixelFormat format) {
    switch (format) {
    case F::l8:
    case F::l8_srgb:
    case F::la8:
    case F::la8_srgb:
    case F::l16_float:
    case F::la16_float: return true;
    default: return false;
    }
}

// Lists the formats that both store_pixel and load_pixel handle. One added here without cases
// there would be accepted, yet stored as nothing and loaded as zeros.
bool stores_frame_format(PixelFormat format) {
    if (is_gray_format(format)) return true;
    switch (format) {
    case F::bgr5a1:
    case F::rgba8:
    case F::rgba8_srgb:
    case F::bgra8:
    case F::bgra8_srgb:
    case F::bgr10a2:
    case F::bgr10a2_srgb:
    case F::rgba16:
    case F::rgba16_float:
    case F::rgba32_float: return true;
    default: return false;
    }
}

bool FrameFormat::extended() const { return pixel_format_traits(pixel_format).flags & (pixel_float | pixel_extended); }

// True when a drawing needs no conversion to be stored: BGRA bytes, the same space for drawing and
// storing, and no scale. All three must hold, or colours would be taken for those of another
// space.
bool FrameFormat::drawn_directly() const {
    return (pixel_format == F::bgra8 || pixel_format == F::bgra8_srgb) && stored_space() == drawing_space() &&
           drawing_scale() == 1;
}

// A format flagged as sRGB holds curve-encoded values, so the space is taken in its sRGB curve
// form whatever curve it had.
ColorSpace FrameFormat::stored_space() const {
    return (pixel_format_traits(pixel_format).flags & pixel_srgb) ? color_space.srgb_curve_form() : color_space;
}

ColorSpace FrameFormat::drawing_space() const {
    // 8 bits hold a curve's values far better than linear ones; a frame that keeps extended
    // range is drawn in wider primaries than its own, whose colours it can hold.
    // Spaces the platform draws in only.
    // Grey is drawn in colour (sRGB), its luminance stored.
    if (is_gray_format(pixel_format)) return srgb_space;
    const ColorSpace space = extended() && !color_space.wide_gamut() ? display_p3_space : color_space.srgb_curve_form();
    // A null platform space means nothing could be drawn in it, and sRGB takes over; stored_space
    // then differs and the storer converts.
    return gx_color_space(space, false) ? space : srgb_space;
}

// The headroom one unit of the drawing stands for: a headroom of 1.3 gives 1.375. If no scaled
// space can be made the answer is 1, so that drawing and storing agree on the range.
float FrameFormat::drawing_scale() const {
    // Grey frames keep their luminance within 0...1.
    if (!extended() || is_gray_format(pixel_format)) return 1;
    return scaled_gx_space(drawing_space(), headroom) ? rounded_scale(headroom) : 1;
}

const GXColorSpace* FrameFormat::drawing_gx_space() const { return scaled_gx_space(drawing_space(), drawing_scale()); }

uint32_t FrameFormat::bytes_per_pixel() const { return pixel_format_bytes_per_pixel(pixel_format); }

FrameFormat layer_frame_format(QXColorMode mode, PixelFormat requested, bool opaque, bool promotes,
                               ColorDepth content_depth) {
    ColorMode color_mode(mode);
    // Merged before the mode is asked for a pixel format, so the depth of the content can
    // influence the choice.
    if (promotes) color_mode.merge_depth(content_depth);
    FrameFormat format;
    format.opaque = opaque;
    format.color_space = color_mode.color_space;
    // Transfer curves the conversion cannot store are kept as sRGB.
    if (!format.color_space.supports_pixelvec_conversion()) format.color_space = srgb_space;
    uint32_t request = ColorMode::presentation_request;
    if (!opaque) request |= ColorMode::alpha_request;
    PixelFormat chosen = requested;
    // Each step runs only while the choice so far cannot be stored: the requested format, then the
    // mode's presentation format, then its layer format, and BGRA as the last resort.
    if (!stores_frame_format(chosen)) chosen = color_mode.pixel_format(std::nullopt, request);
    if (!stores_frame_format(chosen)) chosen = color_mode.layer_format(std::nullopt);
    if (!stores_frame_format(chosen)) chosen = F::bgra8;
    format.pixel_format = chosen;
    // Grey is stored with grey primaries, colour with sRGB's, either with the mode's curve.
    const bool gray = is_gray_format(chosen);
    // True when just one of format and space is grey. It has to come after the format is settled;
    // the primaries are replaced and the transfer curve is kept.
    if (gray != (format.color_space.primaries() == ColorSpace::gray))
        format.color_space =
            ColorSpace::make(gray ? ColorSpace::gray : ColorSpace::srgb, format.color_space.transfer_fn());
    return format;
}

namespace {

// Stores premultiplied pixels drawn in one space into a frame's format: unpremultiplied,
// decoded from a drawing whose full scale stands for `scale` (above 1), converted into the
// stored space (grey: the luminance of linear sRGB with the grey space's curve),
// premultiplied again, composited over what the pixel holds when asked, and encoded.
// Values beyond 0...1 go through as far as the format keeps them.
class PixelStorer {
public:
    // Sets up the conversions once per picture. Pixels are converted for grey, for a scaled
    // drawing, or when the spaces differ. A scaled drawing is decoded by store itself, so its
    // conversion begins from the linear form. The members are initialised in the order of their
    // declaration, which converts_ and conversion_ rely on.
    PixelStorer(ColorSpace from, float scale, const FrameFormat& format)
        : format_(format.pixel_format), bytes_(format.bytes_per_pixel()), gray_(is_gray_format(format_)), scale_(scale),
          scaled_(scale != 1), converts_(gray_ || scaled_ || from != target(format)),
          conversion_(scaled_ ? from.linear_form() : from, 1, target(format), 1),
          gray_curve_(srgb_linear_space, 1, ColorSpace::make(ColorSpace::srgb, format.stored_space().transfer_fn()),
                      1) {}

    size_t bytes_per_pixel() const { return bytes_; }

    void store(std::array<float, 4> c, uint8_t* out, bool over) const {
        const float a = c[3];
        // Fully transparent pixels skip the conversion, which would divide by zero.
        if (converts_ && a > 0) {
            // Curves are not linear, so they must see the plain colour: 0.25 at alpha 0.5 is
            // converted as 0.5 and multiplied by the alpha again afterwards.
            float3v v{c[0] / a, c[1] / a, c[2] / a};
            // Decoding has to come before the multiplication, as the scale applies to linear
            // light: a drawn 1 with scale 2 is twice white.
            if (scaled_) v = {srgb_decode(v.r) * scale_, srgb_decode(v.g) * scale_, srgb_decode(v.b) * scale_};
            v = conversion_(v);
            if (gray_) {
                // The weights add up to 1, so a neutral colour keeps its value. The sum is taken
                // in linear light and the grey curve is applied to the result.
                const float y = luminance_red * v.r + luminance_green * v.g + luminance_blue * v.b;
                v = gray_curve_(float3v{y, y, y});
            }
            c = {v.r * a, v.g * a, v.b * a, a};
        }
        // Composites after the conversion, because the bytes already there are in the stored
        // space. With alpha 0.25 the old pixel counts for 0.75; an opaque pixel needs no reading.
        if (over && a < 1) {
            const std::array<float, 4> under = load_pixel(out, format_);
            for (int k = 0; k < 4; ++k) c[k] += under[k] * (1 - a);
        }
        store_pixel(c, out, format_);
    }

private:
    // Grey goes to linear sRGB first, where luminance can be summed; colour goes straight to the
    // stored space.
    static ColorSpace target(const FrameFormat& format) {
        return is_gray_format(format.pixel_format) ? srgb_linear_space : format.stored_space();
    }

    PixelFormat format_;
    size_t bytes_;
    bool gray_;
    float scale_;
    bool scaled_, converts_;
    ColorSpace::Conversion conversion_, gray_curve_;
};

} // namespace

// Stores rows of 8-bit, four-channel premultiplied pixels, top row first as in the source. Both
// sides may have padding at the row ends; each output row needs room for width pixels of the
// frame's format.
void store_rows(const PixelRows& source, ColorSpace from, uint32_t width, uint32_t height, uint8_t* out,
                size_t out_row_bytes, const FrameFormat& format) {
    const PixelStorer storer(from, source.scale, format);
    const size_t bytes = storer.bytes_per_pixel();
    // Red and blue trade places between the two layouts, while green and alpha stay at 1 and 3.
    const int red = source.blue_first ? 2 : 0, blue = source.blue_first ? 0 : 2;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = source.data + source.row_bytes * y;
        uint8_t* to_row = out + out_row_bytes * y;
        for (uint32_t x = 0; x < width; ++x, in += 4)
            storer.store({in[red] / 255.0f, in[1] / 255.0f, in[blue] / 255.0f, in[3] / 255.0f}, to_row + bytes * x,
                         source.over);
    }
}

// Stores a half-float picture whose bottom row comes first, placed over an optional plain colour.
// That colour is unpremultiplied sRGB and is blended in the drawing's space before the pixel is
// converted.
void store_half_picture(const std::vector<uint8_t>& drawn, uint32_t width, uint32_t height, ColorSpace drawn_in,
                        const std::array<float, 4>* under, uint8_t* out, size_t out_row_bytes,
                        const FrameFormat& format) {
    const PixelStorer storer(drawn_in, 1, format);
    const size_t bytes = storer.bytes_per_pixel();
    const size_t tight = size_t(width) * 8;
    // A picture of the wrong size is not read at all; its pixels count as transparent, which
    // leaves the colour below or clear pixels.
    const bool whole = drawn.size() == tight * height;
    // The colour under the picture, premultiplied in its space.
    std::array<float, 4> below{0, 0, 0, 0};
    if (under && (*under)[3] > 0) {
        const float a = std::min((*under)[3], 1.0f);
        const float3v c =
            ColorSpace::Conversion(srgb_space, 1, drawn_in, 1)(float3v{(*under)[0], (*under)[1], (*under)[2]});
        below = {c.r * a, c.g * a, c.b * a, a};
    }
    for (uint32_t y = 0; y < height; ++y) {
        // Flips the rows: with height 3, output row 0 reads row 2.
        const uint8_t* in = whole ? drawn.data() + tight * (height - 1 - y) : nullptr;
        uint8_t* to_row = out + out_row_bytes * y;
        for (uint32_t x = 0; x < width; ++x) {
            std::array<float, 4> c{0, 0, 0, 0};
            if (in) {
                uint16_t words[4];
                std::memcpy(words, in + size_t(x) * 8, 8);
                for (int k = 0; k < 4; ++k) c[k] = half_bits_to_float(words[k]);
            }
            // Half floats may hold an alpha outside 0 to 1, which would give the colour below a
            // negative or excessive weight.
            const float rest = 1 - std::clamp(c[3], 0.0f, 1.0f);
            for (int k = 0; k < 4; ++k) c[k] += below[k] * rest;
            // The old contents of the frame are replaced, as the colour below has already been
            // blended in.
            storer.store(c, to_row + bytes * x, false);
        }
    }
}

// Reads one pixel back as RGBA in the stored space, still premultiplied. Grey fills all three
// colours and a format without alpha reads as opaque, so callers need no special cases. An unknown
// format gives transparent black.
std::array<float, 4> load_pixel(const uint8_t* pixel, PixelFormat format) {
    switch (format) {
    case F::bgra8:
    case F::bgra8_srgb: return {pixel[2] / 255.0f, pixel[1] / 255.0f, pixel[0] / 255.0f, pixel[3] / 255.0f};
    case F::rgba8:
    case F::rgba8_srgb: return {pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f, pixel[3] / 255.0f};
    case F::bgr10a2:
    case F::bgr10a2_srgb: {
        uint32_t w;
        std::memcpy(&w, pixel, 4);
        const float t = ten_bits;
        // Alpha sits in the top two bits, so the shift alone isolates it; its values are 0, 1/3,
        // 2/3 and 1.
        return {float((w >> red10_shift) & ten_bits) / t, float((w >> green10_shift) & ten_bits) / t,
                float(w & ten_bits) / t, float(w >> alpha10_shift) / float(alpha_two_bits)};
    }
    case F::bgr5a1: {
        uint16_t w;
        std::memcpy(&w, pixel, 2);
        const float f = five_bits;
        return {float((w >> red5_shift) & five_bits) / f, float((w >> green5_shift) & five_bits) / f,
                float(w & five_bits) / f, float(w >> alpha5_shift)};
    }
    case F::rgba16: {
        uint16_t w[4];
        std::memcpy(w, pixel, 8);
        return {w[0] / 65535.0f, w[1] / 65535.0f, w[2] / 65535.0f, w[3] / 65535.0f};
    }
    case F::rgba16_float: {
        uint16_t w[4];
        std::memcpy(w, pixel, 8);
        return {half_bits_to_float(w[0]), half_bits_to_float(w[1]), half_bits_to_float(w[2]), half_bits_to_float(w[3])};
    }
    case F::rgba32_float: {
        std::array<float, 4> c;
        std::memcpy(c.data(), pixel, 16);
        return c;
    }
    case F::l8:
    case F::l8_srgb: return {pixel[0] / 255.0f, pixel[0] / 255.0f, pixel[0] / 255.0f, 1};
    case F::la8:
    case F::la8_srgb: return {pixel[0] / 255.0f, pixel[0] / 255.0f, pixel[0] / 255.0f, pixel[1] / 255.0f};
    case F::l16_float:
    case F::la16_float: {
        uint16_t w[2] = {0, 0};
        // A grey pixel without alpha has two bytes; reading four would run into the next pixel or
        // past the end of the last one.
        std::memcpy(w, pixel, format == F::la16_float ? 4 : 2);
        const float l = half_bits_to_float(w[0]);
        return {l, l, l, format == F::la16_float ? half_bits_to_float(w[1]) : 1.0f};
    }
    default: return {0, 0, 0, 0};
    }
}

namespace {

// Grey frames as grey images: one channel, or two with premultiplied alpha last; 8 bits, or
// 16 for half floats (clamped to 0...1).
GXImage gray_image(const uint8_t* rows, size_t row_bytes, uint32_t width, uint32_t height, const FrameFormat& format,
                   const GXColorSpace& space) {
    const bool has_alpha =
        (format.pixel_format == F::la8 || format.pixel_format == F::la8_srgb || format.pixel_format == F::la16_float);
    const bool wide = format.pixel_format == F::l16_float || format.pixel_format == F::la16_float;
    const size_t channels = has_alpha ? 2 : 1, component_bytes = wide ? 2 : 1;
    // Rows are packed without padding: 10 pixels with two 16-bit channels take 40 bytes.
    const size_t out_row = size_t(width) * channels * component_bytes;
    const size_t bytes = format.bytes_per_pixel();
    std::vector<uint8_t> pixels(out_row * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = rows + row_bytes * y;
        uint8_t* out = pixels.data() + out_row * y;
        for (uint32_t x = 0; x < width; ++x) {
            const std::array<float, 4> c = load_pixel(in + bytes * x, format.pixel_format);
            // An opaque frame ignores whatever its alpha channel holds.
            const float a = format.opaque || !has_alpha ? 1.0f : std::clamp(c[3], 0.0f, 1.0f);
            // Premultiplied grey may not exceed its alpha. With one channel the second value goes
            // unused.
            const float values[2] = {std::min(c[0], a), a};
            for (size_t k = 0; k < channels; ++k) {
                if (wide) {
                    const uint16_t word = uint16_t(quantized(values[k], 65535));
                    std::memcpy(out + (x * channels + k) * 2, &word, 2);
                } else {
                    out[x * channels + k] = uint8_t(quantized(values[k], 255));
                }
            }
        }
    }
    // An opaque frame keeps its second channel in the pixels but marks it as one to skip, so the
    // layout stays the same.
    const GXImageAlphaInfo alpha = !has_alpha      ? GXImageAlphaInfo::none
                                   : format.opaque ? GXImageAlphaInfo::noneSkipLast
                                                   : GXImageAlphaInfo::premultipliedLast;
    return GXImage::makeWithBitmap(width, height, wide ? 16 : 8, out_row, space,
                                   GXBitmapInfo{alpha, GXImageByteOrder::defaultOrder}, std::move(pixels));
}

} // namespace

// Makes an image that owns a copy of the frame's pixels, so the rows may be reused afterwards.
// BGRA rows are copied as they are, unscaled grey goes to gray_image, and the rest becomes 16-bit
// RGBA. Formats that cannot be stored and empty frames give no image.
std::optional<GXImage> frame_image(const uint8_t* rows, size_t row_bytes, uint32_t width, uint32_t height,
                                   const FrameFormat& format) {
    if (!stores_frame_format(format.pixel_format) || width == 0 || height == 0) return std::nullopt;
    // Values above white keep their range in the drawing space stretched over the headroom.
    const float scale = format.drawing_scale();
    ColorSpace space = scale != 1 ? format.drawing_space() : format.stored_space();
    const GXColorSpace* gx = scaled_gx_space(space, scale);
    // Without a platform space for the frame, the image falls back to plain grey or sRGB; the
    // changed space makes the checks below convert, or refuse where bytes are merely copied.
    if (!gx) {
        space = is_gray_format(format.pixel_format) ? gray_space : srgb_space;
        gx = gx_color_space(space, false);
    }
    if (format.pixel_format == F::bgra8 || format.pixel_format == F::bgra8_srgb) {
        // BGRA rows are not converted, so labelling them with another space would show wrong
        // colours.
        if (space != format.stored_space()) return std::nullopt;
        std::vector<uint8_t> copy(size_t(width) * 4 * height);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(copy.data() + size_t(width) * 4 * y, rows + row_bytes * y, size_t(width) * 4);
        return GXImage::makeWithBitmap(width, height, 8, size_t(width) * 4, *gx, GXBitmapInfo{}, std::move(copy));
    }
    if (scale == 1 && is_gray_format(format.pixel_format))
        return gray_image(rows, row_bytes, width, height, format, *gx);
    const bool scaled = scale != 1;
    const bool converts = scaled || space != format.stored_space();
    // A scaled image needs linear values first, because the division by the scale below belongs in
    // linear light.
    const ColorSpace::Conversion conversion(format.stored_space(), 1, scaled ? space.linear_form() : space, 1);
    const size_t bytes = format.bytes_per_pixel();
    std::vector<uint8_t> pixels(size_t(width) * 8 * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = rows + row_bytes * y;
        for (uint32_t x = 0; x < width; ++x) {
            std::array<float, 4> c = load_pixel(in + bytes * x, format.pixel_format);
            const float a = format.opaque ? 1.0f : std::clamp(c[3], 0.0f, 1.0f);
            if (converts && a > 0) {
                float3v v = conversion(float3v{c[0] / a, c[1] / a, c[2] / a});
                // The reverse of the storer's decoding: with scale 2, a linear 2 is encoded as 1
                // and a linear 1 as about 0.735. The scaled space's curve multiplies the range
                // back.
                if (scaled) v = {srgb_encode(v.r / scale), srgb_encode(v.g / scale), srgb_encode(v.b / scale)};
                c = {v.r * a, v.g * a, v.b * a, a};
            }
            uint16_t words[4];
            // Premultiplied components never exceed their alpha.
            for (int i = 0; i < 3; ++i) words[i] = uint16_t(quantized(std::min(c[i], a), 65535));
            words[3] = uint16_t(quantized(a, 65535));
            std::memcpy(pixels.data() + (size_t(width) * y + x) * 8, words, 8);
        }
    }
    const GXImageAlphaInfo alpha = format.opaque ? GXImageAlphaInfo::noneSkipLast : GXImageAlphaInfo::premultipliedLast;
    return GXImage::makeWithBitmap(width, height, 16, size_t(width) * 8, *gx,
                                   GXBitmapInfo{alpha, GXImageByteOrder::defaultOrder}, std::move(pixels));
}

// The 8-bit relative of store_half_picture: turns a bottom-up picture upright and leaves it in its
// drawing space, with rows tightly packed.
std::vector<uint8_t> upright_over(const std::vector<uint8_t>& drawn, uint32_t width, uint32_t height,
                                  ColorSpace drawn_in, const std::array<float, 4>* under) {
    const size_t tight = size_t(width) * 4;
    std::vector<uint8_t> pixels(tight * height, 0);
    // The buffer starts out transparent, so a picture of the wrong size adds nothing and the
    // colour below can still fill it.
    if (drawn.size() == pixels.size())
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(pixels.data() + tight * y, drawn.data() + tight * (height - 1 - y), tight);
    if (under) place_over(pixels, drawn_in, *under);
    return pixels;
}

// Puts an unpremultiplied sRGB colour under premultiplied, red-first pixels, in place. An alpha
// that is not above 0 changes nothing, and one above 1 counts as 1.
void place_over(std::vector<uint8_t>& pixels, ColorSpace drawn_in, const std::array<float, 4>& under) {
    if (!(under[3] > 0)) return;
    const float a = std::min(under[3], 1.0f);
    const float3v c = ColorSpace::Conversion(srgb_space, 1, drawn_in, 1)(float3v{under[0], under[1], under[2]});
    const float premultiplied[4] = {c.r * a, c.g * a, c.b * a, a};
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        // Taken before the inner loop, which overwrites the alpha last. A clear pixel has a rest
        // of 1, so a colour with alpha 0.5 gives it round(127.5) = 128; an opaque pixel has 0 and
        // is unchanged.
        const float rest = 1 - pixels[i + 3] / 255.0f;
        for (int k = 0; k < 4; ++k)
            pixels[i + k] =
                uint8_t(std::clamp(pixels[i + k] + std::round(premultiplied[k] * 255 * rest), 0.0f, 255.0f));
    }
}

} // namespace QX::Presentation
