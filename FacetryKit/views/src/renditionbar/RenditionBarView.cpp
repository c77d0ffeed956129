/*
 * Draws a row of preview tiles, one per platform and one per appearance, with titles floating
 * above them, and a popover for the tinted options. User input goes to the RenditionBar model
 * first; refresh then reads the model back and either rebuilds the tiles or updates them in place.
 * A tile starts its drawing from paintEvent, not when it is told of a change, and paints the
 * finished picture later. Two tiles with the same configuration share one picture: the appearance
 * tile becomes the twin of the platform tile. After an edit in place, compositionDidChange must be
 * called, since setPreview cannot see it.
 */
#include <FacetryKitViews/RenditionBarView.h>

#include <FacetryKitViews/ColorControlViews.h>

#include <Lumaform/LiveLayers.h>

#include <DKInterface/DKQtConversions.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace facetry {

namespace {

// The title floats above its tile by an eighth of its own height.
constexpr double titleGapFraction = 0.125;
// Used both for a title's own height and for the room the bar keeps above the tiles, so the two
// stay in step.
constexpr int titleVerticalPadding = 2;
constexpr int titleHorizontalPadding = 10;

// Two points below the base size, but not below 7: 13 gives 11, and 8 gives 7. A font sized in
// pixels reports -1 points and so also ends at 7.
QFont smallFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(std::max(7.0, base.pointSizeF() - 2));
    return font;
}

// Spreads the colours from 0 to 1 with equal steps: three colours land at 0, 0.5 and 1. No colours
// give no stops.
QGradientStops evenlySpaced(const std::vector<GXColor>& colors) {
    QGradientStops stops;
    for (size_t i = 0; i < colors.size(); ++i) {
        // A single colour sits at 0, because the general formula would divide zero by zero.
        const double at = colors.size() == 1 ? 0 : double(i) / double(colors.size() - 1);
        stops.append({at, DKQColorFromGXColor(colors[i]).value_or(QColor(Qt::white))});
    }
    return stops;
}

} // namespace

WorkerDrawing::Drawing tilePreviewDrawing(lmf::IconLayer& layer, const ShownPictureMemory& shown,
                                          const std::shared_ptr<IconComposition>& composition,
                                          const RenderingConfiguration& configuration) {
    return iconLayerDrawing(layer, shown, composition, configuration);
}

// ---- Tiles and titles ----------------------------------------------------------

RenditionTileView::RenditionTileView(double side, double padding, TileRenderer renderer, QWidget* parent)
    : QAbstractButton(parent), padding_(padding), renderer_(std::move(renderer)),
      layer_(std::make_unique<lmf::IconLayer>()), drawing_([this](std::optional<QImage> image) {
          // Runs when a drawing delivers its result. An empty result clears the picture, and the
          // tile then paints nothing.
          image_ = std::move(image);
          update();
          // The list may hold null pointers of deleted tiles, so an entry counts when it is alive
          // and still names this tile as its twin.
          for (const auto& tile : showing_)
              if (tile && tile->twin_ == this) tile->update();
      }) {
    setFocusPolicy(Qt::NoFocus);
    // Rounded up so that a fractional size is not cut: side 60.5 with padding 4 gives 68.5, hence
    // 69.
    setFixedSize(int(std::ceil(side + 2 * padding)), int(std::ceil(side + 2 * padding)));
}

// Defined here, where lmf::IconLayer is a complete type, as the unique_ptr needs to delete it.
RenditionTileView::~RenditionTileView() = default;

// Marks the picture as out of date and leaves the drawing to the next paint. The old picture stays
// in place until then, so the tile does not go blank.
void RenditionTileView::setPreview(std::shared_ptr<IconComposition> composition, RenderingConfiguration configuration) {
    // The composition is compared by pointer. This keeps the frequent calls from updateTiles, such
    // as those on hover, from drawing again.
    if (composition == composition_ && configuration_ == configuration) return;
    composition_ = std::move(composition);
    configuration_ = std::move(configuration);
    rendered_ = false;
    update();
}

void RenditionTileView::compositionDidChange(DrawingRuns::Hold run) {
    // A shown tile waits on until its next paint starts the drawing; a hidden one gets no paint.
    if (!isVisible()) waitsForComposition_ = false;
    // A visible tile keeps its hold on the run until paintEvent has started the drawing. A hidden
    // one would keep it without end, so it lets go at once.
    run_ = isVisible() ? std::move(run) : nullptr;
    // Edits change the composition object in place, so comparing it tells nothing.
    rendered_ = false;
    update();
}

// Makes this tile show another tile's picture, or its own again when given null. The link has two
// sides: twin_ here, and an entry in the twin's showing_ list through which the twin repaints this
// tile.
void RenditionTileView::setTwin(RenditionTileView* twin) {
    // A tile that was its own twin would make isDrawing call itself without end.
    if (twin == this) twin = nullptr;
    if (twin == twin_) return;
    // Leaves the old twin's list before joining the new one, so switching back and forth does not
    // pile up entries.
    if (twin_) std::erase(twin_->showing_, QPointer<RenditionTileView>(this));
    twin_ = twin;
    if (twin) twin->showing_.emplace_back(this);
    // Drawn anew, by itself or by the twin.
    image_.reset();
    rendered_ = false;
    update();
}

// Checked afresh at each use, since the twin can be hidden or given another preview while the link
// stands. Whenever a condition fails, the tile falls back to its own drawing.
bool RenditionTileView::showsTwin() const {
    return twin_ && twin_->isVisible() && twin_->configuration_ == configuration_ &&
           twin_->composition_ == composition_;
}

// True as long as the picture on show may still be replaced: a change is awaited, a drawing runs,
// or the twin has yet to start or finish its own.
bool RenditionTileView::isDrawing() const {
    if (waitsForComposition_ || drawing_.isDrawing()) return true;
    // The twin's picture counts from the twin's next paint on.
    return showsTwin() && (!twin_->rendered_ || twin_->isDrawing());
}

// Starts whatever drawing is due, then paints the picture at hand. That may still be the previous
// one, until the constructor's callback stores the new one and asks for another paint.
void RenditionTileView::paintEvent(QPaintEvent*) {
    // Cleared before the early return, so a tile without a configuration does not count as drawing
    // for good. A paint that arrives while the picture is still current leaves the wait in place.
    if (!rendered_) waitsForComposition_ = false;
    if (!configuration_) return;
    // A shown twin draws the picture both show, once: it is asked to paint too.
    const bool showsTwin = this->showsTwin();
    // When the last paint showed the twin and this one does not, the tile's own picture may be
    // missing or stale, as it was not kept up meanwhile. It is therefore drawn again.
    if (std::exchange(showedTwin_, showsTwin) && !showsTwin) rendered_ = false;
    if (showsTwin) {
        // Counts as rendered with nothing drawn here: the twin's paint does the work, and its
        // callback repaints this tile.
        if (!rendered_) twin_->update();
        rendered_ = true;
        run_.reset();
    } else if (!rendered_) {
        drawing_.draw(renderer_(*layer_, shown_, composition_, *configuration_));
        rendered_ = true;
        // The hold is dropped after draw has taken the work, so the run is not let go before the
        // drawing has begun.
        run_.reset();
    }
    const std::optional<QImage>& image = showsTwin ? twin_->image_ : image_;
    if (!image) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The padding stays empty around the picture: a tile 68 wide with padding 4 fills a square of
    // 60.
    const QRectF target = QRectF(rect()).adjusted(padding_, padding_, -padding_, -padding_);
    painter.drawImage(target, *image);
}

void RenditionTileView::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    // A hidden tile gets no paint that would release its hold, so it is released here.
    run_.reset();
    // The tiles that showed this one's picture draw their own from now on.
    for (const auto& tile : showing_)
        if (tile && tile->twin_ == this) tile->update();
}

RenditionTitleButton::RenditionTitleButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setFont(smallFont(font()));
}

// placeTitles takes the title's geometry from this. Text 40 wide in a font 14 high gives 60 by 18.
QSize RenditionTitleButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * titleHorizontalPadding,
            metrics.height() + 2 * titleVerticalPadding};
}

void RenditionTitleButton::setOpacity(double opacity) {
    opacity_ = opacity;
    // An invisible title takes no clicks: the tile under it does.
    setAttribute(Qt::WA_TransparentForMouseEvents, opacity == 0);
    update();
}

void RenditionTitleButton::paintEvent(QPaintEvent*) {
    if (opacity_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QRectF bounds(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    // A thick material: the window colour, thicker while pressed.
    QColor material = palette().color(QPalette::Window);
    // This alpha multiplies with the painter's opacity: a title at 0.5 that is not pressed covers
    // with 0.45.
    material.setAlphaF(isDown() ? 0.97f : 0.9f);
    painter.fillPath(capsule, material);
    QColor text = palette().color(QPalette::WindowText);
    text.setAlphaF(0.6f);
    painter.setPen(text);
    painter.drawText(bounds, Qt::AlignCenter, this->text());
}

// ---- The bar -------------------------------------------------------------------

RenditionBarView::RenditionBarView(std::unique_ptr<RenditionBar> bar, QWidget* parent, TileRenderer renderer)
    : QWidget(parent), bar_(std::move(bar)), renderer_(std::move(renderer)) {
    row_ = new QHBoxLayout(this);
    const QFontMetrics metrics(smallFont(font()));
    // Must match RenditionTitleButton::sizeHint. With a font height of 14 the title is 18 high,
    // and the margin below becomes 20.25 rounded up, 21, which holds the title and its gap of 2.
    const int titleHeight = metrics.height() + 2 * titleVerticalPadding;
    // Room above the tiles for the floating titles.
    const int top = int(std::ceil(titleHeight * (1 + titleGapFraction)));
    row_->setContentsMargins(int(RenditionBar::horizontalPadding), top, int(RenditionBar::horizontalPadding), 8);
    // The tiles need no spacing, as their fixed size already includes padding on all sides.
    row_->setSpacing(0);
    // The bar follows the pointer over its tiles and titles, which take no moves of their own.
    setMouseTracking(true);
    // Comes last, since it fills row_ and reads bar_.
    rebuild();
}

RenditionBarView::~RenditionBarView() {
    // The popover's callbacks use this bar, so it is closed while the members still exist.
    if (popover_) popover_->close();
}

// Null when the bar has no tile for the platform, as are the three lookups below for theirs. Do
// not keep the pointers: rebuild replaces the widgets.
RenditionTileView* RenditionBarView::platformTile(Platform platform) const {
    const auto found = platformTiles_.find(platform);
    return found == platformTiles_.end() ? nullptr : found->second.tile;
}

RenditionTitleButton* RenditionBarView::platformTitle(Platform platform) const {
    const auto found = platformTiles_.find(platform);
    return found == platformTiles_.end() ? nullptr : found->second.title;
}

RenditionTileView* RenditionBarView::appearanceTile(Appearance appearance) const {
    const auto found = appearanceTiles_.find(appearance);
    return found == appearanceTiles_.end() ? nullptr : found->second.tile;
}

RenditionTitleButton* RenditionBarView::appearanceTitle(Appearance appearance) const {
    const auto found = appearanceTiles_.find(appearance);
    return found == appearanceTiles_.end() ? nullptr : found->second.title;
}

// Replaces all tiles and titles to match what the model offers now. refresh calls it when the
// lists of platforms or appearances differ from those shown.
void RenditionBarView::rebuild() {
    // Hidden at once: until they are deleted, old tiles would still paint.
    for (auto& [platform, tile] : platformTiles_) {
        tile.tile->hide();
        tile.title->hide();
        // Deletion is deferred because a rebuild can start inside this very tile's clicked signal,
        // through refresh.
        tile.tile->deleteLater();
        tile.title->deleteLater();
    }
    for (auto& [appearance, tile] : appearanceTiles_) {
        tile.tile->hide();
        tile.title->hide();
        tile.tile->deleteLater();
        tile.title->deleteLater();
    }
    platformTiles_.clear();
    appearanceTiles_.clear();
    while (QLayoutItem* item = row_->takeAt(0)) delete item;

    // Remembered so that refresh can tell whether the tiles on show still fit the model.
    shownPlatforms_ = bar_->platforms();
    shownAppearances_ = bar_->appearances();
    const double side = bar_->iconSize(), padding = bar_->iconPadding();
    // With both groups shown, the stretches before, between and after them share the free width
    // equally. With the appearances alone, the two outer ones centre the group.
    row_->addStretch(1);
    if (bar_->showsPlatformTiles()) {
        for (const Platform platform : shownPlatforms_) {
            auto* tile = new RenditionTileView(side, padding, renderer_, this);
            auto* title = new RenditionTitleButton(this);
            tile->setObjectName(QStringLiteral("platformTile"));
            // Set once here, whereas the appearance titles are set in updateTiles and follow the
            // model's state.
            title->setText(QString::fromStdString(bar_->platformTitle(platform)));
            connect(tile, &QAbstractButton::clicked, this, [this, platform] {
                bar_->clickPlatformTile(platform);
                refresh();
            });
            connect(title, &QAbstractButton::clicked, this, [this, platform] {
                bar_->clickPlatformTitle(platform);
                refresh();
            });
            // The tile joins the layout but its title does not, so a long title cannot push the
            // tiles apart.
            row_->addWidget(tile, 0, Qt::AlignVCenter);
            platformTiles_[platform] = {tile, title};
        }
        row_->addSpacing(int(RenditionBar::platformsToAppearancesSpacing));
        row_->addStretch(1);
    }
    if (bar_->showsAppearanceTiles()) {
        for (const Appearance appearance : shownAppearances_) {
            auto* tile = new RenditionTileView(side, padding, renderer_, this);
            auto* title = new RenditionTitleButton(this);
            tile->setObjectName(QStringLiteral("appearanceTile"));
            connect(tile, &QAbstractButton::clicked, this, [this, appearance] {
                bar_->clickAppearanceTile(appearance);
                refresh();
                // Comes after refresh, which may rebuild the tiles: the popover has to be anchored
                // to the current one.
                presentPopoverIfAsked();
            });
            connect(title, &QAbstractButton::clicked, this, [this, appearance] {
                bar_->clickAppearanceTitle(appearance);
                refresh();
                presentPopoverIfAsked();
            });
            row_->addWidget(tile, 0, Qt::AlignVCenter);
            appearanceTiles_[appearance] = {tile, title};
        }
    }
    row_->addStretch(1);
    // New tiles have no configuration and paint nothing until this gives them one.
    updateTiles();
}

// The model takes in the change first, so the comparison sees its new lists. Both branches end in
// updateTiles.
void RenditionBarView::refresh() {
    bar_->configurationChanged();
    if (bar_->platforms() != shownPlatforms_ || bar_->appearances() != shownAppearances_) {
        rebuild();
    } else {
        updateTiles();
    }
    updatePopover();
}

void RenditionBarView::documentDidChange() {
    refresh();
    // Forces a redraw even if refresh found the same composition object and configuration, as the
    // contents may have changed.
    compositionDidChange();
}

void RenditionBarView::compositionWillChange() {
    for (auto& [platform, tile] : platformTiles_) tile.tile->compositionWillChange();
    for (auto& [appearance, tile] : appearanceTiles_) tile.tile->compositionWillChange();
}

void RenditionBarView::compositionDidChange(DrawingRuns::Hold run) {
    // The run is copied to each tile, so the tiles release their holds independently.
    for (auto& [platform, tile] : platformTiles_) tile.tile->compositionDidChange(run);
    for (auto& [appearance, tile] : appearanceTiles_) tile.tile->compositionDidChange(run);
}

QRadioButton* RenditionBarView::lightButton() const { return light_; }
QRadioButton* RenditionBarView::darkButton() const { return dark_; }
QCheckBox* RenditionBarView::tintedSwitch() const { return tinted_; }
ColorSliderView* RenditionBarView::spectrumSlider() const { return spectrum_; }
// Fetch this pointer anew after a change: updatePopover replaces the slider when the spectrum
// position moves.
ColorSliderView* RenditionBarView::strengthSlider() const { return strength_; }

bool RenditionBarView::isDrawing() const {
    const auto drawing = [](const auto& tiles) {
        return std::any_of(tiles.begin(), tiles.end(),
                           [](const auto& entry) { return entry.second.tile->isDrawing(); });
    };
    return drawing(platformTiles_) || drawing(appearanceTiles_);
}

// Brings previews, texts and opacities in line with the model. Platform tiles go first, because
// the search for twins compares against their new configurations.
void RenditionBarView::updateTiles() {
    const double scale = devicePixelRatioF();
    for (auto& [platform, tile] : platformTiles_) {
        tile.tile->setPreview(bar_->composition(), bar_->platformTileConfiguration(platform, scale));
        tile.title->setOpacity(bar_->platformTitleOpacity(platform));
    }
    for (auto& [appearance, tile] : appearanceTiles_) {
        tile.tile->setPreview(bar_->composition(), bar_->appearanceTileConfiguration(appearance, scale));
        tile.title->setText(QString::fromStdString(bar_->appearanceTitle(appearance)));
        tile.title->setOpacity(bar_->appearanceTitleOpacity(appearance));
        // The window's own platform and appearance show the same picture in two tiles: drawn once.
        RenditionTileView* twin = nullptr;
        // Must follow setPreview on the appearance tile, whose configuration it compares.
        for (const auto& [platform, shown] : platformTiles_) {
            if (shown.tile->previewConfiguration() == tile.tile->previewConfiguration()) twin = shown.tile;
        }
        // Passing null when nothing matches also undoes a twin from an earlier update.
        tile.tile->setTwin(twin);
    }
    // The texts may have changed, and with them the widths of the titles.
    placeTitles();
}

void RenditionBarView::placeTitles() {
    // The layout places the tiles; the titles float over them, free to be wider.
    row_->activate();
    const auto place = [](const Tile& tile) {
        const QSize size = tile.title->sizeHint();
        const QRect frame = tile.tile->geometry();
        const int gap = int(std::round(size.height() * titleGapFraction));
        // The 1 makes up for QRect::center rounding down. A tile at x 100, 68 wide, has its centre
        // at 133, so a title 60 wide starts at 104 and leaves 4 on both sides. With the tile's top
        // at 30, height 18 and gap 2, the title's top is 10.
        tile.title->setGeometry(frame.center().x() - size.width() / 2 + 1, frame.top() - gap - size.height(),
                                size.width(), size.height());
        // A title wider than its tile reaches over the neighbours, which must not cover it.
        tile.title->raise();
    };
    for (const auto& [platform, tile] : platformTiles_) place(tile);
    for (const auto& [appearance, tile] : appearanceTiles_) place(tile);
}

std::optional<RenditionBarView::HoverRegion> RenditionBarView::hoverRegionAt(QPoint point) const {
    // A tile with its title, reaching a little above and below without taking room.
    const auto contains = [&](const Tile& tile) {
        const QRect area = tile.tile->geometry().united(tile.title->geometry());
        const int outset = int(RenditionBar::hoverOutset);
        // Takes its height from tile and title together but its width from the tile alone.
        // Otherwise wide titles would make neighbouring regions overlap.
        return QRect(tile.tile->x(), area.top() - outset, tile.tile->width(), area.height() + 2 * outset)
            .contains(point);
    };
    for (const auto& [platform, tile] : platformTiles_)
        if (contains(tile)) return HoverRegion{platform};
    for (const auto& [appearance, tile] : appearanceTiles_)
        if (contains(tile)) return HoverRegion{appearance};
    return std::nullopt;
}

// Turns pointer positions into enter and leave calls on the model; an empty point means the
// pointer has left the bar.
void RenditionBarView::pointerMoved(std::optional<QPoint> point) {
    const auto region = point ? hoverRegionAt(*point) : std::nullopt;
    // Moves within one region end here, so the model hears of a change once and the tiles are not
    // updated for every move.
    if (region == hovered_) return;
    // Leaving first, so a target set by entering the next tile stays.
    const auto tell = [this](const HoverRegion& r, bool inside) {
        if (const auto* platform = std::get_if<Platform>(&r)) bar_->platformHoverChanged(*platform, inside);
        if (const auto* appearance = std::get_if<Appearance>(&r)) bar_->appearanceHoverChanged(*appearance, inside);
    };
    if (hovered_) tell(*hovered_, false);
    hovered_ = region;
    if (hovered_) tell(*hovered_, true);
    // The opacities of the titles are read again after the hover change.
    updateTiles();
}

void RenditionBarView::mouseMoveEvent(QMouseEvent* event) {
    pointerMoved(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void RenditionBarView::leaveEvent(QEvent* event) {
    pointerMoved(std::nullopt);
    QWidget::leaveEvent(event);
}

void RenditionBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The titles are not in the layout, so they have to be moved after it.
    placeTitles();
}

void RenditionBarView::presentPopoverIfAsked() {
    // A second click while the popover is open must not build another one.
    if (!bar_->showsTintedOptionsPopover() || popover_) return;
    RenditionTileView* anchor = appearanceTile(Appearance::tinted);
    if (!anchor) return;

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("tintedOptions"));
    content->setMinimumWidth(int(RenditionBar::popoverMinimumWidth));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(RenditionBar::popoverRowSpacing));
    // Label on the left, controls on the right. The fixed spacing keeps a minimum gap when the
    // stretch has no room to grow.
    const auto labelledRow = [&](const QString& label, std::initializer_list<QWidget*> controls) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(label, content));
        row->addStretch(1);
        row->addSpacing(int(RenditionBar::popoverLabelSpacing));
        for (QWidget* control : controls) row->addWidget(control);
        column->addLayout(row);
    };
    // The bar's bindings write the configuration; the view shows the result.
    const auto refreshing = [this]<typename T>(dk::Binding<T> binding) {
        // Wraps a binding of the model: reading passes straight through, writing stores the value
        // and then refreshes, in that order, so that tiles and popover see the new value.
        return dk::Binding<T>([binding] { return binding.value(); },
                              [binding, this](T value) {
                                  binding.setValue(std::move(value));
                                  refresh();
                              });
    };
    light_ = new QRadioButton(QStringLiteral("Light"), content);
    dark_ = new QRadioButton(QStringLiteral("Dark"), content);
    auto* lightness = new QButtonGroup(content);
    lightness->addButton(light_);
    lightness->addButton(dark_);
    const auto isLight = refreshing(bar_->isLight());
    // Connected to clicked, which setChecked does not emit, so updatePopover can set the buttons
    // without writing back to the model.
    connect(light_, &QRadioButton::clicked, content, [isLight] { isLight.setValue(true); });
    connect(dark_, &QRadioButton::clicked, content, [isLight] { isLight.setValue(false); });
    labelledRow(QStringLiteral("Appearance"), {light_, dark_});

    tinted_ = new QCheckBox(content);
    tinted_->setObjectName(QStringLiteral("tintedSwitch"));
    const auto isTinted = refreshing(bar_->isTintedRendition());
    connect(tinted_, &QCheckBox::clicked, content, [isTinted](bool on) { isTinted.setValue(on); });
    labelledRow(QStringLiteral("Tinted"), {tinted_});

    spectrum_ = new ColorSliderView(refreshing(bar_->spectrumPosition()),
                                    evenlySpaced(RenditionBar::spectrumGradient()), content);
    spectrum_->setObjectName(QStringLiteral("spectrumSlider"));
    column->addWidget(spectrum_);
    // Kept as a member because updatePopover needs the same binding for the replacement slider.
    strengthBinding_ = refreshing(bar_->strength());
    // Records the position this gradient belongs to, so the updatePopover call below does not
    // replace the slider at once.
    strengthGradientPosition_ = bar_->renderingConfiguration().value().tintSpectrumPosition;
    strength_ = new ColorSliderView(*strengthBinding_, evenlySpaced(bar_->strengthGradient()), content);
    strength_->setObjectName(QStringLiteral("strengthSlider"));
    column->addWidget(strength_);

    // On closing, the model's flag is cleared too; left set, it would make the next click on an
    // appearance open the popover again.
    popover_ = new PopoverFrame(anchor, content, [this] {
        bar_->setShowsTintedOptionsPopover(false);
        updateTiles();
    });
    // Sets the buttons to the model's state before the popover appears.
    updatePopover();
    popover_->present(PopoverFrame::Edge::top);
    updateTiles();
}

void RenditionBarView::updatePopover() {
    if (!popover_) return;
    const Rendition rendition = bar_->renderingConfiguration().value().unvalidatedRendition;
    // In an exclusive group the checked button cannot be unchecked directly, so that call has no
    // effect; checking the other button is what switches the pair.
    light_->setChecked(rendition.isLight());
    dark_->setChecked(!rendition.isLight());
    tinted_->setChecked(isTinted(rendition));
    spectrum_->update();
    strength_->update();
    // The strength runs towards white from the tint chosen on the spectrum: a
    // new spectrum position gives the strength slider a new gradient.
    const double position = bar_->renderingConfiguration().value().tintSpectrumPosition;
    // An exact comparison is enough, since the stored value is a plain copy. It spares a new
    // slider on refreshes that leave the position alone.
    if (position == strengthGradientPosition_) return;
    strengthGradientPosition_ = position;
    // The cast holds because presentPopoverIfAsked gives the content widget a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(strength_->parentWidget()->layout());
    auto* replacement =
        new ColorSliderView(*strengthBinding_, evenlySpaced(bar_->strengthGradient()), strength_->parentWidget());
    replacement->setObjectName(QStringLiteral("strengthSlider"));
    // Puts the new slider in the old one's place in the column. The old one is then hidden,
    // because it remains a child of the content until its deferred deletion.
    column->replaceWidget(strength_, replacement);
    strength_->hide();
    strength_->deleteLater();
    strength_ = replacement;
}

} // namespace facetry
