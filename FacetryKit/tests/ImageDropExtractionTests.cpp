// Dropped items turned into incoming images: one callback on the main run loop
// after every load, folders loaded as folders, files where they lie, image data
// through a copy, failures dropped, results in the order loads completed.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <unistd.h>

#include <FacetryKit/ImageDropExtraction.h>

#include "SelectionTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
namespace fs = std::filesystem;

// An item that offers some types and completes its load when the test says so.
class FakeItem final : public DroppedItem {
public:
    // Without a path the load ends in an error. With `inPlace` false the path stands for a copy
    // made for the load.
    FakeItem(std::vector<std::string> offered, std::optional<std::string> path, bool inPlace = true)
        : offered_(std::move(offered)), path_(std::move(path)), inPlace_(inPlace) {}

    // Compares whole strings and knows no type hierarchy, so an item conforms to exactly the types
    // its test lists.
    bool hasRepresentationConforming(const std::string& type) const override {
        return std::find(offered_.begin(), offered_.end(), type) != offered_.end();
    }
    // Stores the completion instead of calling it, which leaves the order of loads to the test.
    // The method is const, hence the mutable members.
    void loadFile(const std::string& type, FileCompletion completion) const override {
        requested = type;
        pending = std::move(completion);
    }
    // Completes the load on another thread, as loads do.
    void complete() const {
        // Joined at once: the completion runs off the main thread, yet it has finished when
        // complete() returns. The order of complete() calls is therefore the order in which loads
        // complete.
        std::thread([this] {
            if (path_) {
                pending(path_, inPlace_, std::nullopt);
            } else {
                pending(std::nullopt, false, DKError::make("The item could not be loaded."));
            }
        }).join();
    }

    mutable std::string requested;
    mutable FileCompletion pending;

private:
    std::vector<std::string> offered_;
    std::optional<std::string> path_;
    bool inPlace_;
};

class ImageDropExtraction : public DocumentRunLoopTest {
protected:
    void SetUp() override {
        DocumentRunLoopTest::SetUp();
        std::string pattern = DKFileManager::temporaryDirectory() + "/facetry-drop-XXXXXX";
        // mkdtemp replaces the X characters in place, so the folder's real name can be read from
        // `pattern` only after this call.
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        root = pattern;
    }
    void TearDown() override {
        fs::remove_all(root);
        DocumentRunLoopTest::TearDown();
    }

    std::string write(const std::string& relative, const AssetFile::Data& bytes) const {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        DKFileManager::writeFile(path.string(), bytes);
        return path.string();
    }

    // Starts an extraction; the callback's lists land in `calls`.
    void extract(const std::vector<std::shared_ptr<FakeItem>>& items) {
        // A vector of pointers to the derived class does not convert to one of base pointers, so
        // the list is rebuilt element by element from the iterators.
        extractAssets(std::vector<std::shared_ptr<DroppedItem>>(items.begin(), items.end()),
                      [this](std::vector<IncomingImageAsset> assets) {
                          // Loads complete on other threads, so this proves that the result was
                          // brought back to the main run loop.
                          EXPECT_TRUE(loop.isCurrent());
                          calls.push_back(std::move(assets));
                      });
    }

    // Joins file name and suggested group, such as "b.svg@Sub", with "-" for no group. Asking for
    // a call that did not happen throws instead of reading past the end.
    std::vector<std::string> names(std::size_t call) const {
        std::vector<std::string> result;
        for (const auto& asset : calls.at(call)) {
            result.push_back(asset.sourceFilename + "@" + asset.suggestedGroupName.value_or("-"));
        }
        return result;
    }

    fs::path root;
    // One entry per callback, so a callback with no assets can be told apart from no callback at
    // all.
    std::vector<std::vector<IncomingImageAsset>> calls;
};

TEST_F(ImageDropExtraction, NothingDroppedStillCallsBackOnceLater) {
    extract({});
    EXPECT_TRUE(calls.empty());
    pass();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].empty());
    // A second pass would reveal a callback that was queued twice.
    pass();
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ImageDropExtraction, EachItemIsLoadedByWhatItOffersAndResultsComeInCompletionOrder) {
    write("Icons/a.svg", svgBytes("aaa"));
    write("Icons/Sub/b.svg", svgBytes("bbb"));
    // Holds SVG bytes under a .txt name and must be missing from the results.
    write("Icons/notes.txt", svgBytes("ccc"));
    const auto loose = write("c.svg", svgBytes("ccc"));
    const auto broken = write("broken.svg", AssetFile::Data{'x'});
    const auto copy = write("copy/d.svg", svgBytes("ddd"));

    // Offers all three kinds at once, which shows that the folder type wins over the file URL and
    // the image.
    const auto folder = std::make_shared<FakeItem>(std::vector<std::string>{droppedFolderContentType,
                                                                            droppedFileURLContentType, "image/png"},
                                                   (root / "Icons").string());
    const auto file = std::make_shared<FakeItem>(std::vector<std::string>{droppedFileURLContentType}, loose);
    const auto image = std::make_shared<FakeItem>(std::vector<std::string>{"image/svg+xml"}, copy, false);
    const auto notAnImage = std::make_shared<FakeItem>(std::vector<std::string>{droppedFileURLContentType}, broken);
    const auto failing = std::make_shared<FakeItem>(std::vector<std::string>{"image/png"}, std::nullopt);
    extract({folder, file, image, notAnImage, failing});

    EXPECT_EQ(folder->requested, droppedFolderContentType);
    EXPECT_EQ(file->requested, droppedFileURLContentType);
    EXPECT_EQ(image->requested, droppedImageContentType);
    EXPECT_EQ(IncomingImageAssetTransferRepresentation::transferRepresentation().opensInPlace, false);

    // The order differs from the drop order: the image completes before the file, so d.svg comes
    // before c.svg. The failed load and the broken file leave no gap between them.
    for (const auto& item : {image, failing, notAnImage, file}) item->complete();
    // A copy made for the load is gone once the load returns; it was read in time.
    fs::remove(copy);
    // Four of five loads are done, so a pass of the loop must still deliver nothing. The callback
    // waits for the folder, the last one outstanding.
    pass();
    EXPECT_TRUE(calls.empty());
    folder->complete();
    pass();
    ASSERT_EQ(calls.size(), 1u);
    // The folder completed last, so its files come at the end. Each takes the name of the folder
    // it lies directly in: "Sub" for b.svg and "Icons" for a.svg.
    EXPECT_EQ(names(0), (std::vector<std::string>{"d.svg@-", "c.svg@-", "b.svg@Sub", "a.svg@Icons"}));
}

} // namespace
} // namespace facetry
