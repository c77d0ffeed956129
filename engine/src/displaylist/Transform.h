#pragma once

// Rewrites the colours of recorded content in place: every colour, or the colours that
// match a given one, become another. Terms apply in order, each seeing the earlier result.

#include "base/Vector.h"
#include "color/FillColor.h"

#include <cstdint>

namespace QX {
class ProtobufEncoder;
class ProtobufDecoder;
namespace XML {
class Document;
}
} // namespace QX

namespace QX::DisplayList {

class Transform {
public:
    struct Term {
        enum Kind : uint32_t { none = 0, color_to = 1, color_from_to = 2 };
        Kind kind = none;
        Fill::Color from{};
        Fill::Color to{};
    };

    void clear() { terms_.clear(); }
    void add_color_to(const Fill::Color& to);
    void add_color_from_to(const Fill::Color& from, const Fill::Color& to);
    const vector<Term, 1>& terms() const { return terms_; }

    void apply_to_color(Fill::Color& color) const;
    Mixable can_mix(const Transform& other) const;
    void mix(const Transform& other, float t);
    // One child of the current element per term, in order.
    void xml_elements(XML::Document& document) const;
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder);

private:
    vector<Term, 1> terms_;
};

} // namespace QX::DisplayList
