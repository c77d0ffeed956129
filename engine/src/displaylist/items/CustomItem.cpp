/*
 * Builds, copies and prints the items for a backdrop colour matrix and for a client's drawing
 * block. A copy is allocated in the target builder's heap, constructed from the item's fields and
 * then given the shared header. The matrix and the transform are passed on as pointers, so copies
 * refer to the same objects until apply_transform replaces a custom item's transform. Both items
 * answer predicates as non-colour content.
 */
#include "displaylist/items/CustomItem.h"

#include "base/SexpString.h"
#include "color/ColorMatrix.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Predicate.h"

namespace QX::DisplayList {

BackdropColorMatrixItem::BackdropColorMatrixItem(const ColorMatrix* matrix, float alpha, BlendMode mode)
    : Item(alpha, mode), matrix(matrix) {
    // Set in the constructor so that copies, which are built through it, carry the flag too.
    flags |= reads_bg;
}

Item* BackdropColorMatrixItem::copy(Builder& builder, uint32_t) const {
    auto* item = builder.contents()->heap.emplace<BackdropColorMatrixItem>(matrix, float(alpha), blend_mode());
    item->share_header(*this);
    return item;
}

bool BackdropColorMatrixItem::matches(const Predicate& predicate) const { return predicate.matches_non_color(); }

void BackdropColorMatrixItem::print(SexpString& sexp, uint32_t flags) const {
    sexp.push("backdrop-color-matrix");
    print_common(sexp, flags);
    if (matrix) matrix->print(sexp);
    sexp.pop();
}

CustomItem::CustomItem(Block block, uint32_t custom_flags, const AffineTransform* transform, const Rect& rect,
                       float alpha, BlendMode mode)
    : Item(alpha, mode), block(std::move(block)), custom_flags(custom_flags), transform(transform), rect(rect) {
    flags |= class_flags(custom_class);
}

Item* CustomItem::copy(Builder& builder, uint32_t) const {
    auto* item =
        builder.contents()->heap.emplace<CustomItem>(block, custom_flags, transform, rect, float(alpha), blend_mode());
    item->share_header(*this);
    // The constructor sets only the custom_class bits, so flags given to the item later have to be
    // carried over by hand. A new flag that must survive copying belongs in this mask.
    item->flags |= flags & (cannot_apply_alpha | cannot_apply_blend | cannot_apply_clip | disable_mix | simplified |
                            needs_depth_attachment);
    return item;
}

void CustomItem::apply_transform(CachedTransform& cached, bool attach) {
    Item::apply_transform(cached, attach);
    // rect stays as it is: bounds() multiplies it by transform, so changing both would apply the
    // change twice.
    transform = cached.transform_ctm(transform);
}

bool CustomItem::matches(const Predicate& predicate) const { return predicate.matches_non_color(); }

void CustomItem::print(SexpString& sexp, uint32_t flags) const {
    sexp.push("draw-custom");
    print_common(sexp, flags);
    sexp.printf(false, "(rect %g %g %g %g)", double(rect.origin.x), double(rect.origin.y), double(rect.size.x),
                double(rect.size.y));
    print_ctm(sexp, transform);
    sexp.pop();
}

} // namespace QX::DisplayList
