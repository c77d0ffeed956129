/*
 * Checks when AssetFile objects share a variant and when they only hold equal bytes, which
 * contexts resolve to the same cache key, and how a file is read from disk. Comparing two files
 * compares their contents, while baseVariant() and the entries of localizedVariants() compare as
 * pointers. The tests use both comparisons side by side to tell a shared variant from a rebuilt
 * one.
 */
#include <FacetryModel/AssetFile.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "AssetTestSupport.h"
#include "TestSupport.h"

using namespace facetry;
using facetry::testing::thrownError;

namespace {

using LanguageID = Localization::LanguageID;
using facetry::testing::bytesOf;

} // namespace

TEST(AssetFileCopyTest, CloneSharesOnlyTheBaseVariant) {
    AssetFile file(bytesOf("base"));
    file.setLocalizedVariant(bytesOf("fr"), LanguageID("fr"));
    const AssetFile clone = file.clone();
    EXPECT_EQ(clone, file);
    EXPECT_EQ(clone.baseVariant(), file.baseVariant());
    // The French bytes are equal, as the comparison of the whole files has shown, but the clone
    // holds them in a variant object of its own.
    EXPECT_NE(clone.localizedVariants().at(LanguageID("fr")), file.localizedVariants().at(LanguageID("fr")));

    const AssetFile::Snapshot snapshot = file.snapshot();
    EXPECT_EQ(snapshot.baseVariantData, bytesOf("base"));
    EXPECT_EQ(snapshot.variantData,
              (std::unordered_map<LanguageID, AssetFile::Data>{{LanguageID("fr"), bytesOf("fr")}}));

    // Equal bytes still make a new variant object, and removing an absent one changes nothing.
    AssetFile replaced = file;
    replaced.setLocalizedVariant(bytesOf("fr"), LanguageID("fr"));
    EXPECT_EQ(replaced, file);
    EXPECT_NE(replaced.localizedVariants().at(LanguageID("fr")), file.localizedVariants().at(LanguageID("fr")));
    replaced.setLocalizedVariant(std::nullopt, LanguageID("de"));
    EXPECT_EQ(replaced, file);
}

TEST(AssetFileCopyTest, ContextsThatPickTheSameVariantShareItsCacheKey) {
    AssetFile file(bytesOf("base"));
    file.setLocalizedVariant(bytesOf("fr"), LanguageID("fr"));
    // Returns the address of the chosen variant with its resolved context. Two requests share a
    // key exactly when both parts are equal.
    const auto pick = [&](std::optional<LanguageID> language, bool mirror) {
        const AssetFile::ResolutionContext context{AssetFileType::svg, std::nullopt, mirror, std::move(language)};
        return file.withResolvedVariant(context, [](const AssetFile::Variant& variant,
                                                    const AssetFile::VariantResolvedContext& resolved) {
            return std::pair(&variant, resolved);
        });
    };
    // Neither language has a variant, so both fall back to the mirrored base and the language
    // asked for leaves no trace.
    EXPECT_EQ(pick(LanguageID("de"), true), pick(LanguageID("ja"), true));
    // A language variant is not mirrored, so the flag is dropped from its key.
    EXPECT_EQ(pick(LanguageID("fr"), true), pick(LanguageID("fr"), false));
    EXPECT_NE(pick(std::nullopt, true), pick(std::nullopt, false));

    EXPECT_EQ(AssetFile::ResolutionContext::unqualifiedFileName("Layer.svg").assumedFileType, AssetFileType::svg);
    EXPECT_EQ(AssetFile::ResolutionContext::unqualifiedFileName("notes").assumedFileType, std::nullopt);
}

TEST(AssetFileCopyTest, CopyingDataFromAFile) {
    // The process number keeps test runs that happen at the same time from using one path.
    const auto path = std::filesystem::temp_directory_path() / ("facetry-asset-" + std::to_string(::getpid()) + ".png");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path, std::ios::binary) << "png bytes";
    EXPECT_EQ(AssetFile::copyingDataFrom(path.string()), AssetFile(bytesOf("png bytes")));
    std::filesystem::remove(path);
    // The file is gone by now, and the error must say so specifically.
    auto error = thrownError([&] { AssetFile::copyingDataFrom(path.string()); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isNoSuchFileError());
}
