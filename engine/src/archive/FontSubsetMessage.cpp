/*
 * Writes and reads a protobuf message holding a font subset, the source font's unique name and the
 * glyph numbers that changed. The writer leaves out whatever is empty or unchanged, and the reader
 * skips fields it doesn't know. The glyph map changes direction on the way: the writer looks up by
 * font glyph, the reader's result by subset glyph.
 */
#include "archive/FontSubsetMessage.h"

#include "archive/FontSubset.h"
#include "base/ProtobufEncoder.h"

namespace QX {

std::vector<uint8_t> encode_font_subset_message(const GXFont& font, const uint8_t* subset, size_t length,
                                                const std::set<uint16_t>& glyphs,
                                                const std::map<uint16_t, uint16_t>* glyph_map) {
    ProtobufEncoder encoder;
    // An empty subset writes no field 1, and the decoder then returns none for the message.
    if (length != 0) {
        encoder.key(1, wire_length_delimited);
        encoder.encode_data(subset, length);
    }
    if (const std::optional<std::string> name = font_unique_name(font); name && !name->empty()) {
        encoder.key(2, wire_length_delimited);
        encoder.encode_data(name->data(), name->size());
    }
    if (glyph_map) {
        for (const uint16_t glyph : glyphs) {
            const auto found = glyph_map->find(glyph);
            // A glyph missing from the map counts as unchanged. With 40 mapped to 3 and 7 to 7,
            // only {1: 40, 2: 3} is written.
            const uint16_t mapped = found == glyph_map->end() ? glyph : found->second;
            if (mapped == glyph) continue;
            encoder.key(3, wire_length_delimited);
            encoder.begin_length_delimited();
            if (glyph != 0) {
                encoder.key(1, wire_varint);
                encoder.encode_varint(glyph);
            }
            if (mapped != 0) {
                encoder.key(2, wire_varint);
                encoder.encode_varint(mapped);
            }
            encoder.end_length_delimited();
        }
    }
    std::optional<OwnedBytes> data = encoder.take_data();
    // An encoder that yields no data gives an empty vector, so callers must test for that.
    if (!data) return {};
    return std::vector<uint8_t>(data->bytes.get(), data->bytes.get() + data->size);
}

std::optional<FontSubsetMessage> decode_font_subset_message(const uint8_t* bytes, size_t length) {
    FontSubsetMessage message;
    ProtobufDecoder decoder(bytes, bytes + length);
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: message.font_bytes = decoder.data_field(field); break;
        case 2: {
            const DataRange name = decoder.data_field(field);
            // The name is copied and outlives the input, whereas font_bytes still points into it.
            message.unique_name = std::string(reinterpret_cast<const char*>(name.bytes), name.length);
            break;
        }
        case 3: {
            // A mapping of another wire type is skipped and reading goes on, without failing the
            // message.
            if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
                decoder.skip_field(field);
                break;
            }
            // A mapping counts only when both numbers were read: 0 is never written.
            int64_t font_glyph = -1, subset_glyph = -1;
            decoder.begin_message();
            while (const ProtobufDecoder::Field inner = decoder.next_field()) {
                const uint32_t number = ProtobufDecoder::field_number(inner);
                // Numbers are cut to 16 bits, so 65541 reads as 5. The result can't be negative,
                // which leaves -1 free to mean "not read".
                if (number == 1) font_glyph = int64_t(decoder.uint_field(inner) & 0xFFFF);
                else if (number == 2) subset_glyph = int64_t(decoder.uint_field(inner) & 0xFFFF);
                else decoder.skip_field(inner);
            }
            decoder.end_message();
            // If two entries name the same subset glyph, the later one wins.
            if (font_glyph >= 0 && subset_glyph >= 0) message.glyph_map[uint16_t(subset_glyph)] = uint16_t(font_glyph);
            break;
        }
        default: decoder.skip_field(field); break;
        }
    }
    if (!message.font_bytes.bytes || message.font_bytes.length == 0) return std::nullopt;
    return message;
}

} // namespace QX
