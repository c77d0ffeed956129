// Archives through a client's delegate: which requests reach it, what its missing, failing
// or hostile answers do to the archive, shared font sets, and the font-subset message.

#include "ClientArchiveDelegate.h"
#include "archive/FontSubset.h"
#include "base/Fonts.h"
#include "displaylist/Contents.h"
#include "displaylist/fills/Image.h"

#include <Vantrel/QXArchive.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXImage.h>
#include <Vantrel/QXShader.h>

#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXImageCodecs.h>

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>

using namespace QX;

namespace {

// Four pixels of four bytes with alpha last: red, green at alpha 128, blue and white. The caller
// owns the returned image and releases it.
QXGXImageRef make_picture() {
    return QXGXImageCreate(
        GXImage::makeWithBitmap(2, 2, 8, 8, GXColorSpace::sRGB(),
                                {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder},
                                {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 255}));
}

// A rectangle filled with the image, and one with a colour.
QXDisplayListContentsRef record_image(QXGXImageRef picture) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateRef state = QXDisplayListGetState(list);
    QXFillRef fill = QXFillCreate();
    QXFillSetImage(fill, QXImageMakeGXImage(picture), QXImageSimpleTransform({{0, 0}, {20, 20}}), 1, QXColorWhite, 1,
                   0);
    QXShapeRef shape = QXShapeCreateRect({{0, 0}, {20, 20}}, 0);
    QXDrawingStateDrawShape(state, shape, fill, 1, 2);
    QXFillRef colour = QXFillCreateColor(QXColorMake(0, 0.5f, 1, 1), 1);
    // The second draw uses the same shape but needs no image, so the archive mixes an item that
    // depends on the delegate with one that does not.
    QXDrawingStateDrawShape(state, shape, colour, 1, 2);
    QXShapeRelease(shape);
    QXFillRelease(fill);
    QXFillRelease(colour);
    // The contents are moved out and outlive the list, the shape and the fills, which are all
    // released here. The caller releases the contents.
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    return contents;
}

// Read-back images are new images: their identities are the only difference allowed.
std::string printed(QXDisplayListContentsRef contents) {
    char* text = QXDisplayListContentsCopyDescription(contents);
    // Both pointers and image placeholders change from one run or reading to the next.
    // "placeholder(12," becomes "#", as does a hexadecimal address, so two descriptions are equal
    // when everything else in them is.
    std::string result = std::regex_replace(text, std::regex("0x[0-9a-f]+|placeholder\\([0-9]+,"), "#");
    // The description is a copy that belongs to the caller, and it is freed only after the result
    // string has been built from it.
    std::free(text);
    return result;
}

// A span has no comparison of its own and its bytes are only lent, so callbacks copy them into a
// vector to compare or keep them.
std::vector<uint8_t> bytes_of(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// A rectangle filled by a function of the library.
QXDisplayListContentsRef record_custom_fill(QXShaderLibraryRef library) {
    // The name has to match a function in the library's source. The library stays the caller's to
    // release; the shader and fill made here are released once the drawing is recorded.
    QXShaderRef shader = QXShaderCreate(library, "tint");
    const float colour[4] = {1, 0.5f, 0, 1};
    QXShaderSetArgumentBytes(shader, colour, 0, 5, 1, 0);
    QXShaderSetType(shader, 0);
    QXFillRef fill = QXFillCreate();
    const GXRect bounds(0, 0, 8, 8);
    QXFillSetShader(fill, shader, &bounds, 0);
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXShapeRef shape = QXShapeCreateRect({{0, 0}, {8, 8}}, 0);
    QXDrawingStateDrawShape(QXDisplayListGetState(list), shape, fill, 1, 2);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXShapeRelease(shape);
    QXFillRelease(fill);
    QXShaderRelease(shader);
    QXDisplayListRelease(list);
    return contents;
}

} // namespace

// Each client is tried in both directions on the same recording. Writing and reading are judged
// separately, so a client that fails at one can still be seen to succeed at the other.
TEST(ArchiveDelegate, ImageRequestTable) {
    QXGXImageRef picture = make_picture();
    QXDisplayListContentsRef source = record_image(picture);
    const std::string expected = printed(source);
    const std::vector<uint8_t> metadata = {'m', 'd'};

    struct Case {
        const char* name;
        QXArchiveClientDelegate client;
        bool encodes, decodes;
    };
    // The image's bytes are its PNG; reading makes the image again.
    auto png = [](QXImage image) -> QXArchiveBytes {
        // The low byte of kind tells what object points to. The cast below holds only for kind 0,
        // so other kinds get no answer.
        if ((image.kind & 0xFF) != 0) return std::nullopt;
        return GXImageEncodePNG(QXGXImageGetImage(static_cast<QXGXImageRef>(image.object)));
    };
    auto unpng = [](std::span<const uint8_t> data, uint32_t& kind) -> const void* {
        // kind is the second half of the answer: it tells the reader how to take the returned
        // pointer, and 0 means a QXGXImageRef, the same as in png. The new image is handed over
        // and not released here.
        kind = 0;
        return QXGXImageCreate(GXImageDecode(data));
    };
    std::vector<Case> cases = {
        {"answers both ways", {.encodedImageData = png, .decodedImageContents = unpng}, true, true},
        {"no image answer on writing", {.decodedImageContents = unpng}, false, true},
        {"no image answer on reading", {.encodedImageData = png}, true, false},
        {"writing throws",
         {.encodedImageData = [](QXImage) -> QXArchiveBytes { throw std::runtime_error("disk on fire"); },
          .decodedImageContents = unpng},
         false,
         true},
        {"reading throws",
         {.encodedImageData = png,
          .decodedImageContents = [](std::span<const uint8_t>, uint32_t&) -> const void* {
              throw std::runtime_error("no");
          }},
         true,
         false},
        {"reading gives no object",
         {.encodedImageData = png,
          .decodedImageContents = [](std::span<const uint8_t>, uint32_t&) -> const void* { return nullptr; }},
         true,
         false},
        {"reading claims kind 3",
         {.encodedImageData = png,
          .decodedImageContents = [](std::span<const uint8_t>, uint32_t& kind) -> const void* {
              // A real, non-null address, so the refusal can only come from the kind and not from
              // a missing object.
              static const int token = 0;
              kind = 3;
              return &token;
          }},
         true,
         false},
        {"reading sets bits past the kind word",
         {.encodedImageData = png,
          .decodedImageContents = [](std::span<const uint8_t>, uint32_t& kind) -> const void* {
              static const int token = 0;
              // The low byte is 4 and bit 20 is set above it. Looking at the low byte alone would
              // miss that extra bit.
              kind = 0x100004;
              return &token;
          }},
         true,
         false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::vector<uint8_t>> stored;
        // The metadata callbacks are the same for every case and have to be in place before the
        // delegate is made from the client. They refer to locals of this pass through the loop, so
        // the delegate is released before the pass ends.
        c.client.encodedMetadata = [&] { return metadata; };
        c.client.decodedMetadata = [&](std::span<const uint8_t> bytes) { stored = bytes_of(bytes); };
        QXArchiveDelegateRef delegate = QXArchiveDelegateCreateWithClient(c.client);
        std::optional<DKError> error;
        const auto archive = QXDisplayListContentsCopyArchive(source, delegate, &error);
        EXPECT_EQ(archive.has_value(), c.encodes);
        // Giving no answer and throwing are reported alike, as code -1 in the QXCodableError
        // domain, so a caller cannot tell them apart by domain and code.
        if (!c.encodes) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain(), "QXCodableError");
            EXPECT_EQ(error->code(), -1);
        }
        // Reading always gets bytes: those written by the default delegate when the client
        // could not write them.
        const auto bytes = archive ? archive : QXDisplayListContentsCopyArchive(source, nullptr);
        ASSERT_TRUE(bytes);
        // A failed write has left its error here. Without the reset, a reading that succeeds would
        // seem to have failed.
        error.reset();
        QXDisplayListContentsRef back = QXDisplayListContentsCreateWithArchive(*bytes, delegate, &error);
        EXPECT_EQ(back != nullptr, c.decodes);
        EXPECT_EQ(error.has_value(), !c.decodes);
        if (back) EXPECT_EQ(printed(back), expected);
        // The client's metadata reaches it again with every archive read whole.
        if (archive && back) EXPECT_EQ(stored, metadata);
        // back is null in the cases that fail to read, and it is passed to release all the same.
        QXDisplayListContentsRelease(back);
        QXArchiveDelegateRelease(delegate);
    }
    QXDisplayListContentsRelease(source);
    QXGXImageRelease(picture);
}

TEST(ArchiveDelegate, ClientWithoutAnswersIsTheArchiveWithoutPayloads) {
    // A delegate that answers nothing: lists without images or fonts archive and read back
    // with no metadata; the engine's delegate is not asked in its place.
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXFillRef fill = QXFillCreateColor(QXColorMake(1, 0, 0, 1), 1);
    QXShapeRef shape = QXShapeCreateRect({{0, 0}, {5, 5}}, 0);
    QXDrawingStateDrawShape(QXDisplayListGetState(list), shape, fill, 1, 2);
    QXDisplayListContentsRef plain = QXDisplayListMoveContents(list);
    QXArchiveDelegateRef silent = QXArchiveDelegateCreateWithClient({});
    // This sets metadata on the delegate itself, while a client's metadata comes from its
    // encodedMetadata callback, which is absent here.
    QXArchiveDelegateSetMetadata(silent, reinterpret_cast<const uint8_t*>("x"), 1);
    const auto bytes = QXDisplayListContentsCopyArchive(plain, silent);
    ASSERT_TRUE(bytes);
    QXDisplayListContentsRef back = QXDisplayListContentsCreateWithArchive(*bytes, silent);
    ASSERT_TRUE(back);
    EXPECT_EQ(printed(back), printed(plain));
    // The metadata set on the delegate is not the client's answer, so none was stored.
    QXArchiveDelegateRef reader = QXArchiveDelegateCreate(1);
    // Only the effect on the reader matters, so the contents are released at once. The reader
    // would now hold any metadata found in the archive.
    QXDisplayListContentsRelease(QXDisplayListContentsCreateWithArchive(*bytes, reader));
    EXPECT_EQ(QXArchiveDelegateCopyMetadata(reader), std::nullopt);
    QXArchiveDelegateRelease(reader);

    QXGXImageRef picture = make_picture();
    QXDisplayListContentsRef pictured = record_image(picture);
    // The same silent delegate fails as soon as the recording has an image, since nobody supplies
    // its bytes.
    EXPECT_FALSE(QXDisplayListContentsCopyArchive(pictured, silent));
    for (QXDisplayListContentsRef c : {plain, back, pictured}) QXDisplayListContentsRelease(c);
    QXGXImageRelease(picture);
    QXArchiveDelegateRelease(silent);
    QXShapeRelease(shape);
    QXFillRelease(fill);
    QXDisplayListRelease(list);
}

TEST(ArchiveDelegate, ShaderLibraryRequestTable) {
    // The client archives its one library by a name of its own instead of the source.
    static const char* const source = "half4 tint(float2 p, half4 c) { return c; }";
    // Static, like the source above, so that the lambdas below can use both without capturing
    // anything.
    static const std::vector<uint8_t> name = {'t', 'i', 'n', 't', 's'};
    QXShaderLibraryRef library = QXShaderLibraryCreateWithSource(source);
    QXDisplayListContentsRef contents = record_custom_fill(library);
    const std::string expected = printed(contents);
    auto by_name = [](QXShaderLibraryRef lent) -> QXArchiveBytes {
        // A library made from source reports kind 4. The library is lent for the call, so it is
        // not released here.
        if (QXShaderLibraryGetKind(lent) != 4) return std::nullopt;
        return name;
    };
    auto from_name = [](std::span<const uint8_t> data) -> QXShaderLibraryRef {
        // The stored bytes are only a key: the reader must know the name and build the library
        // from its own copy of the source. The new library is handed over to the caller.
        return bytes_of(data) == name ? QXShaderLibraryCreateWithSource(source) : nullptr;
    };
    auto fails_writing = [](QXShaderLibraryRef) -> QXArchiveBytes { throw std::runtime_error("no"); };
    auto fails_reading = [](std::span<const uint8_t>) -> QXShaderLibraryRef { throw std::runtime_error("no"); };

    struct Case {
        const char* name;
        QXArchiveClientDelegate client;
        bool encodes, decodes;
    };
    const Case cases[] = {
        {"answers both ways", {.encodedShaderLibraryData = by_name, .decodedShaderLibrary = from_name}, true, true},
        {"no answers", {}, false, false},
        {"writing gives nothing",
         {.encodedShaderLibraryData = [](QXShaderLibraryRef) -> QXArchiveBytes { return std::nullopt; },
          .decodedShaderLibrary = from_name},
         false,
         true},
        {"writing throws", {.encodedShaderLibraryData = fails_writing, .decodedShaderLibrary = from_name}, false, true},
        {"reading gives no library",
         {.encodedShaderLibraryData = by_name,
          .decodedShaderLibrary = [](std::span<const uint8_t>) -> QXShaderLibraryRef { return nullptr; }},
         true,
         false},
        {"reading throws", {.encodedShaderLibraryData = by_name, .decodedShaderLibrary = fails_reading}, true, false},
    };
    // The first case writes the archive that every case reads later, so it has to remain the
    // client that answers both ways.
    QXArchiveDelegateRef named = QXArchiveDelegateCreateWithClient(cases[0].client);
    const auto named_archive = QXDisplayListContentsCopyArchive(contents, named);
    QXArchiveDelegateRelease(named);
    ASSERT_TRUE(named_archive);
    // Built from a range and not from a C string, because archive bytes may contain zeros that
    // would cut the search short.
    const std::string archived(named_archive->begin(), named_archive->end());
    EXPECT_NE(archived.find("tints"), std::string::npos);
    // The source text is absent, which shows that the client's name replaced it and was not just
    // added beside it.
    EXPECT_EQ(archived.find(source), std::string::npos);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QXArchiveDelegateRef delegate = QXArchiveDelegateCreateWithClient(c.client);
        std::optional<DKError> error;
        const auto archive = QXDisplayListContentsCopyArchive(contents, delegate, &error);
        EXPECT_EQ(archive.has_value(), c.encodes);
        if (!c.encodes) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain(), "QXCodableError");
            EXPECT_EQ(error->code(), -1);
        }
        error.reset();
        // Reads the shared archive and not the one this case wrote, so a client that cannot write
        // still has its reading tested.
        QXDisplayListContentsRef back = QXDisplayListContentsCreateWithArchive(*named_archive, delegate, &error);
        EXPECT_EQ(back != nullptr, c.decodes);
        EXPECT_EQ(error.has_value(), !c.decodes);
        if (back) EXPECT_EQ(printed(back), expected);
        QXDisplayListContentsRelease(back);
        QXArchiveDelegateRelease(delegate);
    }
    QXDisplayListContentsRelease(contents);
    QXShaderLibraryRelease(library);
}

TEST(ArchiveDelegate, FontRequestTable) {
    // The test needs this font installed on the machine and stops here without it.
    const std::optional<GXFont> font = gx_font_create_with_name("DejaVu Sans");
    ASSERT_TRUE(font);
    const uint16_t glyphs[] = {36, 37};
    // Made from the same two glyphs that the encoder is given below, so its bytes can be searched
    // for in the encoder's output.
    const std::optional<Bytes> subset = subset_font(*font, {36, 37});
    ASSERT_TRUE(subset);
    const std::vector<uint8_t> named = {'D', 'V'};

    // What the encoder should end up holding: nothing and an error, the client's bytes for the
    // whole font, the bare subset, or the subset wrapped in a message with its metadata.
    enum class Stored { none, whole, subset_bytes, subset_message };
    struct Case {
        const char* name;
        QXArchiveClientDelegate client;
        Stored stored;
    };
    // Two marker bytes stand for the whole font. The encoder stores what the client returns
    // without checking that it is a font.
    auto whole = [&](const GXFont&) -> QXArchiveBytes { return named; };
    auto yes = [](const GXFont&) { return true; };
    // Returns the engine's subset unchanged, so the stored bytes can be compared with the ones
    // computed above.
    auto same = [](std::span<const uint8_t> data, const GXFont&) -> QXArchiveBytes { return bytes_of(data); };
    auto refuse = [](std::span<const uint8_t>, const GXFont&) -> QXArchiveBytes { return std::nullopt; };
    const Case cases[] = {
        {"no answers", {}, Stored::none},
        {"whole font", {.encodedGXFontData = whole}, Stored::whole},
        {"subset not wanted", {.encodedGXFontData = whole, .encodedFontSubsetData = same}, Stored::whole},
        {"subset bytes",
         {.encodedGXFontData = whole, .shouldEncodeFontSubset = yes, .encodedFontSubsetData = same},
         Stored::subset_bytes},
        // The message form is asked first and wins over the raw form.
        {"subset message",
         {.encodedGXFontData = whole,
          .shouldEncodeFontSubset = yes,
          .encodedFontData = same,
          .encodedFontSubsetData = same},
         Stored::subset_message},
        {"subset refused falls back to the whole font",
         {.encodedGXFontData = whole, .shouldEncodeFontSubset = yes, .encodedFontSubsetData = refuse},
         Stored::whole},
        {"subset wish throws",
         {.encodedGXFontData = whole,
          .shouldEncodeFontSubset = [](const GXFont&) -> bool { throw std::runtime_error("?"); },
          .encodedFontSubsetData = same},
         Stored::whole},
        {"subset refused, no whole font",
         {.shouldEncodeFontSubset = yes, .encodedFontSubsetData = refuse},
         Stored::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientArchiveDelegate delegate(c.client);
        Encoder encoder(&delegate);
        // The glyphs have to be registered before prepare_fonts, which needs the full set of used
        // glyphs to make the subset.
        encoder.prepare_glyphs(*font, 2, glyphs);
        encoder.prepare_fonts();
        // The encoder fails only when neither a subset nor a whole font came from the client. A
        // refused subset alone is no error.
        EXPECT_EQ(encoder.error(), c.stored == Stored::none);
        if (c.stored == Stored::none) continue;
        const std::string written(reinterpret_cast<const char*>(encoder.data()), encoder.size());
        const auto holds = [&](const std::vector<uint8_t>& bytes) {
            return written.find(std::string(bytes.begin(), bytes.end())) != std::string::npos;
        };
        EXPECT_EQ(holds(named), c.stored == Stored::whole);
        // True for both subset forms, because the message carries the subset's bytes unchanged
        // inside it. The check after this one tells the two apart.
        EXPECT_EQ(holds(*subset), c.stored != Stored::whole);
        // Built with the same font, subset and glyphs, and with no glyph map, so that it matches
        // the encoder's message byte for byte.
        const std::vector<uint8_t> message = QXEncoderCreateFontData(*font, *subset, {36, 37}, nullptr);
        EXPECT_EQ(holds(message), c.stored == Stored::subset_message);
    }

    // Reading: the client's font, none when it does not answer or throws.
    ClientArchiveDelegate reader({.decodedGXFont = [&](std::span<const uint8_t> data) -> std::optional<GXFont> {
        if (bytes_of(data) == named) return font;
        throw std::invalid_argument("unknown font");
    }});
    EXPECT_TRUE(reader.decode_font({named.data(), named.size()}));
    // The subset is not the known name, so the client throws, and the delegate turns that into no
    // font.
    EXPECT_FALSE(reader.decode_font({subset->data(), subset->size()}));
    EXPECT_FALSE(ClientArchiveDelegate({}).decode_font({named.data(), named.size()}));
}

TEST(ArchiveDelegate, ClientEncoderSetIsSharedAndCommitted) {
    QXEncoderSetRef set = QXEncoderSetCreate();
    int asked = 0;
    // Counts the calls, as the client should be asked for its set once for an archive and not once
    // for each use.
    QXArchiveDelegateRef delegate = QXArchiveDelegateCreateWithClient({.encoderSet = [&] {
        ++asked;
        return set;
    }});
    // Null contents still give an archive, which is enough to have the set requested and
    // committed.
    const auto bytes = QXDisplayListContentsCopyArchive(nullptr, delegate);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(asked, 1);
    // Archiving has committed the set, and adding to it afterwards aborts. The death test runs the
    // call in a child process, so the set here is untouched and can still be released.
    EXPECT_DEATH(QXEncoderSetAddDisplayList(set, reinterpret_cast<QXDisplayListContentsRef>(
                                                     &DisplayList::Contents::empty_contents())),
                 "can't add to committed QXEncoderSet");
    QXArchiveDelegateRelease(delegate);
    // The client only lent the set to the delegate. The test made it and releases it, after the
    // delegate that could still ask for it.
    QXEncoderSetRelease(set);
}

TEST(ArchiveDelegate, FontSubsetMessage) {
    const std::optional<GXFont> font = gx_font_create_with_name("DejaVu Sans");
    ASSERT_TRUE(font);
    const std::optional<Bytes> subset = subset_font(*font, {36, 37, 38});
    ASSERT_TRUE(subset);
    const std::optional<std::string> uid = font_unique_name(*font);
    ASSERT_TRUE(uid);
    EXPECT_NE(uid->find("DejaVu"), std::string::npos) << *uid;

    struct Case {
        const char* name;
        std::optional<std::map<uint16_t, uint16_t>> map; // font glyph -> subset glyph
        std::map<uint16_t, uint16_t> read_back;          // subset glyph -> font glyph
    };
    // Reading turns the map round, from subset glyph to font glyph, and keeps only pairs whose
    // numbers differ. {36 to 1, 37 to 2, 38 to 38} comes back as {1 to 36, 2 to 37}, and an
    // identity map comes back empty, just as if no map had been given.
    const Case cases[] = {
        {"numbers kept", std::nullopt, {}},
        {"identity map", std::map<uint16_t, uint16_t>{{36, 36}, {37, 37}, {38, 38}}, {}},
        {"renumbered", std::map<uint16_t, uint16_t>{{36, 1}, {37, 2}, {38, 38}}, {{1, 36}, {2, 37}}},
        // Glyph 0 is never written, so a mapping to it does not come back.
        {"to glyph 0", std::map<uint16_t, uint16_t>{{36, 0}, {37, 5}}, {{5, 37}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null map tells the encoder that the subset kept the font's glyph numbers. An empty map
        // would be a different argument, so the optional is passed on as a pointer or null.
        const std::vector<uint8_t> message =
            QXEncoderCreateFontData(*font, *subset, {36, 37, 38}, c.map ? &*c.map : nullptr);
        const std::optional<QXDecodedFont> decoded = QXDecoderCreateGXFontWithData(message);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->font.familyName(), "DejaVu Sans");
        ASSERT_TRUE(decoded->metadata);
        // The unique name travels in the metadata, so a reader can recognise the original font
        // although it was given only a subset.
        EXPECT_EQ(decoded->metadata->fontUID, uid);
        EXPECT_EQ(decoded->metadata->glyphMap, c.read_back);
    }
    // Without font bytes there is no font; truncated input ends with what was read.
    const std::vector<uint8_t> message = QXEncoderCreateFontData(*font, {}, {36}, nullptr);
    EXPECT_FALSE(QXDecoderCreateGXFontWithData(message));
    const std::vector<uint8_t> whole = QXEncoderCreateFontData(*font, *subset, {36}, nullptr);
    // Cut in half, the message ends before its font bytes are complete, so what was read does not
    // make a font.
    EXPECT_FALSE(QXDecoderCreateGXFontWithData(std::span(whole).first(whole.size() / 2)));
    EXPECT_FALSE(QXDecoderCreateGXFontWithData({}));
}
