#pragma once

// The switches this layer owns. Each accessor reads its switch once per process; the
// read_ functions read afresh (what the accessors cache).

#include "base/Config.h"

#include <compare>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace QX {

enum VerboseFlag : uint64_t {
    verbose_device = 0x1,
    verbose_shaders = 0x2,
    verbose_surfaces = 0x4,
    verbose_subsurfaces = 0x8,
    verbose_subsurface_xml = 0x10,
    verbose_glyph_paths_xml = 0x20,
    verbose_pipeline_ids = 0x40,
    verbose_texture_cache = 0x80,
    verbose_allocations = 0x100,
};

std::span<const ConfigFlag> verbose_flag_table();

bool verbose_mode(uint64_t mask);
bool should_emit_signposts();
bool disable_workaround(std::string_view name);
float bezier_flatness();
double max_cached_glyph_mask_area();

enum class RenderingMode : uint8_t {
    antialiased = 0,
    aliased = 1,
    inner_distance = 2,
    outer_distance = 3,
    signed_distance = 4,
};
inline constexpr unsigned rendering_mode_count = 5;
// Shapes and coverages keep the mode as the byte their caller set, which may name no mode
// (such a byte draws as coverage where a test asks for a distance mode, and the reverse), so
// the byte is compared with a mode by name rather than converted.
template <std::same_as<uint8_t> Byte>
constexpr bool operator==(Byte byte, RenderingMode mode) {
    return byte == uint8_t(mode);
}
template <std::same_as<uint8_t> Byte>
constexpr std::strong_ordering operator<=>(Byte byte, RenderingMode mode) {
    return byte <=> uint8_t(mode);
}
// The three distance modes; the outer and signed ones also reach outside the shape.
constexpr bool distance_mode(uint8_t mode) {
    return mode >= RenderingMode::inner_distance && mode <= RenderingMode::signed_distance;
}
constexpr bool outer_distance_mode(uint8_t mode) {
    return mode == RenderingMode::outer_distance || mode == RenderingMode::signed_distance;
}
// Distance modes flatten twice as finely.
float bezier_flatness(RenderingMode mode);

// A disabled-workaround list: none, all, or named workarounds.
struct WorkaroundList {
    bool all = false;
    std::vector<std::string> names;
    bool disables(std::string_view name) const;
};

uint64_t read_verbose_flags();
// The signpost level (0 none, 1 while tracing records, 2 always) and what it means here.
int32_t read_signpost_level();
bool signposts_enabled_for_level(int32_t level);
std::optional<WorkaroundList> read_disabled_workarounds();
float read_bezier_flatness();
double read_max_cached_glyph_mask_area();

} // namespace QX
