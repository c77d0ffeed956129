/*
 * Keeps a test as a list of terms that must all hold, each a plain number, a colour or a nested
 * predicate that may be inverted. Colours and everything else are asked about separately, and both
 * questions recurse through nested terms. The same list can be blended towards another one term by
 * term, described as XML, or written to and read from protobuf messages. Encoding and decoding
 * share one set of field numbers, so a change to either side must be made in both.
 */
#include "displaylist/Predicate.h"

#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"
#include "displaylist/TermMixing.h"
#include "xml/XMLDocument.h"

namespace QX::DisplayList {

// A nested predicate is owned by its term, so copying a term copies the whole tree beneath it and
// the two can then change independently.
Predicate::Term::Term(const Term& other)
    : kind(other.kind), value(other.value), fill_color(other.fill_color),
      predicate(other.predicate ? std::make_unique<InvertiblePredicate>(*other.predicate) : nullptr) {}

// The copy is complete before anything here is replaced, so the source may even lie inside this
// term's own nested predicate.
Predicate::Term& Predicate::Term::operator=(const Term& other) {
    if (this != &other) *this = Term(other);
    return *this;
}

// Defined here because the owned InvertiblePredicate itself contains a Predicate, and so cannot
// yet be a complete type where Term is declared.
Predicate::Term::~Term() = default;

void Predicate::add(uint32_t condition) {
    Term term;
    term.kind = Term::condition;
    term.value = condition;
    terms_.push_back(std::move(term));
}

void Predicate::add_color(const Fill::Color& color) {
    Term term;
    term.kind = Term::color;
    term.fill_color = color;
    terms_.push_back(std::move(term));
}

// The predicate is copied in, so later changes to the argument don't reach this term.
void Predicate::add_predicate(const Predicate& predicate, bool invert) {
    Term term;
    term.kind = Term::nested;
    term.predicate = std::make_unique<InvertiblePredicate>(InvertiblePredicate{predicate, invert});
    terms_.push_back(std::move(term));
}

// Plain conditions have no say here: a list holding only condition 0 accepts every colour, though
// matches_non_color rejects it. An empty list accepts everything in both.
bool Predicate::matches_color(const Fill::Color& color) const {
    for (const Term& term : terms_) {
        if (term.kind == Term::color && !term.fill_color.matches(color)) return false;
        if (term.kind == Term::nested && !term.predicate->matches_color(color)) return false;
    }
    return true;
}

// A colour term can't be met by something that isn't a colour, so one is enough to fail the list,
// as is a condition of 0. Any other condition value passes.
bool Predicate::matches_non_color() const {
    for (const Term& term : terms_) {
        if (term.kind == Term::condition && term.value == 0) return false;
        if (term.kind == Term::color) return false;
        if (term.kind == Term::nested && !term.predicate->matches_non_color()) return false;
    }
    return true;
}

Mixable Predicate::can_mix(const Predicate& other) const {
    return can_mix_terms(terms_, other.terms_, [](const Term& a, const Term& b) {
        switch (a.kind) {
        // Conditions have no in-between, so they are either equal or can't be mixed.
        case Term::condition: return a.value == b.value ? Mixable::equal : Mixable::none;
        case Term::color: return a.fill_color.can_mix(b.fill_color);
        case Term::nested: return a.predicate->can_mix(*b.predicate);
        default: return Mixable::equal;
        }
    });
}

// Pairs terms by position and stops at the shorter list. Conditions, inversion flags and pairs of
// differing kinds stay as they are, so callers should consult can_mix first.
void Predicate::mix(const Predicate& other, float t) {
    for (uint32_t i = 0; i < terms_.size() && i < other.terms_.size(); ++i) {
        Term& a = terms_[i];
        const Term& b = other.terms_[i];
        // The weights are 1 - t and t: at t = 0.25 the colours are mixed with 0.75 and 0.25.
        if (a.kind == Term::color && b.kind == Term::color)
            a.fill_color.mix(b.fill_color, 1 - t, t, ColorInterpolation::space);
        if (a.kind == Term::nested && b.kind == Term::nested) a.predicate->predicate.mix(b.predicate->predicate, t);
    }
}

void Predicate::xml_elements(XML::Document& document) const {
    for (const Term& term : terms_) {
        switch (term.kind) {
        case Term::condition:
            // Other conditions match everything and so say nothing worth reading.
            if (term.value != 0) break;
            document.push("monochrome");
            document.pop();
            break;
        case Term::color:
            document.push("color");
            document.current().set("color", std::make_shared<XML::Value::Color>(term.fill_color));
            document.pop();
            break;
        case Term::nested:
            document.push("predicate");
            if (term.predicate->inverts_result) document.current().set("inverts-result", true);
            term.predicate->predicate.xml_elements(document);
            document.pop();
            break;
        default: break;
        }
    }
}

// Each term becomes its own message in repeated field 1, which keeps the terms in order. Inside,
// the field number tells the kind: 1 condition, 2 colour, 3 nested. A condition of 5 comes out as
// the bytes 0A 02 08 05.
void Predicate::encode(ProtobufEncoder& encoder) const {
    for (const Term& term : terms_) {
        encoder.key(1, wire_length_delimited);
        encoder.begin_length_delimited();
        switch (term.kind) {
        case Term::condition:
            encoder.key(1, wire_varint);
            // Written even when 0, since 0 is the value that rejects non-colours.
            encoder.encode_varint(term.value);
            break;
        case Term::color:
            encoder.key(2, wire_length_delimited);
            encoder.begin_length_delimited();
            term.fill_color.encode(encoder);
            encoder.end_length_delimited();
            break;
        case Term::nested:
            encoder.key(3, wire_length_delimited);
            encoder.begin_length_delimited();
            term.predicate->encode(encoder);
            encoder.end_length_delimited();
            break;
        default: break;
        }
        encoder.end_length_delimited();
    }
}

namespace {

constexpr uint32_t max_nesting = 64;

bool expect_length_delimited(ProtobufDecoder& decoder, ProtobufDecoder::Field field) {
    if (ProtobufDecoder::wire_type(field) == wire_length_delimited) return true;
    decoder.fail();
    return false;
}

} // namespace

void Predicate::decode(ProtobufDecoder& decoder) {
    terms_.clear();
    // Nested predicates from an archive are bounded so that hostile input cannot exhaust
    // the stack.
    static thread_local uint32_t depth = 0;
    // Tested before the count goes up, so this return leaves the count balanced. Sixty-four
    // predicates may be open at once; the sixty-fifth fails the decoder.
    if (depth >= max_nesting) {
        decoder.fail();
        return;
    }
    ++depth;
    // Lowers the count on every way out below, early returns included; a missed one would eat into
    // the limit for later decodes on this thread.
    struct Leave {
        ~Leave() { --depth; }
    } leave;
    while (auto field = decoder.next_field()) {
        if (ProtobufDecoder::field_number(field) != 1) {
            decoder.skip_field(field);
            continue;
        }
        if (!expect_length_delimited(decoder, field)) return;
        decoder.begin_message();
        Term term;
        // Should a message hold more than one of these fields, the last one read decides the kind.
        while (auto inner = decoder.next_field()) {
            switch (ProtobufDecoder::field_number(inner)) {
            case 1:
                term.kind = Term::condition;
                term.value = static_cast<uint32_t>(decoder.uint_field(inner));
                break;
            case 2:
                if (!expect_length_delimited(decoder, inner)) return;
                term.kind = Term::color;
                term.fill_color =
                    Fill::Color{half(0.0f), half(0.0f), half(0.0f), half(1.0f), half(0.0f), half(0.0f), {}};
                decoder.begin_message();
                term.fill_color.decode(decoder);
                decoder.end_message();
                break;
            case 3:
                if (!expect_length_delimited(decoder, inner)) return;
                term.kind = Term::nested;
                term.predicate = std::make_unique<InvertiblePredicate>();
                decoder.begin_message();
                term.predicate->decode(decoder);
                decoder.end_message();
                break;
            default: decoder.skip_field(inner); break;
            }
        }
        decoder.end_message();
        // Checked before the term is added, so a damaged term is dropped while those read before
        // it stay in the list.
        if (decoder.error()) return;
        terms_.push_back(std::move(term));
    }
}

void InvertiblePredicate::encode(ProtobufEncoder& encoder) const {
    encoder.key(1, wire_length_delimited);
    encoder.begin_length_delimited();
    predicate.encode(encoder);
    encoder.end_length_delimited();
    // The flag is left out when false, and a reader then keeps the value it started with.
    if (inverts_result) {
        encoder.key(2, wire_varint);
        encoder.encode_varint(1);
    }
}

// The flag is assigned only if its field is present, so decode into a fresh object, as
// Predicate::decode does.
void InvertiblePredicate::decode(ProtobufDecoder& decoder) {
    while (auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1:
            if (!expect_length_delimited(decoder, field)) return;
            decoder.begin_message();
            predicate.decode(decoder);
            decoder.end_message();
            break;
        case 2: inverts_result = decoder.bool_field(field); break;
        default: decoder.skip_field(field); break;
        }
    }
}

} // namespace QX::DisplayList
