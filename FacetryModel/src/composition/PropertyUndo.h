#pragma once

// The undo step of a property write: with a document, an action that writes
// the previous value back through the member's own setter, which in turn
// registers the redo.

#include <memory>

#include <DKFoundation/DKError.h>
#include <FacetryModel/FacetryDocument.h>

namespace facetry::detail {

template <typename Object, typename T>
void registerPropertyUndo(Object& object, bool reportsMember, T (Object::*getter)() const,
                          void (Object::*setter)(T), const T& previous) {
    auto document = object.document();
    if (!document) return;
    auto self = object.self();
    MemberLense<T> lense(self, getter, setter);
    document->registerUndo(reportsMember ? std::shared_ptr<FacetryDocumentMember>(self) : nullptr,
                           [lense, previous] { lense.set(previous); });
}

// A list index that must lie within 0...count; anything else is a programming error.
inline void requireInsertionIndex(size_t index, size_t count) {
    if (index > count) DK_FATAL("Index out of range");
}

} // namespace facetry::detail
