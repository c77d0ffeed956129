#pragma once

// Gives a field (or its unit label) the scrubbing of number fields: an
// invisible surface over it, 4 points larger on every side, turns drags beyond
// a 5-point dead zone into values, a click focuses the field, and the up and
// down arrow keys step the value while the field has the keyboard.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/Scrubbing.h>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace facetry {

class FACETRY_KIT_VIEWS_EXPORT ScrubModifier : public QObject {
public:
    static constexpr int surfaceOutset = 4;

    // `focusTarget` is the field a click or the end of a drag focuses (none:
    // the surface never moves the keyboard). `changed` runs after every write.
    ScrubModifier(QWidget* target, dk::Binding<double> value, MungeScale scale, QWidget* focusTarget,
                  std::function<void()> changed = {});

    QWidget* surface() const;
    const ScrubSession& session() const { return session_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Surface;
    void placeSurface();

    QPointer<QWidget> target_;
    QPointer<QWidget> focusTarget_;
    Surface* surface_ = nullptr;
    ScrubSession session_;
    ArrowKeyStepper stepper_;
    std::function<void()> changed_;
};

} // namespace facetry
