/*
 * Carries out what drawing items have in common: fading, bounds under styles and clips,
 * transforms, and the default answers for kinds that cannot be split or mixed. Styles and clips
 * are linked chains entered at their innermost node and followed outwards through previous and
 * parent. Styles work on the clipped item, which is why bounds and transforms treat a styled item
 * differently from a plain one.
 */
#include "displaylist/Item.h"

#include "base/Precondition.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/LayerItem.h"
#include "displaylist/Metadata.h"
#include "displaylist/Style.h"
#include "displaylist/interpolation/Interpolator.h"

#include <cmath>
#include <tuple>

namespace QX::DisplayList {

// Factors multiply up over repeated calls, and each product is rounded to half precision. A
// pass-through layer item keeps its own alpha and recurses, so nested pass-through layers are
// faded at their leaves.
void Item::apply_alpha(float factor) {
    if (factor == 1) return;
    if (item_class() == layer_class && blend_mode() == BlendMode::pass_through) {
        // A pass-through layer item has no group of its own to fade: its items fade.
        if (Layer* layer = static_cast<LayerItem*>(this)->layer) {
            for (Item* item = layer->items; item; item = item->next) item->apply_alpha(factor);
            layer->invalidate_caches();
        }
        return;
    }
    alpha = half(float(alpha) * factor);
}

Rect Item::styled_bounds(uint32_t bounds_flags) const {
    if (!styles) {
        Rect rect = bounds(bounds_flags);
        if (clip) rect.intersect(clip->bounds);
        return rect;
    }
    // The outermost style (the first added) asks the ones inside it, nearest first.
    vector<StyleList, 16> nodes;
    // With styles A, B, C added in that order, nodes holds C, B, A and the links run A to B to C.
    // They are set in a second loop because push_back may move the nodes while the vector grows.
    for (const Style* style = styles; style; style = style->previous) nodes.push_back(StyleList{nullptr, style});
    for (uint32_t i = 1; i < nodes.size(); ++i) nodes[i].next = &nodes[i - 1];
    const StyleList& outermost = nodes[nodes.size() - 1];
    return outermost.style->bounds(outermost.next, *this, bounds_flags);
}

bool Item::clip_affects_blurred_bounds(float radius) const {
    if (!clip) return false;
    Rect grown = bounds(0);
    // The margin is rounded up to whole units: a radius of 3 gives 9, so a width of 100 is tested
    // as 118.
    const float d = std::ceil(radius * 2.8f);
    grown.origin = {grown.origin.x - d, grown.origin.y - d};
    grown.size = {grown.size.x + 2 * d, grown.size.y + 2 * d};
    return !ClipNode::contains(clip, grown);
}

void Item::apply_transform(CachedTransform& transform, bool attach) {
    // Under styles of its own, the transform's own clips go to the outermost of them: the
    // item's clips apply to the styles' input. The transform's styles, put under the item's,
    // take the item with the transform's clips as a drawing state's styles do.
    bool unstyled = true;
    // The styles must be transformed before the clips, because the result decides where the
    // transform's clips go. If the chain is empty or just the transform's own, the item had no
    // style to take them and transform_clip attaches them below.
    if (styles || attach) {
        styles = transform.transform_style(styles, attach);
        unstyled = styles == nullptr || styles == transform.style_chain();
    }
    if (clip || attach) clip = transform.transform_clip(clip, attach && unstyled);
    std::tie(metadata, identifier) = transform.transform_metadata(metadata, identifier);
}

void Item::make_clip(Builder& builder, float clip_alpha, ClipMode mode, ClipVector& clips) {
    clips.push_back(builder.contents()->heap.emplace<ItemClip>(this, clip_alpha, mode));
}

// An item that is not divisible is a single unit, so the range is ignored and the whole item is
// copied.
Item* Item::copy_atoms(Builder& builder, uint32_t, uint32_t, uint32_t copy_flags) const {
    return copy(builder, copy_flags);
}

Rect Item::atom_bounds(uint32_t, uint32_t) const { return bounds(0); }

// Reached only if a kind lets prepare_mix accept a pair without overriding this; the default
// prepare_mix accepts none.
Item* Item::mix(const Interpolator::State&, const Item&, CachedTransform&) const {
    precondition_failure("item of type %u cannot mix", type_id());
}

bool Item::mix_bounds(const Interpolator::State& state, Rect& rect, const Rect& other, const Item&) const {
    rect = QX::mix(rect, other, state.progress);
    return true;
}

Mixable Item::may_mix(const Interpolator::Contents& contents, const Item& other) const {
    if (blend_mode() != other.blend_mode()) return Mixable::none;
    const Mixable styles_mix = can_mix(contents, styles, other.styles);
    if (styles_mix == Mixable::none) return Mixable::none;
    // The weakest part decides: the result is the lesser of the style and clip answers, and
    // differing alphas cap it at still.
    Mixable result = min(styles_mix, can_mix(contents, clip, other.clip, *this, other));
    if (alpha != other.alpha) result = min(result, Mixable::still);
    return result;
}

void Item::print_common(SexpString& sexp, uint32_t print_flags) const {
    if (flags & reads_bg) sexp.print(false, "reads-bg");
    if (flags & disable_mix) sexp.print(false, "disable-mix");
    if (float(alpha) != 1) sexp.printf(false, "(alpha %g)", double(float(alpha)));
    if (blend_mode() != BlendMode::source_over) sexp.printf(false, "(blend %s)", blend_name(blend_mode()));
    if (identifier) sexp.printf(false, "(identifier %u)", identifier);
    if (auto value = Metadata::find_numeric_value(metadata)) sexp.printf(false, "(numeric-value %g)", double(*value));
    if (styles) {
        sexp.push("styles");
        for (const Style* style = styles; style; style = style->previous) style->print(sexp, print_flags);
        sexp.pop();
        sexp.newline();
    }
    if (clip) {
        for (const ClipNode* node = clip; node; node = node->parent) node->clip()->print(sexp, print_flags);
        sexp.newline();
    }
}

} // namespace QX::DisplayList
