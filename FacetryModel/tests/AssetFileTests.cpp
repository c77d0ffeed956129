/*
 * Checks assets as plain values: how a file name splits and hints at a type, how a free name is
 * found, which variant a request picks, when two files are equal, and which size is read from SVG
 * text or bitmap data. The cases run without touching the disk; the bytes are written inline or,
 * for the PNG, encoded in the test.
 */
#include <gtest/gtest.h>

#include <GXGraphics/GXImageCodecs.h>

#include <FacetryModel/AssetFile.h>
#include <FacetryModel/AssetStore.h>

#include "AssetTestSupport.h"

namespace facetry {
namespace {

using facetry::testing::bytesOf;
const Localization::LanguageID french("fr");
const Localization::LanguageID arabic("ar");

// The last dot splits the name, so "a.b.png" gives "a.b" and "png". A leading dot starts no
// extension, which leaves ".svg" whole and without a type. The extension keeps its case but is
// matched without regard to it: "JPG" counts as JPEG.
TEST(AssetNameTest, ExtensionsAndFileTypes) {
    struct Case {
        const char* fileName;
        const char* extension;
        const char* displayName;
        std::optional<AssetFileType> type;
    };
    const Case cases[] = {
        {"Layer.svg", "svg", "Layer", AssetFileType::svg},
        {"photo.JPG", "JPG", "photo", AssetFileType::jpeg},
        {"a.b.png", "png", "a.b", AssetFileType::png},
        {"shot.heic", "heic", "shot", AssetFileType::heic},
        {"notes.txt", "txt", "notes", std::nullopt},
        {"README", "", "README", std::nullopt},
        {".svg", "", ".svg", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        const AssetName name(c.fileName);
        EXPECT_EQ(name.pathExtension(), c.extension);
        EXPECT_EQ(name.displayName(), c.displayName);
        EXPECT_EQ(name.presumedFileType(), c.type);
    }
}

// A taken name gets a number before its extension, counting from 2 until one is free. With
// "Icon.png" and "Icon 2.png" taken the result is "Icon 3.png"; a name without extension gets the
// number at its end.
TEST(AssetFileTest, UniqueFilenames) {
    struct Case {
        const char* requested;
        std::vector<const char*> taken;
        const char* expected;
    };
    const Case cases[] = {
        {"Icon.png", {}, "Icon.png"},
        {"Icon.png", {"Other.png"}, "Icon.png"},
        {"Icon.png", {"Icon.png"}, "Icon 2.png"},
        {"Icon.png", {"Icon.png", "Icon 2.png"}, "Icon 3.png"},
        {"a.b.png", {"a.b.png"}, "a.b 2.png"},
        {"README", {"README"}, "README 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        std::vector<AssetName> taken;
        for (const char* name : c.taken) taken.emplace_back(name);
        EXPECT_EQ(AssetFile::uniqueFilename(AssetName(c.requested), taken), AssetName(c.expected));
    }
}

// A language without a variant of its own, here Arabic, falls back to the base. Mirroring is a
// request, and the resolved context tells whether it applies to the variant chosen.
TEST(AssetFileTest, VariantsAreChosenByLanguageAndOnlyTheBaseIsMirrored) {
    AssetFile file(bytesOf("base"));
    file.setLocalizedVariant(bytesOf("french"), french);
    struct Case {
        std::optional<Localization::LanguageID> language;
        bool mirror;
        const char* data;
        // What the resolved context must report, which differs from the request when the French
        // variant is picked.
        bool mirrored;
    };
    const Case cases[] = {
        {std::nullopt, false, "base", false}, {std::nullopt, true, "base", true}, {arabic, true, "base", true},
        {french, true, "french", false},      {french, false, "french", false},
    };
    for (const auto& c : cases) {
        const auto [variant, resolved] = file.resolvedVariant({std::nullopt, std::nullopt, c.mirror, c.language});
        EXPECT_EQ(variant->data(), bytesOf(c.data));
        EXPECT_EQ(resolved.mirrored, c.mirrored);
    }
}

// Files built apart from equal bytes are equal, and the set of languages counts as well as the
// bytes of each.
TEST(AssetFileTest, EqualityComparesBytesNotVariantObjects) {
    AssetFile a(bytesOf("x"));
    AssetFile b(bytesOf("x"));
    EXPECT_EQ(a, b);
    const auto shared = a;
    EXPECT_EQ(shared.baseVariant(), a.baseVariant()) << "copies share their variants";

    a.setLocalizedVariant(bytesOf("fr"), french);
    EXPECT_NE(a, b);
    b.setLocalizedVariant(bytesOf("fr"), french);
    EXPECT_EQ(a, b);
    b.setLocalizedVariant(bytesOf("other"), french);
    EXPECT_NE(a, b);
    // Setting nullopt removes a variant. French is present here and Arabic is not, and removing
    // the absent one must pass without effect.
    b.setLocalizedVariant(std::nullopt, french);
    b.setLocalizedVariant(std::nullopt, arabic);
    EXPECT_EQ(b, AssetFile(bytesOf("x")));
    // The base is not part of variants(), so a file without translations has none.
    EXPECT_TRUE(b.variants().empty());

    IconAssetStore store;
    store.set(AssetName("a.png"), a);
    // Removes the listed languages from the assets in the store; the base variant stays, so the
    // asset itself can still be looked up.
    store.remove(std::vector<Localization::LanguageID>{french, arabic});
    EXPECT_FALSE(store[AssetName("a.png")]->hasExplicitVariant(french));
    EXPECT_FALSE(a.hasExplicitVariant(arabic));
    // Storing nullopt under a name deletes the asset.
    store.set(AssetName("a.png"), std::nullopt);
    EXPECT_EQ(store[AssetName("a.png")], std::nullopt);
}

// An SVG size comes from the root element. A width or height that is zero or a percentage is taken
// from the view box, each on its own: width 0 and height 30 with a 100 x 50 view box give 100 x
// 30.
TEST(AssetFileTest, ImageSizeOfSVGAndBitmapData) {
    // Three pixels by two at four bytes each, which matches the 12 bytes per row passed below.
    std::vector<uint8_t> pixels(3 * 2 * 4, 0x80);
    const auto png =
        GXImageEncodePNG(GXImage::makeWithBitmap(3, 2, 8, 12, GXColorSpace::sRGB(),
                                                 {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, pixels));
    struct Case {
        const char* what;
        AssetFile::Data data;
        std::optional<AssetFileType> type;
        // No value means that the data could not be read as the assumed type. An SVG that merely
        // states no size gives 0 x 0 instead.
        std::optional<GXSize> size;
    };
    const Case cases[] = {
        {"plain", bytesOf(R"(<svg width="200" height="100"/>)"), AssetFileType::svg, GXSize(200, 100)},
        // The size is the canvas in the document's user units, one to the point (72 to
        // the inch), which the model takes as points.
        {"units", bytesOf(R"(<svg width='72pt' height="1in" viewBox="0 0 5 5"></svg>)"), AssetFileType::svg,
         GXSize(72, 72)},
        {"view box fills zero", bytesOf(R"(<svg width="0" viewBox="0,0 100 50"/>)"), AssetFileType::svg,
         GXSize(100, 50)},
        {"height kept", bytesOf(R"(<svg width="0" height="30" viewBox="0 0 100 50"/>)"), AssetFileType::svg,
         GXSize(100, 30)},
        {"percent", bytesOf(R"(<svg width="100%" height="100%" viewBox="0 0 64 32"/>)"), AssetFileType::svg,
         GXSize(64, 32)},
        {"fractional", bytesOf(R"(<svg width="100.7" height="50.2"/>)"), AssetFileType::svg, GXSize(100.7, 50.2)},
        {"prolog",
         bytesOf("<?xml version=\"1.0\"?>\n<!DOCTYPE svg>\n<!-- c -->"
                 "<svg width=\"8\" height=\"9\"/>"),
         AssetFileType::svg, GXSize(8, 9)},
        {"no sizes", bytesOf("<svg/>"), AssetFileType::svg, GXSize(0, 0)},
        {"other root", bytesOf(R"(<html width="5" height="5"/>)"), AssetFileType::svg, std::nullopt},
        {"unterminated", bytesOf(R"(<svg width="5)"), AssetFileType::svg, std::nullopt},
        {"bitmap", png, AssetFileType::png, GXSize(3, 2)},
        {"bitmap without type", png, std::nullopt, GXSize(3, 2)},
        {"not a bitmap", bytesOf("<svg width=\"1\" height=\"1\"/>"), AssetFileType::png, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AssetFile file(c.data);
        EXPECT_EQ(file.imageSize(AssetFile::ResolutionContext::unqualified(c.type)), c.size);
        // The second request must repeat the first answer, including an answer of no size.
        EXPECT_EQ(file.imageSize(AssetFile::ResolutionContext::unqualified(c.type)), c.size) << "from the cache";
    }
}

} // namespace
} // namespace facetry
