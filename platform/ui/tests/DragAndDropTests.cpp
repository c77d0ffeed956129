/*
 * Checks what drag items offer, how they hand over their data, and how they survive being packed
 * into Qt's MIME data and unpacked again. Two helpers turn the callback style of loading into
 * plain result structs, so the tests can compare values after the call. The central test runs the
 * same expectations on providers as made and as dropped. The rest feed in hand-built MIME data and
 * unusual type strings, or walk tables of type conformance and drag operations.
 */
#include "QtTestApplication.h"

#include <DKInterface/DKDragAndDrop.h>
#include <DKInterface/DKQtPasteboard.h>

#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/DKURL.h>

#include <QMimeData>
#include <QUrl>

namespace {

using Data = DKItemProvider::Data;

Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

struct Loaded {
    std::optional<Data> data;
    std::optional<std::string> error;
};

// Works only because the completion runs before loadData returns: the lambda writes to locals of
// this function by reference. The count of exactly one guards both a completion that is skipped
// and one that is called twice.
Loaded loadData(const DKItemProvider& provider, const std::string& type) {
    Loaded result;
    int calls = 0;
    provider.loadData(type, [&](std::optional<Data> data, std::optional<DKError> error) {
        ++calls;
        result.data = std::move(data);
        if (error) result.error = error->localizedDescription();
    });
    EXPECT_EQ(calls, 1);
    return result;
}

struct LoadedFile {
    std::optional<std::string> path;
    // True when the path is the original item, false when it is a temporary copy.
    bool inPlace = false;
    // What the file held while the completion ran (none for a folder).
    std::optional<Data> contents;
    // Noted inside the completion, because a temporary copy no longer exists once loadFile has
    // returned.
    bool existedDuringCompletion = false;
    bool hasError = false;
};

LoadedFile loadFile(const DKItemProvider& provider, const std::string& type) {
    LoadedFile result;
    int calls = 0;
    provider.loadFile(type, [&](std::optional<std::string> path, bool inPlace, std::optional<DKError> error) {
        ++calls;
        result.path = path;
        result.inPlace = inPlace;
        result.hasError = error.has_value();
        // Without a path there is nothing to look at, and the fields below keep their defaults.
        if (!path) return;
        result.existedDuringCompletion = DKFileManager::fileExists(*path);
        // A directory has no bytes to read, so contents stays empty for it.
        if (!DKFileManager::directoryExists(*path)) result.contents = DKFileManager::contentsOfFile(*path);
    });
    EXPECT_EQ(calls, 1);
    return result;
}

class DragAndDropTest : public testing::Test {
protected:
    void SetUp() override {
        root_ = makeTemporaryFolder("dragdrop");
        // The space here and the "#" in the file name below are characters a URL has to escape. An
        // unescaped "#" would start a fragment and cut the path short, so a careless conversion
        // between path and URL fails these tests.
        folder_ = root_ + "/Icons folder";
        DKFileManager::createDirectory(folder_, false);
        file_ = root_ + "/glyph #1.png";
        DKFileManager::writeFile(file_, std::string_view("png file"));
    }
    void TearDown() override { DKFileManager::removeItemIfPresent(root_); }

    std::string root_, folder_, file_;
};

const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";

// Each kind of provider offers its types in order and gives what it promises
// for each; the same holds after it has travelled through a drag's data.
TEST_F(DragAndDropTest, ProvidersGiveWhatTheyPromiseBeforeAndAfterADrag) {
    struct Case {
        const char* name;
        DKItemProvider provider;
        // Order counts: the test takes the first entry as the provider's main type.
        std::vector<std::string> types;
        // Set only for providers that stand for something on disk; it also selects which branch of
        // checks applies.
        std::optional<std::string> location;
    };
    const Case cases[] = {
        {"folder", DKItemProvider::folder(folder_), {DKItemTypeFolder, DKItemTypeFileURL}, folder_},
        {"file", DKItemProvider::file(file_), {DKItemTypeFileURL}, file_},
        {"image", DKItemProvider::image(bytes("\x89PNG data"), "image/png"), {"image/png"}, std::nullopt},
        {"svg", DKItemProvider::svgText(svg), {DKItemTypeSVG, DKPasteboardTypeString}, std::nullopt},
    };
    std::vector<DKItemProvider> all;
    for (const auto& c : cases) all.push_back(c.provider);
    // The returned QMimeData belongs to the caller, hence the unique_ptr.
    std::unique_ptr<QMimeData> dragged(DKMimeDataForItemProviders(all));
    const auto dropped = DKItemProvidersFromMimeData(*dragged);
    ASSERT_EQ(dropped.size(), std::size(cases));

    for (size_t i = 0; i < std::size(cases); ++i) {
        // The original and the provider rebuilt from the drag go through the same checks, and the
        // pointer comparison below only picks the label.
        for (const DKItemProvider* provider : {&cases[i].provider, &dropped[i]}) {
            SCOPED_TRACE(std::string(cases[i].name) + (provider == &dropped[i] ? " dropped" : " made"));
            EXPECT_EQ(provider->registeredTypeIdentifiers(), cases[i].types);
            EXPECT_EQ(provider->fileLocation(), cases[i].location);
            if (cases[i].location) {
                const bool isFolder = cases[i].types.front() == DKItemTypeFolder;
                EXPECT_EQ(loadData(*provider, DKItemTypeFileURL).data,
                          bytes(DKURL::fileURL(*cases[i].location, isFolder).absoluteString()));
                const auto file = loadFile(*provider, cases[i].types.front());
                EXPECT_EQ(file.path, cases[i].location);
                EXPECT_TRUE(file.inPlace);
                // A folder is no bytes, and a file is no folder.
                EXPECT_TRUE(loadData(*provider, DKItemTypeFolder).error);
            } else {
                const auto type = cases[i].types.front();
                const auto data = loadData(*provider, type).data;
                ASSERT_TRUE(data);
                // Row 2 is the PNG image and row 3 the SVG text, the two rows without a location.
                EXPECT_EQ(*data, i == 2 ? bytes("\x89PNG data") : bytes(svg));
                // Asked for as a file, the bytes come in a temporary copy named for the type.
                const auto file = loadFile(*provider, type);
                ASSERT_TRUE(file.path);
                EXPECT_FALSE(file.inPlace);
                EXPECT_TRUE(file.existedDuringCompletion);
                EXPECT_EQ(file.contents, data);
                EXPECT_EQ(DKURL::fileURL(*file.path).pathExtension(), i == 2 ? "png" : "svg");
                // The copy was there during the completion and is gone now, so a receiver has to
                // read or copy it before its completion returns.
                EXPECT_FALSE(DKFileManager::fileExists(*file.path));
            }
            // What a provider does not offer fails, once, with an error.
            EXPECT_TRUE(loadData(*provider, "image/jpeg").error);
            EXPECT_TRUE(loadFile(*provider, "image/jpeg").hasError);
        }
    }
    // Other applications read the files as URLs and the first image and SVG plainly.
    EXPECT_EQ(dragged->urls(), (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder_)),
                                            QUrl::fromLocalFile(QString::fromStdString(file_))}));
    EXPECT_EQ(dragged->data("image/png"), QByteArray("\x89PNG data"));
    EXPECT_EQ(dragged->data(DKItemTypeSVG).toStdString(), svg);
}

TEST_F(DragAndDropTest, ForeignDropsGiveOneProviderPerKindAndNeverReachTheNetwork) {
    QMimeData data;
    // Of these four, the web address and the missing file give no provider. The folder and the
    // existing file give one each; the two encodings add one image and the text adds one SVG,
    // which makes the 4 expected below.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder_)), QUrl("https://example.com/remote.png"),
                  QUrl::fromLocalFile(QString::fromStdString(root_ + "/missing.png")),
                  QUrl::fromLocalFile(QString::fromStdString(file_))});
    data.setData("image/png", "png");
    data.setData("image/jpeg", "jpeg");
    // Leading spaces and an XML declaration stand before the svg element, so recognising SVG takes
    // more than comparing the first characters.
    data.setText(QString::fromStdString("  <?xml version=\"1.0\"?>\n" + svg));

    const auto providers = DKItemProvidersFromMimeData(data);
    ASSERT_EQ(providers.size(), 4u);
    EXPECT_EQ(providers[0].fileLocation(), folder_);
    EXPECT_TRUE(providers[0].hasRepresentationConforming(DKItemTypeFolder));
    EXPECT_EQ(providers[1].fileLocation(), file_);
    EXPECT_FALSE(providers[1].hasRepresentationConforming(DKItemTypeFolder));
    // The encodings offered are one image.
    EXPECT_EQ(providers[2].registeredTypeIdentifiers(), (std::vector<std::string>{"image/png", "image/jpeg"}));
    // Asking for images in general yields the first encoding offered, so the PNG bytes and not the
    // JPEG ones.
    EXPECT_EQ(loadData(providers[2], DKItemTypeImage).data, bytes("png"));
    EXPECT_TRUE(providers[3].hasRepresentationConforming(DKItemTypeSVG));

    // Plain text that is not SVG is no item to drop.
    QMimeData text;
    // Contains "<svg", but after other words, so finding the tag somewhere in the text is not
    // enough.
    text.setText(QStringLiteral("just words <svg"));
    EXPECT_TRUE(DKItemProvidersFromMimeData(text).empty());
}

// A type comes from whoever made the drag; it names the copy's extension but
// never where the copy goes.
TEST(ItemProviderTest, TemporaryCopiesStayInTheirFolderWhateverTheType) {
    // The extension comes from the part after "image/". A further slash or an empty rest falls
    // back to "data", "svg+xml" becomes "svg", and a parameter such as ";q=1" is dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"image/../../escaped", "data"}, {"image/x/y", "data"},    {"image/", "data"},
        {"image/jpeg", "jpeg"},          {"image/svg+xml", "svg"}, {"image/png;q=1", "png"},
    };
    const std::string temporary = DKFileManager::temporaryDirectory() + "/";
    for (const auto& [type, extension] : cases) {
        SCOPED_TRACE(type);
        // The same string registers the data and requests it, so the request matches however odd
        // the type is.
        const auto file = loadFile(DKItemProvider::image(bytes("x"), type), type);
        ASSERT_TRUE(file.path);
        EXPECT_EQ(file.contents, bytes("x"));
        const DKURL url = DKURL::fileURL(*file.path);
        EXPECT_EQ(url.pathExtension(), extension);
        // Removing the file name and then its folder must leave the temporary directory, so the
        // copy lies exactly one folder below it, even for the type containing "../..".
        EXPECT_EQ(url.deletingLastPathComponent().deletingLastPathComponent().path() + "/", temporary);
    }
}

TEST(ItemTypeTest, ConformanceAndWhatADragOffers) {
    struct Case {
        const char* type;
        const char* to;
        bool conforms;
    };
    // A specific image type conforms to the general one and a type conforms to itself. A folder
    // does not conform to a file URL, even though a folder provider offers both types.
    const Case cases[] = {
        {"image/png", DKItemTypeImage, true},
        {DKItemTypeSVG, DKItemTypeImage, true},
        {"image/png", "image/png", true},
        {"image/png", "image/jpeg", false},
        {DKItemTypeImage, DKItemTypeImage, true},
        {"text/plain", DKItemTypeImage, false},
        {DKItemTypeFolder, DKItemTypeFileURL, false},
    };
    for (const auto& c : cases) EXPECT_EQ(DKItemTypeConforms(c.type, c.to), c.conforms) << c.type << " " << c.to;

    const std::vector<DKItemProvider> drag{DKItemProvider::svgText(svg)};
    // One match is enough: the drag has no folder, but its SVG conforms to the general image type.
    EXPECT_TRUE(DKItemProvidersOffer(drag, {DKItemTypeFolder, DKItemTypeImage}));
    EXPECT_FALSE(DKItemProvidersOffer(drag, {DKItemTypeFolder, DKItemTypeFileURL}));
    EXPECT_FALSE(DKItemProvidersOffer({}, {DKItemTypeImage}));
}

TEST(DragOperationTest, OperationsMapToDropActionsBothWays) {
    const std::pair<DKDragOperation, Qt::DropActions> cases[] = {
        {DKDragOperation::none, Qt::IgnoreAction},
        {DKDragOperation::copy, Qt::CopyAction},
        {DKDragOperation::move, Qt::MoveAction},
        {DKDragOperation::link, Qt::LinkAction},
        {DKDragOperation::copy | DKDragOperation::move, Qt::CopyAction | Qt::MoveAction},
        {DKDragOperation::copy | DKDragOperation::move | DKDragOperation::link,
         Qt::CopyAction | Qt::MoveAction | Qt::LinkAction},
    };
    // Each row is checked in both directions, so a combination such as copy with move must come
    // back with neither flag lost.
    for (const auto& [operations, actions] : cases) {
        EXPECT_EQ(DKDropActionsFromOperations(operations), actions);
        EXPECT_EQ(DKOperationsFromDropActions(actions), operations);
    }
    // A move the target carries out is still a move.
    EXPECT_EQ(DKOperationsFromDropActions(Qt::TargetMoveAction), DKDragOperation::move);
}

} // namespace
