#include "base/FontMixer.h"

#include <algorithm>

namespace QX {

namespace {

// Thomas Wang's 64-bit integer hash: spreads two nearby identifiers over the sets.
uint64_t wang_hash(uint64_t key) {
    key = ~key + (key << 21);
    key ^= key >> 24;
    key = key + (key << 3) + (key << 8);
    key ^= key >> 14;
    key = key + (key << 2) + (key << 4);
    key ^= key >> 28;
    key += key << 31;
    return key;
}

// How long ago the stamp was taken on a clock that may wrap.
int32_t age(uint32_t clock, uint32_t stamp) { return int32_t(clock - stamp); }

// The oldest of the entries, the first of equally old ones.
template <typename Entry, size_t N>
Entry& oldest(Entry (&entries)[N], uint32_t clock) {
    Entry* found = &entries[0];
    for (size_t i = 1; i < N; ++i)
        if (age(clock, entries[i].stamp) > age(clock, found->stamp)) found = &entries[i];
    return *found;
}

// What names the font the pair compares: the name an archive gave it, else the unique name
// of its face (the face's file where the face has none, so that one file still mixes with
// itself); none for an archived font that came without a name.
std::optional<std::string> font_key(const Font& font, bool& decoded) {
    if (font.decoded()) {
        decoded = true;
        return font.decoded()->unique_name;
    }
    std::string name = font.font().uniqueName();
    if (name.empty()) name = font.font().filePath();
    return name;
}

double value_of(const std::vector<GXFontVariation>& values, uint32_t tag, double otherwise) {
    for (const GXFontVariation& v : values)
        if (v.tag == tag) return v.value;
    return otherwise;
}

} // namespace

bool FontMixer::GlyphEquality::operator()(uint16_t a, uint16_t b) const {
    if (map_a)
        if (auto it = map_a->find(a); it != map_a->end()) a = it->second;
    if (map_b)
        if (auto it = map_b->find(b); it != map_b->end()) b = it->second;
    return a == b;
}

FontMixer& FontMixer::shared() {
    static FontMixer* mixer = new FontMixer;
    return *mixer;
}

FontMixer::Pair& FontMixer::get_info(const Font& a, const Font& b) {
    const uint32_t id_a = a.identifier(), id_b = b.identifier();
    const uint64_t hash = wang_hash(uint64_t(int64_t(int32_t(id_a ^ id_b))));
    Pair(&set)[pair_ways] = pairs_[hash & (pair_sets - 1)];
    for (Pair& entry : set) {
        if (entry.a == id_a && entry.b == id_b) {
            entry.stamp = ++pair_clock_;
            return entry;
        }
    }
    Pair& entry = oldest(set, pair_clock_);
    entry = Pair{id_a, id_b, ++pair_clock_, false, false, {}};
    const std::optional<std::string> key_a = font_key(a, entry.decoded);
    const std::optional<std::string> key_b = font_key(b, entry.decoded);
    entry.can_mix = key_a && key_b && *key_a == *key_b;
    if (entry.can_mix) entry.axes = a.font().variationAxes();
    return entry;
}

bool FontMixer::can_mix(const Font* a, const Font* b, GlyphEquality* equality) {
    if (a == b) return true;
    if (!a || !b) return false;
    std::lock_guard guard(lock_);
    const Pair& info = get_info(*a, *b);
    if (equality && info.decoded) {
        equality->map_a = a->decoded() ? &a->decoded()->glyph_map : nullptr;
        equality->map_b = b->decoded() ? &b->decoded()->glyph_map : nullptr;
    }
    return info.can_mix;
}

refcounted_ptr<const Font> FontMixer::mix(const Font* a, const Font* b, float t) {
    if (a == b || t == 0) return refcounted_ptr<const Font>(a);
    if (!a || !b) return {};
    std::lock_guard guard(lock_);
    const Pair& info = get_info(*a, *b);
    if (!info.can_mix) return {};
    // An archived font's glyphs are numbered as its subset's, so even at the end the
    // glyphs keep drawing with an instance of the first font.
    if (t == 1 && !info.decoded) return refcounted_ptr<const Font>(b);

    for (Mixed& entry : mixed_) {
        if (entry.a == info.a && entry.b == info.b && entry.t == t) {
            entry.stamp = ++font_clock_;
            return entry.font;
        }
    }
    Mixed& entry = oldest(mixed_, font_clock_);
    entry.font.reset();
    entry.a = info.a;
    entry.b = info.b;
    entry.t = t;
    entry.stamp = ++font_clock_;
    if (!info.axes.empty()) {
        const std::vector<GXFontVariation> from = a->font().variations(), to = b->font().variations();
        std::vector<GXFontVariation> values;
        values.reserve(info.axes.size());
        bool moved = false;
        for (const GXFontVariationAxis& axis : info.axes) {
            const double va = value_of(from, axis.tag, axis.defaultValue);
            const double vb = value_of(to, axis.tag, axis.defaultValue);
            values.push_back({axis.tag, va + (vb - va) * double(t)});
            moved = moved || values.back().value != va;
        }
        // Values that stay where a is need no instance of their own.
        if (moved)
            if (std::optional<GXFont> instance = a->font().withVariations(values))
                entry.font = refcounted_ptr<const Font>::adopt(new Font(std::move(*instance)));
    }
    if (!entry.font) entry.font.reset(a);
    return entry.font;
}

} // namespace QX
