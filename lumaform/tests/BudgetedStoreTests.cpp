// The budgeted store: it never holds more than its budget, lets the least recently
// used go first, and what it let go is made again when asked for.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "glass/BudgetedStore.h"

namespace lmf {
namespace {

// Entries whose work is a number of the given size, counting how often each is made.
struct Counted {
    std::mutex mutex;
    std::vector<int> makings;
    std::vector<std::unique_ptr<BudgetedEntry>> entries;

    Counted(BudgetedStore& store, const std::vector<std::size_t>& sizes) : makings(sizes.size()) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            entries.push_back(std::make_unique<BudgetedEntry>(
                store, [this, i, bytes = sizes[i]]() -> std::pair<std::shared_ptr<const void>, std::size_t> {
                    const std::lock_guard lock(mutex);
                    ++makings[i];
                    return {std::make_shared<const std::size_t>(i * 10 + bytes), bytes};
                }));
        }
    }
    std::size_t get(std::size_t i) { return *std::static_pointer_cast<const std::size_t>(entries[i]->get()); }
};

TEST(BudgetedStore, HoldsTheMostRecentlyUsedWithinItsBudgetAndMakesAgainWhatItLetGo) {
    BudgetedStore store(100);
    Counted counted(store, {40, 40, 40, 30});
    // Each use, in turn, with the bytes held after it and how often each entry was made.
    struct Use {
        std::size_t entry, held;
        std::vector<int> makings;
    };
    const Use uses[] = {
        {0, 40, {1, 0, 0, 0}}, {1, 80, {1, 1, 0, 0}}, {0, 80, {1, 1, 0, 0}}, // held: used again, now the most recent
        {2, 80, {1, 1, 1, 0}},                                               // 1 goes, the least recently used
        {0, 80, {1, 1, 1, 0}}, {1, 80, {1, 2, 1, 0}},                        // made again; 2 goes
        {3, 70, {1, 2, 1, 1}},                                               // 0 goes
    };
    for (const Use& use : uses) {
        SCOPED_TRACE(use.entry);
        EXPECT_EQ(counted.get(use.entry), use.entry * 10 + (use.entry == 3 ? 30 : 40));
        EXPECT_EQ(store.heldBytes(), use.held);
        EXPECT_LE(store.heldBytes(), store.budget());
        EXPECT_EQ(counted.makings, use.makings);
    }
    EXPECT_EQ(store.madeAgain(), 1u);
}

// Work asked for only while it is held is never made by asking, and asking counts as a use.
TEST(BudgetedStore, WorkAskedForOnlyWhileHeldIsNotMadeAndCountsAsAUse) {
    BudgetedStore store(100);
    Counted counted(store, {40, 40, 40});
    EXPECT_EQ(counted.entries[0]->ifHeld(), nullptr);
    counted.get(0);
    counted.get(1);
    ASSERT_NE(counted.entries[0]->ifHeld(), nullptr);
    // 0 is now the most recently used: 1 goes to make room for 2.
    counted.get(2);
    EXPECT_NE(counted.entries[0]->ifHeld(), nullptr);
    EXPECT_EQ(counted.entries[1]->ifHeld(), nullptr);
    EXPECT_EQ(counted.makings, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(store.madeAgain(), 0u);
}

// Uses that ask in turn, again and again, for more than the budget holds find most of
// what the store holds still there: letting the least recently used go would leave
// nothing for the next use.
TEST(BudgetedStore, UsesAskingInTurnForMoreThanTheBudgetFindMostOfWhatItHolds) {
    BudgetedStore store(100);
    Counted counted(store, {30, 30, 30, 30, 30});
    const std::size_t rounds = 20;
    for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(counted.get(i), i * 10 + 30);
        EXPECT_LE(store.heldBytes(), 100u);
    }
    // Three of five fit: at most the other two and a few let in as recent are made again.
    EXPECT_LT(store.madeAgain(), rounds * 5 / 2);
    EXPECT_GT(store.madeAgain(), 0u);
}

TEST(BudgetedStore, WorkLargerThanTheBudgetIsGivenButNotHeld) {
    BudgetedStore store(50);
    Counted counted(store, {60, 20});
    counted.get(1);
    EXPECT_EQ(counted.get(0), 60u);
    EXPECT_EQ(store.heldBytes(), 20u);
    counted.get(0);
    EXPECT_EQ(counted.makings[0], 2);
}

TEST(BudgetedStore, ASmallerBudgetAndAnEntryGoneLetTheirWorkGo) {
    BudgetedStore store(100);
    auto counted = std::make_unique<Counted>(store, std::vector<std::size_t>{30, 30, 30});
    for (std::size_t i = 0; i < 3; ++i) counted->get(i);
    EXPECT_EQ(store.heldBytes(), 90u);
    counted->get(0);
    store.setBudget(60);
    EXPECT_EQ(store.heldBytes(), 60u);
    // 1 was the least recently used.
    counted->get(1);
    EXPECT_EQ(counted->makings, (std::vector<int>{1, 2, 1}));
    // A work held by its caller outlives the store letting it go.
    const auto held = counted->entries[1]->get();
    store.setBudget(0);
    EXPECT_EQ(store.heldBytes(), 0u);
    EXPECT_EQ(*std::static_pointer_cast<const std::size_t>(held), 40u);
    store.setBudget(100);
    counted->get(2);
    counted.reset();
    EXPECT_EQ(store.heldBytes(), 0u);
}

// Drawings on workers ask for the same entries at once: each gets its own work, and the
// store still holds no more than its budget.
TEST(BudgetedStore, EntriesAskedForFromSeveralThreadsGiveTheirOwnWorkWithinTheBudget) {
    BudgetedStore store(90);
    std::vector<std::size_t> sizes(12, 30);
    Counted counted(store, sizes);
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (std::size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t round = 0; round < 200; ++round) {
                const std::size_t i = (round * 7 + t) % sizes.size();
                if (*std::static_pointer_cast<const std::size_t>(counted.entries[i]->get()) != i * 10 + 30) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(store.heldBytes(), 90u);
}

} // namespace
} // namespace lmf
