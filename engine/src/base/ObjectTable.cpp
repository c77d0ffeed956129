/*
 * Holds platform and engine objects in one list of integers, marking engine pointers with the low
 * bit so that the destructor can release each entry by its own kind.
 */
#include "base/ObjectTable.h"

namespace QX {

namespace {

constexpr uintptr_t engine_tag = 1;

} // namespace

// Only the tail is searched: with 20 entries, indices 4 to 19. An older duplicate is simply added
// again with its own reference, which the destructor also releases.
bool ObjectTable::is_recent(uintptr_t entry) const {
    const uint32_t count = entries_.size();
    for (uint32_t i = count > recent_entries ? count - recent_entries : 0; i < count; ++i) {
        if (entries_[i] == entry) return true;
    }
    return false;
}

void ObjectTable::retain(DKTypeRef object) {
    if (!object) return;
    const auto entry = reinterpret_cast<uintptr_t>(object);
    if (is_recent(entry)) return;
    DKRetain(object);
    entries_.push_back(entry);
}

void ObjectTable::adopt(DKTypeRef object) {
    if (!object) return;
    const auto entry = reinterpret_cast<uintptr_t>(object);
    if (is_recent(entry)) {
        // The table already holds a reference, so the one handed over is surplus.
        DKRelease(object);
        return;
    }
    entries_.push_back(entry);
}

void ObjectTable::adopt(const Retained* object) {
    if (!object) return;
    const auto entry = reinterpret_cast<uintptr_t>(object) | engine_tag;
    if (is_recent(entry)) {
        object->release();
        return;
    }
    entries_.push_back(entry);
}

ObjectTable::~ObjectTable() {
    for (const uintptr_t entry : entries_) {
        if (entry == 0) continue;
        if (entry & engine_tag) {
            reinterpret_cast<const Retained*>(entry & ~engine_tag)->release();
        } else {
            DKRelease(reinterpret_cast<DKTypeRef>(entry));
        }
    }
}

} // namespace QX
