// Whole recordings through the archive: every item, clip and fill kind read back and
// printed equal, the archive read by protoc against a hand-written schema, shared entries,
// the engine's default delegate and its files, and hostile archives refused whole.

#include "CoverageTestSupport.h"
#include "FillColorSupport.h"
#include "archive/FontSubset.h"
#include "displaylist/Builder.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/DefaultDelegate.h"
#include "displaylist/DisplayListArchive.h"
#include "displaylist/LayerItem.h"
#include "displaylist/State.h"
#include "displaylist/items/GenericClip.h"
#include "displaylist/items/GenericItem.h"
#include "displaylist/items/ItemFactory.h"

#include <Vantrel/QXArchive.h>
#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListContents.h>
#include <Vantrel/QXDisplayListInterpolator.h>
#include <Vantrel/QXImage.h>
#include <Vantrel/QXStroke.h>

#include <GXGraphics/GXContext.h>

#include <GXGraphics/GXColorSpace.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace QX;
using namespace QX::DisplayList;

namespace {

std::vector<uint8_t> bytes_of(const OwnedBytes& owned) {
    return std::vector<uint8_t>(owned.bytes.get(), owned.bytes.get() + owned.size);
}

// A key and a length-prefixed message; a key and a varint.
std::vector<uint8_t> message_bytes(uint32_t field, const std::vector<uint8_t>& content) {
    Encoder encoder;
    encoder.key(field, wire_length_delimited);
    encoder.encode_data(content.data(), content.size());
    return std::vector<uint8_t>(encoder.data(), encoder.data() + encoder.size());
}

std::vector<uint8_t> varint_bytes(uint32_t field, uint64_t value) {
    Encoder encoder;
    encoder.key(field, wire_varint);
    encoder.encode_varint(value);
    return std::vector<uint8_t>(encoder.data(), encoder.data() + encoder.size());
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Everything through the interface: recordings, archives, descriptions.
std::string describe_archived(QXDisplayListContentsRef contents) {
    char* text = QXDisplayListContentsCopyDescription(contents);
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

std::optional<std::vector<uint8_t>> archive_of(QXDisplayListContentsRef contents,
                                               QXArchiveDelegateRef delegate = nullptr) {
    return QXDisplayListContentsCopyArchive(contents, delegate);
}

QXDisplayListContentsRef read_archive(const std::vector<uint8_t>& bytes, size_t length) {
    return QXDisplayListContentsCreateWithArchive(std::span(bytes.data(), length), nullptr);
}

size_t occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

// A square, then layers begun inside one another, levels deep, each drawing a square before
// the next.
QXDisplayListContentsRef nested_recording(size_t levels, bool optimize = false) {
    QXDisplayListRef list = QXDisplayListCreate(optimize);
    QXFillRef fill = QXFillCreateColor(QXColorMake(0.2f, 0.4f, 0.8f, 1), 1);
    QXShapeRef shape = QXShapeCreateRect({{2, 2}, {8, 8}}, 0);
    std::vector<QXDrawingStateRef> states{QXDisplayListGetState(list)};
    QXDrawingStateDrawShape(states.back(), shape, fill, 1, 0);
    for (size_t i = 0; i < levels; ++i) {
        states.push_back(QXDrawingStateBeginLayer(states.back(), 0));
        QXDrawingStateDrawShape(states.back(), shape, fill, 1, 0);
    }
    for (size_t i = levels; i > 0; --i) QXDrawingStateDrawLayer(states[i - 1], states[i], 0.9f, 0);
    QXShapeRelease(shape);
    QXFillRelease(fill);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    return contents;
}

// A layer drawing one square, then levels of layers that each draw the one below twice by
// reference: stored once each, unfolding to 3 * 2^levels - 1 items.
std::vector<uint8_t> doubling_archive(size_t levels) {
    QXDisplayListContentsRef one = nested_recording(0);
    // The root layer of a recording is a layer message like a shared one.
    const std::vector<uint8_t> recorded = *archive_of(one);
    QXDisplayListContentsRelease(one);
    Heap heap(nullptr, 0, 0);
    Decoder reader(recorded.data(), recorded.data() + recorded.size(), heap);
    std::vector<uint8_t> bottom;
    while (const auto field = reader.next_field()) {
        if (ProtobufDecoder::field_number(field) == 1) {
            const DataRange layer = reader.data_field(field);
            bottom.assign(layer.bytes, layer.bytes + layer.length);
        } else {
            reader.skip_field(field);
        }
    }
    const auto drawing_level = [](size_t level) {
        return message_bytes(1, message_bytes(9, message_bytes(1, varint_bytes(1, level))));
    };
    std::vector<uint8_t> archive = message_bytes(15, message_bytes(Encoder::shared_layer, bottom));
    for (size_t level = 1; level <= levels; ++level) {
        const std::vector<uint8_t> layer = joined({drawing_level(level - 1), drawing_level(level - 1)});
        archive =
            joined({archive,
                    message_bytes(15, joined({varint_bytes(1, level), message_bytes(Encoder::shared_layer, layer)}))});
    }
    return joined({archive, message_bytes(1, drawing_level(levels))});
}

struct Usage {
    double cpu_seconds;
    long peak_kilobytes; // 0 where the system does not report it
};

Usage usage() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(r.ru_utime) + seconds(r.ru_stime), r.ru_maxrss};
}

// Decoded images are new images; their identifiers are the only thing that differs.
std::string printed_with_placeholders(const Contents& contents) {
    SexpString sexp;
    contents.print(sexp);
    return std::regex_replace(sexp.text(), std::regex("placeholder\\([0-9]+,"), "placeholder(image,");
}

Coverage::Primitive primitive(uint8_t kind, float x, float y, float w, float h) {
    Coverage::Primitive p;
    p.kind = kind;
    p.origin = {x, y};
    p.size = {w, h};
    return p;
}

struct ArchivedRecording {
    Builder builder;
    QXGXImageRef picture;

    ArchivedRecording()
        : picture(QXGXImageCreate(
              GXImage::makeWithBitmap(2, 2, 8, 8, GXColorSpace::sRGB(),
                                      {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                      {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 255}))) {
        builder.set_optimized(false);
        builder.reset_contents();
    }
    ~ArchivedRecording() { QXGXImageRelease(picture); }
    Contents& contents() { return *builder.contents(); }
    Heap& heap() { return builder.contents()->heap; }

    State* current = nullptr; // the state drawn into; the builder's own when null

    State& state() { return current ? *current : builder.state(); }

    // Runs draw inside a new layer and gives the layer.
    template <typename Draw>
    QX::DisplayList::Layer* in_layer(uint32_t flags, Draw&& draw_inside) {
        State& outer = state();
        Builder::LayerState* layer = builder.begin_layer(outer, flags);
        State* inner = builder.copy_state(*layer, outer);
        State* saved = current;
        current = inner;
        draw_inside();
        current = saved;
        QX::DisplayList::Layer* ended = builder.end_layer(*inner);
        builder.delete_state(inner);
        return ended;
    }

    template <typename C>
    Item* draw(const C& coverage, const FillData& fill, float alpha = 1, BlendMode mode = BlendMode::source_over) {
        State& state = this->state();
        ItemFactory factory{heap(), state.copy_ctm(heap()), alpha, mode, std::nullopt};
        factory.fill = &fill;
        factory(coverage);
        Item* item = factory.result;
        builder.draw(item, state);
        return item;
    }

    template <typename C>
    void clip(const C& coverage, ClipMode mode = ClipMode::normal, float alpha = 1) {
        State& state = this->state();
        ClipFactory factory{heap(), alpha, mode, state.copy_ctm(heap()), false};
        factory(coverage);
        state.push(builder, factory.clip);
    }

    // Every item, clip and fill kind the engine archives.
    void draw_everything() {
        const QXColor stops[3] = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 1}};
        const double locations[3] = {0, 0.25, 1};
        FillData axial{Fill::Gradient(heap(), Fill::Gradient::Type::axial, 3, stops, srgb_space, 0, locations, {0, 0},
                                      {40, 0}, 0, 0, Fill::Gradient::edge_mirror)};
        FillData radial{Fill::Gradient(heap(), Fill::Gradient::Type::radial, 3, stops, display_p3_space, 1.5f, nullptr,
                                       {20, 20}, {0, 0}, 2, 18, 0x0C0)};
        std::vector<float> points(12 * 2), colours(4 * 4, 1.0f);
        for (size_t i = 0; i < points.size(); ++i) points[i] = float(i % 7) * 5;
        FillData mesh{Fill::MeshGradient(Fill::MeshGradient::Type::coons_patches, 1, 0, points.data(), colours.data(),
                                         qxtest::fill_rgba(0, 0, 0, 0), 3)};
        Fill::ImageData tiled;
        tiled.word = Fill::ImageData::tiled | (2 << 8);
        tiled.rect = Rect(0, 0, 0.5f, 0.5f);
        tiled.matrix = ProjectionMatrix{{10, 0, 0, 0, 10, 0, 5, 5, 1}};
        FillData plain_image{Fill::Image(ImageTexture(0, picture), Fill::ImageData())};
        FillData tiled_image{Fill::Image(ImageTexture(0, picture), tiled)};

        draw(primitive(Coverage::Primitive::rect, 0, 0, 10, 10), FillData{qxtest::fill_rgba(1, 0, 0, 1)}, 0.5f,
             BlendMode::multiply)
            ->identifier = 42;
        draw(primitive(Coverage::Primitive::ellipse, 10, 0, 20, 10), axial);
        const QXPath triangle = QXPathMakeEllipse(GXRect{{0, 20}, {30, 15}}, nullptr);
        draw(Coverage::Path(triangle, nullptr, 0, true, 0), radial);
        Coverage::Stroke stroke;
        stroke.set_path(triangle);
        stroke.source.line_width = 3;
        stroke.cap = LineCap::round;
        draw(stroke, FillData{qxtest::fill_rgba(0, 0, 1, 1)});
        QXPathRelease(triangle);
        draw(primitive(Coverage::Primitive::rect, 40, 0, 30, 30), mesh);
        // Client strokes: a line stroke and a particle stroke stamping the image.
        for (int32_t type : {0, 1}) {
            auto custom = std::make_shared<QXStrokeAccumulator>();
            custom->setStrokeType(type);
            if (type == 1) {
                custom->setImage(QXGXImageGetImage(picture));
                custom->setSeed(5);
                custom->setImageCount(2);
            }
            const float from[2] = {0, 50}, to[2] = {30, 55};
            custom->addElement(0, from);
            custom->addElement(1, to);
            custom->commit();
            draw(Coverage::CustomStroke::from(custom, false), FillData{qxtest::fill_rgba(0.5f, 0, 0.5f, 1)});
        }
        draw(primitive(Coverage::Primitive::rect, 0, 40, 8, 8), plain_image);
        draw(primitive(Coverage::Primitive::round_rect, 10, 40, 8, 8), tiled_image);

        // A nested layer, then items under a chain of a shape clip, a layer clip and an
        // item clip, two of them sharing the chain, and one under an inverse clip.
        QX::DisplayList::Layer* nested = in_layer(QX::DisplayList::Layer::linear, [&] {
            draw(primitive(Coverage::Primitive::rect, 1, 1, 5, 5), FillData{qxtest::fill_rgba(0, 1, 0, 1)});
        });
        builder.draw_layer(nested, state(), 0.75f, BlendMode::screen);

        builder.save();
        clip(primitive(Coverage::Primitive::ellipse, 0, 0, 60, 60));
        QX::DisplayList::Layer* clipping = in_layer(0, [&] {
            draw(primitive(Coverage::Primitive::rect, 0, 0, 30, 60), FillData{qxtest::fill_rgba(1, 1, 1, 1)});
        });
        builder.clip_layer(clipping, state(), 0.5f, ClipMode::normal);
        Item* clipper = draw(primitive(Coverage::Primitive::rect, 0, 0, 20, 20), axial);
        contents().root.items = contents().root.items == clipper ? nullptr : contents().root.items;
        detach_last(clipper);
        builder.state().push(builder, heap().emplace<ItemClip>(clipper, 1.0f, ClipMode::normal));
        draw(primitive(Coverage::Primitive::rect, 2, 2, 50, 50), FillData{qxtest::fill_rgba(1, 0.5f, 0, 1)});
        draw(primitive(Coverage::Primitive::rect, 3, 3, 50, 50), radial);
        builder.restore();

        builder.save();
        clip(primitive(Coverage::Primitive::rect, 5, 5, 5, 5), ClipMode::inverse, 0.25f);
        draw(primitive(Coverage::Primitive::rect, 0, 0, 15, 15), FillData{qxtest::fill_rgba(0.2f, 0.2f, 0.2f, 1)});
        builder.restore();
    }

    // Takes the item just drawn back out of the root layer, to serve as a clip.
    void detach_last(Item* item) {
        QX::DisplayList::Layer& root = contents().root;
        Item* previous = nullptr;
        for (Item* i = root.items; i; i = i->next) {
            if (i->next == item) previous = i;
        }
        if (previous) {
            previous->next = nullptr;
            root.last_item = previous;
        }
        item->next = nullptr;
    }
};

} // namespace

TEST(DisplayListArchive, EveryKindReadsBackPrintedEqual) {
    ArchivedRecording r;
    r.draw_everything();
    DefaultArchiveDelegate delegate(0);
    const auto archive = encode_contents(r.contents(), &delegate);
    ASSERT_TRUE(archive);
    const std::vector<uint8_t> bytes = bytes_of(*archive);
    const refcounted_ptr<Contents> back = decode_contents(bytes.data(), bytes.size(), &delegate);
    ASSERT_TRUE(back);
    EXPECT_EQ(printed_with_placeholders(*back), printed_with_placeholders(r.contents()));
    EXPECT_NE(printed_with_placeholders(r.contents()).find("mesh-gradient-type"), std::string::npos);
    EXPECT_NE(printed_with_placeholders(r.contents()).find("repeated"), std::string::npos);

    // What was read back archives and reads back the same again.
    const auto again = encode_contents(*back, &delegate);
    ASSERT_TRUE(again);
    const std::vector<uint8_t> second = bytes_of(*again);
    const refcounted_ptr<Contents> twice = decode_contents(second.data(), second.size(), &delegate);
    ASSERT_TRUE(twice);
    EXPECT_EQ(printed_with_placeholders(*twice), printed_with_placeholders(r.contents()));
}

TEST(DisplayListArchive, ProtocReadsTheArchive) {
    if (!qxtest::have_protoc()) GTEST_SKIP() << "protoc is not installed";
    ArchivedRecording r;
    r.draw_everything();
    DefaultArchiveDelegate delegate(DefaultArchiveDelegate::image_placeholders);
    const auto archive = encode_contents(r.contents(), &delegate);
    ASSERT_TRUE(archive);
    const std::vector<uint8_t> bytes = bytes_of(*archive);
    // Named by process: test programs of other build folders may decode at the same time.
    const std::string in = ::testing::TempDir() + "/vantrel-archive-" + std::to_string(::getpid()) + ".qxar";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    const std::string protoc = std::string(VANTREL_PROTOC);
    const std::string typed = qxtest::command_output(
        protoc + " --proto_path=" VANTREL_TEST_FIXTURES " --decode=vantrel.Contents displaylist.proto < " + in +
        " 2>&1");
    const std::string raw = qxtest::command_output(protoc + " --decode_raw < " + in + " 2>&1");
    std::filesystem::remove(in);
    ASSERT_NE(typed.find("root {"), std::string::npos) << typed;
    for (const char* expected :
         {"mesh_gradient {", "gradient {", "image {", "stroke {", "layer {", "clip {", "inverse: true", "clip_nodes {",
          "blend_mode:", "identifier: 42", "edge_mode: 2", "custom_stroke {", "particles {"})
        EXPECT_NE(typed.find(expected), std::string::npos) << expected << "\n" << typed;
    EXPECT_EQ(typed.find("\n1: "), std::string::npos) << "fields the schema does not know:\n" << typed;

    // Every field is one the schema names: protoc prints unknown ones by number.
    EXPECT_FALSE(std::regex_search(typed, std::regex("(^|\\n) *[0-9]+(: | \\{)"))) << typed;

    // Field by field at the top of the archive: the raw reading's numbers in order are the
    // schema's names in order.
    const auto top_level = [](const std::string& text) {
        std::vector<std::string> fields;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line[0] == ' ' || line[0] == '}') continue;
            fields.push_back(line.substr(0, line.find_first_of(": {")));
        }
        return fields;
    };
    const std::map<std::string, std::string> names = {
        {"15", "shared"}, {"4", "namespace"}, {"1", "root"}, {"3", "metadata"}, {"5", "optimized"}};
    std::vector<std::string> raw_named;
    for (const std::string& number : top_level(raw))
        raw_named.push_back(names.count(number) ? names.at(number) : number);
    std::vector<std::string> typed_names = top_level(typed);
    // protoc prints known fields in field order, unknown ones in stream order.
    std::sort(raw_named.begin(), raw_named.end());
    std::sort(typed_names.begin(), typed_names.end());
    EXPECT_EQ(raw_named, typed_names);
    EXPECT_GT(raw_named.size(), 3u);
}

TEST(DisplayListArchive, SharedEntriesAndEmptyContents) {
    // An empty recording: the namespace, an empty root layer and nothing else.
    Builder empty;
    empty.set_optimized(false);
    empty.reset_contents();
    const auto plain = encode_contents(*empty.contents(), nullptr);
    ASSERT_TRUE(plain);
    const std::vector<uint8_t> bytes = bytes_of(*plain);
    ASSERT_EQ(bytes.size(), 2u + 16u + 2u);
    EXPECT_EQ(bytes[0], 0x22);
    EXPECT_EQ(bytes[1], 16);
    EXPECT_EQ(bytes[18], 0x0A);
    EXPECT_EQ(bytes[19], 0x00);

    // Two fills of one image share an entry (the particle stroke's image is the second),
    // and so do the two items under one clip chain: three chains in all (that one, the item
    // clip's own item's, the inverse clip's).
    ArchivedRecording r;
    r.draw_everything();
    DefaultArchiveDelegate delegate(0);
    const auto archive = encode_contents(r.contents(), &delegate);
    ASSERT_TRUE(archive);
    const std::vector<uint8_t> all = bytes_of(*archive);
    Heap heap(nullptr, 0, 0);
    Decoder reader(all.data(), all.data() + all.size(), heap);
    std::map<uint32_t, int> kinds;
    while (const auto field = reader.next_field()) {
        if (ProtobufDecoder::field_number(field) != 15) {
            reader.skip_field(field);
            continue;
        }
        reader.begin_message();
        while (const auto inner = reader.next_field()) {
            if (ProtobufDecoder::field_number(inner) != 1) ++kinds[ProtobufDecoder::field_number(inner)];
            reader.skip_field(inner);
        }
        reader.end_message();
    }
    EXPECT_EQ(kinds[Encoder::shared_image], 2);
    EXPECT_EQ(kinds[Encoder::shared_clip_nodes], 3);
}

TEST(DisplayListArchive, InterfaceFilesMetadataAndPlaceholders) {
    ArchivedRecording r;
    r.draw_everything();
    const auto* contents = reinterpret_cast<QXDisplayListContentsRef>(&r.contents());
    const uint8_t note[] = {'h', 'i'};
    const std::string name = "qx-archive-test-" + std::to_string(::getpid()) + ".qxar";
    QXArchiveToFileWithMetadata(const_cast<QXDisplayListContentsRef>(contents), note, sizeof note, name.c_str(), 1);
    const std::filesystem::path written = std::filesystem::temp_directory_path() / name;
    ASSERT_TRUE(std::filesystem::exists(written));
    std::ifstream file(written, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(written);

    QXArchiveDelegateRef reader = QXArchiveDelegateCreate(1);
    std::optional<DKError> error;
    QXDisplayListContentsRef back = QXDisplayListContentsCreateWithArchive(bytes, reader, &error);
    ASSERT_TRUE(back) << (error ? error->localizedDescription() : "");
    EXPECT_EQ(QXArchiveDelegateCopyMetadata(reader), (std::vector<uint8_t>{'h', 'i'}));
    // Placeholders keep the image's size.
    EXPECT_NE(printed_with_placeholders(*reinterpret_cast<Contents*>(back)).find("placeholder(image, 2, 2, 1)"),
              std::string::npos);
    QXDisplayListContentsRelease(back);
    QXArchiveDelegateRelease(reader);

    const std::vector<uint8_t> garbage = {0x0A, 0x05, 0x01};
    EXPECT_EQ(QXDisplayListContentsCreateWithArchive(garbage, nullptr, &error), nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "QXCodableError");
    EXPECT_EQ(error->code(), -1);
}

TEST(DisplayListArchive, FontsTravelAsSubsetsOfTheirFile) {
    const std::optional<GXFont> font = gx_font_create_with_name("DejaVu Sans");
    ASSERT_TRUE(font);
    const std::optional<Bytes> whole = font_file_bytes(*font);
    const std::optional<Bytes> subset = subset_font(*font, {36, 37, 38});
    ASSERT_TRUE(whole && subset);
    EXPECT_LT(subset->size() * 4, whole->size());
    EXPECT_EQ(sfnt_family_name(subset->data(), subset->size()), std::optional<std::string>("DejaVu Sans"));
    // Bytes that are not a whole font give no font, so their archive is refused.
    EXPECT_EQ(sfnt_family_name(whole->data(), 100), std::nullopt);
    const uint8_t not_a_font[] = {0, 1, 0, 0, 0, 9, 'x'};
    EXPECT_FALSE(DefaultArchiveDelegate(0).decode_font({not_a_font, sizeof not_a_font}));

    // The subset delegate writes the cut font, which reads back as the family.
    DefaultArchiveDelegate delegate(DefaultArchiveDelegate::font_subsets);
    Encoder encoder(&delegate);
    const uint16_t glyphs[] = {36, 37};
    encoder.prepare_glyphs(*font, 2, glyphs);
    encoder.prepare_fonts();
    ASSERT_FALSE(encoder.error());
    EXPECT_LT(encoder.size(), whole->size() / 4);
    const std::optional<GXFont> read = delegate.decode_font({subset->data(), subset->size()});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->familyName(), "DejaVu Sans");
}

TEST(DisplayListArchive, HostileArchivesAreRefusedWhole) {
    ArchivedRecording r;
    r.draw_everything();
    DefaultArchiveDelegate delegate(0);
    const std::vector<uint8_t> good = bytes_of(*encode_contents(r.contents(), &delegate));
    const auto refused = [&](const std::vector<uint8_t>& bytes) {
        return !decode_contents(bytes.data(), bytes.size(), &delegate);
    };
    const auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const auto wrap = [](uint8_t tag, const std::vector<uint8_t>& content) {
        Encoder encoder;
        encoder.encode_data(content.data(), content.size());
        std::vector<uint8_t> out = {tag};
        out.insert(out.end(), encoder.data(), encoder.data() + encoder.size());
        return out;
    };
    // A root layer with one rectangle item clipped by chain 0.
    const std::vector<uint8_t> clipped_item = {0x0A, 0x12, 0x0A, 0x10, 0x0A, 0x0A, 0x0A, 0x04, 0x0A, 0x02,
                                               0x08, 0x02, 0x12, 0x02, 0x0A, 0x00, 0x32, 0x02, 0x08, 0x00};
    const std::vector<uint8_t> rect_chain = {0x7A, 0x0C, 0x22, 0x0A, 0x0A, 0x08, 0x0A,
                                             0x06, 0x0A, 0x04, 0x0A, 0x02, 0x08, 0x02};
    // A chain whose only clip is an item clipped by that same chain.
    const std::vector<uint8_t> cycle = {0x7A, 0x18, 0x22, 0x16, 0x0A, 0x14, 0x1A, 0x12, 0x0A, 0x10, 0x0A, 0x0A, 0x0A,
                                        0x04, 0x0A, 0x02, 0x08, 0x02, 0x12, 0x02, 0x0A, 0x00, 0x32, 0x02, 0x08, 0x00};
    const auto placeholder_entry = [&](int width, int height) {
        const std::string json =
            "{\"ident\":1,\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}";
        return wrap(0x7A, wrap(0x12, wrap(0x0A, std::vector<uint8_t>(json.begin(), json.end()))));
    };
    // A root layer with one rectangle filled with image 0.
    const std::vector<uint8_t> image_item = {0x0A, 0x12, 0x0A, 0x10, 0x0A, 0x0E, 0x0A, 0x04, 0x0A, 0x02,
                                             0x08, 0x02, 0x12, 0x06, 0x1A, 0x04, 0x0A, 0x02, 0x08, 0x00};
    // Layer items inside layer items, levels deep.
    const auto nested_layers = [&](int levels) {
        std::vector<uint8_t> layer;
        for (int i = 0; i < levels; ++i) layer = wrap(0x0A, wrap(0x12, wrap(0x0A, layer)));
        return wrap(0x0A, layer);
    };
    // Acceptable forms of the hostile cases below.
    for (const auto& fine : {cat({rect_chain, clipped_item}), cat({placeholder_entry(64, 64), image_item}),
                             nested_layers(20), nested_layers(int(max_layer_nesting))})
        EXPECT_FALSE(refused(fine));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))},
        {"length past the end", {0x0A, 0x7F, 0x0A, 0x00}},
        {"eleven-byte varint", {0x28, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"shared entry out of range", clipped_item},
        {"reference of the wrong kind",
         cat({{0x7A, 0x08, 0x12, 0x06, 0x0A, 0x04, 0x7B, 0x7D, 0x00, 0x00}, clipped_item})},
        {"reference cycle", cat({cycle, clipped_item})},
        {"huge image", cat({placeholder_entry(30000, 30000), image_item})},
        {"image that does not decode",
         cat({wrap(0x7A, wrap(0x12, wrap(0x0A, {0x89, 'P', 'N', 'G', 0, 0}))), image_item})},
        {"nesting past the bound", nested_layers(int(max_layer_nesting) + 1)},
        {"nesting without end", nested_layers(400)},
    };
    EXPECT_FALSE(refused(good));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(refused(c.bytes));
    }
}

TEST(DisplayListArchive, DetachedLayersOutliveTheContentsReadBack) {
    // A recording drawn by reference into another: its layer is a shared entry.
    ArchivedRecording referenced;
    referenced.draw(primitive(Coverage::Primitive::rect, 0, 0, 8, 8), FillData{qxtest::fill_rgba(0, 0.5f, 1, 1)});
    ArchivedRecording r;
    for (int i = 0; i < 2; ++i)
        r.builder.draw_by_reference(&referenced.contents(), r.state(), 0.5f, BlendMode::source_over, 0);
    DefaultArchiveDelegate delegate(0);
    const std::vector<uint8_t> bytes = bytes_of(*encode_contents(r.contents(), &delegate));
    refcounted_ptr<Contents> back = decode_contents(bytes.data(), bytes.size(), &delegate);
    ASSERT_TRUE(back);
    EXPECT_EQ(printed_with_placeholders(*back), printed_with_placeholders(r.contents()));

    // Its items copied into a third recording keep the layer they draw after the contents
    // read back are gone.
    Builder third;
    third.set_optimized(false);
    third.reset_contents();
    third.draw(*back, third.state(), 1.0f);
    const std::string before = printed_with_placeholders(*back);
    back = {};
    EXPECT_NE(printed_with_placeholders(*third.contents()).find("draw"), std::string::npos);
    EXPECT_EQ(printed_with_placeholders(*third.contents()).size(), before.size());
}

TEST(DisplayListArchiveDeathTest, CommittedEncoderSetTakesNoMoreLists) {
    ArchivedRecording r;
    r.draw(primitive(Coverage::Primitive::rect, 0, 0, 8, 8), FillData{qxtest::fill_rgba(1, 0, 0, 1)});
    auto* contents = reinterpret_cast<QXDisplayListContentsRef>(&r.contents());
    QXEncoderSetRef set = QXEncoderSetCreate();
    QXEncoderSetAddDisplayList(set, contents);
    QXArchiveDelegateRef delegate = QXArchiveDelegateCreate(2);
    QXArchiveDelegateSetEncoderSet(delegate, set);
    // The first archive that uses the set commits it.
    EXPECT_TRUE(QXDisplayListContentsCopyArchive(contents, delegate));
    EXPECT_DEATH(QXEncoderSetAddDisplayList(set, contents), "can't add to committed QXEncoderSet");
    QXArchiveDelegateRelease(delegate);
    QXEncoderSetRelease(set);
}

TEST(DisplayListArchive, FilesGoWhereTheirPathSays) {
    ArchivedRecording r;
    r.draw(primitive(Coverage::Primitive::rect, 0, 0, 8, 8), FillData{qxtest::fill_rgba(1, 0, 0, 1)});
    auto* contents = reinterpret_cast<QXDisplayListContentsRef>(&r.contents());
    const std::filesystem::path folder = ::testing::TempDir();
    const std::string absolute = (folder / ("qx-absolute-" + std::to_string(::getpid()) + ".qxar")).string();
    QXArchiveToFile(contents, absolute.c_str(), 0);
    EXPECT_TRUE(std::filesystem::exists(absolute));
    std::filesystem::remove(absolute);
    const std::string relative = "qx-relative-" + std::to_string(::getpid()) + ".qxar";
    QXArchiveToFile(contents, relative.c_str(), 0);
    const std::filesystem::path in_temporary = std::filesystem::temp_directory_path() / relative;
    EXPECT_TRUE(std::filesystem::exists(in_temporary));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / relative));
    std::filesystem::remove(in_temporary);
}

// Every cut of an archive (any recording, optimised or not, with metadata or without)
// is refused, since the root layer comes last; only the whole archive reads back.
TEST(DisplayListArchive, EveryCutOfAnArchiveIsRefused) {
    for (const bool optimize : {false, true}) {
        SCOPED_TRACE(optimize);
        QXDisplayListContentsRef square = nested_recording(0);
        QXDisplayListContentsRef layers = nested_recording(3, optimize);
        QXDisplayListRef list = QXDisplayListCreate(optimize);
        QXDrawingStateRef state = QXDisplayListGetState(list);
        QXDrawingStateDrawDisplayList(state, layers);
        QXDrawingStateDrawLayerByReference(state, square, 0.5f, 0, 0); // a shared entry
        QXDisplayListContentsRef sample = QXDisplayListMoveContents(list);
        QXDisplayListRelease(list);
        QXArchiveDelegateRef delegate = QXArchiveDelegateCreate(2);
        const uint8_t metadata[] = {'m', 'e', 't', 'a'};
        if (optimize) QXArchiveDelegateSetMetadata(delegate, metadata, sizeof metadata);
        const std::vector<uint8_t> bytes = *archive_of(sample, delegate);
        const std::string whole = describe_archived(sample);
        for (size_t length = 0; length <= bytes.size(); ++length) {
            QXDisplayListContentsRef read = read_archive(bytes, length);
            if (length < bytes.size()) {
                EXPECT_EQ(read, nullptr) << "cut at " << length << " of " << bytes.size();
            } else {
                EXPECT_EQ(describe_archived(read), whole);
            }
            if (read) QXDisplayListContentsRelease(read);
        }
        QXArchiveDelegateRelease(delegate);
        for (QXDisplayListContentsRef made : {square, layers, sample}) QXDisplayListContentsRelease(made);
    }
}

// Layers nest at most max_layer_nesting deep: deeper ones are dropped as they are recorded,
// so whatever the depth asked for, recording, archiving, reading back, describing, drawing
// and interpolating see the same bounded drawing, and the writer and the reader agree.
TEST(DisplayListArchive, NestingDepthsAgreeAtEveryDepth) {
    const std::string bounded = [] {
        QXDisplayListContentsRef contents = nested_recording(max_layer_nesting);
        const std::string text = describe_archived(contents);
        QXDisplayListContentsRelease(contents);
        return text;
    }();
    // The root and every level, each with its square.
    EXPECT_EQ(occurrences(bounded, "(layer"), max_layer_nesting + 1);
    EXPECT_EQ(occurrences(bounded, "(rect "), max_layer_nesting + 1);
    std::optional<size_t> archive_size;
    for (const size_t levels :
         {size_t(max_layer_nesting), size_t(max_layer_nesting) + 2, size_t(200), size_t(10000), size_t(100000)}) {
        SCOPED_TRACE(levels);
        QXDisplayListContentsRef contents = nested_recording(levels);
        EXPECT_EQ(describe_archived(contents), bounded);
        const std::optional<std::vector<uint8_t>> bytes = archive_of(contents);
        ASSERT_TRUE(bytes);
        // The same drawing every time: the archive does not grow with the depth asked for.
        if (!archive_size) archive_size = bytes->size();
        EXPECT_EQ(bytes->size(), *archive_size);
        QXDisplayListContentsRef read = read_archive(*bytes, bytes->size());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(describe_archived(read), bounded);
        QXDisplayListContentsRelease(read);

        std::unique_ptr<::GXContext> bitmap = ::GXContext::makeBitmap(12, 12, GXColorSpace::sRGB());
        QXDisplayListContentsRenderInContext(contents, *QXContext2D::makeWithGXContext(*bitmap), nullptr);
        EXPECT_GT(bitmap->data()[5 * bitmap->bytesPerRow() + 4 * 5 + 3], 0);

        // The in-between of two such recordings, which may group them one level deeper,
        // stays within the bound too: lists nested to the bound are not interpolated, one
        // level less deep they are.
        for (const size_t less : {size_t(0), size_t(1)}) {
            QXDisplayListContentsRef from = nested_recording(std::min<size_t>(levels, max_layer_nesting - less));
            QXDisplayListContentsRef to = nested_recording(std::min<size_t>(levels, max_layer_nesting - less));
            QXDisplayListInterpolatorRef interpolator = QXDisplayListInterpolatorCreate(from, to);
            QXDisplayListContentsRef halfway = QXDisplayListInterpolatorCopyContents(interpolator, 0.5f);
            ASSERT_NE(halfway, nullptr);
            EXPECT_EQ(occurrences(describe_archived(halfway), "(rect ") > 0, less == 1);
            // The builder kept what the in-between unfolds to on it.
            const Contents& between = *reinterpret_cast<const Contents*>(halfway);
            EXPECT_LE(between.unfolded.depth, max_layer_nesting);
            EXPECT_EQ(between.unfolded, measure_unfolded(between));
            QXDisplayListContentsRelease(halfway);
            QXDisplayListInterpolatorRelease(interpolator);
            for (QXDisplayListContentsRef end : {from, to}) QXDisplayListContentsRelease(end);
        }
        QXDisplayListContentsRelease(contents);
    }
}

// Contents made past the bound some other way are refused by the writer exactly where the
// reader would refuse them.
TEST(DisplayListArchive, WriterRefusesWhatTheReaderWould) {
    const auto layered = [](uint32_t levels) {
        auto contents = refcounted_ptr<Contents>::adopt(new Contents(0));
        QX::DisplayList::Layer* parent = &contents->root;
        for (uint32_t i = 0; i < levels; ++i) {
            QX::DisplayList::Layer* layer = contents->heap.emplace<QX::DisplayList::Layer>(i + 1, 0u);
            parent->append_item(contents->heap.emplace<LayerItem>(1.0f, BlendMode::source_over, layer));
            parent = layer;
        }
        return contents;
    };
    EXPECT_TRUE(encode_contents(*layered(max_layer_nesting), nullptr));
    EXPECT_FALSE(encode_contents(*layered(max_layer_nesting + 1), nullptr));
    EXPECT_EQ(measure_unfolded(*layered(max_layer_nesting)).depth, max_layer_nesting);
    EXPECT_EQ(measure_unfolded(*layered(max_layer_nesting + 1)).depth, max_layer_nesting + 1);
    EXPECT_EQ(measure_unfolded(*layered(1000)).depth, max_layer_nesting + 1);
}

// A few hundred bytes of shared layers, each drawing the one below twice, stand for a drawing
// that doubles with every level. The reader counts what it unfolds to and refuses it past
// the bound, at once and in little memory; what it accepts is described with each shared
// layer written once. The writer keeps the same account.
TEST(DisplayListArchive, ArchivesThatUnfoldPastTheBoundAreRefused) {
    const struct {
        size_t levels;
        bool accepted;
    } cases[] = {{8, true}, {20, false}, {60, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        const std::vector<uint8_t> bytes = doubling_archive(c.levels);
        EXPECT_LT(bytes.size(), 40 * c.levels + 200);
        const Usage before = usage();
        QXDisplayListContentsRef read = read_archive(bytes, bytes.size());
        const std::string text = read ? describe_archived(read) : "";
        const Usage after = usage();
        // Decided in far less than a second of processor time and a few megabytes: nothing
        // unfolds.
        EXPECT_LT(after.cpu_seconds - before.cpu_seconds, 2.0);
        if (before.peak_kilobytes > 0) EXPECT_LT(after.peak_kilobytes - before.peak_kilobytes, 50 * 1024);
        EXPECT_EQ(read != nullptr, c.accepted);
        if (!read) continue;
        // The reader kept what the drawing unfolds to on the contents.
        const Unfolded size = reinterpret_cast<const Contents*>(read)->unfolded;
        EXPECT_EQ(size, measure_unfolded(*reinterpret_cast<const Contents*>(read)));
        EXPECT_EQ(size.items, 3 * (uint64_t(1) << c.levels) - 1);
        EXPECT_LE(size.items, max_unfolded_items);
        // One square and one mention of a shared layer per reference.
        EXPECT_EQ(occurrences(text, "(rect "), 1u);
        EXPECT_EQ(occurrences(text, "(shared-layer "), 2 * c.levels + 1);
        QXDisplayListContentsRelease(read);
    }

    // The same drawing recorded by reference: described in a few lines however deep, and
    // archived only while the reader would take it, by its fixed bound and by its size: a
    // written archive always reads back, and the doubling of a few hundred bytes is not written.
    QXDisplayListContentsRef level = nested_recording(0);
    for (size_t levels = 1; levels <= 20; ++levels) {
        QXDisplayListRef list = QXDisplayListCreate(false);
        for (int twice = 0; twice < 2; ++twice)
            QXDrawingStateDrawLayerByReference(QXDisplayListGetState(list), level, 1, 0, 0);
        QXDisplayListContentsRelease(level);
        level = QXDisplayListMoveContents(list);
        QXDisplayListRelease(list);
        SCOPED_TRACE(levels);
        EXPECT_EQ(occurrences(describe_archived(level), "(shared-layer "), 2 * levels);
        const uint64_t items = 3 * (uint64_t(1) << levels) - 2;
        const std::optional<std::vector<uint8_t>> bytes = archive_of(level);
        if (items > max_unfolded_items || levels >= 18) EXPECT_FALSE(bytes);
        if (levels <= 8) EXPECT_TRUE(bytes);
        if (!bytes) continue;
        EXPECT_LE(items, max_unfolded_items_for_archive(bytes->size()));
        QXDisplayListContentsRef read = read_archive(*bytes, bytes->size());
        EXPECT_TRUE(read) << bytes->size() << " bytes";
        if (read) QXDisplayListContentsRelease(read);
    }
    QXDisplayListContentsRelease(level);
}

// What an archive may unfold to is bound by its size as well: the doubling layers read only
// while their items stay within what their bytes account for, so a few hundred bytes are
// refused as they are read instead of costing seconds to draw. The largest recording of these tests,
// with every kind of item, reads back far inside its bound.
TEST(DisplayListArchive, ArchivesUnfoldOnlyInProportionToTheirSize) {
    for (size_t levels = 8; levels <= 18; ++levels) {
        SCOPED_TRACE(levels);
        const std::vector<uint8_t> bytes = doubling_archive(levels);
        const uint64_t items = 3 * (uint64_t(1) << levels) - 1;
        QXDisplayListContentsRef read = read_archive(bytes, bytes.size());
        EXPECT_EQ(read != nullptr, items <= max_unfolded_items_for_archive(bytes.size())) << bytes.size() << " bytes";
        if (read) QXDisplayListContentsRelease(read);
        if (levels == 18) EXPECT_FALSE(read) << "a few hundred bytes unfold to " << items << " items";
    }
    EXPECT_EQ(max_unfolded_items_for_archive(size_t(1) << 30), max_unfolded_items);

    ArchivedRecording r;
    r.draw_everything();
    DefaultArchiveDelegate delegate(0);
    const std::vector<uint8_t> bytes = bytes_of(*encode_contents(r.contents(), &delegate));
    EXPECT_LT(measure_unfolded(r.contents()).items * 16, max_unfolded_items_for_archive(bytes.size()));
    const refcounted_ptr<Contents> back = decode_contents(bytes.data(), bytes.size(), &delegate);
    ASSERT_TRUE(back);
    EXPECT_EQ(printed_with_placeholders(*back), printed_with_placeholders(r.contents()));
}
