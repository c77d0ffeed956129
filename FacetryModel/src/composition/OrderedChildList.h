#pragma once

// The ordered child list of a composition (its groups) and of a group (its
// layers): insertion, removal and replacement, undoable child by child with the
// owner's document. Each operation copies the list once however many children it
// moves, so building or pruning a large document stays linear.
//
// The owner grants friendship and provides:
//   const List& childList() const;            void storeChildList(List list);
//   void attachChild(const ChildPtr& child);  void detachChild(const ChildPtr& child);
//   std::shared_ptr<FacetryDocument> document() const;   std::shared_ptr<Owner> self();

#include <algorithm>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <DKFoundation/DKError.h>
#include <FacetryModel/FacetryDocument.h>

#include "PropertyUndo.h"

namespace facetry::detail {

template <typename Owner, typename Child>
class OrderedChildList {
public:
    using ChildPtr = std::shared_ptr<Child>;
    using List = std::vector<ChildPtr>;
    using Set = std::unordered_set<ChildPtr>;

    // Inserts the children in order at the index; undo takes each out again.
    static void insert(Owner& owner, const List& children, size_t index) {
        if (children.empty()) return;
        const List& current = owner.childList();
        requireInsertionIndex(index, current.size());
        const auto split = current.begin() + static_cast<std::ptrdiff_t>(index);
        List list;
        list.reserve(current.size() + children.size());
        list.insert(list.end(), current.begin(), split);
        list.insert(list.end(), children.begin(), children.end());
        list.insert(list.end(), split, current.end());
        owner.storeChildList(std::move(list));
        for (const auto& child : children) owner.attachChild(child);
        auto document = owner.document();
        if (!document) return;
        // Undone last to first, so every recorded index is right when it is used.
        for (size_t k = 0; k < children.size(); ++k) {
            document->registerUndo(nullptr, [owner = owner.self(), child = children[k], at = index + k] {
                removeAt(*owner, child, at);
            });
        }
    }

    // Takes out the children of the set, each of which must be listed exactly once;
    // undo puts each back where it was.
    static void remove(Owner& owner, const Set& children) {
        if (children.empty()) return;
        const List& current = owner.childList();
        std::vector<std::pair<size_t, ChildPtr>> removed;
        List kept;
        kept.reserve(current.size());
        for (size_t index = 0; index < current.size(); ++index) {
            if (children.count(current[index])) {
                removed.emplace_back(index, current[index]);
            } else {
                kept.push_back(current[index]);
            }
        }
        if (removed.size() != children.size()) DK_UNREACHABLE();
        owner.storeChildList(std::move(kept));
        for (const auto& entry : removed) owner.detachChild(entry.second);
        auto document = owner.document();
        if (!document) return;
        document->registerStructureChange();
        // Registered from the back so that undo reinserts from the front.
        for (auto entry = removed.rbegin(); entry != removed.rend(); ++entry) {
            document->registerUndo(entry->second, [owner = owner.self(), child = entry->second, at = entry->first] {
                insert(*owner, {child}, at);
            });
        }
    }

    // The undo action of an insertion: the child at that index comes out.
    static void removeAt(Owner& owner, const ChildPtr& child, size_t index) {
        if (index >= owner.childList().size() || owner.childList()[index] != child) DK_FATAL("Index out of range");
        remove(owner, Set{child});
    }

    // The list becomes exactly `children`: each child leaves its former owner
    // (`formerOwner(child)`, none when free) and the owner's own children leave.
    template <typename FormerOwner, typename InsertAll>
    static void replace(Owner& owner, const List& children, FormerOwner&& formerOwner, InsertAll&& insertAll) {
        std::vector<std::pair<std::shared_ptr<Owner>, Set>> others;
        std::unordered_map<Owner*, size_t> indexOfOwner;
        for (const auto& child : children) {
            std::shared_ptr<Owner> previous = formerOwner(child);
            if (!previous || previous.get() == &owner) continue;
            auto [entry, inserted] = indexOfOwner.emplace(previous.get(), others.size());
            if (inserted) others.push_back({previous, {}});
            others[entry->second].second.insert(child);
        }
        for (const auto& [other, moved] : others) remove(*other, moved);
        remove(owner, Set(owner.childList().begin(), owner.childList().end()));
        insertAll(children);
    }
};

} // namespace facetry::detail
