#pragma once

// The protocol-buffer wire reader. It reads in place, never outside the current message,
// and never throws: a malformed input sets a sticky error flag and moves the cursor to
// the end of the current message, so every enclosing loop ends and readers give their
// defaults.

#include "archive/ProtobufEncoder.h"
#include "base/Half.h"
#include "base/Vector.h"

#include <cstddef>
#include <cstdint>

namespace QX {

struct DataRange {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
};

class ProtobufDecoder {
public:
    using Field = uint64_t;

    ProtobufDecoder(const uint8_t* start, const uint8_t* end);

    // The next key (field x 8 + wire type), 0 at the end of the current message. Inside a
    // packed field the same key comes back once per element.
    Field next_field();
    void begin_message();
    void end_message();
    void skip_field(Field field);

    bool bool_field(Field field);
    uint64_t uint_field(Field field);
    float float_field(Field field);
    double double_field(Field field);
    float2 float2_field(Field field);
    float3 float3_field(Field field);
    float4 float4_field(Field field);
    half4 color_field(Field field);
    DataRange data_field(Field field);
    DataRange decode_data();
    void uuid_field(Field field, UUID& uuid);

    static uint32_t field_number(Field field) { return static_cast<uint32_t>(field >> 3); }
    static unsigned wire_type(Field field) { return static_cast<unsigned>(field & 7); }

    bool error() const { return error_; }
    const uint8_t* cursor() const { return cursor_; }
    const uint8_t* end() const { return end_; }
    // Sets the error flag and moves to the end of the current message, so every enclosing
    // loop ends; readers of a value found invalid call it too.
    void fail();

private:
    bool read_varint(uint64_t& value);
    bool begin_packed(Field field, unsigned element_type);
    uint64_t read_fixed(size_t width);
    void read_float_vector(Field field, float* components, int count);

    const uint8_t* cursor_;
    const uint8_t* end_;
    Field pending_ = 0;
    const uint8_t* packed_end_ = nullptr;
    vector<const uint8_t*, 8, uint32_t> ends_;
    bool error_ = false;
};

} // namespace QX
