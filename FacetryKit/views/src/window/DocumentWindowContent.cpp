/*
 * Builds the content of a document window, a splitter with the sidebar, the canvas column and the
 * inspector, and keeps it in step with an IconDocumentView. Controls write to that view through
 * bindings or its methods; the view reports the kind of change, and stateDidChange() refreshes the
 * parts that show it. A change of the document refreshes all the columns, and the constructor uses
 * the same path for the first fill. Deferred callbacks test a shared token before they touch the
 * content, since they may run after it is destroyed.
 */
#include <FacetryKitViews/DocumentWindowContent.h>

#include <FacetryKitViews/BackgroundChooserView.h>
#include <FacetryKitViews/ColorControlViews.h>
#include <FacetryKitViews/CustomizableToolbar.h>
#include <FacetryKitViews/DrawingRuns.h>
#include <FacetryKitViews/IconCanvasView.h>
#include <FacetryKitViews/LayerSidebarView.h>
#include <FacetryKitViews/MenuRendering.h>
#include <FacetryKitViews/RenditionBarView.h>
#include <FacetryKitViews/ToolbarControlViews.h>

#include <FacetryKit/AppIconGridToolbarItem.h>
#include <FacetryKit/BackgroundImageManager.h>
#include <FacetryKit/LocalizationMenu.h>
#include <FacetryKit/LumaformContext.h>
#include <FacetryKit/PreviewSizeTitles.h>
#include <FacetryKit/RenditionBar.h>
#include <FacetryKit/ToolbarArrangement.h>

#include <DKInterface/DKQtConversions.h>
#include <DKInterface/DKSymbolImages.h>

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace facetry {

namespace {

// An unknown symbol gives a null icon, which leaves a button without a picture rather than
// failing.
QIcon symbolIcon(const std::string& name, double size = 18) {
    DKSymbolConfiguration configuration;
    configuration.pointSize = size;
    auto pixmap = DKSymbolImages::pixmap(name, configuration);
    return pixmap ? QIcon(*pixmap) : QIcon();
}

// A control between two fixed spacers of `width` points.
QWidget* spaced(QWidget* control, int width) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(width, 0, width, 0);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

// Makes a button whose menu opens at once on a press. The menu starts out empty and belongs to the
// button; refreshToolbar() fills it and sets the button's text. The button has no parent yet, so
// the caller has to place it in a layout.
QToolButton* menuPicker(const char* identifier, const char* help, int minimumWidth) {
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(identifier));
    button->setToolTip(QString::fromUtf8(help));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    button->setMinimumWidth(minimumWidth);
    QFont digits = button->font();
    digits.setStyleHint(QFont::Monospace);
    button->setFont(digits);
    button->setMenu(new QMenu(button));
    return button;
}

} // namespace

const std::vector<std::string>& DocumentWindowContent::toolbarItemIdentifiers(bool internalFeatures) {
    const auto identifiers = [](bool internal) {
        std::vector<std::string> result;
        for (const auto& item : DocumentToolbar::items(internal)) result.push_back(item.identifier);
        return result;
    };
    // Both lists are made on the first call, whichever is asked for, and live until the program
    // ends, so the returned reference stays valid.
    static const std::vector<std::string> withLocalization = identifiers(true);
    static const std::vector<std::string> without = identifiers(false);
    return internalFeatures ? withLocalization : without;
}

// The view and the background manager are held by reference and must remain valid while the
// content is in use. Order matters in the body: the toolbar is built once the columns exist, the
// observer is added after that, and the first refresh comes last, because it reaches into all of
// them.
DocumentWindowContent::DocumentWindowContent(IconDocumentView& view, BackgroundImageManager& backgrounds,
                                             std::function<void()> beep, bool internalFeatures, QWidget* parent)
    : QWidget(parent), view_(view), backgrounds_(backgrounds), beep_(std::move(beep)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    // Dragging a handle cannot shrink a column to nothing; it stops at the column's minimum width.
    splitter_->setChildrenCollapsible(false);
    layout->addWidget(splitter_);

    // Sidebar.
    sidebar_ = new LayerSidebarView({view_.iconDocument(), view_.selectionBinding(), view_.hoveredMemberBinding(),
                                     view_.renderingConfiguration(), documentDisplayName_, beep_},
                                    splitter_);
    splitter_->addWidget(sidebar_);

    // Detail column: the canvas column, or the placeholder while no platform is on.
    detail_ = new QWidget(splitter_);
    auto* detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailStack_ = new QStackedWidget(detail_);
    detailLayout->addWidget(detailStack_);
    canvasColumn_ = new QWidget(detailStack_);
    auto* canvasLayout = new QVBoxLayout(canvasColumn_);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    canvasLayout->setSpacing(0);
    toolbar_ = new QToolBar(QStringLiteral("Canvas"), canvasColumn_);
    toolbar_->setObjectName(QStringLiteral("canvas-toolbar"));
    canvasLayout->addWidget(toolbar_);
    // The canvas gets a function instead of a copy of the configuration, so each call returns the
    // view's current one.
    IconDocumentView* state = &view_;
    // Made before the canvas, which receives a bare pointer to it; the ownership stays with the
    // content.
    canvasSelection_ = std::make_unique<MemberSelectionCanvasPort>(view_.selectionBinding());
    canvas_ = new IconCanvasView(
        view_.iconDocument(), [state] { return state->renderingConfiguration(); }, canvasSelection_.get(),
        canvasColumn_);
    canvas_->setObjectName(QStringLiteral("canvas"));
    // The zoom level and the grid colour have to be handed over here, because documentDidChange()
    // passes on neither. Afterwards they follow Change::zoomLevel and Change::grid.
    canvas_->setZoomLevel(view_.zoomLevel());
    canvas_->setGridColor(view_.gridColor());
    // The stretch of 1 gives the canvas the height that the toolbar and the rendition bar leave
    // over.
    canvasLayout->addWidget(canvas_, 1);
    renditionBar_ = new RenditionBarView(std::make_unique<RenditionBar>(view_.iconComposition(),
                                                                        view_.previousExplicitPreviewSize(),
                                                                        view_.renderingConfigurationBinding()),
                                         canvasColumn_,
                                         // A lambda: the function's own pointer type would leave the library
                                         // among its exported names.
                                         [](lmf::IconLayer& layer, const ShownPictureMemory& shown,
                                            const std::shared_ptr<IconComposition>& composition,
                                            const RenderingConfiguration& configuration) {
                                             return tilePreviewDrawing(layer, shown, composition, configuration);
                                         });
    canvasLayout->addWidget(renditionBar_, 0, Qt::AlignHCenter);
    detailStack_->addWidget(canvasColumn_);
    noPlatform_ = new QWidget(detailStack_);
    noPlatform_->setObjectName(QStringLiteral("noPlatform"));
    auto* placeholderLayout = new QVBoxLayout(noPlatform_);
    placeholderLayout->addStretch();
    auto* alert = new QLabel(noPlatform_);
    alert->setPixmap(symbolIcon("exclamationmark.triangle.fill", IconDocumentViewState::alertImageSize(1))
                         .pixmap(int(IconDocumentViewState::alertImageSize(1))));
    alert->setAlignment(Qt::AlignCenter);
    placeholderLayout->addWidget(alert);
    placeholderLayout->addSpacing(18);
    auto* title = new QLabel(QString::fromUtf8(IconDocumentView::noPlatformTitle), noPlatform_);
    QFont large = title->font();
    large.setPointSizeF(large.pointSizeF() * 2);
    title->setFont(large);
    title->setAlignment(Qt::AlignCenter);
    placeholderLayout->addWidget(title);
    placeholderLayout->addSpacing(12);
    auto* message = new QLabel(QString::fromUtf8(IconDocumentView::noPlatformMessage), noPlatform_);
    message->setMaximumWidth(300);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    placeholderLayout->addWidget(message, 0, Qt::AlignHCenter);
    placeholderLayout->addStretch();
    // Without this the window colour that refreshColumns() puts in the palette would not be
    // painted.
    noPlatform_->setAutoFillBackground(true);
    detailStack_->addWidget(noPlatform_);
    // The canvas column gives way before the side columns do.
    detail_->setMinimumWidth(200);
    splitter_->addWidget(detail_);

    // Inspector column.
    inspector_ = new QWidget(splitter_);
    inspector_->setObjectName(QStringLiteral("inspector"));
    inspector_->setMinimumWidth(int(WindowLayoutConstants::Inspector::minWidth));
    inspector_->setMaximumWidth(int(WindowLayoutConstants::Inspector::maxWidth));
    auto* inspectorLayout = new QVBoxLayout(inspector_);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    auto* inspectorBar = new QToolBar(QStringLiteral("Inspector"), inspector_);
    inspectorBar->setObjectName(QStringLiteral("document"));
    // An empty widget that expands takes up the free width and pushes the two pane buttons to the
    // far end of the bar.
    auto* spacer = new QWidget(inspectorBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    inspectorBar->addWidget(spacer);
    const auto paneButton = [&](const char* name, const char* symbolName, const char* help, InspectorPane pane) {
        auto* button = new QToolButton(inspectorBar);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(symbolIcon(symbolName));
        button->setToolTip(QString::fromUtf8(help));
        button->setFixedWidth(38);
        button->setAutoRaise(true);
        button->setCheckable(true);
        // The click has already flipped this button's own check mark. refreshInspector() then sets
        // both buttons from the view, so the pair agrees with the pane that is shown.
        connect(button, &QToolButton::clicked, this, [this, pane] {
            view_.toggleInspectorPane(pane);
            refreshInspector();
        });
        inspectorBar->addWidget(button);
        return button;
    };
    styleButton_ = paneButton("style", "paintbrush", "Show or hide style options", InspectorPane::content);
    documentButton_ =
        paneButton("documentSettings", "document", "Show or hide document options", InspectorPane::document);
    inspectorLayout->addWidget(inspectorBar);
    panes_ = new QStackedWidget(inspector_);
    contentPane_ = new QWidget(panes_);
    contentPane_->setObjectName(QStringLiteral("content"));
    // The pane gets an empty layout and nothing else here; inspectorContainer() hands it out to be
    // filled.
    new QVBoxLayout(contentPane_);
    documentPane_ = new QWidget(panes_);
    documentPane_->setObjectName(QStringLiteral("document-settings"));
    new QVBoxLayout(documentPane_);
    placeholder_ = new QLabel(panes_);
    placeholder_->setAlignment(Qt::AlignCenter);
    QFont title2 = placeholder_->font();
    title2.setPointSizeF(title2.pointSizeF() * 1.5);
    placeholder_->setFont(title2);
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    panes_->addWidget(contentPane_);
    panes_->addWidget(documentPane_);
    panes_->addWidget(placeholder_);
    inspectorLayout->addWidget(panes_, 1);
    splitter_->addWidget(inspector_);
    // Index 1 is the detail column, counted in the order the columns were added. It alone has a
    // stretch factor, so it takes up the change when the window is resized; adding a column before
    // it would shift the index.
    splitter_->setStretchFactor(1, 1);
    // The sizes are in splitter order. When their sum differs from the real width, Qt shares out
    // the difference by their relative weight.
    splitter_->setSizes(
        {int(WindowLayoutConstants::Sidebar::idealWidth), 960, int(WindowLayoutConstants::Inspector::idealWidth)});

    buildToolbar(internalFeatures);
    // The lambda holds the token weakly, since a strong copy kept by the view would leave it alive
    // after the content had gone. The test comes before any use of `this`.
    const std::weak_ptr<bool> alive = alive_;
    view_.addObserver([this, alive](IconDocumentView::Change change) {
        if (alive.lock()) stateDidChange(change);
    });
    documentDidChange();
}

// Observers of the view check that the content still stands; from here on it does not.
DocumentWindowContent::~DocumentWindowContent() { alive_.reset(); }

// The name compared here is that of the padded row made in buildToolbar(), not of the control
// inside it. Double clicks arrive from the row's own margins or when a child leaves them
// unaccepted. Returning true ends the event here; everything else goes on to the base class.
bool DocumentWindowContent::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && watched->objectName() == QStringLiteral("lightAngle")) {
        view_.resetLightAngle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QToolButton* DocumentWindowContent::paneButton(InspectorPane pane) const {
    return pane == InspectorPane::content ? styleButton_ : documentButton_;
}

QWidget* DocumentWindowContent::inspectorContainer(InspectorPane pane) const {
    return pane == InspectorPane::content ? contentPane_ : documentPane_;
}

// Gives the control itself, not the padded row around it, and does so even while the item is off
// the bar. The result is null for an identifier that was not made, such as "localization" without
// the internal features.
QWidget* DocumentWindowContent::toolbarItem(const std::string& identifier) const {
    const auto found = toolbarItems_.find(identifier);
    return found == toolbarItems_.end() ? nullptr : found->second;
}

void DocumentWindowContent::buildToolbar(bool internalFeatures) {
    // Every offered item is made; the arrangement the user chose, kept under the
    // toolbar's identifier, decides which of them the bar shows.
    customizableToolbar_ = new CustomizableToolbar(
        toolbar_, ToolbarArrangement(DocumentToolbar::identifier, DocumentToolbar::items(internalFeatures),
                                     ToolbarArrangement::Store::applicationDefaults(DocumentToolbar::identifier)));
    // Registers the padded row with the customizable toolbar and keeps the bare control for
    // toolbarItem(). The row is returned so that the caller can do more with it, as the light
    // angle does to install its event filter.
    const auto add = [this](const std::string& identifier, QWidget* control, int spacing, const char* help) {
        control->setToolTip(QString::fromUtf8(help));
        QWidget* item = spaced(control, spacing);
        item->setObjectName(QString::fromStdString(identifier));
        customizableToolbar_->setItemWidget(identifier, item);
        toolbarItems_[identifier] = control;
        return item;
    };
    // Each control made from this gets a binding to the single field it edits, so it needs to know
    // nothing of the rest of the configuration.
    auto configuration = view_.renderingConfigurationBinding();
    add("background", new BackgroundChooserView(configuration.field(&RenderingConfiguration::background), backgrounds_),
        2, "Choose background");
    add("grid",
        new AppIconGridToolbarItemView(AppIconGridToolbarItem{view_.showGridBinding(), view_.gridStyleBinding()}), 1,
        "Show or hide grid");
    // A double click on the light angle's row brings the default light back.
    add("lightAngle", new LightAngleControlView(configuration.field(&RenderingConfiguration::lightAngle)), 5,
        "Change light angle")
        ->installEventFilter(this);
    add("size", menuPicker("size", "Select preview size", 100), 1, "Select preview size");
    add("zoom", menuPicker("zoom", "Change zoom level", 76), 1, "Change zoom level");
    auto* effects = new QToolButton;
    effects->setObjectName(QStringLiteral("effects"));
    effects->setIcon(symbolIcon("effects", 28));
    effects->setCheckable(true);
    effects->setAutoRaise(true);
    effects->setFixedSize(36, 30);
    // Nothing is refreshed here: the button's check mark is set from the configuration in
    // refreshToolbar().
    connect(effects, &QToolButton::clicked, this, [this] { view_.toggleGlobalEffects(); });
    add("effects", effects, 0, "Enable or disable Vitrine effects");
    if (internalFeatures)
        add("localization", menuPicker("localization", LocalizationMenu::helpText, 0), 8, LocalizationMenu::helpText);
    // Comes after the last add(), because items without a widget are skipped when the bar is
    // filled. The refresh that follows also fills the menus of controls that are off the bar, so
    // they are ready when the user brings them back.
    customizableToolbar_->apply();
    refreshToolbar();
}

// Brings the toolbar's controls up to date from the view. The static casts depend on the control
// types that buildToolbar() registered under the same identifiers, so both places must change
// together. An item that was not made comes back null and its block is skipped.
void DocumentWindowContent::refreshToolbar() {
    const RenderingConfiguration& configuration = view_.renderingConfiguration();
    // The light's dial and label show what the menus, a double click or a
    // restored window state set, not only what was dragged on them.
    if (auto* lightAngle = static_cast<LightAngleControlView*>(toolbarItem("lightAngle"))) lightAngle->refresh();
    if (auto* background = toolbarItem("background")) background->update();
    if (auto* grid = static_cast<AppIconGridToolbarItemView*>(toolbarItem("grid"))) grid->refresh();
    // A menu whose entries are as they were keeps its actions, as most edits leave them:
    // only which one is checked follows.
    const auto check = [](QMenu* menu, const auto& checked) {
        // Actions and entries are matched by position. A separator is an action too, so the
        // positions stay aligned: for a title, a divider and a title, the second title is index 2
        // in both. Separators are not checkable and are passed over. setChecked() does not emit
        // triggered(), so marking an entry writes nothing to the view.
        const QList<QAction*> actions = menu->actions();
        for (qsizetype index = 0; index < actions.size(); ++index) {
            if (actions[index]->isCheckable()) actions[index]->setChecked(checked(std::size_t(index)));
        }
    };
    if (auto* size = static_cast<QToolButton*>(toolbarItem("size"))) {
        size->setText(QString::fromStdString(
            displayTitle(configuration.previewSize, RasterSizeTitleContext::toolbarValue).plainText()));
        QMenu* menu = size->menu();
        const auto binding = view_.iconPreviewSizeBinding();
        const RasterSize marked = binding.value();
        auto entries = previewSizeMenuItems(view_.constrainedPlatform(), RasterSizeTitleContext::toolbarMenu, true);
        // The first test covers the first run, when no menu has been filled yet; the second
        // catches a list of sizes that has changed, for instance with the constrained platform.
        if (menu != shownSizeMenu_ || entries != shownSizes_) {
            menu->clear();
            for (const auto& entry : entries) {
                if (entry.isDivider()) {
                    menu->addSeparator();
                    continue;
                }
                QAction* action = menu->addAction(QString::fromStdString(entry.title.plainText()));
                action->setCheckable(true);
                // Copied into the lambda, because the entries are moved away below while the
                // action lives on. The dereference relies on an entry that is not a divider having
                // a size.
                const RasterSize chosen = *entry.size;
                connect(action, &QAction::triggered, this, [binding, chosen] { binding.setValue(chosen); });
            }
            shownSizeMenu_ = menu;
            // Moved only after the loop has read the entries; the check below then works on the
            // stored list, which matches the menu's actions one for one.
            shownSizes_ = std::move(entries);
        }
        check(menu, [&](std::size_t index) { return index < shownSizes_.size() && shownSizes_[index].size == marked; });
    }
    if (auto* zoom = static_cast<QToolButton*>(toolbarItem("zoom"))) {
        zoom->setText(QString::fromStdString(IconDocumentView::zoomPercentageTitle(view_.zoomLevel())));
        QMenu* menu = zoom->menu();
        const auto& levels = IconDocumentView::zoomLevels();
        // The levels do not depend on the document, so this menu is filled once and afterwards
        // only its check mark moves.
        if (menu != shownZoomMenu_) {
            menu->clear();
            for (double level : levels) {
                QAction* action = menu->addAction(QString::fromStdString(IconDocumentView::zoomPercentageTitle(level)));
                action->setCheckable(true);
                connect(action, &QAction::triggered, this, [this, level] { view_.setZoomLevel(level); });
            }
            shownZoomMenu_ = menu;
        }
        // An exact comparison: a zoom level that is not one of the listed values leaves every
        // entry unchecked, while the button's text still shows it.
        check(menu, [&](std::size_t index) { return index < levels.size() && levels[index] == view_.zoomLevel(); });
    }
    if (auto* effects = static_cast<QToolButton*>(toolbarItem("effects"))) {
        // setChecked() does not emit clicked(), so this cannot toggle the effects again.
        effects->setChecked(configuration.globalEffectsEnabled);
    }
    if (auto* localization = static_cast<QToolButton*>(toolbarItem("localization"))) {
        const LocalizationMenu menu{view_.iconComposition()->specializableLanguageIDs(),
                                    view_.renderingConfigurationBinding()};
        localization->setText(QString::fromStdString(menu.selection().displayName()));
        // The languages come from the composition and may differ after an edit, so the menu is
        // filled afresh each time; without the clearing, entries would pile up.
        localization->menu()->clear();
        fillMenu(*localization->menu(), menu.menuItems(true), false);
    }
}

void DocumentWindowContent::refreshInspector() {
    styleButton_->setChecked(view_.isShowingPane(InspectorPane::content));
    documentButton_->setChecked(view_.isShowingPane(InspectorPane::document));
    inspector_->setVisible(view_.showInspector());
    // The order decides which page wins. The document pane is shown even if there is a placeholder
    // text; that text is asked for only when another pane is chosen, and it then takes the place
    // of the content pane.
    if (view_.inspectorPane() == InspectorPane::document) {
        panes_->setCurrentWidget(documentPane_);
    } else if (const auto text = view_.inspectorPlaceholder()) {
        placeholder_->setText(QString::fromStdString(*text));
        panes_->setCurrentWidget(placeholder_);
    } else {
        panes_->setCurrentWidget(contentPane_);
    }
}

void DocumentWindowContent::refreshColumns() {
    sidebar_->setVisible(view_.navigationSplitViewVisibility() == NavigationSplitViewVisibility::all);
    detailStack_->setCurrentWidget(view_.showsCanvas() ? canvasColumn_ : noPlatform_);
    // The placeholder page takes the colour of the chosen background, or white when that colour
    // cannot be converted. It is set even while the canvas is showing, so the page is right when
    // it comes up.
    QPalette palette = noPlatform_->palette();
    palette.setColor(QPalette::Window, DKQColorFromGXColor(view_.renderingConfiguration().background.color.gxColor())
                                           .value_or(Qt::white));
    noPlatform_->setPalette(palette);
}

// The name is kept because each later refresh of the sidebar has to pass it again.
void DocumentWindowContent::setDocumentDisplayName(std::optional<std::string> name) {
    documentDisplayName_ = std::move(name);
    sidebar_->refresh(view_.renderingConfiguration(), documentDisplayName_);
}

// Refreshes everything after an edit, and fills the content the first time. The sidebar, the
// canvas and the bars are told at once, while the drawing of the tiles waits for the canvas's next
// picture.
void DocumentWindowContent::documentDidChange() {
    // The canvas and the tiles read the composition as it stands now, each alike reading once.
    SharedRenderModels::share(view_.iconComposition(), alive_);
    sidebar_->refresh(view_.renderingConfiguration(), documentDisplayName_);
    canvas_->documentDidChange();
    renditionBar_->refresh();
    // The tiles are drawn after the canvas, once for however many edits it drew.
    renditionBar_->compositionWillChange();
    // The flag lets one callback wait at a time: three edits before the canvas has drawn register
    // it once, and the tiles are then drawn once, from the composition as it stands after the
    // third.
    if (!tilesWait_) {
        tilesWait_ = true;
        // The canvas's picture and the tiles' are one run: they share what they draw alike.
        canvas_->afterPicture([this, alive = std::weak_ptr<bool>(alive_), run = holdDrawingRun()] {
            if (!alive.lock()) return;
            // Cleared before the tiles are told, so an edit that arrives from then on can register
            // a new callback.
            tilesWait_ = false;
            renditionBar_->compositionDidChange(run);
        });
    }
    refreshToolbar();
    refreshInspector();
    refreshColumns();
}

// Maps each kind of change to the parts that show it, so that a hover, for example, repaints the
// canvas and leaves the menus and the sidebar alone. A new kind of change needs its own case here,
// or the content will ignore it.
void DocumentWindowContent::stateDidChange(IconDocumentView::Change change) {
    using Change = IconDocumentView::Change;
    switch (change) {
    case Change::selection:
    case Change::explicitInspectorSelection:
        sidebar_->selectionDidChange();
        refreshInspector();
        // The rings follow a selection made in the list or the menus.
        canvas_->update();
        break;
    case Change::hoveredMember: canvas_->update(); break;
    case Change::renderingConfiguration:
    // Shares the work of a configuration change, because the rendition bar was built with both the
    // previous preview size and the configuration.
    case Change::previousExplicitPreviewSize:
        sidebar_->refresh(view_.renderingConfiguration(), documentDisplayName_);
        canvas_->setNeedsUpdate();
        renditionBar_->refresh();
        refreshToolbar();
        refreshColumns();
        break;
    case Change::zoomLevel:
        canvas_->setZoomLevel(view_.zoomLevel());
        refreshToolbar();
        break;
    case Change::grid:
        canvas_->setGridColor(view_.gridColor());
        refreshToolbar();
        break;
    // A click on a pane button has already run this refresh; running it again sets the same state
    // and does no harm.
    case Change::inspector: refreshInspector(); break;
    case Change::sidebar: refreshColumns(); break;
    // Nothing in this content shows the export sheet, so there is nothing to refresh.
    case Change::exportSheet: break;
    case Change::document: documentDidChange(); break;
    }
}

} // namespace facetry
