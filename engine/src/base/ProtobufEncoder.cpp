/*
 * Builds protocol-buffer output in one growing heap buffer. Field writers put down a key and then
 * the value, and several write nothing for an empty or default value. begin_length_delimited and
 * end_length_delimited bracket a payload whose size is known only afterwards, with a stack of
 * start offsets for nesting. take_data passes the buffer to the caller and leaves the writer ready
 * for reuse. Running out of memory ends the process and does not set the error flag.
 */
#include "base/ProtobufEncoder.h"

#include "base/Precondition.h"

#include <algorithm>
#include <cstring>

namespace QX {

bool UUID::is_null() const {
    return std::all_of(std::begin(bytes), std::end(bytes), [](uint8_t byte) { return byte == 0; });
}

ProtobufEncoder::~ProtobufEncoder() {
    std::free(data_);
    std::free(lengths_);
}

void ProtobufEncoder::grow(size_t needed) {
    if (needed <= capacity_) return;
    // Growing by at least half keeps reallocations few: from 100 bytes, a need of 101 gives 150
    // and a need of 400 gives 400.
    const size_t capacity = std::max(capacity_ + capacity_ / 2, needed);
    auto* grown = static_cast<uint8_t*>(std::realloc(data_, capacity));
    if (!grown) precondition_failure("allocation failure");
    data_ = grown;
    capacity_ = capacity;
}

void ProtobufEncoder::encode_varint(uint64_t value) {
    if (value < 128 && size_ < capacity_) {
        data_[size_++] = static_cast<uint8_t>(value);
        return;
    }
    const unsigned count = varint_size(value);
    grow(size_ + count);
    // The low seven bits go first, with the top bit marking that more follow: 300 becomes AC 02.
    for (unsigned i = 0; i + 1 < count; ++i) {
        data_[size_++] = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    data_[size_++] = static_cast<uint8_t>(value);
}

void ProtobufEncoder::encode_fixed32(uint32_t bits) {
    grow(size_ + 4);
    for (int i = 0; i < 4; ++i) data_[size_++] = static_cast<uint8_t>(bits >> (8 * i));
}

void ProtobufEncoder::encode_fixed64(uint64_t bits) {
    grow(size_ + 8);
    for (int i = 0; i < 8; ++i) data_[size_++] = static_cast<uint8_t>(bits >> (8 * i));
}

void ProtobufEncoder::encode_data(const void* bytes, size_t length) {
    encode_varint(length);
    if (length == 0) return;
    grow(size_ + length);
    std::memcpy(data_ + size_, bytes, length);
    size_ += length;
}

void ProtobufEncoder::begin_length_delimited() {
    if (length_count_ == length_capacity_) {
        const size_t capacity = std::max<size_t>(length_capacity_ + length_capacity_ / 2, length_count_ + 1);
        auto* grown = static_cast<uint64_t*>(std::realloc(lengths_, capacity * sizeof(uint64_t)));
        if (!grown) precondition_failure("allocation failure");
        lengths_ = grown;
        length_capacity_ = capacity;
    }
    // An offset and not a pointer, since growing may move the buffer. The byte reserved below can
    // hold a length of up to 127.
    lengths_[length_count_++] = size_;
    grow(size_ + 1);
    data_[size_++] = 0;
}

void ProtobufEncoder::end_length_delimited() {
    if (length_count_ == 0) precondition_failure("unbalanced nested message");
    const size_t position = lengths_[--length_count_];
    // The innermost payload closes first and only bytes after its own length byte move, so outer
    // offsets stay valid. A length of 200 needs two bytes: the payload shifts by one and C8 01
    // goes in front.
    const size_t length = size_ - (position + 1);
    if (length <= 127) {
        data_[position] = static_cast<uint8_t>(length);
        return;
    }
    const unsigned count = varint_size(length);
    grow(size_ + count - 1);
    std::memmove(data_ + position + count, data_ + position + 1, length);
    size_ += count - 1;
    uint64_t value = length;
    for (unsigned i = 0; i + 1 < count; ++i) {
        data_[position + i] = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    data_[position + count - 1] = static_cast<uint8_t>(value);
}

void ProtobufEncoder::float_field(uint32_t field, float value) {
    key(field, wire_fixed32);
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    encode_fixed32(bits);
}

void ProtobufEncoder::packed_uint32_field(uint32_t field, const uint32_t* values, size_t count) {
    // No key is written for an empty array, because the reader rejects an empty packed payload.
    if (count == 0) return;
    key(field, wire_length_delimited);
    begin_length_delimited();
    for (size_t i = 0; i < count; ++i) encode_varint(values[i]);
    end_length_delimited();
}

void ProtobufEncoder::packed_fixed32_field(uint32_t field, const void* values, size_t count) {
    if (count == 0) return;
    key(field, wire_length_delimited);
    // Copies the array as it lies in memory, which matches the wire's little-endian order only on
    // a little-endian host.
    encode_data(values, count * 4);
}

void ProtobufEncoder::packed_fixed64_field(uint32_t field, const void* values, size_t count) {
    if (count == 0) return;
    key(field, wire_length_delimited);
    encode_data(values, count * 8);
}

void ProtobufEncoder::float_vector_field(uint32_t field, const float* components, int count) {
    // Zero components are left out and read back as 0; -0 compares equal to 0, so its sign is
    // lost. For {0, 5} only field 2 is written, a payload of 5 bytes.
    if (std::all_of(components, components + count, [](float c) { return c == 0.0f; })) return;
    key(field, wire_length_delimited);
    begin_length_delimited();
    for (int i = 0; i < count; ++i) {
        if (components[i] != 0.0f) float_field(static_cast<uint32_t>(i + 1), components[i]);
    }
    end_length_delimited();
}

void ProtobufEncoder::float2_field(uint32_t field, float2 value) {
    const float components[] = {value.x, value.y};
    float_vector_field(field, components, 2);
}

void ProtobufEncoder::float3_field(uint32_t field, float3 value) {
    const float components[] = {value.x, value.y, value.z};
    float_vector_field(field, components, 3);
}

void ProtobufEncoder::float4_field(uint32_t field, float4 value) {
    const float components[] = {value.x, value.y, value.z, value.w};
    float_vector_field(field, components, 4);
}

void ProtobufEncoder::color_field(uint32_t field, const half4& color) {
    const uint64_t word = uint64_t(color.r.bits) | (uint64_t(color.g.bits) << 16) | (uint64_t(color.b.bits) << 32) |
                          (uint64_t(color.a.bits) << 48);
    // Opaque black is the reader's default; the test is on the bits, so -0 is written.
    if (word == 0x3C00000000000000ull) return;
    key(field, wire_fixed64);
    encode_fixed64(word);
}

void ProtobufEncoder::uuid_field(uint32_t field, const UUID& uuid) {
    if (uuid.is_null()) return;
    key(field, wire_length_delimited);
    encode_data(uuid.bytes, sizeof uuid.bytes);
}

std::optional<OwnedBytes> ProtobufEncoder::take_data() {
    if (error_) return std::nullopt;
    OwnedBytes taken;
    taken.bytes.reset(data_);
    taken.size = size_;
    // Cleared so that the destructor does not free bytes the caller now owns; zero capacity makes
    // the next write allocate afresh. Messages still open are forgotten.
    data_ = nullptr;
    size_ = capacity_ = 0;
    length_count_ = 0;
    return taken;
}

} // namespace QX
