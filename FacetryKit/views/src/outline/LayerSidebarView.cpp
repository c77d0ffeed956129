/*
 * Builds the icon editor's sidebar: an outline of the icon's members, a strip of diagnostic rows
 * under it, and a bar with add and remove buttons. The parts share configuration_, whose bindings
 * and document feed the outline, the commands and a short-lived LayerList that list() makes for
 * each action. refresh() is the full update after a document or rendering change, while
 * selectionDidChange() updates just what depends on the selection. Both end by reinstalling the
 * edit commands, because those hold a copy of the selection. Errors from the outline and the
 * commands go through one binding to an alert.
 */
#include <FacetryKitViews/LayerSidebarView.h>

#include <FacetryKitViews/AssetThumbnailView.h>
#include <FacetryKitViews/PopoverFrame.h>
#include <FacetryKitViews/ShowingAlertOnThrow.h>

#include <FacetryKit/AssetView.h>
#include <FacetryKit/WindowEnvironment.h>

#include <DKInterface/DKQtConversions.h>
#include <DKInterface/DKStandardCommands.h>
#include <DKInterface/DKSymbolImages.h>

#include <FacetryModel/Diagnostic.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace facetry {

namespace {

// A symbol that yields no pixmap gives an empty QIcon, so the button or menu entry still works
// without a picture.
QIcon symbolIcon(const char* name) {
    DKSymbolConfiguration configuration;
    configuration.pointSize = 16;
    auto pixmap = DKSymbolImages::pixmap(name, configuration);
    return pixmap ? QIcon(*pixmap) : QIcon();
}

QString nameFilter() {
    // The picker offers files by extension: those of the formats the import reads.
    return QStringLiteral("Images (*.svg *.png *.jpg *.jpeg *.heic *.heif)");
}

} // namespace

// The order of construction matters: alerts_ exists before the outline receives a binding that
// reports through it, and refresh() comes last because it uses the outline, the remove button and
// the diagnostics strip.
LayerSidebarView::LayerSidebarView(Configuration configuration, QWidget* parent)
    : QWidget(parent), configuration_(std::move(configuration)) {
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(250);
    setMaximumWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto beep = configuration_.beep;
    alerts_ = std::make_unique<ShowingAlertOnThrow>(this);
    outline_ = new FCOutlineView({{configuration_.iconDocument, configuration_.renderingConfiguration,
                                   configuration_.iconMemberSelection, presentedError(), beep},
                                  configuration_.hoveredMember,
                                  configuration_.documentDisplayName},
                                 this);
    // Key presses go to the focused outline before this widget, so the filter lets eventFilter()
    // see Space first.
    outline_->installEventFilter(this);
    // The stretch of 1 gives spare height to the outline; the diagnostics and the bar below keep
    // to the height they need.
    column->addWidget(outline_, 1);

    diagnostics_ = new QWidget(this);
    diagnosticsLayout_ = new QVBoxLayout(diagnostics_);
    diagnosticsLayout_->setSpacing(8);
    diagnosticsLayout_->setContentsMargins(0, 0, 0, 2);
    column->addWidget(diagnostics_);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(8, 8, 8, 8);
    add_ = new QToolButton(this);
    add_->setObjectName(QStringLiteral("add"));
    add_->setIcon(symbolIcon("plus"));
    add_->setAutoRaise(true);
    // With InstantPopup a press opens the menu directly, so add_ needs no clicked connection. The
    // style sheet below hides the menu arrow, which would crowd a 20 by 20 button.
    add_->setPopupMode(QToolButton::InstantPopup);
    add_->setFixedSize(20, 20);
    add_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(add_);
    menu->addAction(symbolIcon("folder"), QString::fromUtf8(LayerList::newGroupTitle), this,
                    [this] { list().newGroup(); });
    menu->addAction(symbolIcon("photo"), QString::fromUtf8(LayerList::newImageTitle), this,
                    [this] { showAssetPicker(); });
    add_->setMenu(menu);
    remove_ = new QToolButton(this);
    remove_->setObjectName(QStringLiteral("remove"));
    remove_->setIcon(symbolIcon("minus"));
    remove_->setAutoRaise(true);
    remove_->setFixedSize(20, 20);
    // list() is called at click time, so removal works on the configuration as it is then, not as
    // it was at construction.
    connect(remove_, &QToolButton::clicked, this, [this] { list().remove(configuration_.beep); });
    bar->addWidget(add_);
    bar->addWidget(remove_);
    bar->addStretch();
    column->addLayout(bar);
    refresh(configuration_.renderingConfiguration, configuration_.documentDisplayName);
}

// Defaulted here, where ShowingAlertOnThrow is a complete type, as the unique_ptr in alerts_ needs
// in order to delete it.
LayerSidebarView::~LayerSidebarView() = default;

dk::Binding<std::optional<DKError>> LayerSidebarView::presentedError() {
    // A refused paste, rename or drop says why in an alert over the window.
    QPointer<LayerSidebarView> self(this);
    // The binding works one way: reading it gives no error, and writing an error presents it.
    // Nothing is stored, so writing an empty value has no effect.
    return dk::Binding<std::optional<DKError>>([] { return std::optional<DKError>(); },
                                               [self](std::optional<DKError> error) {
                                                   // Copies of this binding live on in the outline and
                                                   // in command handlers. The QPointer turns null once
                                                   // the sidebar is destroyed, and a late error is then
                                                   // dropped.
                                                   if (error && self) self->alerts_->present(std::move(*error));
                                               });
}

// Makes a new LayerList on each call from the current configuration. Its target binding holds a
// plain pointer to this widget, so the result must not outlive the sidebar. The const_cast is
// there because setting the target changes peek_ and peekviewTarget_, though building the list
// changes nothing.
LayerList LayerSidebarView::list() const {
    LayerSidebarView* self = const_cast<LayerSidebarView*>(this);
    return LayerList{configuration_.iconDocument, configuration_.iconMemberSelection,
                     dk::Binding<std::optional<SelectableIconMember>>(
                         [self] { return self->peekviewTarget_; },
                         [self](std::optional<SelectableIconMember> target) {
                             // The open preview closes first: closing clears the target.
                             if (self->peek_) self->peek_->close();
                             // Moving the preview from layer A to layer B closes A's popover,
                             // which resets the target, and then stores B. Storing B first would
                             // let that reset erase it. An empty target ends here, with the old
                             // preview closed and no new one opened.
                             self->peekviewTarget_ = std::move(target);
                             if (!self->peekviewTarget_) return;
                             const auto layer = self->peekviewTarget_->layer();
                             // The slot is worked out once, when the preview opens, so an open
                             // preview keeps showing the value for that slot even if the rendering
                             // configuration changes later.
                             const SpecializationSlot slot =
                                 self->configuration_.renderingConfiguration.validatedSpecializationSlot();
                             dk::Binding<SpecializableProperty<std::optional<AssetName>>> image(
                                 [layer] { return layer->imageName(); },
                                 [layer](auto value) { layer->setImageName(std::move(value)); });
                             auto* preview = new AssetThumbnailView(
                                 AssetView(self->configuration_.iconDocument->iconComposition(), {layer},
                                           image.effectiveValueBinding(slot), std::nullopt,
                                           self->configuration_.renderingConfiguration.localization.languageID(),
                                           {GXSize(258, 258), 8}),
                                 false);
                             // The 274 side is the 258 given to the asset view plus a margin of 8
                             // on both sides: 258 + 8 + 8. Change these numbers together.
                             preview->setFixedSize(274, 274);
                             preview->setContentsMargins(8, 8, 8, 8);
                             // rowAnchor() can return null, in which case the popover is attached
                             // to the outline as a whole.
                             QWidget* anchor = self->outline_->rowAnchor(*self->peekviewTarget_);
                             // Closing the popover clears the target.
                             auto* frame = new PopoverFrame(anchor ? anchor : self->outline_, preview,
                                                            [self] { self->peekviewTarget_.reset(); });
                             frame->setObjectName(QStringLiteral("peek"));
                             frame->present(PopoverFrame::Edge::bottom);
                             self->peek_ = frame;
                         }),
                     configuration_.renderingConfiguration};
}

void LayerSidebarView::refresh(const RenderingConfiguration& configuration,
                               std::optional<std::string> documentDisplayName) {
    // The new values are stored first because list(), rebuildDiagnostics() and installCommands()
    // below read them from configuration_. The display name is copied here and moved only at its
    // last use.
    configuration_.renderingConfiguration = configuration;
    configuration_.documentDisplayName = documentDisplayName;
    outline_->setRenderingConfiguration(configuration);
    outline_->setDocumentDisplayName(std::move(documentDisplayName));
    outline_->reload(configuration_.iconMemberSelection);
    remove_->setEnabled(list().canRemove());
    rebuildDiagnostics();
    installCommands();
}

// Skips the diagnostics, which don't depend on the selection, but must reinstall the commands,
// since their handlers carry the previous selection.
void LayerSidebarView::selectionDidChange() {
    outline_->selectionDidChange();
    remove_->setEnabled(list().canRemove());
    installCommands();
}

void LayerSidebarView::rebuildDiagnostics() {
    const auto& document = configuration_.iconDocument;
    const auto composition = document->iconComposition();
    // The diagnostics read the icon's settings, its assets and its groups, never a
    // layer's values: edits that named only layers leave them as they were.
    const bool sameComposition = diagnosedComposition_.lock() == composition;
    // Without a usable baseline, as on the first call or after the composition object was
    // replaced, changed stays empty and the diagnostics are computed in full.
    const auto changed = sameComposition && diagnosedChanges_ ? document->membersChangedSince(*diagnosedChanges_)
                                                              : std::nullopt;
    // The baseline moves forward before the early returns below. If the count was 7 last time and
    // is 9 now, this call looks at the changes since 7 and the next one at those since 9.
    diagnosedComposition_ = composition;
    diagnosedChanges_ = document->registeredChangeCount();
    const auto isLayer = [](const SelectableIconMember& member) {
        return member.kind() == SelectableIconMember::Kind::layer;
    };
    // all_of is true for an empty range, so a call with no changes returns here too. A single
    // changed member that isn't a layer, even among several layers, forces a new computation, and
    // so does a first call with nothing shown yet.
    if (shownDiagnostics_ && changed && std::all_of(changed->begin(), changed->end(), isLayer)) return;
    auto found = diagnostics(*composition);
    // Most edits leave the diagnostics as they were: their rows stay.
    if (shownDiagnostics_ && *shownDiagnostics_ == found) return;
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted.
    // Deleting a row also deletes its child labels, and a null item ends the loop.
    while (QLayoutItem* item = diagnosticsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // An empty list is remembered as well: it means the diagnostics were computed and none were
    // found, unlike the unset state before the first run.
    shownDiagnostics_ = found;
    // Hiding the empty strip keeps it from taking up room between the outline and the bar.
    diagnostics_->setVisible(!found.empty());
    for (const Diagnostic& diagnostic : found) {
        auto* row = new QWidget(diagnostics_);
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(10, 0, 10, 0);
        auto* heading = new QHBoxLayout();
        auto* badge = new QLabel(row);
        DKSymbolConfiguration badgeStyle;
        badgeStyle.pointSize = 10;
        if (auto pixmap = DKSymbolImages::pixmap(Diagnostic::imageName(diagnostic.severity), badgeStyle)) {
            badge->setPixmap(*pixmap);
        }
        heading->addWidget(badge);
        heading->addWidget(new QLabel(QString::fromStdString(diagnostic.title), row), 1);
        rowLayout->addLayout(heading);
        rowLayout->addSpacing(4);
        auto* description = new QLabel(QString::fromStdString(diagnostic.description), row);
        description->setWordWrap(true);
        QFont small = description->font();
        small.setPointSizeF(10);
        description->setFont(small);
        description->setForegroundRole(QPalette::PlaceholderText);
        rowLayout->addWidget(description);
        diagnosticsLayout_->addWidget(row);
    }
}

// Each handler captures by value a PasteboardCommandHandler built around the current selection, so
// this has to run again whenever the selection or configuration changes. An unavailable command is
// given an empty Handler instead of being skipped, so that one from an earlier selection isn't
// left in place.
void LayerSidebarView::installCommands() {
    const IconMemberSelection selection = configuration_.iconMemberSelection.value();
    const PasteboardCommandHandler handler{
        selection,          configuration_.iconMemberSelection,    true,
        presentedError(),   configuration_.renderingConfiguration, configuration_.iconDocument,
        configuration_.beep};
    const bool payload = handler.hasPasteboardPayload();
    DKStandardCommands::setHandler(*outline_, "cut:",
                                   payload ? DKStandardCommands::Handler([handler] { handler.cut(); })
                                           : DKStandardCommands::Handler());
    DKStandardCommands::setHandler(*outline_, "copy:",
                                   payload ? DKStandardCommands::Handler([handler] { handler.copy(); })
                                           : DKStandardCommands::Handler());
    // Paste depends on what the general pasteboard holds when this runs, not on whether the
    // selection itself can be copied.
    DKStandardCommands::setHandler(*outline_, "paste:",
                                   selection.canPaste(*handler.generalPasteboard)
                                       ? DKStandardCommands::Handler([handler] { handler.paste(); })
                                       : DKStandardCommands::Handler());
    DKStandardCommands::setHandler(*outline_, "delete:",
                                   !handler.isRejected()
                                       ? DKStandardCommands::Handler([handler] { handler.deleteSelection(); })
                                       : DKStandardCommands::Handler());
    // Select All in the list takes every group and layer, as the menu's does; the
    // icon's own row is no member of the composition to select with them.
    if (!DKStandardCommands::hasHandler(*outline_, "selectAll:")) {
        // Unlike the commands above, this one reads the selection when it is invoked, so
        // installing it once is enough.
        DKStandardCommands::setHandler(*outline_, "selectAll:", [this] {
            IconMemberSelection selection = configuration_.iconMemberSelection.value();
            selection.selectAll(*configuration_.iconDocument->iconComposition());
            configuration_.iconMemberSelection.setValue(std::move(selection));
        });
    }
}

void LayerSidebarView::showAssetPicker() {
    // While a picker is still open, a second request brings it to the front instead of opening
    // another.
    if (picker_) return picker_->raise();
    auto* picker = new QFileDialog(this, QStringLiteral("New Image"));
    picker->setObjectName(QStringLiteral("assetPicker"));
    picker->setOption(QFileDialog::DontUseNativeDialog, true);
    picker->setFileMode(QFileDialog::ExistingFiles);
    picker->setNameFilter(nameFilter());
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // Several files can be chosen at once, and they reach importFiles() in one call: picking two
    // images passes two paths. Cancelling doesn't emit filesSelected, so nothing is imported.
    connect(picker, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        std::vector<std::string> paths;
        for (const QString& file : files) paths.push_back(file.toStdString());
        list().importFiles(paths);
    });
    picker_ = picker;
    // open() returns at once, so the chosen files arrive later through the connection above.
    picker->open();
}

// Returns true only if the list handled the key; callers otherwise let the event take its normal
// course.
bool LayerSidebarView::spaceKey() {
    // A row's name field being edited takes its spaces itself.
    const bool editing = qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr;
    return list().spaceKey(editing) == LayerList::KeyPress::handled;
}

void LayerSidebarView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && spaceKey()) return event->accept();
    QWidget::keyPressEvent(event);
}

bool LayerSidebarView::eventFilter(QObject* watched, QEvent* event) {
    // Only a plain Space is taken here; with a modifier such as Shift it goes on to the outline.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        // Returning true stops the outline from also acting on the key. If the list didn't handle
        // it, the outline receives it as usual.
        if (spaceKey()) return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace facetry
