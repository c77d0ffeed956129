// HEIC decoding over libheif.

#include <GXGraphics/GXImageCodecs.h>

#include "codecs/CodecSupport.h"
#include "codecs/HEIFCanvas.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Decodes the primary image of a HEIC file into a tightly packed GXImage with 8 or 16 bits per
// sample. Calls into libheif go through one table of function pointers, filled on first use, which
// the deleters share so that objects the library made go back to it on every exit, exceptions
// included. GXImageDecodeHEIC opens a context, takes the image handle, settles size and sample
// format, decodes, then copies the rows out. Size checks come before the decode because the
// library allocates the picture itself. The colour space is read from the handle, not from the
// decoded pixels.
constexpr const char* kFormat = "HEIC";
constexpr const char* kHeifLibrary = "libheif.so.1";

// libheif and the decoders it loads (HEVC, AV1 and more) are many libraries that an
// export of SVG and PNG artwork never needs: they are loaded with the first HEIC image.
struct HeifFunctions {
    // Each field takes its type from the libheif header, and decltype does not evaluate its
    // operand, so naming a function here creates no link dependency on the library. A new field
    // also needs its bind line in heif(); without one it stays null.
    decltype(&::heif_context_alloc) heif_context_alloc;
    decltype(&::heif_context_free) heif_context_free;
    decltype(&::heif_context_get_primary_image_handle) heif_context_get_primary_image_handle;
    decltype(&::heif_context_read_from_memory_without_copy) heif_context_read_from_memory_without_copy;
    decltype(&::heif_context_set_maximum_image_size_limit) heif_context_set_maximum_image_size_limit;
    decltype(&::heif_decode_image) heif_decode_image;
    decltype(&::heif_image_get_bits_per_pixel_range) heif_image_get_bits_per_pixel_range;
    decltype(&::heif_image_get_height) heif_image_get_height;
    decltype(&::heif_image_get_plane_readonly) heif_image_get_plane_readonly;
    decltype(&::heif_image_get_width) heif_image_get_width;
    decltype(&::heif_image_handle_get_color_profile_type) heif_image_handle_get_color_profile_type;
    decltype(&::heif_image_handle_get_height) heif_image_handle_get_height;
    decltype(&::heif_image_handle_get_luma_bits_per_pixel) heif_image_handle_get_luma_bits_per_pixel;
    decltype(&::heif_image_handle_get_nclx_color_profile) heif_image_handle_get_nclx_color_profile;
    decltype(&::heif_image_handle_get_raw_color_profile) heif_image_handle_get_raw_color_profile;
    decltype(&::heif_image_handle_get_raw_color_profile_size) heif_image_handle_get_raw_color_profile_size;
    decltype(&::heif_image_handle_get_width) heif_image_handle_get_width;
    decltype(&::heif_image_handle_has_alpha_channel) heif_image_handle_has_alpha_channel;
    decltype(&::heif_image_handle_is_premultiplied_alpha) heif_image_handle_is_premultiplied_alpha;
    decltype(&::heif_image_handle_release) heif_image_handle_release;
    decltype(&::heif_image_release) heif_image_release;
    decltype(&::heif_init) heif_init;
    decltype(&::heif_nclx_color_profile_free) heif_nclx_color_profile_free;
};

// The static is initialised once, even when several threads decode their first image together. If
// an exception leaves the lambda, nothing is stored and the next call tries again.
const HeifFunctions& heif() {
    static const HeifFunctions functions = [] {
        void* library = GXLoadDecoderLibrary(kFormat, kHeifLibrary);
        // Until the lambda returns, calls must go through this local table: calling heif() in here
        // would re-enter the static's own initialisation, which is undefined behaviour.
        HeifFunctions api{};
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_context_alloc);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_context_free);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_context_get_primary_image_handle);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_context_read_from_memory_without_copy);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_context_set_maximum_image_size_limit);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_decode_image);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_image_get_bits_per_pixel_range);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_image_get_height);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_image_get_plane_readonly);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_image_get_width);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_image_handle_get_color_profile_type);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_image_handle_get_height);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_image_handle_get_luma_bits_per_pixel);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_image_handle_get_nclx_color_profile);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_image_handle_get_raw_color_profile);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_image_handle_get_raw_color_profile_size);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_image_handle_get_width);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_image_handle_has_alpha_channel);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_image_handle_is_premultiplied_alpha);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_image_handle_release);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_image_release);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_init);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, heif_nclx_color_profile_free);
        // Registers the decoder plug-ins; the process keeps them until it ends.
        api.heif_init(nullptr);
        return api;
    }();
    return functions;
}

// unique_ptr skips its deleter for null, so these four never pass a null pointer to the library.
struct HeifContextFree {
    void operator()(heif_context* context) const { heif().heif_context_free(context); }
};
struct HeifHandleRelease {
    void operator()(heif_image_handle* handle) const { heif().heif_image_handle_release(handle); }
};
struct HeifImageRelease {
    void operator()(heif_image* image) const { heif().heif_image_release(image); }
};
struct HeifNclxFree {
    void operator()(heif_color_profile_nclx* profile) const { heif().heif_nclx_color_profile_free(profile); }
};

// Turns libheif's returned status into an exception. It suits calls whose failure ends the decode;
// colorSpaceOf tests the code itself, since a bad profile only costs it a fallback.
void check(heif_error error) {
    if (error.code != heif_error_Ok)
        throw GXImageDecodeError(kFormat, error.message ? error.message : "Unknown error.");
}

// Tries the embedded ICC profile, then the nclx description, then settles for sRGB. An ICC profile
// that is empty, unreadable or not RGB falls through to the next step instead of failing the
// image, because the pixels are always requested as RGB.
GXColorSpace colorSpaceOf(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif().heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        const size_t size = heif().heif_image_handle_get_raw_color_profile_size(handle);
        std::vector<uint8_t> bytes(size);
        if (size > 0 && heif().heif_image_handle_get_raw_color_profile(handle, bytes.data()).code == heif_error_Ok) {
            auto space = GXColorSpace::withICCData(bytes);
            if (space && space->model() == GXColorSpaceModel::rgb) return *space;
        }
    }
    heif_color_profile_nclx* raw = nullptr;
    if (heif().heif_image_handle_get_nclx_color_profile(handle, &raw).code == heif_error_Ok && raw) {
        const std::unique_ptr<heif_color_profile_nclx, HeifNclxFree> nclx(raw);
        // Only the primaries are looked at: these are the ones of Display P3, and any others end
        // up as sRGB.
        if (nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1) return GXColorSpace::displayP3();
    }
    return GXColorSpace::sRGB();
}

} // namespace

GXImage GXImageDecodeHEIC(std::span<const uint8_t> data) {
    GXCheckHEIFCanvases(data);
    const HeifFunctions& api = heif();
    const std::unique_ptr<heif_context, HeifContextFree> context(api.heif_context_alloc());
    if (!context) throw std::bad_alloc();
    // libheif decodes whole images itself; its own limit keeps every image size the
    // file declares (grid and overlay canvases included) within ours, and it refuses
    // item data that lies beyond the file before allocating for it.
    api.heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(GXImageMaximumSide));
    // The context refers to the caller's bytes instead of copying them, so `data` must stay valid
    // until the context is freed at the end of this function.
    check(api.heif_context_read_from_memory_without_copy(context.get(), data.data(), data.size(), nullptr));

    heif_image_handle* rawHandle = nullptr;
    check(api.heif_context_get_primary_image_handle(context.get(), &rawHandle));
    // Declared after the context and before the image, so destruction runs image, handle, context.
    const std::unique_ptr<heif_image_handle, HeifHandleRelease> handle(rawHandle);
    const int width = api.heif_image_handle_get_width(handle.get());
    const int height = api.heif_image_handle_get_height(handle.get());
    // Tested while still signed: a negative size cast to unsigned would become a huge one.
    if (width <= 0 || height <= 0) throw GXImageDecodeError(kFormat, "The image has no pixels.");
    GXCheckImageDimensions(kFormat, static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));

    const bool alpha = api.heif_image_handle_has_alpha_channel(handle.get());
    const bool premultiplied = alpha && api.heif_image_handle_is_premultiplied_alpha(handle.get());
    // Content of more than 8 bits (HDR captures) keeps its precision in 16-bit samples.
    const int sourceBits = api.heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const bool wide = sourceBits > 8;
    // Interleaved formats put all the channels in one plane, and the LE variants fix the byte
    // order that the sample loop below relies on.
    const heif_chroma chroma = wide ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    const size_t channels = alpha ? 4 : 3;
    const size_t sampleBytes = wide ? 2 : 1;
    // Bytes of a row without padding: 4000 pixels with alpha at 16 bits take 4000 * 4 * 2 = 32000.
    const size_t rowBytes = size_t(width) * channels * sampleBytes;
    GXCheckImageByteCount(kFormat, rowBytes, static_cast<unsigned long long>(height));
    heif_image* rawImage = nullptr;
    check(api.heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, nullptr));
    const std::unique_ptr<heif_image, HeifImageRelease> image(rawImage);

    int stride = 0;
    const uint8_t* plane = api.heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int decodedWidth = api.heif_image_get_width(image.get(), heif_channel_interleaved);
    const int decodedHeight = api.heif_image_get_height(image.get(), heif_channel_interleaved);
    const int bits = api.heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    // The copy below is sized from the handle's dimensions, so the decoded plane has to match
    // them. The depth must fit the layout requested: exactly 8 bits, or 9 to 16 when wide, which
    // also keeps the scaling arithmetic within 32 bits.
    if (!plane || decodedWidth != width || decodedHeight != height || bits <= 0 || bits > 16 ||
        (wide ? bits <= 8 : bits != 8)) {
        throw GXImageDecodeError(kFormat, "The decoder returned no usable pixels.");
    }
    if (size_t(stride) < rowBytes) throw GXImageDecodeError(kFormat, "The decoder returned no usable pixels.");
    std::vector<uint8_t> pixels(rowBytes * size_t(height));
    for (size_t y = 0; y < size_t(height); ++y) {
        // The decoder may pad its rows, so input advances by stride and output by rowBytes.
        const uint8_t* in = plane + y * size_t(stride);
        uint8_t* out = pixels.data() + y * rowBytes;
        if (!wide) {
            std::memcpy(out, in, rowBytes);
            continue;
        }
        // Little-endian samples of `bits` bits, stretched to the full 16-bit range.
        for (size_t i = 0; i < size_t(width) * channels; ++i) {
            const uint32_t value = uint32_t(in[2 * i]) | (uint32_t(in[2 * i + 1]) << 8);
            const uint32_t maximum = (1u << bits) - 1;
            // Clamping keeps stray high bits from overflowing the result, and adding half the
            // maximum rounds to nearest. With 10 bits the maximum is 1023: 512 gives (33553920 +
            // 511) / 1023 = 32800, and 1023 gives 65535. At 16 bits the largest sum, 4294868992,
            // still fits in uint32_t.
            const uint16_t sample = static_cast<uint16_t>((std::min(value, maximum) * 65535 + maximum / 2) / maximum);
            std::memcpy(out + 2 * i, &sample, 2);
        }
    }
    // Stretching scales colour and alpha alike, so premultiplied samples remain premultiplied and
    // the handle's flag still holds.
    const GXImageAlphaInfo alphaInfo =
        !alpha ? GXImageAlphaInfo::none
               : (premultiplied ? GXImageAlphaInfo::premultipliedLast : GXImageAlphaInfo::last);
    return GXImage::makeWithBitmap(size_t(width), size_t(height), wide ? 16 : 8, rowBytes, colorSpaceOf(handle.get()),
                                   {alphaInfo, GXImageByteOrder::defaultOrder}, std::move(pixels));
}
