#pragma once

// The canvas toolbar's small controls: the light angle (a dial and the angle
// in degrees, scrubbed by dragging) and the grid item (a toggle and a menu of
// grid styles). Both read and write only their bindings.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/AppIconGridToolbarItem.h>
#include <FacetryKit/LightAngleControl.h>

#include <QWidget>

#include <functional>

class QAbstractButton;
class QFrame;
class QLabel;
class QMenu;
class QPainter;
class QToolButton;

namespace facetry {

class CircularSliderView;
class ScrubModifier;

// Draws `content` into `target` with vibrancy of `level`: overlay-blended
// with what lies behind, and the plain content over that at opacity 1 - level.
FACETRY_KIT_VIEWS_EXPORT void drawWithVibrancy(QPainter& painter, const QRectF& target, const QImage& content,
                                               double level);

class FACETRY_KIT_VIEWS_EXPORT LightAngleControlView : public QWidget {
public:
    // `lightAngleDegrees` is the configuration's light angle.
    explicit LightAngleControlView(dk::Binding<double> lightAngleDegrees, QWidget* parent = nullptr);

    CircularSliderView* dial() const { return dial_; }
    QLabel* text() const { return text_; }
    // Shows the bound angle again, after a change made elsewhere.
    void refresh();

private:
    dk::Binding<double> dialAngle_;
    CircularSliderView* dial_;
    QLabel* text_;
    ScrubModifier* scrub_;
};

class FACETRY_KIT_VIEWS_EXPORT AppIconGridToolbarItemView : public QWidget {
public:
    explicit AppIconGridToolbarItemView(AppIconGridToolbarItem item, QWidget* parent = nullptr);

    QAbstractButton* toggle() const { return toggle_; }
    QFrame* divider() const { return divider_; }
    QToolButton* menuButton() const { return menuButton_; }
    QMenu* menu() const { return menu_; }
    // Shows the bound values again, after a change made elsewhere.
    void refresh();

    // The menu row's picture of a style at `scale`: the style's grid over a
    // pale accent square with a white rim.
    static QImage stylePicture(AppIconGridStyle style, const QColor& accent, double scale);

private:
    AppIconGridToolbarItem item_;
    QAbstractButton* toggle_;
    QFrame* divider_;
    QToolButton* menuButton_;
    QMenu* menu_;
};

} // namespace facetry
