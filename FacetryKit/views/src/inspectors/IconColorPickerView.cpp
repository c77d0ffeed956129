/*
 * Shows a colour well beside a button that opens a popover of swatches, and ties both to the
 * application's shared colour panel. The picker object holds the state: the widgets hand it
 * clicks, focus changes and swatch choices, then repaint from what it reports. The popover follows
 * a flag in the picker, so after calls that may clear that flag syncPopover() closes the frame. A
 * dismissal by the user travels the other way, from the frame's callback into the flag, and
 * closingPopover_ tells the two directions apart.
 */
#include <FacetryKitViews/IconColorPickerView.h>

#include <FacetryKitViews/BackgroundChooserView.h>
#include <FacetryKitViews/ColorControlViews.h>

#include <FacetryKit/ColorControls.h>
#include <FacetryKit/RecentColors.h>

#include <DKInterface/DKColorPanel.h>
#include <DKInterface/DKQtConversions.h>
#include <DKInterface/DKSymbolImages.h>

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace facetry {

namespace {

// The application's shared colour panel as the picker drives it. The panel is
// a widget, so it is made on first use, once the application exists.
class SharedColorPanel final : public ColorPanelPort {
public:
    // The receiver goes first, so a change made to the panel while it is being set up is not
    // passed on as a choice. Colours flow again only after connectToIntermediary().
    void prepare(bool showsOpacity) override {
        auto& panel = DKColorPanel::shared();
        panel.clearReceiver();
        panel.setShowsAlpha(showsOpacity);
    }
    void setColor(const GXColor& color) override { DKColorPanel::shared().setColor(color); }
    void connectToIntermediary() override {
        DKColorPanel::shared().setReceiver(
            [](const GXColor& color) { ColorPanelTarget::WeakTargetIntermediary::shared().colorChanged(color); });
    }
    void orderFront() override { DKColorPanel::shared().show(); }
};

const bool panelInstalled = [] {
    setSharedColorPanelPort(std::make_shared<SharedColorPanel>());
    return true;
}();

QColor displayColor(const IconColor& color) { return DKQColorFromGXColor(color.gxColor()).value_or(QColor(Qt::white)); }

} // namespace

IconColorWellView::IconColorWellView(IconColorPicker& picker, QWidget* parent) : QWidget(parent), picker_(picker) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize IconColorWellView::sizeHint() const {
    // The 6 extra pixels are 3 on each side, matching the (3, 3) origin at which paintEvent()
    // draws the well.
    const auto& metrics = IconColorPickerMetrics::current();
    // Room for the focus ring around the well.
    return {int(metrics.wellWidth) + 6, int(metrics.wellHeight) + 6};
}

void IconColorWellView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& metrics = IconColorPickerMetrics::current();
    const QRectF well(3, 3, metrics.wellWidth, metrics.wellHeight);
    const auto displayed = picker_.displayedColor();
    QPainterPath outline;
    outline.addRoundedRect(well, metrics.wellCornerRadius, metrics.wellCornerRadius);
    // The clip to the rounded outline holds only for the fills and the diagonal. It must be lifted
    // before the focus ring, which lies outside the outline and would be cut away.
    painter.save();
    painter.setClipPath(outline);
    const auto layers =
        ColorChipLayers::forColor(displayed ? std::optional<GXColor>(displayed->gxColor()) : std::nullopt);
    // Painted from the bottom up: a translucent colour lets the base and the black and white
    // backdrop show through, so the colour fill must follow both.
    painter.fillRect(well, palette().base());
    if (layers.transparencyBackdrop) {
        drawDoubleHalfRectangle(painter, well, Qt::black, Qt::white);
    }
    painter.fillRect(well, displayed ? displayColor(*displayed) : QColor(Qt::white));
    if (layers.missingColorDiagonal) {
        painter.setPen(QPen(Qt::red, 1.5));
        painter.drawLine(well.topRight(), well.bottomLeft());
    }
    painter.restore();
    painter.setPen(QPen(palette().mid().color(), 0.5));
    painter.drawPath(outline);
    if (const auto& label = picker_.overlayLabel()) {
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(IconColorPicker::overlayTextIsWhite(displayed) ? QColor(Qt::white) : QColor(Qt::gray));
        painter.drawText(well, Qt::AlignCenter, QString::fromStdString(*label));
    }
    // Both conditions matter. When the focus goes to the popover the picker still counts as
    // focused, but the well itself does not, and the ring is left out.
    if (picker_.isFocused() && hasFocus()) {
        QPainterPath ring;
        // The path runs 2 pixels outside the well and the pen is 2 wide, so the ring covers 1 to 3
        // pixels beyond the well and just fills the margin kept by sizeHint().
        ring.addRoundedRect(well.adjusted(-2, -2, 2, 2), metrics.wellCornerRadius + 2, metrics.wellCornerRadius + 2);
        painter.setPen(QPen(accentColor(), 2));
        painter.drawPath(ring);
    }
}

void IconColorWellView::mousePressEvent(QMouseEvent*) {
    setFocus(Qt::MouseFocusReason);
    // Qt sends no focus-in event to a widget that already has the focus, so the flag is set here
    // as well, before the picker handles the click.
    picker_.setFocused(true);
    picker_.wellClicked();
    update();
}

void IconColorWellView::focusInEvent(QFocusEvent*) {
    picker_.setFocused(true);
    update();
}

void IconColorWellView::focusOutEvent(QFocusEvent* event) {
    // The popover taking focus from its own well keeps the panel connected.
    if (event->reason() == Qt::PopupFocusReason) return;
    picker_.setFocused(false);
    update();
}

IconColorPickerView::IconColorPickerView(const QString& label, std::unique_ptr<IconColorPicker> picker, QWidget* parent)
    : QWidget(parent), picker_(std::move(picker)) {
    const auto& metrics = IconColorPickerMetrics::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (!label.isEmpty()) {
        label_ = new QLabel(label, this);
        row->addWidget(label_);
        row->addStretch();
    }
    row->addSpacing(4);
    well_ = new IconColorWellView(*picker_, this);
    row->addWidget(well_);
    indicator_ = new QToolButton(this);
    indicator_->setAutoRaise(true);
    indicator_->setFixedWidth(int(metrics.indicatorWidth));
    DKSymbolConfiguration symbol;
    symbol.pointSize = 10;
    symbol.pixelRatio = devicePixelRatioF();
    if (auto chevron = DKSymbolImages::pixmap("chevron.down", symbol)) indicator_->setIcon(QIcon(*chevron));
    indicator_->setAccessibleName(QStringLiteral("Colors"));
    connect(indicator_, &QToolButton::clicked, this, [this] { openPopover(); });
    row->addWidget(indicator_);
    row->addSpacing(int(metrics.trailingSpace));
}

IconColorPickerView::~IconColorPickerView() {
    // Deleted here, while picker_ and well_ still exist for the frame's callback. The raised flag
    // keeps that callback from writing to the picker during teardown.
    if (popover_) {
        closingPopover_ = true;
        delete popover_;
    }
}

void IconColorPickerView::refresh() {
    well_->update();
    syncPopover();
}

void IconColorPickerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // With the popover open the picker is still in use, so it is not told that it disappeared.
    if (!popover_) picker_->disappeared();
}

void IconColorPickerView::openPopover() {
    // The picker is told first: syncPopover() closes a popover whose flag is not set, so the flag
    // has to be up before any refresh.
    picker_->openQuickChoicePopover();
    well_->update();
    if (popover_) return;
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setSpacing(12);
    const auto grid = [&](const char* title, const std::vector<IconColor>& colors,
                          dk::Binding<std::optional<int>> selection) {
        auto* section = new QVBoxLayout();
        section->setSpacing(4);
        auto* heading = new QLabel(QString::fromUtf8(title), content);
        heading->setForegroundRole(QPalette::PlaceholderText);
        section->addWidget(heading);
        // onChange() adds a refresh() to each write of the selection, so a chosen swatch shows in
        // the well at once and the popover follows the flag.
        auto* view = new ColorPickerGridView(colors, selection.onChange([this](auto&, auto&) { refresh(); }),
                                             IconColorPicker::gridColumnCount, IconColorPicker::gridSpacing, content);
        section->addWidget(view);
        column->addLayout(section);
        return view;
    };
    standardGrid_ =
        grid(IconColorPicker::standardTitle, IconColorPicker::standardColors(), picker_->fixedColorSelection());
    recentGrid_ = grid(IconColorPicker::recentTitle, picker_->recentColors(), picker_->recentColorSelection());
    if (const auto& clear = picker_->clearAction()) {
        clearButton_ = new QPushButton(QString::fromStdString(clear->label), content);
        clearButton_->setEnabled(clear->enabled);
        connect(clearButton_, &QPushButton::clicked, this, [this] {
            picker_->pressClearAction();
            syncPopover();
        });
        column->addWidget(clearButton_);
    }
    showColorsButton_ = new QPushButton(QString::fromUtf8(IconColorPicker::showColorsTitle), content);
    connect(showColorsButton_, &QPushButton::clicked, this, [this] {
        picker_->pressShowColors();
        syncPopover();
    });
    column->addWidget(showColorsButton_);
    popover_ = new PopoverFrame(indicator_, content, [this] {
        // Dismissed by the user: the picker hears it through its popover flag.
        if (!closingPopover_) picker_->quickChoicePopoverBinding().setValue(false);
        well_->update();
    });
    popover_->present(PopoverFrame::Edge::bottom);
}

void IconColorPickerView::syncPopover() {
    // The buttons close the popover by clearing the flag directly.
    if (popover_ && !picker_->showsQuickChoicePopover()) {
        // The guard is up only while close() runs, so the frame's callback does not write the flag
        // again. Clearing popover_ lets openPopover() build a new frame next time.
        closingPopover_ = true;
        popover_->close();
        popover_ = nullptr;
        closingPopover_ = false;
    }
    if (popover_) {
        if (standardGrid_) standardGrid_->update();
        if (recentGrid_) recentGrid_->update();
        // A swatch may have changed what the clear action can do (an automatic
        // gradient's start colour chosen makes the gradient linear).
        if (clearButton_ && picker_->clearAction()) clearButton_->setEnabled(picker_->clearAction()->enabled);
    }
    well_->update();
}

} // namespace facetry
