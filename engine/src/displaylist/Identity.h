#pragma once

// What identifies an item across two recordings: an identity value within a namespace,
// the character indices of the glyphs it draws, and its animation layer.

#include "base/ProtobufEncoder.h"

#include <GXGraphics/GXFont.h>

#include <cstdint>

namespace QX {

class Heap;
class SexpString;

struct Identity {
    uint32_t identifier = 0; // 0: anonymous
    UUID ns;                 // all zero: the local namespace
    friend bool operator==(const Identity&, const Identity&) = default;
};

struct AnimationLayer {
    uint32_t layer_index = 0;
    uint32_t layer_count = 1;
    bool is_default() const { return layer_index == 0 && layer_count == 1; }
    friend bool operator==(const AnimationLayer&, const AnimationLayer&) = default;
};

// A variable-length record in a heap: a header word (count << 2 | flags) and then count
// character indices, one per atom (glyph).
class TextIdentity {
public:
    enum Flag : uint32_t { right_to_left = 1, non_monotonic = 2 };

    // Room in the heap for count indices, 4-byte aligned; the indices are left to fill.
    static TextIdentity* make(Heap& heap, uint32_t count, uint32_t flags);
    // The bytes of a record of count indices.
    static size_t byte_size(uint32_t count) { return sizeof(uint32_t) * (1 + size_t(count)); }
    // Written into storage of byte_size(count) bytes: the glyph range of a shaped line,
    // character indices being the glyphs' clusters.
    static TextIdentity* make_in(void* storage, const GXGlyphLine& run, uint32_t start, uint32_t count,
                                 bool right_to_left);

    uint32_t count() const { return header_ >> 2; }
    uint32_t flags() const { return header_ & (right_to_left | non_monotonic); }
    const uint32_t* indices() const { return reinterpret_cast<const uint32_t*>(this + 1); }
    uint32_t* indices() { return reinterpret_cast<uint32_t*>(this + 1); }

    // The sub-range [start, start + count) clamped to the record; null when empty.
    TextIdentity* copy_atoms(Heap& heap, uint32_t start, uint32_t count) const;
    TextIdentity* copy(Heap& heap) const;
    friend bool operator==(const TextIdentity& a, const TextIdentity& b);
    void print(SexpString& sexp) const;

private:
    TextIdentity() = default;
    uint32_t header_ = 0;
};

} // namespace QX
