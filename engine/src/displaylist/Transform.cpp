/*
 * Holds an ordered list of colour and font-mix terms, runs it over colours and glyph runs, blends
 * two such lists, and writes them as XML or protobuf. Both apply methods walk the whole list but
 * act only on their own kinds, so colour and font terms can be interleaved without affecting each
 * other. can_mix compares two lists pair by pair, and mix then blends them by the same index. With
 * an archive, prepare_encode has to come before encode, since the terms then name their fonts
 * through it.
 */
#include "displaylist/Transform.h"

#include "archive/Archive.h"
#include "base/FontMixer.h"
#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"
#include "displaylist/TermMixing.h"
#include "xml/XMLDocument.h"

namespace QX::DisplayList {

namespace {

bool unspecified(half h) { return float(h) == absent_component; }

Fill::Color opaque_black() {
    return Fill::Color{half(0.0f), half(0.0f), half(0.0f), half(1.0f), half(0.0f), half(0.0f), {}};
}

void encode_color(ProtobufEncoder& encoder, uint32_t field, const Fill::Color& color) {
    encoder.key(field, wire_length_delimited);
    encoder.begin_length_delimited();
    color.encode(encoder);
    encoder.end_length_delimited();
}

// False means the colour could not be read; callers then return at once, before the term they were
// filling is added to the list.
bool decode_color(ProtobufDecoder& decoder, ProtobufDecoder::Field field, Fill::Color& color) {
    color = opaque_black();
    return color.decode_field(decoder, field) && !decoder.error();
}

} // namespace

// Terms are built by position here and below, so kind, from and to must stay the first three
// fields of Term, in that order.
void Transform::add_color_to(const Fill::Color& to) { terms_.push_back(Term{Term::color_to, {}, to}); }

void Transform::add_color_from_to(const Fill::Color& from, const Fill::Color& to) {
    terms_.push_back(Term{Term::color_from_to, from, to});
}

void Transform::add_font_mix_to(const Font* font, float amount, uint32_t flags) {
    Term term;
    term.kind = Term::font_mix;
    term.font.reset(font);
    term.amount = amount;
    term.flags = flags;
    terms_.push_back(std::move(term));
}

// k is the share of the lost width that goes in front: 0 with neither flag, 0.5 for centre, 1 for
// right, and centre wins if both flags are set. Unpacked, each glyph moves inside its own old
// cell: an advance going from 10 to 8 moves a centred glyph by 1 and a right-aligned one by 2.
void Transform::shift_positions(const float* old_advances, const float* new_advances, uint32_t flags,
                                Point2f* positions, uint32_t count) {
    const float k = (flags & align_center) ? 0.5f : (flags & align_right) ? 1.0f : 0.0f;
    if (!(flags & pack_runs)) {
        for (uint32_t i = 0; i < count; ++i) positions[i].x += k * (old_advances[i] - new_advances[i]);
        return;
    }
    // Packed: the run keeps its aligned point and every glyph closes up on the one before.
    float total = 0;
    // The total is needed before any glyph moves. Three centred glyphs going from 10 to 8 give a
    // total of 6 and shifts of 3, 1 and -1, so positions 0, 10, 20 become 3, 11, 19: spaced by 8,
    // with the run's centre still at 15.
    for (uint32_t i = 0; i < count; ++i) total += old_advances[i] - new_advances[i];
    float before = 0;
    for (uint32_t i = 0; i < count; ++i) {
        positions[i].x += k * total - before;
        before += old_advances[i] - new_advances[i];
    }
}

void Transform::apply_to_font(refcounted_ptr<const Font>& font, const uint16_t* glyphs, Point2f* positions,
                              uint32_t count) const {
    for (const Term& term : terms_) {
        if (term.kind != Term::font_mix) continue;
        refcounted_ptr<const Font> mixed = FontMixer::shared().mix(font.get(), term.font.get(), term.amount);
        if (!mixed) continue;
        // Advances are looked up only when they can matter: there are glyphs, an old font to
        // compare with, a font that really changed and a flag that asks for movement.
        if (count != 0 && font && mixed.get() != font.get() &&
            (term.flags & (align_center | align_right | pack_runs))) {
            const auto old_advances = gx_font_glyph_advances_in_em(font->font(), glyphs, count);
            const auto new_advances = gx_font_glyph_advances_in_em(mixed->font(), glyphs, count);
            // Without both sets of advances the glyphs stay where they are.
            if (old_advances && new_advances)
                shift_positions(old_advances->data(), new_advances->data(), term.flags, positions, count);
        }
        // Replaced last, because the old advances come from the current font; the next font term
        // then mixes and measures from this one.
        font = std::move(mixed);
    }
}

void Transform::apply_to_color(Fill::Color& color) const {
    for (const Term& term : terms_) {
        Fill::Color candidate = term.to;
        if (term.kind == Term::color_from_to) {
            if (!term.from.matches(color)) continue;
            if (unspecified(term.from.a)) candidate.a = half(float(color.a) * float(term.to.a));
        } else if (term.kind == Term::color_to) {
            candidate.a = half(float(color.a) * float(term.to.a));
        } else {
            continue;
        }
        // A replacement needs all four components. If one is absent the colour is not replaced,
        // only converted to the space that the term names, if it names one.
        if (!unspecified(candidate.r) && !unspecified(candidate.g) && !unspecified(candidate.b) &&
            !unspecified(candidate.a)) {
            color = candidate;
        } else if (term.to.space) {
            color.convert(*term.to.space, 0);
        }
    }
}

// can_mix_terms has already matched the counts and the kinds, so looking at a.kind is enough. Two
// empty lists come out as equal.
Mixable Transform::can_mix(const Transform& other) const {
    return can_mix_terms(terms_, other.terms_, [](const Term& a, const Term& b) {
        switch (a.kind) {
        case Term::color_to: return a.to.can_mix(b.to);
        case Term::color_from_to: return min(a.from.can_mix(b.from), a.to.can_mix(b.to));
        case Term::font_mix:
            // Flags can't be blended, so a difference in them rules out mixing.
            if (a.flags != b.flags || !FontMixer::shared().can_mix(a.font.get(), b.font.get())) return Mixable::none;
            return a.font.get() == b.font.get() && a.amount == b.amount ? Mixable::equal : Mixable::mixable;
        default: return Mixable::equal;
        }
    });
}

// Blends in place toward other. Pairs of different kinds and terms beyond the shorter list are
// left as they are, so can_mix should be asked first.
void Transform::mix(const Transform& other, float t) {
    for (uint32_t i = 0; i < terms_.size() && i < other.terms_.size(); ++i) {
        Term& term = terms_[i];
        const Term& to = other.terms_[i];
        if (term.kind != to.kind) continue;
        if (term.kind == Term::font_mix) {
            term.font = FontMixer::shared().mix(term.font.get(), to.font.get(), t);
            term.amount += (to.amount - term.amount) * t;
            continue;
        }
        term.from.mix(to.from, 1 - t, t, ColorInterpolation::space);
        term.to.mix(to.to, 1 - t, t, ColorInterpolation::space);
    }
}

void Transform::xml_elements(XML::Document& document) const {
    for (const Term& term : terms_) {
        if (term.kind == Term::font_mix) {
            document.push("mix-fonts");
            XML::Element& e = document.current();
            if (term.font) e.set("to-font", std::make_shared<XML::Value::Font>(term.font->font()));
            e.set_float("value", term.amount);
            if (term.flags & (align_center | align_right))
                e.set("align",
                      std::make_shared<XML::Value::ConstantString>((term.flags & align_center) ? "center" : "right"));
            if (term.flags & pack_runs) e.set("pack-runs", true);
            document.pop();
            continue;
        }
        if (term.kind != Term::color_to && term.kind != Term::color_from_to) continue;
        document.push("color");
        if (term.kind == Term::color_from_to)
            document.current().set("from", std::make_shared<XML::Value::Color>(term.from));
        document.current().set("to", std::make_shared<XML::Value::Color>(term.to));
        document.pop();
    }
}

void Transform::prepare_encode(Encoder& encoder) const {
    for (const Term& term : terms_) {
        if (term.kind == Term::font_mix && term.font) encoder.prepare_glyphs(term.font->font(), 0, nullptr);
    }
}

// Each term is one field 1 message holding a single inner field: 1 for color_to, 2 for
// color_from_to, 4 for a font mix. These numbers are not the Kind values, where font_mix is 3. A
// term of kind none writes an empty message and so keeps its place in the list.
void Transform::encode_terms(ProtobufEncoder& encoder, Encoder* archive) const {
    for (const Term& term : terms_) {
        // Stops at the first font it can't name. A font term without a font still passes, and the
        // archive pointer is not touched for it below.
        if (term.kind == Term::font_mix && term.font && !archive) {
            encoder.set_error();
            return;
        }
        encoder.key(1, wire_length_delimited);
        encoder.begin_length_delimited();
        if (term.kind == Term::color_to) {
            encode_color(encoder, 1, term.to);
        } else if (term.kind == Term::color_from_to) {
            encoder.key(2, wire_length_delimited);
            encoder.begin_length_delimited();
            encode_color(encoder, 1, term.from);
            encode_color(encoder, 2, term.to);
            encoder.end_length_delimited();
        } else if (term.kind == Term::font_mix) {
            encoder.key(4, wire_length_delimited);
            encoder.begin_length_delimited();
            if (term.font) archive->cgfont_field(1, &term.font->font());
            if (term.amount != 0) encoder.float_field(2, term.amount);
            if (term.flags != 0) {
                encoder.key(3, wire_varint);
                encoder.encode_varint(term.flags);
            }
            encoder.end_length_delimited();
        }
        encoder.end_length_delimited();
    }
}

void Transform::encode(Encoder& encoder) const { encode_terms(encoder, &encoder); }

void Transform::decode(Decoder& decoder) { decode_terms(decoder, &decoder); }

// Replaces the list. On a failure it returns with the terms finished so far still in place, so the
// caller has to look at the decoder's error.
void Transform::decode_terms(ProtobufDecoder& decoder, Decoder* archive) {
    terms_.clear();
    while (auto field = decoder.next_field()) {
        if (ProtobufDecoder::field_number(field) != 1) {
            decoder.skip_field(field);
            continue;
        }
        if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
            decoder.fail();
            return;
        }
        decoder.begin_message();
        Term term;
        while (auto inner = decoder.next_field()) {
            switch (ProtobufDecoder::field_number(inner)) {
            case 1:
                term.kind = Term::color_to;
                if (!decode_color(decoder, inner, term.to)) return;
                break;
            case 2:
                if (ProtobufDecoder::wire_type(inner) != wire_length_delimited) {
                    decoder.fail();
                    return;
                }
                term.kind = Term::color_from_to;
                term.from = term.to = opaque_black();
                decoder.begin_message();
                while (auto pair = decoder.next_field()) {
                    const uint32_t number = ProtobufDecoder::field_number(pair);
                    if (number == 1 || number == 2) {
                        if (!decode_color(decoder, pair, number == 1 ? term.from : term.to)) return;
                    } else {
                        decoder.skip_field(pair);
                    }
                }
                decoder.end_message();
                break;
            case 4:
                if (ProtobufDecoder::wire_type(inner) != wire_length_delimited) {
                    decoder.fail();
                    return;
                }
                // Clears what an earlier inner field may have set, so a font term carries no stray
                // colours.
                term = Term{};
                term.kind = Term::font_mix;
                decoder.begin_message();
                while (auto part = decoder.next_field()) {
                    switch (ProtobufDecoder::field_number(part)) {
                    case 1:
                        if (archive) {
                            term.font.reset(archive->cgfont_field(part));
                        } else {
                            decoder.skip_field(part);
                        }
                        break;
                    case 2: term.amount = decoder.float_field(part); break;
                    case 3: term.flags = uint32_t(decoder.uint_field(part)); break;
                    default: decoder.skip_field(part); break;
                    }
                }
                decoder.end_message();
                break;
            default: decoder.skip_field(inner); break;
            }
        }
        decoder.end_message();
        // Checked before the push so that a term cut short by an error is not added.
        if (decoder.error()) return;
        terms_.push_back(std::move(term));
    }
}

} // namespace QX::DisplayList
