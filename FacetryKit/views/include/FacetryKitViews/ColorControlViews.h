#pragma once

// The inspectors' small drawn controls: the colour slider, the angle dial, the
// colour chip, the diagonal half-and-half swatch, the popover badge and the
// transparency checkerboard. Each draws from FacetryKit's geometry and writes
// only through its bindings.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/Checkerboard.h>
#include <FacetryKit/ColorControls.h>

#include <QColor>
#include <QGradientStops>
#include <QWidget>

#include <optional>
#include <vector>

namespace facetry {

// The system accent colour, the platform's blue when the settings name none.
FACETRY_KIT_VIEWS_EXPORT QColor accentColor();

class FACETRY_KIT_VIEWS_EXPORT ColorSliderView : public QWidget {
public:
    // `value` reads none while the value is unknown or mixed.
    ColorSliderView(dk::Binding<std::optional<double>> value, QGradientStops gradient, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {224, int(ColorSliderGeometry::height)}; }
    // The gradient's colour at a position from 0 to 1.
    QColor colorAt(double position) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void pointerAt(double x);
    dk::Binding<std::optional<double>> value_;
    QGradientStops gradient_;
};

class FACETRY_KIT_VIEWS_EXPORT CircularSliderView : public QWidget {
public:
    // `radius` is the style's standard radius for the light-angle control.
    CircularSliderView(std::vector<dk::Binding<double>> angles, double radius, double knobRadius,
                       QWidget* parent = nullptr, const CircularSliderStyle& style = CircularSliderStyle::current());
    QSize sizeHint() const override { return {int(2 * radius_), int(2 * radius_)}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    CircularSliderGeometry geometry() const;
    CombinedAngles angles_;
    double radius_;
    double knobRadius_;
    const CircularSliderStyle* style_;
};

class FACETRY_KIT_VIEWS_EXPORT ColorChipView : public QWidget {
public:
    ColorChipView(std::optional<GXColor> color, double cornerRadius, QWidget* parent = nullptr);
    void setColor(std::optional<GXColor> color);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<GXColor> color_;
    double cornerRadius_;
};

class FACETRY_KIT_VIEWS_EXPORT GlowPopoverIndicatorView : public QWidget {
public:
    explicit GlowPopoverIndicatorView(QWidget* parent = nullptr);
    // Set by the owning control while the pointer is over it.
    void setHovered(bool hovered);
    bool isHovered() const { return hovered_; }
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool hovered_ = false;
};

class FACETRY_KIT_VIEWS_EXPORT CheckerboardView : public QWidget {
public:
    explicit CheckerboardView(Checkerboard board, QWidget* parent = nullptr);
    void setBoard(Checkerboard board);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Checkerboard board_;
};

// Draws the checkerboard into a rectangle of a painter: the background grey
// under all of it, the squares' grey on the filled cells.
FACETRY_KIT_VIEWS_EXPORT void drawCheckerboard(QPainter& painter, const Checkerboard& board, const QRectF& rect);
// The two triangles of a rectangle split from its top-right to its bottom-left corner.
FACETRY_KIT_VIEWS_EXPORT void drawDoubleHalfRectangle(QPainter& painter, const QRectF& rect, const QColor& upper,
                                                      const QColor& lower);

} // namespace facetry
