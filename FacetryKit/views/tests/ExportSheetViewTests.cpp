// The export sheet driven as a person drives it, offscreen: pickers, Export…,
// the real (non-native) folder and save panels, the progress bar and Cancel.
// What it writes must be what the command line writes for the same options.

#include "QtTestApplication.h"

#include <FacetryKitViews/ExportSheetView.h>
#include <FacetryKitViews/InspectorNumberField.h>

#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryModel/IconCompositionSnapshot.h>

#include <DKFoundation/DKFileManager.h>
#include <DKInterface/DKFilePanels.h>
#include <GXGraphics/GXImageCodecs.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace facetry {
namespace {

namespace fs = std::filesystem;

// Drives the export sheet offscreen and holds each image it writes against the tool's export of
// the same image. The fixture opens a sheet over a shown window and gives each test an empty
// folder; a test picks options, presses Export, answers the file panel and runs events until the
// sheet has deleted itself, which is the sign that the work ended. Since the sheet is gone by
// then, whatever a test needs from its model is copied out before the panel is accepted. The
// comparison runs the tool in a child process, then sets PNG metadata side by side exactly and
// pixels after decoding.
const std::string samplePath = std::string(FACETRY_SOURCE_DIR) + "/samples/Sample.icon";

// Runs the staged tool; whether it exited with status 0.
bool runTool(const std::vector<std::string>& arguments) {
    const std::string tool = std::string(FACETRY_STAGE_DIR) + "/bin/facettool";
    const pid_t child = ::fork();
    if (child == 0) {
        // The pointers borrow from `tool` and `arguments`, which stay alive until execv replaces
        // the process image; execv itself wants an array closed by a null pointer.
        std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // Its JSON result is of no interest here.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and counts as a failure, and so does 127, which
    // the child returns when execv could not start the tool.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The chunks of a PNG file that say what its pixels mean, by type, in order;
// the pixel data itself is compared decoded.
std::vector<std::pair<std::string, std::string>> describingChunks(const std::vector<uint8_t>& png) {
    std::vector<std::pair<std::string, std::string>> chunks;
    // The first chunk follows the 8-byte PNG signature.
    size_t at = 8;
    // A chunk is 12 bytes plus its data: 4 of length, 4 of type and 4 of checksum. Input too short
    // for one chunk gives an empty list.
    while (at + 12 <= png.size()) {
        // The length is big-endian and counts the data alone. For IHDR the bytes 0, 0, 0, 13 give
        // 13, so the next chunk starts at 8 + 12 + 13 = 33.
        const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 |
                                uint32_t(png[at + 3]);
        const std::string type(png.begin() + long(at) + 4, png.begin() + long(at) + 8);
        // A length that runs past the end of the file stops the walk before anything is read
        // there.
        if (at + 12 + length > png.size()) break;
        // IDAT may be compressed or split differently for equal pixels, tIME can differ between
        // two runs, and IEND carries no data.
        if (type != "IDAT" && type != "IEND" && type != "tIME")
            chunks.emplace_back(type, std::string(png.begin() + long(at) + 8, png.begin() + long(at + 8 + length)));
        at += 12 + length;
    }
    return chunks;
}

// The sheet's file and the tool's for the same image: equal chunks, equal pixels.
void expectSameImage(const std::string& sheetFile, const std::string& toolFile) {
    const auto sheet = DKFileManager::contentsOfFile(sheetFile);
    const auto tool = DKFileManager::contentsOfFile(toolFile);
    EXPECT_EQ(describingChunks(sheet), describingChunks(tool)) << sheetFile;
    const auto a = GXImageDecodePNG(sheet).straightRGBA8();
    const auto b = GXImageDecodePNG(tool).straightRGBA8();
    // The loop below indexes both buffers by the length of the first, so unequal sizes must return
    // here.
    ASSERT_EQ(a.size(), b.size()) << sheetFile;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    // One level of difference per channel is let through: 128 against 127 passes, 128 against 126
    // fails.
    EXPECT_LE(largest, 1) << sheetFile;
}

// What the tool writes for an image the sheet exported.
std::string toolExport(const ExportableImage& image, const std::string& folder) {
    const RenderingConfiguration& c = image.renderingConfiguration;
    // The "tool" prefix keeps this file apart from the sheet's own when both land in the same
    // folder.
    const std::string output = folder + "/" + image.defaultFileName("tool") + ".png";
    char width[32], height[32];
    // %g drops trailing zeros, so a width of 20.0 is passed as "20".
    std::snprintf(width, sizeof width, "%g", c.size().width);
    std::snprintf(height, sizeof height, "%g", c.size().height);
    EXPECT_TRUE(runTool({samplePath, "--export-image", "--platform", std::string(c.platform().displayName()),
                         "--rendition", std::string(c.validatedRendition().fileNameComponent()), "--width", width,
                         "--height", height, "--scale", std::to_string(c.scale()), "--output-file", output}));
    return output;
}

class ExportSheetViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt's own dialogs are widgets in this process, so the tests can read their labels and
        // accept them; a native panel would be out of reach.
        DKFilePanel::setUsesNativeDialogs(false);
        fs::create_directories(folder);
        window.resize(800, 600);
        window.show();
        sheet = new ExportSheetView(composition, initialViewerState(), std::string("Sample"), &window);
        // Closing deletes the sheet, which turns the QPointer null. The tests wait for just that.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    }
    void TearDown() override {
        // In most tests the sheet has closed and deleted itself already; this covers one left open
        // by a failed assertion.
        if (sheet) sheet->close();
        fs::remove_all(folder);
    }

    // Picks the entry titled `title` as a click in the menu would.
    static void pick(QComboBox* picker, const QString& title) {
        const int index = picker->findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        picker->setCurrentIndex(index);
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex,
        // so the signal is sent by hand.
        Q_EMIT picker->activated(index);
        // The condition never holds, so this only gives queued work time to run before the caller
        // reads the sheet.
        processEventsUntil([] { return false; }, 5);
    }
    // Six renditions of the square platforms' 20-point size at scale 2.
    void chooseSixRenditions() {
        pick(sheet->optionsView()->platformPicker(), QStringLiteral("Pocketa, Deskara"));
        pick(sheet->optionsView()->appearancePicker(), QStringLiteral("All"));
        pick(sheet->optionsView()->sizePicker(), QStringLiteral("20pt @2x"));
        ASSERT_EQ(sheet->model().images().size(), 6u);
    }
    // Presses Export… and waits for its panel.
    QFileDialog* pressExport() {
        QTest::mouseClick(sheet->exportButton(), Qt::LeftButton);
        processEventsUntil([&] { return sheet->openPanel() != nullptr; });
        // Null if no panel came up in time, so callers check the result before using it.
        return sheet->openPanel();
    }

    // The process id keeps test processes that run at the same time out of each other's folder.
    std::string folder = (fs::temp_directory_path() / ("export-sheet-view-" + std::to_string(::getpid()))).string();
    std::shared_ptr<IconComposition> composition = createFromFilePath<IconComposition>(samplePath);
    QWidget window;
    QPointer<ExportSheetView> sheet;
};

TEST_F(ExportSheetViewTest, ExportsSixRenditionsIntoANewFolderAsTheToolDoes) {
    chooseSixRenditions();
    QFileDialog* panel = pressExport();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Create \u201CSample Exports\u201D folder with 6 images"));
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Export"));

    std::vector<int> progress;
    // Connected before the panel is accepted, so that the bar's first value is recorded too.
    QObject::connect(sheet->progressBar(), &QProgressBar::valueChanged, [&](int value) { progress.push_back(value); });
    const auto images = sheet->model().images();
    panel->setDirectory(QString::fromStdString(folder));
    panel->selectFile(QString::fromStdString(folder));
    // accept() is protected in QFileDialog but public in QDialog, hence the cast.
    static_cast<QDialog*>(panel)->accept();
    ASSERT_TRUE(processEventsUntil([&] { return sheet.isNull(); }, 30000));

    // From empty, the bar moved once per image rendered and once per image written.
    EXPECT_EQ(progress, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    const std::string exports = folder + "/Sample Exports";
    ASSERT_TRUE(fs::is_directory(exports));
    // The count also catches leftovers, such as a temporary file beside the six images.
    EXPECT_EQ(std::distance(fs::directory_iterator(exports), fs::directory_iterator()), 6);
    for (const auto& image : images) {
        SCOPED_TRACE(image.defaultFileName("Sample"));
        expectSameImage(exports + "/" + image.defaultFileName("Sample") + ".png", toolExport(image, folder));
    }
}

TEST_F(ExportSheetViewTest, CancelHalfWayLeavesNothingBehind) {
    chooseSixRenditions();
    QFileDialog* panel = pressExport();
    ASSERT_NE(panel, nullptr);
    bool cancelled = false;
    QObject::connect(sheet->progressBar(), &QProgressBar::valueChanged, [&](int value) {
        // Half-way: every image rendered, some written.
        if (value == 8 && !cancelled) {
            // With six images, 8 means six rendered and two written, so four are still to come.
            // The flag keeps the click to one.
            cancelled = true;
            // Queued, so that the click arrives from the event loop and not inside the sheet's own
            // progress update.
            QMetaObject::invokeMethod(sheet->cancelButton(), "click", Qt::QueuedConnection);
        }
    });
    panel->setDirectory(QString::fromStdString(folder));
    panel->selectFile(QString::fromStdString(folder));
    static_cast<QDialog*>(panel)->accept();
    ASSERT_TRUE(processEventsUntil([&] { return sheet.isNull(); }, 30000));
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(fs::is_empty(folder)) << "the export folder and its files are gone";
}

TEST_F(ExportSheetViewTest, OneImageGoesThroughTheSavePanel) {
    pick(sheet->optionsView()->platformPicker(), QStringLiteral("Pocketa, Deskara"));
    pick(sheet->optionsView()->appearancePicker(), QStringLiteral("Dark"));
    pick(sheet->optionsView()->sizePicker(), QStringLiteral("64pt @3x"));
    ASSERT_EQ(sheet->model().images().size(), 1u);
    const ExportableImage image = sheet->model().images().front();
    QFileDialog* panel = pressExport();
    ASSERT_NE(panel, nullptr);
    // Qt gives the name field of its own file dialog this object name.
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text().toStdString(), image.defaultFileName("Sample") + ".png");

    // The person types a name of their own, without the extension.
    panel->setDirectory(QString::fromStdString(folder));
    name->setText(QStringLiteral("Chosen"));
    // Return accepts the panel; the sheet is then expected to add the extension and write
    // Chosen.png.
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return sheet.isNull(); }, 30000));
    expectSameImage(folder + "/Chosen.png", toolExport(image, folder));
}

TEST_F(ExportSheetViewTest, TooLargeAScaleDisablesExportButReturnInTheFieldStillAsks) {
    pick(sheet->optionsView()->platformPicker(), QStringLiteral("Pocketa, Deskara"));
    InspectorNumberField* scale = sheet->optionsView()->scaleField();
    ASSERT_TRUE(scale->isVisible());
    scale->field()->setFocus();
    scale->field()->selectAll();
    QTest::keyClicks(scale->field(), QStringLiteral("50"));
    QTest::keyClick(scale->field(), Qt::Key_Return);
    processEventsUntil([] { return false; }, 5);
    EXPECT_EQ(sheet->model().resolvedExportOptions().exportOptions.overrideScale, 50);
    EXPECT_FALSE(sheet->exportButton()->isEnabled());
    // Not being the default button, Export cannot be what answers Return here; the request has to
    // come from the field itself.
    EXPECT_FALSE(sheet->exportButton()->isDefault());
    EXPECT_FALSE(sheet->sizeWarning()->text().isEmpty());
    // Return in the field asked for the save panel all the same.
    EXPECT_TRUE(processEventsUntil([&] { return sheet->openPanel() != nullptr; }));
    sheet->openPanel()->reject();
    processEventsUntil([] { return false; }, 5);
    EXPECT_FALSE(sheet.isNull()); // cancelling the panel leaves the sheet
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return sheet.isNull(); }));
    EXPECT_TRUE(fs::is_empty(folder));
}

} // namespace
} // namespace facetry
