/*
 * Walks protocol-buffer bytes in place with one cursor and one current end. A caller loops on
 * next_field and gives each key to a reader or to skip_field, which consumes the value;
 * begin_message narrows the end to a nested payload and end_message restores it. Packed payloads
 * come out one element at a time: the first reader call opens the payload, and next_field repeats
 * the element key until it is used up. A failure is sticky, so loops stop without a check after
 * each read.
 */
#include "base/ProtobufDecoder.h"

#include <cctype>
#include <cstring>

namespace QX {

namespace {

// Half-float 1.0 (0x3C00) sits in the top 16 bits, which color_from_word reads as alpha; red,
// green and blue are zero.
constexpr uint64_t opaque_black_bits = 0x3C00000000000000ull;

half4 color_from_word(uint64_t word) {
    return {half::from_bits(static_cast<uint16_t>(word)), half::from_bits(static_cast<uint16_t>(word >> 16)),
            half::from_bits(static_cast<uint16_t>(word >> 32)), half::from_bits(static_cast<uint16_t>(word >> 48))};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 8-4-4-4-12 text form of an identifier.
bool parse_uuid_text(const uint8_t* text, UUID& uuid) {
    // Each group between dashes has an even number of digits, so a pair at i and i + 1 never
    // straddles a dash or passes index 35. The caller must supply 36 bytes.
    int byte = 0;
    for (int i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
            ++i;
            continue;
        }
        const int high = hex_value(static_cast<char>(text[i]));
        const int low = hex_value(static_cast<char>(text[i + 1]));
        if (high < 0 || low < 0) return false;
        uuid.bytes[byte++] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    return byte == 16;
}

} // namespace

ProtobufDecoder::ProtobufDecoder(const uint8_t* start, const uint8_t* end) : cursor_(start), end_(end) {}

void ProtobufDecoder::fail() {
    error_ = true;
    cursor_ = end_;
    pending_ = 0;
}

bool ProtobufDecoder::read_varint(uint64_t& value) {
    value = 0;
    // The low seven bits come first and a clear top bit ends the number: AC 02 gives 0x2C + (2 <<
    // 7) = 300. Ten bytes without such an end, or input that stops early, are an error.
    for (unsigned shift = 0; shift < 70 && cursor_ < end_; shift += 7) {
        const uint8_t byte = *cursor_++;
        if (shift < 64) value |= uint64_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return true;
    }
    fail();
    return false;
}

ProtobufDecoder::Field ProtobufDecoder::next_field() {
    if (cursor_ >= end_) {
        pending_ = 0;
        return 0;
    }
    // While a packed payload is open its element key is returned again without reading one from
    // the input, because packed elements carry no keys.
    if (pending_ != 0) {
        if (cursor_ < packed_end_) return pending_;
        // The last element must end exactly where the packed payload ends.
        if (cursor_ > packed_end_) {
            fail();
            return 0;
        }
        pending_ = 0;
    }
    uint64_t field;
    if (!read_varint(field)) return 0;
    // Rejecting field number 0 also keeps a returned key of 0 free to mean the end of the message.
    if (((field >> 3) & 0xFFFFFFFFull) == 0) {
        fail();
        return 0;
    }
    return field;
}

void ProtobufDecoder::begin_message() {
    // Saved before anything can fail, so the matching end_message has an entry to pop even when
    // the length is bad.
    ends_.push_back(end_);
    uint64_t length;
    if (!read_varint(length)) return;
    if (length > static_cast<uint64_t>(end_ - cursor_)) {
        fail();
        return;
    }
    end_ = cursor_ + length;
}

// The cursor is not moved here: the inner fields must have been read or skipped up to the inner
// end, or the outer loop would carry on in the middle of this payload.
void ProtobufDecoder::end_message() {
    if (ends_.empty()) return;
    const uint8_t* outer = ends_.back();
    ends_.pop_back();
    // After an error the enclosing end is never restored, so every enclosing loop stops.
    if (!error_ && cursor_ <= end_) {
        end_ = outer;
        pending_ = 0;
    }
}

DataRange ProtobufDecoder::decode_data() {
    uint64_t length;
    if (!read_varint(length)) return {end_, 0};
    // Compared with the bytes that remain, since cursor_ + length could overflow. The range
    // returned points into the input, so it is usable only while that buffer lives.
    if (length > static_cast<uint64_t>(end_ - cursor_)) {
        fail();
        return {};
    }
    const DataRange range{cursor_, static_cast<size_t>(length)};
    cursor_ += length;
    return range;
}

void ProtobufDecoder::skip_field(Field field) {
    if (field == 0) return;
    switch (wire_type(field)) {
    case wire_varint: {
        uint64_t ignored;
        read_varint(ignored);
        break;
    }
    case wire_fixed64: read_fixed(8); break;
    case wire_length_delimited: decode_data(); break;
    case wire_fixed32: read_fixed(4); break;
    default:
        // Group markers and unknown wire types carry no value.
        break;
    }
}

uint64_t ProtobufDecoder::read_fixed(size_t width) {
    // A value cut off by the end of the message reads as 0 and rejects the input; the
    // cursor never moves past the end, so nothing after it is ever touched.
    if (static_cast<size_t>(end_ - cursor_) < width) {
        fail();
        return 0;
    }
    uint64_t value = 0;
    // Assembled low byte first whatever the host's byte order: 01 02 00 00 gives 513.
    for (size_t i = 0; i < width; ++i) value |= uint64_t(cursor_[i]) << (8 * i);
    cursor_ += width;
    return value;
}

// Turns the key of a packed field into the key of one element: field 3 arrives as 26 (3 x 8 + 2),
// and with element type 5 pending_ becomes 29. The typed reader then calls itself with that key
// for the first element, so an empty payload is rejected.
bool ProtobufDecoder::begin_packed(Field field, unsigned element_type) {
    uint64_t length;
    if (!read_varint(length)) return false;
    if (length == 0 || length > static_cast<uint64_t>(end_ - cursor_)) {
        fail();
        return false;
    }
    pending_ = ((field & ~Field(7)) & 0xFFFFFFFFull) | element_type;
    packed_end_ = cursor_ + length;
    return true;
}

bool ProtobufDecoder::bool_field(Field field) {
    if (field == 0) return false;
    switch (wire_type(field)) {
    case wire_varint: {
        uint64_t value;
        return read_varint(value) && value != 0;
    }
    case wire_fixed64: return read_fixed(8) != 0;
    case wire_fixed32: return read_fixed(4) != 0;
    case wire_length_delimited: return begin_packed(field, wire_varint) && bool_field(pending_);
    default: fail(); return false;
    }
}

uint64_t ProtobufDecoder::uint_field(Field field) {
    if (field == 0) return 0;
    switch (wire_type(field)) {
    case wire_varint: {
        uint64_t value;
        return read_varint(value) ? value : 0;
    }
    case wire_fixed64: return read_fixed(8);
    case wire_fixed32: return read_fixed(4);
    case wire_length_delimited: return begin_packed(field, wire_varint) ? uint_field(pending_) : 0;
    default: fail(); return 0;
    }
}

float ProtobufDecoder::float_field(Field field) {
    if (field == 0) return 0;
    switch (wire_type(field)) {
    case wire_fixed32: {
        const auto bits = static_cast<uint32_t>(read_fixed(4));
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    case wire_fixed64: {
        const uint64_t bits = read_fixed(8);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return static_cast<float>(value);
    }
    case wire_length_delimited: return begin_packed(field, wire_fixed32) ? float_field(pending_) : 0.0f;
    default: fail(); return 0;
    }
}

double ProtobufDecoder::double_field(Field field) {
    if (field == 0) return 0;
    switch (wire_type(field)) {
    case wire_fixed64: {
        const uint64_t bits = read_fixed(8);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    case wire_fixed32: {
        const auto bits = static_cast<uint32_t>(read_fixed(4));
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    case wire_length_delimited: return begin_packed(field, wire_fixed64) ? double_field(pending_) : 0.0;
    default: fail(); return 0;
    }
}

half4 ProtobufDecoder::color_field(Field field) {
    const half4 black = color_from_word(opaque_black_bits);
    if (field == 0) return black;
    switch (wire_type(field)) {
    case wire_fixed64: return color_from_word(read_fixed(8));
    case wire_length_delimited: return begin_packed(field, wire_fixed64) ? color_field(pending_) : black;
    default: fail(); return black;
    }
}

DataRange ProtobufDecoder::data_field(Field field) {
    if (field == 0) return {};
    if (wire_type(field) != wire_length_delimited) {
        fail();
        return {};
    }
    return decode_data();
}

void ProtobufDecoder::read_float_vector(Field field, float* components, int count) {
    // The writer leaves out zero components, so those not met in the message must read as 0.
    // Component i travels under field number i + 1.
    for (int i = 0; i < count; ++i) components[i] = 0;
    if (wire_type(field) != wire_length_delimited) {
        fail();
        return;
    }
    begin_message();
    while (const Field inner = next_field()) {
        const uint32_t number = field_number(inner);
        if (number >= 1 && number <= static_cast<uint32_t>(count)) {
            components[number - 1] = float_field(inner);
        } else {
            skip_field(inner);
        }
    }
    end_message();
}

float2 ProtobufDecoder::float2_field(Field field) {
    float c[2];
    read_float_vector(field, c, 2);
    return {c[0], c[1]};
}

float3 ProtobufDecoder::float3_field(Field field) {
    float c[3];
    read_float_vector(field, c, 3);
    return {c[0], c[1], c[2]};
}

float4 ProtobufDecoder::float4_field(Field field) {
    float c[4];
    read_float_vector(field, c, 4);
    return {c[0], c[1], c[2], c[3]};
}

void ProtobufDecoder::uuid_field(Field field, UUID& uuid) {
    const DataRange data = data_field(field);
    // Sixteen bytes are the raw identifier and 36 its text form. Any other length, including the 0
    // of a failed read, leaves uuid as it was, while 36 bytes of malformed text reset it to null.
    if (data.length == 16) {
        std::memcpy(uuid.bytes, data.bytes, 16);
    } else if (data.length == 36) {
        UUID parsed;
        uuid = parse_uuid_text(data.bytes, parsed) ? parsed : UUID{};
    }
}

} // namespace QX
