// The formats a draw carries from the display list to the GPU programs: every value
// encoded on one side reads back as the same value on the other, and the GLSL the programs
// start with names the same numbers.

#include "base/Heap.h"
#include "displaylist/fills/Gradient.h"
#include "gpu/DrawFormats.h"
#include "gpu/Recording.h"
#include "gpu/vulkan/Programs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using QX::GradientKey;

namespace {

// Every key with each field at each of its values.
std::vector<GradientKey> every_gradient_key() {
    std::vector<GradientKey> keys;
    for (int kind = 0; kind <= GradientKey::alpha; ++kind)
        for (int edge = 0; edge <= GradientKey::unclamped; ++edge)
            for (int form = 0; form <= GradientKey::even_stops; ++form)
                for (uint32_t bits = 0; bits < 64; ++bits) {
                    GradientKey k;
                    k.kind = GradientKey::Kind(kind);
                    k.edge = GradientKey::Edge(edge);
                    k.form = GradientKey::Form(form);
                    k.smooth = bits & 1;
                    k.midpoint = bits & 2;
                    k.other_encoding = bits & 4;
                    k.opaque = bits & 8;
                    k.oklab = bits & 16;
                    k.straight = bits & 32;
                    keys.push_back(k);
                }
    return keys;
}

} // namespace

TEST(DrawFormats, EveryGradientKeyReadsBackAsEncoded) {
    for (const GradientKey& key : every_gradient_key()) {
        const uint32_t fill = key.encode();
        ASSERT_EQ(fill & ~uint32_t(QX::FillKey::gradient_bits), 0u);
        const std::optional<GradientKey> read = GradientKey::decode(fill);
        ASSERT_TRUE(read);
        GradientKey expected = key;
        expected.edge = GradientKey::kept_edge(key.kind, key.edge);
        EXPECT_EQ(*read, expected) << "kind " << int(key.kind) << " edge " << int(key.edge) << " fill " << fill;
    }
}

TEST(DrawFormats, EveryGradientFillStateEncodesAsItReads) {
    // Within the key's bits every value is some key, and writing it again gives the value;
    // any bit above them is none.
    for (uint32_t fill = 0; fill <= QX::FillKey::gradient_bits; ++fill) {
        const std::optional<GradientKey> key = GradientKey::decode(fill);
        ASSERT_TRUE(key) << fill;
        EXPECT_EQ(key->encode(), fill);
    }
    EXPECT_FALSE(GradientKey::decode(QX::FillKey::gradient_bits + 1));
    // The sixteen variants are sixteen kinds and edges.
    std::set<std::pair<int, int>> variants;
    for (const GradientKey::Variant& v : GradientKey::variants) variants.insert({v.kind, v.edge});
    EXPECT_EQ(variants.size(), 16u);
}

// The display list's gradients, each type and edge mode, read on the GPU side as the kind
// and edge they are.
TEST(DrawFormats, AGradientsFillStateReadsAsItsKindAndEdge) {
    using QX::Fill::Gradient;
    QX::Device device;
    QX::RecordingFrame frame{device, 0, 4096};
    QX::RecordingPass pass{frame};
    pass.color_space = QX::srgb_space;
    alignas(16) char block[4096];
    QX::Heap heap{block, sizeof block, 0};
    const QXColor colors[2] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
    const struct {
        Gradient::Type type;
        QX::float2 end;
        GradientKey::Kind kind;
    } cases[] = {
        {Gradient::Type::axial, {10, 0}, GradientKey::axial},
        {Gradient::Type::radial, {0, 0}, GradientKey::radial},
        {Gradient::Type::radial, {10, 0}, GradientKey::two_point_radial},
        {Gradient::Type::conic, {0, 0}, GradientKey::conic},
        {Gradient::Type::angular, {0, 0}, GradientKey::conic},
        {Gradient::Type::alpha, {10, 0}, GradientKey::alpha},
    };
    for (const auto& c : cases) {
        for (uint32_t edge = 0; edge <= Gradient::edge_unclamped; ++edge) {
            const Gradient g(heap, c.type, 2, colors, QX::srgb_space, 0, nullptr, {0, 0}, c.end, 1, 5, edge);
            QX::RenderState state = 0;
            g.set_fill_state(state, pass, 1);
            const std::optional<GradientKey> key = GradientKey::decode(QX::state_fill(state));
            ASSERT_TRUE(key);
            EXPECT_EQ(key->kind, c.kind) << int(c.type) << " edge " << edge;
            EXPECT_EQ(key->edge, GradientKey::kept_edge(c.kind, GradientKey::Edge(edge))) << int(c.type);
        }
    }
}

TEST(DrawFormats, MeshVariantsReadBackFromTheirKeys) {
    for (QX::MeshVariant v : {QX::mesh_flat_grid, QX::mesh_smooth_grid, QX::mesh_triangles, QX::mesh_triangle_grid}) {
        const uint32_t key = QX::mesh_variant_key(v) | QX::FillKey::mixed_in_oklab;
        EXPECT_EQ(QX::mesh_variant(key), v);
    }
}

TEST(DrawFormats, AlphaEffectVariantsKeepTheirFieldsApart) {
    using namespace QX::AlphaEffectVariant;
    for (uint32_t kind = threshold; kind <= glass_displacement; ++kind)
        for (uint32_t component = 0; component <= component_mask; ++component) {
            const uint32_t variant = of_kind(Kind(kind)) | component | glass_bits;
            EXPECT_EQ(kind_of(variant), kind);
            EXPECT_EQ(variant & component_mask, component);
        }
    // Each field fits the coverage state the variant travels in.
    EXPECT_EQ((component_mask | kind_mask | glass_bits) & ~uint32_t(QX::coverage_state_width_mask), 0u);
}

TEST(DrawFormats, StencilModesSayWhatTheyReadAndWrite) {
    using namespace QX::StencilMode;
    const struct {
        uint8_t mode;
        bool reads, writes;
    } cases[] = {
        {none, false, false},          {mark, false, true},
        {clear, false, true},          {equal, true, false},
        {equal_clear, true, true},     {not_equal, true, false},
        {not_equal_clear, true, true}, {first_bit_marks_second, true, true},
    };
    static_assert(std::size(cases) == count);
    for (const auto& c : cases) {
        EXPECT_EQ(reads(c.mode), c.reads) << int(c.mode);
        EXPECT_EQ(writes(c.mode), c.writes) << int(c.mode);
    }
}

// The programs' GLSL declares each binding at the number the device's layout binds.
TEST(DrawFormats, TheProgramsBindWhatTheLayoutBinds) {
    const std::string& defines = QX::glsl_format_defines();
    namespace B = QX::DescriptorBinding;
    const struct {
        const char* name;
        uint32_t binding;
    } cases[] = {
        {"PARAMETERS", B::parameters},
        {"SEGMENTS", B::segments},
        {"EXTRA", B::extra},
        {"FILL_GLOBALS", B::fill_globals},
        {"GRADIENT", B::gradient},
        {"CUSTOM_GLOBALS", B::custom_globals},
        {"CUSTOM_ARGS", B::custom_args},
        {"CUSTOM_ARRAYS", B::custom_arrays},
        {"TEXTURES", B::textures},
        {"NOISE", B::noise},
        {"TABLES", B::tables},
        {"DISTANCE", B::distance},
        {"COVERAGE", B::coverage},
        {"TARGET_COPY", B::target_copy},
    };
    std::set<uint32_t> seen;
    for (const auto& c : cases) {
        const std::string line = std::string("#define QX_BINDING_") + c.name + " " + std::to_string(c.binding) + "\n";
        EXPECT_NE(defines.find(line), std::string::npos) << line;
        EXPECT_TRUE(seen.insert(c.binding).second) << c.name;
        EXPECT_FALSE(QX::inside_texture_array(c.binding)) << c.name;
        EXPECT_LT(c.binding, uint32_t(B::count));
        // Every program starts with the lines that bind it.
        EXPECT_NE(QX::Vulkan::program_prelude().find(std::string("binding = QX_BINDING_") + c.name), std::string::npos)
            << c.name;
    }
    EXPECT_EQ(seen.size() + QX::texture_slot_count - 1, size_t(B::count));
}
