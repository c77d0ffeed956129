/*
 * Shows the settings that belong to the whole document: its squares and circles platforms, how
 * untagged SVG colours are read and, if asked for, its languages. The controls are not the source
 * of truth. Each handler writes through a binding of settings_ and then calls refresh(), which
 * reads every setting back, so a write that affects another control shows up at once. The handlers
 * listen to signals sent for user actions only, which keeps refresh() from writing values back.
 */
#include <FacetryKitViews/DocumentSettingsInspectorView.h>

#include <FacetryKitViews/LanguageSheetViews.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace facetry {

namespace {

QGroupBox* section(const char* title, QWidget* parent) {
    auto* box = new QGroupBox(QString::fromUtf8(title), parent);
    return box;
}

// Keeps its place in the row while invisible, so both switches line up.
void keepSpaceWhenHidden(QWidget* widget) {
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

} // namespace

// The rendering configuration is used by the language list alone. Without that list languages_ is
// null, and refresh() skips it.
DocumentSettingsInspectorView::DocumentSettingsInspectorView(std::shared_ptr<IconDocument> document,
                                                             dk::Binding<RenderingConfiguration> renderingConfiguration,
                                                             bool showsLanguages, QWidget* parent)
    : QWidget(parent), document_(document), settings_(document) {
    auto* column = new QVBoxLayout(this);

    auto* platforms = section(DocumentSettings::platformsTitle, this);
    auto* form = new QFormLayout(platforms);
    auto* squaresRow = new QHBoxLayout();
    squaresPicker_ = new QComboBox(platforms);
    squaresPicker_->setAccessibleName(QString::fromUtf8(DocumentSettings::squaresRowLabel));
    for (const auto& entry : squaresChoiceMenu()) {
        // An empty entry stands for a divider. Dividers take up an index in the box, so a choice
        // is identified by its item data and not by its position.
        if (entry) {
            squaresPicker_->addItem(QString::fromUtf8(squaresChoiceLabel(*entry).data()), int(*entry));
        } else {
            squaresPicker_->insertSeparator(squaresPicker_->count());
        }
    }
    keepSpaceWhenHidden(squaresPicker_);
    connect(squaresPicker_, &QComboBox::activated, this, [this](int index) {
        // The item data is the enum value stored as an int when the menu was filled, so it
        // converts straight back.
        settings_.squaresChoice().setValue(SquaresInspectorChoice(squaresPicker_->itemData(index).toInt()));
        refresh();
    });
    squaresSwitch_ = new QCheckBox(platforms);
    squaresSwitch_->setAccessibleName(QString::fromUtf8(DocumentSettings::squaresRowLabel));
    connect(squaresSwitch_, &QCheckBox::clicked, this, [this](bool on) {
        settings_.squaresSwitch().setValue(on);
        refresh();
    });
    squaresRow->addStretch();
    squaresRow->addWidget(squaresPicker_);
    squaresRow->addWidget(squaresSwitch_);
    form->addRow(QString::fromUtf8(DocumentSettings::squaresRowLabel), squaresRow);

    auto* circlesRow = new QHBoxLayout();
    // Circles offer nothing to pick. This box is never shown and only takes up room, giving the
    // row the same make-up as the squares row above.
    auto* placeholder = new QComboBox(platforms);
    placeholder->setVisible(false);
    keepSpaceWhenHidden(placeholder);
    circlesSwitch_ = new QCheckBox(platforms);
    circlesSwitch_->setAccessibleName(QString::fromUtf8(DocumentSettings::circlesRowLabel));
    connect(circlesSwitch_, &QCheckBox::clicked, this, [this](bool on) {
        settings_.circlesSwitch().setValue(on);
        refresh();
    });
    circlesRow->addStretch();
    circlesRow->addWidget(placeholder);
    circlesRow->addWidget(circlesSwitch_);
    form->addRow(QString::fromUtf8(DocumentSettings::circlesRowLabel), circlesRow);
    column->addWidget(platforms);

    auto* colors = section(DocumentSettings::svgColorsTitle, this);
    auto* colorsColumn = new QVBoxLayout(colors);
    displayP3_ = new QCheckBox(QString::fromUtf8(DocumentSettings::displayP3Label), colors);
    connect(displayP3_, &QCheckBox::clicked, this, [this](bool on) {
        settings_.displayP3ForUntaggedSVGColors().setValue(on);
        refresh();
    });
    colorsColumn->addWidget(displayP3_);
    auto* description = new QLabel(QString::fromUtf8(DocumentSettings::displayP3Description), colors);
    description->setWordWrap(true);
    description->setForegroundRole(QPalette::PlaceholderText);
    colorsColumn->addWidget(description);
    column->addWidget(colors);

    if (showsLanguages) {
        auto* languages = section(DocumentSettings::languagesTitle, this);
        auto* languagesColumn = new QVBoxLayout(languages);
        languages_ =
            new SupportedLanguagesListView(document_->iconComposition(), std::move(renderingConfiguration), languages);
        languagesColumn->addWidget(languages_);
        column->addWidget(languages);
    }
    column->addStretch();
    // Gives all controls their first values, including whether the squares picker is visible.
    refresh();
}

void DocumentSettingsInspectorView::refresh() {
    // Setting the index from code would otherwise send currentIndexChanged as if the choice had
    // been edited.
    const QSignalBlocker quietPicker(squaresPicker_);
    const auto choice = settings_.squaresChoice().value();
    // findData() gives -1 for a choice that the menu does not list, and the box then shows no
    // selection.
    squaresPicker_->setCurrentIndex(squaresPicker_->findData(int(choice)));
    const bool squaresOn = settings_.squaresSwitch().value();
    // With squares off there is no choice to make. The hidden picker keeps its width, so the
    // switch beside it does not move.
    squaresPicker_->setVisible(squaresOn);
    // setChecked() may send toggled but never clicked, so the handlers that write settings do not
    // run.
    squaresSwitch_->setChecked(squaresOn);
    circlesSwitch_->setChecked(settings_.circlesSwitch().value());
    displayP3_->setChecked(settings_.displayP3ForUntaggedSVGColors().value());
    if (languages_) languages_->refresh();
}

} // namespace facetry
