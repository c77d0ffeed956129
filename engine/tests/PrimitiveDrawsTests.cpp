// The primitive programs' draws through the recording frame and pass: which primitives they
// take, the state words of the mesh and of its solid interior, and the parameters' bytes.

#include "PrimitiveShapes.h"
#include "base/BlendMode.h"
#include "base/Heap.h"
#include "coverage/Primitive.h"
#include "displaylist/fills/Gradient.h"
#include "displaylist/fills/Image.h"
#include "gpu/DrawFormats.h"
#include "gpu/Recording.h"
#include "gpu/ShaderGlobals.h"
#include "render/gpu/PrimitiveDraws.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using QX::BlendMode;
using QX::Coverage::Primitive;
using qxtest::make_primitive;

namespace {

// A pass of 200 by 200 pixels on a recording frame, where a test can read the draws back instead
// of rendering them. The members are built in the order they are declared, and frame takes device
// and pass takes frame, so that order must stay.
struct DrawsFixture {
    QX::Device device;
    QX::RecordingFrame frame{device};
    QX::RecordingPass pass{frame};
    DrawsFixture() {
        pass.bounds = QX::Bounds(0, 0, 200, 200);
        pass.device_scale[0] = 2.0f / 200;
        pass.device_scale[1] = 2.0f / 200;
        pass.color_space = QX::srgb_space;
        pass.headroom = 1;
    }
    // Draws p with an identity transform in a fixed colour of which only alpha varies. Returns
    // what render_primitive returns: false when the programs leave the primitive to the caller.
    bool draw(const Primitive& p, float alpha, bool clipped, BlendMode blend) {
        const QX::Fill::Color color{QX::half(0.2f), QX::half(0.4f), QX::half(0.6f), QX::half(alpha),
                                    QX::half(0.0f), QX::half(0.0f), std::nullopt};
        return QX::GPURender::render_primitive(pass, QX::AffineTransform(), p, color, clipped, uint8_t(blend));
    }
};

// Takes the blend mode's field out of a draw's state word.
uint8_t blend_of(QX::RenderState state) { return uint8_t((state >> QX::blend_mode_shift) & QX::blend_mode_mask); }
// Takes the shader type out of the coverage state, dropping the other bits kept with it.
uint32_t type_of(const QX::RecordingPass::Draw& d) { return d.coverage_state() & QX::Shader::coverage_type_mask; }

TEST(PrimitiveDraws, MeshAndSolidInteriorStateWords) {
    // A large filled shape is drawn twice, as a mesh and as a solid interior; small, thin, stroked
    // and line shapes get the mesh alone, and so does the pixel-aligned rectangle, whose mesh is
    // already solid. The interior may copy over what lies beneath only when the colour is opaque
    // and no clip coverage applies. Otherwise copying would lose the background that should show
    // through, so it blends with source-over.
    struct Case {
        const char* name;
        Primitive p;
        float alpha;
        // Whether the draw goes through clip coverage, which the draw's state records in
        // fill_flag_bit.
        bool clipped;
        uint32_t type;
        // The interior's blend mode; none when the mesh has no interior.
        std::optional<BlendMode> interior;
    } cases[] = {
        {"large opaque rectangle", make_primitive(Primitive::rect, 10.5f, 10, 150, 150), 1, false,
         QX::Shader::type_rect, BlendMode::copy},
        {"large translucent rectangle", make_primitive(Primitive::rect, 10.5f, 10, 150, 150), 0.5f, false,
         QX::Shader::type_rect, BlendMode::source_over},
        {"large opaque rectangle under clip coverage", make_primitive(Primitive::rect, 10.5f, 10, 150, 150), 1, true,
         QX::Shader::type_rect, BlendMode::source_over},
        {"small rectangle", make_primitive(Primitive::rect, 10.5f, 10, 20, 10), 1, false, QX::Shader::type_rect,
         std::nullopt},
        {"stroked large rectangle", make_primitive(Primitive::rect, 10.5f, 10, 150, 150, 0, 4), 1, false,
         QX::Shader::type_rect, std::nullopt},
        {"thin rectangle", make_primitive(Primitive::rect, 10.5f, 10, 1, 50), 1, false, QX::Shader::type_thin_rect,
         std::nullopt},
        {"square line", make_primitive(Primitive::square_line, 10, 10, 40, 30, 0, 3), 1, false, QX::Shader::type_rect,
         std::nullopt},
        {"pixel-aligned rectangle", make_primitive(Primitive::rect, 10, 10, 50, 50), 1, false, QX::Shader::type_solid,
         std::nullopt},
        {"large opaque rounded rectangle", make_primitive(Primitive::round_rect, 10.5f, 10, 150, 150, 8), 1, false,
         QX::Shader::type_round_rect, BlendMode::copy},
        {"small circle", make_primitive(Primitive::ellipse, 10.5f, 10, 6, 6, 3), 1, false, QX::Shader::type_ellipse,
         std::nullopt},
        {"round line", make_primitive(Primitive::round_line, 10, 10, 30, 0, 0, 4), 1, false,
         QX::Shader::type_round_rect, std::nullopt},
        {"round line of no length", make_primitive(Primitive::round_line, 20, 20, 0, 0, 0, 6), 1, false,
         QX::Shader::type_round_rect, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new fixture for each case starts with no recorded draws, so index 0 is the mesh and
        // index 1 its interior.
        DrawsFixture f;
        ASSERT_TRUE(f.draw(c.p, c.alpha, c.clipped, BlendMode::source_over)) << c.name;
        // This stops the test on a wrong count, as the draws are indexed by position below.
        ASSERT_EQ(f.pass.draws.size(), c.interior ? 2u : 1u) << c.name;
        const auto& mesh = f.pass.draws[0];
        EXPECT_EQ(mesh.program(), QX::Program::primitive_color) << c.name;
        EXPECT_EQ(type_of(mesh), c.type) << c.name;
        // The mesh keeps source-over even where the interior copies, because its edge pixels can
        // be partly covered and need the background.
        EXPECT_EQ(blend_of(mesh.state), uint8_t(BlendMode::source_over)) << c.name;
        EXPECT_EQ(bool(mesh.state & QX::fill_flag_bit), c.clipped) << c.name;
        // The parameters: the globals, then the colour as four halves.
        ASSERT_EQ(mesh.parameters.size, sizeof(QX::Shader::PrimitiveGlobals) + 8) << c.name;
        QX::half alpha;
        // The colour's four halves follow the 84 bytes of globals. Alpha is the fourth, after
        // three halves of 2 bytes each, so it sits at 84 + 6. The values used, 1 and 0.5, are
        // exact as halves and can be compared without a tolerance.
        std::memcpy(&alpha, f.frame.buffer(mesh.parameters.buffer)->contents() + mesh.parameters.offset + 84 + 6, 2);
        EXPECT_EQ(float(alpha), c.alpha) << c.name;
        if (!c.interior) continue;
        const auto& interior = f.pass.draws[1];
        EXPECT_EQ(interior.program(), QX::Program::primitive_color) << c.name;
        EXPECT_EQ(type_of(interior), QX::Shader::type_solid) << c.name;
        // Only the type may differ between the two draws. Any other coverage bit that changed
        // would make the interior disagree with the mesh around it.
        EXPECT_EQ(interior.coverage_state() & ~QX::Shader::coverage_type_mask,
                  mesh.coverage_state() & ~QX::Shader::coverage_type_mask)
            << c.name;
        EXPECT_EQ(blend_of(interior.state), uint8_t(*c.interior)) << c.name;
        // The interior reuses the mesh's parameter binding, so both read the same globals and
        // colour.
        EXPECT_EQ(interior.parameters, mesh.parameters) << c.name;
    }
}

TEST(PrimitiveDraws, PrimitivesTheProgramsDoNotDrawAreLeftToTheCaller) {
    Primitive continuous = make_primitive(Primitive::continuous_rect, 10, 10, 50, 50, 8);
    Primitive uneven = make_primitive(Primitive::round_rect, 10, 10, 50, 50, 8);
    // One corner of radius 2 against three of 8, more than a single shared radius can describe.
    uneven.radii[2] = 2;
    // A stroked ellipse with its own x_scale. The plain small circle in the test above is taken,
    // so it is this combination that is refused.
    Primitive stretched_stroke = make_primitive(Primitive::ellipse, 10, 10, 25, 50, 25, 3);
    stretched_stroke.x_scale = 2;
    Primitive alpha_shape = make_primitive(Primitive::rect, 10.5f, 10, 50, 50);
    alpha_shape.flags |= Primitive::flag_shape_is_alpha;
    Primitive blurred = make_primitive(Primitive::rect, 10, 10, 50, 50);
    blurred.flags |= Primitive::flag_blur;
    blurred.amount = 4;
    for (const Primitive& p : {continuous, uneven, stretched_stroke, alpha_shape, blurred,
                               make_primitive(Primitive::square_line, 20, 20, 0, 0, 0, 6)}) {
        DrawsFixture f;
        EXPECT_FALSE(f.draw(p, 1, false, BlendMode::source_over)) << int(p.kind);
        // The query must give the same answer as the draw itself, since a caller may ask first and
        // prepare a texture or another path on the strength of it.
        EXPECT_FALSE(
            QX::GPURender::primitive_programs_take(f.pass, QX::AffineTransform(), p, uint8_t(BlendMode::source_over)))
            << int(p.kind);
        // A refusal leaves nothing recorded, so the caller can draw the primitive another way
        // without covering it twice.
        EXPECT_TRUE(f.pass.draws.empty()) << int(p.kind);
    }
    // A butt line of no length covers nothing: drawn, as nothing.
    DrawsFixture f;
    // True here means dealt with, not that something was recorded. False would send the caller off
    // to draw an empty line by other means.
    EXPECT_TRUE(f.draw(make_primitive(Primitive::butt_line, 20, 20, 0, 0, 0, 6), 1, false, BlendMode::source_over));
    EXPECT_TRUE(f.pass.draws.empty());
}

// A gradient takes its key into the fill state and its bindings for the draws alone; an
// opaque one copies over the solid interior at full alpha only.
TEST(PrimitiveDraws, GradientsBindTheirTablesForTheirDrawsAlone) {
    // The same opaque gradient at full and at half alpha, which should change the interior's blend
    // from copy to source-over.
    for (const float alpha : {1.0f, 0.5f}) {
        DrawsFixture f;
        // The heap hands out memory from this block, so the block is declared first and outlives
        // the gradient built from it.
        alignas(16) char block[1024];
        QX::Heap heap{block, sizeof block, 0};
        const QXColor colors[] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
        const QX::Fill::Gradient gradient(heap, QX::Fill::Gradient::Type::axial, 2, colors, QX::srgb_space, 0, nullptr,
                                          {0, 0}, {100, 0}, 0, 0, 0);
        ASSERT_TRUE(QX::GPURender::render_primitive(f.pass, QX::AffineTransform(),
                                                    make_primitive(Primitive::rect, 10.5f, 10, 150, 150), gradient,
                                                    false, alpha, uint8_t(BlendMode::source_over)));
        ASSERT_EQ(f.pass.draws.size(), 2u) << alpha;
        EXPECT_EQ(f.pass.draws[0].program(), QX::Program::primitive_gradient);
        QX::RenderState key = 0;
        // The expected fill state is worked out by asking the gradient directly, so the test does
        // not depend on how the key's bits are laid out.
        gradient.set_fill_state(key, f.pass, alpha);
        EXPECT_EQ(QX::state_fill(f.pass.draws[0].state), QX::state_fill(key));
        EXPECT_NE(f.pass.draws[0].fill_globals, QX::Binding());
        EXPECT_EQ(blend_of(f.pass.draws[1].state), uint8_t(alpha == 1 ? BlendMode::copy : BlendMode::source_over));
        // The draws above hold the binding, but the pass must be left without it, or the next
        // primitive would be drawn with this gradient's globals and table.
        EXPECT_EQ(f.pass.fill_globals, QX::Binding());
        EXPECT_EQ(f.pass.gradient, QX::Binding());
    }
}

// An image takes its flags into the fill state, and its globals and texture for the draws
// alone; the primitive's globals alone are the parameters. An opaque image copies over the
// solid interior at full alpha only, and never under clip coverage.
TEST(PrimitiveDraws, ImagesBindTheirGlobalsAndTextureForTheirDrawsAlone) {
    // The three ways of meeting the copy rule for an opaque image: unclipped at full alpha it may
    // copy, while half alpha or clip coverage makes the interior blend.
    struct Case {
        float alpha;
        bool clipped;
        BlendMode interior;
    } cases[] = {{1, false, BlendMode::copy}, {0.5f, false, BlendMode::source_over}, {1, true, BlendMode::source_over}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << (c.clipped ? ", clipped" : ""));
        DrawsFixture f;
        QX::Fill::Image image;
        image.texture.opaque = 1;
        image.data.matrix = QX::ProjectionMatrix{{40, 0, 0, 0, 20, 0, 10, 30, 1}};
        // The texture is handed over by pointer and the recorded draw is later compared by that
        // address, so it has to live as long as the fixture's draws are read.
        const QX::Texture texture{4, 4, 70, QX::srgb_space};
        ASSERT_TRUE(QX::GPURender::render_primitive(f.pass, QX::AffineTransform(),
                                                    make_primitive(Primitive::rect, 10.5f, 10, 150, 150), image,
                                                    &texture, c.clipped, c.alpha, uint8_t(BlendMode::source_over)));
        ASSERT_EQ(f.pass.draws.size(), 2u);
        const auto& mesh = f.pass.draws[0];
        EXPECT_EQ(mesh.program(), QX::Program::primitive_image);
        EXPECT_EQ(bool(mesh.state & QX::fill_flag_bit), c.clipped);
        // Alpha below 1 makes even an opaque image translucent, so the flag must go. Clip coverage
        // does not clear it: the clipped case keeps the flag although its interior blends.
        EXPECT_EQ(bool(QX::state_fill(mesh.state) & QX::ImageFlag::opaque), c.alpha == 1);
        // There is no colour after the globals here, unlike the plain colour draws, whose
        // parameters are 8 bytes longer.
        EXPECT_EQ(mesh.parameters.size, sizeof(QX::Shader::PrimitiveGlobals));
        EXPECT_NE(mesh.fill_globals, QX::Binding());
        EXPECT_EQ(mesh.textures[0].texture, &texture);
        const auto& interior = f.pass.draws[1];
        EXPECT_EQ(type_of(interior), QX::Shader::type_solid);
        // The interior samples the same image as the mesh, so its fill state has to match and only
        // type and blend may differ.
        EXPECT_EQ(QX::state_fill(interior.state), QX::state_fill(mesh.state));
        EXPECT_EQ(blend_of(interior.state), uint8_t(c.interior));
        EXPECT_EQ(f.pass.fill_globals, QX::Binding());
        // A texture left bound would still be there for whatever the pass draws next.
        EXPECT_EQ(f.pass.textures[0].texture, nullptr);
    }
}

// A texture drawn for the fill (a mesh gradient's or custom fill's target) paints the
// primitive with the image fill state and bindings its caller set; what it holds may be
// translucent, so the solid interior blends as the mesh does.
TEST(PrimitiveDraws, ATextureDrawnForTheFillPaintsThroughTheCallersBindings) {
    for (const bool clipped : {false, true}) {
        DrawsFixture f;
        // One arbitrary bit in the fill field stands for the caller's state. It has to reach both
        // draws as it was given.
        const QX::RenderState fill_state = QX::RenderState(1u << 10) << QX::fill_state_shift;
        const Primitive rounded = make_primitive(Primitive::round_rect, 10.5f, 10, 150, 150, 12);
        // The caller needs this answer before it draws the fill into a texture, as that work is of
        // no use if the programs then refuse the primitive.
        ASSERT_TRUE(QX::GPURender::primitive_programs_take(f.pass, QX::AffineTransform(), rounded,
                                                           uint8_t(BlendMode::source_over)));
        ASSERT_TRUE(QX::GPURender::render_primitive(f.pass, QX::AffineTransform(), rounded, fill_state, clipped,
                                                    uint8_t(BlendMode::source_over)));
        ASSERT_EQ(f.pass.draws.size(), 2u) << clipped;
        for (const auto& d : f.pass.draws) {
            EXPECT_EQ(d.program(), QX::Program::primitive_image) << clipped;
            EXPECT_EQ(QX::state_fill(d.state), QX::state_fill(fill_state)) << clipped;
            EXPECT_EQ(bool(d.state & QX::fill_flag_bit), clipped);
            // The interior does not copy even when unclipped. This overload is told nothing about
            // the texture's opacity, so it has to take it for translucent.
            EXPECT_EQ(blend_of(d.state), uint8_t(BlendMode::source_over)) << clipped;
            EXPECT_EQ(d.parameters.size, sizeof(QX::Shader::PrimitiveGlobals)) << clipped;
        }
        // The mesh comes first and the solid interior second, the same order as for the other
        // fills.
        EXPECT_EQ(type_of(f.pass.draws[0]), QX::Shader::type_round_rect);
        EXPECT_EQ(type_of(f.pass.draws[1]), QX::Shader::type_solid);
    }
}

// A clip's coverage replaces or intersects the whole mask, so it spans the whole pass, with
// its alpha in the record after the globals.
TEST(PrimitiveDraws, AClipsCoverageSpansThePass) {
    for (const BlendMode mode : {BlendMode::clip_copy, BlendMode::clip_intersect_inverse}) {
        DrawsFixture f;
        // The rectangle is 40 by 40 in a pass of 200 by 200, so bounds that hugged the shape would
        // differ plainly from the pass's own.
        ASSERT_TRUE(QX::GPURender::render_primitive_coverage(f.pass, QX::AffineTransform(),
                                                             make_primitive(Primitive::rect, 10.5f, 10, 40, 40), 0.5f,
                                                             uint8_t(mode)));
        // One draw and no separate interior.
        ASSERT_EQ(f.pass.draws.size(), 1u);
        const auto& d = f.pass.draws[0];
        EXPECT_EQ(d.program(), QX::Program::primitive_coverage);
        EXPECT_EQ(blend_of(d.state), uint8_t(mode));
        EXPECT_FALSE(d.state & QX::fill_flag_bit);
        // The pixels outside the shape have to be written as well. If the draw stopped at the
        // shape's bounds, the mask would keep its old coverage there.
        EXPECT_EQ(d.bounds, f.pass.bounds);
        ASSERT_EQ(d.parameters.size, sizeof(QX::Shader::PrimitiveGlobals) + 4);
        QX::half alpha;
        // The record after the globals is 4 bytes long and alpha is the half at its start, so it
        // is read at 84 with no further offset, unlike the colour's alpha.
        std::memcpy(&alpha, f.frame.buffer(d.parameters.buffer)->contents() + d.parameters.offset + 84, 2);
        EXPECT_EQ(float(alpha), 0.5f);
    }
}

TEST(PrimitiveDraws, ALayerPassesDrawsCarryTheLayerBit) {
    DrawsFixture f;
    // The kind is set before drawing because the draws take the bit into their state as they are
    // recorded.
    f.pass.kind = QX::RenderPass::second_kind;
    ASSERT_TRUE(f.draw(make_primitive(Primitive::rect, 10.5f, 10, 40, 40), 1, false, BlendMode::source_over));
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(f.pass.draws.empty());
    for (const auto& d : f.pass.draws) EXPECT_TRUE(d.state & QX::second_pass_kind_bit);
}

} // namespace
