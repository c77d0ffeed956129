/*
 * Shows the inspector sections for the selected members of an icon composition, or a placeholder
 * when there is nothing to inspect. The pane builds one page of sections and afterwards picks the
 * lightest update that will do: re-read the rows that changed, point the same widgets at other
 * members, bring back the page put aside, or lay everything out again. Rows share one
 * InspectedMembers object per page, so rebinding that object moves the page to a new selection.
 * Changes reported by the controls are handled from the event loop, since an update may delete the
 * very control that is still sending its signal.
 */
#include <FacetryKitViews/CompositionInspectorView.h>

#include <FacetryKitViews/FillInspectorView.h>
#include <FacetryKitViews/PropertyInspectorViews.h>
#include <FacetryKitViews/ShowingAlertOnThrow.h>
#include <FacetryKitViews/SpecializablePropertyInspectorView.h>

#include <DKInterface/DKErrorAlert.h>

#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace facetry {

namespace {
constexpr double outlineRadius = 8;
} // namespace

// Configuration and handler come in as functions, not values, so that labels and menus are worked
// out from the state at the moment they are needed. The section itself lives longer than one
// selection, because a page is rebound instead of rebuilt.
InspectorSectionView::InspectorSectionView(InspectorSection section, ConfigurationSource configuration,
                                           HandlerSource handler, std::function<void()> focusChanged, QWidget* parent)
    : QWidget(parent), section_(std::move(section)), configuration_(std::move(configuration)),
      handler_(std::move(handler)), focusChanged_(std::move(focusChanged)) {
    setObjectName(QString::fromStdString(section_.title));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(InspectorSection::outlineXPadding) + 4, 0,
                               int(InspectorSection::outlineXPadding) + 4, 6);
    auto* headerWidget = new QWidget(this);
    auto* header = new QHBoxLayout(headerWidget);
    header->setContentsMargins(0, section_.isFirst ? 0 : int(InspectorSection::headerTopPadding), 0, 4);
    title_ = new QLabel(QString::fromStdString(section_.title), headerWidget);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    header->addWidget(title_);
    header->addStretch();
    focusMenu_ = new QComboBox(headerWidget);
    focusMenu_->setObjectName(QStringLiteral("focusMenu"));
    focusMenu_->setFrame(false);
    focusMenu_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    focusMenu_->setForegroundRole(QPalette::PlaceholderText);
    // The item data is the value written to focusedOnPrimarySlotComponent: index 0 stands for true
    // and index 1 for false. refreshFocusMenu() relies on this order, and it also fills in the
    // text left empty here.
    focusMenu_->addItem(QString(), true);
    focusMenu_->addItem(QStringLiteral("All"), false);
    QFont small = focusMenu_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    focusMenu_->setFont(small);
    header->addWidget(focusMenu_);
    // QComboBox sends activated only for a choice by the user, so the setCurrentIndex() call in
    // refreshFocusMenu() does not come back here. It is also sent when the current entry is picked
    // again.
    connect(focusMenu_, &QComboBox::activated, this, [this](int index) {
        section_.focusedOnPrimarySlotComponent.setValue(focusMenu_->itemData(index).toBool());
        if (focusChanged_) focusChanged_();
    });
    headerWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(headerWidget, &QWidget::customContextMenuRequested, this, [this, headerWidget](const QPoint& at) {
        // exec() below runs a nested event loop, and a queued rebuild() may delete this section
        // while the menu is open. Both pointers turn null in that case, so no member may be
        // touched after exec() until self has been checked.
        const QPointer<InspectorSectionView> self(this);
        const QPointer<QMenu> menu(makeContextMenu(this));
        outlined_ = true;
        update();
        menu->exec(headerWidget->mapToGlobal(at));
        // Deleting through the QPointer does nothing if the menu has already gone.
        delete menu.data();
        if (!self) return;
        outlined_ = false;
        update();
    });
    column->addWidget(headerWidget);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(2);
    column->addLayout(content_);
    refreshFocusMenu();
}

// The section becomes the Qt parent and so owns the inspector from here on.
void InspectorSectionView::addInspector(QWidget* inspector) {
    inspector->setParent(this);
    content_->addWidget(inspector);
}

void InspectorSectionView::replaceInspector(QWidget* inspector, QWidget* replacement) {
    replacement->setParent(this);
    // replaceWidget() hands back the layout item of the old widget and leaves both that item and
    // the widget to the caller, hence the two deletes. Pointers to the old inspector are dangling
    // afterwards, so rebind() stores the replacement in its list.
    delete content_->replaceWidget(inspector, replacement);
    delete inspector;
}

std::vector<SpecializablePropertyInspectorView*> InspectorSectionView::inspectors() const {
    return descendantWidgets<SpecializablePropertyInspectorView>(*this);
}

std::set<CopyablePropertyType> InspectorSectionView::copyablePropertyTypes() const {
    // Each inspector inside publishes its one type; the section sees their union.
    InspectorCopyablePropertyTypes collected;
    for (const auto* inspector : descendantWidgets<SpecializablePropertyInspectorView>(*this))
        collected.combine({{inspector->copyablePropertyType()}});
    return collected.types;
}

// The items are computed for each menu and not cached, because they depend on the current
// selection, the configuration and the property types found in the section.
QMenu* InspectorSectionView::makeContextMenu(QWidget* parent) {
    const auto items = section_.contextMenuItems(handler_(), copyablePropertyTypes(), configuration_());
    return makeInspectorMenu(
        items,
        [this](const std::function<void()>& action) {
            // The menu's action does not go through the rows' own controls, so the whole section
            // is read again once it has run.
            ShowingAlertOnThrow(this).perform(action);
            refresh();
        },
        parent);
}

void InspectorSectionView::refreshFocusMenu() {
    const auto configuration = configuration_();
    focusMenu_->setItemText(0, QString::fromStdString(section_.focusedSliceLabel(false, configuration)));
    // Index 0 is the primary slot component and index 1 is "All", matching the item data set in
    // the constructor.
    focusMenu_->setCurrentIndex(section_.focusedOnPrimarySlotComponent.value() ? 0 : 1);
}

void InspectorSectionView::refresh() {
    refreshFocusMenu();
    // First, since the background's rows come and go with the rendition.
    for (auto* background : descendantWidgets<IconBackgroundInspectorView>(*this)) background->refresh();
    // This list must be gathered after the loop above has finished. A background's refresh may
    // delete its FillInspectorView or create a new one, and a pointer collected earlier would
    // dangle.
    for (auto* inspector : descendantWidgets<SpecializablePropertyInspectorView>(*this)) inspector->refresh();
}

// The lighter counterpart of refresh(), for edits made under an unchanged configuration. The focus
// menu and the choice between background rows and note are left alone, as the configuration they
// depend on is the same.
void InspectorSectionView::refreshChangedValues() {
    for (auto* inspector : descendantWidgets<SpecializablePropertyInspectorView>(*this)) inspector->refreshIfChanged();
}

void InspectorSectionView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The outline is drawn only while the header's context menu is open, to show which section the
    // menu acts on.
    if (!outlined_) return;
    const GXRect bounds(0, 0, width(), height());
    const GXRect outline =
        InspectorSection::selectionIndicatorRect(bounds, section_.isFirst, InspectorSection::outlineXPadding);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // A pen 2 wide paints 1 to each side of its path, so the path is moved in by 1. For an outline
    // from x 0 to 200 the path runs from 1 to 199 and the stroke covers exactly 0 to 200.
    painter.drawRoundedRect(
        QRectF(outline.origin.x, outline.origin.y, outline.size.width, outline.size.height).adjusted(1, 1, -1, -1),
        outlineRadius, outlineRadius);
}

// The stored binding is wrapped so that a write made through it, for example by a row, also
// schedules a refresh of the pane.
CompositionInspectorView::CompositionInspectorView(InspectedDocument document,
                                                   dk::Binding<IconMemberSelection> selection,
                                                   dk::Binding<RenderingConfiguration> renderingConfiguration,
                                                   bool internalFeaturesAvailable, QWidget* parent)
    : QWidget(parent), document_(std::move(document)), selection_(std::move(selection)),
      renderingConfiguration_(renderingConfiguration.onChange(
          [this](const RenderingConfiguration&, const RenderingConfiguration&) { modelDidChange(); })),
      internalFeaturesAvailable_(internalFeaturesAvailable) {
    setObjectName(QStringLiteral("compositionInspector"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 8, 0, 8);
    layout_->setSpacing(0);
    rebuild();
}

PropertiesPasteboardCommandHandler CompositionInspectorView::handler() const {
    return {selection_.value(), document_.iconComposition(), [] { DKBeep(); }};
}

// Lays the section's own environment over the values common to the pane. Those values are taken at
// the time of the call, so rows made later need a new context.
InspectorContext CompositionInspectorView::context(const InspectorSection& section) const {
    const auto composition = document_.iconComposition();
    const EnvironmentValues outer = EnvironmentValues().with([&](EnvironmentValues& values) {
        values.propertiesPasteboardCommandHandler = handler();
        values.renderingConfiguration = renderingConfiguration_.value();
        values.inspectorEnvironmentValue = composition->supportedPlatforms();
    });
    return {document_, renderingConfiguration_, section.contentEnvironment(outer)};
}

// The page put aside has no Qt parent, so nothing else would delete it. The shown page is a child
// widget and goes with the view.
CompositionInspectorView::~CompositionInspectorView() { dropKeptPage(); }

// Starts over completely, including the page put aside. layOut() alone spares that page, which
// selectionDidChange() depends on.
void CompositionInspectorView::rebuild() {
    dropKeptPage();
    layOut();
}

void CompositionInspectorView::layOut() {
    clearShown();
    // These two values record what the rows were built from. refresh() compares against them to
    // decide how much has to be read again.
    shownConfiguration_ = renderingConfiguration_.value();
    const auto composition = document_.iconComposition();
    shownAssets_ = composition->assetStoreGeneration();
    const IconMemberSelection selection = selection_.value();
    const auto content = selection.homogeneousContent();
    // There is no homogeneous content either when nothing is selected or when the selection cannot
    // be shown as one kind, and hasContent() tells the two apart. page_ stays empty here, which
    // makes rebind() refuse and gives refresh() no sections to visit.
    if (!content) {
        placeholder_ =
            new QLabel(selection.hasContent() ? QStringLiteral("Not Applicable") : QStringLiteral("No Selection"),
                       this);
        placeholder_->setAlignment(Qt::AlignCenter);
        placeholder_->setForegroundRole(QPalette::PlaceholderText);
        layout_->addWidget(placeholder_, 1);
        return;
    }
    page_.widget = new QWidget(this);
    auto* column = new QVBoxLayout(page_.widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Every row of the page is made with this one object, so rebind() can point them at other
    // members without touching most of the widgets.
    page_.members = std::make_shared<InspectedMembers>(*content);
    page_.platforms = composition->supportedPlatforms();
    for (const auto& description : compositionInspectorSections(content->kind, internalFeaturesAvailable_)) {
        const InspectorSection section{description.title, description.primarySlotComponent, description.isFirst,
                                       focusDefaultsBinding(description)};
        auto* view = new InspectorSectionView(
            section, [this] { return renderingConfiguration_.value(); }, [this] { return handler(); },
            // The rows read the focus when they are made: a new focus lays them out again.
            [this] {
                // The call comes from the focus menu's own signal, and rebuild() deletes that
                // menu. Queuing lets the signal finish first, and Qt drops the call if the pane is
                // destroyed before it runs.
                QMetaObject::invokeMethod(
                    this, [this] { rebuild(); }, Qt::QueuedConnection);
            },
            page_.widget);
        const InspectorContext context = this->context(section);
        for (PropertyInspectorKind kind : description.inspectors) {
            QWidget* inspector = makePropertyInspectorView(kind, page_.members, context);
            // No widget means there is no row to show for this kind, so the section goes on
            // without it.
            if (!inspector) continue;
            view->addInspector(inspector);
            // Image rows are remembered with their section because rebind() has to replace them.
            if (kind == PropertyInspectorKind::imageAsset) page_.imageInspectors.emplace_back(view, inspector);
        }
        column->addWidget(view);
        page_.sections.push_back(view);
        // Runs parallel to page_.sections: showKeptPage() compares the two index by index, so both
        // must grow together.
        page_.focus.push_back(section.focusedOnPrimarySlotComponent.value());
    }
    column->addStretch(1);
    layout_->addWidget(page_.widget, 1);
}

void CompositionInspectorView::selectionDidChange() {
    // Making the sections' widgets costs far more than showing other values in
    // them: a selection moving between members of one kind keeps them, and one
    // going back to the kind shown before takes that kind's again.
    if (rebind() || showKeptPage()) return;
    // The page has to leave the layout before layOut() runs, since clearShown() deletes every
    // widget still in it.
    putShownPageAside();
    layOut();
}

bool CompositionInspectorView::rebind() {
    if (!page_.members || page_.sections.empty()) return false;
    const auto content = selection_.value().homogeneousContent();
    // Asked before anything is changed, so a selection of a different kind leaves the page as it
    // was.
    if (!content || !page_.members->canRebind(*content)) return false;
    page_.members->rebind(*content);
    // The image rows hold their layers: only they are made again.
    for (auto& [section, inspector] : page_.imageInspectors) {
        QWidget* replacement =
            makePropertyInspectorView(PropertyInspectorKind::imageAsset, page_.members, context(section->section()));
        if (!replacement) return false; // the new members have no such row: lay the sections out again
        section->replaceInspector(inspector, replacement);
        // inspector is a reference into page_.imageInspectors, so this stores the new widget
        // there. Otherwise the next rebind would use a deleted one.
        inspector = replacement;
    }
    // The refresh below reads everything again, so the present configuration and assets count as
    // shown from now on.
    shownConfiguration_ = renderingConfiguration_.value();
    shownAssets_ = document_.iconComposition()->assetStoreGeneration();
    for (auto* section : page_.sections) section->refresh();
    return true;
}

// All checks come before the first change, so a false result leaves the shown page and the kept
// page untouched.
bool CompositionInspectorView::showKeptPage() {
    const auto content = selection_.value().homogeneousContent();
    if (!kept_ || !content || !kept_->members->canRebind(*content)) return false;
    // Rows made for other platforms or another focus (set in another window) would
    // offer other slots.
    bool sameFocus = true;
    for (std::size_t i = 0; i < kept_->sections.size(); ++i)
        sameFocus = sameFocus && kept_->sections[i]->section().focusedOnPrimarySlotComponent.value() == kept_->focus[i];
    if (!sameFocus || kept_->platforms != document_.iconComposition()->supportedPlatforms()) return false;
    // Taken out of kept_ first, because putShownPageAside() deletes whatever page kept_ holds. The
    // pages thus trade places: with A kept and B shown, A ends up shown and B kept.
    Page kept = std::move(*kept_);
    kept_.reset();
    putShownPageAside();
    clearShown();
    page_ = std::move(kept);
    page_.widget->setParent(this);
    layout_->addWidget(page_.widget, 1);
    // Changing a widget's parent hides it, so it must be shown explicitly.
    page_.widget->show();
    // The page still shows the members it had when it was put aside. If it cannot follow the new
    // ones everything is rebuilt, and the result is true in both cases because the pane is up to
    // date.
    if (!rebind()) rebuild();
    return true;
}

void CompositionInspectorView::putShownPageAside() {
    // A placeholder has no page, and the kept page then stays. Going from a layer to an empty
    // selection and back to a layer can therefore reuse the first page.
    if (!page_.widget) return;
    layout_->removeWidget(page_.widget);
    if (page_.sections.empty()) {
        delete page_.widget;
    } else {
        // One page at most is kept, so an older one makes way.
        dropKeptPage();
        // Without a parent it is hidden, and no search of the pane's widgets finds its rows.
        page_.widget->setParent(nullptr);
        kept_ = std::move(page_);
    }
    // The widget now belongs to kept_. Clearing page_ stops two pages from pointing at the same
    // widget.
    page_ = {};
}

void CompositionInspectorView::clearShown() {
    // takeAt() gives up the item, and an item does not own its widget, so both are deleted. A page
    // put aside is no longer in the layout and survives.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    page_ = {};
    placeholder_ = nullptr;
}

void CompositionInspectorView::dropKeptPage() {
    if (kept_) delete kept_->widget;
    kept_.reset();
}

// Several changes before the event loop runs again lead to a single refresh.
void CompositionInspectorView::modelDidChange() {
    // A control may be in the middle of its own event: it is not rebuilt under it.
    if (refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before refreshing, so that a change made during the refresh schedules
            // another one.
            refreshPending_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void CompositionInspectorView::refresh() {
    // The members may have left the document, or the preview's platforms changed.
    if (!page_.sections.empty() && !selection_.value().homogeneousContent()) return rebuild();
    // A new preview or new images may change what every row shows; an edit of
    // the members changes only the rows of the properties it wrote.
    RenderingConfiguration configuration = renderingConfiguration_.value();
    const std::uint64_t assets = document_.iconComposition()->assetStoreGeneration();
    // Editing a member leaves both values equal, and the rows only check themselves for changes.
    // Switching the preview to another configuration makes them differ, and each section is read
    // in full.
    const bool everything = configuration != shownConfiguration_ || assets != shownAssets_;
    shownConfiguration_ = std::move(configuration);
    shownAssets_ = assets;
    for (auto* section : page_.sections) everything ? section->refresh() : section->refreshChangedValues();
}

InspectorSectionView* CompositionInspectorView::section(const std::string& title) const {
    for (auto* section : page_.sections) {
        if (section->section().title == title) return section;
    }
    return nullptr;
}

// Returns the first match, or null. Rows of the page put aside are not found, as that page is no
// longer a descendant of this view.
SpecializablePropertyInspectorView* CompositionInspectorView::inspector(CopyablePropertyType type) const {
    for (auto* view : descendantWidgets<SpecializablePropertyInspectorView>(*this)) {
        if (view->copyablePropertyType() == type) return view;
    }
    return nullptr;
}

} // namespace facetry
