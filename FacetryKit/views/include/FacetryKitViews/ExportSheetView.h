#pragma once

// The export sheet as Qt widgets over FacetryKit's rules: a window-modal sheet
// with its title, the options form, and a button bar with the size warning,
// the progress of a folder export, "Cancel" and "Export…". One image goes
// through a save panel, several into a new folder chosen with a folder panel.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/ExportOptionsForm.h>
#include <FacetryKit/ExportSheet.h>

#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QFileDialog;
class DKFilePanel;

namespace facetry {

class CircularSliderView;
class InspectorNumberField;
class ShowingAlertOnThrow;

// The form: pickers and number fields that write straight into the options.
class FACETRY_KIT_VIEWS_EXPORT ExportOptionsView : public QWidget {
public:
    ExportOptionsView(ExportOptionsForm form, QWidget* parent = nullptr);

    // Shows the options as they are now.
    void refresh();

    QComboBox* platformPicker() const { return platform_; }
    QLabel* platformName() const { return platformName_; }
    QComboBox* appearancePicker() const { return appearance_; }
    QComboBox* localizationPicker() const { return localization_; }
    QComboBox* sizePicker() const { return size_; }
    InspectorNumberField* scaleField() const { return scale_; }
    CircularSliderView* lightAngleDial() const { return dial_; }
    InspectorNumberField* lightAngleField() const { return lightAngle_; }
    QComboBox* glassChicletPicker() const { return glass_; }
    QWidget* glassChicletSection() const { return glassSection_; }

private:
    void changed();

    ExportOptionsForm form_;
    QComboBox* platform_ = nullptr;
    QLabel* platformName_ = nullptr;
    QComboBox* appearance_ = nullptr;
    QComboBox* localization_ = nullptr;
    QComboBox* size_ = nullptr;
    InspectorNumberField* scale_ = nullptr;
    CircularSliderView* dial_ = nullptr;
    InspectorNumberField* lightAngle_ = nullptr;
    QComboBox* glass_ = nullptr;
    QWidget* glassSection_ = nullptr;
    bool refreshing_ = false;
};

class FACETRY_KIT_VIEWS_EXPORT ExportSheetView : public QDialog {
public:
    // Shown over `window`; `iconName` names the files ("Untitled" when none).
    ExportSheetView(std::shared_ptr<IconComposition> iconComposition, RenderingConfiguration sourceConfiguration,
                    std::optional<std::string> iconName, QWidget* window);
    ~ExportSheetView() override;

    const ExportSheetModel& model() const { return *model_; }
    ExportOptionsView* optionsView() const { return options_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* sizeWarning() const { return warning_; }
    QProgressBar* progressBar() const { return progress_; }
    // The save or folder panel while it is open.
    QFileDialog* openPanel() const;
    // The folder export under way, if any.
    const FolderImageExport* folderExport() const { return job_.get(); }

    // Where errors of an export are shown: over the document window, since the
    // sheet has closed by then.
    ShowingAlertOnThrow& alerts() { return *alerts_; }

protected:
    void reject() override;

private:
    void refresh();
    void pressExport();
    void showDialogIfAsked();
    void startFolderExport(const std::string& folder);
    void stepFolderExport();
    void setPresented(bool presented);

    bool presented_ = true;
    std::unique_ptr<ExportSheetModel> model_;
    std::unique_ptr<ShowingAlertOnThrow> alerts_;
    ExportOptionsView* options_ = nullptr;
    QLabel* warning_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* export_ = nullptr;
    std::unique_ptr<DKFilePanel> panel_;
    std::unique_ptr<FolderImageExport> job_;
};

} // namespace facetry
