/*
 * Exports rendered icon images as PNG files, either one image to a chosen path or several into a
 * new folder. The folder export is a state machine moved on by repeated steps: the first creates
 * the folder and sorts the images, later ones render one picture each and start its encoding in
 * the background, and the last ones write one file each. The image, path, encoding and written
 * lists share one sorted order, so an index means the same picture in each of them. The sheet
 * model picks file or folder by the number of images and hands out the folder export.
 */
#include <FacetryKit/ExportSheet.h>

#include <FacetryKit/InterfaceAdditions.h>
#include <FacetryKit/PNGData.h>

#include <DKFoundation/DKFileManager.h>

#include <algorithm>
#include <numeric>
#include <unistd.h>

namespace facetry {

namespace {
// Every file is written beside its place and renamed into it, so a failed or
// stopped export never leaves half a PNG behind.
void writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& data) {
    DKFileManager::writeFile(path, data, {.atomic = true});
}
} // namespace

FolderImageExport::FolderImageExport(std::string chosenFolder, std::string folderName,
                                     std::vector<ExportableImage> images, std::string iconName)
    : chosenFolder_(std::move(chosenFolder)), folderName_(std::move(folderName)), images_(std::move(images)),
      iconName_(std::move(iconName)) {}

FolderImageExport::~FolderImageExport() {
    // Encodings still under way hold references to the rendered pictures.
    finishEncodings();
}

// Does one unit of work and returns true while more remains. Three images take seven calls: one to
// begin, three to render, three to write, and the seventh returns false. With no images the first
// call creates the folder and finishes.
bool FolderImageExport::step() {
    if (state_ != State::running) return false;
    try {
        if (!begun_) begin();
        else if (rendered_ < images_.size()) renderNext();
        else writeNext();
    } catch (const DKError& failure) {
        // What was written stays: each file is whole, and the user may want them.
        error_ = failure;
        state_ = State::failed;
        // Background encodings are waited for, so none is still running once the failure is
        // reported.
        finishEncodings();
        return false;
    }
    if (begun_ && written_.size() == images_.size()) state_ = State::finished;
    return state_ == State::running;
}

void FolderImageExport::run() {
    while (step()) {
    }
    // A failure was stored by step() rather than thrown, so it is raised here; a cancelled export
    // has no stored error and returns quietly.
    if (error_) throw *error_;
}

// Acts only on a running export, so a finished or failed one keeps its files. Before the first
// step there is no folder yet, and the empty path skips its removal.
void FolderImageExport::cancel() {
    if (state_ != State::running) return;
    state_ = State::cancelled;
    finishEncodings();
    removeWhatWasWritten();
}

void FolderImageExport::begin() {
    // The path that comes back, not the requested one, is the base for the files and for the later
    // removal.
    exportFolder_ = createUniqueDirectory(chosenFolder_ + "/" + folderName_, true, true);
    begun_ = true;
    // Images are rendered, encoded and written in the order of their file names.
    std::vector<std::string> files;
    files.reserve(images_.size());
    for (const ExportableImage& image : images_)
        files.push_back(exportFolder_ + "/" + image.defaultFileName(iconName_) + ".png");
    // Indices are sorted instead of the paths themselves, so that one permutation can be applied
    // to both lists. For files b, a the order becomes 1, 0, and images and paths are both picked
    // in that order.
    std::vector<std::size_t> order(images_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return exportedPathOrdersBefore(files[a], files[b]); });
    std::vector<ExportableImage> sorted;
    sorted.reserve(images_.size());
    files_.reserve(images_.size());
    for (std::size_t index : order) {
        sorted.push_back(images_[index]);
        files_.push_back(files[index]);
    }
    images_ = std::move(sorted);
    encodings_.reserve(images_.size());
}

void FolderImageExport::renderNext() {
    // Rendering stays on the main thread, where the composition lives; the
    // encoding of the picture goes on beside the next renderings.
    auto picture = std::make_shared<const GXImage>(images_[rendered_].render());
    // The lambda shares ownership of the picture, which keeps it alive until its encoding ends.
    // The async policy starts the work now instead of putting it off until get().
    encodings_.push_back(std::async(std::launch::async, [picture] { return pngData(*picture); }));
    ++rendered_;
    // Rendering and writing each count once, so the total reached is twice the number of images: 6
    // for three.
    ++completed_;
}

void FolderImageExport::writeNext() {
    // The count of files written is also the index of the next one, so it may grow only after a
    // write has succeeded.
    const std::size_t index = written_.size();
    // Blocks until this picture is encoded. A future gives its value once and is invalid
    // afterwards.
    const auto data = encodings_[index].get();
    if (!data) throw DKError::make(ExportableImage::encodingFailedMessage);
    writeWholeFile(files_[index], *data);
    written_.push_back(files_[index]);
    ++completed_;
}

void FolderImageExport::finishEncodings() {
    for (auto& encoding : encodings_) {
        // Futures already consumed by writeNext() are no longer valid, and waiting on one would be
        // undefined behaviour.
        if (encoding.valid()) encoding.wait();
    }
}

void FolderImageExport::removeWhatWasWritten() {
    for (const std::string& file : written_) {
        try {
            DKFileManager::removeItemIfPresent(file);
        } catch (const DKError&) {
            // A file someone else has taken over is theirs now.
        }
    }
    written_.clear();
    // The folder goes only when nothing but our files was in it.
    if (!exportFolder_.empty()) ::rmdir(exportFolder_.c_str());
}

// Members are initialised in declaration order, so options_ has to be declared ahead of source_:
// it reads the configuration that source_ then moves from.
ExportSheetModel::ExportSheetModel(std::shared_ptr<IconComposition> iconComposition,
                                   RenderingConfiguration sourceConfiguration, std::optional<std::string> iconName,
                                   dk::Binding<bool> isPresented)
    : options_{ExportOptions(sourceConfiguration), std::move(iconComposition)}, source_(std::move(sourceConfiguration)),
      iconName_(std::move(iconName)), isPresented_(std::move(isPresented)) {}

// Both closures capture this, so the binding must not outlive the model.
dk::Binding<ResolvedExportOptions> ExportSheetModel::optionsBinding() {
    return dk::Binding<ResolvedExportOptions>([this] { return options_; },
                                              [this](ResolvedExportOptions options) { options_ = std::move(options); });
}

std::string ExportSheetModel::sizeWarning() const { return exportEnabled() ? std::string() : sizeWarningText; }

void ExportSheetModel::pressCancel() {
    shouldShowSaveDialog_ = false;
    isPresented_.setValue(false);
}

void ExportSheetModel::pressExport() {
    if (!exportEnabled()) return;
    shouldShowSaveDialog_ = true;
    isPresented_.setValue(true);
}

ExportSheetModel::Destination ExportSheetModel::destination() const {
    const std::size_t count = images().size();
    return count == 0 ? Destination::none : count == 1 ? Destination::file : Destination::folder;
}

std::string ExportSheetModel::proposedFileName() const {
    const auto list = images();
    return list.empty() ? std::string() : list.front().defaultFileName(iconName());
}

std::string ExportSheetModel::folderMessage() const {
    const std::size_t count = images().size();
    return "Create \u201C" + folderName() + "\u201D folder with " + std::to_string(count) + " image" +
           (count == 1 ? "" : "s");
}

// Without a path nothing is saved and the sheet stays open. Otherwise the image is rendered,
// encoded and written before returning, and the sheet closes on success as well as on a DKError,
// which is passed on to the caller.
void ExportSheetModel::finishSavingImage(const std::optional<std::string>& path) {
    if (!path) return;
    const auto list = images();
    try {
        if (!list.empty()) writeWholeFile(*path, list.front().pngRepresentation());
    } catch (const DKError&) {
        isPresented_.setValue(false);
        throw;
    }
    isPresented_.setValue(false);
}

// The export returned has not started; the caller drives it with step() or run().
std::unique_ptr<FolderImageExport> ExportSheetModel::folderExport(const std::string& chosenFolder) const {
    return std::make_unique<FolderImageExport>(chosenFolder, folderName(), images(), iconName());
}

} // namespace facetry
