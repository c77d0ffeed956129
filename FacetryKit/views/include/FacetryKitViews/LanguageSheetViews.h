#pragma once

// The language interface of the document settings: the sheet that adds
// languages, the sheet that moves one language's images to another, the list
// of the document's languages with its accessory buttons and context menu, and
// the sheet that manages one asset's localized variants. The rules are
// FacetryKit's (LanguageSheets.h, LanguageList.h, LocalizationSheet.h); these
// widgets show them and hand the user's actions on.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/LanguageList.h>
#include <FacetryKit/LanguageSheets.h>
#include <FacetryKit/LocalizationSheet.h>

#include <DKInterface/DKFilePanels.h>

#include <QDialog>
#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QToolButton>

#include <map>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace facetry {

class ShowingAlertOnThrow;

// A 1-point frame in the separator colour around a list, following its rounded corners.
class FACETRY_KIT_VIEWS_EXPORT InsetBorderFrame : public QFrame {
public:
    InsetBorderFrame(QWidget* content, double cornerRadius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double cornerRadius_;
};

class FACETRY_KIT_VIEWS_EXPORT AddLanguageSheetView : public QDialog {
public:
    AddLanguageSheetView(std::shared_ptr<IconComposition> composition, QWidget* parent = nullptr);

    AddLanguageSheet& model() { return model_; }
    QLineEdit* filterField() const { return filter_; }
    QTreeWidget* list() const { return list_; }
    QPushButton* addButton() const { return add_; }
    // The row of a language, when the filter shows it.
    QTreeWidgetItem* row(const Localization::LanguageID& language) const;
    void refresh();

private:
    void rebuildRows();
    AddLanguageSheet model_;
    QLineEdit* filter_;
    QTreeWidget* list_;
    QPushButton* add_;
};

class FACETRY_KIT_VIEWS_EXPORT RemapLanguageSheetView : public QDialog {
public:
    RemapLanguageSheetView(std::shared_ptr<IconComposition> composition,
                           dk::Binding<RenderingConfiguration> renderingConfiguration,
                           Localization::LanguageID sourceLanguage, QWidget* parent = nullptr);
    ~RemapLanguageSheetView() override;

    RemapLanguageSheet& model() { return *model_; }
    QLineEdit* filterField() const { return filter_; }
    QTreeWidget* list() const { return list_; }
    QPushButton* moveButton() const { return move_; }
    QTreeWidgetItem* row(const Localization::LanguageID& language) const;
    ShowingAlertOnThrow& alerts() const { return *alerts_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();
    void refresh();
    std::unique_ptr<RemapLanguageSheet> model_;
    QLineEdit* filter_;
    QTreeWidget* list_;
    QPushButton* move_;
    std::unique_ptr<ShowingAlertOnThrow> alerts_;
};

class FACETRY_KIT_VIEWS_EXPORT SupportedLanguagesListView : public QWidget {
public:
    SupportedLanguagesListView(std::shared_ptr<IconComposition> composition,
                               dk::Binding<RenderingConfiguration> renderingConfiguration, QWidget* parent = nullptr);
    ~SupportedLanguagesListView() override;

    SupportedLanguagesList& model() { return *model_; }
    QTreeWidget* list() const { return list_; }
    QLabel* emptyLabel() const { return empty_; }
    QToolButton* addButton() const { return buttons_[0]; }
    QToolButton* removeButton() const { return buttons_[1]; }
    QToolButton* moveButton() const { return buttons_[2]; }
    AddLanguageSheetView* addSheet() const { return addSheet_; }
    RemapLanguageSheetView* remapSheet() const { return remapSheet_; }
    // The context menu a right-click on the language's row would show.
    std::unique_ptr<QMenu> contextMenu(const Localization::LanguageID& language);

    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectionChanged();
    void presentSheets();
    std::unique_ptr<SupportedLanguagesList> model_;
    QTreeWidget* list_;
    QLabel* empty_;
    QToolButton* buttons_[3] = {};
    QPointer<AddLanguageSheetView> addSheet_;
    QPointer<RemapLanguageSheetView> remapSheet_;
    std::unique_ptr<ShowingAlertOnThrow> alerts_;
    bool updatingSelection_ = false;
};

class FACETRY_KIT_VIEWS_EXPORT AssetLocalizationSheetView : public QDialog {
public:
    AssetLocalizationSheetView(std::shared_ptr<IconComposition> composition, AssetName assetName,
                               QWidget* parent = nullptr);
    ~AssetLocalizationSheetView() override;

    AssetLocalizationSheet& model() { return model_; }
    QTreeWidget* list() const { return list_; }
    QLineEdit* filterField() const { return filter_; }
    QPushButton* addLanguagesButton() const { return addLanguages_; }
    QPushButton* okButton() const { return ok_; }
    AddLanguageSheetView* addSheet() const { return addSheet_; }
    // The row's import and remove buttons.
    QToolButton* importButton(const Localization::LanguageID& language) const;
    QToolButton* removeButton(const Localization::LanguageID& language) const;
    // The open panel while a variant is being imported.
    QFileDialog* openPanel() const;
    // The large preview on screen, if any.
    QWidget* peekview() const { return peek_; }

    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildRows();
    QIcon importFace(bool withPlus) const;
    void beginImport(const Localization::LanguageID& language);
    void syncPeekview();
    AssetLocalizationSheet model_;
    QLineEdit* filter_;
    QTreeWidget* list_;
    QPushButton* addLanguages_;
    QPushButton* ok_;
    QPointer<AddLanguageSheetView> addSheet_;
    std::unique_ptr<DKOpenPanel> panel_;
    QPointer<QWidget> peek_;
    std::map<std::string, QPointer<QToolButton>> importButtons_;
    std::map<std::string, QPointer<QToolButton>> removeButtons_;
    bool showing_ = true;
    bool updatingSelection_ = false;
};

} // namespace facetry
