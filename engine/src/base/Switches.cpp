/*
 * Reads the debug switches through Config's helpers and supplies a default where one has no value.
 * The accessors keep the first answer in function-local statics, which C++ initialises once even
 * when threads race to them, so a switch changed later goes unnoticed. The read_ functions hold
 * the parsing rules and keep nothing.
 */
#include "base/Switches.h"

#include <cctype>
#include <strings.h>

namespace QX {

namespace {

constexpr ConfigFlag verbose_flags[] = {
    {verbose_device, "device"},
    {verbose_shaders, "shaders"},
    {verbose_surfaces, "surfaces"},
    {verbose_subsurfaces, "subsurfaces"},
    {verbose_subsurface_xml, "subsurface-xml"},
    {verbose_glyph_paths_xml, "glyph-paths-xml"},
    {verbose_pipeline_ids, "pipeline-ids"},
    {verbose_texture_cache, "texture-cache"},
    {verbose_allocations, "allocations"},
};

constexpr float default_flatness = 0.25f;
constexpr float min_flatness = 0.01f;
constexpr double default_glyph_mask_area = 20000;

} // namespace

std::span<const ConfigFlag> verbose_flag_table() { return verbose_flags; }

uint64_t read_verbose_flags() { return debug_flags("QX_VERBOSE", verbose_flags).value_or(0); }

bool verbose_mode(uint64_t mask) {
    static const uint64_t flags = read_verbose_flags();
    // One shared bit is enough, and a mask of 0 is never on.
    return (flags & mask) != 0;
}

int32_t read_signpost_level() {
    // Linux has no per-subsystem internal-diagnostics switch: signposts are off by default.
    return debug_int("QX_SIGNPOSTS").value_or(0);
}

bool signposts_enabled_for_level(int32_t level) {
    // Level 1 follows a kernel trace facility that Linux does not have, so it never records.
    return level >= 2;
}

bool should_emit_signposts() {
    static const bool emit = signposts_enabled_for_level(read_signpost_level());
    return emit;
}

bool WorkaroundList::disables(std::string_view name) const {
    if (all) return true;
    for (const auto& listed : names) {
        // The sizes must match first: strncasecmp looks at name.size() characters only, so a
        // listed "foobar" would otherwise match "foo".
        if (listed.size() == name.size() && strncasecmp(listed.data(), name.data(), name.size()) == 0) return true;
    }
    return false;
}

std::optional<WorkaroundList> read_disabled_workarounds() {
    const auto value = Config::debug_value("QX_DISABLE_WORKAROUNDS");
    // The boolean reading comes first, so a plain yes disables every workaround instead of naming
    // one, and a plain no acts like an unset switch.
    if (const auto flag = Config::bool_value(value)) {
        if (!*flag) return std::nullopt;
        return WorkaroundList{.all = true, .names = {}};
    }
    const auto text = Config::string_value(value);
    if (!text) return std::nullopt;
    WorkaroundList list;
    constexpr std::string_view separators = ", \t\n\f\r";
    const std::string_view all(*text);
    size_t position = 0;
    while (position < all.size()) {
        // Runs of separators are skipped, so "a,, b" lists just "a" and "b".
        const size_t start = all.find_first_not_of(separators, position);
        if (start == std::string_view::npos) break;
        // The last name may have no separator after it; npos is then cut down to the text's end.
        const size_t end = std::min(all.find_first_of(separators, start), all.size());
        list.names.emplace_back(all.substr(start, end - start));
        position = end;
    }
    return list;
}

bool disable_workaround(std::string_view name) {
    static const std::optional<WorkaroundList> list = read_disabled_workarounds();
    return list && list->disables(name);
}

float read_bezier_flatness() {
    const auto value = debug_float("QX_FLATNESS");
    if (!value) return default_flatness;
    return std::max(*value, min_flatness);
}

float bezier_flatness() {
    static const float flatness = read_bezier_flatness();
    return flatness;
}

float bezier_flatness(RenderingMode mode) {
    const float flatness = bezier_flatness();
    // Halving comes after the lower limit was applied, so a setting of 0.01 gives 0.005 here.
    return mode >= RenderingMode::inner_distance ? flatness * 0.5f : flatness;
}

double read_max_cached_glyph_mask_area() {
    return debug_float("QX_MAX_GLYPH_MASK_AREA").value_or(static_cast<float>(default_glyph_mask_area));
}

double max_cached_glyph_mask_area() {
    static const double area = read_max_cached_glyph_mask_area();
    return area;
}

} // namespace QX
