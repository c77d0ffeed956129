#pragma once

// The display-list archive's writer and reader as the coverages use them: the wire
// writer and reader with the fonts a glyph run refers to (written once per archive and
// named by index) and, on the reading side, the arena in which decoded values live.

#include "archive/ProtobufDecoder.h"
#include "archive/ProtobufEncoder.h"
#include "base/Fonts.h"
#include "base/Heap.h"
#include "geometry/Geometry.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QX {

class Encoder : public ProtobufEncoder {
public:
    struct FontEntry {
        uint32_t identifier;
        GXFont font;
        uint64_t index;
        std::set<uint16_t> glyphs;
    };

    // Records that the glyphs are used from the font; the font gets the next index the
    // first time.
    void prepare_glyphs(const GXFont& font, uint64_t count, const uint16_t* glyphs);
    // Writes {1: the font's index} under the field for a prepared font; an unprepared one
    // sets the error flag and writes nothing. Fonts are written whole, so no glyph map.
    void cgfont_field(uint32_t field, const GXFont* font);
    const std::vector<FontEntry>& fonts() const { return fonts_; }

private:
    std::vector<FontEntry> fonts_;
};

class Decoder : public ProtobufDecoder {
public:
    // Turns a font reference into a font: the inline font message when there is one, else
    // the shared font saved under the index.
    class Delegate {
    public:
        virtual std::optional<GXFont> decode_font(uint64_t index, DataRange inline_font) = 0;

    protected:
        ~Delegate() = default;
    };

    Decoder(const uint8_t* start, const uint8_t* end, Heap& heap, Delegate* delegate = nullptr)
        : ProtobufDecoder(start, end), heap_(heap), delegate_(delegate) {}

    Heap& heap() const { return heap_; }
    // A transform message copied into the heap; the previous pointer again for an equal one.
    const AffineTransform* affine_transform_field(Field field);
    // The font of a font reference, kept alive by the heap; none without a delegate.
    const Font* cgfont_field(Field field);

private:
    Heap& heap_;
    Delegate* delegate_;
    const AffineTransform* last_transform_ = nullptr;
    std::vector<std::pair<uint64_t, const Font*>> fonts_;
};

} // namespace QX
