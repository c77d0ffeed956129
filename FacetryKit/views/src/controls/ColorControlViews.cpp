/*
 * Paints the colour controls and turns pointer positions into values. The two sliders keep no
 * value of their own: they read their bindings while painting, write to them from the mouse
 * handlers and then schedule a repaint. Drawing and pointer handling share the same geometry
 * helpers, so the knob and the pointer are measured alike. The chip, the popover indicator and the
 * checkerboard hold plain state, and their setters schedule the repaint. The free drawing
 * functions leave saving and restoring the painter to the caller.
 */
#include <FacetryKitViews/ColorControlViews.h>

#include <DKInterface/DKQtConversions.h>
#include <DKInterface/DKSymbolImages.h>
#include <DKInterface/DKSystemSettings.h>

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <numbers>

namespace facetry {

namespace {

QPolygonF polygon(const std::vector<GXPoint>& points) {
    QPolygonF result;
    for (const auto& point : points) result << QPointF(point.x, point.y);
    return result;
}

// Mixes each channel linearly, alpha included: red from 0.2 to 0.6 at t = 0.25 gives 0.3. The
// value t is not clamped, so callers keep it between 0 and 1.
QColor interpolate(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

// The fixed blue is used when the system's accent colour cannot be converted.
QColor accentColor() { return DKQColorFromGXColor(DKSystemSettings::accentColor()).value_or(QColor(0, 122, 255)); }

void drawCheckerboard(QPainter& painter, const Checkerboard& board, const QRectF& rect) {
    // The background covers the whole rectangle first, so only the filled cells need painting
    // after it.
    painter.fillRect(rect, DKQColorFromGXColor(board.backgroundColor()).value_or(QColor(Qt::gray)));
    const auto grid = board.grid({rect.width(), rect.height()});
    const QColor square = DKQColorFromGXColor(board.squareColor()).value_or(QColor(Qt::lightGray));
    for (const auto& cell : Checkerboard::filledCells(grid, {rect.x(), rect.y(), rect.width(), rect.height()}))
        painter.fillRect(QRectF(cell.origin.x, cell.origin.y, cell.size.width, cell.size.height), square);
}

// No pen is set, so the diagonal where the halves meet gets no outline. The painter is left
// without a pen and with the lower brush; a caller that needs its own must save and restore them.
void drawDoubleHalfRectangle(QPainter& painter, const QRectF& rect, const QColor& upper, const QColor& lower) {
    const GXRect r(rect.x(), rect.y(), rect.width(), rect.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(upper);
    painter.drawPolygon(polygon(DoubleHalfRectangle::halfTriangle(DoubleHalfRectangle::WhichHalf::upper, r)));
    painter.setBrush(lower);
    painter.drawPolygon(polygon(DoubleHalfRectangle::halfTriangle(DoubleHalfRectangle::WhichHalf::lower, r)));
}

ColorSliderView::ColorSliderView(dk::Binding<std::optional<double>> value, QGradientStops gradient, QWidget* parent)
    : QWidget(parent), value_(std::move(value)), gradient_(std::move(gradient)) {
    setFixedHeight(int(ColorSliderGeometry::height));
    setMinimumWidth(int(ColorSliderGeometry::knobDiameter * 2));
}

QColor ColorSliderView::colorAt(double position) const {
    if (gradient_.isEmpty()) return Qt::transparent;
    if (position <= gradient_.front().first) return gradient_.front().second;
    for (qsizetype i = 1; i < gradient_.size(); ++i) {
        const auto& [end, endColor] = gradient_[i];
        if (position <= end) {
            const auto& [start, startColor] = gradient_[i - 1];
            return interpolate(startColor, endColor, end > start ? (position - start) / (end - start) : 1);
        }
    }
    return gradient_.back().second;
}

void ColorSliderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(track, ColorSliderGeometry::cornerRadius, ColorSliderGeometry::cornerRadius);
    QLinearGradient fill(track.topLeft(), track.topRight());
    fill.setStops(gradient_);
    painter.fillPath(shape, fill);
    QColor border = palette().color(QPalette::PlaceholderText);
    border.setAlphaF(0.5);
    painter.setPen(QPen(border, 1));
    // Half a point of inset keeps the one-point border inside the widget, where its outer half
    // would otherwise be cut off. The radius shrinks by the same half point to stay parallel to
    // the track.
    painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), ColorSliderGeometry::cornerRadius - 0.5,
                            ColorSliderGeometry::cornerRadius - 0.5);
    // A disabled slider is veiled in grey and shows no knob, whatever its value.
    if (!isEnabled()) {
        painter.fillPath(shape, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.75f));
        return;
    }
    const auto value = value_.value();
    // Without a value there is no position to mark, so the track stands alone.
    if (!value) return;
    const ColorSliderGeometry geometry{double(width())};
    const QRectF knob(geometry.knobOffset(*value), 0, ColorSliderGeometry::knobDiameter,
                      ColorSliderGeometry::knobDiameter);
    // A soft shadow under the knob, then the knob in the gradient's colour ringed in white.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.15f));
    // The shadow reaches 1 point out at the sides, 0.5 above and 1.5 below, which puts its centre
    // half a point lower than the knob's.
    painter.drawEllipse(knob.adjusted(-1, -0.5, 1, 1.5));
    painter.setBrush(colorAt(*value));
    // The coloured disc is inset by 1. The white ring, 2 wide and centred on an inset of 2, covers
    // insets 1 to 3 and so hides the disc's edge.
    painter.drawEllipse(knob.adjusted(1, 1, -1, -1));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(knob.adjusted(2, 2, -2, -2));
}

// Uses the current width, as paintEvent does, so both work on the same scale. During a drag Qt
// also reports positions outside the widget, so x can be negative or greater than the width.
void ColorSliderView::pointerAt(double x) {
    if (!isEnabled()) return;
    value_.setValue(ColorSliderGeometry{double(width())}.value(x));
    update();
}

void ColorSliderView::mousePressEvent(QMouseEvent* event) { pointerAt(event->position().x()); }
void ColorSliderView::mouseMoveEvent(QMouseEvent* event) {
    // A press of any button sets the value, but moving changes it only while the left button is
    // held.
    if (event->buttons() & Qt::LeftButton) pointerAt(event->position().x());
}

// Only the address of the style is kept, so the style must outlive the view; a temporary must not
// be passed.
CircularSliderView::CircularSliderView(std::vector<dk::Binding<double>> angles, double radius, double knobRadius,
                                       QWidget* parent, const CircularSliderStyle& style)
    : QWidget(parent), angles_(std::move(angles)), radius_(radius), knobRadius_(knobRadius), style_(&style) {
    setFixedSize(sizeHint());
}

// The centre lies at (radius, radius), so the track's bounding square starts at the widget's
// origin. Painting and both mouse handlers use this centre.
CircularSliderGeometry CircularSliderView::geometry() const { return {{radius_, radius_}, radius_, knobRadius_}; }

void CircularSliderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const CircularSliderStyle& style = *style_;
    QColor secondaryFill = palette().color(QPalette::WindowText);
    secondaryFill.setAlphaF(0.2f);
    // A pen of width 0 would still draw a one-pixel line in Qt, so a track without a stroke needs
    // NoPen.
    painter.setPen(style.trackStrokeWidth > 0 ? QPen(secondaryFill, style.trackStrokeWidth) : QPen(Qt::NoPen));
    painter.setBrush(style.trackFill == CircularSliderStyle::TrackFill::controlBackground
                         ? palette().color(QPalette::Base)
                         : secondaryFill);
    // Half the stroke falls outside the ellipse, so the ellipse shrinks by that much: radius 20
    // and stroke 2 give an inset of 1 and a width of 38, and the stroke's outer edge reaches the
    // full 40.
    const double inset = style.trackStrokeWidth / 2;
    painter.drawEllipse(QRectF(inset, inset, 2 * radius_ - 2 * inset, 2 * radius_ - 2 * inset));
    const auto angle = angles_.commonAngle();
    // With no common angle to show, only the track is drawn.
    if (!angle) return;
    const auto knob = geometry().knobCenter(*angle, style);
    painter.setPen(Qt::NoPen);
    if (style.knob == CircularSliderStyle::Knob::accentDisc) {
        painter.setBrush(accentColor());
        painter.drawEllipse(QPointF(knob.x, knob.y), knobRadius_, knobRadius_);
        return;
    }
    // A short bar along the radius, turned to the angle.
    painter.setBrush(palette().color(QPalette::WindowText));
    // The origin moves to the knob's centre first, so the rotation turns the bar in place rather
    // than around the widget's corner. The angle is in radians and Qt takes degrees: pi / 2
    // becomes 90, a clockwise quarter turn on screen.
    painter.translate(knob.x, knob.y);
    painter.rotate(*angle * 180 / std::numbers::pi);
    const QSizeF bar(style.barSize.width, style.barSize.height);
    painter.drawRoundedRect(QRectF(QPointF(-bar.width() / 2, -bar.height() / 2), bar), style.barCornerRadius,
                            style.barCornerRadius);
}

void CircularSliderView::mousePressEvent(QMouseEvent* event) {
    // The pointer is passed on with the track's centre, so the press need not hit the knob: a
    // click elsewhere in the widget is handled too.
    angles_.pointerAt({event->position().x(), event->position().y()}, geometry().center);
    update();
}

void CircularSliderView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    angles_.pointerAt({event->position().x(), event->position().y()}, geometry().center);
    update();
}

ColorChipView::ColorChipView(std::optional<GXColor> color, double cornerRadius, QWidget* parent)
    : QWidget(parent), color_(std::move(color)), cornerRadius_(cornerRadius) {}

void ColorChipView::setColor(std::optional<GXColor> color) {
    color_ = std::move(color);
    update();
}

void ColorChipView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius_, cornerRadius_);
    const auto layers = ColorChipLayers::forColor(color_);
    // The saved state ends the clip before the border is drawn and undoes the pen and brush
    // changes of the backdrop and the diagonal.
    painter.save();
    painter.setClipPath(shape);
    // The backdrop has to come before the fill: a translucent colour then looks different over the
    // black and the white half.
    if (layers.transparencyBackdrop) drawDoubleHalfRectangle(painter, bounds, Qt::black, Qt::white);
    painter.fillPath(shape, DKQColorFromGXColor(layers.fill).value_or(QColor(Qt::white)));
    if (layers.missingColorDiagonal) {
        painter.setPen(QPen(Qt::red, 1));
        // Runs from the top right corner to the bottom left; the clip trims its ends to the
        // rounded shape.
        painter.drawLine(QPointF(bounds.width(), 0), QPointF(0, bounds.height()));
    }
    painter.restore();
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.15f), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_ - 0.5, cornerRadius_ - 0.5);
}

GlowPopoverIndicatorView::GlowPopoverIndicatorView(QWidget* parent) : QWidget(parent) {}

void GlowPopoverIndicatorView::setHovered(bool hovered) {
    hovered_ = hovered;
    update();
}

void GlowPopoverIndicatorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dark mode is judged by the palette's window colour, so the indicator follows a palette set
    // on it or inherited from its parent.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    // The well is always 16 by 16 around the middle: in a widget of 30 by 20 it starts at (7, 2).
    const QRectF well(QRectF(rect()).center() - QPointF(8, 8), QSizeF(16, 16));
    QColor primary = palette().color(QPalette::WindowText);
    if (hovered_) {
        // The bordered button's glow stands in for the well.
        QColor glow = primary;
        glow.setAlphaF(0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    } else {
        QColor fill = primary;
        fill.setAlphaF(dark ? 0.04 : 0.075);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(well, 4, 4);
        if (!dark) {
            // The inset shadow along the well's top edge.
            QColor shade = primary;
            shade.setAlphaF(0.12);
            painter.setPen(QPen(shade, 0.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(well.adjusted(0.25, 0.25, -0.25, -0.25), 4, 4);
        }
    }
    DKSymbolConfiguration symbol;
    symbol.pointSize = 8;
    symbol.pixelRatio = devicePixelRatioF();
    // If the conversion fails, the symbol keeps its default primary colour.
    if (auto gx = DKGXColorFromQColor(primary)) symbol.primary = *gx;
    // Without a pixmap the chevron is left out. Otherwise its corner goes 4 points back from the
    // well's centre, half the symbol's point size, and then half a point down.
    if (auto chevron = DKSymbolImages::pixmap("chevron.down", symbol))
        painter.drawPixmap(QPointF(well.center().x() - 4, well.center().y() - 4 + 0.5), *chevron);
}

CheckerboardView::CheckerboardView(Checkerboard board, QWidget* parent) : QWidget(parent), board_(board) {}

void CheckerboardView::setBoard(Checkerboard board) {
    board_ = board;
    update();
}

void CheckerboardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawCheckerboard(painter, board_, QRectF(rect()));
}

} // namespace facetry
