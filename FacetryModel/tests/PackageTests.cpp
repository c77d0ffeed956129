/*
 * Exercises the path between a package on disk and a composition in memory. A DKFileWrapper tree
 * is parsed into an IconCompositionSnapshot, a composition is built from that, and snapshotOf(),
 * serialize() and write() lead back again. Tests enter at different stages, with manifest text,
 * wrappers built in memory or real folders, and compare snapshots because those have value
 * equality. Tests that write do so in a PackageFolder, never in the fixtures, since other tests
 * compare against those.
 */
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/IconCompositionSnapshot.h>
#include <FacetryModel/KeyedValues.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <DKFoundation/DKJSONValueCoding.h>
#include <DKFoundation/Locale.h>

#include "AssetTestSupport.h"
#include "TestSupport.h"

using namespace facetry;
using facetry::testing::thrownError;

namespace {

namespace fs = std::filesystem;
using LanguageID = Localization::LanguageID;

using facetry::testing::fixturePath;

// Binary mode keeps the bytes as stored, which the byte-for-byte manifest comparison needs. A file
// that cannot be opened gives an empty string instead of an exception, so a missing fixture shows
// up as a failed comparison.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Stops at the snapshot without building a composition, so the result shows what the package
// itself says.
IconCompositionSnapshot readFixture(const std::string& name) {
    return IconCompositionSnapshot::fromSerialization(*DKFileWrapper::read(fixturePath(name)));
}

// A fresh folder for one test, removed afterwards.
class PackageFolder {
public:
    // The process ID keeps test programs running side by side out of each other's folders, and the
    // name separates tests within one process.
    explicit PackageFolder(const std::string& name)
        : path_(fs::temp_directory_path() / ("facetry-package-" + std::to_string(::getpid()) + "-" + name)) {
        // A run that was killed never reached the destructor, and a later process may get the same
        // ID, so leftovers are cleared first.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~PackageFolder() { fs::remove_all(path_); }
    std::string path(const std::string& child) const { return (path_ / child).string(); }

private:
    // A copy of this object would hold the same path and delete the folder when it goes, so
    // helpers take the folder by reference.
    fs::path path_;
};

using facetry::testing::file;

// Returns nullopt when the package opens, so one comparison covers both the expected success and
// the expected message.
std::optional<std::string> openingError(const DKFileWrapper& wrapper) {
    auto error = thrownError([&] { createFromFileWrapper<IconComposition>(wrapper); });
    if (!error) return std::nullopt;
    return error->localizedDescription();
}

const char* const missingManifest = "Missing required \u201Cicon.json\u201D file.";
const char* const manifestNotAFile = "The \u201Cicon.json\u201D entry must be a regular file.";

} // namespace

TEST(PackageTest, BrokenPackagesAreRefusedWithTheirMessage) {
    struct Case {
        const char* fixture;
        std::string expected;
    };
    // The messages are compared in full, including the curly quotes. The last entry opens a plain
    // file as if it were a package, and it is refused for lacking a manifest.
    const Case cases[] = {
        {"broken-manifest-name.icon", missingManifest},
        {"broken-manifest-directory.icon", manifestNotAFile},
        {"broken-assets-file.icon", "Assets should be a directory"},
        {"broken-orphan-variant.icon", "The file orphan.png doesn't have a base variant"},
        {"broken-asset-name.icon", "The asset name \u201C../../outside.png\u201D is not a plain file name."},
        {"broken-language.icon", "The language identifier \u201C../etc\u201D is not valid."},
        {"all-properties.icon/Assets/badge.png", missingManifest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Goes through the path-based entry point, so reading from disk, parsing and building the
        // composition are all covered by the same expectation.
        auto error = thrownError([&] { createFromFilePath<IconComposition>(fixturePath(c.fixture)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedDescription(), c.expected);
        EXPECT_EQ(error->domain(), DKFacetryErrorDomain);
        EXPECT_EQ(error->code(), -1);
    }
    // Manifests that are not the manifest object fail with the reader's error.
    for (const char* fixture : {"broken-groups-null.icon", "broken-not-json.icon"}) {
        SCOPED_TRACE(fixture);
        auto error = thrownError([&] { createFromFilePath<IconComposition>(fixturePath(fixture)); });
        ASSERT_TRUE(error);
        // A coding error code marks an error raised while decoding, unlike the package errors
        // above, which carry the Facetry domain and code -1.
        EXPECT_TRUE(dk::codingErrorCode(*error).has_value());
    }
    // Nothing at the path: the platform's file error comes first.
    auto missing = thrownError([] { createFromFilePath<IconComposition>(fixturePath("nothing-here.icon")); });
    // ASSERT ends the test here because the next line dereferences the error.
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isNoSuchFileError());
}

TEST(PackageTest, PackageShapesInMemory) {
    // One wrapper serves as the manifest of several packages below, so reading or serializing a
    // package must leave it unchanged.
    const DKFileWrapperPtr manifest = file(R"({"groups":[]})");
    struct Case {
        const char* name;
        DKFileWrapperPtr package;
        std::optional<std::string> expected;
    };
    // A link called icon.json is not followed; it counts as an entry that is not a regular file.
    // Unknown entries such as notes.txt do not stop a package from opening.
    const Case cases[] = {
        {"an empty folder", DKFileWrapper::directory({}), missingManifest},
        {"a link as manifest", DKFileWrapper::directory({{"icon.json", DKFileWrapper::symbolicLink("x")}}),
         manifestNotAFile},
        {"other entries are ignored", DKFileWrapper::directory({{"icon.json", manifest}, {"notes.txt", file("n")}}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openingError(*c.package), c.expected);
    }
    // The manifest is read first, so its error wins over that of the assets.
    auto error = thrownError([&] {
        // Both parts are broken: {} lacks the required groups, and Assets is a file. The missing
        // key is the error that has to surface.
        createFromFileWrapper<IconComposition>(
            *DKFileWrapper::directory({{"icon.json", file("{}")}, {"Assets", file("x")}}));
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(dk::codingErrorCode(*error), DKCodingKeyNotFoundError);
    // A package holding only the manifest has no assets, and writes back only the manifest.
    const auto snapshot =
        IconCompositionSnapshot::fromSerialization(*DKFileWrapper::directory({{"icon.json", manifest}}));
    EXPECT_TRUE(snapshot.assetStore.isEmpty());
    const auto written = snapshot.serialize();
    // The size is asserted together with the name below, so an empty Assets folder written
    // alongside the manifest would fail the test.
    ASSERT_EQ(written->fileWrappers()->size(), 1u);
    EXPECT_TRUE(written->fileWrappers()->contains("icon.json"));
}

TEST(PackageTest, ManifestMembersReadAsStated) {
    struct Case {
        const char* json;
        std::function<void(const IconCompositionSnapshot&)> check;
    };
    // Null reads the same as an absent member, unknown members such as version are ignored, and
    // false for implicit-asset-mirroring equals the default. Where both forms of fill are present,
    // the plain one wins: the 1 in the specializations would not be a valid entry, yet the
    // manifest still reads and the fill is universal.
    const Case cases[] = {
        {R"({"groups":[]})", [](const IconCompositionSnapshot& s) { EXPECT_EQ(s, IconCompositionSnapshot()); }},
        {R"({"groups":[],"languages":[],"supported-platforms":null,"implicit-asset-mirroring":null,"version":3})",
         [](const IconCompositionSnapshot& s) { EXPECT_EQ(s, IconCompositionSnapshot()); }},
        {R"({"groups":[],"implicit-asset-mirroring":false,"color-space-for-untagged-svg-colors":null})",
         [](const IconCompositionSnapshot& s) { EXPECT_EQ(s, IconCompositionSnapshot()); }},
        {R"({"groups":[],"fill":"none","fill-specializations":[1]})",
         [](const IconCompositionSnapshot& s) {
             // This ASSERT leaves just the lambda, not the test, and it compiles because the
             // lambda returns void. It guards the dereference that follows.
             ASSERT_TRUE(s.fill);
             EXPECT_TRUE(s.fill->isUniversal());
         }},
        {R"({"groups":[],"languages":["fr","de"]})",
         [](const IconCompositionSnapshot& s) {
             // The snapshot keeps the manifest's order, fr before de. Sorting happens when a
             // snapshot is taken from a composition, not when a manifest is read.
             EXPECT_EQ(s.specializableLanguageIDs, (std::vector<LanguageID>{LanguageID("fr"), LanguageID("de")}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        c.check(IconCompositionSnapshot::fromManifestData(c.json));
    }
    // Each of these differs from an accepted manifest in one respect. Null is allowed for optional
    // members but not for groups, and 1 is not taken as a boolean although false is.
    for (const char* json :
         {"{}", R"({"groups":null})", "[]", R"({"groups":[],"color-space-for-untagged-svg-colors":"srgb"})",
          R"({"groups":[],"implicit-asset-mirroring":1})"}) {
        SCOPED_TRACE(json);
        EXPECT_TRUE(thrownError([&] { IconCompositionSnapshot::fromManifestData(json); }));
    }
}

TEST(PackageTest, ManifestBytesAreSortedPrettyAndKeepSlashes) {
    const IconCompositionSnapshot snapshot = readFixture("all-properties.icon");
    // The snapshot passes through a composition before it is written, so a property lost while
    // building or taking the snapshot shows up as a difference in the text.
    const std::string written = snapshotOf(*makeComposition(snapshot)).manifestData();
    EXPECT_EQ(written, fileText(fixturePath("all-properties.expected.json")));

    // Pins the layout in small: two spaces of indentation, a space on both sides of the colon, an
    // empty array on one line and no newline at the end.
    EXPECT_EQ(IconCompositionSnapshot::fromManifestData(R"({"groups":[]})").manifestData(), "{\n  \"groups\" : []\n}");
}

TEST(PackageTest, OpenSaveAndReopenGiveEqualSnapshots) {
    for (const char* fixture : {"minimal.icon", "all-properties.icon", "languages.icon"}) {
        SCOPED_TRACE(fixture);
        // Declared inside the loop, so the folder is removed before the next fixture gets its own.
        PackageFolder folder(fixture);
        const auto opened = createFromFilePath<IconComposition>(fixturePath(fixture));
        const IconCompositionSnapshot snapshot = snapshotOf(*opened);
        snapshot.serialize()->write(folder.path("saved.icon"));
        const auto reopened = createFromFilePath<IconComposition>(folder.path("saved.icon"));
        EXPECT_EQ(snapshotOf(*reopened), snapshot);
        // Also reads the saved package without building a composition. Otherwise a difference on
        // disk could be evened out on the way through the composition and go unnoticed.
        EXPECT_EQ(IconCompositionSnapshot::fromSerialization(*DKFileWrapper::read(folder.path("saved.icon"))),
                  snapshot);
    }
}

TEST(PackageTest, LanguageVariantsComeFromTheirFolders) {
    const auto composition = createFromFilePath<IconComposition>(fixturePath("languages.icon"));
    EXPECT_EQ(composition->specializableLanguageIDs(),
              (IconComposition::LanguageIDSet{LanguageID("de"), LanguageID("fr")}));
    const auto store = composition->assetStore();
    ASSERT_EQ(store.assets.size(), 1u);
    const AssetFile& hello = store.assets.at(AssetName("hello.svg"));
    EXPECT_TRUE(hello.hasExplicitVariant(LanguageID("fr")));
    EXPECT_TRUE(hello.hasExplicitVariant(LanguageID("de")));
    // Looks for the French text itself, because the presence of a variant alone would not show
    // that its bytes came from the right folder.
    const auto& french = hello.localizedVariants().at(LanguageID("fr"))->data();
    EXPECT_NE(std::string(french.begin(), french.end()).find("Bonjour"), std::string::npos);

    // The notes beside the manifest and the stray folder are not written back.
    const auto written = snapshotOf(*composition).serialize();
    // The two entries are the manifest and Assets. The three inside Assets are hello.svg and the
    // folders for fr and de.
    EXPECT_EQ(written->fileWrappers()->size(), 2u);
    const auto& assets = *written->fileWrappers()->at("Assets")->fileWrappers();
    EXPECT_EQ(assets.size(), 3u);
    EXPECT_TRUE(assets.contains("fr.lproj"));
    EXPECT_FALSE(assets.contains("images"));
}

TEST(PackageTest, SupportedPlatformsAreInferredWhenTheManifestHasNone) {
    // The result expected when a specialization names Pocketa or Deskara, since such a value has
    // no place on a shared square.
    const SupportedPlatforms uniqueSquares{SupportedPlatforms::Squares::makeUnique(true, true),
                                           SupportedPlatforms::Circles::makeUnique(true)};
    struct Case {
        const char* json;
        SupportedPlatforms expected;
    };
    // The specializations sit on a layer, a group and the composition in turn, so the search has
    // to cover all three levels. With the same opacity of 0.5, idiom Pocketa gives unique squares
    // while idiom square gives the default, as does a fill for Wristal alone. A null
    // supported-platforms counts as none, but in the last case the stated value wins over the
    // Pocketa fill.
    const Case cases[] = {
        {R"({"groups":[]})", SupportedPlatforms::defaultValue()},
        {R"({"groups":[{"layers":[{"opacity-specializations":[{"value":0.5,"idiom":"Pocketa","appearance":"dark"}]}]}]})",
         uniqueSquares},
        {R"({"groups":[{"layers":[{"opacity-specializations":[{"value":0.5,"idiom":"square","appearance":"dark"}]}]}]})",
         SupportedPlatforms::defaultValue()},
        {R"({"groups":[{"layers":[],"shadow-specializations":[{"value":{"kind":"none","opacity":0},"idiom":"Deskara"}]}]})",
         uniqueSquares},
        {R"({"groups":[],"fill-specializations":[{"value":"none","idiom":"Deskara"}]})", uniqueSquares},
        {R"({"groups":[],"fill-specializations":[{"value":"none","idiom":"Wristal"}]})",
         SupportedPlatforms::defaultValue()},
        {R"({"groups":[],"supported-platforms":null,"fill-specializations":[{"value":"none","idiom":"Pocketa"}]})",
         uniqueSquares},
        {R"({"groups":[],"supported-platforms":{"squares":"shared"},"fill-specializations":[{"value":"none","idiom":"Pocketa"}]})",
         {SupportedPlatforms::Squares::makeShared(), SupportedPlatforms::Circles::makeUnique(false)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto composition = makeComposition(IconCompositionSnapshot::fromManifestData(c.json));
        EXPECT_EQ(composition->supportedPlatforms(), c.expected);
    }
}

TEST(PackageTest, SnapshotsKeepOnlyReferencedAssetsAndSortLanguages) {
    auto layer = IconComposition::Layer::make();
    layer->modifyImageName([](auto& p) {
        // Names an asset that the store does not hold. Taking the snapshot must neither fail nor
        // invent an entry for it, so one asset remains below.
        p.setExplicitValue(AssetName("used.png"), SpecializationSlot::base());
        p.setExplicitValue(AssetName("missing.png"), SpecializationSlot::dark());
    });
    IconAssetStore store;
    store.assets.emplace(AssetName("used.png"), AssetFile({1, 2, 3}));
    store.assets.emplace(AssetName("unused.png"), AssetFile({4}));
    auto composition = IconComposition::make({IconComposition::Group::make("G", {layer})}, store);
    // The IDs are given out of order, and the snapshot must list them sorted: de, en-GB, fr. A
    // fixed order keeps equal compositions equal as snapshots and in their written bytes.
    composition->setSpecializableLanguageIDs({LanguageID("fr"), LanguageID("de"), LanguageID("en-GB")}, false);

    const IconCompositionSnapshot snapshot = snapshotOf(*composition);
    EXPECT_EQ(snapshot.assetStore.baseData().size(), 1u);
    EXPECT_TRUE(snapshot.assetStore.baseData().contains(AssetName("used.png")));
    EXPECT_EQ(snapshot.specializableLanguageIDs,
              (std::vector<LanguageID>{LanguageID("de"), LanguageID("en-GB"), LanguageID("fr")}));
    EXPECT_EQ(snapshotOf(*cloneBySnapshot(*composition)), snapshot);
}

TEST(PackageTest, TemplateBuildsTheNewDocument) {
    const IconCompositionSnapshot templateSnapshot = IconCompositionSnapshot::templateSnapshot();
    const auto composition = makeIconCompositionFromTemplate();
    // Two ways of building from the template, the free function here and create() below, have to
    // give the same snapshot.
    EXPECT_EQ(snapshotOf(*composition), templateSnapshot);
    EXPECT_EQ(IconComposition::create(IconComposition::templateSnapshot())->snapshot(), templateSnapshot);
    EXPECT_TRUE(composition->groups().empty());
    EXPECT_EQ(composition->fill().effectiveValue(SpecializationSlot::dark()).kind, IconFill::Kind::automaticGradient);

    const nlohmann::json manifest = dk::parseJSONData(templateSnapshot.manifestData());
    std::vector<std::string> keys;
    // nlohmann::json iterates an object in key order, so this checks which members are written and
    // not their order in the text.
    for (const auto& [key, value] : manifest.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"fill", "groups", "supported-platforms"}));
}

TEST(PackageTest, AFailedSaveLeavesTheOldPackage) {
    PackageFolder folder("failed-save");
    const std::string target = folder.path("doc.icon");
    // Later steps change copies of this snapshot, so it remains the reference for what the package
    // on disk should still hold.
    const IconCompositionSnapshot original = readFixture("languages.icon");
    original.serialize()->write(target);

    // A value JSON cannot hold fails the save before anything is written.
    IconCompositionSnapshot broken = original;
    // JSON has no notation for NaN. The manifest is encoded as part of serialize(), so write() is
    // never reached and the package is not touched.
    broken.groups.front().opacity = SpecializableProperty<double>::Snapshot::universal(std::nan(""));
    EXPECT_TRUE(thrownError([&] { broken.serialize()->write(target); }));
    // The description reports the same failure as text instead of throwing.
    EXPECT_TRUE(broken.manifestDescription().starts_with("Encoding error: "));
    EXPECT_EQ(IconCompositionSnapshot::fromSerialization(*DKFileWrapper::read(target)), original);

    // A save replaces the whole package: what the new one lacks is gone.
    IconCompositionSnapshot emptied = original;
    // The manifest still names hello.svg although no asset is left. The comparison at the end
    // shows that such a package opens, just without the asset.
    emptied.assetStore = IconAssetStoreSnapshot::empty();
    emptied.serialize()->write(target);
    EXPECT_FALSE(fs::exists(folder.path("doc.icon/Assets")));
    EXPECT_EQ(IconCompositionSnapshot::fromSerialization(*DKFileWrapper::read(target)), emptied);
}

TEST(PackageTest, KeyedValuesNeedBothMembers) {
    EXPECT_EQ(facetry::testing::encodedText(KeyedPoint{1, 2}), R"({"x":1,"y":2})");
    EXPECT_EQ(facetry::testing::encodedText(KeyedSize{3, 4.5}), R"({"width":3,"height":4.5})");
    // Members may come in another order, and extra ones such as z are ignored.
    EXPECT_EQ(facetry::testing::decodedFrom<KeyedPoint>(R"({"y":2,"x":1,"z":0})"), (KeyedPoint{1, 2}));
    struct Case {
        const char* json;
        DKCodingErrorCode expected;
    };
    // Absent, null and wrongly typed members give three different codes, so a caller can tell them
    // apart. The string "1" is not converted to a number.
    const Case cases[] = {
        {R"({"x":1})", DKCodingKeyNotFoundError},
        {R"({"x":1,"y":null})", DKCodingValueNotFoundError},
        {R"({"x":"1","y":2})", DKCodingTypeMismatchError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(facetry::testing::codingErrorOf([&] { facetry::testing::decodedFrom<KeyedPoint>(c.json); }),
                  c.expected);
    }
    // -0.0 and 0.0 compare equal though their bits differ, and equal keys must have equal hashes
    // or lookups in unordered containers fail.
    EXPECT_EQ(std::hash<KeyedSize>()(KeyedSize{-0.0, 1}), std::hash<KeyedSize>()(KeyedSize{0.0, 1}));
}

TEST(PackageTest, LanguagesListInIdentifierAndDisplayOrder) {
    // Display names depend on the locale, so it is fixed while this object lives. Without it the
    // expected order would vary with the machine's settings.
    const dk::Locale::Scoped english("en_US");
    // An unordered_set has no order of its own, so both functions have to sort.
    const std::unordered_set<LanguageID> languages{LanguageID("fr"), LanguageID("de"), LanguageID("qqq"),
                                                   LanguageID("en-GB")};
    const auto ids = [](const std::vector<LanguageID>& list) {
        std::vector<std::string> result;
        for (const auto& id : list) result.push_back(id.localeID);
        return result;
    };
    EXPECT_EQ(ids(languageIDsInIdentifierOrder(languages)), (std::vector<std::string>{"de", "en-GB", "fr", "qqq"}));
    // An identifier the locale cannot name sorts by itself among the names of the others.
    EXPECT_EQ(ids(languageIDsInDisplayOrder(languages)), (std::vector<std::string>{"en-GB", "fr", "de", "qqq"}));
}

namespace {

// A copy of a fixture package that a test may add to.
std::string copyOfFixture(const PackageFolder& folder, const std::string& name) {
    const std::string copy = folder.path(name);
    // Without the recursive option the subfolders would be left behind, and with them the assets.
    fs::copy(fixturePath(name), copy, fs::copy_options::recursive);
    return copy;
}

// A file of the given size that takes no disk space; reading it would cost its size in memory.
void makeSparseFile(const std::string& path, std::uintmax_t size) {
    std::ofstream(path).close();
    // resize_file() needs an existing file, which is why an empty one is created first. The added
    // length reads as zeros.
    fs::resize_file(path, size);
}

} // namespace

TEST(PackageTest, OnlyTheManifestAndUsedAssetsAreRead) {
    PackageFolder folder("lazy");
    const std::string package = copyOfFixture(folder, "languages.icon");
    // The cast makes the shift happen in a wide type: 3 << 30 is 3,221,225,472, more than a 32-bit
    // int holds. Such files are placed in the package, in Assets and in a language folder, because
    // each level is listed separately.
    makeSparseFile(package + "/huge.bin", std::uintmax_t(3) << 30);
    makeSparseFile(package + "/Assets/unused.png", std::uintmax_t(3) << 30);
    makeSparseFile(package + "/Assets/fr.lproj/unused.png", std::uintmax_t(3) << 30);
    // Opening a FIFO for reading waits until something opens it for writing, so a reader that
    // tried would hang here instead of failing.
    ASSERT_EQ(::mkfifo((package + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((package + "/Assets/pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((package + "/Assets/de.lproj/pipe.png").c_str(), 0600), 0);
    // The temporary stream is closed at the end of this statement, so the text is written before
    // the permissions are taken away.
    std::ofstream(package + "/locked.txt") << "private";
    fs::permissions(package + "/locked.txt", fs::perms::none);
    fs::create_directories(package + "/closed");
    fs::permissions(package + "/closed", fs::perms::none);

    const auto snapshot = IconCompositionSnapshot::fromSerialization(*DKFileWrapper::read(package));
    // None of the added entries may change the result, so it equals the snapshot of the untouched
    // fixture.
    EXPECT_EQ(snapshot, readFixture("languages.icon"));
    EXPECT_TRUE(createFromFilePath<IconComposition>(package));
    // Removing a folder means listing it first. Were this one still closed, remove_all() in
    // PackageFolder's destructor could throw, and an exception leaving a destructor ends the
    // process.
    fs::permissions(package + "/closed", fs::perms::owner_all);

    // A variant whose base file is missing is still refused, used or not.
    std::ofstream(package + "/Assets/de.lproj/orphan.png") << "x";
    auto error = thrownError([&] { IconCompositionSnapshot::fromSerialization(*DKFileWrapper::read(package)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "The file orphan.png doesn't have a base variant");
}

TEST(PackageTest, EntriesTheDocumentNamesButCannotReadAreReported) {
    PackageFolder folder("left-out");
    const std::string package = copyOfFixture(folder, "languages.icon");
    // hello.svg is the one asset the document names; its base file and German variant become
    // things a package cannot hold as assets, while things it does not name stay unreported.
    fs::remove(package + "/Assets/hello.svg");
    // The target need not exist; the link is reported by its text and is not resolved.
    fs::create_symlink("../../elsewhere.svg", package + "/Assets/hello.svg");
    fs::remove(package + "/Assets/de.lproj/hello.svg");
    ASSERT_EQ(::mkfifo((package + "/Assets/de.lproj/hello.svg").c_str(), 0600), 0);
    // No layer names this link, so it must not appear in the list below.
    fs::create_symlink("hello.svg", package + "/Assets/unused.svg");
    // A variant whose base file is no file is refused outright; that is not what is shown here.
    fs::remove(package + "/Assets/fr.lproj/hello.svg");

    std::vector<LeftOutPackageEntry> leftOut;
    // With a list to fill, unreadable entries are reported there and the read still succeeds, just
    // without those assets.
    const auto snapshot = IconCompositionSnapshot::fromSerialization(*DKFileWrapper::read(package), &leftOut);
    EXPECT_TRUE(snapshot.assetStore.baseData().empty());
    // Sorting by path keeps the expectation independent of the order in which entries were found.
    std::sort(leftOut.begin(), leftOut.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(leftOut, (std::vector<LeftOutPackageEntry>{
                           {"Assets/de.lproj/hello.svg", "is neither a file nor a folder"},
                           {"Assets/hello.svg", "is a symbolic link to \u201C../../elsewhere.svg\u201D"},
                       }));

    // A folder in place of the file; and, for anyone but the superuser, a file it may not read.
    fs::remove_all(package + "/Assets/de.lproj");
    // The variants go as well, because one left without a base file would be refused as an orphan
    // before the point of this step is reached.
    fs::remove_all(package + "/Assets/fr.lproj");
    fs::remove(package + "/Assets/hello.svg");
    fs::create_directories(package + "/Assets/hello.svg");
    // Reads the package from disk again on each call and starts with an empty list, so entries
    // from an earlier state cannot carry over.
    const auto leftOutOf = [&] {
        std::vector<LeftOutPackageEntry> entries;
        IconCompositionSnapshot::fromSerialization(*DKFileWrapper::read(package), &entries);
        return entries;
    };
    EXPECT_EQ(leftOutOf(), (std::vector<LeftOutPackageEntry>{{"Assets/hello.svg", "is a folder"}}));
    // File permissions do not hold back the superuser, for whom the file would simply be read and
    // nothing reported.
    if (::geteuid() != 0) {
        fs::remove(package + "/Assets/hello.svg");
        std::ofstream(package + "/Assets/hello.svg") << "<svg/>";
        // Cleaning up still works, since deleting a file needs write permission on its folder and
        // not on the file.
        fs::permissions(package + "/Assets/hello.svg", fs::perms::none);
        EXPECT_EQ(leftOutOf(),
                  (std::vector<LeftOutPackageEntry>{{"Assets/hello.svg", "could not be read (Permission denied)"}}));
    }
}

TEST(PackageTest, HostileManifestsFailWithAClearError) {
    struct Case {
        const char* what;
        std::function<void(const std::string& manifest)> make;
        const char* message; // a part of the error's description
    };
    // 1e400 is beyond the largest double, about 1.8e308. It is refused even in a member that is
    // otherwise ignored, because the whole text has to parse before members are picked out.
    const Case cases[] = {
        {"a manifest far larger than any document",
         [](const std::string& manifest) { makeSparseFile(manifest, std::uintmax_t(2) << 30); }, "too large to open"},
        {"a FIFO in place of the manifest",
         [](const std::string& manifest) { ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0); }, "must be a regular file"},
        {"a number beyond a double in an ignored member",
         [](const std::string& manifest) { std::ofstream(manifest) << R"({"groups": [], "notes": [1e400]})"; },
         "not valid JSON"},
        {"a number beyond a double where a value is read",
         [](const std::string& manifest) {
             std::ofstream(manifest) << R"({"groups": [{"layers": [], "opacity": -1e400}]})";
         },
         "not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses the same folder name, which works because the previous folder is removed
        // at the end of its pass through the loop.
        PackageFolder folder("hostile");
        // The functions in the table create just the manifest, so the package folder has to exist
        // before they run.
        fs::create_directories(folder.path("doc.icon"));
        c.make(folder.path("doc.icon/icon.json"));
        auto error = thrownError([&] { createFromFilePath<IconComposition>(folder.path("doc.icon")); });
        ASSERT_TRUE(error);
        // Compares a part of the message, and prints the full description when that part is not
        // found.
        EXPECT_NE(error->localizedDescription().find(c.message), std::string::npos) << error->localizedDescription();
    }
}
