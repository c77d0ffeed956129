// Fresh pixel memory mapped once for a pass that reads before it writes: by the
// helper itself, and by a translucent gradient painted straight into fresh pages.

#include <GXGraphics/GXContext.h>
#include <GXGraphicsInternal/PageMapping.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

// The address sanitizer's shadow memory faults pages in beside the pixels'.
#if defined(__SANITIZE_ADDRESS__)
#define GX_COUNTS_OWN_FAULTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GX_COUNTS_OWN_FAULTS 0
#endif
#endif
#ifndef GX_COUNTS_OWN_FAULTS
#define GX_COUNTS_OWN_FAULTS 1
#endif

namespace {

const std::size_t pageSize = std::size_t(::sysconf(_SC_PAGESIZE));

// Pages straight from the system, none of them touched yet.
std::shared_ptr<std::uint8_t> freshPages(std::size_t count) {
    void* mapped = ::mmap(nullptr, count * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    return {static_cast<std::uint8_t*>(mapped), [count](std::uint8_t* bytes) { ::munmap(bytes, count * pageSize); }};
}

long minorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The page map's entries for `count` pages from `bytes`, or nothing where the system
// has no page map to read.
std::vector<std::uint64_t> pageMapEntries(const std::uint8_t* bytes, std::size_t count) {
    const int file = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (file < 0) return {};
    std::vector<std::uint64_t> entries(count);
    const auto first = reinterpret_cast<std::uintptr_t>(bytes) / pageSize;
    const auto size = ssize_t(count * sizeof(std::uint64_t));
    const bool read = ::pread(file, entries.data(), std::size_t(size), off_t(first * sizeof(std::uint64_t))) == size;
    ::close(file);
    if (!read) return {};
    return entries;
}

// The page map's "exclusively mapped" bit: the page is the process's own.
bool ownPage(std::uint64_t entry) { return (entry >> 56) & 1; }

// Whether the page map tells the process's own pages: a fresh page written shows as one.
// Not every system fills in that bit, and some have no page map at all.
bool pageMapTellsOwnPages() {
    const auto page = freshPages(1);
    if (!page) return false;
    page.get()[7] = 1;
    const auto entries = pageMapEntries(page.get(), 1);
    return !entries.empty() && ownPage(entries[0]);
}

// Whether this kernel answers a read of a fresh page with the shared zero page, as
// most do, rather than with a page of the process's own: probed on a page of our own.
bool readsMapTheSharedZeroPage() {
    const auto page = freshPages(1);
    if (!page) return false;
    volatile std::uint8_t seen = page.get()[7];
    (void)seen;
    const auto entries = pageMapEntries(page.get(), 1);
    return !entries.empty() && !ownPage(entries[0]);
}

constexpr const char* kNoOwnPages = "the page map does not tell which pages are the process's own";

} // namespace

TEST(PageMapping, PixelsMappedForWritingGetPagesOfTheirOwnAndKeepTheirValues) {
    // Read first, a fresh page is the system's shared zero page, and the write after it
    // copies it; mapped for writing, each page the pixels touch is one of the process's
    // own at once, and no pixel changes.
    if (!pageMapTellsOwnPages()) GTEST_SKIP() << kNoOwnPages;
    const auto pages = freshPages(4);
    ASSERT_TRUE(pages);
    std::uint8_t* bytes = pages.get();
    auto* words = reinterpret_cast<std::uint32_t*>(bytes);
    const std::size_t perPage = pageSize / 4;
    words[perPage + 3] = 0x11223344; // a pixel already written, on the second page
    // From inside the first page to inside the last.
    gxpixel::mapForWriting(words + 5, words + 3 * perPage + 7);
    const auto entries = pageMapEntries(bytes, 4);
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(ownPage(entries[i])) << "page " << i;
    EXPECT_EQ(words[perPage + 3], 0x11223344u);
    words[perPage + 3] = 0; // every other pixel was zero and must still be
    EXPECT_TRUE(std::all_of(bytes, bytes + 4 * pageSize, [](std::uint8_t byte) { return byte == 0; }));
}

TEST(PageMapping, PagesOutsideThePixelsAreLeftAsTheyWere) {
    // A page only read, just past the pixels, stays the shared zero page: the helper maps
    // nothing beyond what it was given. Only a kernel that maps the zero page on a read
    // can show that.
    if (!pageMapTellsOwnPages()) GTEST_SKIP() << kNoOwnPages;
    if (!readsMapTheSharedZeroPage())
        GTEST_SKIP() << "this kernel gives a read of a fresh page a page of the process's own";
    const auto pages = freshPages(2);
    ASSERT_TRUE(pages);
    auto* words = reinterpret_cast<std::uint32_t*>(pages.get());
    const std::size_t perPage = pageSize / 4;
    volatile std::uint32_t seen = words[perPage]; // the second page only read
    (void)seen;
    gxpixel::mapForWriting(words + 5, words + perPage);
    const auto entries = pageMapEntries(pages.get(), 2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(ownPage(entries[0]));
    EXPECT_FALSE(ownPage(entries[1]));
    EXPECT_TRUE(std::all_of(pages.get(), pages.get() + 2 * pageSize, [](std::uint8_t byte) { return byte == 0; }));
}

TEST(PageMapping, TranslucentGradientsFaultEachFreshPageInOnce) {
    // Translucent colours go over what lies below, which is read first: unmapped, each
    // page would fault twice (zero page, then its copy). Upright gradients from top to
    // bottom, painted a row's colour at a time, and slanted ones, a colour per pixel.
    if (!GX_COUNTS_OWN_FAULTS) GTEST_SKIP() << "the sanitizer's shadow memory faults too";
    const GXGradient translucent({GXColor::sRGB(0.9, 0.2, 0.1, 0.5), GXColor::sRGB(0.1, 0.6, 0.9, 0.7)});
    constexpr std::size_t side = 512, rowBytes = side * 4;
    const std::size_t pageCount = side * rowBytes / pageSize;
    for (const bool upright : {true, false}) {
        SCOPED_TRACE(upright ? "top to bottom" : "slanted");
        const auto paint = [&](GXContext& context) {
            context.drawLinearGradient(translucent, {100, 0}, {upright ? 100.0 : 400.0, double(side)}, 3);
        };
        // Once before, so that what a first painting sets up once (its workers, the
        // heap's room) is in place and not counted; the colour table a large slanted
        // painting makes each time is allowed for below.
        auto warm = GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
        ASSERT_TRUE(warm);
        paint(*warm);
        const auto pages = freshPages(pageCount);
        ASSERT_TRUE(pages);
        auto context = GXContext::makeBitmap(pages.get(), side, side, rowBytes, GXColorSpace::sRGB());
        ASSERT_TRUE(context);
        const long before = minorFaults();
        paint(*context);
        const long faults = minorFaults() - before;
        // Each page once, and the painting's own memory: the colour table (a word for
        // each of 65,539 parameters) and a little more, far below twice each page.
        const long tablePages = long(65539 * 4 / pageSize + 1);
        EXPECT_LE(faults, long(pageCount) + tablePages + 32);
        EXPECT_GT(pages.get()[side * rowBytes / 2 + 3], 100); // painted: alpha of about 0.6
    }
}
