#include "displaylist/Transform.h"

#include "archive/ProtobufDecoder.h"
#include "archive/ProtobufEncoder.h"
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

bool decode_color(ProtobufDecoder& decoder, ProtobufDecoder::Field field, Fill::Color& color) {
    if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
        decoder.fail();
        return false;
    }
    color = opaque_black();
    decoder.begin_message();
    color.decode(decoder);
    decoder.end_message();
    return !decoder.error();
}

} // namespace

void Transform::add_color_to(const Fill::Color& to) { terms_.push_back(Term{Term::color_to, {}, to}); }

void Transform::add_color_from_to(const Fill::Color& from, const Fill::Color& to) {
    terms_.push_back(Term{Term::color_from_to, from, to});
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
        if (!unspecified(candidate.r) && !unspecified(candidate.g) && !unspecified(candidate.b) &&
            !unspecified(candidate.a)) {
            color = candidate;
        } else if (term.to.space) {
            color.convert(*term.to.space, 0);
        }
    }
}

Mixable Transform::can_mix(const Transform& other) const {
    return can_mix_terms(terms_, other.terms_, [](const Term& a, const Term& b) {
        switch (a.kind) {
        case Term::color_to: return a.to.can_mix(b.to);
        case Term::color_from_to: return min(a.from.can_mix(b.from), a.to.can_mix(b.to));
        default: return Mixable::equal;
        }
    });
}

void Transform::mix(const Transform& other, float t) {
    for (uint32_t i = 0; i < terms_.size() && i < other.terms_.size(); ++i) {
        if (terms_[i].kind != other.terms_[i].kind) continue;
        terms_[i].from.mix(other.terms_[i].from, 1 - t, t, ColorInterpolation::space);
        terms_[i].to.mix(other.terms_[i].to, 1 - t, t, ColorInterpolation::space);
    }
}

void Transform::xml_elements(XML::Document& document) const {
    for (const Term& term : terms_) {
        if (term.kind != Term::color_to && term.kind != Term::color_from_to) continue;
        document.push("color");
        if (term.kind == Term::color_from_to)
            document.current().set("from", std::make_shared<XML::Value::Color>(term.from));
        document.current().set("to", std::make_shared<XML::Value::Color>(term.to));
        document.pop();
    }
}

void Transform::encode(ProtobufEncoder& encoder) const {
    for (const Term& term : terms_) {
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
        }
        encoder.end_length_delimited();
    }
}

void Transform::decode(ProtobufDecoder& decoder) {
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
            default: decoder.skip_field(inner); break;
            }
        }
        decoder.end_message();
        if (decoder.error()) return;
        terms_.push_back(term);
    }
}

} // namespace QX::DisplayList
