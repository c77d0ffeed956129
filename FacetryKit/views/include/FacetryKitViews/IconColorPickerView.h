#pragma once

// The inspector's colour well: the chip of the members' common colour (none
// when they differ) with an optional label over it, the indicator that opens
// the quick-choice popover (standard and recent swatches, the clear action,
// "Show Colors…"), and a click that hands the application's colour panel to
// this well. Everything it does goes through FacetryKit's IconColorPicker.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKitViews/BackgroundChooserView.h>
#include <FacetryKitViews/PopoverFrame.h>

#include <FacetryKit/IconColorPicker.h>

#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace facetry {

class FACETRY_KIT_VIEWS_EXPORT IconColorWellView : public QWidget {
public:
    IconColorWellView(IconColorPicker& picker, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    IconColorPicker& picker_;
};

class FACETRY_KIT_VIEWS_EXPORT IconColorPickerView : public QWidget {
public:
    IconColorPickerView(const QString& label, std::unique_ptr<IconColorPicker> picker, QWidget* parent = nullptr);
    ~IconColorPickerView() override;

    IconColorPicker& picker() const { return *picker_; }
    IconColorWellView* well() const { return well_; }
    QToolButton* indicator() const { return indicator_; }
    // The popover on screen, and its parts, while it is shown.
    PopoverFrame* popover() const { return popover_; }
    ColorPickerGridView* standardGrid() const { return standardGrid_; }
    ColorPickerGridView* recentGrid() const { return recentGrid_; }
    QPushButton* clearButton() const { return clearButton_; }
    QPushButton* showColorsButton() const { return showColorsButton_; }

    // Redraws from the bindings (after an edit elsewhere, or new bindings).
    void refresh();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void openPopover();
    void syncPopover();

    std::unique_ptr<IconColorPicker> picker_;
    QLabel* label_ = nullptr;
    IconColorWellView* well_ = nullptr;
    QToolButton* indicator_ = nullptr;
    QPointer<PopoverFrame> popover_;
    QPointer<ColorPickerGridView> standardGrid_;
    QPointer<ColorPickerGridView> recentGrid_;
    QPointer<QPushButton> clearButton_;
    QPointer<QPushButton> showColorsButton_;
    bool closingPopover_ = false;
};

} // namespace facetry
