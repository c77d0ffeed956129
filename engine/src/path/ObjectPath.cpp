// The table of paths held as element storage in a QX::Path::Object.

#include "path/Storage.h"

namespace QX::Path {

namespace {

// The void pointer must be exactly the Object pointer that make_path stored; the cast is
// unchecked, and the reference returned is borrowed from that object.
const Storage& storage_of(void* info) { return static_cast<Object*>(info)->storage(); }

void* object_retain(void* info) {
    static_cast<Object*>(info)->retain();
    return info;
}
void object_release(void* info) { static_cast<Object*>(info)->release(); }
bool object_apply(void* info, void* context, QXPathElementCallback callback) {
    return storage_of(info).apply_elements(context, callback);
}
// Both arguments are cast alike, so b too must come from a path that uses this table.
bool object_equal(void* a, void* b) { return storage_of(a) == storage_of(b); }
bool object_empty(void* info) { return storage_of(info).empty(); }
bool object_single(void* info) { return (storage_of(info).flags() & flag_single_element) != 0; }
uint32_t object_order(void* info) { return storage_of(info).bezier_order(); }
GXRect object_bounds(void* info) { return storage_of(info).bounding_rect(); }
const GXPath* object_gxpath(void* info) { return storage_of(info).gxpath(); }

} // namespace

// Entries are matched to the callbacks by position alone, so they must stay in the struct's order;
// object_order fills the slot that the platform path tables leave null.
const QXPathCallbacks object_callbacks = {0,
                                          object_retain,
                                          object_release,
                                          object_apply,
                                          object_equal,
                                          object_empty,
                                          object_single,
                                          object_order,
                                          object_bounds,
                                          object_gxpath,
                                          nullptr};

// Adds no reference of its own: the handle carries the pointer as given, next to a table with
// static lifetime.
QXPath make_path(Object* object) { return QXPath{object, &object_callbacks}; }

} // namespace QX::Path
