#pragma once

// The protocol-buffer wire writer of the binary archive. Nested messages reserve one
// length byte and move their payload only when it exceeds 127 bytes.

#include "base/Half.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace QX {

struct UUID {
    uint8_t bytes[16] = {};
    bool is_null() const;
    friend bool operator==(const UUID&, const UUID&) = default;
};

struct float2 {
    float x = 0, y = 0;
};
struct float3 {
    float x = 0, y = 0, z = 0;
};
struct float4 {
    float x = 0, y = 0, z = 0, w = 0;
};

enum WireType : uint8_t { wire_varint = 0, wire_fixed64 = 1, wire_length_delimited = 2, wire_fixed32 = 5 };

// Bytes handed over by an encoder; freed with the allocator's free.
struct OwnedBytes {
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t, Free> bytes;
    size_t size = 0;
};

class ProtobufEncoder {
public:
    ProtobufEncoder() = default;
    ~ProtobufEncoder();
    ProtobufEncoder(const ProtobufEncoder&) = delete;
    ProtobufEncoder& operator=(const ProtobufEncoder&) = delete;

    void encode_varint(uint64_t value);
    void encode_fixed32(uint32_t bits);
    void encode_fixed64(uint64_t bits);
    void encode_data(const void* bytes, size_t length);
    void begin_length_delimited();
    void end_length_delimited();

    // A field key: field number x 8 + wire type.
    void key(uint32_t field, WireType type) { encode_varint((uint64_t(field) << 3) | type); }
    void float_field(uint32_t field, float value);

    void packed_uint32_field(uint32_t field, const uint32_t* values, size_t count);
    void packed_fixed32_field(uint32_t field, const void* values, size_t count);
    void packed_fixed64_field(uint32_t field, const void* values, size_t count);
    void float2_field(uint32_t field, float2 value);
    void float3_field(uint32_t field, float3 value);
    void float4_field(uint32_t field, float4 value);
    void color_field(uint32_t field, const half4& color);
    void uuid_field(uint32_t field, const UUID& uuid);

    // Hands the written bytes over (no copy) and empties the writer; none when the error
    // flag is set (the bytes then stay).
    std::optional<OwnedBytes> take_data();

    void set_error() { error_ = true; }
    bool error() const { return error_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void grow(size_t needed);
    void float_vector_field(uint32_t field, const float* components, int count);

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    uint64_t* lengths_ = nullptr;
    size_t length_count_ = 0;
    size_t length_capacity_ = 0;
    bool error_ = false;
};

// The number of bytes of the varint of value (1 to 10).
inline unsigned varint_size(uint64_t value) {
    return value < 128 ? 1u : ((70u - static_cast<unsigned>(__builtin_clzll(value))) * 147u) >> 10;
}

} // namespace QX
