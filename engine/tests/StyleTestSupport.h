#pragma once

// What the style tests share: a style's print, a style chain's archive bytes and prints,
// the chain read back from bytes, and hand-made messages of one field.

#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"
#include "base/SexpString.h"
#include "coverage/Primitive.h"
#include "displaylist/Builder.h"
#include "displaylist/Contents.h"
#include "displaylist/Style.h"
#include "displaylist/items/ItemFactory.h"
#include "displaylist/styles/StyleCodec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qxstyle {

using QX::DisplayList::Contents;
using QX::DisplayList::Style;

// A rectangle item of one fill drawn through the state, and so through its styles.
inline void draw_rect(QX::DisplayList::Builder& builder, QX::DisplayList::State& state, const QX::Rect& r,
                      const QX::FillData& fill, QX::BlendMode mode = QX::BlendMode::source_over) {
    QX::Heap& heap = builder.contents()->heap;
    QX::DisplayList::ItemFactory factory{heap, state.copy_ctm(heap), 1.0f, mode, {}};
    factory.fill = &fill;
    QX::Coverage::Primitive p;
    p.kind = QX::Coverage::Primitive::rect;
    p.origin = r.origin;
    p.size = r.size;
    factory(p);
    builder.draw(factory.result, state);
}

inline std::string print(const Style& style) {
    QX::SexpString sexp;
    style.print(sexp, 0);
    return sexp.text();
}

inline std::vector<uint8_t> chain_bytes(const Style* chain) {
    QX::ProtobufEncoder encoder;
    encode_style_chain(encoder, chain);
    auto data = encoder.take_data();
    if (!data) return {};
    return std::vector<uint8_t>(data->bytes.get(), data->bytes.get() + data->size);
}

inline std::vector<std::string> chain_prints(const Style* chain) {
    std::vector<std::string> prints;
    for (const Style* s = chain; s; s = s->previous) prints.push_back(print(*s));
    return prints;
}

// The chain read from the bytes, or null when the reader refused them.
inline std::vector<std::string> read_back(const std::vector<uint8_t>& bytes, bool* failed = nullptr) {
    auto contents = QX::refcounted_ptr<Contents>::adopt(new Contents(1));
    QX::ProtobufDecoder decoder(bytes.data(), bytes.data() + bytes.size());
    const Style* chain = decode_style_chain(decoder, *contents);
    if (failed) *failed = decoder.error();
    EXPECT_TRUE(!decoder.error() || chain == nullptr);
    return chain_prints(chain);
}

// A message of one length-delimited field holding the given bytes.
inline std::vector<uint8_t> field(uint32_t number, const std::vector<uint8_t>& inner) {
    QX::ProtobufEncoder encoder;
    encoder.key(number, QX::wire_length_delimited);
    encoder.encode_data(inner.data(), inner.size());
    auto data = encoder.take_data();
    return std::vector<uint8_t>(data->bytes.get(), data->bytes.get() + data->size);
}

// A float's bits as protoc's raw decoding prints a fixed32 field.
inline std::string hex_float(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", bits);
    return text;
}

inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace qxstyle
