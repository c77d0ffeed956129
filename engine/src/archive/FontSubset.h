#pragma once

// A font cut down to the glyphs an archive uses, each glyph keeping its number, so the
// glyph runs that refer to it need no renumbering.

#include <GXGraphics/GXFont.h>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace QX {

// The font file's bytes; none when the font has no readable file.
std::optional<std::vector<uint8_t>> font_file_bytes(const GXFont& font);
// An sfnt holding only the glyphs (and what they are built from); none when the font's
// file cannot be read or cut.
std::optional<std::vector<uint8_t>> subset_font(const GXFont& font, const std::set<uint16_t>& glyphs);

} // namespace QX
