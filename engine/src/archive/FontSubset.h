#pragma once

// A font cut down to the glyphs an archive uses, each glyph keeping its number, so the
// glyph runs that refer to it need no renumbering.

#include <GXGraphics/GXFont.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QX {

// The font file's bytes; none when the font has no readable file.
std::optional<std::vector<uint8_t>> font_file_bytes(const GXFont& font);
// An sfnt holding only the glyphs (and what they are built from); none when the font's
// file cannot be read or cut.
std::optional<std::vector<uint8_t>> subset_font(const GXFont& font, const std::set<uint16_t>& glyphs);

// The family name an sfnt's naming table gives; none when the bytes are not a font.
std::optional<std::string> sfnt_family_name(const uint8_t* bytes, size_t length);
// The weight (as the platform's weight trait, 0 regular, 0.75 bold) and slant an sfnt's
// OS/2 table gives; none when the bytes hold no such table.
struct SfntStyle {
    float weight = 0;
    bool italic = false;
};
std::optional<SfntStyle> sfnt_style(const uint8_t* bytes, size_t length);
// The installed face a subset was cut from, as far as its bytes tell: the face of its family
// with its weight and slant, at size 1 (its glyphs keep their numbers, so that face draws
// them). None when the bytes are not a font or no font can be had.
std::optional<GXFont> installed_face_of_sfnt(const uint8_t* bytes, size_t length);
// The unique-identifier name of the font's file; none when it has no readable one.
std::optional<std::string> font_unique_name(const GXFont& font);

} // namespace QX
