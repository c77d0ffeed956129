#pragma once

// The archive's delegate interfaces answered by a client's delegate: each request goes to
// the client when it answers it, and what comes back is checked before the archive uses it.

#include <Vantrel/QXArchive.h>

#include "archive/Archive.h"

namespace QX {

class ClientArchiveDelegate final : public Encoder::Delegate, public Decoder::Delegate {
public:
    explicit ClientArchiveDelegate(QXArchiveClientDelegate client) : client_(std::move(client)) {}

    // The client's encoder set, committed; null when it names none.
    QXEncoderSetRef encoder_set();

    std::optional<Bytes> encode_metadata() override;
    bool should_encode_subset_font(const GXFont& font) override;
    std::optional<Bytes> encode_font(const GXFont& font) override;
    std::optional<Bytes> encode_font_subset(const GXFont& font, const Bytes& subset,
                                            const std::set<uint16_t>& glyphs) override;
    std::optional<Bytes> encode_image(uint32_t kind_word, const void* object) override;
    std::optional<Bytes> encode_shader_library(const CustomShader::Library& library) override;

    void decode_metadata(DataRange bytes) override;
    std::optional<GXFont> decode_font(DataRange bytes) override;
    std::optional<Decoder::DecodedFont> decode_font_with_metadata(DataRange bytes) override;
    std::optional<Decoder::Image> decode_image(DataRange bytes) override;
    CustomShader::Library* decode_shader_library(DataRange bytes) override;

private:
    QXArchiveClientDelegate client_;
};

} // namespace QX
