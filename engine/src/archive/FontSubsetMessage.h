#pragma once

// The message a client may store for a font subset: the subset's bytes, the unique name of
// the font it was cut from, and the glyphs whose number in the subset differs from their
// number in the font.

#include "base/ProtobufDecoder.h"

#include <GXGraphics/GXFont.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QX {

struct FontSubsetMessage {
    DataRange font_bytes; // inside the message read
    std::optional<std::string> unique_name;
    std::map<uint16_t, uint16_t> glyph_map; // subset glyph -> font glyph
};

// glyph_map (font glyph -> subset glyph), when given, is consulted for every glyph of the set.
std::vector<uint8_t> encode_font_subset_message(const GXFont& font, const uint8_t* subset, size_t length,
                                                const std::set<uint16_t>& glyphs,
                                                const std::map<uint16_t, uint16_t>* glyph_map);
// None when the message holds no font bytes; malformed input ends reading with what was read.
std::optional<FontSubsetMessage> decode_font_subset_message(const uint8_t* bytes, size_t length);

} // namespace QX
