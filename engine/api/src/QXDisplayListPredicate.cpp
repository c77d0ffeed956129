// Predicate and transform objects: whole finished lists re-recorded through a predicate,
// or copied and rewritten by a colour transform.

#include <Vantrel/QXDisplayListPredicate.h>

#include "DrawingStateAccess.h"
#include "QXDisplayListPredicateObject.h"
#include "color/PublicColor.h"
#include "displaylist/Builder.h"
#include "displaylist/Contents.h"
#include "displaylist/Predicate.h"
#include "displaylist/State.h"
#include "displaylist/Transform.h"
#include "displaylist/XMLDisplayList.h"
#include "xml/XMLDocument.h"

#include <memory>

using QX::DisplayList::Builder;
using QX::DisplayList::Contents;

namespace {

const Contents* engine_contents(QXDisplayListContentsRef ref) { return reinterpret_cast<const Contents*>(ref); }
QXDisplayListContentsRef contents_ref(Contents* contents) {
    return reinterpret_cast<QXDisplayListContentsRef>(contents);
}

// The empty list is one shared object. Retaining it before handing it out lets callers release it
// like a list made for them, without using up the shared object's own reference.
QXDisplayListContentsRef retained_empty_contents() {
    Contents& empty = Contents::empty_contents();
    empty.retain();
    return contents_ref(&empty);
}

// The source's root items re-recorded by a plain builder, through the predicate when given.
Contents* rerecorded(const Contents& source, const QX::DisplayList::InvertiblePredicate* predicate) {
    Builder builder;
    builder.reset_contents();
    builder.draw(source, builder.base_state(), 1, predicate);
    // The builder is local, so the contents must be moved out before it goes. The result can be
    // null; otherwise the caller owns its reference.
    return builder.move_contents();
}

// The description of a re-recorded list: the style that made it, then the source's own
// description. None when the source has none.
template <typename Style>
std::shared_ptr<const QX::XML::Document> described(const Contents& source, const Style& add_style) {
    if (!source.xml_document) return nullptr;
    auto document = std::make_shared<QX::XML::Document>();
    // The style is added first so that the source's description, drawn next, comes under it.
    add_style(*document);
    QX::XML::DisplayList::draw_list(*document, nullptr, *source.xml_document, 1);
    return document;
}

} // namespace

extern "C" {

QXDisplayListPredicateRef QXDisplayListPredicateCreate(void) { return new QXDisplayListPredicateObject; }

QXDisplayListPredicateRef QXDisplayListPredicateCopy(QXDisplayListPredicateRef predicate) {
    // The copy nests this predicate, so it matches the same content with its own flag clear.
    auto* copy = new QXDisplayListPredicateObject;
    // If the source inverts, the inversion travels with the nested entry. GetInvertsResult on the
    // copy then gives false where the source gives true, although both match the same content.
    copy->predicate.predicate.add_predicate(predicate->predicate.predicate, predicate->predicate.inverts_result);
    return copy;
}

void QXDisplayListPredicateRelease(QXDisplayListPredicateRef predicate) { delete predicate; }

// Clears the conditions only. The inversion flag sits beside them and keeps its value.
void QXDisplayListPredicateRemoveAll(QXDisplayListPredicateRef predicate) { predicate->predicate.predicate.clear(); }

void QXDisplayListPredicateAddCondition(QXDisplayListPredicateRef predicate, int32_t condition) {
    // The cast wraps negative values, so -1 arrives as 4294967295. No range check is made here.
    predicate->predicate.predicate.add(uint32_t(condition));
}

void QXDisplayListPredicateAddConditionWithFillColor(QXDisplayListPredicateRef predicate, QXColor color,
                                                     QXColorSpace space) {
    predicate->predicate.predicate.add_color(QX::public_fill_color(color, space));
}

void QXDisplayListPredicateAddPredicate(QXDisplayListPredicateRef predicate, QXDisplayListPredicateRef other) {
    // The other predicate's inversion flag is passed along with its conditions, so it counts as a
    // whole, inversion included.
    predicate->predicate.predicate.add_predicate(other->predicate.predicate, other->predicate.inverts_result);
}

bool QXDisplayListPredicateGetInvertsResult(QXDisplayListPredicateRef predicate) {
    return predicate->predicate.inverts_result;
}

void QXDisplayListPredicateSetInvertsResult(QXDisplayListPredicateRef predicate, bool inverts) {
    predicate->predicate.inverts_result = inverts;
}

// The result is non-null on every path and carries a reference for the caller to release. A null
// source, or one where nothing passes the predicate, gives the shared empty list.
QXDisplayListContentsRef QXDisplayListPredicateCopyFilteredDisplayList(QXDisplayListPredicateRef predicate,
                                                                       QXDisplayListContentsRef contents) {
    const Contents* source = engine_contents(contents);
    if (!source) return retained_empty_contents();
    Contents* filtered = rerecorded(*source, &predicate->predicate);
    if (!filtered || filtered->root.empty()) {
        // The unused result is released before the shared empty list takes its place; otherwise
        // its reference would leak.
        if (filtered) filtered->release();
        return retained_empty_contents();
    }
    // Done only once the list is known to have content, so the shared empty list is never given a
    // description.
    filtered->xml_document = described(*source, [&](QX::XML::Document& document) {
        QX::XML::DisplayList::add_predicate_style(document, nullptr, predicate->predicate);
    });
    return contents_ref(filtered);
}

QXDisplayListTransformRef QXDisplayListTransformCreate(void) { return new QXDisplayListTransformObject; }

QXDisplayListTransformRef QXDisplayListTransformCopy(QXDisplayListTransformRef transform) {
    // Copies the whole object, unlike the predicate's copy, which nests its source.
    return new QXDisplayListTransformObject(*transform);
}

void QXDisplayListTransformRelease(QXDisplayListTransformRef transform) { delete transform; }

void QXDisplayListTransformRemoveAll(QXDisplayListTransformRef transform) { transform->transform.clear(); }

void QXDisplayListTransformAddColorReplacement(QXDisplayListTransformRef transform, QXColor from, QXColor to,
                                               QXColorSpace space) {
    // Both colours are converted in the same colour space, so a pair given in different spaces
    // must be brought to one beforehand.
    transform->transform.add_color_from_to(QX::public_fill_color(from, space), QX::public_fill_color(to, space));
}

void QXDisplayListTransformAddColorReplacementTo(QXDisplayListTransformRef transform, QXColor to, QXColorSpace space) {
    transform->transform.add_color_to(QX::public_fill_color(to, space));
}

// Rewrites the list in place, so every holder of these contents sees the change. Use the
// CopyApplying function below to leave the source as it is. Null contents are ignored.
void QXDisplayListTransformApplyToDisplayList(QXDisplayListTransformRef transform, QXDisplayListContentsRef contents) {
    if (contents) reinterpret_cast<Contents*>(contents)->apply_transform(transform->transform);
}

QXDisplayListContentsRef QXDisplayListTransformCopyApplyingToDisplayList(QXDisplayListTransformRef transform,
                                                                         QXDisplayListContentsRef contents) {
    const Contents* source = engine_contents(contents);
    // Null in gives null out, whereas the filter function above answers with the shared empty
    // list.
    if (!source) return nullptr;
    // Re-recording without a predicate produces a separate list, so the transform that follows
    // does not touch the source's root.
    Contents* copy = rerecorded(*source, nullptr);
    if (!copy) return nullptr;
    copy->apply_transform(transform->transform);
    // The description is built from the source's document with the transform as a style around it,
    // rather than by rewriting the colours in it.
    copy->xml_document = described(*source, [&](QX::XML::Document& document) {
        QX::XML::DisplayList::add_transform_style(document, nullptr, transform->transform);
    });
    return contents_ref(copy);
}

void QXDrawingStateAddPredicateStyle(QXDrawingStateRef state, QXDisplayListPredicateRef predicate) {
    // Fetched ahead of the null test, so recording_builder is called with the state even when
    // there is no predicate to add.
    Builder& builder = QX::recording_builder(state);
    if (!predicate) return;
    QX::drawing_state(state).add_predicate(builder, predicate->predicate.predicate,
                                           predicate->predicate.inverts_result);
    // The style goes into the engine state first, then into the description if this recording has
    // one. Both must get it, or the XML would no longer match the recorded items.
    if (auto* xml = QX::recording_document(state))
        QX::XML::DisplayList::add_predicate_style(*xml, state, predicate->predicate);
}

// Works like the predicate function above: a null transform adds nothing, and the XML part is
// skipped when the recording has no document.
void QXDrawingStateAddTransformStyle(QXDrawingStateRef state, QXDisplayListTransformRef transform) {
    Builder& builder = QX::recording_builder(state);
    if (!transform) return;
    QX::drawing_state(state).add_transform(builder, transform->transform);
    if (auto* xml = QX::recording_document(state))
        QX::XML::DisplayList::add_transform_style(*xml, state, transform->transform);
}

} // extern "C"

void QXDisplayListTransformAddFontInterpolation(QXDisplayListTransformRef transform, const GXFont& font, float amount,
                                                uint32_t flags) {
    // adopt takes over the reference the new font starts with, and the local pointer drops it on
    // return. The transform needs a reference of its own to go on using the font.
    const auto shared = QX::refcounted_ptr<QX::Font>::adopt(new QX::Font(font));
    transform->transform.add_font_mix_to(shared.get(), amount, flags);
}
