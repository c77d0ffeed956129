/*
 * Holds the format records and the lookup that the other format queries rest on. Records are
 * written as compact constant rows, one set for GPU formats and one for the engine's own, and are
 * turned into PixelFormatTraits arrays the first time each set is needed. A lookup splits on bit
 * 31: engine numbers index their array directly, while GPU numbers are found by binary search in a
 * sorted array. A miss in either set ends at one shared default record, so callers always get a
 * valid reference.
 */
#include "color/PixelFormat.h"

#include <algorithm>
#include <array>

namespace QX {

namespace {

// Short names keep each row on one line. Joining them gives an int, which the braces accept for a
// uint8_t field only because the value is a constant that fits. The eight flags already fill the
// byte, so a ninth would need a wider field here and in PixelFormatTraits.
constexpr uint8_t A = pixel_alpha, F = pixel_float, P = pixel_precise, X = pixel_extended, S = pixel_srgb,
                  V = pixel_views, N = pixel_not_native, Y = pixel_planar;

// Sets bit 31, so E(4) is 0x80000004. GPU rows use it as well, to name an engine format as their
// twin: 40 points to E(4), and E(4) points back to 40.
constexpr PixelFormat E(uint32_t n) { return engine_pixel_format(n); }

// Twins must be entered on both sides. pixel_format_from_four_cc reads srgb from the linear
// format's record, while pixel_formats_support_view_copy reads linear from the sRGB one, so a link
// missing on one side would break just one of them. For example, 70 names 71 as srgb, and 71 names
// 70 as linear. Where bytes and planes are both 0, pixel_format_bytes_per_pixel reports 1.
struct Row {
    PixelFormat format;
    uint8_t flags, bytes, planes, family, desktop, filtering;
    uint32_t code;
    PixelFormat srgb, linear, blur, four;
};

// Copies by position, so the order here must match the declaration order in PixelFormatTraits.
// Many neighbouring fields share a type, and swapping two of them would still compile.
constexpr PixelFormatTraits traits(const Row& r) {
    return {r.format,    r.flags, r.bytes, r.planes, r.family, r.desktop,
            r.filtering, r.code,  r.srgb,  r.linear, r.blur,   r.four};
}

// format, flags, bytes, planes, family, desktop level, filtering family, code, sRGB twin,
// linear twin, blur format, four-channel format.
constexpr Row gpu_rows[] = {
    {1, A | V, 1, 0, 0, 0, 2, 0, 0, 0, 80, 80},
    {10, V, 1, 0, 0, 0, 2, 0, 11, 0, 0, 80},
    {11, S | V, 1, 0, 0, 0, 2, 0, 0, 10, 0, 81},
    {20, A | P | V, 2, 0, 0, 0, 3, four_cc("L016"), 0, 0, 0, 110},
    {25, F | V, 2, 0, 0, 0, 7, four_cc("L00h"), 0, 0, 0, 115},
    {30, V, 2, 0, 0, 0, 2, 0, 31, 0, 0, 80},
    {31, S | V, 2, 0, 0, 0, 2, 0, 0, 30, 0, 81},
    {40, V | N, 2, 0, 1, 0, 2, four_cc("L565"), E(4), 0, 0, 80},
    {41, V | N, 2, 0, 1, 0, 2, 0, 0, 0, 0, 80},
    {42, A | V | N, 2, 0, 1, 0, 2, four_cc("4444"), E(6), 0, 0, 80},
    {43, V | N, 2, 0, 1, 0, 2, four_cc("L555"), E(5), 0, 0, 80},
    {55, F | V, 4, 0, 0, 0, 255, 0, 0, 0, 0, 125},
    {60, A | P | V, 4, 0, 0, 0, 3, four_cc("2C16"), 0, 0, 0, 110},
    {65, F | V, 4, 0, 0, 0, 7, four_cc("2C0h"), 0, 0, 0, 115},
    {70, A | V, 4, 0, 0, 0, 2, four_cc("RGBA"), 71, 0, 0, 0},
    {71, A | S | V, 4, 0, 0, 0, 2, four_cc("RGBA"), 0, 70, 0, 0},
    {80, A | V, 4, 0, 0, 0, 2, four_cc("BGRA"), 81, 0, 0, 0},
    {81, A | S | V, 4, 0, 0, 0, 2, four_cc("BGRA"), 0, 80, 0, 0},
    {90, A | P | V, 4, 0, 0, 0, 2, four_cc("R10k"), 586, 0, 0, 115},
    {92, F | V, 4, 0, 0, 0, 255, 0, 0, 0, 0, 115},
    {93, F | V, 4, 0, 0, 0, 255, 0, 0, 0, 0, 115},
    {94, A | P | V, 4, 0, 0, 0, 2, four_cc("l10r"), 628, 0, 0, 115},
    {105, F | V, 8, 0, 0, 0, 255, 0, 0, 0, 0, 125},
    {110, A | P | V, 8, 0, 0, 0, 3, four_cc("l64r"), 0, 0, 0, 0},
    {115, A | F | V, 8, 0, 0, 0, 7, four_cc("RGhA"), 0, 0, 0, 0},
    {125, A | F | V, 16, 0, 0, 0, 255, four_cc("RGfA"), 0, 0, 0, 0},
    // Block-compressed formats of the desktop family.
    {130, A | V, 0, 0, 0, 1, 2, 0, 131, 0, 80, 80},
    {131, A | S | V, 0, 0, 0, 1, 2, 0, 0, 130, 81, 81},
    {132, A | V, 0, 0, 0, 1, 2, 0, 133, 0, 80, 80},
    {133, A | S | V, 0, 0, 0, 1, 2, 0, 0, 132, 81, 81},
    {134, A | V, 0, 0, 0, 1, 2, 0, 135, 0, 80, 80},
    {135, A | S | V, 0, 0, 0, 1, 2, 0, 0, 134, 81, 81},
    {140, V, 0, 0, 0, 1, 2, 0, 0, 0, 0, 80},
    {142, V, 0, 0, 0, 1, 2, 0, 0, 0, 0, 80},
    {150, F | V, 0, 0, 0, 1, 2, 0, 0, 0, 0, 115},
    {151, F | V, 0, 0, 0, 1, 2, 0, 0, 0, 0, 115},
    {152, A | V, 0, 0, 0, 1, 2, 0, 153, 0, 80, 80},
    {153, A | S | V, 0, 0, 0, 1, 2, 0, 0, 152, 81, 81},
    // Block-compressed formats of the first mobile family.
    {170, P | V, 0, 0, 1, 0, 2, 0, 0, 0, 0, 80},
    {174, P | V, 0, 0, 1, 0, 2, 0, 0, 0, 0, 80},
    {178, A | V, 0, 0, 1, 0, 2, 0, 179, 0, 80, 80},
    {179, A | S | V, 0, 0, 1, 0, 2, 0, 0, 178, 81, 81},
    {180, V, 0, 0, 1, 0, 2, 0, 181, 0, 80, 80},
    {181, S | V, 0, 0, 1, 0, 2, 0, 0, 180, 81, 81},
    {182, A | V, 0, 0, 1, 0, 2, 0, 183, 0, 80, 80},
    {183, A | S | V, 0, 0, 1, 0, 2, 0, 0, 182, 81, 81},
#define QX_ADAPTIVE_SRGB(n) \
    { n, A | S | V, 0, 0, 2, 0, 2, 0, 0, n + 18, 0, 81 }
    QX_ADAPTIVE_SRGB(185),
    QX_ADAPTIVE_SRGB(186),
    QX_ADAPTIVE_SRGB(187),
    QX_ADAPTIVE_SRGB(188),
    QX_ADAPTIVE_SRGB(189),
    QX_ADAPTIVE_SRGB(190),
    QX_ADAPTIVE_SRGB(191),
    QX_ADAPTIVE_SRGB(192),
    QX_ADAPTIVE_SRGB(193),
    QX_ADAPTIVE_SRGB(194),
    QX_ADAPTIVE_SRGB(195),
    QX_ADAPTIVE_SRGB(196),
    QX_ADAPTIVE_SRGB(197),
    QX_ADAPTIVE_SRGB(198),
    QX_ADAPTIVE_SRGB(199),
    QX_ADAPTIVE_SRGB(200),
#undef QX_ADAPTIVE_SRGB
#define QX_ADAPTIVE(n) \
    { n, A | V, 0, 0, 2, 0, 2, 0, n - 18, 0, 80, 80 }
    QX_ADAPTIVE(203),
    QX_ADAPTIVE(204),
    QX_ADAPTIVE(205),
    QX_ADAPTIVE(206),
    QX_ADAPTIVE(207),
    QX_ADAPTIVE(208),
    QX_ADAPTIVE(209),
    QX_ADAPTIVE(210),
    QX_ADAPTIVE(211),
    QX_ADAPTIVE(212),
    QX_ADAPTIVE(213),
    QX_ADAPTIVE(214),
    QX_ADAPTIVE(215),
    QX_ADAPTIVE(216),
    QX_ADAPTIVE(217),
    QX_ADAPTIVE(218),
#undef QX_ADAPTIVE
#define QX_ADAPTIVE_HDR(n) \
    { n, A | V, 0, 0, 2, 0, 2, 0, 0, 0, 80, 80 }
    QX_ADAPTIVE_HDR(221),
    QX_ADAPTIVE_HDR(222),
    QX_ADAPTIVE_HDR(223),
    QX_ADAPTIVE_HDR(224),
    QX_ADAPTIVE_HDR(225),
    QX_ADAPTIVE_HDR(226),
    QX_ADAPTIVE_HDR(227),
    QX_ADAPTIVE_HDR(228),
    QX_ADAPTIVE_HDR(229),
    QX_ADAPTIVE_HDR(230),
    QX_ADAPTIVE_HDR(231),
    QX_ADAPTIVE_HDR(232),
    QX_ADAPTIVE_HDR(233),
    QX_ADAPTIVE_HDR(234),
    QX_ADAPTIVE_HDR(235),
    QX_ADAPTIVE_HDR(236),
#undef QX_ADAPTIVE_HDR
    {240, V, 0, 0, 0, 0, 255, four_cc("yuvf"), 0, 0, 80, 80},
    {241, V, 0, 0, 0, 0, 255, four_cc("2vuy"), 0, 0, 80, 80},
    // Video formats.
    {500, Y, 0, 2, 3, 0, 3, four_cc("420f"), 520, 0, 554, 80},
    {501, 0, 0, 2, 3, 0, 3, four_cc("yuvf"), 521, 0, 554, 80},
    {502, Y, 0, 2, 3, 0, 3, four_cc("422f"), 522, 0, 554, 80},
    {503, Y, 0, 3, 3, 0, 3, four_cc("444f"), 523, 0, 554, 80},
    {504, P, 0, 0, 3, 0, 3, four_cc("xf4p"), 524, 0, 554, 552},
    {505, P | Y, 0, 0, 3, 0, 3, four_cc("xf20"), 525, 0, 554, 552},
    {506, P | Y, 0, 0, 3, 0, 3, four_cc("xf22"), 526, 0, 554, 552},
    {507, P | Y, 0, 0, 3, 0, 3, four_cc("xf44"), 527, 0, 554, 552},
    {508, P | Y, 0, 0, 3, 0, 3, four_cc("pf20"), 528, 0, 554, 552},
    {509, P | Y, 0, 0, 3, 0, 3, four_cc("pf22"), 529, 0, 554, 552},
    {510, P | Y, 0, 0, 3, 0, 3, four_cc("pf44"), 530, 0, 554, 552},
    {520, Y | S, 0, 2, 3, 0, 3, four_cc("420f"), 0, 500, 555, 81},
    {521, S, 0, 2, 3, 0, 3, four_cc("yuvf"), 0, 501, 555, 81},
    {522, Y | S, 0, 2, 3, 0, 3, four_cc("422f"), 0, 502, 555, 81},
    {523, Y | S, 0, 3, 3, 0, 3, four_cc("444f"), 0, 503, 555, 81},
    {524, P | S, 0, 0, 3, 0, 3, four_cc("xf4p"), 0, 504, 555, 553},
    {525, P | Y | S, 0, 0, 3, 0, 3, four_cc("xf20"), 0, 505, 555, 553},
    {526, P | Y | S, 0, 0, 3, 0, 3, four_cc("xf22"), 0, 506, 555, 553},
    {527, P | Y | S, 0, 0, 3, 0, 3, four_cc("xf44"), 0, 507, 555, 553},
    {528, P | Y | S, 0, 0, 3, 0, 3, four_cc("pf20"), 0, 508, 555, 553},
    {529, P | Y | S, 0, 0, 3, 0, 3, four_cc("pf22"), 0, 509, 555, 553},
    {530, P | Y | S, 0, 0, 3, 0, 3, four_cc("pf44"), 0, 510, 555, 553},
    {540, Y, 0, 2, 3, 0, 3, 0, 0, 0, 554, 80},
    {541, Y, 0, 2, 3, 0, 3, 0, 0, 0, 554, 80},
    {542, Y, 0, 3, 3, 0, 3, four_cc("_RB4"), 0, 0, 554, 80},
    {543, P | Y, 0, 0, 3, 0, 3, 0, 0, 0, 554, 80},
    {544, P | Y, 0, 0, 3, 0, 3, 0, 0, 0, 554, 80},
    {545, P | Y, 0, 0, 3, 0, 3, 0, 0, 0, 554, 80},
    {546, P | Y, 0, 0, 3, 0, 3, 0, 0, 0, 554, 80},
    {547, P | Y, 0, 0, 3, 0, 3, 0, 0, 0, 554, 80},
    {548, P | Y, 0, 0, 3, 0, 3, 0, 0, 0, 554, 80},
    // Extended-range 10-bit formats.
    {550, A | P | X | V | Y, 0, 5, 3, 0, 3, four_cc("b3a8"), 551, 0, 552, 0},
    {551, A | P | X | S | V | Y, 0, 5, 3, 0, 3, four_cc("b3a8"), 0, 550, 553, 0},
    {552, A | P | X | V, 8, 0, 3, 0, 3, four_cc("w40a"), 553, 0, 0, 0},
    {553, A | P | X | S | V, 8, 0, 3, 0, 3, four_cc("w40a"), 0, 552, 0, 0},
    {554, P | X | V, 4, 0, 3, 0, 3, four_cc("w30r"), 555, 0, 0, 552},
    {555, P | X | S | V, 4, 0, 3, 0, 3, four_cc("w30r"), 0, 554, 0, 553},
    {570, P | V | Y, 0, 0, 6, 0, 6, 0, 0, 0, 115, 115},
    {571, P | V | Y, 0, 0, 6, 0, 6, 0, 0, 0, 115, 115},
    {572, P | V | Y, 0, 0, 6, 0, 6, 0, 0, 0, 115, 115},
    {580, P | V | Y, 0, 0, 7, 0, 7, 0, 0, 0, 115, 115},
    {581, P | V | Y, 0, 0, 7, 0, 7, 0, 0, 0, 115, 115},
    {582, P | V | Y, 0, 0, 7, 0, 7, 0, 0, 0, 115, 115},
    {586, A | P | S | V, 4, 0, 0, 0, 2, four_cc("R10k"), 0, 90, 0, 115},
    {628, A | P | S | V, 4, 0, 0, 0, 2, four_cc("l10r"), 0, 94, 0, 115},
};

// The same count sizes the array in sorted_gpu_traits, whose loop reads that many rows. Adding or
// removing a row means changing both numbers, and this check stops the build if the rows no longer
// match.
static_assert(std::size(gpu_rows) == 141);

// The answer for numbers without a record. Its format of 0 lets a caller that asked for a nonzero
// number notice the miss, as pixel_format_name does. It has no twins and no sizes, yet it does
// carry the alpha and view flags, so those flags alone do not show that a format is known.
constexpr PixelFormatTraits default_traits{0, A | V, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0};

// The position is the key: row n must describe E(n), because the lookup indexes without comparing
// the format. Retired numbers therefore keep their rows, or those after them would shift. The
// count of 20 is repeated in engine_traits, in pixel_format_traits and in the name list of
// pixel_format_name.
constexpr Row engine_rows[20] = {
    {E(0), A | V, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0},
    {E(1), V | N, 3, 0, 0, 0, 255, 0, E(2), 0, 0, 80},
    {E(2), S | V | N, 3, 0, 0, 0, 255, 0, 0, E(1), 0, 81},
    {E(3), F | V | N, 6, 0, 0, 0, 255, 0, 0, 0, 0, 115},
    {E(4), S | V | N, 2, 0, 0, 0, 255, four_cc("L565"), 0, 40, 0, 81},
    {E(5), A | S | V | N, 2, 0, 0, 0, 255, four_cc("L555"), 0, 43, 0, 81},
    {E(6), A | S | V | N, 2, 0, 0, 0, 255, four_cc("4444"), 0, 42, 0, 81},
    {E(7), A | V, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0},
    {E(8), A | V, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0},
    {E(9), A | V, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0},
    {E(10), A | V, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0},
    {E(11), A | V, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0},
    {E(12), A | V, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0},
    {E(13), A | F | X | V | N, 8, 0, 0, 0, 7, four_cc("l64r"), 0, 0, 0, 115},
    {E(14), V | N, 1, 0, 0, 0, 255, four_cc("L008"), E(15), 0, 0, 80},
    {E(15), S | V | N, 1, 0, 0, 0, 255, four_cc("L008"), 0, E(14), 0, 81},
    {E(16), A | V | N, 2, 0, 0, 0, 255, four_cc("LA08"), E(17), 0, 0, 80},
    {E(17), A | S | V | N, 2, 0, 0, 0, 255, four_cc("LA08"), 0, E(16), 0, 81},
    {E(18), F | V | N, 2, 0, 0, 0, 255, four_cc("L00h"), 0, 0, 0, 115},
    {E(19), A | F | V | N, 4, 0, 0, 0, 255, four_cc("2C0h"), 0, 0, 0, 115},
};

// Built once, on the first call; the language makes that initialization safe across threads, and
// the array is constant afterwards.
const std::array<PixelFormatTraits, 141>& sorted_gpu_traits() {
    static const auto table = [] {
        std::array<PixelFormatTraits, 141> sorted{};
        for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = traits(gpu_rows[i]);
        // The binary search in pixel_format_traits depends on this order, so new rows may be
        // written anywhere in gpu_rows. Each number should appear only once, since the search
        // returns a single record and the sort does not keep equal ones in their written order.
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.format < b.format; });
        return sorted;
    }();
    return table;
}

const std::array<PixelFormatTraits, 20>& engine_traits() {
    // The rows are copied first and the unused slots then overwritten. As a result, a lookup of
    // E(7) returns a record whose format is 0 rather than E(7).
    static const auto table = [] {
        std::array<PixelFormatTraits, 20> built{};
        for (size_t i = 0; i < built.size(); ++i) built[i] = traits(engine_rows[i]);
        // Slot 0 and the retired slots hold the default record.
        for (size_t i : {0, 7, 8, 9, 10, 11, 12}) built[i] = default_traits;
        return built;
    }();
    return table;
}

} // namespace

// The span points at the static array, so it stays valid and can be kept by the caller.
std::span<const PixelFormatTraits> gpu_pixel_format_table() { return sorted_gpu_traits(); }

// The returned reference is to static data and can be held. For example, 0x80000004 has bit 31 set
// and reads slot 4 directly, while 0x80000019 leaves 25, which is past the last slot and gives the
// default record.
const PixelFormatTraits& pixel_format_traits(PixelFormat format) {
    if (format & engine_pixel_format_bit) {
        const uint32_t n = engine_pixel_format_number(format);
        return n < 20 ? engine_traits()[n] : default_traits;
    }
    const auto& table = sorted_gpu_traits();
    const auto found = std::lower_bound(table.begin(), table.end(), format,
                                        [](const PixelFormatTraits& t, PixelFormat f) { return t.format < f; });
    // The search stops at the first record not below the number, which need not be a match: 82
    // lands on 90 and so gives the default. A number above 628 lands on the end, which must be
    // ruled out before the record is read.
    return found != table.end() && found->format == format ? *found : default_traits;
}

} // namespace QX
