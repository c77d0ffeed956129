/*
 * Builds two toolbar controls: a light angle shown as a dial with a text that can be scrubbed, and
 * a grid toggle with a menu of grid styles. Both keep their values behind bindings or an item: a
 * user's change is written there first, and refresh() then reads it back into the child widgets.
 * Glyphs and menu pictures are drawn from named image resources at the screen's scale. Each
 * constructor makes its children before its first refresh(), which uses them unchecked.
 */
#include <FacetryKitViews/ToolbarControlViews.h>

#include <FacetryKitViews/ColorControlViews.h>
#include <FacetryKitViews/ScrubModifier.h>

#include <FacetryKit/ImageResources.h>

#include <DKInterface/DKQtConversions.h>

#include <QAbstractButton>
#include <QActionGroup>
#include <QFontDatabase>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <cmath>

namespace facetry {

namespace {

// Gives a null image when the name is unknown or the resource yields no picture, and painting a
// null image draws nothing. The pixel ratio set on the result makes its size count in points, so
// callers can lay it out by `side` whatever the scale.
QImage resourceImage(std::string_view name, double side, double scale, const QColor& color) {
    const ImageResource* resource = ImageResource::named(name);
    if (!resource) return {};
    const auto image = resource->image({side, side}, scale, DKGXColorFromQColor(color));
    if (!image) return {};
    QImage result = DKQImageForDisplay(*image);
    result.setDevicePixelRatio(scale);
    return result;
}

// The grid toggle: the grid glyph, white on an accent disc while the grid shows.
class GridToggle : public QAbstractButton {
public:
    explicit GridToggle(QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        // A click on the toggle leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(int(AppIconGridToolbarItem::toggleSide), int(AppIconGridToolbarItem::toggleSide));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(accentColor());
            painter.drawEllipse(bounds);
        }
        const QColor glyph = isChecked() ? QColor(Qt::white) : palette().color(QPalette::WindowText);
        // The large image scale: the glyph fills most of the disc.
        const double side = 20;
        painter.drawImage(QRectF(bounds.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                          drawnGlyph(side, devicePixelRatioF(), glyph));
    }

private:
    // The toggle lies over the canvas and is painted again with it on every edit:
    // the glyph is drawn from its resource only when its look changes.
    const QImage& drawnGlyph(double side, double scale, const QColor& color) {
        // The side is not part of the cache key: the one caller passes a constant 20, and a side
        // that varies would have to be compared here too. While the resource gives no image,
        // glyph_ stays null and the lookup is repeated on each paint.
        if (glyph_.isNull() || glyphScale_ != scale || glyphColor_ != color) {
            glyph_ = resourceImage("icon.grid", side, scale, color);
            glyphScale_ = scale;
            glyphColor_ = color;
        }
        return glyph_;
    }

    QImage glyph_;
    double glyphScale_ = 0;
    QColor glyphColor_;
};

} // namespace

// Draws the content twice: first blended with what lies beneath in overlay mode, then plainly over
// it at a share of 1 - level. With level 0.25 and a painter opacity of 0.8, the overlay pass runs
// at 0.8 and the plain one at 0.6. A level of 1 leaves the overlay alone. Save and restore give
// the caller back its own mode and opacity.
void drawWithVibrancy(QPainter& painter, const QRectF& target, const QImage& content, double level) {
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Overlay);
    painter.drawImage(target, content);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(painter.opacity() * (1 - level));
    painter.drawImage(target, content);
    painter.restore();
}

namespace {

// Every write through the dial or the text shows at once in both.
dk::Binding<double> refreshingDialAngle(dk::Binding<double> lightAngleDegrees, LightAngleControlView* view) {
    const auto stored = LightAngleControl::dialAngle(std::move(lightAngleDegrees));
    // The setter holds the view as a bare pointer, so this binding must not be written after the
    // view is gone, nor before its constructor has made the dial and the label that refresh()
    // uses.
    return {[stored] { return stored.value(); },
            [stored, view](double angle) {
                // Stored first, because refresh() reads the value back through the binding to set
                // the text.
                stored.setValue(angle);
                view->refresh();
            }};
}

} // namespace

LightAngleControlView::LightAngleControlView(dk::Binding<double> lightAngleDegrees, QWidget* parent)
    : QWidget(parent), dialAngle_(refreshingDialAngle(std::move(lightAngleDegrees), this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->setAlignment(Qt::AlignVCenter);
    dial_ = new CircularSliderView({dialAngle_}, LightAngleControl::dialRadius(), LightAngleControl::knobRadius, this);
    dial_->setObjectName(QStringLiteral("lightAngleDial"));
    row->addWidget(dial_, 0, Qt::AlignVCenter);

    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("lightAngleText"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(QLabel().font().pointSizeF());
    text_->setFont(font);
    text_->setAlignment(Qt::AlignCenter);
    // The widest value sets the width, so the control keeps it as the angle changes.
    const int widest = text_->fontMetrics().horizontalAdvance(QString::fromUtf8(LightAngleControl::widestText));
    text_->setFixedWidth(widest + int(2 * LightAngleControl::textPaddingSides));
    // The offset is added above and taken away below, which moves the text down without changing
    // the label's height: paddings of 4 and 4 with an offset of 1 would become 5 and 3.
    text_->setContentsMargins(0, int(LightAngleControl::textPaddingTop + LightAngleControl::textOffsetY), 0,
                              int(LightAngleControl::textPaddingBottom - LightAngleControl::textOffsetY));
    row->addWidget(text_, 0, Qt::AlignVCenter);
    // Scrubbing never takes the keyboard: the arrow keys stay with the window.
    scrub_ = new ScrubModifier(text_, LightAngleControl::textDegrees(dialAngle_), LightAngleControl::scrubScale,
                               nullptr, [this] { refresh(); });
    refresh();
}

// Reads the angle and writes nothing back, so the binding's setter can call it without starting a
// loop.
void LightAngleControlView::refresh() {
    text_->setText(QString::fromStdString(LightAngleControl::text(LightAngleControl::textAngle(dialAngle_).value())));
    dial_->update();
}

QImage AppIconGridToolbarItemView::stylePicture(AppIconGridStyle style, const QColor& accent, double scale) {
    const double side = 40;
    // Rounded up so that a fractional scale still covers the whole side: 40 points at 1.33 make
    // 53.2, hence 54 pixels. The ratio set below lets the rest of the drawing count in points.
    QImage picture(QSize(int(std::ceil(side * scale)), int(std::ceil(side * scale))),
                   QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, side, side);
    const double radius = AppIconGridToolbarItem::pictureCornerRadius;
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    // The accent's alpha is dropped, so a translucent accent does not make the picture's
    // background see-through. If the colour cannot be converted, a fixed blue stands in for it.
    const QColor opaqueAccent = QColor::fromRgbF(accent.redF(), accent.greenF(), accent.blueF(), 1);
    const auto background = DKQColorFromGXColor(AppIconGridToolbarItem::pictureBackground(
        DKGXColorFromQColor(opaqueAccent).value_or(GXColor::sRGB(0, 0.48, 1, 1))));
    painter.fillPath(shape, background.value_or(QColor(Qt::white)));
    // The grid is a square image, and the clip keeps its corners inside the rounded shape.
    painter.setClipPath(shape);
    const QColor gridColor = DKQColorFromGXColor(AppIconGridToolbarItem::pictureGridColor(style)).value_or(Qt::black);
    const QImage grid = resourceImage("toolbar-grid-large", side, scale, gridColor);
    // drawWithVibrancy() multiplies its own share into this opacity, so both of its passes are
    // dimmed by it. It goes back to 1 for the outline.
    painter.setOpacity(AppIconGridToolbarItem::pictureGridOpacity);
    drawWithVibrancy(painter, bounds, grid, AppIconGridToolbarItem::pictureVibrancy);
    painter.setOpacity(1);
    painter.setClipping(false);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    // A pen of 1 point is centred on its path. Moved in by half a point, the path runs from 0.5 to
    // 39.5 and the line covers 0 to 40, entirely within the picture; the radius shrinks by the
    // same half.
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    return picture;
}

AppIconGridToolbarItemView::AppIconGridToolbarItemView(AppIconGridToolbarItem item, QWidget* parent)
    : QWidget(parent), item_(std::move(item)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(AppIconGridToolbarItem::horizontalPadding), 0,
                            int(AppIconGridToolbarItem::horizontalPadding), 0);
    row->setSpacing(int(AppIconGridToolbarItem::spacing));

    toggle_ = new GridToggle(this);
    toggle_->setObjectName(QStringLiteral("gridToggle"));
    toggle_->setToolTip(QStringLiteral("Show or hide grid"));
    // Qt has already flipped the button's own check mark when this signal comes. The refresh sets
    // it again from the item, which holds the real state, and setChecked() does not emit
    // clicked(), so nothing loops.
    connect(toggle_, &QAbstractButton::clicked, this, [this] {
        item_.toggle();
        refresh();
    });
    row->addWidget(toggle_, 0, Qt::AlignVCenter);

    divider_ = new QFrame(this);
    divider_->setObjectName(QStringLiteral("gridDivider"));
    divider_->setFrameShape(QFrame::VLine);
    divider_->setFixedHeight(int(AppIconGridToolbarItem::dividerHeight));
    // Hidden by transparency, so its room stays.
    divider_->setGraphicsEffect(new QGraphicsOpacityEffect(divider_));
    row->addWidget(divider_, 0, Qt::AlignVCenter);

    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("gridStyleMenu"));
    menuButton_->setAutoRaise(true);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setFixedHeight(int(AppIconGridToolbarItem::menuHeight));
    menu_ = new QMenu(menuButton_);
    auto* group = new QActionGroup(menu_);
    for (const AppIconGridStyle style : AppIconGridToolbarItem::allStyles()) {
        QAction* action = menu_->addAction(QString::fromStdString(AppIconGridToolbarItem::title(style)));
        action->setCheckable(true);
        // The style travels with the action as an integer; the menu's opening and refresh() both
        // turn it back into a style to find the picture and the check mark.
        action->setData(int(style));
        action->setActionGroup(group);
        connect(action, &QAction::triggered, this, [this, style] {
            item_.styleSelection().setValue(style);
            refresh();
        });
    }
    // The pictures follow the accent colour and the screen, so they are drawn as the menu opens.
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : menu_->actions()) {
            const auto style = AppIconGridStyle(action->data().toInt());
            action->setIcon(QIcon(QPixmap::fromImage(stylePicture(style, accentColor(), devicePixelRatioF()))));
        }
    });
    menuButton_->setMenu(menu_);
    QPalette palette = menuButton_->palette();
    palette.setColor(QPalette::ButtonText, accentColor());
    menuButton_->setPalette(palette);
    row->addWidget(menuButton_, 0, Qt::AlignVCenter);
    refresh();
}

void AppIconGridToolbarItemView::refresh() {
    toggle_->setChecked(item_.showGrid.value());
    // The cast relies on the opacity effect that the constructor gave the divider; putting another
    // kind of effect on it means changing this line too.
    static_cast<QGraphicsOpacityEffect*>(divider_->graphicsEffect())->setOpacity(item_.dividerOpacity());
    const AppIconGridStyle style = item_.gridStyle.value();
    for (QAction* action : menu_->actions()) action->setChecked(AppIconGridStyle(action->data().toInt()) == style);
    toggle_->update();
}

} // namespace facetry
