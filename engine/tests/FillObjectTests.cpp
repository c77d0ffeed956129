// The fill object's setters and queries, the typed fill message of every kind, and the
// image fill: its archive message, sampling filters, colour folding and 2-D drawing.

#include "QXFillObject.h"
#include "archive/Archive.h"
#include "base/Heap.h"
#include "color/ColorMatrix.h"
#include "color/PixelFormat.h"
#include "cpu/Context.h"
#include "displaylist/fills/FillData.h"
#include "xml/XMLDocument.h"

#include <Vantrel/QXFill.h>
#include <Vantrel/QXImage.h>

#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace QX;

namespace {

struct FillDeleter {
    void operator()(QXFillObject* fill) const { QXFillRelease(fill); }
};
using FillPtr = std::unique_ptr<QXFillObject, FillDeleter>;

struct ImageDeleter {
    void operator()(QXGXImageRef image) const { QXGXImageRelease(image); }
};
using ImagePtr = std::unique_ptr<const QXGXImageObject, ImageDeleter>;

// A width x height image of straight RGBA pixels.
ImagePtr image_of(size_t width, size_t height, const std::vector<uint8_t>& rgba) {
    // Rows are tightly packed at width * 4 bytes, so rgba needs width * height * 4 entries. The
    // ImagePtr takes over the reference that QXGXImageCreate gives.
    return ImagePtr(
        QXGXImageCreate(GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(),
                                                {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, rgba)));
}

// Red and green over blue and white: four different colours, so a flipped or transposed drawing
// shows up.
ImagePtr checker() { return image_of(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}); }

constexpr GXAffineTransform identity_transform{1, 0, 0, 1, 0, 0};
constexpr QXColor white{1, 1, 1, 1};

// Images travel as the counted object itself, so a round trip can compare them.
class SameImage final : public Encoder::Delegate, public Decoder::Delegate {
public:
    std::optional<Bytes> encode_font(const GXFont&) override { return std::nullopt; }
    std::optional<Bytes> encode_font_subset(const GXFont&, const Bytes&, const std::set<uint16_t>&) override {
        return std::nullopt;
    }
    std::optional<Bytes> encode_image(uint32_t, const void* object) override {
        // sizeof object is the size of the pointer, so the message holds an address. It is good
        // only within this process and while the image is alive; the tests keep their ImagePtr
        // until the read is done.
        Bytes bytes(sizeof object);
        std::memcpy(bytes.data(), &object, sizeof object);
        return bytes;
    }
    std::optional<GXFont> decode_font(DataRange) override { return std::nullopt; }
    std::optional<Decoder::Image> decode_image(DataRange bytes) override {
        if (bytes.length != sizeof(void*)) return std::nullopt;
        const void* object;
        std::memcpy(&object, bytes.bytes, sizeof object);
        // The bytes carry an address and no ownership, so the decoded image gets a reference of
        // its own.
        QXGXImageRetain(static_cast<QXGXImageRef>(object));
        return Decoder::Image{0, object};
    }
};

// The typed fill message with the image entries in front, as a contents message holds them.
std::vector<uint8_t> archived(const FillData& fill, SameImage& delegate) {
    Encoder encoder(&delegate);
    // Has to come before the fill itself: it writes the shared image entries that the fill's
    // message refers to, and read_back takes the fields in order.
    fill.prepare_encode(encoder);
    encoder.key(1, wire_length_delimited);
    encoder.begin_length_delimited();
    fill.encode(encoder);
    encoder.end_length_delimited();
    EXPECT_FALSE(encoder.error());
    return std::vector<uint8_t>(encoder.data(), encoder.data() + encoder.size());
}

// Reads what archived() wrote. Field 15 entries are pushed as shared data, and whatever other
// field turns up is decoded as the fill, without a check of its number. The heap is the caller's,
// so what the decoder puts there lasts while the fill is compared. Reaching the end of the loop
// does not mean success; decoder.error() decides.
bool read_back(const std::vector<uint8_t>& bytes, FillData& fill, Heap& heap, SameImage* delegate) {
    Decoder decoder(bytes.data(), bytes.data() + bytes.size(), heap, delegate);
    while (const auto field = decoder.next_field()) {
        if (ProtobufDecoder::field_number(field) == 15) {
            decoder.push_shared(field);
            continue;
        }
        decoder.begin_message();
        fill.decode(decoder);
        decoder.end_message();
    }
    return !decoder.error();
}

// Flattens the fill's attributes to name=value; pairs in their own order, so that two fills of
// whatever kind can be compared as strings.
std::string attributes_text(const FillData& fill) {
    XML::ElementRef element = XML::Element::make("fill", 0);
    fill.attributes(*element);
    std::string text;
    for (const auto& [name, value] : element->attributes()) {
        text += name;
        text += "=";
        value->to_string(text, XML::print_redact_identifiers);
        text += ";";
    }
    return text;
}

} // namespace

TEST(FillObject, SettersChooseTheKind) {
    FillPtr fill(QXFillCreate());
    const QXColor stops[2] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
    EXPECT_TRUE(QXFillIsClear(fill.get()));
    EXPECT_FALSE(QXFillHasGeometry(fill.get()));

    // The number of stops chooses the kind: 0 stops give a clear colour, 1 gives a plain colour
    // equal to that stop (red, so r is 1), and 2 give a gradient.
    QXFillSetAxialGradient(fill.get(), GXPoint(0, 0), GXPoint(10, 0), 0, stops, 1, nullptr, 0);
    EXPECT_EQ(fill->data.type(), FillData::color);
    EXPECT_TRUE(QXFillIsClear(fill.get()));
    QXFillSetAxialGradient(fill.get(), GXPoint(0, 0), GXPoint(10, 0), 1, stops, 1, nullptr, 0);
    ASSERT_EQ(fill->data.type(), FillData::color);
    EXPECT_EQ(float(std::get<Fill::Color>(fill->data.data).r), 1.0f);

    // The headroom set before a gradient becomes its content headroom, once.
    QXFillSetHeadroom(fill.get(), 2);
    QXFillSetAxialGradient(fill.get(), GXPoint(0, 0), GXPoint(10, 0), 2, stops, 1, nullptr, 0);
    ASSERT_EQ(fill->data.type(), FillData::gradient);
    EXPECT_EQ(float(std::get<Fill::Gradient>(fill->data.data).content_headroom), 2.0f);
    EXPECT_EQ(QXFillGetHeadroom(fill.get()), 0.0f);
    // Cleared so that the 2 left from the step before can't satisfy the next check: with a
    // gradient in place, QXFillSetHeadroom has to write into it directly.
    std::get<Fill::Gradient>(fill->data.data).content_headroom = half(0.0f);
    QXFillSetHeadroom(fill.get(), 2);
    EXPECT_EQ(float(std::get<Fill::Gradient>(fill->data.data).content_headroom), 2.0f);
    // Transparent stops are still a gradient, never clear.
    const QXColor clear_stops[2] = {{0, 0, 0, 0}, {1, 1, 1, 0}};
    QXFillSetRadialGradient(fill.get(), GXPoint(5, 5), 0, GXPoint(5, 5), 5, 2, clear_stops, 1, nullptr, 0);
    EXPECT_FALSE(QXFillIsClear(fill.get()));
    EXPECT_TRUE(QXFillHasGeometry(fill.get()));

    // Negative zero has its sign bit set but equals zero, so the alpha test has to compare values
    // and not bits. The full red does not keep the fill from being clear.
    QXFillSetColor(fill.get(), {1, 0, 0, -0.0f});
    EXPECT_TRUE(QXFillIsClear(fill.get()));
    QXFillConcat(fill.get(), {2, 0, 0, 2, 0, 0});
    EXPECT_EQ(fill->data.type(), FillData::color);

    const float positions[] = {0, 0, 10, 0, 0, 10};
    const float colours[] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
    QXFillSetMeshGradient(fill.get(), QXMeshGradientTriangles, positions, colours, 1, 0, {0, 0, 0, 0}, 1, 0);
    ASSERT_EQ(fill->data.type(), FillData::mesh_gradient);
    EXPECT_EQ(std::get<Fill::MeshGradient>(fill->data.data).count, 1u);
}

TEST(FillObject, ImageSettersKeepTheTextureForTheSameImage) {
    FillPtr fill(QXFillCreate());
    ImagePtr image = checker();
    QXFillSetImage(fill.get(), QXImageMakeGXImage(image.get()), identity_transform, 1, white, 0, 0);
    ASSERT_EQ(fill->data.type(), FillData::image);
    EXPECT_TRUE(QXFillHasGeometry(fill.get()));
    const size_t blocks = fill->heap.block_count();
    QXFillSetImage(fill.get(), QXImageMakeGXImage(image.get()), {2, 0, 0, 2, 0, 0}, 1, white, 0, 0);
    const auto& kept = std::get<Fill::Image>(fill->data.data);
    EXPECT_EQ(kept.texture.object, image.get());
    EXPECT_EQ(kept.data.matrix.m[0], 2.0f);
    EXPECT_EQ(fill->heap.block_count(), blocks);

    QXFillSet9PartImage(fill.get(), QXImageMakeGXImage(image.get()), identity_transform, {{0, 0}, {40, 30}},
                        {1, 2, 3, 4}, true, 2, white, 0, 0);
    // Fetched anew, as the setter may have replaced what kept refers to. Public interpolation 2
    // converts to engine mode 3, and the nine-part fill ends up with the plain mode below it, 2.
    // The insets are stored in another order, second, fourth, first, third, so 1, 2, 3, 4 becomes
    // 2, 4, 1, 3.
    const auto& nine = std::get<Fill::Image>(fill->data.data).data;
    EXPECT_EQ(nine.kind(), Fill::ImageData::nine_part_repeated);
    EXPECT_EQ(nine.mode(), 2); // linear, without mipmaps
    EXPECT_EQ(std::vector<float>(nine.insets, nine.insets + 4), (std::vector<float>{2, 4, 1, 3}));

    // The fill's reference keeps the image alive after the caller lets go.
    const GXImage* held = std::get<Fill::Image>(fill->data.data).texture.gx_image();
    image.reset();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->width(), 2u);
}

TEST(FillObject, TypedFillMessagesNumberKindsTheArchiveWay) {
    SameImage delegate;
    ImagePtr image = checker();
    FillPtr fill(QXFillCreate());
    const QXColor stops[3] = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 1}};
    const float positions[] = {0, 0, 10, 0, 0, 10, 10, 10, 20, 10, 10, 20};
    const float colours[] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    struct Case {
        const char* name;
        // Runs against the one shared fill, each setter replacing the kind the last one left. The
        // lambdas capture by reference, so the arrays and the image must outlive the loop.
        std::function<void()> set;
        FillData::Type type;
        uint8_t field;
    } cases[] = {
        {"colour",
         [&] {
             QXFillSetColorWithSpace(fill.get(), {0.5f, 0.25f, 1, 0.75f}, 3);
         },
         FillData::color, 1},
        {"gradient", [&] { QXFillSetConicGradient(fill.get(), GXPoint(4, 4), 0.5, 3, stops, 1, nullptr, 0x80); },
         FillData::gradient, 2},
        {"image",
         [&] {
             QXFillSetTiledImage(fill.get(), QXImageMakeGXImage(image.get()), {8, 0, 0, 8, 1, 2}, {{0, 0}, {0.5, 1}}, 7,
                                 {1, 0.5f, 0.5f, 1}, 1, 0x3);
         },
         FillData::image, 3},
        {"mesh gradient",
         [&] {
             QXFillSetMeshGradient(fill.get(), QXMeshGradientTriangles, positions, colours, 2, 0, {1, 1, 1, 1}, 2, 3);
         },
         FillData::mesh_gradient, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        const std::vector<uint8_t> bytes = archived(fill->data, delegate);
        // Declared before back, so that it is destroyed after it and whatever back refers to in
        // the heap stays valid until then.
        Heap heap(nullptr, 0, 0);
        FillData back;
        ASSERT_TRUE(read_back(bytes, back, heap, &delegate));
        EXPECT_EQ(back.type(), c.type);
        EXPECT_EQ(attributes_text(back), attributes_text(fill->data));
        // The typed message's single field is the archive's kind number.
        Encoder typed(&delegate);
        // No prepare_encode here, so the output starts with the fill's own tag and not with an
        // image entry. A protobuf tag is the field number shifted left by three plus the wire
        // type, so 0x0A is field 1; numbers below 16 fit in that one byte. The kinds skip 4: a
        // mesh gradient is 5.
        fill->data.encode(typed);
        ASSERT_GT(typed.size(), 0u);
        EXPECT_EQ(typed.data()[0] >> 3, c.field);
    }
}

TEST(ImageFill, MessageFormsAndHostileReferences) {
    SameImage delegate;
    ImagePtr image = checker();
    Fill::ImageData data;
    const Fill::Image plain(ImageTexture(0, image.get()), data);
    Encoder encoder(&delegate);
    plain.texture.prepare_encode(encoder);
    const size_t entries = encoder.size();
    plain.encode(encoder);
    // A default image fill is its image reference alone: {1: {1: 0}}.
    EXPECT_EQ(std::vector<uint8_t>(encoder.data() + entries, encoder.data() + encoder.size()),
              (std::vector<uint8_t>{0x0A, 0x02, 0x08, 0x00}));
    const std::string text = attributes_text(FillData{plain});
    // rfind with position 0 can match only at the start, so this is a prefix test; what stands
    // between the prefix and the numbers checked next is left open.
    EXPECT_EQ(text.rfind("image=placeholder(", 0), 0u) << text;
    EXPECT_NE(text.find(", 2, 2, 1);image-transform=translate(0, 0);"), std::string::npos) << text;

    // High quality is stored as its engine mode and written back under the public number
    // that engine mode has.
    FillPtr fill(QXFillCreate());
    // In numbers: public 7 is stored as engine 8, and engine 8 goes out as public 11. The tag 0x40
    // is field 8 as a varint, 8 shifted left by three.
    QXFillSetImage(fill.get(), QXImageMakeGXImage(image.get()), identity_transform, 7, white, 0, 0);
    const auto& high = std::get<Fill::Image>(fill->data.data).data;
    EXPECT_EQ(high.mode(), 8);
    Encoder mode(&delegate);
    high.encode(mode);
    EXPECT_EQ(std::vector<uint8_t>(mode.data(), mode.data() + mode.size()), (std::vector<uint8_t>{0x40, 11}));

    // A reference to an image entry that is not there fails the whole read.
    const std::vector<uint8_t> dangling = {0x0A, 0x04, 0x0A, 0x02, 0x08, 0x05};
    Heap heap(nullptr, 0, 0);
    FillData back;
    EXPECT_FALSE(read_back(dangling, back, heap, &delegate));
}

TEST(ImageFill, FiltersFoldingAndMixing) {
    Fill::ImageData data;
    data.set_mode(1);
    // Sixteen image pixels cover 16 device pixels at a whole offset, so nothing needs resampling
    // and filter 0 is expected although the mode is 1.
    const AffineTransform one_to_one{16, 0, 0, 16, 3, 4};
    EXPECT_EQ(data.image_filter(16, 16, &one_to_one), 0);
    // Sixteen pixels shrunk to 4 call for mipmaps; enlarged to 64, the same mode gives a different
    // filter, so the matrix takes part in the choice.
    const AffineTransform shrink{4, 0, 0, 4, 0, 0}, grow{64, 0, 0, 64, 0.5, 0};
    data.set_mode(6); // cubic with mipmaps: (cubic, between levels, cubic)
    EXPECT_EQ(data.image_filter(16, 16, &shrink), 2);
    EXPECT_TRUE(data.image_filter_uses_mipmaps(16, 16, &shrink));
    EXPECT_EQ(data.image_filter(16, 16, &grow), 3);

    // The changes to other add up: an inset that differs lowers the answer from equal to still,
    // and the dither bit then lowers it to none.
    Fill::ImageData other = data;
    EXPECT_EQ(data.can_mix(other), Mixable::equal);
    other.insets[0] = 1;
    EXPECT_EQ(data.can_mix(other), Mixable::still);
    other.word |= Fill::ImageData::dither;
    EXPECT_EQ(data.can_mix(other), Mixable::none);

    // An alpha multiply becomes a splat-alpha tint without a colour space.
    class AlphaMultiply final : public ColorMatrixFn {
    public:
        ColorMatrixFn* copy(Heap&) const override { return nullptr; }
        void color_matrix(ColorMatrix& m, std::optional<ColorSpace>, float, unsigned) const override {
            m.set_alpha_multiply({half(0.2f), half(0.4f), half(0.6f), half(0.5f)}, false);
        }
        void color_info(ColorInfo&) const override {}
        bool test(Property property, unsigned) const override { return uint8_t(property) == 4; }
        void print(SexpString&) const override {}
    } fn;
    Fill::ImageData tinted;
    tinted.tint.space = srgb_space;
    ASSERT_TRUE(tinted.can_append_color_fn(fn, 0));
    tinted.append_color_fn(fn, 0);
    EXPECT_TRUE(tinted.has(Fill::ImageData::splat_alpha));
    EXPECT_FALSE(tinted.tint.space);
    EXPECT_NEAR(float(tinted.tint.a), 0.5f, 1e-3f);
    // The tint is premultiplied: green 0.4 times alpha 0.5 is 0.2. The tolerance is needed because
    // neither 0.4 nor 0.2 has an exact half value.
    EXPECT_NEAR(float(tinted.tint.g), 0.2f, 1e-3f);
}

TEST(ImageFill, DrawsOnTheContextThroughItsMatrix) {
    ImagePtr image = checker();
    auto bitmap = ::GXContext::makeBitmap(20, 20, GXColorSpace::sRGB());
    ASSERT_TRUE(bitmap);
    // Image coordinates run down the image, as they do down this flipped context.
    bitmap->scaleCTM(1, -1);
    // With the scale above, this maps y to 20 - y and keeps the drawing on the bitmap. In the
    // opposite order y would become -y - 20, outside it.
    bitmap->translateCTM(0, -20);
    QX::GXContext context(*bitmap, srgb_space, 1);
    Fill::ImageData data;
    data.set_mode(0);
    // Stretches the unit square over all 20 by 20 pixels, so an image pixel covers a 10 by 10
    // block; the points 5 and 15 read below sit well inside the blocks.
    data.matrix = ProjectionMatrix{{20, 0, 0, 0, 20, 0, 0, 0, 1}};
    const Fill::Image fill(ImageTexture(0, image.get()), data);
    fill.fill(context);
    const std::vector<uint8_t> pixels = bitmap->makeImage().straightRGBA8();
    const auto pixel = [&](int x, int y) {
        const size_t at = (size_t(y) * 20 + size_t(x)) * 4;
        return std::vector<int>{pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
    };
    // The image's first row (red, green) lands at the top of the bitmap.
    EXPECT_EQ(pixel(5, 5), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(15, 5), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(5, 15), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(15, 15), (std::vector<int>{255, 255, 255, 255}));
}

TEST(ImageInterface, ValuesAndTransforms) {
    ImagePtr image = checker();
    const int surface = 0;
    const QXImage plain = QXImageMakeXsurface(&surface), flagged = QXImageMakeXsurface2(&surface, false);
    EXPECT_EQ(plain.kind, flagged.kind);
    EXPECT_EQ(QXImageMakeXsurface2(&surface, true).kind, 0x10001u);
    EXPECT_EQ(QXImageMakeFRNTexture2(&surface, 5).kind, 0x10504u);
    EXPECT_EQ(QXImageCopyGXImage(QXImageMakeFRNTexture(&surface)), nullptr);
    // Despite its name this returns the same object, with a reference that the test has to
    // release. An image made from something other than a GX image gives null, as the line above
    // shows.
    QXGXImageRef copy = QXImageCopyGXImage(QXImageMakeGXImage(image.get()));
    EXPECT_EQ(copy, image.get());
    QXGXImageRelease(copy);

    const GXAffineTransform whole = QXImageTransform({8, 4}, {{10, 20}, {30, 40}}, {{0, 0}, {8, 4}});
    EXPECT_EQ(whole, (GXAffineTransform{30, 0, 0, 40, 10, 20}));
    // The image size and the part's origin are divided by the scale 2: a is 8 / 2 = 4, tx is 10 -
    // 4 / 2 = 8 and ty is 20 - 6 / 2 = 17.
    const GXAffineTransform tiled = QXTiledImageTransform({8, 4}, 2, {10, 20}, {{4, 6}, {8, 4}});
    EXPECT_EQ(tiled.tx, 8);
    EXPECT_EQ(tiled.ty, 17);
    EXPECT_EQ(tiled.a, 4);
    EXPECT_EQ(QXImageSimpleTransform({{1, 2}, {3, 4}}), (GXAffineTransform{3, 0, 0, 4, 1, 2}));

    // One list, made once and shared.
    size_t count = 0;
    const uint32_t* formats = QXImageGetSupportedXsurfacePixelFormats(&count);
    EXPECT_GT(count, 0u);
    // A null count is allowed. Both calls give the same address, so callers borrow the list and
    // must not free it.
    EXPECT_EQ(QXImageGetSupportedXsurfacePixelFormats(nullptr), formats);
    EXPECT_EQ(std::vector<uint32_t>(formats, formats + count),
              std::vector<uint32_t>(xsurface_pixel_formats().begin(), xsurface_pixel_formats().end()));
}
