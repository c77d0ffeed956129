#pragma once

// Selects the parts of a display list with a given kind of content: items of a colour, or
// single-colour (monochrome) content. The terms form a conjunction.

#include "base/Vector.h"
#include "color/FillColor.h"

#include <cstdint>
#include <memory>

namespace QX {
class ProtobufEncoder;
class ProtobufDecoder;
namespace XML {
class Document;
}
} // namespace QX

namespace QX::DisplayList {

struct InvertiblePredicate;

class Predicate {
public:
    struct Term {
        enum Kind : uint32_t { always = 0, condition = 1, color = 2, nested = 3 };
        Kind kind = always;
        uint32_t value = 0; // condition: 0 monochrome, anything else matches everything
        Fill::Color fill_color{};
        std::unique_ptr<InvertiblePredicate> predicate;

        Term() = default;
        Term(const Term& other);
        Term& operator=(const Term& other);
        Term(Term&&) noexcept = default;
        Term& operator=(Term&&) noexcept = default;
        ~Term();
    };

    void clear() { terms_.clear(); }
    void add(uint32_t condition);
    void add_color(const Fill::Color& color);
    void add_predicate(const Predicate& predicate, bool invert);
    const vector<Term, 1>& terms() const { return terms_; }

    // Whether content of this one colour matches.
    bool matches_color(const Fill::Color& color) const;
    // Whether content that is not one colour (images, gradients, backdrop effects) matches.
    bool matches_non_color() const;
    Mixable can_mix(const Predicate& other) const;
    void mix(const Predicate& other, float t);
    // One child of the current element per describable term, nested predicates nesting theirs.
    void xml_elements(XML::Document& document) const;
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder);

private:
    vector<Term, 1> terms_;
};

struct InvertiblePredicate {
    Predicate predicate;
    bool inverts_result = false;

    bool matches_color(const Fill::Color& color) const { return predicate.matches_color(color) != inverts_result; }
    bool matches_non_color() const { return predicate.matches_non_color() != inverts_result; }
    Mixable can_mix(const InvertiblePredicate& other) const {
        return inverts_result == other.inverts_result ? predicate.can_mix(other.predicate) : Mixable::none;
    }
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder);
};

} // namespace QX::DisplayList
