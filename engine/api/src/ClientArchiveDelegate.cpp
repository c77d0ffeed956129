/*
 * Forwards the requests of the archive writer and reader to a client's callbacks. Almost every
 * request goes through ask, which supplies a fallback when the callback is unset or throws, so an
 * exception from a callback is logged there and does not unwind into the coder. Decoded images are
 * checked for a known kind before being handed on. Shader libraries cross in handle objects, whose
 * references are balanced here in both directions.
 */
#include "ClientArchiveDelegate.h"

#include "QXShaderLibraryObject.h"
#include "base/Logs.h"
#include "displaylist/fills/Image.h"

#include <exception>

namespace QX {

namespace {

// The span borrows the archive's bytes without copying, so it is good only while they are.
std::span<const uint8_t> span_of(DataRange bytes) { return {bytes.bytes, bytes.length}; }

// The client's answer, or the value of no answer when the client does not answer the
// request or throws.
template <typename Result, typename Request, typename... Arguments>
Result ask(const Request& request, Result none, Arguments&&... arguments) {
    // An unset callback is an ordinary case and is not logged, unlike one that throws.
    if (!request) return none;
    try {
        return request(std::forward<Arguments>(arguments)...);
    } catch (const std::exception& error) {
        misc_log().log(DKLogLevel::error, std::string("archive delegate failed: ") + error.what());
    } catch (...) {
        // Something thrown that is not a std::exception carries no text to add.
        misc_log().log(DKLogLevel::error, "archive delegate failed");
    }
    return none;
}

// Bits 0 to 16 may be set. A kind word with 0x20000 set has a bit outside this mask, so
// decode_image refuses it even if its low byte is a known kind.
constexpr uint32_t image_kind_word_bits = 0x1FFFF;

// Tests the low byte alone; the caller has to check the higher bits separately.
bool known_image_kind(uint32_t kind) {
    switch (kind & 0xFF) {
    case image_kind_platform:
    case image_kind_shared_surface:
    case image_kind_engine_surface:
    case image_kind_client_texture: return true;
    default: return false;
    }
}

} // namespace

QXEncoderSetRef ClientArchiveDelegate::encoder_set() { return ask<QXEncoderSetRef>(client_.encoderSet, nullptr); }

std::optional<Bytes> ClientArchiveDelegate::encode_metadata() {
    return ask<std::optional<Bytes>>(client_.encodedMetadata, std::nullopt);
}

bool ClientArchiveDelegate::should_encode_subset_font(const GXFont& font) {
    return ask<bool>(client_.shouldEncodeFontSubset, false, font);
}

std::optional<Bytes> ClientArchiveDelegate::encode_font(const GXFont& font) {
    return ask<std::optional<Bytes>>(client_.encodedGXFontData, std::nullopt, font);
}

std::optional<Bytes> ClientArchiveDelegate::encode_font_subset(const GXFont& font, const Bytes& subset,
                                                               const std::set<uint16_t>& glyphs) {
    // encodedFontData takes precedence: once it is set, its refusal is final and
    // encodedFontSubsetData is not tried. The former gets a message built from font, subset and
    // glyphs, the latter the bare subset bytes.
    if (client_.encodedFontData) {
        const Bytes message = QXEncoderCreateFontData(font, subset, glyphs, nullptr);
        if (message.empty()) return std::nullopt;
        return ask<std::optional<Bytes>>(client_.encodedFontData, std::nullopt, std::span<const uint8_t>(message),
                                         font);
    }
    return ask<std::optional<Bytes>>(client_.encodedFontSubsetData, std::nullopt, std::span<const uint8_t>(subset),
                                     font);
}

std::optional<Bytes> ClientArchiveDelegate::encode_image(uint32_t kind_word, const void* object) {
    return ask<std::optional<Bytes>>(client_.encodedImageData, std::nullopt, QXImage{kind_word, object});
}

std::optional<Bytes> ClientArchiveDelegate::encode_shader_library(const CustomShader::Library& library) {
    // Tested before the handle is made, so an unset callback costs no reference or allocation.
    if (!client_.encodedShaderLibraryData) return std::nullopt;
    // The client sees the library through an object of its own, holding one more reference.
    auto* held = const_cast<CustomShader::Library*>(&library);
    held->retain();
    const QXShaderLibraryRef lent = adopt_shader_library(held);
    std::optional<Bytes> bytes = ask<std::optional<Bytes>>(client_.encodedShaderLibraryData, std::nullopt, lent);
    // ask has caught whatever the client threw, so the lent handle is released on that path too.
    QXShaderLibraryRelease(lent);
    return bytes;
}

void ClientArchiveDelegate::decode_metadata(DataRange bytes) {
    // deliver below is never empty, so the test inside ask cannot notice an unset callback; it has
    // to be made here.
    if (!client_.decodedMetadata) return;
    const std::function<bool()> deliver = [&] {
        client_.decodedMetadata(span_of(bytes));
        return true;
    };
    // ask needs a result to return, hence the wrapper's bool, which is ignored. The lambda
    // captures by reference, which works because it runs before this call returns.
    ask<bool>(deliver, false);
}

std::optional<GXFont> ClientArchiveDelegate::decode_font(DataRange bytes) {
    return ask<std::optional<GXFont>>(client_.decodedGXFont, std::nullopt, span_of(bytes));
}

std::optional<Decoder::DecodedFont> ClientArchiveDelegate::decode_font_with_metadata(DataRange bytes) {
    if (!client_.decodedFont) return Decoder::Delegate::decode_font_with_metadata(bytes);
    std::optional<QXDecodedFont> decoded =
        ask<std::optional<QXDecodedFont>>(client_.decodedFont, std::nullopt, span_of(bytes));
    if (!decoded) return std::nullopt;
    Decoder::DecodedFont font{std::move(decoded->font), std::nullopt};
    if (decoded->metadata)
        font.metadata =
            DecodedFontMetadata{std::move(decoded->metadata->fontUID), std::move(decoded->metadata->glyphMap)};
    return font;
}

std::optional<Decoder::Image> ClientArchiveDelegate::decode_image(DataRange bytes) {
    uint32_t kind = 0;
    // kind is passed as an lvalue, so ask forwards a reference and the client writes the kind word
    // straight into this variable.
    const void* object = ask<const void*>(client_.decodedImageContents, nullptr, span_of(bytes), kind);
    if (!object) return std::nullopt;
    // An object of a kind the engine does not know cannot be owned or drawn; bits above the
    // kind word's own are not the client's to set.
    if (!known_image_kind(kind) || (kind & ~image_kind_word_bits)) return std::nullopt;
    return Decoder::Image{kind, object};
}

CustomShader::Library* ClientArchiveDelegate::decode_shader_library(DataRange bytes) {
    const QXShaderLibraryRef answer = ask<QXShaderLibraryRef>(client_.decodedShaderLibrary, nullptr, span_of(bytes));
    if (!answer) return nullptr;
    CustomShader::Library* library = answer->library.get();
    // Taken before the handle is released, since the handle may hold the last reference. The
    // caller receives this reference and must release it.
    if (library) library->retain();
    QXShaderLibraryRelease(answer);
    return library;
}

} // namespace QX
