#pragma once

// The export sheet's rules, without widgets: its options and texts, what
// "Cancel" and "Export…" do, which file dialog the options call for, and the
// export itself: one image written where the save dialog says, or several
// rendered into a new folder, their PNG encoding done in parallel. A folder
// export runs in steps on the main thread, so the sheet can show its progress
// and stop it; a stopped export removes what it had written.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/ExportOptions.h>
#include <FacetryKit/ExportableImage.h>

#include <DKFoundation/DKError.h>
#include <DKInterface/Binding.h>

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace facetry {

// Writing a folder of images: made when the user has chosen where, then driven
// by step() until it reports that it is done.
class FACETRY_KIT_EXPORT FolderImageExport {
public:
    enum class State { running, finished, failed, cancelled };

    // The folder named `folderName` is made inside `chosenFolder` at the first
    // step (" 2", " 3"... when the name is taken).
    FolderImageExport(std::string chosenFolder, std::string folderName, std::vector<ExportableImage> images,
                      std::string iconName);
    ~FolderImageExport();
    FolderImageExport(const FolderImageExport&) = delete;
    FolderImageExport& operator=(const FolderImageExport&) = delete;

    // Does the next piece of work (make the folder, render one image, or write
    // one file); whether more remains. Main thread.
    bool step();
    // Steps until the end; the error of a failed export is thrown.
    void run();
    // Stops before the next piece of work and removes the files written and the
    // folder made; nothing happens once the export has ended.
    void cancel();

    State state() const { return state_; }
    const std::optional<DKError>& error() const { return error_; }
    // Pieces of work done and in all: each image is rendered, then written.
    std::size_t completedUnits() const { return completed_; }
    std::size_t totalUnits() const { return 2 * images_.size(); }
    // The folder made; empty before the first step.
    const std::string& exportFolder() const { return exportFolder_; }
    // The files written so far, in the order written.
    const std::vector<std::string>& writtenFiles() const { return written_; }

private:
    void begin();
    void renderNext();
    void writeNext();
    void finishEncodings();
    void removeWhatWasWritten();

    std::string chosenFolder_;
    std::string folderName_;
    std::vector<ExportableImage> images_;
    std::string iconName_;

    State state_ = State::running;
    std::optional<DKError> error_;
    bool begun_ = false;
    std::string exportFolder_;
    // One slot per image in file-name order; each encoding writes only its own.
    std::vector<std::string> files_;
    std::vector<std::future<std::optional<std::vector<std::uint8_t>>>> encodings_;
    std::size_t rendered_ = 0;
    std::size_t completed_ = 0;
    std::vector<std::string> written_;
};

class FACETRY_KIT_EXPORT ExportSheetModel {
public:
    static constexpr const char* title = "Export Icon as PNG";
    static constexpr const char* subtitle =
        "Export static versions of your icon for use on websites, advertising, or for review.";
    static constexpr const char* sizeWarningText = " Scaled size exceeds the maximum.";
    static constexpr const char* sizeWarningSymbol = "exclamationmark.triangle";
    static constexpr const char* cancelTitle = "Cancel";
    static constexpr const char* exportTitle = "Export\u2026";
    static constexpr const char* folderPrompt = "Export";
    static constexpr const char* untitledName = "Untitled";

    enum class Destination { none, file, folder };

    ExportSheetModel(std::shared_ptr<IconComposition> iconComposition, RenderingConfiguration sourceConfiguration,
                     std::optional<std::string> iconName, dk::Binding<bool> isPresented);

    // The options the form edits.
    dk::Binding<ResolvedExportOptions> optionsBinding();
    const ResolvedExportOptions& resolvedExportOptions() const { return options_; }
    const RenderingConfiguration& sourceRenderingConfiguration() const { return source_; }

    // The warning beside the buttons: empty while the size limit holds.
    std::string sizeWarning() const;
    bool exportEnabled() const { return options_.scaledSizeIsWithinLimit(); }
    // Return presses "Export…" only while it is enabled.
    bool exportHasDefaultShortcut() const { return exportEnabled(); }

    void pressCancel();
    // Any edit in progress must be committed before this is called.
    void pressExport();
    // Return in a number field of the form: the dialog, whatever the size limit.
    void submitFromForm() { shouldShowSaveDialog_ = true; }
    bool shouldShowSaveDialog() const { return shouldShowSaveDialog_; }
    // The dialog closed (the platform resets the flag).
    void dialogClosed() { shouldShowSaveDialog_ = false; }

    // What the options stand for now.
    std::vector<ExportableImage> images() const { return options_.exportableImages(source_); }
    std::string iconName() const { return iconName_.value_or(untitledName); }
    Destination destination() const;
    // One image: the name the save dialog proposes.
    std::string proposedFileName() const;
    // Several: the new folder's name and the folder chooser's message.
    std::string folderName() const { return iconName() + " Exports"; }
    std::string folderMessage() const;

    // The save dialog closed: none when cancelled (the sheet stays). Writes the
    // one image; its error is thrown. The sheet closes either way.
    void finishSavingImage(const std::optional<std::string>& path);
    // The folder chooser closed with a folder: the export to run.
    std::unique_ptr<FolderImageExport> folderExport(const std::string& chosenFolder) const;
    // The folder export ended (finished, failed or stopped): the sheet closes.
    void folderExportEnded() { isPresented_.setValue(false); }

private:
    ResolvedExportOptions options_;
    RenderingConfiguration source_;
    std::optional<std::string> iconName_;
    dk::Binding<bool> isPresented_;
    bool shouldShowSaveDialog_ = false;
};

} // namespace facetry
