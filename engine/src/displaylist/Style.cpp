/*
 * Walks style chains to draw items, compute bounds and read regions, answer predicates and compare
 * identities. A chain runs from the newest style through previous to the oldest; drawing follows
 * it and ends at the builder, while roi goes the opposite way. Predicate answers are split by
 * recolours_content: recolouring styles speak for the item's content, the others only for
 * themselves.
 */
#include "displaylist/Style.h"

#include "base/Precondition.h"
#include "base/ProtobufEncoder.h"
#include "base/SexpString.h"
#include "base/Vector.h"
#include "displaylist/Builder.h"
#include "displaylist/Clip.h"
#include "displaylist/Item.h"
#include "displaylist/Metadata.h"
#include "displaylist/Predicate.h"

namespace QX::DisplayList {

void Style::pass_on(Builder& builder, Layer& layer, Item* item, uint32_t flags) const {
    if (previous) {
        previous->draw(builder, layer, item, flags);
    } else {
        builder.null_style_draw(item, layer, flags);
    }
}

// Recurses through the list: each enclosed style gets the remainder as its own enclosed styles,
// and the end of the list asks the item itself.
Rect Style::enclosed_bounds(const StyleList* enclosed, const Item& item, uint32_t flags) {
    if (!enclosed) return item.bounds(flags);
    return enclosed->style->bounds(enclosed->next, item, flags);
}

Rect Style::clipped(Rect bounds) const {
    if (clip) bounds.intersect(clip->bounds);
    return bounds;
}

Rect Style::bounds(const StyleList* enclosed, const Item& item, uint32_t flags) const {
    return clipped(enclosed_bounds(enclosed, item, flags));
}

void Style::roi(Rect& rect, AffineTransform& m) const {
    vector<const Style*, 64> chain;
    for (const Style* s = this; s; s = s->previous) chain.push_back(s);
    for (uint32_t i = chain.size(); i-- > 0;) {
        const Style& style = *chain[i];
        // Clips apply to the style's output, so they must narrow the rect before map_roi turns it
        // into an input region.
        if (style.clip) {
            // Nothing outside the style's clips is drawn, so nothing there is read.
            rect.move_identity(m);
            rect.intersect(style.clip->bounds);
        }
        style.map_roi(rect, m);
    }
}

// The base can_mix answers none, so a kind that overrides it to allow mixing must override this as
// well.
Style* Style::mix(const Interpolator::State&, const Style*, CachedTransform&) const {
    precondition_failure("style cannot be mixed");
}

void Style::encode(ProtobufEncoder& encoder) const { encoder.set_error(); }

void Style::print_base(SexpString& sexp, uint32_t flags) const {
    print_ctm(sexp, transform);
    for (const ClipNode* node = clip; node; node = node->parent) node->clip()->print(sexp, flags);
    if (identifier) sexp.printf(false, "(identifier %u)", identifier);
    if (mix_disabled()) sexp.print(false, "disable-mix");
}

namespace {

// An undecided style gives false for either value of match. An answer of 0x100 is decided but
// unmatched, so it gives true only when match is false.
bool decides(const Style& style, const Predicate& predicate, bool match) {
    const uint32_t answer = style.matches(predicate);
    return (answer & Style::decided) && bool(answer & Style::matched) == match;
}

} // namespace

bool content_matches(const Item& item, const Predicate& predicate) {
    // The head of the chain takes the item first, so the last recolouring style met
    // leaves the colour that is drawn.
    uint32_t last = 0;
    for (const Style* style = item.styles; style; style = style->previous) {
        if (!style->recolours_content()) continue;
        if (const uint32_t answer = style->matches(predicate); answer & Style::decided) last = answer;
    }
    // A stored answer has the decided bit set, so a decided mismatch, 0x100, is still nonzero and
    // overrides the item's own answer.
    return last ? bool(last & Style::matched) : item.matches(predicate);
}

bool chain_decides(const Style* chain, const Predicate& predicate, bool match) {
    for (const Style* style = chain; style; style = style->previous)
        if (!style->recolours_content() && decides(*style, predicate, match)) return true;
    return false;
}

// Without inversion a decided mismatch excludes the style; with inversion a decided match does.
bool excluded_by(const Style& style, const InvertiblePredicate& predicate) {
    return !style.recolours_content() && decides(style, predicate.predicate, predicate.inverts_result);
}

bool same_identity(const Style& a, const Style& b) {
    if (a.identifier != b.identifier) return false;
    if (a.identifier == 0 && a.metadata == b.metadata) return true;
    const UUID* x = Metadata::find_namespace(a.metadata);
    const UUID* y = Metadata::find_namespace(b.metadata);
    // Two styles without a namespace count as equal, and one with a namespace never equals one
    // without.
    if (!x || !y) return x == y;
    return x == y || *x == *y;
}

// Two null styles compare equal, while a null and a real style do not.
bool same_identity_and_type(const Style* a, const Style* b) {
    if (a == b) return true;
    return a && b && same_identity(*a, *b) && a->type_id() == b->type_id();
}

} // namespace QX::DisplayList
