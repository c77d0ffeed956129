// The coverage of a client's stroke object: the settings taken from it, its bounds, its
// archive message in both directions and its hostile forms.

#include "QXShapeObject.h"
#include "archive/Archive.h"
#include "displaylist/CustomStroke.h"

#include <Vantrel/QXShape.h>
#include <Vantrel/QXStroke.h>

#include <GXGraphics/GXColorSpace.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace QX;
using Coverage::CustomStroke;

namespace {

// Builds a committed two-point stroke: code 0 at (0, 0), then code 1 at (10, 0), each passing two
// floats. The defaults 1, 1 and 10 are the settings that the message test expects to be written as
// an empty message.
std::shared_ptr<QXStrokeAccumulator> line(int32_t cap = 1, int32_t join = 1, float miter = 10) {
    auto stroke = std::make_shared<QXStrokeAccumulator>();
    stroke->setLineCap(cap);
    stroke->setLineJoin(join);
    stroke->setMiterLimit(miter);
    const float from[2] = {0, 0}, to[2] = {10, 0};
    stroke->addElement(0, from);
    stroke->addElement(1, to);
    stroke->commit();
    return stroke;
}

// Runs both encoding passes on one encoder, prepare_encode before encode, and copies the bytes out
// because the encoder's buffer ends with this function. An encoder error fails the test but still
// returns whatever was written.
std::vector<uint8_t> encoded(const CustomStroke& stroke, Encoder::Delegate* delegate = nullptr) {
    Encoder encoder(delegate);
    stroke.prepare_encode(encoder);
    stroke.encode(encoder);
    EXPECT_FALSE(encoder.error());
    return std::vector<uint8_t>(encoder.data(), encoder.data() + encoder.size());
}

// Counts how often the engine asks for the bounds.
class CountingStroke final : public QXStroke {
public:
    mutable int bounds_asked = 0;
    void applyFunction(QXStrokeApplyFunction, void*) const override {}
    int32_t strokeType() const override { return type; }
    // Origin (1, 2) and size (3, 4) differ in every number, so a swapped or dropped component
    // shows in the expected rectangles.
    GXRect boundingRect() override {
        ++bounds_asked;
        return GXRect{{1, 2}, {3, 4}};
    }
    float borderWidth() override { return 0; }
    int32_t lineCap() const override { return 0; }
    int32_t lineJoin() const override { return 0; }
    float miterLimit() const override { return 0; }
    float maxLineWidth() const override { return 1; }
    const std::optional<GXImage>& image() const override { return no_image; }
    float imageScale() const override { return 1; }
    uint64_t imageCount() const override { return 1; }
    bool rotatesImage() const override { return false; }
    int32_t blendMode() const override { return 2; }
    int64_t seed() const override { return 0; }
    // Returned by strokeType. Tests change it before calling CustomStroke::from: 1 for the blend
    // check, 7 for a type that must be refused.
    int32_t type = 0;
    std::optional<GXImage> no_image;
};

} // namespace

TEST(CustomStroke, SettingsMessagesAndBounds) {
    // Round cap and join with the default limit write an empty settings message.
    const std::vector<uint8_t> plain = encoded(CustomStroke::from(line(), false));
    // Field 1 holds one byte per element, with the float count above the low five bits and the
    // code in them: 0x40 is 2 floats with code 0, 0x41 is 2 floats with code 1. Field 2 then
    // announces 0x10 = 16 bytes, the four floats.
    const std::vector<uint8_t> expected_head = {0x0A, 0x02, 0x40, 0x41, 0x12, 0x10};
    // Stops here on a short message, since the iterator and memcpy offsets below need 6 + 16 + 2 =
    // 24 bytes.
    ASSERT_GE(plain.size(), expected_head.size() + 16 + 2);
    EXPECT_EQ(std::vector<uint8_t>(plain.begin(), plain.begin() + 6), expected_head);
    float floats[4];
    std::memcpy(floats, plain.data() + 6, sizeof floats);
    EXPECT_EQ(std::vector<float>(floats, floats + 4), (std::vector<float>{0, 0, 10, 0}));
    EXPECT_EQ(std::vector<uint8_t>(plain.end() - 2, plain.end()), (std::vector<uint8_t>{0x22, 0x00}));

    // A miter join without a limit is drawn beveled; the object's answers are converted.
    const CustomStroke miter = CustomStroke::from(line(0, 0, 0), true);
    EXPECT_EQ(miter.join, LineJoin::bevel);
    EXPECT_EQ(miter.cap, LineCap::butt);
    EXPECT_EQ(miter.aliased, 1);

    auto counting = std::make_shared<CountingStroke>();
    const CustomStroke counted = CustomStroke::from(counting, false);
    EXPECT_EQ(counted.bounds(AffineTransform::identity()), Rect(1, 2, 3, 4));
    EXPECT_EQ(counted.bounds(AffineTransform{2, 0, 0, 2, 0, 0}), Rect(2, 4, 6, 8));
    // One question has to serve both transforms, so the answer kept is the untransformed
    // rectangle. The count is read before the same object is passed to from again.
    EXPECT_EQ(counting->bounds_asked, 1);
    EXPECT_EQ(counted.can_mix(CustomStroke::from(counting, false)), Mixable::equal);
    // The second object gives identical answers yet does not mix, so equal answers alone are not
    // enough.
    EXPECT_EQ(counted.can_mix(CustomStroke::from(std::make_shared<CountingStroke>(), false)), Mixable::none);

    counting->type = 1;
    EXPECT_EQ(CustomStroke::from(counting, false).blend, BlendMode::additive);

    // Through a shape object: type 5 in the shape's own numbering.
    QXShapeRef shape = QXShapeCreate();
    QXShapeSetStroke(shape, line());
    EXPECT_EQ(shape->shape.data.type(), ShapeData::custom_stroke);
    QXShapeRelease(shape);
}

TEST(CustomStroke, DecodingReplaysElementsAndRefusesMismatches) {
    Heap heap(nullptr, 0, 0);
    const auto decode = [&](const std::vector<uint8_t>& bytes, CustomStroke& into) {
        Decoder decoder(bytes.data(), bytes.data() + bytes.size(), heap);
        into.decode(decoder);
        return !decoder.error();
    };
    // A code-0 element claiming three floats takes the first two and consumes all three.
    std::vector<uint8_t> claimed = {0x0A, 0x01, 0x60, 0x12, 0x0C};
    // Appends 3 * 4 = 12 bytes, matching the 0x0C length already written.
    for (float f : {1.0f, 2.0f, 3.0f}) {
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        claimed.insert(claimed.end(), b, b + 4);
    }
    CustomStroke read;
    ASSERT_TRUE(decode(claimed, read));
    ASSERT_TRUE(read.stroke);
    std::vector<float> args;
    read.stroke->applyFunction(
        [](uint64_t count, const QXStrokeElement*, const float* arguments, void* info) {
            auto& out = *static_cast<std::vector<float>*>(info);
            // Reads two floats per element, so the third claimed float would not show here; that
            // it was consumed follows from the decode succeeding, as leftover floats are refused
            // below.
            out.insert(out.end(), arguments, arguments + 2 * count);
        },
        &args);
    EXPECT_EQ(args, (std::vector<float>{1, 2}));

    // The stroke read back writes the same message.
    const CustomStroke original = CustomStroke::from(line(0, 2, 4), false);
    CustomStroke back;
    // The encoded bytes are a temporary gone after this statement, so encoding back again also
    // needs it to hold its own data.
    ASSERT_TRUE(decode(encoded(original), back));
    EXPECT_EQ(encoded(back), encoded(original));
    EXPECT_EQ(back.join, LineJoin::bevel);

    // In the first case 0x60 claims three floats but 4 bytes follow; in the second 0x40 claims two
    // while 12 bytes leave one over.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"more floats claimed than present", {0x0A, 0x01, 0x60, 0x12, 0x04, 0, 0, 0, 0}},
        {"floats left over", {0x0A, 0x01, 0x40, 0x12, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"settings not a message", {0x20, 0x01}},
        {"particle stroke without an image", {0x2A, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CustomStroke hostile;
        EXPECT_FALSE(decode(c.bytes, hostile));
    }
}

// GoogleTest runs suites whose names end in DeathTest before the others.
TEST(CustomStrokeDeathTest, UnknownStrokeTypeStops) {
    auto odd = std::make_shared<CountingStroke>();
    odd->type = 7;
    EXPECT_DEATH(CustomStroke::from(odd, false), "invalid stroke type");
}
