#pragma once

// Fonts for the glyph code: fonts by name, and glyph outlines in em units made once per
// glyph into caches kept with the font.

#include "base/Refcount.h"

#include <GXGraphics/GXFont.h>
#include <GXGraphics/GXPath.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace QX {

// A name of the interface font that only the system hands out is spelled with this
// prefix; it is looked up as the desktop's interface font, which fontconfig knows by
// the generic family "system-ui" (".DKUIFont-Bold" becomes "system-ui-Bold").
inline constexpr std::string_view private_ui_font_prefix = ".DKUIFont";
inline constexpr std::string_view system_font_prefix = "system-ui";

// The name with a leading private interface-font prefix rewritten to the system prefix.
std::string ui_font_lookup_name(std::string_view name);

// The font of that name (after the rewrite above) at size 1, so that its lengths are em
// units; an unknown name gives fontconfig's substitute. None when no font can be had.
std::optional<GXFont> gx_font_create_with_name(std::string_view name);

// One font's glyph outlines, each made once. Entries are read and written under one
// process-wide lock, held only for the lookup or the store.
class GlyphOutlineCache {
public:
    // What a glyph's entry holds: its path, or none (the marker of a glyph without one).
    using Entry = std::optional<GXPath>;

    // The glyph's entry; none when the glyph has not been made yet.
    std::optional<Entry> lookup(GXGlyph glyph) const;
    // Stores the entry, replacing one already there (when two threads made the same
    // glyph at once, the later store wins).
    void store(GXGlyph glyph, Entry entry);
    size_t size() const;

private:
    std::unordered_map<GXGlyph, Entry> entries_;
};

// The normalised glyph-path cache attached to the font's face: made on first request,
// then kept as long as the face is in use.
std::shared_ptr<GlyphOutlineCache> gx_font_get_normalized_path_cache(const GXFont& font);
// The same cache for a variable font; none for a font without variation axes.
std::shared_ptr<GlyphOutlineCache> gx_font_get_path_cache_for_stroking(const GXFont& font);

// What an archive said about a font it carried as a subset: the unique name of the font
// the subset was cut from, and the subset's glyph numbers mapped back to that font's.
struct DecodedFontMetadata {
    std::optional<std::string> unique_name;
    std::map<uint16_t, uint16_t> glyph_map;
};

// A platform font shared by engine values (glyph runs, archives), counted like them.
class Font final : public Refcount<Font> {
public:
    explicit Font(GXFont font, std::optional<DecodedFontMetadata> decoded = std::nullopt);
    const GXFont& font() const { return font_; }
    // Present only for a font read back from an archive.
    const std::optional<DecodedFontMetadata>& decoded() const { return decoded_; }
    // The face's identifier (gx_font_identifier); a font read back from an archive has one
    // of its own, since its glyphs are numbered as its subset's rather than as the face's.
    uint32_t identifier() const;

private:
    GXFont font_;
    std::optional<DecodedFontMetadata> decoded_;
    uint32_t decoded_identifier_ = 0;
};

// The advances of the glyphs in em units (advance / units per em); none when the font's
// file cannot be read.
std::optional<std::vector<float>> gx_font_glyph_advances_in_em(const GXFont& font, const uint16_t* glyphs,
                                                               size_t count);

// A number naming the font's face for the life of the process (the same for every size
// and copy of the face); never 0.
uint32_t gx_font_identifier(const GXFont& font);

// The glyph's outline in em units, y up; none for a glyph without one (a space, an
// unknown glyph). Without a cache it is the font's outline as it stands. With a cache
// it is jittered (unless the workaround "jitter-glyph-paths" is disabled) and normalised
// to non-overlapping polygons, made once and then returned from the cache.
std::optional<GXPath> gx_font_get_glyph_path(const GXFont& font, GXGlyph glyph, GlyphOutlineCache* cache);

// The cached form of a glyph as gx_font_get_glyph_path makes it, with the jitter chosen
// by the caller; none for a glyph without an outline.
std::optional<GXPath> make_normalized_glyph_path(const GXFont& font, GXGlyph glyph, bool jitter);

} // namespace QX
