#pragma once

// The inspectors' compact number field over one or several members: a
// 72-point rounded well holding a short inline label (swapped for a reset
// button while the pointer is over it), the number field proper and an
// optional unit. Empty with the prompt "--" while the members disagree;
// dragging over the field or its unit scrubs every member by the same amount,
// and the arrow keys step them.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/MixedValues.h>
#include <FacetryKit/Scrubbing.h>

#include <DKInterface/DKNumberField.h>

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QToolButton;

namespace facetry {

class ScrubModifier;

class FACETRY_KIT_VIEWS_EXPORT InspectorNumberField : public QWidget {
public:
    static constexpr int fixedWidth = 72;

    InspectorNumberField(QString inlineLabel, std::optional<QString> unit, MultiNumericTextField model,
                         MungeScale mouseScale, std::function<void()> resetAction,
                         std::function<void()> onSubmitAction = {}, QWidget* parent = nullptr);

    DKNumberField* field() const { return field_; }
    QLabel* inlineLabel() const { return label_; }
    QToolButton* resetButton() const { return reset_; }
    QLabel* unitLabel() const { return unit_; }
    ScrubModifier* fieldScrubber() const { return fieldScrubber_; }
    bool isTitleHovered() const { return titleHovered_; }

    // Shows what the members hold now (after an edit elsewhere, an undo).
    void refresh();

    // The focus ring's distance outside the field: 2 - 1 / scale points.
    static double focusRingOutset(double displayScale) { return 2 - 1 / displayScale; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTitleHovered(bool hovered);
    void shown();

    MultiNumericTextField model_;
    DKNumberField* field_ = nullptr;
    QLabel* label_ = nullptr;
    QToolButton* reset_ = nullptr;
    QLabel* unit_ = nullptr;
    ScrubModifier* fieldScrubber_ = nullptr;
    bool titleHovered_ = false;
};

} // namespace facetry
