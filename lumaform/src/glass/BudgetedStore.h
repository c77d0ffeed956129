#pragma once

// Work that can be made again, bit for bit, from what it was made of, held only while
// a byte budget allows: the least recently used goes first, and is made again when
// something asks for it. Most work made again goes in as the least recently used, so
// that uses asking in turn for more than the budget do not let everything go.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace lmf {

class BudgetedStore;

// One piece of work the store may hold, with what makes it. Its owner asks for it through
// the store; it leaves the store when destroyed.
class BudgetedEntry {
public:
    // `make` gives the work and the bytes it holds; it must give the same each time.
    using Make = std::function<std::pair<std::shared_ptr<const void>, std::size_t>()>;
    BudgetedEntry(BudgetedStore& store, Make make);
    ~BudgetedEntry();
    BudgetedEntry(const BudgetedEntry&) = delete;
    BudgetedEntry& operator=(const BudgetedEntry&) = delete;

    // The work, made again when the store let it go. The caller's pointer keeps it alive
    // however the store goes on.
    std::shared_ptr<const void> get();
    // The work while the store holds it (a use like get()), else none: nothing is made.
    std::shared_ptr<const void> ifHeld();

private:
    friend class BudgetedStore;
    BudgetedStore& store_;
    Make make_;
    // Guarded by the store's mutex.
    std::shared_ptr<const void> held_;
    std::size_t bytes_ = 0;
    bool made_ = false;
    std::list<BudgetedEntry*>::iterator place_;
};

class BudgetedStore {
public:
    explicit BudgetedStore(std::size_t budget) : budget_(budget) {}
    BudgetedStore(const BudgetedStore&) = delete;
    BudgetedStore& operator=(const BudgetedStore&) = delete;

    std::size_t budget() const;
    // A smaller budget lets the least recently used go at once.
    void setBudget(std::size_t budget);
    // The bytes of the work held.
    std::size_t heldBytes() const;
    // How many times work that had been let go was made again.
    std::size_t madeAgain() const;

private:
    friend class BudgetedEntry;
    // One in this many pieces of work made again goes in as the most recently used.
    static constexpr std::size_t recentOneIn = 8;
    // Holds `work` for `entry` as the most recently used, or else as the least; work
    // larger than the whole budget is not held.
    void hold(BudgetedEntry& entry, std::shared_ptr<const void> work, std::size_t bytes, bool recent);
    void letGo(BudgetedEntry& entry);
    void keepWithinBudget();

    mutable std::mutex mutex_;
    // The entries holding work, the most recently used first.
    std::list<BudgetedEntry*> uses_;
    std::size_t budget_, held_ = 0, madeAgain_ = 0;
};

} // namespace lmf
