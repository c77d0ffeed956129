/*
 * Provides the sheets and the list for a document's languages: adding them, moving one to another,
 * listing those in use, and managing the variants of one asset. Each view owns a model that holds
 * filter, ticks and selection, while the rows are disposable: a rebuild clears the list and fills
 * it again from the model. Signals are blocked meanwhile, since a half-filled list would otherwise
 * overwrite the model. User actions go to the model first, then the view redraws or opens the
 * sheets the model asks for. Writing false to a sheet's shown binding closes it.
 */
#include <FacetryKitViews/LanguageSheetViews.h>

#include <FacetryKitViews/PopoverFrame.h>
#include <FacetryKitViews/ShowingAlertOnThrow.h>

#include <FacetryKit/ImageAssetInspector.h>

#include <DKInterface/DKErrorAlert.h>
#include <DKInterface/DKQtConversions.h>
#include <DKInterface/DKSymbolImages.h>
#include <DKInterface/DKSystemSettings.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace facetry {

namespace {

constexpr double listCornerRadius = 8;
constexpr int listHeight = 240;
// The language id travels with each row under this role in column 0. The visible text cannot
// serve, since it may carry a mark or be empty.
constexpr int idRole = Qt::UserRole;

QString qt(const std::string& text) { return QString::fromStdString(text); }

QIcon symbolIcon(std::string_view name, const QWidget* widget, std::optional<GXColor> color = std::nullopt) {
    DKSymbolConfiguration symbol;
    symbol.pointSize = 14;
    symbol.pixelRatio = widget->devicePixelRatioF();
    if (color) symbol.primary = *color;
    const auto image = DKSymbolImages::pixmap(name, symbol);
    return image ? QIcon(*image) : QIcon();
}

QTreeWidget* makeLanguageList(QWidget* parent, int columns, QAbstractItemView::SelectionMode selection) {
    auto* list = new QTreeWidget(parent);
    list->setColumnCount(columns);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setSelectionMode(selection);
    list->setFrameShape(QFrame::NoFrame);
    // Qt would otherwise stretch the last column. Here column 0 takes the spare width and the
    // others shrink to their contents; a caller can still change this, as the variants sheet does.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < columns; ++column) {
        list->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    list->setAutoFillBackground(true);
    list->setBackgroundRole(QPalette::Base);
    return list;
}

// The filter field of a language sheet: each edit hands the text on as typed.
QLineEdit* makeFilterField(QWidget* parent, std::function<void(std::string)> changed) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(QString::fromUtf8(filterLanguagesPrompt));
    field->setClearButtonEnabled(true);
    // The clear button also changes the text, so clearing arrives here as an empty filter.
    QObject::connect(field, &QLineEdit::textChanged, parent,
                     [changed](const QString& text) { changed(text.toStdString()); });
    return field;
}

void setSecondary(QTreeWidgetItem* item, int column, const QWidget* widget) {
    item->setForeground(column, widget->palette().color(QPalette::PlaceholderText));
}

// A sheet's shown flag: the sheet closes itself by writing false.
dk::Binding<bool> shownFlag(QDialog* sheet) {
    // The binding keeps a bare pointer to the sheet, so it must not outlive it; the models that
    // hold it are members of their sheets. Writing true does nothing, as the code that makes a
    // sheet also opens it.
    return dk::Binding<bool>([sheet] { return sheet->isVisible(); },
                             [sheet](bool shown) {
                                 if (!shown) sheet->close();
                             });
}

Localization::LanguageID languageOf(const QTreeWidgetItem* item) {
    return Localization::LanguageID(item->data(0, idRole).toString().toStdString());
}

QTreeWidgetItem* findRow(const QTreeWidget* list, const Localization::LanguageID& language) {
    // A plain search over the rows now in the list. A language hidden by the filter has no row and
    // gives null, so callers must test the result.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (languageOf(list->topLevelItem(i)) == language) return list->topLevelItem(i);
    }
    return nullptr;
}

} // namespace

// ---- The framed list ------------------------------------------------------------------

InsetBorderFrame::InsetBorderFrame(QWidget* content, double cornerRadius, QWidget* parent)
    : QFrame(parent), cornerRadius_(cornerRadius) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(content);
}

void InsetBorderFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    painter.fillPath(outline, palette().color(QPalette::Mid));
    QPainterPath inner;
    // The border is what remains visible of the outer shape around a second one, 1 pixel smaller
    // on each side. Its radius is also 1 less, 8 becoming 7 for the lists here, so the line keeps
    // its width round the corners.
    inner.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius_ - 1, cornerRadius_ - 1);
    painter.fillPath(inner, palette().color(QPalette::Base));
}

// ---- Adding languages ----------------------------------------------------------------

AddLanguageSheetView::AddLanguageSheetView(std::shared_ptr<IconComposition> composition, QWidget* parent)
    : QDialog(parent), model_(std::move(composition), shownFlag(this)) {
    setWindowTitle(QStringLiteral("Add Languages"));
    auto* column = new QVBoxLayout(this);
    filter_ = makeFilterField(this, [this](std::string text) {
        model_.languageFilter = std::move(text);
        rebuildRows();
    });
    column->addWidget(filter_);
    list_ = makeLanguageList(this, 2, QAbstractItemView::NoSelection);
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        // Rebuilding blocks the list's signals, so what arrives here is a change made in the list.
        // The button is refreshed but the rows are not rebuilt, since that would delete the item
        // whose change is being reported.
        model_.setTicked(languageOf(item), item->checkState(0) == Qt::Checked);
        refresh();
    });
    auto* framed = new InsetBorderFrame(list_, listCornerRadius, this);
    framed->setFixedHeight(listHeight);
    column->addWidget(framed);
    column->addStretch();
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancel = new QPushButton(QString::fromUtf8(AddLanguageSheet::cancelTitle), this);
    connect(cancel, &QPushButton::clicked, this, [this] { model_.cancel(); });
    buttons->addWidget(cancel);
    add_ = new QPushButton(this);
    add_->setDefault(true);
    connect(add_, &QPushButton::clicked, this, [this] {
        if (model_.addButtonEnabled()) model_.addSelectedLanguages();
    });
    buttons->addWidget(add_);
    column->addLayout(buttons);
    // The list has a fixed height of 240, so the sheet's height does not depend on the rows and
    // can be taken before they are filled in.
    resize(420, sizeHint().height());
    rebuildRows();
}

QTreeWidgetItem* AddLanguageSheetView::row(const Localization::LanguageID& language) const {
    return findRow(list_, language);
}

void AddLanguageSheetView::rebuildRows() {
    // Without the blocker the setData() call below would report an item whose tick is not set yet,
    // and the handler would untick that language in the model.
    const QSignalBlocker quiet(list_);
    list_->clear();
    // Ticks are read back from the model, so they survive filtering: tick one language, type a
    // filter that hides it, clear the filter, and its new row is ticked again.
    for (const auto& language : model_.rows()) {
        auto* item = new QTreeWidgetItem(list_, {qt(language.name), qt(language.id.localeID)});
        item->setData(0, idRole, qt(language.id.localeID));
        const bool locked = model_.isRowDisabled(language.id);
        // A locked row keeps its check box but lacks the enabled flag, so its tick can be seen and
        // not changed.
        item->setFlags(locked ? Qt::ItemIsUserCheckable : Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(0, model_.isTicked(language.id) ? Qt::Checked : Qt::Unchecked);
        setSecondary(item, 1, this);
    }
    refresh();
}

void AddLanguageSheetView::refresh() {
    add_->setText(qt(model_.addButtonTitle()));
    add_->setEnabled(model_.addButtonEnabled());
}

// ---- Moving a language ---------------------------------------------------------------

RemapLanguageSheetView::RemapLanguageSheetView(std::shared_ptr<IconComposition> composition,
                                               dk::Binding<RenderingConfiguration> renderingConfiguration,
                                               Localization::LanguageID sourceLanguage, QWidget* parent)
    : QDialog(parent) {
    model_ = std::make_unique<RemapLanguageSheet>(std::move(composition), shownFlag(this),
                                                  std::move(renderingConfiguration), std::move(sourceLanguage));
    alerts_ = std::make_unique<ShowingAlertOnThrow>(this);
    setWindowTitle(QString::fromUtf8(RemapLanguageSheet::title));
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QString::fromUtf8(RemapLanguageSheet::title), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* subtitle = new QLabel(qt(model_->subtitle()), this);
    subtitle->setAlignment(Qt::AlignHCenter);
    column->addWidget(subtitle);
    filter_ = makeFilterField(this, [this](std::string text) {
        model_->languageFilter = std::move(text);
        rebuildRows();
    });
    column->addWidget(filter_);
    list_ = makeLanguageList(this, 2, QAbstractItemView::SingleSelection);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        const auto selected = list_->selectedItems();
        // front() needs at least one item. With nothing selected the model keeps the language it
        // had.
        if (!selected.isEmpty()) model_->selectedLanguage = languageOf(selected.front());
        refresh();
    });
    auto* framed = new InsetBorderFrame(list_, listCornerRadius, this);
    framed->setFixedHeight(listHeight);
    column->addWidget(framed);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancel = new QPushButton(QString::fromUtf8(RemapLanguageSheet::cancelTitle), this);
    connect(cancel, &QPushButton::clicked, this, [this] { model_->cancel(); });
    buttons->addWidget(cancel);
    move_ = new QPushButton(QString::fromUtf8(RemapLanguageSheet::moveButtonTitle), this);
    move_->setDefault(true);
    connect(move_, &QPushButton::clicked, this, [this] {
        if (!model_->moveEnabled()) return;
        if (auto error = model_->moveLocalization()) alerts_->present(*error);
    });
    buttons->addWidget(move_);
    column->addLayout(buttons);
    resize(440, sizeHint().height());
    rebuildRows();
}

void RemapLanguageSheetView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The source comes to rest in the middle of the list, once the list has its size.
    QTimer::singleShot(0, this, [this] {
        // The row is looked up when the timer fires, and is null if the source is not among the
        // rows at that moment.
        if (auto* source = row(model_->sourceLanguage())) {
            list_->scrollToItem(source, QAbstractItemView::PositionAtCenter);
        }
    });
}

RemapLanguageSheetView::~RemapLanguageSheetView() = default;

QTreeWidgetItem* RemapLanguageSheetView::row(const Localization::LanguageID& language) const {
    return findRow(list_, language);
}

void RemapLanguageSheetView::rebuildRows() {
    // Clearing the list and restoring the highlight both change the selection. Blocked, they do
    // not reach the handler, which would write to the model in the middle of the loop.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const auto& language : model_->filteredLanguages()) {
        const bool source = !model_->isSelectable(language.id);
        const QString name =
            qt(language.name) + (source ? QStringLiteral(" ") + QString::fromUtf8(RemapLanguageSheet::sourceMark) : "");
        auto* item = new QTreeWidgetItem(list_, {name, qt(language.id.localeID)});
        item->setData(0, idRole, qt(language.id.localeID));
        setSecondary(item, 1, this);
        if (source) {
            // Enabled without the selectable flag: the row stays in the list as a landmark but
            // cannot become the target.
            item->setFlags(Qt::ItemIsEnabled);
            setSecondary(item, 0, this);
        }
        // The choice lives in the model. If the filter hides the chosen language no row is
        // highlighted, yet the choice remains and returns with its row.
        if (model_->selectedLanguage == language.id) item->setSelected(true);
    }
    refresh();
}

void RemapLanguageSheetView::refresh() { move_->setEnabled(model_->moveEnabled()); }

// ---- The document's languages -----------------------------------------------------------

SupportedLanguagesListView::SupportedLanguagesListView(std::shared_ptr<IconComposition> composition,
                                                       dk::Binding<RenderingConfiguration> renderingConfiguration,
                                                       QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<SupportedLanguagesList>(std::move(composition), std::move(renderingConfiguration),
                                                      DKPasteboard::general(), [] { DKBeep(); })),
      alerts_(std::make_unique<ShowingAlertOnThrow>(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    list_ = makeLanguageList(this, 3, QAbstractItemView::ExtendedSelection);
    list_->setMinimumHeight(96);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list gets the key and resize events, not this view, so they are caught through a filter.
    list_->installEventFilter(this);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    connect(list_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QTreeWidgetItem* item = list_->itemAt(point);
        if (!item) return;
        // A click inside a selection of several offers nothing.
        if (item->isSelected() && list_->selectedItems().size() > 1) return;
        // The requested point is in viewport coordinates, so the viewport does the mapping. exec()
        // returns after the menu has closed, and only then is the menu destroyed.
        if (auto menu = contextMenu(languageOf(item))) menu->exec(list_->viewport()->mapToGlobal(point));
    });
    column->addWidget(list_);
    // The label is a child of the list and in no layout, so refresh() and eventFilter() place it
    // by hand.
    empty_ = new QLabel(QString::fromUtf8(SupportedLanguagesList::emptyText), list_);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->setAlignment(Qt::AlignCenter);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(0);
    const auto buttons = model_->accessoryButtons();
    // Position is the only link between a button and its action: 0 adds, 1 removes, 2 moves. The
    // model must return at least three entries in that order, here and in refresh().
    for (std::size_t i = 0; i < 3; ++i) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setToolTip(qt(buttons[i].label));
        button->setAccessibleName(qt(buttons[i].label));
        const QIcon icon = symbolIcon(buttons[i].symbol, this);
        if (icon.isNull()) {
            button->setText(qt(buttons[i].label));
        } else {
            button->setIcon(icon);
        }
        buttons_[i] = button;
        bar->addWidget(button);
    }
    bar->addStretch();
    connect(buttons_[0], &QToolButton::clicked, this, [this] {
        model_->pressAdd();
        presentSheets();
    });
    connect(buttons_[1], &QToolButton::clicked, this, [this] {
        model_->pressRemove();
        refresh();
    });
    connect(buttons_[2], &QToolButton::clicked, this, [this] {
        model_->pressMove();
        presentSheets();
    });
    column->addLayout(bar);
    refresh();
}

SupportedLanguagesListView::~SupportedLanguagesListView() = default;

void SupportedLanguagesListView::refresh() {
    {
        // clear() empties the selection. Were that reported, selectionChanged() would empty the
        // model's set as well, and the rows built below would have no selection to restore.
        const QSignalBlocker quiet(list_);
        updatingSelection_ = true;
        list_->clear();
        // One answer for the whole list decides whether the badge column is there at all, so the
        // rows keep their alignment when only some have a badge.
        const bool badges = model_->reservesBadgeSpace();
        for (const auto& language : model_->rows()) {
            auto* item = new QTreeWidgetItem(list_, {qt(language.name), qt(language.id.localeID), QString()});
            item->setData(0, idRole, qt(language.id.localeID));
            setSecondary(item, 1, this);
            if (badges && model_->showsBadge(language.id)) {
                const bool selected = model_->selectedLanguages.contains(language.id);
                item->setIcon(2, symbolIcon(SupportedLanguagesList::badgeSymbol, this,
                                            selected ? GXColor::black() : GXColor::sRGB(1, 0.23, 0.19)));
                item->setToolTip(2, qt(model_->badgeHelp(language.id)));
            }
            item->setSelected(model_->selectedLanguages.contains(language.id));
        }
        list_->setColumnHidden(2, !badges);
        updatingSelection_ = false;
    }
    empty_->setVisible(model_->showsEmptyState());
    // Shifted up by 10 without changing its height, the label centres its text 10 pixels above the
    // middle: in a list 200 high, at 90 and not 100.
    empty_->setGeometry(0, -10, list_->width(), list_->height());
    const auto buttons = model_->accessoryButtons();
    for (std::size_t i = 0; i < 3; ++i) buttons_[i]->setEnabled(buttons[i].enabled);
}

void SupportedLanguagesListView::selectionChanged() {
    if (updatingSelection_) return;
    model_->selectedLanguages.clear();
    // The set is built again from the whole selection. Only the buttons are updated, because a
    // refresh() here would delete the rows during their own selection signal.
    for (auto* item : list_->selectedItems()) model_->selectedLanguages.insert(languageOf(item));
    const auto buttons = model_->accessoryButtons();
    for (std::size_t i = 0; i < 3; ++i) buttons_[i]->setEnabled(buttons[i].enabled);
}

// Builds a menu for one language from the model's items and hands ownership to the caller, who
// must keep it until the chosen action has run.
std::unique_ptr<QMenu> SupportedLanguagesListView::contextMenu(const Localization::LanguageID& language) {
    auto menu = std::make_unique<QMenu>(this);
    // Errors of Cut, Copy and Paste go to this view's alert.
    auto presented = std::make_shared<PresentedError>([this](const DKError& error) { alerts_->present(error); });
    for (const auto& item : model_->contextMenu({language}, *presented)) {
        if (item.isDivider()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(symbolIcon(item.symbol, this), qt(item.title));
        action->setEnabled(item.enabled);
        const auto run = item.action;
        connect(action, &QAction::triggered, this, [this, run, presented] {
            // An action may change the languages or ask for a sheet, so the rows are rebuilt
            // before any sheet opens.
            run();
            refresh();
            presentSheets();
        });
    }
    return menu;
}

bool SupportedLanguagesListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        // Both keys count, as the delete key of a Mac keyboard arrives as Backspace. Returning
        // true keeps the list from handling the key too.
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            model_->pressRemove();
            refresh();
            return true;
        }
    }
    if (watched == list_ && event->type() == QEvent::Resize) {
        empty_->setGeometry(0, -10, list_->width(), list_->height());
    }
    return QWidget::eventFilter(watched, event);
}

void SupportedLanguagesListView::presentSheets() {
    // Called after actions that may have set a request in the model. A request with its sheet
    // already up is passed over, so repeated calls open nothing twice.
    if (model_->remappedLanguage && !remapSheet_) {
        remapSheet_ = new RemapLanguageSheetView(model_->composition(), model_->renderingConfiguration(),
                                                 *model_->remappedLanguage, this);
        remapSheet_->setAttribute(Qt::WA_DeleteOnClose);
        connect(remapSheet_, &QDialog::finished, this, [this] {
            // finished comes whether the sheet was accepted or cancelled. If the request were left
            // standing, the next call of presentSheets() would open the sheet again.
            model_->remapSheetBinding().setValue(false);
            refresh();
        });
        remapSheet_->open();
    }
    if (model_->showingAddLanguagesSheet && !addSheet_) {
        addSheet_ = new AddLanguageSheetView(model_->composition(), this);
        addSheet_->setAttribute(Qt::WA_DeleteOnClose);
        connect(addSheet_, &QDialog::finished, this, [this] {
            model_->showingAddLanguagesSheet = false;
            refresh();
        });
        addSheet_->open();
    }
}

// ---- One asset's variants ----------------------------------------------------------------

AssetLocalizationSheetView::AssetLocalizationSheetView(std::shared_ptr<IconComposition> composition,
                                                       AssetName assetName, QWidget* parent)
    : QDialog(parent), model_(std::move(composition), std::move(assetName),
                              dk::Binding<bool>([this] { return showing_; },
                                                [this](bool shown) {
                                                    // This sheet keeps its flag in a member, where
                                                    // shownFlag() asks the dialog for its visibility.
                                                    // Writing false also closes the sheet.
                                                    showing_ = shown;
                                                    if (!shown) close();
                                                })) {
    setWindowTitle(qt(model_.assetName().fileName));
    auto* column = new QVBoxLayout(this);
    filter_ = makeFilterField(this, [this](std::string text) {
        model_.languageFilter = std::move(text);
        rebuildRows();
    });
    column->addWidget(filter_);
    list_ = makeLanguageList(this, 3, QAbstractItemView::ExtendedSelection);
    // The thumbnail and the remove button keep their size; the names take the rest.
    list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    list_->setIconSize(
        QSize(int(AssetLocalizationSheet::thumbnailCanvasSize), int(AssetLocalizationSheet::thumbnailCanvasSize)));
    list_->installEventFilter(this);
    // Qt emits itemEntered only with mouse tracking on. It tells of rows entered, not of the list
    // being left, so eventFilter() watches for that.
    list_->viewport()->setMouseTracking(true);
    connect(list_, &QTreeWidget::itemEntered, this, [this](QTreeWidgetItem* item) {
        model_.pointerEntered(languageOf(item));
        refresh();
    });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        // rebuildRows() sets this flag while it restores the selection, so that its own changes
        // are not read back.
        if (updatingSelection_) return;
        model_.selectedLanguages.clear();
        for (auto* item : list_->selectedItems()) model_.selectedLanguages.insert(languageOf(item));
        refresh();
    });
    auto* framed = new InsetBorderFrame(list_, listCornerRadius, this);
    framed->setFixedHeight(listHeight);
    column->addWidget(framed);
    column->addStretch();
    auto* buttons = new QHBoxLayout();
    addLanguages_ = new QPushButton(QString::fromUtf8(AssetLocalizationSheet::addLanguagesTitle), this);
    connect(addLanguages_, &QPushButton::clicked, this, [this] {
        model_.showingAddLanguagesSheet = true;
        addSheet_ = new AddLanguageSheetView(model_.composition(), this);
        addSheet_->setAttribute(Qt::WA_DeleteOnClose);
        connect(addSheet_, &QDialog::finished, this, [this] {
            model_.showingAddLanguagesSheet = false;
            rebuildRows();
        });
        addSheet_->open();
    });
    buttons->addWidget(addLanguages_);
    buttons->addStretch();
    ok_ = new QPushButton(QString::fromUtf8(AssetLocalizationSheet::okTitle), this);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] { model_.close(); });
    buttons->addWidget(ok_);
    column->addLayout(buttons);
    resize(440, sizeHint().height());
    rebuildRows();
}

AssetLocalizationSheetView::~AssetLocalizationSheetView() = default;

QIcon AssetLocalizationSheetView::importFace(bool withPlus) const {
    // The placeholder of a missing image, with a plus over it while the pointer is on the row.
    const int side = int(AssetLocalizationSheet::thumbnailCanvasSize);
    const qreal ratio = devicePixelRatioF();
    // The pixmap is made in device pixels and then painted in logical ones: a side of 32 at ratio
    // 2 gives 64 by 64 pixels, still addressed as 32 by 32.
    QPixmap face(int(side * ratio), int(side * ratio));
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    DKSymbolConfiguration symbol;
    symbol.pointSize = side;
    symbol.pixelRatio = ratio;
    symbol.primary = DKSystemSettings::secondaryLabelColor();
    if (auto placeholder = DKSymbolImages::pixmap("Placeholder", symbol))
        painter.drawPixmap(QPointF(0, 0), *placeholder);
    if (withPlus) {
        // Half the side, drawn a quarter in from the left and the top, puts the plus in the
        // middle: for a side of 32, size 16 starting at 8.
        symbol.pointSize = side / 2.0;
        symbol.primary = DKSystemSettings::labelColor();
        if (auto plus = DKSymbolImages::pixmap("plus", symbol))
            painter.drawPixmap(QPointF(side / 4.0, side / 4.0), *plus);
    }
    return QIcon(face);
}

QToolButton* AssetLocalizationSheetView::importButton(const Localization::LanguageID& language) const {
    const auto found = importButtons_.find(language.localeID);
    return found == importButtons_.end() ? nullptr : found->second.data();
}

QToolButton* AssetLocalizationSheetView::removeButton(const Localization::LanguageID& language) const {
    const auto found = removeButtons_.find(language.localeID);
    return found == removeButtons_.end() ? nullptr : found->second.data();
}

QFileDialog* AssetLocalizationSheetView::openPanel() const {
    return panel_ && panel_->dialog().isVisible() ? &panel_->dialog() : nullptr;
}

void AssetLocalizationSheetView::rebuildRows() {
    const QSignalBlocker quiet(list_);
    updatingSelection_ = true;
    list_->clear();
    // The maps point at buttons of the old rows, so they are emptied together with the list.
    importButtons_.clear();
    removeButtons_.clear();
    const auto file = model_.composition()->assetStore()[model_.assetName()];
    for (const auto& language : model_.rows()) {
        // Copied, because the button handlers below keep it after the loop has moved on.
        const auto id = language.id;
        const bool hasVariant = model_.hasVariant(id);
        auto* item = new QTreeWidgetItem(list_, {QString(), QString(), QString()});
        item->setData(0, idRole, qt(id.localeID));
        // The name, and below it where the variant lives in the package, smaller and dimmer.
        auto* labels = new QWidget(list_);
        auto* lines = new QVBoxLayout(labels);
        lines->setContentsMargins(4, 2, 4, 2);
        lines->setSpacing(0);
        lines->addWidget(new QLabel(qt(language.name), labels));
        if (hasVariant) {
            auto* path = new QLabel(qt(model_.variantPath(id)), labels);
            QFont smaller = path->font();
            smaller.setPointSizeF(smaller.pointSizeF() * 0.85);
            path->setFont(smaller);
            path->setForegroundRole(QPalette::PlaceholderText);
            lines->addWidget(path);
        }
        list_->setItemWidget(item, 1, labels);
        // A thumbnail needs both the variant and the stored file; with either absent the row
        // offers an import button in the same column.
        if (hasVariant && file) {
            // The inset counts on both sides: a canvas of 40 with an inset of 4 would leave 32.
            const double side =
                AssetLocalizationSheet::thumbnailCanvasSize - 2 * AssetLocalizationSheet::thumbnailInset;
            AssetFile::ThumbnailSpecification specification{
                {side, side},
                devicePixelRatioF(),
                std::nullopt,
                AssetFile::ResolutionContext::forAssetName(model_.assetName(),
                                                           model_.composition()->assumedSVGColorSpace(), false, id)};
            if (auto thumbnail = file->gxThumbnail(specification)) {
                QPixmap pixmap = QPixmap::fromImage(DKQImageForDisplay(*thumbnail));
                // The image is rendered in device pixels. Without the ratio Qt would take it for a
                // larger picture on a dense screen.
                pixmap.setDevicePixelRatio(devicePixelRatioF());
                item->setIcon(0, QIcon(pixmap));
            }
        } else {
            auto* import = new QToolButton(list_);
            import->setObjectName(QStringLiteral("import-") + qt(id.localeID));
            import->setAutoRaise(true);
            import->setAccessibleName(QStringLiteral("Import"));
            import->setIconSize(list_->iconSize());
            import->setEnabled(model_.importEnabled());
            connect(import, &QToolButton::clicked, this, [this, id] { beginImport(id); });
            importButtons_[id.localeID] = import;
            list_->setItemWidget(item, 0, import);
        }
        auto* remove = new QToolButton(list_);
        remove->setObjectName(QStringLiteral("remove-") + qt(id.localeID));
        remove->setAutoRaise(true);
        remove->setAccessibleName(QStringLiteral("Remove"));
        remove->setToolButtonStyle(Qt::ToolButtonIconOnly);
        connect(remove, &QToolButton::clicked, this, [this, id] {
            model_.removeVariants({id});
            rebuildRows();
        });
        removeButtons_[id.localeID] = remove;
        list_->setItemWidget(item, 2, remove);
        item->setSelected(model_.selectedLanguages.contains(id));
    }
    updatingSelection_ = false;
    refresh();
}

void AssetLocalizationSheetView::refresh() {
    // Runs on each move of the pointer to another row, so it changes the existing buttons and
    // rebuilds nothing. All rows are visited, because the row just left must lose what the new one
    // gains.
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const auto id = languageOf(list_->topLevelItem(i));
        if (auto* remove = removeButton(id)) {
            // The list shows its row widgets itself: a button out of use is
            // made invisible by its face, and takes no clicks.
            const bool shown = model_.showsRemoveButton(id);
            remove->setEnabled(shown);
            remove->setIcon(shown ? symbolIcon("xmark", this) : QIcon());
            // Qt shows the text of an icon-only button when its icon is empty, so the sign stands
            // in for a missing symbol. With both empty the button has no face.
            remove->setText(shown ? QStringLiteral("\u00D7") : QString());
        }
        if (auto* import = importButton(id)) import->setIcon(importFace(model_.showsImportPlus(id)));
    }
    syncPeekview();
}

void AssetLocalizationSheetView::beginImport(const Localization::LanguageID& language) {
    model_.beginImport(language);
    // The model may decline, and then no panel opens. It also has to remember the language, as
    // storeImportedVariant() is given the image alone.
    if (!model_.showingAssetImporterSheet) return;
    panel_ = std::make_unique<DKOpenPanel>(this);
    panel_->setAllowedExtensions(model_.importerExtensions());
    panel_->begin([this](const std::vector<std::string>& paths) {
        // Cancelling gives no paths and skips the import, but must still run the lines below, or
        // the model would go on believing the importer is open.
        if (!paths.empty()) {
            imageAssetInspector::importImage(paths.front(), [this](const IncomingImageAsset& incoming) {
                model_.storeImportedVariant(incoming);
            });
        }
        model_.showingAssetImporterSheet = false;
        // The panel cannot be destroyed inside its own callback, so that waits for the event loop.
        QTimer::singleShot(0, this, [this] {
            panel_.reset();
            rebuildRows();
        });
    });
}

bool AssetLocalizationSheetView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            model_.removeVariants(model_.selectedLanguages);
            rebuildRows();
            return true;
        }
        // The space bar is taken only when the model has toggled the preview; otherwise the list
        // handles it as usual.
        if (key->key() == Qt::Key_Space && model_.togglePeekview()) {
            syncPeekview();
            return true;
        }
    }
    if (watched == list_ && event->type() == QEvent::Leave && model_.hoveredRow) {
        model_.pointerLeft(*model_.hoveredRow);
        refresh();
    }
    return QDialog::eventFilter(watched, event);
}

void AssetLocalizationSheetView::syncPeekview() {
    std::optional<Localization::LanguageID> shown;
    // If several selected languages count as presented, the last one in the set's order is shown.
    for (const auto& language : model_.selectedLanguages) {
        if (model_.isPeekviewPresented(language)) shown = language;
    }
    if (!shown) {
        if (peek_) peek_->close();
        return;
    }
    // An open preview is left as it is, so the refreshes caused by pointer moves do not build it
    // again and again.
    if (peek_) return;
    const auto file = model_.composition()->assetStore()[model_.assetName()];
    auto* item = findRow(list_, *shown);
    // The row gives the popover its place, so a language hidden by the filter gets no preview.
    if (!file || !item) return;
    const double side = AssetLocalizationSheet::previewCanvasSize - 2 * AssetLocalizationSheet::previewInset;
    AssetFile::ThumbnailSpecification specification{
        {side, side},
        devicePixelRatioF(),
        std::nullopt,
        AssetFile::ResolutionContext::forAssetName(model_.assetName(), model_.composition()->assumedSVGColorSpace(),
                                                   false, *shown)};
    auto* content = new QLabel();
    content->setFixedSize(int(AssetLocalizationSheet::previewCanvasSize),
                          int(AssetLocalizationSheet::previewCanvasSize));
    content->setAlignment(Qt::AlignCenter);
    if (auto thumbnail = file->gxThumbnail(specification)) {
        QPixmap pixmap = QPixmap::fromImage(DKQImageForDisplay(*thumbnail));
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        content->setPixmap(pixmap);
    }
    QWidget* anchor = list_->viewport();
    // The callback tells the model of the dismissal. Otherwise the model would still count the
    // preview as presented, and the next refresh() would open it again.
    auto* popover = new PopoverFrame(anchor, content, [this] { model_.dismissPeekview(); });
    // visualItemRect() answers in viewport coordinates, which is why the viewport is the anchor
    // and does the mapping.
    const QRect itemRect = list_->visualItemRect(item);
    popover->move(anchor->mapToGlobal(itemRect.bottomLeft()));
    popover->present(PopoverFrame::Edge::bottom);
    peek_ = popover;
}

} // namespace facetry
