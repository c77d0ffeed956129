/*
 * Answers questions about pixel formats from the records that pixel_format_traits returns, and
 * translates four-character surface codes into GPU formats. A code is first matched to a row of
 * provisional results, which the caller's flags may then reject, adjust for opaque use or switch
 * to an sRGB twin. The lists of surface codes are built on demand, one per range of GPU families,
 * behind a mutex; they are kept in static storage and not changed once filled, so the spans handed
 * out stay usable. The depth and stencil helpers at the end are plain mappings with no shared
 * state.
 */
#include "color/PixelFormat.h"

#include "base/DefaultDevice.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace QX {

// The total over all planes wins when the record has one, so 550 gives 5 although its
// bytes_per_pixel is 0. Otherwise bytes_per_pixel is used, raised to at least 1: block-compressed
// formats such as 130, and numbers the table does not hold, have 0 in both fields and give 1. A
// result of 1 is therefore no proof of a one-byte format.
uint32_t pixel_format_bytes_per_pixel(PixelFormat format) {
    const auto& t = pixel_format_traits(format);
    return t.bytes_per_pixel_all_planes != 0 ? t.bytes_per_pixel_all_planes : std::max<uint32_t>(t.bytes_per_pixel, 1);
}

// Equal formats pass at once, even ones the table does not hold. Any other pair must be an sRGB
// format and its linear twin.
bool pixel_formats_support_view_copy(PixelFormat a, PixelFormat b) {
    if (a == b) return true;
    auto twins = [](PixelFormat srgb, PixelFormat other) {
        const auto& t = pixel_format_traits(srgb);
        return (t.flags & pixel_srgb) && (t.flags & pixel_views) && t.linear_twin == other;
    };
    // Tried both ways round because the link is read from the sRGB record. 70 and 71 pass in
    // either order; 500 and 520 fail although they are twins, since 520 lacks pixel_views.
    return twins(a, b) || twins(b, a);
}

// The order of the tests ranks the flags, and the first hit decides. 552 is both precise and
// extended and gives 3, 90 is only precise and gives 2, 80 gives 1. Engine format 13 is float and
// extended, and gives 5 because float is tested first.
uint8_t pixel_format_required_component(PixelFormat format) {
    const uint8_t flags = pixel_format_traits(format).flags;
    if (flags & pixel_float) return 5;
    if (flags & pixel_extended) return 3;
    if (flags & pixel_precise) return 2;
    return 1;
}

// Unlike pixel_format_required_component, this combines the precise and extended flags as bits 1
// and 2: 80 gives 0, 90 gives 1 and 552 gives 3. Float formats leave early with 5.
uint8_t pixel_format_required_depth(PixelFormat format) {
    const uint8_t flags = pixel_format_traits(format).flags;
    if (flags & pixel_float) return 5;
    return static_cast<uint8_t>(((flags & pixel_precise) ? 1 : 0) | ((flags & pixel_extended) ? 2 : 0));
}

const char* pixel_format_name(PixelFormat format) {
    // Indexed by the number left when bit 31 is cleared, so the order and the count of 20 must
    // follow engine_rows in the format table.
    static constexpr const char* engine_names[20] = {
        "<unknown>",        "RGB8Unorm",           "RGB8Unorm_sRGB",  "RGB16Float",
        "B5G6R5Unorm_sRGB", "BGR5A1Unorm_sRGB",    "ABGR4Unorm_sRGB", "<obsolete>",
        "<obsolete>",       "<obsolete>",          "<obsolete>",      "<obsolete>",
        "<obsolete>",       "RGBA16Unorm_Float16", "L8Unorm",         "L8Unorm_sRGB",
        "LA8Unorm",         "LA8Unorm_sRGB",       "L16Float",        "LA16Float",
    };
    if (format & engine_pixel_format_bit) {
        const uint32_t n = engine_pixel_format_number(format);
        return n < 20 ? engine_names[n] : "<unknown>";
    }
    struct Name {
        PixelFormat format;
        const char* name;
    };
    // Searched from front to back, so the entries need no particular order for the lookup to work.
    static constexpr Name names[] = {
        {1, "A8Unorm"},
        {10, "R8Unorm"},
        {11, "R8Unorm_sRGB"},
        {20, "R16Unorm"},
        {25, "R16Float"},
        {30, "RG8Unorm"},
        {31, "RG8Unorm_sRGB"},
        {40, "B5G6R5Unorm"},
        {41, "A1BGR5Unorm"},
        {42, "ABGR4Unorm"},
        {43, "BGR5A1Unorm"},
        {55, "R32Float"},
        {60, "RG16Unorm"},
        {65, "RG16Float"},
        {70, "RGBA8Unorm"},
        {71, "RGBA8Unorm_sRGB"},
        {80, "BGRA8Unorm"},
        {81, "BGRA8Unorm_sRGB"},
        {90, "RGB10A2Unorm"},
        {92, "RG11B10Float"},
        {93, "RGB9E5Float"},
        {94, "BGR10A2Unorm"},
        {105, "RG32Float"},
        {110, "RGBA16Unorm"},
        {115, "RGBA16Float"},
        {125, "RGBA32Float"},
        {240, "GBGR422"},
        {241, "BGRG422"},
        {500, "YCbCr8_420_2P"},
        {501, "YCbCr8_422_1P"},
        {502, "YCbCr8_422_2P"},
        {503, "YCbCr8_444_2P"},
        {504, "YCbCr10_444_1P"},
        {505, "YCbCr10_420_2P"},
        {506, "YCbCr10_422_2P"},
        {507, "YCbCr10_444_2P"},
        {508, "YCbCr10_420_2P_PACKED"},
        {509, "YCbCr10_422_2P_PACKED"},
        {510, "YCbCr10_444_2P_PACKED"},
        {520, "YCbCr8_420_2P_sRGB"},
        {521, "YCbCr8_422_1P_sRGB"},
        {522, "YCbCr8_422_2P_sRGB"},
        {523, "YCbCr8_444_2P_sRGB"},
        {524, "YCbCr10_444_1P_sRGB"},
        {525, "YCbCr10_420_2P_sRGB"},
        {526, "YCbCr10_422_2P_sRGB"},
        {527, "YCbCr10_444_2P_sRGB"},
        {528, "YCbCr10_420_2P_PACKED_sRGB"},
        {529, "YCbCr10_422_2P_PACKED_sRGB"},
        {530, "YCbCr10_444_2P_PACKED_sRGB"},
        {542, "RGB8_3P"},
        {550, "BGR10_XR_A8_2P"},
        {551, "BGR10_XR_A8_2P_sRGB"},
        {552, "BGRA10_XR"},
        {553, "BGRA10_XR_sRGB"},
        {554, "BGR10_XR"},
        {555, "BGR10_XR_sRGB"},
        {586, "RGB10A2Unorm_sRGB"},
        {628, "BGR10A2Unorm_sRGB"},
    };
    for (const auto& entry : names) {
        if (entry.format == format) return entry.name;
    }
    const auto& t = pixel_format_traits(format);
    // A failed lookup yields the default record, whose format is 0, so for a nonzero number a
    // mismatch here means the table does not hold it. Without this test a gap such as 139 would be
    // given the name of the family range around it.
    if (t.format != format) return "<unknown>";
    // The compressed and remaining video families share one name per family.
    if (format >= 130 && format <= 153) return (t.flags & pixel_srgb) ? "BlockCompressed_sRGB" : "BlockCompressed";
    if (format >= 170 && format <= 183) return (t.flags & pixel_srgb) ? "MobileCompressed_sRGB" : "MobileCompressed";
    if (format >= 185 && format <= 236)
        return (t.flags & pixel_srgb) ? "AdaptiveCompressed_sRGB" : "AdaptiveCompressed";
    // Of the table's own numbers, 540, 541, 543 to 548, 570 to 572 and 580 to 582 end up here.
    return "Video";
}

// Works in two stages: the chain below picks a row for the code, then the flags are applied in a
// fixed order. The outputs are written even when the result is 0, so a caller must look at the
// returned format before relying on them.
PixelFormat pixel_format_from_four_cc(uint32_t code, uint32_t flags, bool* opaque_out, ColorSpace* space_out,
                                      PixelSwizzle* swizzle_out) {
    bool opaque = true;
    ColorSpace space = srgb_space;
    PixelSwizzle swizzle = 0;
    PixelFormat format = 0;
    uint32_t needs = 0;
    bool twin_allowed = false;

    // Packs each text with its first character in the top byte, as four_cc does, so "BGRA"
    // compares as 0x42475241. Each text must have at least four characters.
    auto any = [code](std::initializer_list<const char*> codes) {
        for (const char* text : codes) {
            if (code == ((uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
                         (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3])))) {
                return true;
            }
        }
        return false;
    };
    // The last argument decides whether an sRGB twin may replace the format later. The rows for
    // "L565" and "R10k" pass false, so these codes stay at 40 and 90 even though the table lists
    // twins for both.
    auto row = [&](PixelFormat f, bool is_opaque, PixelSwizzle s, uint32_t needed, bool twin) {
        format = f;
        opaque = is_opaque;
        swizzle = s;
        needs = needed;
        twin_allowed = twin;
    };
    // As an alpha mask the single channel is spread to all four (rrrr); otherwise alpha reads as 1
    // (rrr1).
    const PixelSwizzle gray_swizzle = (flags & fourcc_alpha_mask) ? 2 : 3;
    // The prefixed forms of the 8-bit bi-planar codes: "&8v0", "[8f2" and so on.
    auto prefixed_video = [&](char last, PixelFormat f) {
        for (const char prefix : {'&', '[', '|', '/', '-'}) {
            for (const char mark : {'v', 'f'}) {
                const char text[5] = {prefix, '8', mark, last, 0};
                if (any({text})) {
                    row(f, true, 0, fourcc_video, true);
                    return true;
                }
            }
        }
        return false;
    };

    if (any({"BGRA", "&BGA", "-BGA", "/BGA", "|BGA"})) {
        row(80, false, 0, 0, true);
    } else if (any({"RGBA"})) {
        row(70, false, 0, 0, true);
    } else if (any({"A008"})) {
        row(1, false, 0, 0, false);
    } else if (any({"L008"})) {
        // The mask flag is tested before the swizzle flag, so it wins when both are set: the code
        // becomes 1, which holds alpha only and needs no swizzle. With swizzles alone it becomes
        // 10 read as rrr1, and with neither flag the code is unsupported.
        if (flags & fourcc_alpha_mask) {
            row(1, true, 0, 0, flags & fourcc_srgb_r8);
        } else if (flags & fourcc_swizzles) {
            row(10, true, 3, 0, flags & fourcc_srgb_r8);
        } else {
            row(0, true, 0, 0, false);
        }
    } else if (any({"L016"})) {
        row(20, true, gray_swizzle, fourcc_swizzles, false);
    } else if (any({"L00h"})) {
        row(25, true, gray_swizzle, fourcc_swizzles, false);
    } else if (any({"L00f"})) {
        row(55, true, gray_swizzle, fourcc_swizzles, false);
    } else if (any({"2C08", "LA08", "LA88"})) {
        row(30, false, 4, fourcc_swizzles, false);
    } else if (any({"2C16"})) {
        row(60, false, 4, fourcc_swizzles, false);
    } else if (any({"2C0h"})) {
        row(65, false, 4, fourcc_swizzles, false);
    } else if (any({"L565"})) {
        row(40, true, 0, 0, false);
    } else if (any({"L555"})) {
        row(43, false, 0, 0, false);
    } else if (any({"4444"})) {
        row(42, false, 0, 0, false);
    } else if (any({"R10k"})) {
        row(90, false, 0, 0, false);
    } else if (any({"l10r", "&l1r"})) {
        row(94, false, 0, 0, false);
    } else if (any({"l64r"})) {
        row(110, false, 0, 0, false);
    } else if (any({"RGhA", "&RhA"})) {
        row(115, false, 0, 0, false);
    } else if (any({"RGfA"})) {
        row(125, false, 0, 0, false);
    } else if (any({"w30r", "&w3r"})) {
        row(554, true, 0, fourcc_extended_range, true);
    } else if (any({"w40a", "&w4a"})) {
        row(552, false, 0, fourcc_extended_range, true);
    } else if (any({"b3a8", "&b38"})) {
        row(550, false, 0, fourcc_extended_range, true);
    } else if (any({"yuvs", "yuvf"})) {
        row(240, true, 0, 0, false);
    } else if (any({"2vuy"})) {
        row(241, true, 0, 0, false);
    } else if (any({"420v", "420f"})) {
        row(500, true, 0, fourcc_video, true);
    } else if (any({"422v", "422f"})) {
        row(502, true, 0, fourcc_video, true);
    } else if (any({"444v", "444f"})) {
        row(503, true, 0, fourcc_video, true);
    } else if (prefixed_video('0', 500) || prefixed_video('2', 502) || prefixed_video('4', 503)) {
        // row set by prefixed_video
    } else if (any({"x44p", "xf4p"})) {
        row(504, true, 0, fourcc_video, true);
    } else if (any({"x420", "xf20", "[xv0", "[xf0"})) {
        row(505, true, 0, fourcc_video, true);
    } else if (any({"x422", "xf22", "[xv2", "[xf2"})) {
        row(506, true, 0, fourcc_video, true);
    } else if (any({"x444", "xf44", "[xv4", "[xf4"})) {
        row(507, true, 0, fourcc_video, true);
    } else if (any({"p420", "pf20", "&xv0", "&xf0", "|xv0", "|xf0", "/xv0", "/xf0", "-xv0", "-xf0"})) {
        row(508, true, 0, fourcc_video, true);
    } else if (any({"p422", "pf22", "&xv2", "&xf2", "|xv2", "|xf2", "/xv2", "/xf2", "-xv2", "-xf2"})) {
        row(509, true, 0, fourcc_video, true);
    } else if (any({"p444", "pf44", "&xv4", "&xf4", "|xv4", "|xf4", "/xv4", "/xf4", "-xv4", "-xf4"})) {
        row(510, true, 0, fourcc_video, true);
    } else if (any({"_RB4"})) {
        row(542, true, 0, fourcc_video, false);
    } else if (any({"tv20", "tf20", "[tv0", "[tf0"})) {
        row(570, true, 0, fourcc_video_570, false);
    } else if (any({"tv22", "tf22", "[tv2", "[tf2"})) {
        row(571, true, 0, fourcc_video_570, false);
    } else if (any({"tv44", "tf44", "[tv4", "[tf4"})) {
        row(572, true, 0, fourcc_video_570, false);
    } else if (any({"ptv0", "ptf0", "&tv0", "&tf0", "|tv0", "|tf0", "/tv0", "/tf0", "-tv0", "-tf0"})) {
        row(580, true, 0, fourcc_video_580, false);
    } else if (any({"ptv2", "ptf2", "&tv2", "&tf2", "|tv2", "|tf2", "/tv2", "/tf2", "-tv2", "-tf2"})) {
        row(581, true, 0, fourcc_video_580, false);
    } else if (any({"ptv4", "ptf4", "&tv4", "&tf4", "|tv4", "|tf4", "/tv4", "/tf4", "-tv4", "-tf4"})) {
        row(582, true, 0, fourcc_video_580, false);
    }

    // A row with needs set is dropped unless the caller passed that flag; "420v" without
    // fourcc_video gives 0.
    if (needs != 0 && (flags & needs) == 0) format = 0;
    if (format != 0 && (flags & fourcc_opaque) && !opaque) {
        // Opaque use of a format with alpha works only if a view can force alpha to 1. With
        // swizzles, "BGRA" goes from rgba to rgb1 and "2C08" from rrrg to rrr1; without them the
        // code is refused.
        if (!(flags & fourcc_swizzles)) {
            format = 0;
        } else {
            if (swizzle == 0) swizzle = 1;
            if (swizzle == 2 || swizzle == 4) swizzle = 3;
            opaque = true;
        }
    }
    // The twin is taken only when sRGB and opaque are both requested. "420f" with the video, sRGB
    // and opaque flags goes from 500 to 520, and the space becomes linear because the GPU then
    // decodes the texels on read.
    if (format != 0 && (flags & fourcc_srgb) && (flags & fourcc_opaque) && twin_allowed) {
        const PixelFormat twin = pixel_format_traits(format).srgb_twin;
        if (twin != 0) {
            format = twin;
            space = srgb_linear_space;
        }
    }
    if (opaque_out) *opaque_out = opaque;
    if (space_out) *space_out = space;
    if (swizzle_out) *swizzle_out = swizzle;
    return format;
}

// Families are grouped at the same limits, 3 and 6, that the additions below test, so all families
// in one group share one list. A new limit would need a further group. A listed code can still map
// to 0 in pixel_format_from_four_cc when its flags are absent.
std::span<const uint32_t> xsurface_pixel_formats_for_family(uint32_t family) {
    static std::mutex mutex;
    static std::vector<uint32_t> lists[3]; // family below 3, 3 to 5, 6 and above
    const int index = family >= 6 ? 2 : (family >= 3 ? 1 : 0);
    std::lock_guard lock(mutex);
    auto& list = lists[index];
    // An empty list means not built yet. This holds because the codes added for every family leave
    // no finished list empty.
    if (!list.empty()) return list;
    auto add = [&](std::initializer_list<const char*> codes) {
        for (const char* text : codes) {
            list.push_back((uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
                           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3])));
        }
    };
    if (family >= 3) {
        for (const char* size : {"420", "422", "444"}) {
            const char last = size[2];
            for (const char mark : {'v', 'f'}) {
                // The temporary string lives until the end of the whole statement, and add stores
                // the packed number rather than the pointer.
                add({(std::string(size) + mark).c_str()});
                for (const char prefix : {'&', '[', '|', '/', '-'}) {
                    add({(std::string(1, prefix) + '8' + mark + last).c_str()});
                }
            }
        }
        add({"yuvs", "yuvf", "2vuy"});
        for (const char* size : {"420", "422", "444"}) {
            const char last = size[2];
            // For "420" this adds "x420", "[xv0", "xf20" and "[xf0".
            add({(std::string("x") + size).c_str(), (std::string("[xv") + last).c_str(),
                 (std::string("xf") + size[1] + size[2]).c_str(), (std::string("[xf") + last).c_str()});
        }
        add({"x44p", "xf4p"});
        for (const char* size : {"420", "422", "444"}) {
            const char last = size[2];
            for (const char mark : {'v', 'f'}) {
                // The f form drops the 4 to stay at four characters: "p420" but "pf20". The prefix
                // '[' is left out below because "[xv0" and its like belong to the group added
                // above.
                add({(mark == 'v' ? std::string("p") + size : std::string("pf") + size[1] + size[2]).c_str()});
                for (const char prefix : {'&', '|', '/', '-'}) {
                    add({(std::string(1, prefix) + 'x' + mark + last).c_str()});
                }
            }
        }
    }
    if (family >= 6) {
        for (const char* size : {"20", "22", "44"}) {
            const char last = size[1];
            for (const char mark : {'v', 'f'}) {
                add({(std::string("t") + mark + size).c_str(), (std::string("[t") + mark + last).c_str()});
            }
        }
        for (const char last : {'0', '2', '4'}) {
            for (const char mark : {'v', 'f'}) {
                add({(std::string("pt") + mark + last).c_str()});
                for (const char prefix : {'&', '|', '/', '-'}) {
                    add({(std::string(1, prefix) + 't' + mark + last).c_str()});
                }
            }
        }
    }
    if (family >= 3) add({"w30r", "&w3r", "w40a", "&w4a", "b3a8", "&b38"});
    add({"L555", "L565", "4444", "BGRA", "RGBA", "A008", "L008", "LA08", "LA88", "2C08",
         "R10k", "l10r", "L016", "2C16", "l64r", "L00h", "2C0h", "RGhA", "L00f", "RGfA"});
    if (family >= 3) add({"&BGA", "|BGA", "/BGA", "-BGA", "&l1r", "&RhA"});
    return list;
}

// The family is asked for once, on the first call, and the choice then stays fixed for the
// process.
std::span<const uint32_t> xsurface_pixel_formats() {
    static const std::span<const uint32_t> list = xsurface_pixel_formats_for_family(default_device_gpu_family());
    return list;
}

// These numbers have no rows in the format table, so pixel_format_traits answers them with its
// default record. A value outside the three cases, including none, gives 0.
PixelFormat depth_stencil_pixel_format(DepthStencilFormat format) {
    switch (format) {
    case DepthStencilFormat::stencil: return 253;
    case DepthStencilFormat::depth: return 252;
    case DepthStencilFormat::depth_stencil: return 260;
    default: return 0;
    }
}

bool depth_stencil_format_has_depth(DepthStencilFormat format) {
    return format == DepthStencilFormat::depth || format == DepthStencilFormat::depth_stencil;
}

bool depth_stencil_format_has_stencil(DepthStencilFormat format) {
    return format == DepthStencilFormat::stencil || format == DepthStencilFormat::depth_stencil;
}

} // namespace QX
