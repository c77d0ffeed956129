#pragma once

// The archive form of style chains: one message per style (its transform, a reference to
// its clip list, its metadata and exactly one kind field), a chain as the repeated styles
// from the newest to the oldest. Reading makes each style with its kind's defaults in the
// contents' heap; anything it cannot read fails the decoder, and the caller drops the
// whole chain.

#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"

#include <cstdint>
#include <functional>

namespace QX {
class Decoder;
class Encoder;
} // namespace QX

namespace QX::DisplayList {

class Contents;
class Item;
class Layer;
class Style;
struct ClipNode;
struct Metadata;

// The archive's shared entries for what styles refer to. Without them, a style with a
// clip list, metadata or an identifier cannot be written, and a clip reference cannot be read.
class StyleEncodeReferences {
public:
    virtual ~StyleEncodeReferences() = default;
    // Writes the reference field for the clip list.
    virtual void encode_clip_list(uint32_t field, const ClipNode* list) = 0;
    virtual void encode_metadata(uint32_t field, const Metadata* metadata, uint32_t identifier) = 0;
    // Writes the item message a style carries (a cross-fade's earlier item).
    virtual void encode_item(uint32_t field, const Item& item) = 0;
    // Styles that carry shader closures and layers are written only into an archive,
    // which also writes their layers.
    virtual Encoder* archive_encoder() { return nullptr; }
    virtual void encode_layer(const Layer&) {}
};

class StyleDecodeReferences {
public:
    virtual ~StyleDecodeReferences() = default;
    virtual const ClipNode* decode_clip_list(ProtobufDecoder::Field field) = 0;
    virtual void decode_metadata(ProtobufDecoder::Field field, const Metadata*& metadata, uint32_t& identifier) = 0;
    // The item of an item message in the contents, or null with the decoder failed.
    virtual Item* decode_item(ProtobufDecoder::Field field) = 0;
    // The archive's decoder, for styles with shader closures; none outside an archive.
    virtual Decoder* archive_decoder() { return nullptr; }
    // A new layer read from the current message.
    virtual Layer* decode_layer() { return nullptr; }
};

void encode_style(ProtobufEncoder& encoder, const Style& style, StyleEncodeReferences* references = nullptr);
// Registers what the style refers to beyond its clips (shader libraries, layers).
void prepare_style_encode(Encoder& encoder, const Style& style, const std::function<void(const Layer&)>& prepare_layer);
// Field 1 repeated, newest style first.
void encode_style_chain(ProtobufEncoder& encoder, const Style* chain, StyleEncodeReferences* references = nullptr);

// The style of one message, or null with the decoder failed.
Style* decode_style(ProtobufDecoder& decoder, Contents& contents, StyleDecodeReferences* references = nullptr);
// The chain of a chain message; null with the decoder failed when any element is not a
// whole, known style.
Style* decode_style_chain(ProtobufDecoder& decoder, Contents& contents, StyleDecodeReferences* references = nullptr);

} // namespace QX::DisplayList
