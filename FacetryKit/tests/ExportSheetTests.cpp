// The export sheet's rules: its buttons, the dialog the options call for, and
// the folder export with its order, progress, failures and cancellation.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <FacetryKit/ExportSheet.h>
#include <FacetryKit/LumaformConfiguration.h>

#include <DKFoundation/DKFileManager.h>
#include <FacetryModel/IconCompositionSnapshot.h>

namespace facetry {
namespace {

namespace fs = std::filesystem;

// Drives an export sheet without a window: the fixture owns the flag that the sheet's binding
// reads and clears, so a test can tell whether the sheet has closed. Tests change options, press
// buttons or hand in the dialog's answer, then read the state back. For several images they take a
// job from the sheet, advance it with step() or run(), and compare its counters with the files on
// disk. The binding captures the fixture's address, so a fixture has to stay where it was built.
struct SheetFixture {
    // Declared before the sheet so that it is initialized first; the binding handed to the sheet's
    // constructor may read it at once.
    bool presented = true;
    ExportSheetModel sheet;

    explicit SheetFixture(std::optional<std::string> name = std::nullopt,
                          std::shared_ptr<IconComposition> composition = sample())
        : sheet(std::move(composition), initialViewerState(), std::move(name),
                dk::Binding<bool>([this] { return presented; }, [this](bool value) { presented = value; })) {}

    static std::shared_ptr<IconComposition> sample() {
        return createFromFilePath<IconComposition>(std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon");
    }
    // Changes a copy of the options and stores the whole value again, so the change reaches the
    // sheet through the binding's setter.
    void edit(const std::function<void(ExportOptions&)>& change) {
        auto options = sheet.optionsBinding().value();
        change(options.exportOptions);
        sheet.optionsBinding().setValue(options);
    }
    // Six renditions of one small size for Pocketa.
    void chooseSixRenditions() {
        // One platform and one size leave the rendition as the only axis that varies, so the image
        // count equals the rendition count, six.
        edit([](ExportOptions& options) {
            options.platform = PlatformSelection::one(Platform::Pocketa);
            options.rendition = AxisChoice<Rendition>::all();
            options.previewSize = AxisChoice<ExportSize>::one(ExportSize::fixed(RasterSize::square(16, 1)));
            options.overrideScale = 1;
        });
    }
};

// Process id and test name keep parallel runs apart. Build one only inside a test body, since
// current_test_info() is null elsewhere. Two in one test would share a path, and the first
// destroyed would delete the other's files.
struct ScratchFolder {
    std::string path = (fs::temp_directory_path() / ("export-sheet-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                           .string();
    ScratchFolder() { fs::create_directories(path); }
    ~ScratchFolder() { fs::remove_all(path); }
};

// Directory iteration has no defined order, so the names are sorted before they are compared with
// an expected list.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ExportSheet, ButtonsFollowTheSizeLimit) {
    SheetFixture fixture;
    EXPECT_EQ(fixture.sheet.sizeWarning(), "");
    EXPECT_TRUE(fixture.sheet.exportEnabled());
    EXPECT_TRUE(fixture.sheet.exportHasDefaultShortcut());

    fixture.edit([](ExportOptions& options) { options.overrideScale = 100; });
    EXPECT_EQ(fixture.sheet.sizeWarning(), " Scaled size exceeds the maximum.");
    EXPECT_FALSE(fixture.sheet.exportEnabled());
    EXPECT_FALSE(fixture.sheet.exportHasDefaultShortcut());
    // The call bypasses the disabled button, so the model itself has to ignore the press.
    fixture.sheet.pressExport();
    EXPECT_FALSE(fixture.sheet.shouldShowSaveDialog());
    // Return in a number field still asks where to export.
    fixture.sheet.submitFromForm();
    EXPECT_TRUE(fixture.sheet.shouldShowSaveDialog());

    fixture.sheet.pressCancel();
    EXPECT_FALSE(fixture.sheet.shouldShowSaveDialog());
    EXPECT_FALSE(fixture.presented);
}

TEST(ExportSheet, TheDialogDependsOnHowManyImagesTheOptionsStandFor) {
    SheetFixture untitled;
    EXPECT_EQ(untitled.sheet.destination(), ExportSheetModel::Destination::file);
    EXPECT_EQ(untitled.sheet.proposedFileName(), untitled.sheet.images().front().defaultFileName("Untitled"));
    EXPECT_TRUE(untitled.sheet.proposedFileName().starts_with("Untitled-"));

    untitled.edit([](ExportOptions& options) {
        options.platform = PlatformSelection::one(Platform::Pocketa);
        options.previewSize = AxisChoice<ExportSize>::all();
    });
    const std::size_t count = untitled.sheet.images().size();
    ASSERT_GT(count, 1u);
    EXPECT_EQ(untitled.sheet.destination(), ExportSheetModel::Destination::folder);
    EXPECT_EQ(untitled.sheet.folderName(), "Untitled Exports");
    EXPECT_EQ(untitled.sheet.folderMessage(),
              "Create \u201CUntitled Exports\u201D folder with " + std::to_string(count) + " images");

    // No platform at all: nothing to export, no dialog.
    auto none = IconComposition::make();
    // Both square switches and the circle one are off, so selecting all platforms below still
    // yields no image.
    none->setSupportedPlatforms(SupportedPlatforms(SupportedPlatforms::Squares::makeUnique(false, false),
                                                   SupportedPlatforms::Circles::makeUnique(false)));
    SheetFixture empty("Named", none);
    empty.edit([](ExportOptions& options) { options.platform = PlatformSelection::all(); });
    EXPECT_EQ(empty.sheet.destination(), ExportSheetModel::Destination::none);
}

TEST(ExportSheet, OneImageIsWrittenWhereTheSaveDialogSays) {
    ScratchFolder scratch;
    SheetFixture fixture("Sample");
    fixture.sheet.finishSavingImage(std::nullopt); // cancelled: the sheet stays
    EXPECT_TRUE(fixture.presented);
    const std::string path = scratch.path + "/chosen.png";
    fixture.sheet.finishSavingImage(path);
    EXPECT_FALSE(fixture.presented);
    const auto bytes = DKFileManager::contentsOfFile(path);
    // Encodes the image a second time, which relies on rendering and encoding being repeatable to
    // the byte.
    EXPECT_EQ(bytes, fixture.sheet.images().front().pngRepresentation());

    // A place that cannot be written: the error, and the sheet closes.
    SheetFixture failing("Sample");
    // The `missing` folder is never created, so the write fails. The flag must drop although the
    // call throws, otherwise the sheet would stay open after an error.
    EXPECT_THROW(failing.sheet.finishSavingImage(scratch.path + "/missing/x.png"), DKError);
    EXPECT_FALSE(failing.presented);
}

TEST(FolderImageExport, WritesEveryImageInFileNameOrderIntoANewFolder) {
    ScratchFolder scratch;
    SheetFixture fixture("Sample");
    fixture.chooseSixRenditions();
    auto job = fixture.sheet.folderExport(scratch.path);
    // Each image counts twice, once rendered and once written: 6 × 2 = 12.
    EXPECT_EQ(job->totalUnits(), 12u);
    // Recorded only after steps that return true. The first makes the folder and leaves the count
    // at 0, the next eleven bring it to 11, and the one that reaches 12 returns false, so 12 is
    // missing from the list.
    std::vector<std::size_t> progress;
    while (job->step()) progress.push_back(job->completedUnits());
    EXPECT_EQ(job->state(), FolderImageExport::State::finished);
    EXPECT_EQ(job->completedUnits(), 12u);
    // The folder is made first, then each step renders or writes one image.
    EXPECT_EQ(progress, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(job->exportFolder(), scratch.path + "/Sample Exports");

    std::vector<std::string> expected;
    // The extension is added before sorting, because the order is that of the complete file names.
    for (const auto& image : fixture.sheet.images()) expected.push_back(image.defaultFileName("Sample") + ".png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(job->exportFolder()), expected);
    std::vector<std::string> written;
    for (const auto& file : job->writtenFiles()) written.push_back(fs::path(file).filename().string());
    EXPECT_EQ(written, expected); // written in that order too

    // Exporting again makes a second folder.
    auto again = fixture.sheet.folderExport(scratch.path);
    again->run();
    EXPECT_EQ(again->exportFolder(), scratch.path + "/Sample Exports 2");
}

TEST(FolderImageExport, CancellingRemovesWhatItBegan) {
    ScratchFolder scratch;
    SheetFixture fixture("Sample");
    fixture.chooseSixRenditions();
    // Of the 12 units, 3 lies in the first half and 9 in the second. Both passes share one scratch
    // folder, so each cancel has to remove the export folder itself, not just its files.
    for (std::size_t stop : {std::size_t(3), std::size_t(9)}) { // while rendering, while writing
        auto job = fixture.sheet.folderExport(scratch.path);
        while (job->completedUnits() < stop) ASSERT_TRUE(job->step());
        job->cancel();
        EXPECT_EQ(job->state(), FolderImageExport::State::cancelled);
        EXPECT_FALSE(job->step());
        EXPECT_TRUE(namesIn(scratch.path).empty()) << stop;
    }
    // A folder the user put something into meanwhile stays, with that.
    auto job = fixture.sheet.folderExport(scratch.path);
    while (job->writtenFiles().size() < 2) ASSERT_TRUE(job->step());
    std::ofstream(job->exportFolder() + "/notes.txt") << "mine";
    job->cancel();
    // The two images already written are gone and only the foreign file remains, so cancelling
    // must not delete the folder as a whole.
    EXPECT_EQ(namesIn(job->exportFolder()), std::vector<std::string>{"notes.txt"});
}

TEST(FolderImageExport, FailuresStopTheExportAndKeepWhatWasWritten) {
    ScratchFolder scratch;
    SheetFixture fixture("Sample");
    fixture.chooseSixRenditions();

    // The chosen place is a file: no folder can be made in it.
    const std::string file = scratch.path + "/plain";
    std::ofstream(file) << "x";
    auto blocked = fixture.sheet.folderExport(file);
    EXPECT_THROW(blocked->run(), DKError);
    EXPECT_EQ(blocked->state(), FolderImageExport::State::failed);

    // A picture the renderer cannot make: the folder exists, with no file in it.
    std::vector<ExportableImage> images = fixture.sheet.images();
    // The other five images can still be rendered, and the folder must nevertheless end up empty:
    // a render error has to come before any file is written.
    images[3].renderingConfiguration.previewSize = RasterSize::square(0, 1);
    FolderImageExport unrenderable(scratch.path, "Broken", images, "Sample");
    try {
        unrenderable.run();
        ADD_FAILURE() << "no error";
    } catch (const DKError& error) {
        EXPECT_EQ(error.localizedDescription(), "Could not render icon.");
    }
    EXPECT_TRUE(namesIn(scratch.path + "/Broken").empty());
}

} // namespace
} // namespace facetry
