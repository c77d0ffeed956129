/*
 * Presents a window-modal sheet for choosing export options and then writing one image or a folder
 * of images. Edits in ExportOptionsView go through its form to the binding of the sheet's model,
 * and both views are refreshed from there on a later turn of the event loop. Export, or a submit
 * from a number field, asks the model for a destination and opens the matching panel; a chosen
 * folder starts a job that is stepped by zero-delay timers. The sheet closes when the model sets
 * its presented binding to false.
 */
#include <FacetryKitViews/ExportSheetView.h>

#include <FacetryKitViews/ColorControlViews.h>
#include <FacetryKitViews/InspectorNumberField.h>
#include <FacetryKitViews/ShowingAlertOnThrow.h>

#include <DKInterface/DKFilePanels.h>
#include <DKInterface/DKSymbolImages.h>
#include <DKInterface/DKSystemSettings.h>

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

namespace facetry {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Fills a picker with its entries and marks the current one; a current value
// the menu does not list still shows its title.
template <typename Value>
void fillPicker(QComboBox& picker, const std::vector<PickerItem<Value>>& items, const Value& current,
                const QString& currentTitle) {
    // Refilling changes the current index several times; none of that may look like a choice by
    // the user.
    const QSignalBlocker blocker(&picker);
    picker.clear();
    int selected = -1;
    for (const auto& item : items) {
        if (item.isDivider()) {
            picker.insertSeparator(picker.count());
            continue;
        }
        // count() is taken before the item is added, so it is the row the item will get.
        // Separators count as rows too, which keeps picker rows and item positions equal.
        if (*item.value == current) selected = picker.count();
        picker.addItem(qt(item.title));
        if (!item.subtitle.empty()) picker.setItemData(picker.count() - 1, qt(item.subtitle), Qt::ToolTipRole);
    }
    // Seen only with no current row, that is, when selected stayed -1.
    picker.setPlaceholderText(currentTitle);
    picker.setCurrentIndex(selected);
}

// The value of the entry at a picker index (separators are not entries).
template <typename Value>
std::optional<Value> pickedValue(const std::vector<PickerItem<Value>>& items, int index) {
    // For the items A, divider, B the picker has rows 0, 1 and 2, so row 2 gives B. Row -1,
    // meaning no selection, and rows past the end give nothing.
    if (index < 0 || index >= static_cast<int>(items.size())) return std::nullopt;
    return items[static_cast<size_t>(index)].value;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

QFont scaledFont(QFont font, double factor, bool bold = false) {
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

} // namespace

ExportOptionsView::ExportOptionsView(ExportOptionsForm form, QWidget* parent)
    : QWidget(parent), form_(std::move(form)) {
    auto* sections = new QVBoxLayout(this);
    sections->setContentsMargins(20, 12, 20, 12);
    // Each call adds a new framed group to the column and returns its form layout for the rows.
    const auto section = [&] {
        auto* box = new QFrame(this);
        box->setFrameShape(QFrame::StyledPanel);
        auto* rows = new QFormLayout(box);
        rows->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
        rows->setLabelAlignment(Qt::AlignLeft);
        sections->addWidget(box);
        return rows;
    };

    auto* first = section();
    // With a fixed platform there is a label and no picker, so refresh() tests platform_ before
    // filling it.
    if (const auto name = form_.fixedPlatformName()) {
        platformName_ = new QLabel(qt(*name), this);
        first->addRow(platformName_);
    } else {
        platform_ = new QComboBox(this);
        platform_->setObjectName(QStringLiteral("platform"));
        QObject::connect(platform_, &QComboBox::activated, this, [this](int index) {
            if (auto value = pickedValue(form_.platformItems(), index)) form_.choosePlatform(*value);
            changed();
        });
        first->addRow(QStringLiteral("Platform"), platform_);
    }
    appearance_ = new QComboBox(this);
    appearance_->setObjectName(QStringLiteral("appearance"));
    QObject::connect(appearance_, &QComboBox::activated, this, [this](int index) {
        if (auto value = pickedValue(form_.appearanceItems(), index)) form_.chooseRendition(*value);
        changed();
    });
    first->addRow(QStringLiteral("Appearance"), appearance_);
    if (form_.showsInternalRows()) {
        localization_ = new QComboBox(this);
        localization_->setObjectName(QStringLiteral("localization"));
        QObject::connect(localization_, &QComboBox::activated, this, [this](int index) {
            if (auto value = pickedValue(form_.localizationItems(), index)) form_.chooseLocalization(*value);
            changed();
        });
        first->addRow(QStringLiteral("Localization"), localization_);
    }

    auto* sizeRow = new QHBoxLayout;
    size_ = new QComboBox(this);
    size_->setObjectName(QStringLiteral("size"));
    size_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QObject::connect(size_, &QComboBox::activated, this, [this](int index) {
        if (auto value = pickedValue(form_.sizeItems(), index)) form_.chooseSize(*value);
        changed();
    });
    // Shared by both number fields. The refresh is only queued by changed(), so the submit action
    // runs before it; the form may have no action.
    const auto submit = [this] {
        changed();
        if (form_.onSubmitAction()) form_.onSubmitAction()();
    };
    scale_ = new InspectorNumberField(
        QString(), QStringLiteral("\u00D7"), form_.scaleField(), ExportOptionsForm::scaleMouseScale(),
        [this] {
            form_.resetScale();
            changed();
        },
        submit, this);
    scale_->setObjectName(QStringLiteral("scale"));
    // Typing can also end by loss of focus, which editingFinished reports as well as Return.
    QObject::connect(scale_->field(), &QDoubleSpinBox::editingFinished, this, [this] { changed(); });
    sizeRow->addWidget(size_);
    sizeRow->addWidget(scale_);
    sizeRow->addStretch();
    section()->addRow(QStringLiteral("Size"), sizeRow);

    auto* angleRow = new QHBoxLayout;
    const double radius = CircularSliderStyle::current().standardRadius;
    dial_ = new CircularSliderView({form_.lightAngleDialValue()}, radius, 2, this);
    dial_->setObjectName(QStringLiteral("lightAngleDial"));
    lightAngle_ = new InspectorNumberField(
        QString(), QStringLiteral("\u00B0"), form_.lightAngleField(), ExportOptionsForm::lightAngleMouseScale(),
        [this] {
            form_.resetLightAngle();
            changed();
        },
        submit, this);
    lightAngle_->setObjectName(QStringLiteral("lightAngle"));
    QObject::connect(lightAngle_->field(), &QDoubleSpinBox::editingFinished, this, [this] { changed(); });
    angleRow->addStretch();
    angleRow->addWidget(dial_);
    angleRow->addWidget(lightAngle_);
    section()->addRow(QStringLiteral("Light Angle"), angleRow);

    if (form_.showsInternalRows()) {
        // Kept in a frame of its own so that refresh() can disable the row and its note together.
        glassSection_ = new QFrame(this);
        auto* column = new QVBoxLayout(glassSection_);
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(QStringLiteral("Glass Chiclet"), glassSection_));
        line->addWidget(secondaryLabel(QStringLiteral("(Internal)"), glassSection_));
        line->addStretch();
        glass_ = new QComboBox(glassSection_);
        glass_->setObjectName(QStringLiteral("glassChiclet"));
        QObject::connect(glass_, &QComboBox::activated, this, [this](int index) {
            if (auto value = pickedValue(ExportOptionsForm::glassChicletItems(), index))
                form_.chooseGlassChiclet(*value);
            changed();
        });
        line->addWidget(glass_);
        column->addLayout(line);
        auto* note = secondaryLabel(qt(ExportOptionsForm::glassNote), glassSection_);
        note->setFont(scaledFont(font(), 0.9));
        column->addWidget(note);
        sections->addWidget(glassSection_);
    }
    // The form hears that it is shown before the first refresh() reads it.
    form_.shown();
    refresh();
}

void ExportOptionsView::changed() {
    // Widgets being refilled by refresh() may report changes; those must not queue another
    // refresh.
    if (refreshing_) return;
    // Rebuilt after the control that wrote has finished its own signal.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// Renews every row from the form, so no handler has to know which other rows its choice affects.
// The options are copied once at the start, and all pickers are filled from that copy.
void ExportOptionsView::refresh() {
    refreshing_ = true;
    const ExportOptions options = form_.options().exportOptions;
    if (platform_)
        fillPicker(*platform_, form_.platformItems(), options.platform, qt(form_.platformTitle(options.platform)));
    fillPicker(*appearance_, form_.appearanceItems(), options.rendition, qt(form_.appearanceTitle(options.rendition)));
    if (localization_)
        fillPicker(*localization_, form_.localizationItems(), options.localization,
                   qt(form_.localizationTitle(options.localization)));
    fillPicker(*size_, form_.sizeItems(), options.previewSize, qt(form_.sizeTitle(options.previewSize).plainText()));
    scale_->setVisible(form_.showsScaleField());
    scale_->refresh();
    lightAngle_->refresh();
    dial_->update();
    if (glass_) {
        fillPicker(*glass_, ExportOptionsForm::glassChicletItems(), options.mitigateGlassExports,
                   options.mitigateGlassExports ? QStringLiteral("Included") : QStringLiteral("Excluded"));
        glassSection_->setEnabled(form_.glassChicletEnabled());
    }
    refreshing_ = false;
}

ExportSheetView::ExportSheetView(std::shared_ptr<IconComposition> iconComposition,
                                 RenderingConfiguration sourceConfiguration, std::optional<std::string> iconName,
                                 QWidget* window)
    : QDialog(window), alerts_(std::make_unique<ShowingAlertOnThrow>(window)) {
    // The binding's closures read and write presented_ through this, so the model can close the
    // sheet without knowing the dialog.
    model_ = std::make_unique<ExportSheetModel>(std::move(iconComposition), std::move(sourceConfiguration),
                                                std::move(iconName),
                                                dk::Binding<bool>([this] { return presented_; },
                                                                  [this](bool presented) { setPresented(presented); }));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(qt(ExportSheetModel::title));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(20, 20, 20, 0);
    titles->setSpacing(4);
    auto* title = new QLabel(qt(ExportSheetModel::title), this);
    title->setFont(scaledFont(font(), 1.1, true));
    titles->addWidget(title);
    titles->addWidget(secondaryLabel(qt(ExportSheetModel::subtitle), this));
    column->addLayout(titles);

    // Each edit of the form refreshes the sheet too: the size limit may have changed.
    const auto binding = model_->optionsBinding();
    // Reads pass straight through; writes reach the model first and then queue refresh(). Running
    // it at once would fail for a write made while the form is still being built, since warning_
    // and export_ are created further down.
    const dk::Binding<ResolvedExportOptions> watched([binding] { return binding.value(); },
                                                     [this, binding](ResolvedExportOptions options) {
                                                         binding.setValue(std::move(options));
                                                         QTimer::singleShot(0, this, [this] { refresh(); });
                                                     });
    options_ = new ExportOptionsView(ExportOptionsForm(watched,
                                                       [this] {
                                                           model_->submitFromForm();
                                                           showDialogIfAsked();
                                                       }),
                                     this);
    column->addWidget(options_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 12, 20, 20);
    warning_ = new QLabel(this);
    warning_->setObjectName(QStringLiteral("sizeWarning"));
    warning_->setFont(scaledFont(font(), 0.85));
    buttons->addWidget(warning_);
    buttons->addStretch();
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setTextVisible(false);
    progress_->setFixedWidth(160);
    progress_->hide();
    buttons->addWidget(progress_);
    cancel_ = new QPushButton(qt(ExportSheetModel::cancelTitle), this);
    // Otherwise Cancel would become the default button on getting the focus, and Return would
    // press it.
    cancel_->setAutoDefault(false);
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    buttons->addWidget(cancel_);
    export_ = new QPushButton(qt(ExportSheetModel::exportTitle), this);
    QObject::connect(export_, &QPushButton::clicked, this, [this] { pressExport(); });
    buttons->addWidget(export_);
    column->addLayout(buttons);
    refresh();
}

ExportSheetView::~ExportSheetView() = default;

QFileDialog* ExportSheetView::openPanel() const {
    // panel_ outlives its dialog by one turn of the event loop, so visibility decides.
    return panel_ && panel_->dialog().isVisible() ? &panel_->dialog() : nullptr;
}

// Brings the sheet in line with the model and with job_: while a job exists, the form and Export
// are disabled, but Cancel stays available to stop it. The constructor calls it last because it
// touches widgets from all parts of the sheet.
void ExportSheetView::refresh() {
    const bool exporting = job_ != nullptr;
    const std::string warning = model_->sizeWarning();
    if (warning.empty()) {
        warning_->clear();
    } else {
        DKSymbolConfiguration symbol;
        symbol.pointSize = 11;
        symbol.pixelRatio = devicePixelRatioF();
        symbol.primary = DKSystemSettings::secondaryLabelColor();
        const auto image = DKSymbolImages::pixmap(ExportSheetModel::sizeWarningSymbol, symbol);
        const QString text = qt(warning);
        warning_->setTextFormat(Qt::PlainText);
        warning_->setText(image ? text : QStringLiteral("\u26A0") + text);
        warning_->setToolTip(text.trimmed());
    }
    export_->setEnabled(model_->exportEnabled() && !exporting);
    // Return presses "Export…" only while the size is allowed.
    export_->setDefault(model_->exportHasDefaultShortcut());
    // Auto-default is switched along with default, as QDialog could otherwise make the button the
    // default again.
    export_->setAutoDefault(model_->exportHasDefaultShortcut());
    options_->setEnabled(!exporting);
    options_->refresh();
}

void ExportSheetView::pressExport() {
    // A number being typed is committed first.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    model_->pressExport();
    showDialogIfAsked();
}

void ExportSheetView::showDialogIfAsked() {
    // One panel at a time: panel_ stays set until the finished panel has been destroyed, and
    // requests made meanwhile open nothing.
    if (!model_->shouldShowSaveDialog() || panel_) return;
    switch (model_->destination()) {
    // No destination: the model is told that the dialog is over, although none was opened.
    case ExportSheetModel::Destination::none: model_->dialogClosed(); return;
    case ExportSheetModel::Destination::file: {
        auto panel = std::make_unique<DKSavePanel>(this);
        panel->setAllowedExtensions({"png"});
        panel->setNameFieldStringValue(model_->proposedFileName() + ".png");
        // The raw pointer survives the move; panel_ is set before begin() so that openPanel() and
        // the check above know of the panel while it is open.
        auto* save = panel.get();
        panel_ = std::move(panel);
        save->begin([this](const std::optional<std::string>& path) {
            model_->dialogClosed();
            // This callback is run by the panel itself, so the panel is destroyed only on a later
            // turn, after its call has returned. The path is captured by value to last until then.
            QTimer::singleShot(0, this, [this, path] {
                panel_.reset();
                // finishSavingImage() is called even without a path, whereas the folder case below
                // starts nothing then.
                alerts_->perform([&] { model_->finishSavingImage(path); });
            });
        });
        return;
    }
    case ExportSheetModel::Destination::folder: {
        auto panel = std::make_unique<DKFolderPanel>(this, model_->folderMessage(), ExportSheetModel::folderPrompt);
        auto* folder = panel.get();
        panel_ = std::move(panel);
        folder->begin([this](const std::optional<std::string>& path) {
            model_->dialogClosed();
            QTimer::singleShot(0, this, [this, path] {
                panel_.reset();
                if (path) startFolderExport(*path);
            });
        });
        return;
    }
    }
}

// Sets up the job without stepping it. job_ is set first so that refresh() locks the form, and the
// first step waits for the event loop so that the bar can be drawn at 0.
void ExportSheetView::startFolderExport(const std::string& folder) {
    job_ = model_->folderExport(folder);
    progress_->setRange(0, static_cast<int>(job_->totalUnits()));
    progress_->setValue(0);
    progress_->show();
    refresh();
    QTimer::singleShot(0, this, [this] { stepFolderExport(); });
}

void ExportSheetView::stepFolderExport() {
    // A cancelled job leaves its last timer pending; that call finds no job and ends here.
    if (!job_) return;
    // One image per turn of the event loop: the bar moves and Cancel is heard.
    const bool more = job_->step();
    progress_->setValue(static_cast<int>(job_->completedUnits()));
    // If step() answers true, true, false, three turns are run and the third goes on to the
    // cleanup below.
    if (more) {
        QTimer::singleShot(0, this, [this] { stepFolderExport(); });
        return;
    }
    // Copied out, because job_ is destroyed before the alert appears. The model hears of the end
    // first, so the alert finds no export running.
    const std::optional<DKError> error = job_->error();
    job_.reset();
    model_->folderExportEnded();
    if (error) alerts_->present(*error);
}

// The Cancel button and Escape both arrive here. With a job running they stop the job and leave
// the sheet to the model; without one they are passed on as a cancel of the sheet.
// QDialog::reject() is not called, so closing is left to setPresented().
void ExportSheetView::reject() {
    if (job_) {
        // Stops before the next image and takes away what this export wrote.
        job_->cancel();
        job_.reset();
        model_->folderExportEnded();
        return;
    }
    model_->pressCancel();
}

// The model's way to close the sheet. presented_ is updated first so that reads of the binding
// during done() see the new value. A sheet that is not on screen is left alone, so no finished
// signal is sent for it.
void ExportSheetView::setPresented(bool presented) {
    presented_ = presented;
    if (!presented && isVisible()) QDialog::done(QDialog::Rejected);
}

} // namespace facetry
