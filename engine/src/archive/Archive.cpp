#include "archive/Archive.h"

#include "base/ObjectTable.h"

#include <algorithm>

namespace QX {

void Encoder::prepare_glyphs(const GXFont& font, uint64_t count, const uint16_t* glyphs) {
    const uint32_t identifier = gx_font_identifier(font);
    auto found =
        std::find_if(fonts_.begin(), fonts_.end(), [&](const FontEntry& e) { return e.identifier == identifier; });
    if (found == fonts_.end()) {
        fonts_.push_back({identifier, font, fonts_.size(), {}});
        found = fonts_.end() - 1;
    }
    found->glyphs.insert(glyphs, glyphs + count);
}

void Encoder::cgfont_field(uint32_t field, const GXFont* font) {
    if (!font) return;
    const uint32_t identifier = gx_font_identifier(*font);
    const auto found =
        std::find_if(fonts_.begin(), fonts_.end(), [&](const FontEntry& e) { return e.identifier == identifier; });
    if (found == fonts_.end()) {
        set_error();
        return;
    }
    key(field, wire_length_delimited);
    begin_length_delimited();
    key(1, wire_varint);
    encode_varint(found->index);
    end_length_delimited();
}

const AffineTransform* Decoder::affine_transform_field(Field field) {
    if (wire_type(field) != 2) {
        skip_field(field);
        fail();
        return nullptr;
    }
    AffineTransform t;
    begin_message();
    t.decode(*this);
    end_message();
    if (last_transform_ && *last_transform_ == t) return last_transform_;
    last_transform_ = heap_.emplace<AffineTransform>(t);
    return last_transform_;
}

const Font* Decoder::cgfont_field(Field field) {
    if (wire_type(field) != 2) {
        skip_field(field);
        fail();
        return nullptr;
    }
    uint64_t index = 0;
    DataRange inline_font;
    begin_message();
    while (const Field inner = next_field()) {
        switch (field_number(inner)) {
        case 1: index = uint_field(inner); break;
        case 2: inline_font = data_field(inner); break;
        default: skip_field(inner); break;
        }
    }
    end_message();
    if (!delegate_) return nullptr;
    for (const auto& [known, font] : fonts_)
        if (known == index) return font;
    std::optional<GXFont> font = delegate_->decode_font(index, inline_font);
    if (!font) {
        fail();
        return nullptr;
    }
    auto* shared = new Font(std::move(*font));
    heap_.make_object_table().adopt(shared);
    fonts_.emplace_back(index, shared);
    return shared;
}

} // namespace QX
