#pragma once

// What a style shares with every kind: the transform, clips and metadata it was added
// under, the link to the styles added before it, and the operations the recording road
// calls. An optimising builder expands styles as items are drawn; a plain one keeps the
// chain on the item.

#include "geometry/Geometry.h"

#include <cstdint>

namespace QX {
class SexpString;
}

namespace QX::DisplayList {

class Builder;
class Item;
class Layer;
struct ClipNode;
struct Metadata;

class Style;

// Styles enclosed by the one asked for its bounds, nearest first.
struct StyleList {
    const StyleList* next;
    const Style* style;
};

class Style {
public:
    enum Flag : uint8_t { made_by_engine = 1 };

    Style* previous = nullptr;
    const AffineTransform* transform = nullptr;
    const ClipNode* clip = nullptr; // applies to the style's output
    const Metadata* metadata = nullptr;
    uint32_t identifier = 0;
    uint8_t style_flags = 0;

    virtual ~Style() = default;
    virtual uint32_t type_id() const = 0;
    // A copy of the style's own values in the builder's contents; the caller links and
    // maps it.
    virtual Style* copy(Builder& builder) const = 0;
    // Applies the style to the item and hands it on toward the layer.
    virtual void draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) = 0;
    // The item's bounds drawn through the enclosed styles and then this one.
    virtual Rect bounds(const StyleList* enclosed, const Item& item, uint32_t flags) const = 0;
    virtual void print(SexpString& sexp, uint32_t flags) const = 0;

protected:
    // Passes the item to the style added before this one, or to the layer.
    void pass_on(Builder& builder, Layer& layer, Item* item, uint32_t flags) const;
    // The bounds of what the enclosed styles draw.
    static Rect enclosed_bounds(const StyleList* enclosed, const Item& item, uint32_t flags);
};

} // namespace QX::DisplayList
