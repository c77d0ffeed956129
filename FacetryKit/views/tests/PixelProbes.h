#pragma once

// What a person sees of a widget: a shown, exposed window and the colour at a
// point of a widget's grab, compared with a tolerance.

#include "QtTestApplication.h"

#include <QColor>
#include <QImage>

#include <cstdlib>

namespace facetry::testing {

// The colour a person sees at a point of the widget (in its own coordinates).
inline QColor pixel(QWidget& widget, QPointF at) {
    const QImage image = widget.grab().toImage();
    return image.pixelColor((at * image.devicePixelRatio()).toPoint());
}

// The colour at a point once the pictures the view's last change asked for are
// drawn: the canvas and the rendition tiles draw on a worker and show the result
// on a later paint.
template <typename View>
QColor drawnPixel(View& view, QPointF at) {
    view.grab();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isDrawing(); }, 20000));
    return pixel(view, at);
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline void show(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

} // namespace facetry::testing
