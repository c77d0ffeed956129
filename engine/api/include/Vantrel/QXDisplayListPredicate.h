#pragma once

// Tools that work on whole finished display lists: a predicate keeps the part of a list
// whose colours it selects, a transform substitutes colours and the fonts of glyph runs in one. Both are mutable values
// that copies leave independent.

#include <Vantrel/QXColor.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXFont.h>

#include <cstdint>

extern "C" {

typedef struct QXDisplayListPredicateObject* QXDisplayListPredicateRef;
typedef struct QXDisplayListTransformObject* QXDisplayListTransformRef;

// A predicate without terms matches everything.
VANTREL_EXPORT QXDisplayListPredicateRef QXDisplayListPredicateCreate(void);
// A predicate matching what this one matches, inversion included, whose own flag is clear.
VANTREL_EXPORT QXDisplayListPredicateRef QXDisplayListPredicateCopy(QXDisplayListPredicateRef predicate);
VANTREL_EXPORT void QXDisplayListPredicateRelease(QXDisplayListPredicateRef predicate);
VANTREL_EXPORT void QXDisplayListPredicateRemoveAll(QXDisplayListPredicateRef predicate);
// Condition 0 requires content of one colour; any other value matches everything.
VANTREL_EXPORT void QXDisplayListPredicateAddCondition(QXDisplayListPredicateRef predicate, int32_t condition);
VANTREL_EXPORT void QXDisplayListPredicateAddConditionWithFillColor(QXDisplayListPredicateRef predicate, QXColor color,
                                                                    QXColorSpace space);
// Nests the other predicate as it stands now, with its inversion.
VANTREL_EXPORT void QXDisplayListPredicateAddPredicate(QXDisplayListPredicateRef predicate,
                                                       QXDisplayListPredicateRef other);
VANTREL_EXPORT bool QXDisplayListPredicateGetInvertsResult(QXDisplayListPredicateRef predicate);
VANTREL_EXPORT void QXDisplayListPredicateSetInvertsResult(QXDisplayListPredicateRef predicate, bool inverts);
// The matching part of the contents, owned by the caller; the shared empty list (whose
// release is harmless) when nothing matches or there are no contents.
VANTREL_EXPORT QXDisplayListContentsRef
QXDisplayListPredicateCopyFilteredDisplayList(QXDisplayListPredicateRef predicate, QXDisplayListContentsRef contents);

VANTREL_EXPORT QXDisplayListTransformRef QXDisplayListTransformCreate(void);
VANTREL_EXPORT QXDisplayListTransformRef QXDisplayListTransformCopy(QXDisplayListTransformRef transform);
VANTREL_EXPORT void QXDisplayListTransformRelease(QXDisplayListTransformRef transform);
VANTREL_EXPORT void QXDisplayListTransformRemoveAll(QXDisplayListTransformRef transform);
// Colours equal to `from` become `to`; a later term sees what earlier ones made.
VANTREL_EXPORT void QXDisplayListTransformAddColorReplacement(QXDisplayListTransformRef transform, QXColor from,
                                                              QXColor to, QXColorSpace space);
// Every colour becomes `to`.
VANTREL_EXPORT void QXDisplayListTransformAddColorReplacementTo(QXDisplayListTransformRef transform, QXColor to,
                                                                QXColorSpace space);
// Rewrites the contents in place: whoever shares them sees the new colours from now on.
VANTREL_EXPORT void QXDisplayListTransformApplyToDisplayList(QXDisplayListTransformRef transform,
                                                             QXDisplayListContentsRef contents);
// A rewritten copy, owned by the caller; the contents are left as they were. Null for none.
VANTREL_EXPORT QXDisplayListContentsRef
QXDisplayListTransformCopyApplyingToDisplayList(QXDisplayListTransformRef transform, QXDisplayListContentsRef contents);
}

extern "C" {
// Styles on the drawing state: what is drawn through it afterwards is kept or dropped by
// the predicate, or rewritten by the transform. Null does nothing.
VANTREL_EXPORT void QXDrawingStateAddPredicateStyle(QXDrawingStateRef state, QXDisplayListPredicateRef predicate);
VANTREL_EXPORT void QXDrawingStateAddTransformStyle(QXDrawingStateRef state, QXDisplayListTransformRef transform);
}

// Glyph runs take the mix of their font toward this one by the amount (fonts of other faces
// are left alone). Flags: 1 the run's centre stays put, 2 its right end (when 1 is clear),
// 4 the glyphs close up to their new widths.
VANTREL_EXPORT void QXDisplayListTransformAddFontInterpolation(QXDisplayListTransformRef transform, const GXFont& font,
                                                               float amount, uint32_t flags);
