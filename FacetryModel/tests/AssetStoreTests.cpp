/*
 * Small stores built from literal strings are merged, cut down to snapshots and queried by
 * language. The helpers turn text into asset files and stores on the way in, and turn stores and
 * rename maps back into ordered string maps on the way out, so results compare directly with the
 * literals in the case tables. Merging changes the target store and returns a rename map; the
 * second test passes that map on to updateAssetReferences to check that the two work together.
 */
#include <FacetryModel/AssetStoreSnapshot.h>

#include <map>

#include "AssetTestSupport.h"
#include "TestSupport.h"

using namespace facetry;
using facetry::testing::thrownError;

namespace {

using LanguageID = Localization::LanguageID;

using facetry::testing::bytesOf;

// Takes the base text and a map from language to variant text. With the default argument the asset
// holds its base bytes alone.
AssetFile asset(std::string_view base, std::map<std::string, std::string> variants = {}) {
    AssetFile file(bytesOf(base));
    for (const auto& [language, text] : variants) file.setLocalizedVariant(bytesOf(text), LanguageID(language));
    return file;
}

// The default for the variants lets a table row leave them out, so {"a.png", "A"} is a complete
// entry.
struct NamedBytes {
    NamedBytes(std::string name_, std::string base_, std::map<std::string, std::string> variants_ = {})
        : name(std::move(name_)), base(std::move(base_)), variants(std::move(variants_)) {}
    std::string name;
    std::string base;
    std::map<std::string, std::string> variants;
};

// emplace keeps the first entry when a name comes twice, so the names within one list have to
// differ for every entry to count.
IconAssetStore store(const std::vector<NamedBytes>& entries) {
    IconAssetStore result;
    for (const auto& entry : entries) result.assets.emplace(AssetName(entry.name), asset(entry.base, entry.variants));
    return result;
}

// The ordered result does not depend on the order in which the rename map is walked.
std::map<std::string, std::string> plain(const AssetRenameMap& renames) {
    std::map<std::string, std::string> result;
    for (const auto& [from, to] : renames) result[from.fileName] = to.fileName;
    return result;
}

// Only base bytes are read, so a difference in variants does not show here: two merge cases expect
// the text L under both names. Each asset must have a base variant, as the pointer is dereferenced
// directly.
std::map<std::string, std::string> baseTexts(const IconAssetStore& s) {
    std::map<std::string, std::string> result;
    for (const auto& [name, file] : s.assets) {
        const auto& data = file.baseVariant()->data();
        result[name.fileName] = std::string(data.begin(), data.end());
    }
    return result;
}

} // namespace

TEST(AssetStoreTest, MergingRenamesOnlyDifferentAssets) {
    struct Case {
        const char* name;
        std::vector<NamedBytes> held;
        std::vector<NamedBytes> incoming;
        std::map<std::string, std::string> expectedRenames;
        std::map<std::string, std::string> expectedBases;
    };
    const Case cases[] = {
        {"into an empty store", {}, {{"a.png", "A"}, {"b.svg", "B"}}, {}, {{"a.png", "A"}, {"b.svg", "B"}}},
        {"byte-identical asset is skipped",
         {{"logo.svg", "L", {{"fr", "F"}}}},
         {{"logo.svg", "L", {{"fr", "F"}}}},
         {},
         {{"logo.svg", "L"}}},
        {"an extra language makes a different asset",
         {{"logo.svg", "L"}},
         {{"logo.svg", "L", {{"fr", "F"}}}},
         {{"logo.svg", "logo 2.svg"}},
         {{"logo.svg", "L"}, {"logo 2.svg", "L"}}},
        {"different variant bytes make a different asset",
         {{"logo.svg", "L", {{"fr", "F"}}}},
         {{"logo.svg", "L", {{"fr", "G"}}}},
         {{"logo.svg", "logo 2.svg"}},
         {{"logo.svg", "L"}, {"logo 2.svg", "L"}}},
        {"counter skips taken names",
         {{"icon.png", "1"}, {"icon 2.png", "2"}},
         {{"icon.png", "3"}},
         {{"icon.png", "icon 3.png"}},
         {{"icon.png", "1"}, {"icon 2.png", "2"}, {"icon 3.png", "3"}}},
        {"a numbered incoming name clashes too",
         {{"Icon 2.png", "held"}},
         {{"Icon 2.png", "new"}},
         {{"Icon 2.png", "Icon 2 2.png"}},
         {{"Icon 2.png", "held"}, {"Icon 2 2.png", "new"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IconAssetStore target = store(c.held);
        // The copy has to be taken before the merge, which changes target in place.
        const IconAssetStore before = target;
        const AssetRenameMap renames = target.addAssetRenamingIfNeeded(store(c.incoming));
        // The map lists only assets that got another name. An asset added under its own name and
        // one skipped as identical both leave it empty.
        EXPECT_EQ(plain(renames), c.expectedRenames);
        EXPECT_EQ(baseTexts(target), c.expectedBases);
        // Assets that were held stay exactly as they were.
        for (const auto& [name, file] : before.assets) EXPECT_EQ(target.assets.at(name), file);
    }
}

TEST(AssetStoreTest, MergedReferencesLandOnTheBytesTheyNamed) {
    // The store holds icon.png and icon 2.png; the pasted store brings different
    // assets under both names. Every pasted reference must end up on the bytes it
    // named before, although a new name may be one the pasted store also uses.
    IconAssetStore target = store({{"icon.png", "held 1"}, {"icon 2.png", "held 2"}});
    const IconAssetStore pasted = store({{"icon.png", "pasted 1"}, {"icon 2.png", "pasted 2"}});
    const AssetRenameMap renames = target.addAssetRenamingIfNeeded(pasted);
    // Both names are held with other bytes, so neither asset can keep its name or be skipped.
    ASSERT_EQ(renames.size(), 2u);
    for (const auto& [name, file] : pasted.assets) {
        SCOPED_TRACE(name.fileName);
        std::optional<AssetName> reference = name;
        updateAssetReferences(reference, renames);
        EXPECT_EQ(target.assets.at(*reference), file);
    }

    // A chain in the map is looked up once: a.png goes to b.png, not on to c.png.
    AssetRenameMap chain{{AssetName("a.png"), AssetName("b.png")}, {AssetName("b.png"), AssetName("c.png")}};
    std::optional<AssetName> reference = AssetName("a.png");
    updateAssetReferences(reference, chain);
    EXPECT_EQ(reference->fileName, "b.png");
}

// Absent names are passed over without an error. A language appears only if a kept asset has a
// variant in it: b.png alone gives de, and fr comes in with a.png.
TEST(AssetStoreTest, SnapshotKeepsOnlyTheNamedAssets) {
    const IconAssetStore s =
        store({{"a.png", "A", {{"de", "AD"}, {"fr", "AF"}}}, {"b.png", "B", {{"de", "BD"}}}, {"c.png", "C"}});
    struct Case {
        const char* name;
        std::vector<std::string> names;
        size_t baseCount;
        std::vector<std::string> languages;
    };
    const Case cases[] = {
        {"nothing named", {}, 0, {}},
        {"only absent names", {"z.png"}, 0, {}},
        {"one asset without variants", {"c.png", "z.png"}, 1, {}},
        {"one asset with a variant", {"b.png"}, 1, {"de"}},
        {"everything", {"a.png", "b.png", "c.png"}, 3, {"de", "fr"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssetNameSet names;
        for (const auto& name : c.names) names.insert(AssetName(name));
        const IconAssetStoreSnapshot snapshot = s.snapshot(names);
        EXPECT_EQ(snapshot.baseData().size(), c.baseCount);
        std::vector<std::string> languages;
        for (const auto& [language, variants] : snapshot.variantData()) languages.push_back(language.localeID);
        // Sorting makes the comparison independent of the order in which variantData() yields its
        // languages.
        std::sort(languages.begin(), languages.end());
        EXPECT_EQ(languages, c.languages);
    }
    // A snapshot shares the store's bytes instead of copying them.
    const IconAssetStoreSnapshot all = s.snapshot();
    EXPECT_EQ(all.baseData().at(AssetName("a.png")).shared(),
              s.assets.at(AssetName("a.png")).baseVariant()->sharedData());
    // Rebuilding gives an equal store made of new variant objects.
    const IconAssetStore rebuilt = IconAssetStore::create(all);
    EXPECT_EQ(rebuilt, s);
    // Store equality goes by content, while this compares the variant objects themselves, which
    // must be distinct although their bytes are equal.
    EXPECT_NE(rebuilt.assets.at(AssetName("a.png")).baseVariant(), s.assets.at(AssetName("a.png")).baseVariant());
}

TEST(AssetStoreTest, LanguageQueries) {
    IconAssetStore s = store({{"a.png", "A", {{"de", "AD"}, {"fr", "AF"}}}, {"b.png", "B", {{"de", "BD"}}}});
    // Each count is the number of assets with a variant in that language: de is in a.png and
    // b.png, so 2. Base files count towards no language.
    const auto counts = s.variantCounts();
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts.at(LanguageID("de")), 2);
    EXPECT_EQ(counts.at(LanguageID("fr")), 1);
    EXPECT_EQ(s.languagesWithAssetVariants(), (std::unordered_set<LanguageID>{LanguageID("de"), LanguageID("fr")}));

    const IconAssetStore before = s;
    // No asset has a ja variant, so the removal must change nothing.
    s.remove(std::vector<LanguageID>{LanguageID("ja")});
    EXPECT_EQ(s, before);
    // Taking away every language strips the variants but leaves both assets in the store.
    s.remove(std::vector<LanguageID>{LanguageID("de"), LanguageID("fr")});
    EXPECT_TRUE(s.languagesWithAssetVariants().empty());
    EXPECT_EQ(s.assets.size(), 2u);
}
