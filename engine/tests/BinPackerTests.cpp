/*
 * Adds sized items to a packer, packs them and checks where they landed. The result is a linked
 * list of bins, each with a linked list of placements, both newest first; bins_of turns them into
 * vectors that read oldest first. Items are added before pack() and the bins read after it. The
 * user pointer carries a plain number that ties a placement back to its item. The fixed cases pin
 * single layout rules; the random one checks what must hold for every layout.
 */
#include "coverage/BinPacker.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

using QX::BinPacker;

namespace {

struct Placed {
    int x, y, width, height;
    uint64_t group;
    intptr_t user;
};

std::vector<std::vector<Placed>> bins_of(const BinPacker& packer) {
    std::vector<std::vector<Placed>> bins;
    for (const auto* bin = packer.bins(); bin; bin = bin->next) {
        auto& placed = bins.emplace_back();
        for (const auto* p = bin->placements; p; p = p->next) {
            placed.push_back(
                {int(p->x), int(p->y), p->width, p->height, p->group, reinterpret_cast<intptr_t>(p->user)});
        }
    }
    std::reverse(bins.begin(), bins.end()); // oldest first
    for (auto& bin : bins) std::reverse(bin.begin(), bin.end());
    return bins;
}

void* user(intptr_t value) { return reinterpret_cast<void*>(value); }

} // namespace

TEST(BinPacker, BinSizesRoundUpTo256) {
    // Each side rounds up on its own: 1000 to 4 * 256 and 600 to 3 * 256.
    BinPacker packer(1000, 600);
    EXPECT_EQ(packer.bin_width(), 1024);
    EXPECT_EQ(packer.bin_height(), 768);
}

TEST(BinPacker, OversizedItemsGetABinEach) {
    BinPacker packer(1024, 1024);
    // 2000 is wider than the 1024 bin, so the extent follows the item rather than the bin size.
    packer.add(2000, 10, user(1), 0);
    packer.pack();
    const auto bins = bins_of(packer);
    ASSERT_EQ(bins.size(), 1u);
    EXPECT_EQ(packer.bins()->extent_x, 2000);
    EXPECT_EQ(packer.bins()->extent_y, 10);
    EXPECT_EQ(bins[0][0].x, 0);
    EXPECT_EQ(bins[0][0].y, 0);
}

TEST(BinPacker, WideItemsStackInAColumn) {
    BinPacker packer(1000, 600);
    // Side by side the two would need 1200, more than the rounded width of 1024, so one goes under
    // the other at y 100. Only y is checked, since equal heights may swap places.
    packer.add(600, 100, user(1), 0);
    packer.add(600, 100, user(2), 0);
    packer.pack();
    const auto bins = bins_of(packer);
    ASSERT_EQ(bins.size(), 1u);
    ASSERT_EQ(bins[0].size(), 2u);
    EXPECT_EQ(bins[0][0].y, 0);
    EXPECT_EQ(bins[0][1].y, 100);
}

TEST(BinPacker, ShelfThenColumns) {
    BinPacker packer(1024, 1024);
    packer.add(400, 50, user(1), 0);
    packer.add(400, 40, user(2), 0);
    // On the shelf this one would end at 1200, past 1024. It starts a column at half the width,
    // 512, and sits at y 40, right below item 2, which covers x 400 to 800.
    packer.add(400, 30, user(3), 0);
    packer.pack();
    const auto bins = bins_of(packer);
    ASSERT_EQ(bins.size(), 1u);
    std::map<intptr_t, std::pair<int, int>> at;
    for (const auto& p : bins[0]) at[p.user] = {p.x, p.y};
    EXPECT_EQ(at[1], std::make_pair(0, 0));
    EXPECT_EQ(at[2], std::make_pair(400, 0));
    EXPECT_EQ(at[3], std::make_pair(512, 40));
}

TEST(BinPacker, EqualHeightsKeepListOrder) {
    {
        BinPacker packer(1024, 1024);
        packer.add(100, 50, user(1), 7);
        packer.add(100, 50, user(2), 7);
        packer.pack();
        EXPECT_EQ(bins_of(packer)[0][0].user, 2); // one group: the later one first
    }
    {
        BinPacker packer(1024, 1024);
        packer.add(100, 50, user(1), 7);
        packer.add(100, 50, user(2), 7);
        packer.add(100, 50, user(3), 8);
        packer.pack();
        const auto bins = bins_of(packer);
        // By size all three would fit in one bin; the second is there because groups 7 and 8 do
        // not mix.
        ASSERT_EQ(bins.size(), 2u);
        EXPECT_EQ(bins[0][0].group, 8u); // the newest item's group has the first slot
        EXPECT_EQ(bins[1][0].user, 1);   // several groups: the earlier one first
    }
}

TEST(BinPacker, ItemsWithoutAreaOrTooLargeAreNotRecorded) {
    BinPacker packer(256, 256);
    packer.add(0, 10, user(1), 0);
    packer.add(10, -1, user(2), 0);
    // The area, 4900000000, does not fit a 32-bit int, so the item is dropped like the empty ones
    // above.
    packer.add(70000, 70000, user(3), 0);
    EXPECT_FALSE(packer.has_pending_items());
    // This area is 2147418112, only 65535 below INT32_MAX, so it is still accepted.
    packer.add(65536, 32767, user(4), 0);
    EXPECT_EQ(packer.total_area(), 65536 * 32767);
    packer.add(65536, 32767, user(5), 0);
    EXPECT_EQ(packer.total_area(), INT32_MAX); // saturates
    packer.pack();
    EXPECT_EQ(bins_of(packer).size(), 2u);
}

TEST(BinPacker, RandomItemsNeverOverlapAndStayInTheirBins) {
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        const int bin_size = 256 * (1 + static_cast<int>(random() % 4));
        // Sides reach a quarter past the bin, 320 for a bin of 256, so that some items can be
        // oversized.
        std::uniform_int_distribution<int> side(1, bin_size + bin_size / 4);
        std::uniform_int_distribution<int> groups(0, round % 3);
        BinPacker packer(bin_size, bin_size);
        const int count = 1 + static_cast<int>(random() % 60);
        std::map<intptr_t, std::pair<int, int>> sizes;
        for (intptr_t i = 1; i <= count; ++i) {
            // Mostly small items, some wide and some oversized.
            const int w = random() % 4 == 0 ? side(random) : 1 + side(random) / 5;
            const int h = random() % 4 == 0 ? side(random) : 1 + side(random) / 5;
            packer.add(w, h, user(i), static_cast<uint64_t>(groups(random)));
            sizes[i] = {w, h};
        }
        packer.pack();
        std::set<intptr_t> seen;
        for (const auto* bin = packer.bins(); bin; bin = bin->next) {
            std::vector<Placed> placed;
            int extent_x = 0, extent_y = 0;
            for (const auto* p = bin->placements; p; p = p->next) {
                const Placed item{int(p->x), int(p->y), p->width,
                                  p->height, p->group,  reinterpret_cast<intptr_t>(p->user)};
                ASSERT_EQ(item.group, bin->group) << "groups never share a bin";
                // An item turned on its side would fail here, as width and height are compared in
                // order.
                ASSERT_EQ(std::make_pair(item.width, item.height), sizes[item.user]);
                const bool oversized = item.width > packer.bin_width() || item.height > packer.bin_height();
                if (oversized) {
                    ASSERT_EQ(bin->placements->next, nullptr) << "an oversized item has its bin alone";
                } else {
                    ASSERT_LE(item.x + item.width, packer.bin_width());
                    ASSERT_LE(item.y + item.height, packer.bin_height());
                }
                for (const auto& other : placed) {
                    // Touching edges count as apart: an item ending at x 400 and one starting
                    // there do not overlap.
                    const bool apart = item.x + item.width <= other.x || other.x + other.width <= item.x ||
                                       item.y + item.height <= other.y || other.y + other.height <= item.y;
                    ASSERT_TRUE(apart) << "round " << round << ": items " << item.user << " and " << other.user;
                }
                extent_x = std::max(extent_x, item.x + item.width);
                extent_y = std::max(extent_y, item.y + item.height);
                placed.push_back(item);
                // insert reports false for a number already seen, which catches a second
                // placement; the count after the loop catches a lost item.
                ASSERT_TRUE(seen.insert(item.user).second);
            }
            EXPECT_EQ(bin->extent_x, extent_x);
            EXPECT_EQ(bin->extent_y, extent_y);
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(count)) << "every item is placed once";
    }
}
