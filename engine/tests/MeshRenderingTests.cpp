// What a mesh gradient hands the GPU: triangle strips and lists, bicubic patch records with
// their derived control points, the tessellation level, and the shader variant bits.

#include "base/Heap.h"
#include "cpu/Context.h"
#include "displaylist/fills/MeshRendering.h"
#include "gpu/Recording.h"

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using QX::Fill::MeshGradient;

namespace {

struct MeshFixture {
    QX::Device device;
    QX::RecordingFrame frame{device, 0, 1 << 16};
    QX::RecordingPass pass{frame};
    MeshFixture() {
        pass.color_space = QX::srgb_space;
        pass.headroom = 1;
    }
};

const QX::Fill::Color background{QX::half(0.0f), QX::half(0.0f), QX::half(0.0f), QX::half(1.0f),
                                 QX::half(0.0f), QX::half(0.0f), QX::srgb_space};

// A grid whose vertex (row j, column i) sits at (i, j) x spacing, all white.
MeshGradient grid(MeshGradient::Type type, uint32_t width, uint32_t height, float spacing = 1) {
    std::vector<float> points, colors;
    for (uint32_t j = 0; j < height; ++j)
        for (uint32_t i = 0; i < width; ++i) {
            points.insert(points.end(), {float(i) * spacing, float(j) * spacing});
            colors.insert(colors.end(), {1, 1, 1, 1});
        }
    return MeshGradient(type, width * height, width, points.data(), colors.data(), background, 0);
}

QX::Vec2f vertex_at(const MeshGradient::MeshBuffer& b, uint32_t k) {
    QX::Vec2f v;
    std::memcpy(&v, reinterpret_cast<QX::Buffer*>(b.buffer)->contents() + b.offset + 16 * k, 8);
    return v;
}

QX::Vec2f half2_at(const MeshGradient::MeshBuffer& b, uint32_t byte) {
    QX::half h[2];
    std::memcpy(h, reinterpret_cast<QX::Buffer*>(b.buffer)->contents() + b.offset + byte, 4);
    return {float(h[0]), float(h[1])};
}

} // namespace

TEST(MeshRendering, TriangleGridsAreOneStrip) {
    struct Case {
        uint32_t width, height;
        std::vector<std::pair<float, float>> vertices; // (x, y) = (column, row)
    } cases[] = {
        {3, 2, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
        {3,
         3,
         {{0, 0},
          {0, 1},
          {1, 0},
          {1, 1},
          {2, 0},
          {2, 1},
          {2, 1},
          {0, 1},
          {0, 1},
          {0, 2},
          {1, 1},
          {1, 2},
          {2, 1},
          {2, 2}}},
    };
    for (const Case& c : cases) {
        MeshFixture f;
        const MeshGradient mesh = grid(MeshGradient::Type::triangle_grid, c.width, c.height);
        std::vector<MeshGradient::MeshBuffer> buffers;
        QX::Shader::MeshGradientGlobals globals;
        const uint32_t n =
            mesh.make_buffers(buffers, globals, 1, f.pass, QX::AffineTransform{}, QX::Bounds::infinite());
        ASSERT_EQ(n, c.vertices.size()) << c.width << "x" << c.height;
        ASSERT_EQ(buffers.size(), 1u);
        for (uint32_t k = 0; k < n; ++k) {
            const QX::Vec2f v = vertex_at(buffers[0], k);
            EXPECT_EQ(v.x, c.vertices[k].first) << k;
            EXPECT_EQ(v.y, c.vertices[k].second) << k;
        }
        EXPECT_EQ(globals.level, 0);
        EXPECT_EQ(mesh.primitive_type(), QX::PrimitiveType::triangle_strip);
    }
}

TEST(MeshRendering, CoonsSquareGetsInteriorPointsAtThirds) {
    MeshFixture f;
    // P(i, j) = (j, i) on a 3 x 3 square, in the cyclic boundary order.
    const float boundary[] = {0, 0, 1, 0, 2, 0, 3, 0, 3, 1, 3, 2, 3, 3, 2, 3, 1, 3, 0, 3, 0, 2, 0, 1};
    const float colors[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
    const MeshGradient mesh(MeshGradient::Type::coons_patches, 1, 0, boundary, colors, background, 0);
    std::vector<MeshGradient::MeshBuffer> buffers;
    QX::Shader::MeshGradientGlobals globals;
    ASSERT_EQ(mesh.make_buffers(buffers, globals, 1, f.pass, QX::AffineTransform{}, QX::Bounds::infinite()), 1u);
    // Interior offsets follow the eight edge offsets: P11 - P00, P21 - P30, P12 - P03, P22 - P33.
    const std::pair<float, float> expected[] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (int k = 0; k < 4; ++k) {
        const QX::Vec2f v = half2_at(buffers[0], 64 + 4 * k);
        EXPECT_FLOAT_EQ(v.x, expected[k].first) << k;
        EXPECT_FLOAT_EQ(v.y, expected[k].second) << k;
    }
    // Patches outside the target are dropped.
    std::vector<MeshGradient::MeshBuffer> none;
    EXPECT_EQ(mesh.make_buffers(none, globals, 1, f.pass, QX::AffineTransform{}, QX::Bounds(100, 100, 5, 5)), 0u);
}

TEST(MeshRendering, VertexGridOnALatticeHasHandlesAtThirds) {
    MeshFixture f;
    const MeshGradient mesh = grid(MeshGradient::Type::vertex_grid, 2, 2, 3);
    std::vector<MeshGradient::MeshBuffer> buffers;
    QX::Shader::MeshGradientGlobals globals;
    ASSERT_EQ(mesh.make_buffers(buffers, globals, 1, f.pass, QX::AffineTransform{}, QX::Bounds::infinite()), 1u);
    // Edge offsets P01 - P00 and P02 - P03: a third of the way along the straight edge.
    const QX::Vec2f first = half2_at(buffers[0], 32), second = half2_at(buffers[0], 36);
    EXPECT_FLOAT_EQ(first.x, 0);
    EXPECT_FLOAT_EQ(first.y, 1);
    EXPECT_FLOAT_EQ(second.x, 0);
    EXPECT_FLOAT_EQ(second.y, -1);
    EXPECT_EQ(mesh.primitive_type(), std::nullopt);
}

TEST(MeshRendering, TessellationLevelKeepsUnderTheVertexBudget) {
    // Flatness asks for level 4 (sqrt(1/4 x 1024) = 16).
    EXPECT_EQ(QX::mesh_tessellation_level(1, 1024, 200), 4u);
    EXPECT_EQ(QX::mesh_tessellation_level(1, 1024, 300), 3u);
    EXPECT_EQ(QX::mesh_tessellation_level(1, 0, 1), 0u);
    EXPECT_EQ(QX::mesh_tessellation_level(1000, 1e9f, 1), 7u);
}

TEST(MeshRendering, FillStateBits) {
    MeshFixture f;
    std::vector<float> points{0, 0, 1, 0, 0, 1, 1, 1}, colors(16, 1);
    struct Case {
        uint32_t flags;
        float alpha;
        uint32_t expected;
    } cases[] = {
        {1, 1, 0x3},        // linear into a non-linear pass, opaque at full alpha
        {1, 0.5f, 0x1},     // not at full alpha
        {3, 1, 0x7},        // perceptual
        {0x10, 1, 1u << 3}, // smooth colours
    };
    for (const Case& c : cases) {
        const MeshGradient mesh(MeshGradient::Type::vertex_grid, 4, 2, points.data(), colors.data(), background,
                                c.flags);
        QX::RenderState state = 0;
        mesh.set_fill_state(state, f.pass, c.alpha, false);
        EXPECT_EQ(uint32_t(state >> QX::fill_state_shift), c.expected) << c.flags;
    }
}

TEST(MeshRendering, DrawsOnATwoDimensionalContext) {
    const QX::Fill::Color blue_background{QX::half(0.0f), QX::half(0.0f), QX::half(1.0f), QX::half(1.0f),
                                          QX::half(0.0f), QX::half(0.0f), QX::srgb_space};
    // One red triangle over the lower-left half (y points up), and a tensor patch over the
    // whole square, red only at its corner at the origin.
    const float triangle[] = {0, 0, 20, 0, 0, 20};
    const float triangle_colors[] = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
    std::vector<float> net, net_colors{1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) net.insert(net.end(), {20.0f * float(j) / 3, 20.0f * float(i) / 3});
    const MeshGradient meshes[] = {
        MeshGradient(MeshGradient::Type::triangles, 1, 0, triangle, triangle_colors, blue_background, 0),
        MeshGradient(MeshGradient::Type::tensor_product_patches, 1, 0, net.data(), net_colors.data(), blue_background,
                     0),
    };
    for (const MeshGradient& mesh : meshes) {
        auto bitmap = ::GXContext::makeBitmap(20, 20, GXColorSpace::sRGB());
        ASSERT_TRUE(bitmap);
        QX::GXContext context(*bitmap, QX::srgb_space, 1);
        mesh.fill(context);
        const std::vector<uint8_t> pixels = bitmap->makeImage().straightRGBA8();
        auto pixel = [&](int x, int y_up) { return pixels.data() + (size_t(19 - y_up) * 20 + size_t(x)) * 4; };
        EXPECT_GT(pixel(1, 1)[0], pixel(1, 1)[2]) << int(mesh.type()); // red near the origin
        EXPECT_LT(pixel(18, 18)[0], pixel(18, 18)[2]) << int(mesh.type());
        EXPECT_EQ(pixel(18, 18)[3], 255);
    }
}
