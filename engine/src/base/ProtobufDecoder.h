#pragma once

// The protocol-buffer wire reader. It reads in place, never outside the current message,
// and never throws: a malformed input sets a sticky error flag and moves the cursor to
// the end of the current message, so every enclosing loop ends and readers give their
// defaults.

#include "base/Half.h"
#include "base/ProtobufEncoder.h"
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

    // A field remembered to be read later: where its value starts, and its key.
    struct SavedField {
        const uint8_t* value = nullptr;
        Field field = 0;
        explicit operator bool() const { return field != 0; }
    };
    // To be called right after next_field gave the field, before it is read or skipped.
    SavedField save_field(Field field) const { return {cursor_, field}; }
    // Reads [start, stop) of the input as the current message, then goes back to where it
    // was; after an error it stays at the end, so every enclosing loop ends.
    template <typename Read>
    void read_elsewhere(const uint8_t* start, const uint8_t* stop, Read&& read) {
        const uint8_t *cursor = cursor_, *end = end_, *packed_end = packed_end_;
        const Field pending = pending_;
        const auto depth = ends_.size();
        cursor_ = start;
        end_ = stop;
        pending_ = 0;
        read();
        while (ends_.size() > depth) ends_.pop_back();
        end_ = end;
        if (error_) {
            cursor_ = end;
            pending_ = 0;
            return;
        }
        cursor_ = cursor;
        pending_ = pending;
        packed_end_ = packed_end;
    }
    // Reads a saved field of the current message again.
    template <typename Read>
    void reread(const SavedField& saved, Read&& read) {
        read_elsewhere(saved.value, end_, [&] { read(saved.field); });
    }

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
