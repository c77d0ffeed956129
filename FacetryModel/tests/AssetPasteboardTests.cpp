/*
 * Checks how assets and properties travel over a pasteboard and back. Localized assets go as a
 * slice, a flat JSON list of names and Base64 bytes for one language, while properties are wrapped
 * in an object with a single value. Whole stores pass through a pasteboard representation, which
 * is checked on the way in before it becomes a store. The fixture gives each test its own board,
 * and the tests write, inspect the raw text and read back, so both the format and the round trip
 * are pinned down.
 */
#include "AssetTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <DKFoundation/DKFileWrapper.h>
#include <FacetryModel/AssetPasteboards.h>
#include <FacetryModel/ElementSnapshots.h>
#include <FacetryModel/IconCompositionSnapshot.h>

namespace facetry {
namespace {

using namespace facetry::testing;
using LanguageID = Localization::LanguageID;

// Missing data becomes a visible marker, so a failed comparison prints it instead of reading an
// empty optional.
std::string textOf(const std::optional<DKPasteboard::Data>& data) {
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

// A pasteboard of its own for each test, forgotten afterwards.
class AssetPasteboardTest : public ::testing::Test {
protected:
    // A uniquely named pasteboard lives outside this object, so letting go of the pointer alone
    // would not be enough to drop it.
    void TearDown() override { board->releaseGlobally(); }
    std::shared_ptr<DKPasteboard> board = DKPasteboard::withUniqueName();
};

// Builds an asset from the base text and pairs of language and variant text.
AssetFile fileWith(const std::string& base, std::initializer_list<std::pair<const char*, const char*>> variants) {
    AssetFile file(bytesOf(base));
    for (const auto& [language, bytes] : variants) file.setLocalizedVariant(bytesOf(bytes), LanguageID(language));
    return file;
}

// Gives nullopt both when the asset is missing and when it only lacks the language. A test that
// cares about the difference has to look up the asset itself.
std::optional<std::string> variantText(const IconAssetStore& store, const char* name, const char* language) {
    const auto file = store[AssetName(name)];
    if (!file) return std::nullopt;
    const auto found = file->localizedVariants().find(LanguageID(language));
    if (found == file->localizedVariants().end()) return std::nullopt;
    return std::string(found->second->data().begin(), found->second->data().end());
}

// Pasting is keyed by asset name and replaces the target language as a whole. The French slice
// holds a.png and b.png: a.png receives its bytes as German, c.png loses its German variant, and
// b.png is skipped because the target has no such asset.
TEST_F(AssetPasteboardTest, OneLanguageMovesBetweenDocumentsAndReplacesTheTargetLanguage) {
    IconAssetStore source;
    source.set(AssetName("a.png"), fileWith("A", {{"fr", "a-fr"}, {"de", "a-de"}}));
    source.set(AssetName("b.png"), fileWith("B", {{"fr", "b-fr"}}));
    IconAssetStore target;
    target.set(AssetName("a.png"), fileWith("A2", {}));
    target.set(AssetName("c.png"), fileWith("C", {{"de", "c-de"}, {"it", "c-it"}}));

    EXPECT_FALSE(target.canPasteLocalizedAssets(*board));
    // A board without a slice is an ordinary refusal, reported as false and not thrown.
    EXPECT_FALSE(target.pasteLocalizedAssets(*board, LanguageID("de")));
    source.copyLocalizedAssets(LanguageID("fr"), *board);
    EXPECT_TRUE(target.canPasteLocalizedAssets(*board));
    EXPECT_EQ(board->types(), std::vector<std::string>{"com.tessaly.Facetry.localized-assets-slice"});

    EXPECT_TRUE(target.pasteLocalizedAssets(*board, LanguageID("de")));
    EXPECT_EQ(variantText(target, "a.png", "de"), "a-fr");
    EXPECT_EQ(variantText(target, "c.png", "de"), std::nullopt) << "not in the slice: removed";
    EXPECT_EQ(variantText(target, "c.png", "it"), "c-it") << "other languages stay";
    EXPECT_EQ(target[AssetName("b.png")], std::nullopt) << "nothing is created";
    // Only the variant was pasted; the base bytes of the target are kept.
    EXPECT_EQ(target[AssetName("a.png")]->baseVariant()->data(), bytesOf("A2"));

    // A language no asset has is the empty slice, which clears the target language.
    source.copyLocalizedAssets(LanguageID("ja"), *board);
    // The empty slice is still written, so it can be told from a board that holds no slice.
    EXPECT_EQ(textOf(board->dataForType(localizedAssetsSlicePasteboardType)), "[]\n");
    EXPECT_TRUE(target.pasteLocalizedAssets(*board, LanguageID("de")));
    // The German variant that a.png received from the first paste is gone, and only the Italian
    // one of c.png is left.
    EXPECT_EQ(target.languagesWithAssetVariants(), (std::unordered_set<LanguageID>{LanguageID("it")}));
}

TEST_F(AssetPasteboardTest, SlicesEscapeSlashesAndBadSlicesChangeNothing) {
    IconAssetStore source;
    AssetFile file(AssetFile::Data{1});
    // Three bytes of ones are 24 bits, or four groups with the value 63, the Base64 digit for a
    // slash. That puts the character to be escaped in each position.
    file.setLocalizedVariant(AssetFile::Data{0xFF, 0xFF, 0xFF}, LanguageID("fr")); // Base64 "////"
    source.set(AssetName("a.png"), file);
    source.copyLocalizedAssets(LanguageID("fr"), *board);
    const std::string written = textOf(board->dataForType(localizedAssetsSlicePasteboardType));
    // JSON allows a slash to be written with or without a backslash. The writer must use the
    // backslash, while the cases below show that reading accepts both.
    EXPECT_NE(written.find(R"("\/\/\/\/")"), std::string::npos) << written;
    EXPECT_EQ(written.back(), '\n');

    struct Case {
        const char* what;
        std::string slice;
        bool throws;
        // The French text of the target after the attempt. It must still be "old" wherever the
        // slice is refused.
        std::optional<std::string> french;
    };
    // A slice alternates names and Base64 strings in one array, so an object, a number in place of
    // a name, or a name without its partner is refused.
    const Case cases[] = {
        {"escaped slashes", R"(["a.png", "\/\/\/\/"])", false, "\xFF\xFF\xFF"},
        {"bare slashes", R"(["a.png", "////"])", false, "\xFF\xFF\xFF"},
        {"not JSON", "[", true, "old"},
        {"an object", R"({"a.png": "AQ=="})", true, "old"},
        {"a number for a name", R"([1, "AQ=="])", true, "old"},
        {"bad Base64", R"(["a.png", "*"])", true, "old"},
        {"a name without bytes", R"(["a.png"])", true, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IconAssetStore target;
        target.set(AssetName("a.png"), fileWith("A", {{"fr", "old"}}));
        // Clearing first keeps the slice of the previous case from staying on the board.
        board->clearContents();
        board->setString(c.slice, localizedAssetsSlicePasteboardType);
        const auto error = thrownError([&] { target.pasteLocalizedAssets(*board, LanguageID("fr")); });
        EXPECT_EQ(error.has_value(), c.throws);
        EXPECT_EQ(variantText(target, "a.png", "fr"), c.french);
    }
}

// A property is written as an object with the single key "value", and the reader has to ask for
// the type that was written.
TEST_F(AssetPasteboardTest, PropertiesTravelAsOneValueObject) {
    PasteboardProperty<double>(0.5).write(*board);
    EXPECT_EQ(textOf(board->dataForType(pasteboardPropertyPasteboardType)), "{\n  \"value\" : 0.5\n}");
    EXPECT_EQ(PasteboardProperty<double>::readingFrom(*board)->value, 0.5);
    // The stored number does not decode as a string, and that counts as no property rather than an
    // error.
    EXPECT_FALSE(PasteboardProperty<std::string>::readingFrom(*board)) << "another type reads as none";
    board->clearContents();
    EXPECT_FALSE(PasteboardProperty<double>::readingFrom(*board));
    // A value that cannot be encoded leaves the pasteboard empty.
    board->setString("x", DKPasteboardTypeString);
    // JSON has no form for infinity, so encoding fails. The string put there beforehand shows that
    // the old contents are cleared even then.
    PasteboardProperty<double>(std::numeric_limits<double>::infinity()).write(*board);
    EXPECT_FALSE(board->types());
}

// What the interface puts on the pasteboard for copied groups: their snapshots
// and the assets they use.
struct CopiedGroups {
    std::vector<IconGroupSnapshot> groups;
    IconAssetStore::PasteboardRepresentation assets;

    // The keys must match those in encode, and the values are listed in the order of the members,
    // since the braces fill them by position.
    static CopiedGroups decode(const dk::Decoder& decoder) {
        const auto object = decoder.keyedContainer();
        return {object.decode<std::vector<IconGroupSnapshot>>("groups"),
                object.decode<IconAssetStore::PasteboardRepresentation>("assets")};
    }
    void encode(dk::Encoder& encoder) const {
        dk::KeyedEncoder object = encoder.keyedContainer();
        object.encode(groups, "groups");
        object.encode(assets, "assets");
    }
};

TEST_F(AssetPasteboardTest, CopiedMembersAndPropertiesPasteBackEqual) {
    const auto document = IconCompositionSnapshot::fromSerialization(
        *DKFileWrapper::read(std::string(FACETRY_FIXTURES_DIR) + "/languages.icon"));
    const auto store = IconAssetStore::create(document.assetStore);
    // Without translated assets in the fixture, the round trip below would say nothing about
    // language variants, so the test stops here.
    ASSERT_FALSE(store.languagesWithAssetVariants().empty());

    PasteboardProperty<CopiedGroups>(CopiedGroups{document.groups, store.pasteboardRepresentation()}).write(*board);
    const auto pasted = PasteboardProperty<CopiedGroups>::readingFrom(*board);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->value.groups, document.groups);
    // The store is rebuilt from the pasted form and compared twice: as a store, and through its
    // snapshot with the assets read from the document.
    EXPECT_EQ(IconAssetStore::create(pasted->value.assets), store);
    EXPECT_EQ(IconAssetStore::create(pasted->value.assets).snapshot(), document.assetStore);

    // A property set: the first group's settings.
    const auto& group = document.groups.front();
    // The board still holds the copied groups, so this write has to replace them for the single
    // group to be read back.
    PasteboardProperty<IconGroupSnapshot>(group).write(*board);
    EXPECT_EQ(PasteboardProperty<IconGroupSnapshot>::readingFrom(*board)->value, group);
}

// Both maps are written as flat lists in which a key is followed by its value; in variantData the
// value is again such a list, one for each language.
TEST(AssetPasteboardRepresentationTest, FormAndChecksOnTheWayIn) {
    IconAssetStore store;
    store.set(AssetName("a.png"), fileWith("A", {{"fr", "F"}}));
    // "QQ==" is Base64 for the single letter A and "Rg==" for F, the base and the French bytes set
    // above.
    EXPECT_EQ(encodedText(store.pasteboardRepresentation()),
              R"({"baseData":["a.png","QQ=="],"variantData":["fr",["a.png","Rg=="]]})");

    struct Case {
        const char* what;
        const char* json;
    };
    // Names must be plain, visible file names, languages must be well-formed identifiers, and a
    // variant needs a base asset of the same name. Each case breaks one rule, such as "pt--BR"
    // with its empty middle part.
    const Case cases[] = {
        {"a name that leaves the folder", R"({"baseData":["../a.png","QQ=="],"variantData":[]})"},
        {"a language that leaves the folder",
         R"({"baseData":["a.png","QQ=="],"variantData":["../x",["a.png","QQ=="]]})"},
        {"a variant without base", R"({"baseData":[],"variantData":["fr",["a.png","QQ=="]]})"},
        {"a missing key", R"({"baseData":[]})"},
        {"a hidden name", R"({"baseData":[".a.png","QQ=="],"variantData":[]})"},
        {"a hidden variant name", R"({"baseData":["a.png","QQ=="],"variantData":["fr",[".a.png","QQ=="]]})"},
        {"a name with NUL", "{\"baseData\":[\"a\\u0000.png\",\"QQ==\"],\"variantData\":[]}"},
        {"a name with a slash", R"({"baseData":["x\/a.png","QQ=="],"variantData":[]})"},
        {"a language that is no identifier",
         R"({"baseData":["a.png","QQ=="],"variantData":["fr fr",["a.png","QQ=="]]})"},
        {"a language of one letter", R"({"baseData":["a.png","QQ=="],"variantData":["f",["a.png","QQ=="]]})"},
        {"a language with an empty subtag",
         R"({"baseData":["a.png","QQ=="],"variantData":["pt--BR",["a.png","QQ=="]]})"},
        {"an odd name list", R"({"baseData":["a.png","QQ==","b.png"],"variantData":[]})"},
        {"bytes that are no Base64", R"({"baseData":["a.png","Q!=="],"variantData":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Decoding and building the store run in one call, so a case passes whichever of the two
        // refuses it.
        EXPECT_TRUE(thrownError(
            [&] { IconAssetStore::create(decodedFrom<IconAssetStore::PasteboardRepresentation>(c.json)); }));
    }
    const auto other =
        decodedFrom<IconAssetStore::PasteboardRepresentation>(R"({"baseData":[],"variantData":[],"x":1})");
    // An unknown key is ignored, and empty lists are valid: they make a store without assets.
    EXPECT_TRUE(IconAssetStore::create(other).assets.empty());
    const auto regional = decodedFrom<IconAssetStore::PasteboardRepresentation>(
        R"({"baseData":["a.png","QQ=="],"variantData":["zh_Hant_TW",["a.png","Rg=="],"pt-BR",["a.png","Rg=="]]})");
    // Subtags may be joined by underscores or hyphens, so "zh_Hant_TW" and "pt-BR" are both
    // accepted and counted as two languages.
    EXPECT_EQ(IconAssetStore::create(regional).languagesWithAssetVariants().size(), 2u);
}

// The JSON escape decodes to a real ESC character, and ESC followed by "[2J" clears the screen of
// many terminals. An error message that repeats a refused name must therefore spell the character
// out.
TEST(AssetPasteboardRepresentationTest, RefusedPastedNamesCannotDriveTheTerminal) {
    const auto hidden = thrownError([] {
        IconAssetStore::create(decodedFrom<IconAssetStore::PasteboardRepresentation>(
            R"({"baseData":[".a\u001b[2J.png","QQ=="],"variantData":[]})"));
    });
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->localizedDescription(), "The asset name \u201C.a\\u001B[2J.png\u201D is not a plain file name.");
    const auto language = thrownError([] {
        IconAssetStore::create(decodedFrom<IconAssetStore::PasteboardRepresentation>(
            R"({"baseData":["a.png","QQ=="],"variantData":["f\u001br",["a.png","QQ=="]]})"));
    });
    ASSERT_TRUE(language);
    // Language identifiers come from the same pasted data, so their message has to spell out
    // control characters too.
    EXPECT_EQ(language->localizedDescription(), "The language identifier \u201Cf\\u001Br\u201D is not valid.");
}

// Names are added as c, a, b and languages as fr, de, so neither order of insertion matches the
// sorted output. A fixed order makes equal stores give equal text.
TEST(AssetPasteboardRepresentationTest, PairsAreWrittenInNameOrder) {
    IconAssetStore store;
    for (const char* name : {"c.png", "a.png", "b.png"})
        store.set(AssetName(name), fileWith("A", {{"fr", "F"}, {"de", "D"}}));
    // The German list comes before the French one, and inside each the names run from a to c;
    // "RA==" is Base64 for the letter D.
    EXPECT_EQ(encodedText(store.pasteboardRepresentation()),
              R"({"baseData":["a.png","QQ==","b.png","QQ==","c.png","QQ=="],)"
              R"("variantData":["de",["a.png","RA==","b.png","RA==","c.png","RA=="],)"
              R"("fr",["a.png","Rg==","b.png","Rg==","c.png","Rg=="]]})");
}

} // namespace
} // namespace facetry
