// Items bent along a path projection: moved as a whole by the local transform at their
// centre, or atom by atom; a layer item bends the items of its layer.

#include "displaylist/CachedTransform.h"
#include "displaylist/Item.h"
#include "displaylist/LayerItem.h"
#include "path/Projection.h"

namespace QX::DisplayList {

namespace {

AffineTransform inverse_or_same(const AffineTransform& m) {
    AffineTransform inverse = m;
    return inverse.invert() ? inverse : m;
}

// Moves the item by the projection's local transform at the centre of its bounds; false
// when the projection cannot place that centre.
bool project_whole(Item& item, Builder& builder, const Path::Projection& projection, const AffineTransform& m,
                   const AffineTransform& inverse) {
    const Rect r = item.bounds(0);
    const double cx = r.origin.x + r.size.x * 0.5, cy = r.origin.y + r.size.y * 0.5;
    const GX::Point centre{inverse.a * cx + inverse.c * cy + inverse.tx, inverse.b * cx + inverse.d * cy + inverse.ty};
    AffineTransform local = AffineTransform::identity();
    if (!projection.project(centre, local)) return false;
    CachedTransform moved(builder, inverse * local * m, nullptr);
    item.apply_transform(moved, true);
    return true;
}

} // namespace

Item* Item::project(Builder& builder, const Path::Projection& projection, const AffineTransform& m) {
    const AffineTransform inverse = inverse_or_same(m);
    const uint32_t count = atom_count();
    const bool centres = (projection.flags() & Path::Projection::mode_mask) == Path::Projection::mode_centers;
    if (centres || count == not_divisible || count < 2) {
        project_whole(*this, builder, projection, m, inverse);
        return this;
    }
    Item* first = nullptr;
    Item** tail = &first;
    for (uint32_t i = 0; i < count; ++i) {
        Item* atom = copy_atoms(builder, i, 1, 0);
        if (!atom) continue;
        project_whole(*atom, builder, projection, m, inverse);
        atom->next = nullptr;
        *tail = atom;
        tail = &atom->next;
    }
    // The atoms replace the item; its memory stays in the contents' heap.
    this->~Item();
    return first;
}

Item* LayerItem::project(Builder& builder, const Path::Projection& projection, const AffineTransform& m) {
    if (!layer) return this;
    const double s = layer->scale == 0 ? 1.0 : double(layer->scale);
    const AffineTransform scaled{m.a * s, m.b * s, m.c * s, m.d * s, m.tx * s, m.ty * s};
    Item* first = nullptr;
    Item* last = nullptr;
    for (Item* item = layer->items; item;) {
        Item* following = item->next;
        item->next = nullptr;
        for (Item* projected = item->project(builder, projection, scaled); projected; projected = projected->next) {
            if (last) {
                last->next = projected;
            } else {
                first = projected;
            }
            last = projected;
        }
        item = following;
    }
    if (last) last->next = nullptr;
    layer->items = first;
    layer->last_item = last;
    return this;
}

} // namespace QX::DisplayList
