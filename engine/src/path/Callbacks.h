#pragma once

// Calling the slots of a path's table (plain or extended form) and the generic answers
// given when a slot is empty.

#include <Vantrel/QXPath.h>

namespace QX::Path {

class Storage;

extern const QXPathCallbacks empty_path_callbacks;

inline bool is_extended(const QXPathCallbacks* table) { return (table->flags & kQXPathCallbacksExtended) != 0; }

QXPath call_retain(QXPath path);
void call_release(QXPath path);
bool call_apply(QXPath path, void* context, QXPathElementCallback callback);
bool call_is_equal(QXPath a, QXPath b); // both with the same table, which has the slot
bool call_is_empty(QXPath path);
bool call_is_single_element(QXPath path);
uint32_t call_bezier_order(QXPath path);
GXRect call_bounding_rect(QXPath path, const GXAffineTransform* transform);
const GXPath* call_gx_path(QXPath path);
QXPath call_nested_path(QXPath path);

// A borrowed view of a storage as a path (apply only; not retained).
QXPath storage_view(const Storage& storage);

// The generated table of the view of the depth-th nested block of paths using base.
const QXPathCallbacks* nested_callbacks(const QXPathCallbacks* base, uint64_t depth);
// When callback is a nested view's filter, the view's depth and inner callback.
bool is_nested_filter(QXPathElementCallback callback);

} // namespace QX::Path

// The path nested in the first block of path (borrowed).
QXPath QXPathGetNestedPath(QXPath path);

namespace QX {
void clamp_corner_radii(double radii[4], double width, double height);
bool corners_are_uneven_pill(const double radii[4], double width, double height);
} // namespace QX
