/*
 * Set operations on tag lists that rely on their input being ascending and free of duplicates, and
 * keep it so when editing in place. Removal goes through one stable filter, and lookups through
 * tags_contains.
 */
#include "symbols/Tags.h"

#include <algorithm>

namespace QX::Symbol {

namespace {

// Keeps the elements for which keep answers true, in order.
template <typename Keep>
void filter(TagList& list, Keep keep) {
    // kept never passes i, so no element is overwritten before it is read.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.size(); ++i) {
        if (keep(list[i])) list[kept++] = list[i];
    }
    while (list.size() > kept) list.pop_back();
}

} // namespace

bool tags_contains(const TagList& list, Tag tag) {
    // Short lists are scanned; longer ones are searched by halves, which misses tags if the order
    // is broken.
    if (list.size() > 8) {
        const Tag* found = std::lower_bound(list.begin(), list.end(), tag);
        return found != list.end() && *found == tag;
    }
    return std::find(list.begin(), list.end(), tag) != list.end();
}

// Walks both lists once, advancing the smaller side: {1, 3, 32} and {3, 32, 40} append 3, 32. out
// is not cleared and must be neither a nor b, since appending would disturb the walk.
void tags_intersect(TagList& out, const TagList& a, const TagList& b) {
    if (a.empty() || b.empty()) return;
    const Tag* i = a.begin();
    const Tag* j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            out.push_back(*i);
            ++i;
            ++j;
        }
    }
}

void tags_intersect(TagList& list, const TagList& other) {
    filter(list, [&](Tag tag) { return tags_contains(other, tag); });
}

void tags_subtract(TagList& list, const TagList& other) {
    if (other.empty()) return;
    filter(list, [&](Tag tag) { return !tags_contains(other, tag); });
}

void tags_insert(TagList& list, Tag tag) {
    if (tags_contains(list, tag)) return;
    list.push_back(tag);
    // Moves the new tag down from the end: 3 added to {1, 4, 32} passes 32 and 4.
    for (uint32_t i = list.size() - 1; i > 0 && list[i - 1] > list[i]; --i) std::swap(list[i - 1], list[i]);
}

void tags_remove(TagList& list, Tag tag) {
    filter(list, [&](Tag candidate) { return candidate != tag; });
}

} // namespace QX::Symbol
