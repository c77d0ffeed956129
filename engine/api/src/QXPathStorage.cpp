// The exported functions on path storage kept in a caller's record.

#include <Vantrel/QXPath.h>

#include "path/Storage.h"

using QX::Path::Storage;

namespace {

// Lets a caller keep a path storage inside memory it owns, passing that memory around as an
// untyped pointer which is cast back to the engine's type on each call. QXPathStorageInit must run
// before the other functions touch the memory, and QXPathStorageDestroy ends the object's life.
Storage& S(void* storage) { return *static_cast<Storage*>(storage); }
const Storage& S(const void* storage) { return *static_cast<const Storage*>(storage); }

} // namespace

extern "C" {

// Placement new builds the object in the caller's memory without allocating the record itself, so
// that memory must be large enough and aligned for a Storage. A source given in copy_from must
// already be initialised.
void QXPathStorageInit(void* storage, uint32_t capacity, const void* copy_from) {
    if (copy_from) {
        new (storage) Storage(capacity, S(copy_from));
    } else {
        new (storage) Storage(capacity);
    }
}

// Runs the destructor only; the record's own memory stays with the caller.
void QXPathStorageDestroy(void* storage) { S(storage).~Storage(); }
void QXPathStorageClear(void* storage) { S(storage).clear(); }

void QXPathStorageAppendElement(void* storage, QXPathElement kind, const double* values, const void* info) {
    S(storage).append_element(kind, values, info);
}

bool QXPathStorageAppendPath(void* storage, QXPath path) { return S(storage).append_path(path); }

bool QXPathStorageApplyElements(const void* storage, void* context, QXPathElementCallback callback) {
    return S(storage).apply_elements(context, callback);
}

bool QXPathStorageIsEmpty(const void* storage) { return S(storage).empty(); }
bool QXPathStorageEqualToStorage(const void* a, const void* b) { return S(a) == S(b); }
bool QXPathStorageIsSingleElement(const void* storage) {
    return (S(storage).flags() & QX::Path::flag_single_element) != 0;
}
uint32_t QXPathStorageGetBezierOrder(const void* storage) { return S(storage).bezier_order(); }
GXRect QXPathStorageGetBoundingRect(const void* storage) { return S(storage).bounding_rect(); }
const GXPath* QXPathStorageGetGXPath(const void* storage) { return S(storage).gxpath(); }

} // extern "C"
