#include "glass/BudgetedStore.h"

#include <utility>

namespace lmf {

BudgetedEntry::BudgetedEntry(BudgetedStore& store, Make make) : store_(store), make_(std::move(make)) {}

BudgetedEntry::~BudgetedEntry() {
    const std::lock_guard lock(store_.mutex_);
    store_.letGo(*this);
}

std::shared_ptr<const void> BudgetedEntry::get() {
    {
        const std::lock_guard lock(store_.mutex_);
        if (held_) {
            store_.uses_.splice(store_.uses_.begin(), store_.uses_, place_);
            return held_;
        }
    }
    // Made outside the lock: two drawings asking at once may both make it, alike.
    auto [work, bytes] = make_();
    const std::lock_guard lock(store_.mutex_);
    if (held_) return held_;
    // Work made again goes in as the least recently used, but for one in every few: when
    // each use asks for more than the budget holds, in the same order each time, the
    // store keeps most of what it holds instead of letting every piece go before its
    // next use; the few let in as the most recent still follow a change of what is used.
    bool recent = true;
    if (made_) recent = store_.madeAgain_++ % BudgetedStore::recentOneIn == 0;
    made_ = true;
    store_.hold(*this, work, bytes, recent);
    return work;
}

std::shared_ptr<const void> BudgetedEntry::ifHeld() {
    const std::lock_guard lock(store_.mutex_);
    if (held_) store_.uses_.splice(store_.uses_.begin(), store_.uses_, place_);
    return held_;
}

std::size_t BudgetedStore::budget() const {
    const std::lock_guard lock(mutex_);
    return budget_;
}

void BudgetedStore::setBudget(std::size_t budget) {
    const std::lock_guard lock(mutex_);
    budget_ = budget;
    keepWithinBudget();
}

std::size_t BudgetedStore::heldBytes() const {
    const std::lock_guard lock(mutex_);
    return held_;
}

std::size_t BudgetedStore::madeAgain() const {
    const std::lock_guard lock(mutex_);
    return madeAgain_;
}

void BudgetedStore::hold(BudgetedEntry& entry, std::shared_ptr<const void> work, std::size_t bytes, bool recent) {
    if (bytes > budget_) return;
    entry.held_ = std::move(work);
    entry.bytes_ = bytes;
    entry.place_ = uses_.insert(recent ? uses_.begin() : uses_.end(), &entry);
    held_ += bytes;
    keepWithinBudget();
}

void BudgetedStore::letGo(BudgetedEntry& entry) {
    if (!entry.held_) return;
    uses_.erase(entry.place_);
    held_ -= entry.bytes_;
    entry.held_.reset();
    entry.bytes_ = 0;
}

void BudgetedStore::keepWithinBudget() {
    while (held_ > budget_) letGo(*uses_.back());
}

} // namespace lmf
