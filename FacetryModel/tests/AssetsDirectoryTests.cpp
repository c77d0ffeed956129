/*
 * Snapshots are written to trees of file wrappers and read back: base files lie at the top level,
 * and the variants of a language lie in a folder named after it with the extension lproj. Reading
 * passes over entries that fit neither form, but fails if the root is not a directory or a variant
 * has no base file. Asset names and language identifiers are checked when a snapshot is
 * constructed, so a bad one fails before anything can be written.
 */
#include <FacetryModel/AssetStoreSnapshot.h>

#include "AssetTestSupport.h"
#include "TestSupport.h"

using namespace facetry;
using facetry::testing::thrownError;

namespace {

using LanguageID = Localization::LanguageID;
using Data = AssetFile::Data;

using facetry::testing::bytesOf;
using facetry::testing::file;
DKFileWrapperPtr folder(DKFileWrapper::Children children) { return DKFileWrapper::directory(std::move(children)); }

// Gives nullopt when reading succeeds. A case that unexpectedly reads without an error then fails
// its comparison with the expected message, and the loop goes on.
std::optional<std::string> readingError(const DKFileWrapper& wrapper) {
    auto error = thrownError([&] { IconAssetStoreSnapshot::fromSerialization(wrapper); });
    if (!error) return std::nullopt;
    return error->localizedDescription();
}

} // namespace

TEST(AssetsDirectoryTest, WritesBaseFilesAndLanguageFoldersAndReadsThemBack) {
    const IconAssetStoreSnapshot snapshot({{AssetName("a.png"), bytesOf("A")}, {AssetName("b.svg"), bytesOf("B")}},
                                          {{LanguageID("fr"), {{AssetName("a.png"), bytesOf("AF")}}},
                                           {LanguageID("pt-BR"), {}}});
    const DKFileWrapperPtr wrapper = snapshot.serialize();
    ASSERT_TRUE(wrapper->isDirectory());
    const auto& children = *wrapper->fileWrappers();
    // Two base files and two language folders. A variant has the same file name as its base and is
    // told apart by its folder alone.
    EXPECT_EQ(children.size(), 4u);
    EXPECT_EQ(*children.at("a.png")->regularFileContents(), bytesOf("A"));
    EXPECT_EQ(*children.at("b.svg")->regularFileContents(), bytesOf("B"));
    EXPECT_EQ(*children.at("fr.lproj")->fileWrappers()->at("a.png")->regularFileContents(), bytesOf("AF"));
    // An empty language still gets its folder, but reads back as no language.
    EXPECT_TRUE(children.at("pt-BR.lproj")->fileWrappers()->empty());
    const IconAssetStoreSnapshot reread = IconAssetStoreSnapshot::fromSerialization(*wrapper);
    EXPECT_EQ(reread.baseData(), snapshot.baseData());
    // Two languages were written and one comes back, which is why the variants are compared for fr
    // and not as whole maps.
    EXPECT_EQ(reread.variantData().size(), 1u);
    EXPECT_EQ(reread.variantData().at(LanguageID("fr")), snapshot.variantData().at(LanguageID("fr")));

    // Even with nothing to hold, the result is a directory, with an empty list of children.
    EXPECT_TRUE(IconAssetStoreSnapshot::empty().serialize()->fileWrappers()->empty());
}

// None of these is an error; each gives a snapshot with the counts shown. A language needs a
// directory, so the regular file fr.lproj is read as a base asset. The folder images is skipped
// together with the x.png in it. Links are dropped at both levels: in the last case de.lproj has
// nothing left and gives no language, while the regular x.png beside it is kept.
TEST(AssetsDirectoryTest, ReadingSkipsWhatIsNotAnAssetOrALanguage) {
    struct Case {
        const char* name;
        DKFileWrapper::Children children;
        size_t baseCount;
        size_t languageCount;
    };
    const Case cases[] = {
        {"a folder without the extension", {{"images", folder({{"x.png", file("X")}})}}, 0, 0},
        {"an empty language folder", {{"de.lproj", folder({})}}, 0, 0},
        {"a language folder with only a sub-folder", {{"de.lproj", folder({{"sub", folder({})}})}}, 0, 0},
        {"the extension is case-sensitive", {{"FR.LPROJ", folder({{"x.png", file("X")}})}}, 0, 0},
        {"a regular file named like a language folder", {{"fr.lproj", file("F")}}, 1, 0},
        {"a link", {{"link.png", DKFileWrapper::symbolicLink("/etc/passwd")}}, 0, 0},
        {"a link inside a language folder",
         {{"x.png", file("X")}, {"de.lproj", folder({{"x.png", DKFileWrapper::symbolicLink("/etc/passwd")}})}},
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IconAssetStoreSnapshot snapshot = IconAssetStoreSnapshot::fromSerialization(*folder(c.children));
        EXPECT_EQ(snapshot.baseData().size(), c.baseCount);
        EXPECT_EQ(snapshot.variantData().size(), c.languageCount);
    }
}

// These stop the reading instead of being skipped. A variant needs a base file of the same name at
// the top level, and orphan.png exists only inside fr.lproj.
TEST(AssetsDirectoryTest, RefusesWhatCannotBeASnapshot) {
    struct Case {
        const char* name;
        DKFileWrapperPtr wrapper;
        const char* expected;
    };
    const Case cases[] = {
        {"a regular file", file("x"), "Assets should be a directory"},
        {"a variant without a base file", folder({{"fr.lproj", folder({{"orphan.png", file("O")}})}}),
         "The file orphan.png doesn't have a base variant"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readingError(*c.wrapper), c.expected);
    }
}

// Names turn into file and folder names on writing, so a separator or a dot-dot would lead out of
// the intended folder. In the last case the asset fr.lproj and the folder for fr would need the
// same entry in one directory.
TEST(AssetsDirectoryTest, NamesMustStayInsideThePackage) {
    struct Case {
        const char* name;
        std::string assetName;
        std::string language;
        const char* expected;
    };
    const Case cases[] = {
        {"parent folder", "../x.png", "fr", "The asset name \u201C../x.png\u201D is not a plain file name."},
        {"nested path", "sub/x.png", "fr", "The asset name \u201Csub/x.png\u201D is not a plain file name."},
        {"absolute path", "/etc/passwd", "fr", "The asset name \u201C/etc/passwd\u201D is not a plain file name."},
        {"dot-dot", "..", "fr", "The asset name \u201C..\u201D is not a plain file name."},
        {"language with a path", "x.png", "../fr", "The language identifier \u201C../fr\u201D is not valid."},
        {"empty language", "x.png", "", "The language identifier \u201C\u201D is not valid."},
        {"asset named like a language folder", "fr.lproj", "fr",
         "The asset name \u201Cfr.lproj\u201D clashes with the folder of a language."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AssetName name(c.assetName);
        auto error = thrownError([&] {
            // The same name serves as base and variant, so the variant has its base file and the
            // error can only come from the name or the language.
            IconAssetStoreSnapshot({{name, bytesOf("X")}}, {{LanguageID(c.language), {{name, bytesOf("Y")}}}});
        });
        // Stops here if nothing was thrown, since the next lines dereference the error.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedDescription(), c.expected);
        EXPECT_EQ(error->domain(), DKFacetryErrorDomain);
    }
}
