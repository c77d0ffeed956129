/*
 * Checks the lookups that turn a pixel format number into its properties, a four-character surface
 * code into a format, and a format with a size into a memory layout. The tests hold literal
 * expected values, so a changed table entry fails here until its row is changed too. They also
 * check one lookup against another: twins must name each other, and each surface code accepted for
 * the highest family tested must map to a format. The tests share no state, but the process-wide
 * list of surface codes is expected to be the base one, which holds only where no GPU device
 * exists.
 */
#include "color/HostSurface.h"
#include "color/PixelFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using namespace QX;

namespace {

// Lets a row mix the engine's own format numbers with plain ones: both are PixelFormat values and
// go through the same lookups.
constexpr PixelFormat engine_format(uint32_t n) { return engine_pixel_format(n); }

// Unpacks a code with its first character in the top byte, so 0x42475241 reads "BGRA". The braces
// build a string of exactly four characters, even if one of them is zero.
std::string code_text(uint32_t code) { return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)}; }

} // namespace

TEST(PixelFormats, TheGpuTableHoldsItsKeysSorted) {
    const auto table = gpu_pixel_format_table();
    ASSERT_EQ(table.size(), 141u);
    // The comparison is strict, so equal neighbours would still count as sorted. The set built
    // below rules those out: it holds 141 keys only if no format repeats.
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](auto& a, auto& b) { return a.format < b.format; }));
    std::set<PixelFormat> keys;
    for (const auto& t : table) keys.insert(t.format);
    EXPECT_EQ(keys.size(), 141u);
    for (PixelFormat key : {1u, 43u, 153u, 185u, 200u, 203u, 236u, 241u, 510u, 530u, 548u, 555u, 582u, 586u, 628u}) {
        EXPECT_TRUE(keys.count(key)) << key;
    }
    // Gaps between keys as well as near their ends, so a lookup that settles for the nearest key
    // would be told apart from one that needs an exact match.
    for (PixelFormat missing : {2u, 184u, 201u, 219u, 237u, 549u, 600u}) EXPECT_FALSE(keys.count(missing)) << missing;
    // Every twin points back.
    for (const auto& t : table) {
        // Zero means no twin. For a format that has one, the twin's own record must lead back: 80
        // names 81 as its sRGB twin, so 81 must name 80 as its linear one.
        if (t.srgb_twin) {
            EXPECT_EQ(pixel_format_traits(t.srgb_twin).linear_twin, t.format) << t.format;
        }
        if (t.linear_twin) {
            EXPECT_EQ(pixel_format_traits(t.linear_twin).srgb_twin, t.format) << t.format;
        }
    }
}

TEST(PixelFormats, TellingRecords) {
    // Rows are filled by position, so the field order here must match the columns below. A null
    // code stands for a record whose four_cc is 0, and a 0 in the last four columns means the
    // record names no such format.
    struct Case {
        PixelFormat format;
        uint8_t flags, bytes, planes, family, desktop, filtering;
        const char* code;
        PixelFormat srgb, linear, blur, four;
    };
    // One-letter names keep each row of the table on one line; they are combined with | into the
    // exact flag set of a record.
    constexpr uint8_t A = pixel_alpha, F = pixel_float, P = pixel_precise, X = pixel_extended, S = pixel_srgb,
                      V = pixel_views, N = pixel_not_native, Y = pixel_planar;
    const Case cases[] = {
        {1, A | V, 1, 0, 0, 0, 2, nullptr, 0, 0, 80, 80},
        {20, A | P | V, 2, 0, 0, 0, 3, "L016", 0, 0, 0, 110},
        {41, V | N, 2, 0, 1, 0, 2, nullptr, 0, 0, 0, 80},
        {43, V | N, 2, 0, 1, 0, 2, "L555", engine_format(5), 0, 0, 80},
        {80, A | V, 4, 0, 0, 0, 2, "BGRA", 81, 0, 0, 0},
        {94, A | P | V, 4, 0, 0, 0, 2, "l10r", 628, 0, 0, 115},
        {125, A | F | V, 16, 0, 0, 0, 255, "RGfA", 0, 0, 0, 0},
        {131, A | S | V, 0, 0, 0, 1, 2, nullptr, 0, 130, 81, 81},
        {203, A | V, 0, 0, 2, 0, 2, nullptr, 185, 0, 80, 80},
        {500, Y, 0, 2, 3, 0, 3, "420f", 520, 0, 554, 80},
        {503, Y, 0, 3, 3, 0, 3, "444f", 523, 0, 554, 80},
        {524, P | S, 0, 0, 3, 0, 3, "xf4p", 0, 504, 555, 553},
        {550, A | P | X | V | Y, 0, 5, 3, 0, 3, "b3a8", 551, 0, 552, 0},
        {554, P | X | V, 4, 0, 3, 0, 3, "w30r", 555, 0, 0, 552},
        {580, P | V | Y, 0, 0, 7, 0, 7, nullptr, 0, 0, 115, 115},
        {engine_format(1), V | N, 3, 0, 0, 0, 255, nullptr, engine_format(2), 0, 0, 80},
        {engine_format(13), A | F | X | V | N, 8, 0, 0, 0, 7, "l64r", 0, 0, 0, 115},
        {engine_format(17), A | S | V | N, 2, 0, 0, 0, 255, "LA08", 0, engine_format(16), 0, 81},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto& t = pixel_format_traits(c.format);
        EXPECT_EQ(t.format, c.format);
        // Compared as a whole, so a flag too many fails just like a missing one.
        EXPECT_EQ(t.flags, c.flags);
        EXPECT_EQ(t.bytes_per_pixel, c.bytes);
        EXPECT_EQ(t.bytes_per_pixel_all_planes, c.planes);
        EXPECT_EQ(t.least_gpu_family, c.family);
        EXPECT_EQ(t.least_desktop_family_level, c.desktop);
        EXPECT_EQ(t.least_filtering_family, c.filtering);
        // four_cc takes a reference to an array of five characters, four and the terminator, while
        // the table holds plain pointers; hence the cast. It is valid only while each code in the
        // table is a literal of exactly four characters.
        EXPECT_EQ(t.four_cc, c.code ? four_cc(*reinterpret_cast<const char(*)[5]>(c.code)) : 0u);
        EXPECT_EQ(t.srgb_twin, c.srgb);
        EXPECT_EQ(t.linear_twin, c.linear);
        EXPECT_EQ(t.blur_format, c.blur);
        EXPECT_EQ(t.four_channel_format, c.four);
    }
}

TEST(PixelFormats, DefaultsNamesSizesAndViews) {
    // Numbers without a record, whether in a gap (2), past the end (9999) or in the engine's own
    // range, share one default record instead of failing, so callers never need to test for a
    // missing one.
    for (PixelFormat unknown : {engine_format(7), engine_format(20), engine_format(0), 2u, 9999u}) {
        const auto& t = pixel_format_traits(unknown);
        EXPECT_EQ(t.flags, pixel_alpha | pixel_views) << unknown;
        EXPECT_EQ(t.least_filtering_family, 255);
        EXPECT_EQ(pixel_format_bytes_per_pixel(unknown), 1u);
    }
    // Engine numbers 7 and 20 get the same default record but different names, so the name cannot
    // be derived from the record alone.
    EXPECT_STREQ(pixel_format_name(engine_format(7)), "<obsolete>");
    EXPECT_STREQ(pixel_format_name(engine_format(20)), "<unknown>");
    EXPECT_STREQ(pixel_format_name(engine_format(13)), "RGBA16Unorm_Float16");
    EXPECT_STREQ(pixel_format_name(80), "BGRA8Unorm");
    EXPECT_STREQ(pixel_format_name(9999), "<unknown>");

    // The record of 500 has 0 bytes per pixel and 2 over all planes, and the function returns the
    // 2; 550 gives its 5 in the same way. 130 has neither to offer and still reports 1, not 0.
    EXPECT_EQ(pixel_format_bytes_per_pixel(500), 2u);
    EXPECT_EQ(pixel_format_bytes_per_pixel(130), 1u);
    EXPECT_EQ(pixel_format_bytes_per_pixel(115), 8u);
    EXPECT_EQ(pixel_format_bytes_per_pixel(550), 5u);

    EXPECT_TRUE(pixel_formats_support_view_copy(81, 80));
    EXPECT_TRUE(pixel_formats_support_view_copy(80, 81));
    EXPECT_FALSE(pixel_formats_support_view_copy(80, 70));
    EXPECT_FALSE(pixel_formats_support_view_copy(520, 500)); // 520 lacks views
    // The record of 500 has no views flag either, yet a format can be copied to itself: equality
    // is enough.
    EXPECT_TRUE(pixel_formats_support_view_copy(500, 500));

    struct Depth {
        PixelFormat format;
        uint8_t component, depth;
    };
    // The two results are separate scales: 94 needs component 2 but depth 1, while 554 needs 3 of
    // both. Format 20 lands on the same pair as 94 although it has 2 bytes per pixel, not 4.
    for (const Depth& d : {Depth{80, 1, 0}, Depth{94, 2, 1}, Depth{554, 3, 3}, Depth{115, 5, 5},
                           Depth{engine_format(13), 5, 5}, Depth{125, 5, 5}, Depth{20, 2, 1}}) {
        EXPECT_EQ(pixel_format_required_component(d.format), d.component) << d.format;
        EXPECT_EQ(pixel_format_required_depth(d.format), d.depth) << d.format;
    }
    EXPECT_EQ(depth_stencil_pixel_format(DepthStencilFormat::stencil), 253u);
    EXPECT_EQ(depth_stencil_pixel_format(DepthStencilFormat::depth), 252u);
    EXPECT_EQ(depth_stencil_pixel_format(DepthStencilFormat::depth_stencil), 260u);
    // A value outside the three formats above yields 0, which is no format, rather than one of
    // theirs.
    EXPECT_EQ(depth_stencil_pixel_format(static_cast<DepthStencilFormat>(7)), 0u);
    EXPECT_TRUE(depth_stencil_format_has_depth(DepthStencilFormat::depth_stencil));
    EXPECT_FALSE(depth_stencil_format_has_depth(DepthStencilFormat::stencil));
    EXPECT_TRUE(depth_stencil_format_has_stencil(DepthStencilFormat::stencil));
    EXPECT_FALSE(depth_stencil_format_has_stencil(DepthStencilFormat::depth));
}

TEST(PixelFormats, FourCharacterCodes) {
    // The code and flags go in; the other four fields are what must come out. A format of 0 means
    // the code is refused under those flags, and the remaining outputs are still checked then.
    struct Case {
        const char* code;
        uint32_t flags;
        PixelFormat format;
        bool opaque;
        uint8_t space;
        PixelSwizzle swizzle;
    };
    // Rows with the same code differ in few flags, to show what each one changes. BGRA with 0x021
    // is refused, but adding 0x008 gives 81 with swizzle 1. L008 gives 10 with 0x008 and 1 once
    // 0x010 is added; for L00h the same bit keeps format 25 and changes the swizzle from 3 to 2.
    // Among the rows that find a format, the space is 0x01 exactly where bit 0x001 is set.
    const Case cases[] = {
        {"BGRA", 0x021, 0, false, 0x11, 0},  {"BGRA", 0x029, 81, true, 0x01, 1},  {"BGRA", 0x008, 80, false, 0x11, 0},
        {"/BGA", 0x000, 80, false, 0x11, 0}, {"L008", 0x018, 1, true, 0x11, 0},   {"L008", 0x008, 10, true, 0x11, 3},
        {"L008", 0x069, 11, true, 0x01, 3},  {"L008", 0x000, 0, true, 0x11, 0},   {"420f", 0x000, 0, true, 0x11, 0},
        {"420f", 0x023, 520, true, 0x01, 0}, {"[8f2", 0x002, 502, true, 0x11, 0}, {"-8v4", 0x002, 503, true, 0x11, 0},
        {"L00h", 0x008, 25, true, 0x11, 3},  {"L00h", 0x018, 25, true, 0x11, 2},  {"L00h", 0x000, 0, true, 0x11, 3},
        {"LA08", 0x028, 30, true, 0x11, 3},  {"2C16", 0x008, 60, false, 0x11, 4}, {"w40a", 0x000, 0, false, 0x11, 0},
        {"w40a", 0x025, 0, false, 0x11, 0}, // opaque wanted, no swizzle to hide alpha
        {"w40a", 0x02D, 553, true, 0x01, 1}, {"&w3r", 0x004, 554, true, 0x11, 0}, {"RGhA", 0x000, 115, false, 0x11, 0},
        {"R10k", 0x021, 0, false, 0x11, 0},  {"_RB4", 0x002, 542, true, 0x11, 0}, {"pf22", 0x002, 509, true, 0x11, 0},
        {"tf44", 0x080, 572, true, 0x11, 0}, {"tf44", 0x100, 0, true, 0x11, 0},   {"-tv2", 0x100, 581, true, 0x11, 0},
        {"yuvs", 0x000, 240, true, 0x11, 0}, {"zzzz", 0x1FF, 0, true, 0x11, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " flags " + std::to_string(c.flags));
        bool opaque = false;
        // Neither 0x00 here nor 99 below is expected by any row, so a call that left these outputs
        // unwritten would fail, even where it returns format 0.
        ColorSpace space(0x00);
        PixelSwizzle swizzle = 99;
        const uint32_t code = four_cc(*reinterpret_cast<const char(*)[5]>(c.code));
        EXPECT_EQ(pixel_format_from_four_cc(code, c.flags, &opaque, &space, &swizzle), c.format);
        EXPECT_EQ(opaque, c.opaque);
        EXPECT_EQ(space.value, c.space);
        EXPECT_EQ(swizzle, c.swizzle);
    }
}

TEST(PixelFormats, AcceptedSurfaceCodesByFamily) {
    const auto base = xsurface_pixel_formats_for_family(0);
    const auto family3 = xsurface_pixel_formats_for_family(3);
    const auto family6 = xsurface_pixel_formats_for_family(7);
    EXPECT_EQ(base.size(), 20u);
    // Written as the sizes of the groups that make up the list, 115 codes in all. The next list
    // has 42 more, 157, placed right after the first 83, which is why its index 83 is the first
    // code checked there.
    EXPECT_EQ(family3.size(), 83u + 6u + 20u + 6u);
    EXPECT_EQ(family6.size(), 83u + 42u + 6u + 20u + 6u);
    EXPECT_EQ(code_text(family3[0]), "420v");
    EXPECT_EQ(code_text(family3[1]), "&8v0");
    EXPECT_EQ(code_text(family3[6]), "420f");
    EXPECT_EQ(code_text(family3[36]), "yuvs");
    EXPECT_EQ(code_text(family3[39]), "x420");
    EXPECT_EQ(code_text(family3[40]), "[xv0");
    EXPECT_EQ(code_text(family3[53]), "p420");
    EXPECT_EQ(code_text(family3[58]), "pf20");
    EXPECT_EQ(code_text(family3.back()), "&RhA");
    EXPECT_EQ(code_text(family6[83]), "tv20");
    EXPECT_EQ(code_text(family6[84]), "[tv0");
    EXPECT_EQ(code_text(family6[95]), "ptv0");
    EXPECT_EQ(code_text(base[0]), "L555");
    // Every accepted code maps to a format with every capability on.
    for (uint32_t code : family6) {
        // The three outputs are optional, so null is passed where only the format matters. The
        // mask 0x1DE leaves out bits 0x001 and 0x020.
        EXPECT_NE(pixel_format_from_four_cc(code, 0x1DE, nullptr, nullptr, nullptr), 0u) << code_text(code);
    }
    // A set drops repeats, so equal sizes mean no code is listed twice.
    EXPECT_EQ(std::set<uint32_t>(family6.begin(), family6.end()).size(), family6.size());
    // Without a GPU device the process-wide list is the base one.
    EXPECT_EQ(xsurface_pixel_formats().size(), 20u);
}

TEST(HostSurfaces, PlaneLayouts) {
    struct Case {
        PixelFormat format;
        uint32_t width, height;
        uint32_t plane_count;
        uint32_t plane0_width, plane0_height, plane0_bytes;
        uint32_t plane1_width, plane1_height, plane1_bytes;
    };
    // Odd sizes show the rounding. For 500 the second plane halves both sides upwards, 101 x 51 to
    // 51 x 26; for 522 only the width is halved, giving 51 x 51. The second planes of 542 and 551
    // keep the full size and differ from the first only in bytes per element.
    const Case cases[] = {
        {500, 101, 51, 2, 101, 51, 1, 51, 26, 2},
        {522, 101, 51, 2, 101, 51, 1, 51, 51, 2},
        {542, 64, 32, 2, 64, 32, 1, 64, 32, 2},
        {551, 30, 20, 2, 30, 20, 4, 30, 20, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto layout = surface_layout(c.format, c.width, c.height, 0);
        // The layout is optional and is dereferenced right below, so the test has to stop here
        // when there is none.
        ASSERT_TRUE(layout);
        ASSERT_EQ(layout->plane_count, c.plane_count);
        const auto& p0 = layout->planes[0];
        const auto& p1 = layout->planes[1];
        EXPECT_EQ(p0.width, c.plane0_width);
        EXPECT_EQ(p0.height, c.plane0_height);
        EXPECT_EQ(p0.bytes_per_element, c.plane0_bytes);
        EXPECT_EQ(p1.width, c.plane1_width);
        EXPECT_EQ(p1.height, c.plane1_height);
        EXPECT_EQ(p1.bytes_per_element, c.plane1_bytes);
        EXPECT_EQ(p0.bytes_per_row % surface_row_alignment, 0u);
        EXPECT_GE(p0.bytes_per_row, uint64_t(p0.width) * p0.bytes_per_element);
        EXPECT_EQ(p0.size % surface_size_alignment, 0u);
        // The second plane starts where the padded first one ends, with no gap, so the allocation
        // is just the sum of both sizes.
        EXPECT_EQ(p1.offset, p0.size);
        EXPECT_EQ(layout->allocation_size, p0.size + p1.size);
    }
    const auto rgb = surface_layout(engine_format(1), 10, 10, 0);
    ASSERT_TRUE(rgb);
    // A pixel of 3 bytes is stored as three elements of one byte, so the row is 10 x 3 = 30 bytes
    // before alignment.
    EXPECT_EQ(rgb->bytes_per_element, 1u);
    EXPECT_EQ(rgb->bytes_per_row, 64u); // 30 bytes, aligned
    // 100 pixels of 6 bytes make 600, rounded up to the next multiple of 64.
    EXPECT_EQ(surface_layout(engine_format(3), 100, 1, 0)->bytes_per_row, 640u);
    // The alpha-only flag changes the code format 10 is given to A008. Format 80 has no such code
    // and gets 0, though without the flag it is BGRA.
    EXPECT_EQ(surface_layout(10, 4, 4, surface_alpha_only)->four_cc, four_cc("A008"));
    EXPECT_EQ(surface_layout(80, 4, 4, surface_alpha_only)->four_cc, 0u);
    EXPECT_EQ(surface_layout(80, 4, 4, 0)->four_cc, four_cc("BGRA"));
    // No bytes per pixel, or sizes beyond 64 bits: no surface.
    EXPECT_FALSE(surface_layout(130, 4, 4, 0));
    // At 16 bytes a pixel, nearly 2^32 by 2^32 pixels come to about 2^68 bytes.
    EXPECT_FALSE(surface_layout(125, 0xFFFFFFFF, 0xFFFFFFFF, 0));
    // Three elements a pixel make 0x120000000 in a row, more than 32 bits can hold, although the
    // total size is far below 64 bits.
    EXPECT_FALSE(surface_layout(engine_format(1), 0x60000000, 4, 0));

    HostSurface* surface = create_xsurface(500, 16, 16, 0);
    ASSERT_NE(surface, nullptr);
    // Writing through the plane's address and reading through the base plus its offset shows that
    // both reach the same memory.
    surface->plane_address(1)[0] = 7;
    EXPECT_EQ(surface->base_address()[surface->layout().planes[1].offset], 7);
    // The creator gives up its surface here; the pointer must not be used afterwards.
    surface->release();
    // Creation fails with null for a format that has no layout, so there is nothing to release.
    EXPECT_EQ(create_xsurface(130, 16, 16, 0), nullptr);
}
