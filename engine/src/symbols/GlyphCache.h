#pragma once

// The process-wide cache of symbol glyphs: one glyph per (vector glyph, rendering mode,
// direction) with a use count, and the table of layer tag strings.

#include "symbols/Glyph.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace QX::Symbol {

class GlyphCache {
public:
    // Gives a glyph back to the shared cache.
    struct Unref {
        void operator()(Glyph* glyph) const;
    };
    using Handle = std::unique_ptr<Glyph, Unref>;

    GlyphCache();
    static GlyphCache& shared();

    // The glyph for the key, built on first request; each call takes one use.
    Glyph* ref(const VectorGlyph* glyph, QXSymbolRenderingMode mode, bool flips_rtl);
    // Gives one use back; the last destroys the glyph, outside the lock.
    void unref(Glyph* glyph);
    Handle ref_handle(const VectorGlyph* glyph, QXSymbolRenderingMode mode, bool flips_rtl) {
        return Handle(ref(glyph, mode, flips_rtl));
    }

    // The tag of a string; the caller holds the lock (glyph construction does).
    Tag intern_locked(const std::string& string);
    // The string of a tag, or empty when none has it.
    std::string tag(Tag tag);
    // How many glyphs the cache holds.
    size_t size();

private:
    struct KeyHash {
        size_t operator()(const Glyph::Key& key) const { return size_t(key.hash); }
    };
    std::mutex lock_;
    std::unordered_map<Glyph::Key, Glyph*, KeyHash> glyphs_;
    std::unordered_map<std::string, Tag> tags_;
    Tag next_tag_ = first_free_tag;
};

} // namespace QX::Symbol
