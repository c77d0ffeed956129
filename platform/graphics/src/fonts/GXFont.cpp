/*
 * Implements fonts as small values: a shared face plus a size and the traits asked for. The face
 * works in font units, and each measuring or drawing method multiplies by size / unitsPerEm.
 * shape() turns text into positioned glyphs, and imageBounds() and linePath() take such a line,
 * which should come from the same font because its positions are already scaled. The variation
 * methods read the axes under the face's lock and reach other instances by opening another face.
 */
#include <GXGraphics/GXFont.h>

#include "FontHandles.h"

#include <DKFoundation/DKError.h>

#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <cmath>

namespace {

// The weight trait in [−1, 1] as a CSS weight: 0 is 400, 0.75 is 700.
GXFloat cssWeight(GXFloat weight) { return std::clamp(400 * (1 + weight), 1.0, 1000.0); }

} // namespace

GXFont::GXFont(std::shared_ptr<Face> face, GXFloat size, bool matched, GXFloat weight, bool italic)
    : face_(std::move(face)), size_(size), matched_(matched), weight_(weight), italic_(italic) {}

// The font remembers the weight and slant requested, even when the face found has others.
GXFont GXFont::named(std::string_view family, GXFloat size, GXFloat weight, bool italic) {
    const gxfont::FaceLocation location = gxfont::locateFace(family, cssWeight(weight), italic);
    return GXFont(Face::open(location), size, location.matchesRequest, weight, italic);
}

// No family was requested, so the font never reports a match.
GXFont GXFont::defaultSans(GXFloat size) {
    const gxfont::FaceLocation location = gxfont::locateFace({}, 400, false);
    return GXFont(Face::open(location), size, false, 0, false);
}

const std::string& GXFont::familyName() const { return face_->family; }
bool GXFont::matchesRequestedFamily() const { return matched_; }
const std::string& GXFont::filePath() const { return face_->file; }
GXFloat GXFont::size() const { return size_; }
GXFloat GXFont::weight() const { return weight_; }
bool GXFont::isItalic() const { return italic_; }

// Shares the face, so no file is opened and the cached outlines serve the new size too.
GXFont GXFont::withSize(GXFloat size) const { return GXFont(face_, size, matched_, weight_, italic_); }

GXFontMetrics GXFont::metrics() const {
    const GXFloat scale = size_ / face_->unitsPerEm;
    GXFontMetrics m;
    m.unitsPerEm = face_->unitsPerEm;
    std::lock_guard guard(face_->lock);
    const FT_Face ft = face_->ftFace.get();
    m.ascent = ft->ascender * scale;
    // FreeType gives the descender as negative below the baseline; here it becomes a positive
    // distance. At size 12 with 1000 units per em, −200 gives 2.4.
    m.descent = -ft->descender * scale;
    // What the line height has beyond ascent and descent: with 1200, 800 and −200 at size 12 it is
    // 200 * 0.012 = 2.4. A line height smaller than the two gives 0, not a negative gap.
    m.leading = std::max<GXFloat>(0, (ft->height - (ft->ascender - ft->descender)) * scale);
    m.capHeight = face_->capHeight * scale;
    m.xHeight = face_->xHeight * scale;
    return m;
}

bool GXFont::hasVariationAxes() const {
    // The face flags are fixed once the face is open: no lock needed.
    return FT_HAS_MULTIPLE_MASTERS(face_->ftFace.get());
}

namespace {

// FreeType's description of the face's axes, released through the face's library.
struct MMVarDone {
    // A bare handle: the face keeps the library open, so the description must be released before
    // the face is.
    FT_Library library;
    void operator()(FT_MM_Var* mm) const { FT_Done_MM_Var(library, mm); }
};
using MMVarPtr = std::unique_ptr<FT_MM_Var, MMVarDone>;

// Called with the face's lock held.
MMVarPtr faceAxes(const GXFont::Face& face) {
    FT_MM_Var* mm = nullptr;
    // Null stands for both a font without axes and a failed read, and callers treat them alike.
    if (!FT_HAS_MULTIPLE_MASTERS(face.ftFace.get()) || FT_Get_MM_Var(face.ftFace.get(), &mm) != 0) mm = nullptr;
    return MMVarPtr(mm, MMVarDone{face.library->handle.get()});
}

double fromFixed(FT_Fixed value) { return double(value) / 65536.0; }

} // namespace

std::vector<GXFontVariationAxis> GXFont::variationAxes() const {
    std::lock_guard guard(face_->lock);
    const MMVarPtr mm = faceAxes(*face_);
    std::vector<GXFontVariationAxis> axes;
    if (!mm) return axes;
    axes.reserve(mm->num_axis);
    for (FT_UInt i = 0; i < mm->num_axis; ++i) {
        const FT_Var_Axis& axis = mm->axis[i];
        axes.push_back(
            {std::uint32_t(axis.tag), fromFixed(axis.minimum), fromFixed(axis.def), fromFixed(axis.maximum)});
    }
    return axes;
}

std::vector<GXFontVariation> GXFont::variations() const {
    std::lock_guard guard(face_->lock);
    const MMVarPtr mm = faceAxes(*face_);
    std::vector<GXFontVariation> values;
    if (!mm || mm->num_axis == 0) return values;
    // Values stand in the order of the font's axes, which is how FreeType matches them up.
    std::vector<FT_Fixed> coordinates(mm->num_axis);
    // If the current values cannot be read, the defaults of the axes are reported.
    if (FT_Get_Var_Design_Coordinates(face_->ftFace.get(), mm->num_axis, coordinates.data()) != 0)
        for (FT_UInt i = 0; i < mm->num_axis; ++i) coordinates[i] = mm->axis[i].def;
    values.reserve(mm->num_axis);
    for (FT_UInt i = 0; i < mm->num_axis; ++i)
        values.push_back({std::uint32_t(mm->axis[i].tag), fromFixed(coordinates[i])});
    return values;
}

// Axes that are not mentioned go to their default, not to this font's current value. Tags the font
// lacks are ignored, and a font without axes or an instance that cannot be opened gives nullopt.
std::optional<GXFont> GXFont::withVariations(std::span<const GXFontVariation> values) const {
    // Takes and releases the face's lock itself, so this method must not hold it.
    const std::vector<GXFontVariationAxis> axes = variationAxes();
    if (axes.empty()) return std::nullopt;
    std::vector<FT_Fixed> coordinates(axes.size());
    for (size_t i = 0; i < axes.size(); ++i) {
        double value = axes[i].defaultValue;
        // The whole list is read, so the last finite value for a repeated tag wins.
        for (const GXFontVariation& v : values)
            if (v.tag == axes[i].tag && std::isfinite(v.value)) value = v.value;
        value = std::clamp(value, axes[i].minimum, axes[i].maximum);
        // To 16.16, rounded: 1.5 becomes 98304. Rounding also gives equal requests the same cache
        // key in Face::open.
        coordinates[i] = FT_Fixed(std::lround(value * 65536.0));
    }
    gxfont::FaceLocation location{face_->file, face_->index, face_->family, matched_};
    try {
        // This face lends its shaping tables to the new one. The remembered weight and slant carry
        // over unchanged, even if a weight axis moved.
        return GXFont(Face::open(location, coordinates, face_.get()), size_, matched_, weight_, italic_);
    } catch (const DKError&) {
        return std::nullopt;
    }
}

std::string GXFont::uniqueName() const {
    const gxinternal::HarfBuzz& hb = *gxinternal::harfBuzz();
    unsigned size = 0;
    // The first call has no room to write and only returns the length.
    const unsigned total =
        hb.ot_name_get_utf8(face_->hbFace.get(), HB_OT_NAME_ID_UNIQUE_ID, HB_LANGUAGE_INVALID, &size, nullptr);
    if (total == 0) return {};
    std::string name(total + 1, '\0');
    // HarfBuzz writes a terminator as well and then sets capacity to the bytes written without it:
    // for a name of 10 bytes it goes in as 11 and comes back as 10.
    unsigned capacity = total + 1;
    hb.ot_name_get_utf8(face_->hbFace.get(), HB_OT_NAME_ID_UNIQUE_ID, HB_LANGUAGE_INVALID, &capacity, name.data());
    name.resize(capacity);
    return name;
}

GXGlyphLine GXFont::shape(std::string_view utf8, bool kerning, GXFloat extraSpacing) const {
    // An open face means the shaper is loaded.
    const gxinternal::HarfBuzz& hb = *gxinternal::harfBuzz();
    gxfont::HBBufferPtr buffer(hb.buffer_create());
    // Lengths are passed as int, so the text must fit in one.
    hb.buffer_add_utf8(buffer.get(), utf8.data(), int(utf8.size()), 0, int(utf8.size()));
    // Script and direction are guessed once for the whole buffer; text of mixed direction is not
    // split into runs here.
    hb.buffer_guess_segment_properties(buffer.get());
    // Value 0 switches kerning off over the whole text. It is passed only when kerning is
    // unwanted, as HarfBuzz applies it by default.
    hb_feature_t kern{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END};
    hb.shape(face_->hbFont.get(), buffer.get(), kerning ? nullptr : &kern, kerning ? 0 : 1);

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb.buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* positions = hb.buffer_get_glyph_positions(buffer.get(), &count);
    const GXFloat scale = size_ / face_->unitsPerEm;
    GXGlyphLine line;
    line.glyphs.reserve(count);
    GXPoint pen;
    for (unsigned i = 0; i < count; ++i) {
        GXShapedGlyph g;
        // After shaping, codepoint holds a glyph index, no longer a character.
        g.glyph = infos[i].codepoint;
        // The byte offset in utf8 of the text the glyph came from; several glyphs may share one.
        g.cluster = infos[i].cluster;
        // The offset shifts this glyph alone; the pen moves on by the advance only.
        g.position = {pen.x + positions[i].x_offset * scale, pen.y + positions[i].y_offset * scale};
        // extraSpacing is in final units and follows every glyph, the last included: at size 10
        // with 1000 units per em, two glyphs of 500 with 1 extra advance by 6 each, 12 in all.
        g.advance = {positions[i].x_advance * scale + extraSpacing, positions[i].y_advance * scale};
        pen = pen + GXPoint(g.advance.width, g.advance.height);
        line.glyphs.push_back(g);
    }
    line.advance = {pen.x, pen.y};
    return line;
}

// The scale to the font's size comes first, then t.
GXPath GXFont::glyphPath(GXGlyph glyph, const GXAffineTransform& t) const {
    const GXFloat scale = size_ / face_->unitsPerEm;
    return face_->outline(glyph).transformed(GXAffineTransform::makeScale(scale, scale).concat(t));
}

GXRect GXFont::glyphBoundingBox(GXGlyph glyph) const {
    const GXFloat scale = size_ / face_->unitsPerEm;
    return GXAffineTransform::makeScale(scale, scale).apply(face_->outline(glyph).pathBoundingBox());
}

// A glyph whose box is null adds nothing, and a line without glyphs gives the null rectangle.
GXRect GXFont::imageBounds(const GXGlyphLine& line) const {
    GXRect bounds = GXRect::null();
    for (const GXShapedGlyph& g : line.glyphs)
        bounds = bounds.unionWith(glyphBoundingBox(g.glyph).offsetBy(g.position.x, g.position.y));
    return bounds;
}

GXPath GXFont::linePath(const GXGlyphLine& line, const GXAffineTransform& t) const {
    const GXFloat scale = size_ / face_->unitsPerEm;
    GXMutablePath path;
    for (const GXShapedGlyph& g : line.glyphs) {
        // Positions are in final units, so the translation must follow the scale: at scale 0.01, x
        // = 500 in a glyph placed at 6 lands on 5 + 6 = 11 before t applies.
        const GXAffineTransform placement = GXAffineTransform::makeScale(scale, scale)
                                                .concat(GXAffineTransform::makeTranslation(g.position.x, g.position.y))
                                                .concat(t);
        path.addPath(face_->outline(g.glyph), placement);
    }
    return std::move(path).take();
}

bool GXFont::operator==(const GXFont& other) const {
    // Comparing face pointers is enough because Face::open shares one face per key. Explicit axis
    // values make a key of their own, so a font set to its default values differs from the plain
    // one. Whether the family matched does not count.
    return face_ == other.face_ && size_ == other.size_ && weight_ == other.weight_ && italic_ == other.italic_;
}
