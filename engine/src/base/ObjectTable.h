#pragma once

// Keeps the platform objects and engine objects an arena's content refers to alive until
// the arena is reset. Duplicates among the most recent 16 entries are not added again.

#include "base/Refcount.h"
#include "base/Vector.h"

#include <DKFoundation/DKBase.h>

#include <cstdint>

namespace QX {

class ObjectTable {
public:
    ObjectTable() = default;
    ~ObjectTable();
    ObjectTable(const ObjectTable&) = delete;
    ObjectTable& operator=(const ObjectTable&) = delete;

    // Retains the platform object once, unless it is among the recent entries.
    void retain(DKTypeRef object);
    // Takes over the caller's reference; a recent duplicate's extra reference goes at once.
    void adopt(DKTypeRef object);
    void adopt(const Retained* object);

    uint32_t count() const { return entries_.size(); }

private:
    static constexpr uint32_t recent_entries = 16;
    bool is_recent(uintptr_t entry) const;

    vector<uintptr_t, 0, uint32_t> entries_;
};

} // namespace QX
