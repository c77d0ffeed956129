/*
 * Packs a gradient's description into the twelve low bits of a fill key and unpacks it again, and
 * writes the shared constants out as GLSL #define text. Both directions of the key go through the
 * table GradientKey::variants, where a kind and edge pair is stored as its position, so reordering
 * the table renumbers the shader variants. The text is built on the first request and kept.
 */
#include "gpu/DrawFormats.h"

namespace QX {

// Radial, repeat, long_table and smooth give variant 4 << 3 = 32, form 2 << 7 = 256 and 512, so
// 800. An edge that kept_edge folds is lost: a conic repeat decodes as a conic clamp.
uint32_t GradientKey::encode() const {
    uint32_t variant = 0;
    const Edge edge_kept = kept_edge(kind, edge);
    while (variant < 16 && (variants[variant].kind != kind || variants[variant].edge != edge_kept)) ++variant;
    // A search without a match ends at 16, which the mask turns into 0, axial clamp, rather than
    // letting it spill into the form bits.
    uint32_t key = (variant & 15) << FillKey::variant_shift;
    key |= uint32_t(form) << FillKey::form_shift;
    if (smooth) key |= FillKey::smooth;
    if (midpoint) key |= FillKey::midpoint;
    if (other_encoding) key |= FillKey::mixed_in_other_encoding;
    if (opaque) key |= FillKey::mixed_opaque;
    if (oklab) key |= FillKey::mixed_in_oklab;
    if (straight) key |= FillKey::mixed_straight;
    return key;
}

std::optional<GradientKey> GradientKey::decode(uint32_t fill) {
    // Past this test nothing can fail: four variant bits index sixteen entries and two form bits
    // name four forms.
    if ((fill & ~uint32_t(FillKey::gradient_bits)) != 0) return std::nullopt;
    GradientKey key;
    const Variant& variant = variants[(fill & FillKey::variant_mask) >> FillKey::variant_shift];
    key.kind = variant.kind;
    key.edge = variant.edge;
    key.form = Form((fill & FillKey::form_mask) >> FillKey::form_shift);
    key.smooth = fill & FillKey::smooth;
    key.midpoint = fill & FillKey::midpoint;
    key.other_encoding = fill & FillKey::mixed_in_other_encoding;
    key.opaque = fill & FillKey::mixed_opaque;
    key.oklab = fill & FillKey::mixed_in_oklab;
    key.straight = fill & FillKey::mixed_straight;
    return key;
}

namespace {

// The u suffix makes the constant a GLSL uint, so it compares with unsigned words without a cast:
// tinted becomes 1024u.
void define(std::string& text, const char* name, uint32_t value) {
    text += "#define ";
    text += name;
    text += ' ';
    text += std::to_string(value);
    text += "u\n";
}

// Bindings go into layout qualifiers, which take plain integers.
void define_binding(std::string& text, const char* name, uint32_t value) {
    text += "#define QX_BINDING_";
    text += name;
    text += ' ';
    text += std::to_string(value);
    text += '\n';
}

std::string make_defines() {
    std::string text;
    namespace B = DescriptorBinding;
    define_binding(text, "PARAMETERS", B::parameters);
    define_binding(text, "SEGMENTS", B::segments);
    define_binding(text, "EXTRA", B::extra);
    define_binding(text, "FILL_GLOBALS", B::fill_globals);
    define_binding(text, "GRADIENT", B::gradient);
    define_binding(text, "CUSTOM_GLOBALS", B::custom_globals);
    define_binding(text, "CUSTOM_ARGS", B::custom_args);
    define_binding(text, "CUSTOM_ARRAYS", B::custom_arrays);
    define_binding(text, "TEXTURES", B::textures);
    define_binding(text, "NOISE", B::noise);
    define_binding(text, "TABLES", B::tables);
    define_binding(text, "DISTANCE", B::distance);
    define_binding(text, "COVERAGE", B::coverage);
    define_binding(text, "TARGET_COPY", B::target_copy);
    // A count and an array index rather than bindings; they need the same plain integers.
    define_binding(text, "TEXTURE_SLOTS", texture_slot_count);
    define_binding(text, "BACKDROP_SLOT", backdrop_texture_slot);
    define(text, "QX_COVERAGE_FILLED", CoverageCode::filled);
    define(text, "QX_COVERAGE_INNER_DISTANCE", CoverageCode::inner_distance);
    define(text, "QX_COVERAGE_OUTER_DISTANCE", CoverageCode::outer_distance);
    // Clamped and projected are values to compare after masking, not bits: nine_part is 5, which
    // contains both. Tinted is a single bit.
    define(text, "QX_IMAGE_KIND_MASK", ImageFlag::kind_mask);
    define(text, "QX_IMAGE_CLAMPED", ImageFlag::clamped);
    define(text, "QX_IMAGE_PROJECTED", ImageFlag::projected);
    define(text, "QX_IMAGE_TINTED", ImageFlag::tinted);
    // Kinds, edges and forms each count from 0 and are not variant numbers: conic is 3 here but
    // variant 6.
    define(text, "QX_GRADIENT_AXIAL", GradientKey::axial);
    define(text, "QX_GRADIENT_RADIAL", GradientKey::radial);
    define(text, "QX_GRADIENT_TWO_POINT_RADIAL", GradientKey::two_point_radial);
    define(text, "QX_GRADIENT_CONIC", GradientKey::conic);
    define(text, "QX_GRADIENT_ALPHA", GradientKey::alpha);
    define(text, "QX_GRADIENT_CLAMP", GradientKey::clamp);
    define(text, "QX_GRADIENT_REPEAT", GradientKey::repeat);
    define(text, "QX_GRADIENT_MIRROR", GradientKey::mirror);
    define(text, "QX_GRADIENT_UNCLAMPED", GradientKey::unclamped);
    define(text, "QX_GRADIENT_TWO_COLORS", GradientKey::two_colors);
    define(text, "QX_GRADIENT_SHORT_TABLE", GradientKey::short_table);
    define(text, "QX_GRADIENT_LONG_TABLE", GradientKey::long_table);
    define(text, "QX_GRADIENT_EVEN_STOPS", GradientKey::even_stops);
    return text;
}

} // namespace

const std::string& glsl_format_defines() {
    // Initialised once even when threads race to the first call.
    static const std::string text = make_defines();
    return text;
}

} // namespace QX
