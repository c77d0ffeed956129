/*
 * Shares one glyph among callers asking for the same key and numbers the layer tag strings. A
 * single mutex guards both maps and the use counts; it stays held while a glyph is built, so
 * construction must call intern_locked(), as a std::mutex can't be locked twice by one thread.
 * Each ref() needs one unref(), which a Handle makes by itself.
 */
#include "symbols/GlyphCache.h"

namespace QX::Symbol {

void GlyphCache::Unref::operator()(Glyph* glyph) const {
    if (glyph) GlyphCache::shared().unref(glyph);
}

GlyphCache::GlyphCache() {
    tags_.emplace("_slash", tag_slash);
    tags_.emplace("_badge", tag_badge);
    tags_.emplace("_enclosure.stroke", tag_enclosure_stroke);
    tags_.emplace("_enclosure.fill", tag_enclosure_fill);
}

GlyphCache& GlyphCache::shared() {
    // Never destroyed: glyphs may be given back while the process exits.
    static GlyphCache* cache = new GlyphCache();
    return *cache;
}

Glyph* GlyphCache::ref(const VectorGlyph* glyph, QXSymbolRenderingMode mode, bool flips_rtl) {
    const Glyph::Key key = Glyph::Key::make(glyph, mode, flips_rtl);
    std::lock_guard guard(lock_);
    auto found = glyphs_.find(key);
    if (found == glyphs_.end()) {
        auto* made = new Glyph(*this, key);
        // The glyph's own copy of the key holds the retained vector glyph.
        found = glyphs_.emplace(made->key, made).first;
    }
    ++found->second->use_count;
    return found->second;
}

void GlyphCache::unref(Glyph* glyph) {
    {
        std::lock_guard guard(lock_);
        // Counting down and erasing under one lock keeps ref() from handing out a glyph whose
        // count has just reached zero.
        if (--glyph->use_count != 0) return;
        glyphs_.erase(glyph->key);
    }
    delete glyph;
}

Tag GlyphCache::intern_locked(const std::string& string) {
    auto found = tags_.find(string);
    if (found != tags_.end()) return found->second;
    const Tag tag = next_tag_++;
    tags_.emplace(string, tag);
    return tag;
}

std::string GlyphCache::tag(Tag tag) {
    std::lock_guard guard(lock_);
    for (const auto& [string, value] : tags_) {
        if (value == tag) return string;
    }
    return {};
}

size_t GlyphCache::size() {
    std::lock_guard guard(lock_);
    return glyphs_.size();
}

} // namespace QX::Symbol
