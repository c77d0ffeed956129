// The shelf packer of shared surfaces: placements of known request sequences, its bounds
// and caches, and randomized runs that hold it to its invariants: live rectangles never
// overlap and stay inside their shelves, shelves tile the area, free runs stay sorted and
// merged, and giving everything back leaves one free shelf.

#include "surface/BinAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using QX::BinAllocator;
using Size = BinAllocator::Size;
using ShelfPoint = BinAllocator::Point;

namespace {

// What a test remembers of one placement: the origin alloc handed out and the size that was asked
// for, not the height of the shelf it landed on. dealloc takes the same pair back, so a list of
// these is both the means to free everything and an independent record to hold the allocator
// against.
struct ShelfRect {
    ShelfPoint origin;
    Size size;
};

// The rectangles are half-open, so sharing an edge is no overlap: with 100 wide at x 0 and 100
// wide at x 100, the test 100 < 0 + 100 is false.
bool overlap(const ShelfRect& a, const ShelfRect& b) {
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
           a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

// Matches the top edge exactly, because a rectangle's origin.y is the y of the shelf that holds
// it; a y inside a shelf gives null. Use the pointer before the next alloc or dealloc, which can
// split or merge shelves.
const BinAllocator::Shelf* shelf_at(const BinAllocator& allocator, int32_t y) {
    for (const auto& shelf : allocator.shelves())
        if (shelf.y() == y) return &shelf;
    return nullptr;
}

// Everything the packer promises about its shelves, checked against the live rectangles.
void expect_consistent(const BinAllocator& allocator, const std::vector<ShelfRect>& live) {
    const Size area = allocator.size();
    int32_t y = 0;
    const BinAllocator::Shelf* previous = nullptr;
    for (const auto& shelf : allocator.shelves()) {
        // A shelf must start where the heights so far end, so a gap and an overlap both show here.
        // It is fatal because the checks after it build on y, but ASSERT leaves only this
        // function, so a caller that loops has to ask HasFatalFailure itself.
        ASSERT_EQ(shelf.y(), y);
        EXPECT_EQ(shelf.width(), area.width);
        EXPECT_GT(shelf.height(), 0);
        y += shelf.height();
        // Starting end at -1 lets a first run at x 0 pass the strict comparison below. From then
        // on a run that begins right at the previous end fails: 0 to 100 followed by 100 to 150
        // should have been a single run of 150.
        int32_t free_width = 0, end = -1;
        for (const auto& range : shelf.ranges()) {
            EXPECT_GT(range.length, 0);
            EXPECT_GT(int32_t(range.x), end) << "free runs overlap or touch";
            end = range.end();
            EXPECT_LE(end, area.width);
            free_width += range.length;
        }
        EXPECT_EQ(free_width, shelf.free_width());
        EXPECT_GE(shelf.longest_free(), 0);
        // Unmerged neighbours would hide room: free shelves of 32 and 64 could not take a request
        // 90 high, while one merged shelf of 96 could.
        if (previous) EXPECT_FALSE(previous->fully_free() && shelf.fully_free()) << "free shelves not merged at " << y;
        previous = &shelf;
    }
    EXPECT_EQ(y, area.height);
    // The free area and the strips the live rectangles take add up to the whole area.
    int64_t taken = 0;
    for (size_t i = 0; i < live.size(); ++i) {
        const ShelfRect& r = live[i];
        const auto* shelf = shelf_at(allocator, r.origin.y);
        // Fatal, since the checks below dereference the shelf.
        ASSERT_NE(shelf, nullptr) << "no shelf at " << r.origin.y;
        EXPECT_LE(r.size.height, shelf->height());
        EXPECT_LE(r.origin.x + r.size.width, area.width);
        for (const auto& range : shelf->ranges())
            EXPECT_FALSE(r.origin.x < range.end() && range.x < r.origin.x + r.size.width) << "live run is free";
        // A rectangle uses up its width over the full shelf height: 100 x 30 on a shelf of 32
        // takes 3200 pixels, not 3000. Counting its own height instead would break the sum at the
        // end.
        taken += int64_t(r.size.width) * shelf->height();
        // Starting at i + 1 looks at each pair once. The cost still grows with the square of the
        // live count, which matters to callers in a loop.
        for (size_t j = i + 1; j < live.size(); ++j) EXPECT_FALSE(overlap(r, live[j])) << i << " overlaps " << j;
    }
    EXPECT_EQ(int64_t(allocator.free_space()) + taken, int64_t(area.width) * area.height);
}

} // namespace

// Each row: an area, then requests in order with the corner each must get (or none).
TEST(ShelfAllocator, PlacesRequestSequencesOnTheShelvesTheirHeightsSuit) {
    struct Step {
        Size size;
        bool fits;
        // Compared only when fits is true; refused steps leave it as {}.
        ShelfPoint origin;
    };
    struct Case {
        const char* name;
        Size area;
        std::vector<Step> steps;
        std::vector<int32_t> shelf_heights; // afterwards
    };
    // In the first row 30 opens a shelf of 32 and 60 one of 64, leaving 1024 - 32 - 64 = 928. In
    // the second, 100 is more than half of 140, so no rest of 40 is split off. In the third, 146 x
    // 20 on the 48 shelf wastes 146 * 28 = 4088 pixels and shares it, while 147 x 20 would waste
    // 4116 and gets a shelf of its own.
    const Case cases[] = {
        {"a shelf of 32 is split off, shared, then one of 64 below it",
         {1024, 1024},
         {{{100, 30}, true, {0, 0}}, {{100, 30}, true, {100, 0}}, {{100, 60}, true, {0, 32}}},
         {32, 64, 928}},
        {"a request taller than half the rest takes the last shelf whole",
         {400, 140},
         {{{200, 100}, true, {0, 0}}, {{200, 100}, true, {200, 0}}, {{1, 1}, false, {}}},
         {140}},
        {"a low rectangle shares a 48 shelf while its waste stays under 4096 pixels",
         {1024, 1024},
         {{{10, 40}, true, {0, 0}}, {{146, 20}, true, {10, 0}}, {{147, 20}, true, {0, 48}}},
         {48, 32, 944}},
        {"a row fills up and the next request opens a shelf below",
         {256, 256},
         {{{128, 16}, true, {0, 0}}, {{128, 16}, true, {128, 0}}, {{1, 16}, true, {0, 16}}},
         {16, 16, 224}},
        {"wider or taller than the area never fits",
         {256, 128},
         {{{257, 10}, false, {}}, {{10, 129}, false, {}}, {{256, 128}, true, {0, 0}}},
         {128}},
        {"empty and negative sizes are refused",
         {256, 256},
         {{{0, 10}, false, {}}, {{10, 0}, false, {}}, {{-5, 10}, false, {}}, {{10, -5}, false, {}}},
         {256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinAllocator allocator(c.area);
        std::vector<ShelfRect> live;
        for (const Step& step : c.steps) {
            // No placement has a negative corner, so this value still being there after a refusal
            // shows that alloc did not write to it.
            ShelfPoint origin{-7, -7};
            ASSERT_EQ(allocator.alloc(step.size, origin), step.fits) << step.size.width << " x " << step.size.height;
            if (step.fits) {
                EXPECT_EQ(origin, step.origin) << step.size.width << " x " << step.size.height;
                // The origin recorded is the one alloc returned, not the one expected, so the
                // consistency check judges what the allocator really did.
                live.push_back({origin, step.size});
            } else {
                EXPECT_EQ(origin, (ShelfPoint{-7, -7})) << "a failure leaves the origin alone";
            }
        }
        // The heights are compared from top to bottom, including the free shelf that is left at
        // the end, so a wrong split shows even when all origins were right.
        std::vector<int32_t> heights;
        for (const auto& shelf : allocator.shelves()) heights.push_back(shelf.height());
        EXPECT_EQ(heights, c.shelf_heights);
        expect_consistent(allocator, live);
    }
}

TEST(ShelfAllocator, FreeSpaceShrinksByTheShelfStripAndComesBackWhole) {
    BinAllocator allocator({1024, 1024});
    EXPECT_EQ(allocator.free_space(), 1024 * 1024);
    ShelfPoint a, b;
    ASSERT_TRUE(allocator.alloc({100, 30}, a));
    EXPECT_EQ(allocator.free_space(), 1024 * 1024 - 100 * 32);
    ASSERT_TRUE(allocator.alloc({50, 60}, b));
    // The second strip is 50 wide on a shelf of 64, so both requests cost 3200 pixels although
    // their sizes differ.
    EXPECT_EQ(allocator.free_space(), 1024 * 1024 - 100 * 32 - 50 * 64);
    EXPECT_TRUE(allocator.dealloc(a, {100, 30}));
    // After the first free its shelf of 32 still borders the occupied one of 64. This free empties
    // the middle shelf, which must then merge both ways: 32 + 64 + 928 = 1024.
    EXPECT_TRUE(allocator.dealloc(b, {50, 60}));
    ASSERT_EQ(allocator.shelves().size(), 1u);
    const auto& shelf = allocator.shelves().front();
    EXPECT_EQ(shelf.height(), 1024);
    ASSERT_EQ(shelf.ranges().size(), 1u);
    EXPECT_EQ(shelf.ranges().front(), (BinAllocator::Shelf::Range{0, 1024}));
    EXPECT_EQ(allocator.free_space(), 1024 * 1024);
}

TEST(ShelfAllocator, AFailureLowersTheBoundUntilTheNextFree) {
    BinAllocator allocator({256, 64});
    ShelfPoint a, b, c;
    ASSERT_TRUE(allocator.alloc({200, 64}, a));
    // Fails on width: 256 - 200 leaves 56 columns, and the one shelf fills the whole height, so no
    // other can be opened.
    EXPECT_FALSE(allocator.alloc({100, 10}, b));
    // Nothing wider than the longest free run (56) nor taller than the shelf can fit now.
    EXPECT_EQ(allocator.largest_request(), (Size{56, 64}));
    EXPECT_FALSE(allocator.alloc({100, 10}, b));
    EXPECT_EQ(allocator.largest_request(), (Size{56, 64}));
    EXPECT_TRUE(allocator.alloc({56, 64}, c)) << "a request within the bound is tried";
    EXPECT_EQ(c, (ShelfPoint{200, 0}));
    EXPECT_TRUE(allocator.dealloc(a, {200, 64}));
    // The bound goes back to the whole area, not to the 200 columns really free, as c still holds
    // the last 56. It is an upper limit that only a failed request tightens.
    EXPECT_EQ(allocator.largest_request(), (Size{256, 64}));
    // 100 x 10 on a shelf of 64 wastes 100 * 54 = 5400 pixels, more than the 4096 in the sequence
    // test, yet it must be placed because there is no free shelf to open instead.
    EXPECT_TRUE(allocator.alloc({100, 10}, b));
}

TEST(ShelfAllocator, FreesMergeRunsBothWaysAndFreeShelvesWithBothNeighbours) {
    BinAllocator allocator({300, 300});
    ShelfPoint p[3], row[3];
    for (auto& origin : p) ASSERT_TRUE(allocator.alloc({100, 16}, origin));
    EXPECT_EQ(p[2], (ShelfPoint{200, 0}));
    // The middle run back alone, then its left neighbour joins it, then the right one.
    ASSERT_TRUE(allocator.dealloc(p[1], {100, 16}));
    ASSERT_EQ(allocator.shelves()[0].ranges().size(), 1u);
    ASSERT_TRUE(allocator.dealloc(p[0], {100, 16}));
    EXPECT_EQ(allocator.shelves()[0].ranges(), (std::vector<BinAllocator::Shelf::Range>{{0, 200}}));
    // The first shelf has only 200 free columns in a row, so these full-width requests open
    // shelves below it, at y 16, 48 and 80.
    for (auto& origin : row) ASSERT_TRUE(allocator.alloc({300, 32}, origin));
    EXPECT_EQ(row[0].y, 16);
    EXPECT_EQ(row[2].y, 80);
    // Shelves 1 and 3 free on their own; freeing shelf 2 merges all three, and freeing the
    // first shelf's last run merges it with them and the free rest of the area.
    ASSERT_TRUE(allocator.dealloc(row[0], {300, 32}));
    ASSERT_TRUE(allocator.dealloc(row[2], {300, 32}));
    // Four shelves at this point: 16, 32, 32 and 220, the last being the third row already merged
    // with the free 188 under it. Freeing the middle row leaves 16 and 284.
    const size_t before = allocator.shelves().size();
    ASSERT_TRUE(allocator.dealloc(row[1], {300, 32}));
    EXPECT_EQ(allocator.shelves().size(), before - 2);
    ASSERT_TRUE(allocator.dealloc(p[2], {100, 16}));
    ASSERT_EQ(allocator.shelves().size(), 1u);
    EXPECT_EQ(allocator.shelves()[0].height(), 300);
}

TEST(ShelfAllocator, ForgedAndRepeatedFreesChangeNothing) {
    BinAllocator allocator({512, 512});
    ShelfPoint a, b;
    ASSERT_TRUE(allocator.alloc({100, 20}, a));
    ASSERT_TRUE(allocator.alloc({100, 20}, b));
    const int32_t free_area = allocator.free_space();
    // With a at 0 to 100 and b at 100 to 200, the free run starts at 200. The second entry spans
    // 150 to 250 and so covers part of b and part of that run.
    const ShelfRect forged[] = {
        {{0, 5}, {100, 20}},     // no shelf starts there
        {{150, 0}, {100, 20}},   // overlaps the free run
        {{400, 0}, {200, 20}},   // past the area
        {{-1, 0}, {10, 20}},     // negative x
        {{0, 0}, {0, 20}},       // empty
        {{0, 70000}, {10, 10}},  // absurd y
        {{0, 0}, {1 << 20, 10}}, // absurd width
    };
    for (const ShelfRect& r : forged)
        EXPECT_FALSE(allocator.dealloc(r.origin, r.size)) << r.origin.x << "," << r.origin.y;
    EXPECT_EQ(allocator.free_space(), free_area);
    ASSERT_TRUE(allocator.dealloc(a, {100, 20}));
    // The run 0 to 100 is already free, and b keeps it apart from the run at 200, so the repeat
    // has to be recognised from the free run itself.
    EXPECT_FALSE(allocator.dealloc(a, {100, 20})) << "a second free of the same run";
    expect_consistent(allocator, {{b, {100, 20}}});
}

TEST(ShelfAllocator, AbsurdAreasAreClampedAndTakeNothingTheyCannotHold) {
    BinAllocator huge({1 << 30, 40000});
    // Both sides are cut to max_side, which the next requests bracket: 32767 wide still fits and
    // 40000 does not.
    EXPECT_EQ(huge.size(), (Size{BinAllocator::max_side, BinAllocator::max_side}));
    ShelfPoint origin;
    EXPECT_TRUE(huge.alloc({32767, 16}, origin));
    EXPECT_FALSE(huge.alloc({40000, 16}, origin));
    BinAllocator empty({-3, 100});
    // Only the negative side becomes 0 and the height stays, so the area is 0 * 100 and even 1 x 1
    // is refused.
    EXPECT_EQ(empty.size(), (Size{0, 100}));
    EXPECT_FALSE(empty.alloc({1, 1}, origin));
    EXPECT_EQ(empty.free_space(), 0);
}

// Randomized runs: any interleaving of requests and frees keeps every invariant, and
// giving every rectangle back restores the empty area.
TEST(ShelfAllocator, RandomRunsNeverOverlapAndFreeBackToOneShelf) {
    const Size areas[] = {{512, 512}, {2048, 256}, {300, 1000}, {64, 64}};
    for (const Size area : areas) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message() << area.width << "x" << area.height << " seed " << seed);
            // Seeded with the loop's number, the generator repeats the same draws on each run, so
            // the area and seed in the trace are enough to replay a failure.
            std::mt19937 random(seed);
            BinAllocator allocator(area);
            std::vector<ShelfRect> live;
            size_t placed = 0;
            for (int step = 0; step < 600; ++step) {
                // About one step in three frees, so rectangles pile up and requests meet a crowded
                // area. The empty test comes first, which also keeps the modulo by live.size()
                // below from dividing by zero.
                const bool give_back = !live.empty() && random() % 3 == 0;
                if (give_back) {
                    const size_t i = random() % live.size();
                    ASSERT_TRUE(allocator.dealloc(live[i].origin, live[i].size));
                    live.erase(live.begin() + std::ptrdiff_t(i));
                } else {
                    // Braces fix the order of the draws, width before height; as plain function
                    // arguments the two calls could run in either order and change the sequence.
                    const Size size{int32_t(1 + random() % 120), int32_t(1 + random() % 90)};
                    ShelfPoint origin;
                    // A refusal is an ordinary outcome here: in the 64 x 64 area many of these
                    // sizes, up to 120 x 90, cannot fit at all.
                    if (allocator.alloc(size, origin)) {
                        live.push_back({origin, size});
                        ++placed;
                    }
                }
                if (step % 25 == 0) expect_consistent(allocator, live);
                // A fatal failure inside expect_consistent returns only from that function, so
                // without this the run would go on with a broken allocator.
                if (testing::Test::HasFatalFailure()) return;
            }
            expect_consistent(allocator, live);
            // Guards against an empty success: an allocator that refused everything would pass all
            // the checks above.
            EXPECT_GT(placed, 10u);
            // Freeing in a shuffled order makes runs and shelves merge from either side, not just
            // in the order they were placed.
            std::shuffle(live.begin(), live.end(), random);
            for (const ShelfRect& r : live) ASSERT_TRUE(allocator.dealloc(r.origin, r.size));
            ASSERT_EQ(allocator.shelves().size(), 1u);
            EXPECT_EQ(allocator.free_space(), area.width * area.height);
            EXPECT_EQ(allocator.largest_request(), area);
        }
    }
}

TEST(ShelfAllocator, PrintsTheShelvesAndFreeRunsAsADrawing) {
    BinAllocator allocator({64, 48});
    ShelfPoint origin;
    ASSERT_TRUE(allocator.alloc({24, 10}, origin));
    std::string out;
    allocator.print(out);
    EXPECT_EQ(out, "  <state>\n"
                   "    <draw rect=\"0 0 64 48\" color=\"red\"/>\n"
                   "    <draw stroked-rect=\"0.5 0.5 63 47\" line-width=\"1\" color=\"black\"/>\n"
                   "    <draw rect=\"0 0 64 16\" color=\"#0080ff\"/>\n"
                   "    <draw stroked-rect=\"0.5 0.5 63 15\" line-width=\"1\" color=\"black\"/>\n"
                   "    <draw rect=\"24 0 40 16\" color=\"yellow\"/>\n"
                   "    <draw stroked-rect=\"24.5 0.5 39 15\" line-width=\"1\" color=\"black\"/>\n"
                   "    <draw rect=\"0 16 64 32\" color=\"#0080ff\"/>\n"
                   "    <draw stroked-rect=\"0.5 16.5 63 31\" line-width=\"1\" color=\"black\"/>\n"
                   "    <draw rect=\"0 16 64 32\" color=\"yellow\"/>\n"
                   "    <draw stroked-rect=\"0.5 16.5 63 31\" line-width=\"1\" color=\"black\"/>\n"
                   "  </state>\n"
                   "  <transform translation=\"0 68\"/>\n");
}
