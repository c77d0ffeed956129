/*
 * Turns images, fonts and shader libraries into archive bytes and back for the default delegate.
 * The encoding side picks a form by the delegate's flags and falls back to a JSON placeholder when
 * an image cannot be encoded. The decoding side tells the forms apart by the first byte, since the
 * JSON forms open with a brace and encoded image or font data goes to its own decoder. Input that
 * cannot be read gives an empty result rather than an exception from the parser or the image
 * codec.
 */
#include "displaylist/DefaultDelegate.h"

#include "archive/FontReference.h"
#include "archive/FontSubset.h"
#include "color/PlatformImages.h"
#include "displaylist/fills/Image.h"
#include "shaders/LibraryBytes.h"

#include <DKFoundation/DKError.h>
#include <GXGraphics/GXImageCodecs.h>

#include <nlohmann/json.hpp>

#include <string>

namespace QX {

namespace {

Bytes json_bytes(const nlohmann::json& value) {
    const std::string text = value.dump();
    return Bytes(text.begin(), text.end());
}

// The brace test settles most encoded images before any parsing: a PNG starts with byte 0x89.
// Parsing runs with exceptions turned off, so malformed text comes back as a discarded value and
// ends as nullopt.
std::optional<nlohmann::json> json_object(DataRange bytes) {
    if (bytes.length == 0 || bytes.bytes[0] != '{') return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(bytes.bytes, bytes.bytes + bytes.length, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

} // namespace

bool DefaultArchiveDelegate::should_encode_subset_font(const GXFont& font) {
    if (!(flags_ & font_subsets)) return false;
    // A subset keeps the font's default instance only: a face drawn at other axis values is
    // named by reference, which keeps them.
    if (!font.hasVariationAxes()) return true;
    const std::vector<GXFontVariationAxis> axes = font.variationAxes();
    const std::vector<GXFontVariation> values = font.variations();
    // Values are paired with axes by position, and the shorter list bounds the loop. With an axis
    // default of 400, a face drawn at 700 returns false here.
    for (size_t i = 0; i < axes.size() && i < values.size(); ++i)
        if (values[i].value != axes[i].defaultValue) return false;
    return true;
}

std::optional<Bytes> DefaultArchiveDelegate::encode_font(const GXFont& font) { return encode_font_reference(font); }

std::optional<Bytes> DefaultArchiveDelegate::encode_image(uint32_t kind_word, const void* object) {
    if (!object) return std::nullopt;
    // The kind test also guards the cast below: the object is read as an ImageObject only when its
    // kind word says platform image.
    if (!(flags_ & image_placeholders) && image_kind_of(kind_word) == image_kind_platform) {
        try {
            return GXImageEncodePNG(static_cast<const ImageObject*>(object)->image);
        } catch (const DKError&) {
            // No pixels to be had: the placeholder below.
        }
    }
    const ImageDescription description(kind_word, object);
    nlohmann::json placeholder = {{"type", kind_word},
                                  {"ident", description.identifier},
                                  {"width", description.width},
                                  {"height", description.height}};
    // Written only when true; decode_image reads a missing key as opaque.
    if (description.has_alpha) placeholder["alpha"] = true;
    return json_bytes(placeholder);
}

std::optional<GXFont> DefaultArchiveDelegate::decode_font(DataRange bytes) {
    if (bytes.length > 0 && bytes.bytes[0] == '{') return decode_font_reference(bytes);
    // Subset bytes: the installed face they were cut from draws them.
    return installed_face_of_sfnt(bytes.bytes, bytes.length);
}

std::optional<Decoder::Image> DefaultArchiveDelegate::decode_image(DataRange bytes) {
    std::optional<GXImage> image;
    if (const std::optional<nlohmann::json> placeholder = json_object(bytes)) {
        // Gives nullopt for a missing key and for a negative, fractional or text value, so the
        // size checks work on plain unsigned numbers.
        const auto number = [&](const char* key) -> std::optional<uint64_t> {
            const auto found = placeholder->find(key);
            if (found == placeholder->end() || !found->is_number_unsigned()) return std::nullopt;
            return found->get<uint64_t>();
        };
        const auto width = number("width"), height = number("height"), ident = number("ident");
        if (!width || !height || !ident) return std::nullopt;
        // A declared size is outside input: only what memory can sensibly hold is made.
        if (*width == 0 || *height == 0 || *width > 32767 || *height > 32767 ||
            *width * *height > max_placeholder_pixels)
            return std::nullopt;
        const auto alpha = placeholder->find("alpha");
        const bool translucent = alpha != placeholder->end() && alpha->is_boolean() && alpha->get<bool>();
        // The narrowing casts lose nothing, as both sides are at most 32767 by now. The pixel
        // limit is 16777216, so 4096 by 4096 is accepted and 4097 by 4096 is refused.
        image = gx_image_create_placeholder(*ident, uint32_t(*width), uint32_t(*height), translucent);
    } else {
        try {
            image = GXImageDecode(std::span<const uint8_t>(bytes.bytes, bytes.length));
        } catch (const DKError&) {
            return std::nullopt;
        }
    }
    if (!image) return std::nullopt;
    return Decoder::Image{image_kind_platform, new ImageObject(std::move(*image))};
}

std::optional<Bytes> DefaultArchiveDelegate::encode_shader_library(const CustomShader::Library& library) {
    return CustomShader::library_archive_bytes(library);
}

CustomShader::Library* DefaultArchiveDelegate::decode_shader_library(DataRange bytes) {
    return CustomShader::library_from_archive_bytes(bytes);
}

} // namespace QX
