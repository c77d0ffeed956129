#pragma once

// Fonts and glyphs: fonts found by family name through fontconfig, text shaped
// with HarfBuzz, glyph outlines read with FreeType.
//
// Glyph coordinates are y-up: the origin is on the baseline at the pen position,
// ascenders have positive y, advances run towards positive x. All lengths are in
// points at the font's size. Callers that draw into a y-down space flip once (for
// example by mapping outlines through scale (1, −1)).

#include <GXGraphics/GXGraphicsExport.h>

#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXPath.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using GXGlyph = std::uint32_t;

// One design axis of a variable font: its four-letter tag packed big-endian ('wght' is
// 0x77676874) and its range in the axis's own units.
struct GX_GRAPHICS_EXPORT GXFontVariationAxis {
    std::uint32_t tag = 0;
    double minimum = 0;
    double defaultValue = 0;
    double maximum = 0;
};

// A value on one axis, in the axis's units.
struct GX_GRAPHICS_EXPORT GXFontVariation {
    std::uint32_t tag = 0;
    double value = 0;
    bool operator==(const GXFontVariation&) const = default;
};

struct GX_GRAPHICS_EXPORT GXFontMetrics {
    GXFloat ascent = 0;  // above the baseline, positive
    GXFloat descent = 0; // below the baseline, positive
    GXFloat leading = 0; // extra line gap, non-negative
    GXFloat capHeight = 0;
    GXFloat xHeight = 0;
    unsigned unitsPerEm = 0;
};

// One shaped glyph: its position relative to the start of the line (offsets
// included) and its advance.
struct GX_GRAPHICS_EXPORT GXShapedGlyph {
    GXGlyph glyph = 0;
    std::uint32_t cluster = 0; // byte offset of its first character in the UTF-8 text
    GXPoint position;
    GXSize advance;
};

struct GX_GRAPHICS_EXPORT GXGlyphLine {
    std::vector<GXShapedGlyph> glyphs;
    // The pen displacement over the whole line.
    GXSize advance;
};

class GX_GRAPHICS_EXPORT GXFont {
public:
    // The best installed match for the family name, with a weight trait in
    // [−1, 1] (0 regular, 0.75 bold: the CSS weight is 400 · (1 + weight)) and
    // italic. When no installed family has that name, fontconfig's substitute is
    // used: a configured alias of the name, else the default sans-serif face;
    // matchesRequestedFamily() says which happened. The size is the em size in
    // points; every length below scales with it. Throws a DKError when no
    // scalable font is installed at all.
    static GXFont named(std::string_view family, GXFloat size, GXFloat weight = 0, bool italic = false);
    static GXFont defaultSans(GXFloat size);

    // The family of the face actually used.
    const std::string& familyName() const;
    bool matchesRequestedFamily() const;
    const std::string& filePath() const;
    GXFloat size() const;
    GXFloat weight() const;
    bool isItalic() const;
    // The same face at another size.
    GXFont withSize(GXFloat size) const;

    GXFontMetrics metrics() const;
    // Whether the face is a variable font (has variation axes).
    bool hasVariationAxes() const;
    // The face's axes in the font's order; empty for a face without them.
    std::vector<GXFontVariationAxis> variationAxes() const;
    // Where on each axis this face draws, in axis order (the defaults unless the face is
    // a named or made instance); empty for a face without axes.
    std::vector<GXFontVariation> variations() const;
    // The same font drawn at the given axis values: axes not named keep their defaults,
    // values are held to each axis's range, unknown tags are ignored. Equal requests share
    // one face. None for a face without axes or when the face cannot be opened again.
    std::optional<GXFont> withVariations(std::span<const GXFontVariation> values) const;
    // The unique font identifier of the face's naming table (the same for every instance
    // of a variable font); empty when the table has none.
    std::string uniqueName() const;

    // Shapes one line of UTF-8 text as a single run in the direction its script
    // suggests; glyphs come in visual order, positions run towards positive x.
    // Invalid bytes are shaped as replacement characters. extraSpacing (points) is
    // added to every glyph's advance.
    GXGlyphLine shape(std::string_view utf8, bool kerning = true, GXFloat extraSpacing = 0) const;

    // The outline of a glyph, y-up, mapped by t; empty for glyphs without
    // contours (spaces) and for unknown glyph ids.
    GXPath glyphPath(GXGlyph glyph, const GXAffineTransform& t = {}) const;
    // The glyph's outline box, y-up; null for glyphs without contours.
    GXRect glyphBoundingBox(GXGlyph glyph) const;
    // The union of the glyph boxes of a shaped line at their positions (the
    // line's image bounds), y-up; null when no glyph has contours.
    GXRect imageBounds(const GXGlyphLine& line) const;
    // All outlines of a shaped line at their positions, y-up, mapped by t.
    GXPath linePath(const GXGlyphLine& line, const GXAffineTransform& t = {}) const;

    // The object attached to the font's face under key: made by make on the first
    // request for that key, then kept as long as the face is in use (by this font,
    // its copies and every font of the same face at any size). Safe from any
    // thread; make runs under the attachment lock, so it must not ask the same
    // font for attachments.
    std::shared_ptr<void> attachment(std::string_view key, const std::function<std::shared_ptr<void>()>& make) const;

    // Fonts compare equal when they share the face, size and style.
    bool operator==(const GXFont& other) const;

    struct Face;

private:
    GXFont(std::shared_ptr<Face> face, GXFloat size, bool matched, GXFloat weight, bool italic);
    std::shared_ptr<Face> face_;
    GXFloat size_;
    bool matched_;
    GXFloat weight_;
    bool italic_;
};
