// Coverage values built from damaged archives and hostile geometry: decoding never
// crashes, and what it gives draws and measures in bounded time and memory.

#include "CoverageTestSupport.h"
#include "PathTestSupport.h"

#include "coverage/GlyphRun.h"
#include "coverage/PathCoverage.h"
#include "coverage/PathRenderer.h"
#include "coverage/Primitive.h"
#include "coverage/StrokeCoverage.h"
#include "gpu/Recording.h"
#include "path/Stroker.h"
#include "stroke/StrokeDasher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using QX::AffineTransform;
using QX::Rect;

namespace {

// Flips, drops and inserts bytes, keeping the message's start.
std::vector<uint8_t> mutate(std::vector<uint8_t> bytes, std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, 255);
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const size_t at = random() % bytes.size();
        switch (random() % 3) {
        case 0: bytes[at] = uint8_t(byte(random)); break;
        case 1: bytes.erase(bytes.begin() + long(at)); break;
        default: bytes.insert(bytes.begin() + long(at), uint8_t(byte(random))); break;
        }
    }
    return bytes;
}

// A bound is usable when no coordinate is not-a-number: empty, finite and infinite
// rectangles all clip and cull correctly downstream.
bool usable(const Rect& r) {
    return !std::isnan(r.origin.x) && !std::isnan(r.origin.y) && !std::isnan(r.size.x) && !std::isnan(r.size.y);
}

struct CoverageRecorder final : QX::Stroke::LineConsumer<QX::Stroke::Point> {
    uint64_t events = 0;
    void closepath(QX::LineJoin) override { ++events; }
    void moveto(QX::Point2f, const QX::Stroke::Point&) override { ++events; }
    void lineto(QX::Point2f, const QX::Stroke::Point&, QX::LineJoin) override { ++events; }
    void skipto(QX::Point2f, const QX::Stroke::Point&) override { ++events; }
    void tangent(QX::Point2f, QX::Stroke::Tangent) override { ++events; }
};

} // namespace

TEST(HostileCoverage, DamagedMessagesDecodeToUsableValues) {
    qxtest::Owned curve(qxtest::stored({{kQXPathElementMoveTo, {1, 2}},
                                        {kQXPathElementCubeTo, {10, 40, 50, -20, 60, 30}},
                                        {kQXPathElementLineTo, {5, 50}},
                                        {kQXPathElementClose, {}}}));
    const AffineTransform shift{1, 0, 0, 1, 3, 4};
    QX::Coverage::Path path(curve, &shift, 2, true, 3);
    QX::Coverage::Stroke stroke;
    stroke.set_path(curve);
    stroke.source.line_width = 3;
    const float dashes[] = {2, 1};
    stroke.source.dashes = dashes;
    stroke.source.dash_count = 2;
    QX::Coverage::Primitive primitive;
    primitive.kind = QX::Coverage::Primitive::round_rect;
    primitive.size = {20, 10};
    std::fill(primitive.radii, primitive.radii + 4, 3.0f);
    const auto path_bytes = qxtest::message_bytes([&](QX::Encoder& e) { path.encode(e); });
    const auto stroke_bytes = qxtest::message_bytes([&](QX::Encoder& e) { stroke.source.encode(stroke, e); });
    const auto primitive_bytes = qxtest::message_bytes([&](QX::Encoder& e) { primitive.encode(e); });

    std::mt19937 random(1234);
    QX::Device device;
    // Both outcomes must occur, or the mutations do not reach the decoders' checks.
    int refused = 0, accepted = 0;
    for (int round = 0; round < 1500; ++round) {
        QX::Heap heap(nullptr, 0, 0);
        const auto p = mutate(path_bytes, random);
        QX::Decoder pd(p.data(), p.data() + p.size(), heap);
        QX::Coverage::Path decoded;
        decoded.decode(pd);
        (pd.error() ? refused : accepted) += 1;
        EXPECT_TRUE(usable(decoded.bounds(AffineTransform{}))) << "round " << round;
        QX::RecordingFrame frame(device, 0, 4096);
        QX::RecordingPass pass(frame);
        pass.bounds = QX::Bounds(0, 0, 128, 128);
        QX::Path::ImmediateRenderer renderer(pass, AffineTransform{}, decoded);
        renderer.renderer().render_coverage(1, 2);

        const auto s = mutate(stroke_bytes, random);
        QX::Decoder sd(s.data(), s.data() + s.size(), heap);
        QX::Coverage::Stroke decoded_stroke;
        decoded_stroke.source.decode(decoded_stroke, sd);
        EXPECT_TRUE(usable(decoded_stroke.bounds(AffineTransform{}))) << "round " << round;
        CoverageRecorder lines;
        decoded_stroke.generate(lines, {0, 0}, QX::RenderParams{}, AffineTransform{}, Rect(0, 0, 128, 128));
        // Whatever was read, the line work stays within the dasher's and flattener's budgets.
        EXPECT_LT(lines.events, 4'000'000u) << "round " << round;

        const auto q = mutate(primitive_bytes, random);
        QX::ProtobufDecoder qd(q.data(), q.data() + q.size());
        QX::Coverage::Primitive decoded_primitive;
        decoded_primitive.decode(qd);
        EXPECT_TRUE(usable(decoded_primitive.bounds(AffineTransform{}))) << "round " << round;
        QX::Shader::PrimitiveGlobals globals;
        uint8_t type;
        QX::Coverage::Primitive::Mesh mesh;
        QX::Bounds bounds;
        decoded_primitive.set_globals(globals, pass, AffineTransform{}, 2, type, mesh, &bounds);
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
}

TEST(HostileCoverage, GlyphRunsWithoutAFontCoverNothing) {
    QX::Heap heap(nullptr, 0, 0);
    const uint16_t glyphs[] = {1, 2, 60000};
    const QX::Point2f positions[] = {{0, 0}, {1, 0}, {NAN, INFINITY}};
    const QX::Coverage::Glyphs run(heap, nullptr, 3, glyphs, positions, 8, {0, 0}, 0, 0, false);
    EXPECT_EQ(run.bounds(AffineTransform{40, 0, 0, 40, 0, 0}, 0), Rect());
    const qxtest::Mask mask =
        qxtest::engine_mask(32, 32, [&](QX::GXContext& c) { run.fill(c, qxtest::opaque_white()); });
    EXPECT_EQ(qxtest::coverage(mask), 0);
    QX::Encoder encoder;
    run.prepare_encode(encoder);
    run.encode(encoder);
    EXPECT_FALSE(encoder.error());
    // A font reference the reader has no way to resolve gives no font and no failure.
    const std::vector<uint8_t> reference = {0x0a, 0x02, 0x08, 0x05, 0x28, 0x00};
    QX::Decoder decoder(reference.data(), reference.data() + reference.size(), heap);
    QX::Coverage::Glyphs decoded;
    decoded.decode(decoder);
    EXPECT_EQ(decoded.font(), nullptr);
    EXPECT_FALSE(decoder.error());
}

TEST(HostileCoverage, PatternsOfManyDashesStayBoundedPerLine) {
    // A million dash lengths of a millionth: walking a long line through them would take
    // billions of steps, so the line is left undashed.
    std::vector<float> pattern(1000000, 1e-6f);
    ASSERT_TRUE(QX::Stroke::Dasher::prepare_pattern(pattern.size(), pattern.data()));
    CoverageRecorder out;
    QX::Stroke::Dasher dasher(out, 0, pattern.size(), pattern.data(), Rect::infinite());
    dasher.moveto({0, 0}, QX::Stroke::Point{1, 1});
    dasher.lineto({5000, 0}, QX::Stroke::Point{1, 1}, QX::LineJoin::round);
    EXPECT_EQ(out.events, 0u);
}

TEST(HostileCoverage, DegeneratePensStrokeWithoutWidth) {
    // A pen squashed flat, one of NaN, and one of infinite size: the outline stroker keeps
    // going and every outline it sends has finite or no area.
    const GXAffineTransform pens[] = {GXAffineTransform(0, 0, 0, 0, 0, 0), GXAffineTransform(1, 0, 0, 0, 0, 0),
                                      GXAffineTransform(NAN, 0, 0, 1, 0, 0),
                                      GXAffineTransform(1e300, 0, 0, 1e300, 0, 0)};
    for (const auto& pen : pens) {
        qxtest::Recorder out;
        GX::stroker stroker(pen, 0, 4, kQXLineCapRound, kQXLineJoinRound, 10, out);
        stroker.moveto({0, 0});
        stroker.cubeto({10, 20}, {30, -20}, {40, 0});
        stroker.lineto({40, 0});
        stroker.lineto({80, 10});
        stroker.closepath();
        stroker.endpath();
        EXPECT_LT(out.ops.size(), 10000u);
    }
}
