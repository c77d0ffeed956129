/*
 * Builds, copies, compares and prints variable-length records of glyph character indices. Count
 * and flags share one header word and the indices follow it directly, so storage for a record has
 * to hold byte_size(count) bytes, not sizeof(TextIdentity).
 */
#include "displaylist/Identity.h"

#include "base/Heap.h"
#include "base/SexpString.h"

#include <cstring>
#include <new>
#include <string>

namespace QX {

// The indices start at this + 1, so a second member would shift them and make byte_size too small.
static_assert(sizeof(TextIdentity) == sizeof(uint32_t));

TextIdentity* TextIdentity::make(Heap& heap, uint32_t count, uint32_t flags) {
    auto* record = new (heap.alloc(byte_size(count), 3)) TextIdentity;
    record->header_ = (count << 2) | (flags & (right_to_left | non_monotonic));
    return record;
}

TextIdentity* TextIdentity::make_in(void* storage, const GXGlyphLine& run, uint32_t start, uint32_t count, bool rtl) {
    auto* record = new (storage) TextIdentity;
    uint32_t* out = record->indices();
    bool monotonic = true;
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = run.glyphs[start + i].cluster;
        // Equal clusters keep the order; only a step against the reading direction breaks it.
        // Right to left, 7 5 5 2 is monotonic and 5 7 is not.
        if (i > 0 && (rtl ? out[i] > out[i - 1] : out[i] < out[i - 1])) monotonic = false;
    }
    record->header_ = (count << 2) | (rtl ? uint32_t(right_to_left) : 0u) | (monotonic ? 0u : uint32_t(non_monotonic));
    return record;
}

TextIdentity* TextIdentity::copy_atoms(Heap& heap, uint32_t start, uint32_t n) const {
    const uint32_t total = count();
    if (start >= total) return nullptr;
    // Clamping against total - start rather than adding start and n keeps a huge n from
    // overflowing.
    const uint32_t length = std::min(n, total - start);
    if (length == 0) return nullptr;
    TextIdentity* record = make(heap, length, flags());
    std::memcpy(record->indices(), indices() + start, length * sizeof(uint32_t));
    return record;
}

TextIdentity* TextIdentity::copy(Heap& heap) const {
    TextIdentity* record = make(heap, count(), flags());
    std::memcpy(record->indices(), indices(), count() * sizeof(uint32_t));
    return record;
}

bool operator==(const TextIdentity& a, const TextIdentity& b) {
    // Equal headers mean equal counts, so memcmp stays within both records.
    return a.header_ == b.header_ && std::memcmp(a.indices(), b.indices(), a.count() * sizeof(uint32_t)) == 0;
}

void TextIdentity::print(SexpString& sexp) const {
    sexp.push("text-identity");
    if (flags() & right_to_left) sexp.print(false, "right-to-left");
    if (flags() & non_monotonic) sexp.print(false, "non-contiguous");
    const uint32_t n = count();
    if (n > 0) {
        std::string list;
        const uint32_t* v = indices();
        // Indices rising by one collapse into a pair: 3 4 5 9 prints as (3 . 5) 9. Falling indices
        // are printed one by one.
        for (uint32_t i = 0; i < n;) {
            uint32_t j = i;
            while (j + 1 < n && v[j + 1] == v[j] + 1) ++j;
            if (!list.empty()) list += ' ';
            list += j > i ? "(" + std::to_string(v[i]) + " . " + std::to_string(v[j]) + ")" : std::to_string(v[i]);
            i = j + 1;
        }
        sexp.printf(false, "(char-indices %s)", list.c_str());
    }
    sexp.pop();
}

} // namespace QX
