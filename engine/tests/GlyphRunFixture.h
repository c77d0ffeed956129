#pragma once

// A glyph run of a line of text in DejaVu Sans, shaped at em size so that its positions are
// in em units, made into runs of any rendering style and mode.

#include "base/Fonts.h"
#include "base/Heap.h"
#include "coverage/GlyphRun.h"

#include <GXGraphics/GXFont.h>

#include <cstdint>
#include <vector>

namespace qxtest {

struct GlyphRunFixture {
    QX::Heap heap{nullptr, 0, 0};
    QX::Font* font;
    std::vector<uint16_t> glyphs;
    std::vector<QX::Point2f> positions;

    explicit GlyphRunFixture(const char* text) : font(new QX::Font(*QX::gx_font_create_with_name("DejaVu Sans"))) {
        for (const auto& g : font->font().shape(text).glyphs) {
            glyphs.push_back(uint16_t(g.glyph));
            positions.push_back({float(g.position.x), float(g.position.y)});
        }
    }
    ~GlyphRunFixture() { font->release(); }
    GlyphRunFixture(const GlyphRunFixture&) = delete;
    GlyphRunFixture& operator=(const GlyphRunFixture&) = delete;

    QX::Coverage::Glyphs make(uint32_t style = 0, uint8_t mode = 0, float distance = 0, bool bitmap_runs = false) {
        return QX::Coverage::Glyphs(heap, font, uint32_t(glyphs.size()), glyphs.data(), positions.data(), style, {0, 0},
                                    mode, distance, bitmap_runs);
    }
};

} // namespace qxtest
