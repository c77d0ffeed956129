/*
 * Runs IncomingImageAsset on real files, folders and pasteboards and checks the names, groups and
 * bytes that come out, or the error text when an import is refused. The file tests share a fixture
 * with a temporary folder, filled through write() and addressed through url(). A file is kept as
 * it is or converted to PNG, a folder is walked for its images, and a pasteboard item supplies a
 * file URL, image data or SVG text. The pasteboard tests also compare the quick answer of
 * canImportFromPasteboard with what extraction then yields.
 */
#include "AssetTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <DKFoundation/DKFileManager.h>
#include <FacetryModel/AssetFile.h>

namespace facetry {
namespace {

using namespace facetry::testing;
namespace fs = std::filesystem;

// A fresh folder of files for one test, removed afterwards.
class ImageImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = DKFileManager::temporaryDirectory() + "/facetry-import-XXXXXX";
        // mkdtemp replaces the X characters in the string itself, so it needs a writable buffer,
        // and root_ is taken from it afterwards.
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        root_ = pattern;
    }
    // remove_all deletes symbolic links without following them, so the link loops some tests
    // create do not lead it astray.
    void TearDown() override { fs::remove_all(root_); }

    // Creates missing parent folders first, so a nested path such as Icons/Sub/b.svg builds its
    // own tree.
    DKURL write(const std::string& relative, const AssetFile::Data& bytes) const {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        DKFileManager::writeFile(path.string(), bytes);
        return DKURL::fileURL(path.string());
    }
    // Only builds the address; nothing is created or checked, so it also serves for folders and
    // for files meant to be missing.
    DKURL url(const std::string& relative) const { return DKURL::fileURL((root_ / relative).string()); }
    std::string errorOf(const DKURL& file) const {
        // A successful import gives the text "no error", so a file that is wrongly accepted shows
        // up as a plain string mismatch.
        const auto error = thrownError([&] { IncomingImageAsset::assets(file); });
        return error ? error->localizedDescription() : "no error";
    }

    fs::path root_;
};

// The bytes are built on the first call and then kept, so the returned reference stays valid for
// later comparisons.
const AssetFile::Data& png() {
    static const auto bytes = pngFromRows({"#.", ".#"});
    return bytes;
}
const AssetFile::Data svg =
    bytesOf(R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2" viewBox="0 0 4 2"/>)");

TEST_F(ImageImportTest, FilesKeepTheirBytesOrBecomePNG) {
    const auto jpeg = DKFileManager::contentsOfFile(fixturePath("images/photo.jpg"));
    const auto heic = DKFileManager::contentsOfFile(fixturePath("images/shot.heic"));
    struct Case {
        const char* file;
        AssetFile::Data bytes;
        const char* storedAs;
        bool unchanged;
    };
    const Case cases[] = {
        {"photo.jpg", jpeg, "photo.jpg", true},
        {"shot.heic", heic, "shot.heic", true},
        {"a.png", png(), "a.png", true},
        {"b.svg", svg, "b.svg", true},
        // Another type whose bytes the decoders read is stored as PNG.
        {"still.gif", jpeg, "still.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto imported = IncomingImageAsset::assets(write(c.file, c.bytes));
        ASSERT_EQ(imported.size(), 1u);
        EXPECT_EQ(imported[0].sourceFilename, c.storedAs);
        EXPECT_EQ(imported[0].assetName(), AssetName(c.storedAs));
        EXPECT_EQ(imported[0].suggestedGroupName, std::nullopt);
        // Works in both directions: the stored bytes must equal the input for the first four files
        // and differ from it for the converted one.
        EXPECT_EQ(imported[0].assetFile.baseVariant()->data() == c.bytes, c.unchanged);
        EXPECT_TRUE(imported[0].assetFile.localizedVariants().empty());
        EXPECT_TRUE(imported[0].assetFile.image(AssetFile::ResolutionContext::unqualifiedFileName(c.storedAs)));
    }
    // Reads the file that the last case of the loop wrote. Its JPEG bytes must come out as real
    // PNG data, not just under a new name, and keep the picture's size.
    const auto converted = IncomingImageAsset::fromFile(url("still.gif"));
    EXPECT_EQ(GXImageTypeOfData(converted.assetFile.baseVariant()->data()), GXImageType::png);
    EXPECT_EQ(converted.assetFile.imageSize(AssetFile::ResolutionContext::unqualifiedFileName("still.png")),
              GXSize(8, 6));
}

TEST_F(ImageImportTest, RefusedFilesSayWhy) {
    // This file and the next hold a valid PNG and are still refused: the type comes from the file
    // name, not from the contents.
    write("noextension", png());
    write("odd.qqq", png());
    write("art.tiff", bytesOf("II*\0 not really"));
    write("corrupt.png", bytesOf("\x89PNG broken"));
    write("corrupt.svg", bytesOf("<svg"));
    // This write makes Doc.icon a folder on disk, which must still be refused like a file and not
    // walked for images.
    write("Doc.icon/icon.json", bytesOf("{}"));
    // Nothing has the pipe open for writing, so an ordinary blocking open for reading would wait
    // for ever.
    ASSERT_EQ(::mkfifo((root_ / "pipe.png").c_str(), 0600), 0);
    struct Case {
        const char* file;
        std::string message;
    };
    // The wording shows where an import stopped. An unknown type is refused by name. A TIFF has a
    // known type but its bytes cannot be loaded here, while the corrupt PNG and SVG belong to the
    // types stored as they are and are reported as a failed reference.
    const Case cases[] = {
        {"noextension", "Unknown image type for \u201Cnoextension\u201D"},
        {"odd.qqq", "Unknown image type for \u201Codd.qqq\u201D"},
        {"art.tiff", "Could not load image from \u201Cart.tiff\u201D"},
        {"corrupt.png", "Could not reference image from \u201Ccorrupt.png\u201D"},
        {"corrupt.svg", "Could not reference image from \u201Ccorrupt.svg\u201D"},
        // A package is one file, and no image.
        {"Doc.icon", "Unknown image type for \u201CDoc.icon\u201D"},
        // Read without blocking on a pipe.
        {"pipe.png", "Could not load image from \u201Cpipe.png\u201D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(errorOf(url(c.file)), c.message);
    }
    EXPECT_NE(errorOf(url("missing.png")), "no error");
}

TEST_F(ImageImportTest, FoldersGiveTheirImagesWithTheFolderAsGroup) {
    write("Icons/a.png", png());
    write("Icons/Sub/b.svg", svg);
    // Inside a folder, whatever is no importable image is passed over without an error: hidden
    // files and folders, text, and the contents of a package.
    write("Icons/.hidden.png", png());
    write("Icons/.secret/c.png", png());
    write("Icons/notes.txt", bytesOf("text"));
    write("Icons/Doc.icon/d.png", png());
    const auto imported = IncomingImageAsset::assets(url("Icons"));
    // In bytewise name order, folders entered where their names fall.
    ASSERT_EQ(imported.size(), 2u);
    // Upper-case letters have smaller byte values than lower-case ones, so Sub (S is 0x53) comes
    // before a.png (a is 0x61). The group is the innermost folder's name.
    EXPECT_EQ(imported[0].sourceFilename, "b.svg");
    EXPECT_EQ(imported[0].suggestedGroupName, "Sub");
    EXPECT_EQ(imported[1].sourceFilename, "a.png");
    EXPECT_EQ(imported[1].suggestedGroupName, "Icons");

    // One bad image fails the whole folder.
    write("Icons/z.png", bytesOf("broken"));
    // The .png name marks this file as an image, so its bad bytes are an error, unlike notes.txt,
    // which is skipped.
    EXPECT_EQ(errorOf(url("Icons")), "Could not reference image from \u201Cz.png\u201D");
}

TEST_F(ImageImportTest, AFolderImportStaysInsideTheFolderGiven) {
    write("Icons/a.png", png());
    write("Elsewhere/b.png", png());
    write("Elsewhere/Deeper/c.png", png());
    // A link back into the folder would never end; links out of it reach files never chosen.
    fs::create_directory_symlink(".", root_ / "Icons/Loop");
    // A relative target is resolved from the folder that holds the link, so this one points from
    // Icons to its sibling under root_.
    fs::create_directory_symlink("../Elsewhere", root_ / "Icons/Away");
    fs::create_symlink("../Elsewhere/b.png", root_ / "Icons/linked.png");
    const auto imported = IncomingImageAsset::assets(url("Icons"));
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].sourceFilename, "a.png");
    // The folder given may itself be reached through a link.
    fs::create_directory_symlink("Icons", root_ / "Shortcut");
    ASSERT_EQ(IncomingImageAsset::assets(url("Shortcut")).size(), 1u);
}

TEST_F(ImageImportTest, FoldersReachedAgainThroughLinksAreWalkedOnce) {
    write("Icons/a.png", png());
    write("Icons/Sub/b.png", png());
    // Two links back to the top and one to a sibling: without care the walk
    // doubles at every level.
    fs::create_directory_symlink(root_ / "Icons", root_ / "Icons/Sub/up");
    fs::create_directory_symlink(root_ / "Icons", root_ / "Icons/Sub/again");
    fs::create_directory_symlink(root_ / "Icons/Sub", root_ / "Icons/sideways");
    const auto imported = IncomingImageAsset::assets(url("Icons"));
    // Sub sorts before a.png and sideways. Its image must appear once, grouped under the real
    // folder's name and not under that of a link.
    ASSERT_EQ(imported.size(), 2u);
    EXPECT_EQ(imported[0].sourceFilename, "b.png");
    EXPECT_EQ(imported[0].suggestedGroupName, "Sub");
    EXPECT_EQ(imported[1].sourceFilename, "a.png");
}

DKPasteboardItem itemWith(const std::string& type, const AssetFile::Data& data) {
    DKPasteboardItem item;
    item.setData(data, type);
    return item;
}

TEST_F(ImageImportTest, PasteboardItemsGiveFilesDataOrSVGText) {
    const auto jpeg = DKFileManager::contentsOfFile(fixturePath("images/photo.jpg"));
    write("a.png", png());
    // One item can carry several types. Image data has to win over text, so only Image.png comes
    // out.
    DKPasteboardItem textAndPNG = itemWith("image/png", png());
    textAndPNG.setString("ignored", DKPasteboardTypeString);
    struct Case {
        const char* what;
        DKPasteboardItem item;
        std::vector<std::string> names;
    };
    // Items without a file get a general name: "Image" plus an extension for the data's type, or
    // "SVG Image.svg" for text. The first URL ends in a line break that must not become part of
    // the path. A web URL and text that only resembles SVG give an empty list, not an error.
    const Case cases[] = {
        {"a file URL", itemWith(DKPasteboardTypeFileURL, bytesOf(url("a.png").absoluteString() + "\r\n")), {"a.png"}},
        {"a URL that is no file URL", itemWith(DKPasteboardTypeFileURL, bytesOf("https://example.com/a.png")), {}},
        {"PNG data, kept as it is", textAndPNG, {"Image.png"}},
        {"JPEG data", itemWith("image/jpeg", jpeg), {"Image.jpeg"}},
        {"SVG text", itemWith(DKPasteboardTypeString, svg), {"SVG Image.svg"}},
        {"text that is no SVG document", itemWith(DKPasteboardTypeString, bytesOf("<SVG VIEWBOX = \"0 0 1 1\"")), {}},
        {"nothing usable", itemWith("application/octet-stream", bytesOf("x")), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (const auto& asset : IncomingImageAsset::extractAssetsFromPasteboardItem(c.item))
            names.push_back(asset.sourceFilename);
        EXPECT_EQ(names, c.names);
    }
    EXPECT_EQ(IncomingImageAsset::extractAssetsFromPasteboardItem(textAndPNG).front().assetFile.baseVariant()->data(),
              png());

    // A missing file, or image data that is no image, spoils only its own item.
    auto board = DKPasteboard::withUniqueName();
    board->writeItems({itemWith(DKPasteboardTypeFileURL, bytesOf(url("gone.png").absoluteString())),
                       itemWith("image/png", bytesOf("\x89PNG not really")),
                       itemWith(DKPasteboardTypeFileURL, bytesOf(url("a.png").absoluteString()))});
    // Reading a whole pasteboard carries on past items that fail, so the good third item survives
    // the two bad ones before it.
    const auto extracted = IncomingImageAsset::extractAssetsFromPasteboard(*board);
    ASSERT_EQ(extracted.size(), 1u);
    EXPECT_EQ(extracted[0].sourceFilename, "a.png");
    EXPECT_TRUE(IncomingImageAsset::canImportFromPasteboard(*board));
    board->clearContents();
    EXPECT_TRUE(IncomingImageAsset::extractAssetsFromPasteboard(*board).empty());
    board->releaseGlobally();
}

TEST(ImageImportPasteboardTest, CanImportImagesAndTextThatLooksLikeSVG) {
    struct Case {
        const char* what;
        std::string type;
        std::string text;
        bool importable;
    };
    // Image data and file URLs are accepted by type alone, so even empty PNG data counts. Text
    // must contain both an svg tag and a viewBox, in either letter case.
    const Case cases[] = {
        {"image data", "image/png", "", true},
        {"a file URL", DKPasteboardTypeFileURL, "file:///a.png", true},
        {"upper-case SVG with spaces before the equals sign", DKPasteboardTypeString, "<SVG VIEWBOX  = \"0 0 1 1\">",
         true},
        {"SVG without a viewBox", DKPasteboardTypeString, "<svg width=\"3\"></svg>", false},
        {"viewBox but no SVG tag", DKPasteboardTypeString, "viewBox=\"0 0 1 1\"", false},
        {"other data", "application/pdf", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto board = DKPasteboard::withUniqueName();
        board->setString(c.text, c.type);
        EXPECT_EQ(IncomingImageAsset::canImportFromPasteboard(*board), c.importable);
        board->releaseGlobally();
    }
    EXPECT_FALSE(IncomingImageAsset::canImportFromPasteboard(*DKPasteboard::withUniqueName()));
}

TEST(ImageImportPasteboardTest, WhatExtractionImportsThePasteboardSaysItCanImport) {
    const std::string svgText(svg.begin(), svg.end());
    const std::string svgWithoutViewBox = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2"/>)";
    struct Case {
        const char* what;
        std::string type;
        std::string contents;
        bool importable;
        std::vector<std::string> names;
    };
    // For image types the offer rests on the type, so broken bytes may answer true and still yield
    // no asset. For text both sides must agree: without a viewBox the SVG is neither offered nor
    // extracted. The PNG string is built from a byte range, which keeps zero bytes inside it.
    const Case cases[] = {
        {"PNG data", "image/png", std::string(png().begin(), png().end()), true, {"Image.png"}},
        {"SVG data under its own type", "image/svg+xml", svgText, true, {"Image.svg"}},
        {"SVG text", DKPasteboardTypeString, svgText, true, {"SVG Image.svg"}},
        {"SVG text without a viewBox", DKPasteboardTypeString, svgWithoutViewBox, false, {}},
        // Offered, but no image: nothing becomes an asset that draws nothing.
        {"bytes that are no PNG", "image/png", "not a png", true, {}},
        {"bytes that are no SVG", "image/svg+xml", "<svg", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto board = DKPasteboard::withUniqueName();
        board->setString(c.contents, c.type);
        EXPECT_EQ(IncomingImageAsset::canImportFromPasteboard(*board), c.importable);
        std::vector<std::string> names;
        for (const auto& asset : IncomingImageAsset::extractAssetsFromPasteboard(*board))
            names.push_back(asset.sourceFilename);
        EXPECT_EQ(names, c.names);
        board->releaseGlobally();
    }
    // The broken data that a whole-pasteboard read skips is an error when its item is read alone.
    // With no file name to quote, the message speaks of the pasteboard item.
    const auto error = thrownError(
        [] { IncomingImageAsset::extractAssetsFromPasteboardItem(itemWith("image/png", bytesOf("not a png"))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Could not reference image from pasteboard item");
}

TEST(ImageImportPasteboardTest, TypeSets) {
    const auto& all = IncomingImageAsset::importableOrDirectlySupportedTypes();
    for (const auto& type : IncomingImageAsset::importableTypes()) EXPECT_TRUE(all.contains(type));
    for (const auto& type : IncomingImageAsset::directlySupportedTypes()) EXPECT_TRUE(all.contains(type));
    EXPECT_EQ(IncomingImageAsset::directlySupportedTypes(),
              (std::set<std::string>{"image/png", "image/jpeg", "image/heic", "image/heif", "image/svg+xml"}));
    const auto& drop = IncomingImageAsset::assetDropPasteboardTypes();
    EXPECT_EQ(drop.size(), IncomingImageAsset::importableTypes().size() + 2);
    // The list is two longer than the importable types, so the place of the file URL is counted
    // from the end.
    EXPECT_EQ(drop[drop.size() - 2], DKPasteboardTypeFileURL);
}

} // namespace
} // namespace facetry
