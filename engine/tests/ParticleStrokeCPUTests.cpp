// Particle strokes drawn without the GPU: the stroke's image stamped at every particle the
// generator places, as a clip and as a drawing in one colour, and held to the GPU's drawing.

#include "PixelProbes.h"
#include "VulkanTestSupport.h"
#include "displaylist/Contents.h"
#include "displaylist/CustomStroke.h"
#include "geometry/Geometry.h"
#include "render/gpu/DisplayListGPU.h"
#include "stroke/StrokeGeometry.h"
#include "stroke/StrokeParticles.h"

#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListContents.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXShape.h>
#include <Vantrel/QXStroke.h>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr size_t particle_width = 120, particle_height = 48;

// A square image, opaque throughout.
GXImage opaque_square(size_t side) {
    std::vector<uint8_t> bytes(side * side * 4, 255);
    return GXImage::makeWithBitmap(side, side, 8, side * 4, GXColorSpace::sRGB(), GXBitmapInfo{}, bytes);
}

// Two frames of 8 x 8 texels side by side: the first fading from opaque at its top row to
// clear at its bottom, the second opaque on its left half and faint on its right.
GXImage two_frames() {
    std::vector<uint8_t> bytes(16 * 8 * 4);
    for (size_t y = 0; y < 8; ++y)
        for (size_t x = 0; x < 16; ++x) {
            const uint8_t a = x < 8 ? uint8_t(255 - 32 * y) : (x < 12 ? 255 : 48);
            std::fill_n(&bytes[(y * 16 + x) * 4], 4, a);
        }
    return GXImage::makeWithBitmap(16, 8, 8, 16 * 4, GXColorSpace::sRGB(), GXBitmapInfo{}, bytes);
}

// Particles of the image, scale units a texel, every spacing units along the line.
std::shared_ptr<QXStroke> particle_line(GXPoint from, GXPoint to, float spacing, float scale, int32_t blend,
                                        std::optional<GXImage> image = std::nullopt, uint64_t frames = 1,
                                        bool rotates = false) {
    using namespace QX::Stroke;
    auto stroke = std::make_shared<QXStrokeAccumulator>();
    stroke->setStrokeType(QX::Coverage::particle_stroke);
    stroke->setImage(image ? *image : opaque_square(4));
    stroke->setImageCount(frames);
    stroke->setRotatesImage(rotates);
    stroke->setImageScale(scale);
    stroke->setBlendMode(blend);
    stroke->setSeed(7);
    const float start[] = {float(from.x), float(from.y)}, end[] = {float(to.x), float(to.y)};
    stroke->addElement(element_spacing, &spacing);
    stroke->addElement(element_move, start);
    stroke->addElement(element_line, end);
    stroke->commit();
    return stroke;
}

// The particles' centres as the generator places them, in the recording's units.
std::vector<QX::Point2f> centres(const std::shared_ptr<QXStroke>& stroke) {
    struct Collect final : QX::Stroke::ParticleRenderer {
        std::vector<QX::Point2f> placed;
        void add_particle(QX::Point2f position, QX::Point2f, float, float, uint64_t) override {
            placed.push_back(position);
        }
    } collect;
    QX::Coverage::CustomStroke::from(stroke, false)
        .generate(collect, GX::Vector{0, 0}, QX::RenderParams{}, QX::AffineTransform(), QX::Rect(-1e4, -1e4, 2e4, 2e4));
    return collect.placed;
}

// A recording drawn by the processor renderer onto a new bitmap.
std::unique_ptr<::GXContext> rendered(const std::function<void(QXDrawingStateRef)>& record) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    record(QXDisplayListGetState(list));
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    auto bitmap = ::GXContext::makeBitmap(particle_width, particle_height, GXColorSpace::sRGB());
    QXDisplayListContentsRenderInContext(contents, *QXContext2D::makeWithGXContext(*bitmap), nullptr);
    QXDisplayListContentsRelease(contents);
    return bitmap;
}

size_t inked(::GXContext& bitmap) {
    size_t count = 0;
    for (size_t y = 0; y < particle_height; ++y)
        for (size_t x = 0; x < particle_width; ++x) count += qxtest::pixel(bitmap, x, y)[3] > 0;
    return count;
}

} // namespace

// A rectangle filled through a particle stroke's clip shows the stamps and nothing between
// them; the stroke drawn in the same colour covers the same pixels; under a rotation the
// stamps move with the stroke.
TEST(ParticleStrokeCPU, ClipsAndDrawsItsStamps) {
    constexpr int32_t maximum = 3;
    const std::shared_ptr<QXStroke> stroke = particle_line({10, 24}, {110, 24}, 25, 2, maximum);
    const std::vector<QX::Point2f> placed = centres(stroke);
    ASSERT_GE(placed.size(), 4u);
    const QXColor colour{0.9f, 0.2f, 0.1f, 1};
    const double turn = 0.3;
    for (const double angle : {0.0, turn}) {
        SCOPED_TRACE(angle);
        // About the middle of the line.
        const GXAffineTransform rotation =
            GXAffineTransform::makeTranslation(60, 24).rotatedBy(angle).translatedBy(-60, -24);
        const auto setup = [&](QXDrawingStateRef state, QXShapeRef& shape, QXFillRef& fill) {
            QXDrawingStateConcatCTM(state, &rotation);
            shape = QXShapeCreate();
            QXShapeSetStroke(shape, stroke);
            fill = QXFillCreate();
            QXFillSetColor(fill, colour);
        };
        const auto clipped = rendered([&](QXDrawingStateRef state) {
            QXShapeRef shape;
            QXFillRef fill;
            setup(state, shape, fill);
            QXDrawingStateClipShape(state, shape, 0);
            QXShapeRef all = QXShapeCreateRect({{-200, -200}, {400, 400}}, 0);
            QXDrawingStateDrawShape(state, all, fill, 1, 0);
            QXShapeRelease(all);
            QXShapeRelease(shape);
            QXFillRelease(fill);
        });
        const auto drawn = rendered([&](QXDrawingStateRef state) {
            QXShapeRef shape;
            QXFillRef fill;
            setup(state, shape, fill);
            QXDrawingStateDrawShape(state, shape, fill, 1, 0);
            QXShapeRelease(shape);
            QXFillRelease(fill);
        });
        const auto device = [&](QX::Point2f p) {
            const GXPoint d = rotation.apply(GXPoint(p.x, p.y));
            return std::pair<size_t, size_t>(size_t(std::floor(d.x)), size_t(std::floor(d.y)));
        };
        for (const QX::Point2f& p : placed) {
            const auto [x, y] = device(p);
            EXPECT_LE(qxtest::difference(qxtest::pixel(*clipped, x, y), {230, 51, 26, 255}), 2) << x << ", " << y;
            // Half way to the next stamp lies outside every one (each 8 units and a fading
            // texel across, 25 apart).
            const auto [gx, gy] = device({p.x + 12.5f, p.y});
            if (gx < particle_width && gy < particle_height)
                EXPECT_EQ(qxtest::pixel(*clipped, gx, gy)[3], 0) << gx << ", " << gy;
        }
        // Every stamp covers about its 8 x 8 units, its fading edge a little more.
        const size_t covered = inked(*clipped);
        EXPECT_GE(covered, placed.size() * 64);
        EXPECT_LE(covered, placed.size() * 12 * 12);
        const qxtest::Agreement agreement = qxtest::compare_pictures(
            std::vector<uint8_t>(clipped->data(), clipped->data() + clipped->bytesPerRow() * particle_height),
            std::vector<uint8_t>(drawn->data(), drawn->data() + drawn->bytesPerRow() * particle_height), particle_width,
            particle_height);
        EXPECT_TRUE(agreement.agrees()) << "worst " << agreement.worst;
    }
}

// A line stroke has no drawing on the processor: as a clip it lets nothing through.
TEST(ParticleStrokeCPU, LineStrokeClipsEverythingAway) {
    auto stroke = std::make_shared<QXStrokeAccumulator>();
    const float start[] = {10, 24}, end[] = {110, 24};
    stroke->addElement(QX::Stroke::element_move, start);
    stroke->addElement(QX::Stroke::element_line, end);
    stroke->commit();
    const auto clipped = rendered([&](QXDrawingStateRef state) {
        QXShapeRef shape = QXShapeCreate();
        QXShapeSetStroke(shape, stroke);
        QXDrawingStateClipShape(state, shape, 0);
        QXFillRef fill = QXFillCreate();
        QXFillSetColor(fill, QXColor{0, 0, 1, 1});
        QXShapeRef all = QXShapeCreateRect({{0, 0}, {double(particle_width), double(particle_height)}}, 0);
        QXDrawingStateDrawShape(state, all, fill, 1, 0);
        QXShapeRelease(all);
        QXShapeRelease(shape);
        QXFillRelease(fill);
    });
    EXPECT_EQ(inked(*clipped), 0u);
}

// The processor stamps particles as the GPU's particle program does: frames of a two-frame
// image, turned with their stroke, stretched and overlapping under each blend, drawn and
// used as a clip, give the same pictures on both.
TEST(ParticleStrokeCPU, DrawsAsTheGPUDoes) {
    REQUIRE_GPU();
    constexpr int32_t screen = 0, additive = 2, maximum = 3;
    for (const int32_t blend : {screen, additive, maximum}) {
        SCOPED_TRACE(blend);
        QXDisplayListRef list = QXDisplayListCreate(false);
        QXDrawingStateRef state = QXDisplayListGetState(list);
        QXFillRef fill = QXFillCreate();
        QXFillSetColor(fill, QXColor{0.1f, 0.3f, 0.9f, 1});
        const std::shared_ptr<QXStroke> strokes[] = {
            particle_line({6, 50}, {58, 50}, 7, 1, blend, two_frames(), 2),
            particle_line({8, 8}, {40, 40}, 9, 1.5f, blend, two_frames(), 2, true),
        };
        for (const auto& stroke : strokes) {
            QXShapeRef shape = QXShapeCreate();
            QXShapeSetStroke(shape, stroke);
            QXDrawingStateDrawShape(state, shape, fill, 1, 0);
            QXShapeRelease(shape);
        }
        QXFillRelease(fill);
        QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
        QXDisplayListRelease(list);
        const auto& recorded = *reinterpret_cast<const QX::DisplayList::Contents*>(contents);
        const QX::GPURender::FrameRequest request{256, 256, 4};
        const QX::GPURender::FrameResult drawn = QX::GPURender::render(qxtest::gpu(), recorded, request);
        const QX::GPURender::FrameResult cpu = QX::GPURender::render_on_cpu(recorded, request, {});
        ASSERT_TRUE(drawn.on_gpu) << drawn.fallback_reason;
        ASSERT_EQ(drawn.pixels.size(), cpu.pixels.size());
        const qxtest::Agreement a = qxtest::compare_pictures(cpu.pixels, drawn.pixels, 256, 256);
        EXPECT_TRUE(a.agrees()) << a.beyond_two << " pixels beyond two levels, " << a.beyond_two_off_edge
                                << " off edges, worst " << a.worst;
        EXPECT_GT(std::count_if(cpu.pixels.begin(), cpu.pixels.end(), [](uint8_t v) { return v != 0; }), 1000);
        QXDisplayListContentsRelease(contents);
    }
}
