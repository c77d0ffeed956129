#pragma once

// The engine's own archive delegate: images as PNG (or, when asked or when no pixels can
// be had, a placeholder description of their identity and size), fonts by a reference to
// the installed face (or, when asked, as a subset of their file), and client metadata kept
// as given.

#include "archive/Archive.h"

#include <cstdint>
#include <optional>

namespace QX {

class DefaultArchiveDelegate final : public Encoder::Delegate, public Decoder::Delegate {
public:
    enum Flag : uint32_t { image_placeholders = 0x1, font_subsets = 0x2 };

    explicit DefaultArchiveDelegate(uint32_t flags) : flags_(flags) {}

    uint32_t flags() const { return flags_; }
    void set_metadata(std::optional<Bytes> metadata) { metadata_ = std::move(metadata); }
    const std::optional<Bytes>& metadata() const { return metadata_; }

    std::optional<Bytes> encode_metadata() override { return metadata_; }
    bool should_encode_subset_font(const GXFont& font) override;
    std::optional<Bytes> encode_font(const GXFont& font) override;
    std::optional<Bytes> encode_font_subset(const GXFont&, const Bytes& subset, const std::set<uint16_t>&) override {
        return subset;
    }
    std::optional<Bytes> encode_image(uint32_t kind_word, const void* object) override;

    void decode_metadata(DataRange bytes) override { metadata_ = Bytes(bytes.bytes, bytes.bytes + bytes.length); }
    std::optional<GXFont> decode_font(DataRange bytes) override;
    std::optional<Decoder::Image> decode_image(DataRange bytes) override;
    // Compiled libraries as they are, source as text (shaders/LibraryBytes.h).
    std::optional<Bytes> encode_shader_library(const CustomShader::Library& library) override;
    CustomShader::Library* decode_shader_library(DataRange bytes) override;

private:
    uint32_t flags_;
    std::optional<Bytes> metadata_;
};

// Placeholders larger than this many pixels are refused when read.
inline constexpr uint64_t max_placeholder_pixels = uint64_t(16384) * 1024;

} // namespace QX
