/*
 * Looks fonts up by name, numbers their faces, measures glyph advances through HarfBuzz and turns
 * glyphs into outlines in em units. Given a cache, gx_font_get_glyph_path looks the glyph up,
 * builds the normalised outline on a miss and stores it; given none, it returns the font's own
 * outline. Path caches and face identifiers are attachments of the font, made on first request.
 * One mutex guards the contents of every path cache and is released while an outline is being
 * made.
 */
#include "base/Fonts.h"

#include "base/FontOutlines.h"
#include "base/Switches.h"

#include <DKFoundation/DKError.h>

#include <GXGraphicsInternal/HarfBuzz.h>

#include <atomic>
#include <mutex>

namespace QX {

namespace {

constexpr std::string_view normalized_glyph_paths_key = "com.tessaly.Vantrel.normalizedGlyphPaths";

// One lock for every font's cache: lookups and stores are short, and glyph paths are
// made outside it.
std::mutex& glyph_path_cache_lock() {
    static std::mutex lock;
    return lock;
}

// The outline in em units, whatever size the font was made at.
std::optional<GXPath> em_glyph_path(const GXFont& font, GXGlyph glyph) {
    GXPath path = font.withSize(1).glyphPath(glyph);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

} // namespace

std::string ui_font_lookup_name(std::string_view name) {
    // Only a leading prefix is rewritten; a name holding it further on comes back unchanged.
    if (!name.starts_with(private_ui_font_prefix)) return std::string(name);
    std::string rewritten(system_font_prefix);
    rewritten += name.substr(private_ui_font_prefix.size());
    return rewritten;
}

std::optional<std::vector<float>> gx_font_glyph_advances_in_em(const GXFont& font, const uint16_t* glyphs,
                                                               size_t count) {
    const gxinternal::HarfBuzz* hb = gxinternal::harfBuzz();
    if (font.filePath().empty() || !hb) return std::nullopt;
    const gxinternal::HBBlobPtr blob(hb->blob_create_from_file_or_fail(font.filePath().c_str()));
    if (!blob) return std::nullopt;
    const gxinternal::HBFacePtr face(hb->face_create(blob.get(), 0));
    const gxinternal::HBFontPtr shaper(hb->font_create(face.get()));
    const unsigned units_per_em = hb->face_get_upem(face.get());
    std::optional<std::vector<float>> advances;
    // HarfBuzz answers unreadable font data with an empty face rather than null, so the glyph
    // count is what shows the failure. With 2048 units per em, an advance of 1024 becomes 0.5.
    if (hb->face_get_glyph_count(face.get()) > 0 && units_per_em > 0) {
        // A new font's scale is its units per em, so advances come in font units.
        const float per_unit = 1.0f / float(units_per_em);
        advances.emplace(count);
        for (size_t i = 0; i < count; ++i)
            (*advances)[i] = float(hb->font_get_glyph_h_advance(shaper.get(), glyphs[i])) * per_unit;
    }
    return advances;
}

std::optional<GXFont> gx_font_create_with_name(std::string_view name) {
    try {
        return GXFont::named(ui_font_lookup_name(name), 1);
    } catch (const DKError&) {
        // No scalable font is installed at all.
        return std::nullopt;
    }
}

std::optional<GlyphOutlineCache::Entry> GlyphOutlineCache::lookup(GXGlyph glyph) const {
    std::lock_guard guard(glyph_path_cache_lock());
    // The entry is copied out under the lock, so a later store cannot change what the caller
    // holds.
    if (auto it = entries_.find(glyph); it != entries_.end()) return it->second;
    return std::nullopt;
}

void GlyphOutlineCache::store(GXGlyph glyph, Entry entry) {
    std::lock_guard guard(glyph_path_cache_lock());
    entries_.insert_or_assign(glyph, std::move(entry));
}

size_t GlyphOutlineCache::size() const {
    std::lock_guard guard(glyph_path_cache_lock());
    return entries_.size();
}

namespace {

// Faces and archived fonts draw their identifiers from one sequence, so none share one.
uint32_t next_font_identifier() {
    static std::atomic<uint32_t> last_identifier{0};
    // fetch_add returns the old value, so the first identifier is 1. FontMixer's unused entries
    // hold 0 for both fonts, and a font numbered 0 would match them. Relaxed order is enough,
    // since only uniqueness matters.
    return last_identifier.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

uint32_t gx_font_identifier(const GXFont& font) {
    const auto attached =
        font.attachment("qx.font-identifier", [] { return std::make_shared<uint32_t>(next_font_identifier()); });
    // Attachments are untyped, so this cast must name the type the factory above creates.
    return *std::static_pointer_cast<uint32_t>(attached);
}

Font::Font(GXFont font, std::optional<DecodedFontMetadata> decoded)
    : font_(std::move(font)), decoded_(std::move(decoded)) {
    if (decoded_) decoded_identifier_ = next_font_identifier();
}

uint32_t Font::identifier() const { return decoded_ ? decoded_identifier_ : gx_font_identifier(font_); }

std::shared_ptr<GlyphOutlineCache> gx_font_get_normalized_path_cache(const GXFont& font) {
    return std::static_pointer_cast<GlyphOutlineCache>(font.attachment(normalized_glyph_paths_key, [] {
        return std::static_pointer_cast<void>(std::make_shared<GlyphOutlineCache>());
    }));
}

std::shared_ptr<GlyphOutlineCache> gx_font_get_path_cache_for_stroking(const GXFont& font) {
    // Passed on to gx_font_get_glyph_path, null selects the font's own outline.
    if (!font.hasVariationAxes()) return nullptr;
    return gx_font_get_normalized_path_cache(font);
}

std::optional<GXPath> make_normalized_glyph_path(const GXFont& font, GXGlyph glyph, bool jitter) {
    std::optional<GXPath> path = em_glyph_path(font, glyph);
    if (!path) return std::nullopt;
    const uint32_t units_per_em = font.metrics().unitsPerEm;
    // Jitter has to come before the union, which then meets coincident points already moved apart.
    // At 1000 units per em a coordinate moves by at most 1/32 of a font unit.
    GXPath normalized =
        normalize_nonzero_outline(jitter ? jitter_glyph_path(*path, units_per_em) : *path, units_per_em);
    // Contours that enclose nothing leave nothing to draw.
    if (normalized.isEmpty()) return std::nullopt;
    return normalized;
}

std::optional<GXPath> gx_font_get_glyph_path(const GXFont& font, GXGlyph glyph, GlyphOutlineCache* cache) {
    if (!cache) return em_glyph_path(font, glyph);
    // The outer optional tells a hit from a miss, so a stored none also returns here.
    if (std::optional<GlyphOutlineCache::Entry> cached = cache->lookup(glyph)) return *cached;
    std::optional<GXPath> made = make_normalized_glyph_path(font, glyph, !disable_workaround("jitter-glyph-paths"));
    // A glyph without an outline is stored too, or it would be remade on every call. Threads
    // racing on one glyph build it from the same jitter sequence.
    cache->store(glyph, made);
    return made;
}

} // namespace QX
