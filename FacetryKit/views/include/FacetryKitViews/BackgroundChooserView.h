#pragma once

// The toolbar's background chooser: a pill of two kind buttons, the colour and
// the picture, each opening its popover when clicked while selected; the
// colour popover's swatch grid and the picture popover over the background
// library, which adds pictures from files and deletes the user's own.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKitViews/PopoverFrame.h>

#include <FacetryKit/BackgroundChooser.h>
#include <FacetryKit/ColorPickerGrid.h>

#include <DKFoundation/DKObject.h>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPushButton;

namespace facetry {

class ShowingAlertOnThrow;

// Swatches row by row; pressing or dragging over one selects it.
class FACETRY_KIT_VIEWS_EXPORT ColorPickerGridView : public QWidget {
public:
    ColorPickerGridView(std::vector<IconColor> colors, dk::Binding<std::optional<int>> selectedColorIndex,
                        int columnCount, double spacing, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const ColorPickerGridLayout& layout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void pointerAt(QPointF point);
    std::vector<IconColor> colors_;
    dk::Binding<std::optional<int>> selection_;
    ColorPickerGridLayout layout_;
    // The frames the swatches were last drawn in: only a drawn swatch is hit.
    std::map<int, GXRect> knownFrames_;
};

// One button of the pill: its face, the accent ring of the selected kind and
// the popup indicator while hovered.
class FACETRY_KIT_VIEWS_EXPORT BackgroundKindButtonView : public QWidget {
public:
    using Face = std::function<void(QPainter&, const QRectF&)>;
    BackgroundKindButtonView(std::function<BackgroundKindPickerButton()> state, Face face, std::function<void()> action,
                             std::function<void()> presentPopover, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool isHovered() const { return hovered_; }
    void setPopoverPresented(bool presented);
    bool showsIndicator() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::function<BackgroundKindPickerButton()> state_;
    Face face_;
    std::function<void()> action_;
    std::function<void()> presentPopover_;
    bool hovered_ = false;
    bool popoverPresented_ = false;
};

// The library's pictures in three columns, the chosen one ringed, and
// "Add Background…". Delete or Backspace deletes the chosen user picture.
class FACETRY_KIT_VIEWS_EXPORT BackgroundImagePopoverView : public QWidget {
public:
    // Asks the user for picture files; none chosen gives an empty list.
    using FileChooser = std::function<std::vector<std::string>(QWidget* parent)>;

    BackgroundImagePopoverView(dk::Binding<std::optional<BackgroundBitmap>> selectedChoice,
                               BackgroundImageManager& manager, FileChooser chooseFiles, QWidget* parent = nullptr);
    ~BackgroundImagePopoverView() override;

    const BackgroundImagePopoverContent& content() const { return content_; }
    QAbstractButton* cell(size_t index) const;
    QPushButton* addButton() const { return addButton_; }
    ShowingAlertOnThrow& alerts() const { return *alerts_; }
    void addPictures();
    void deleteSelection();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildCells();
    BackgroundImagePopoverContent content_;
    FileChooser chooseFiles_;
    QWidget* grid_;
    QPushButton* addButton_;
    std::vector<QAbstractButton*> cells_;
    std::unique_ptr<ShowingAlertOnThrow> alerts_;
    std::shared_ptr<DKObject::KVOToken> observation_;
};

class FACETRY_KIT_VIEWS_EXPORT BackgroundChooserView : public QWidget {
public:
    BackgroundChooserView(dk::Binding<RenderingConfiguration::Background> background, BackgroundImageManager& manager,
                          QWidget* parent = nullptr);

    BackgroundKindButtonView* colorButton() const { return colorButton_; }
    BackgroundKindButtonView* pictureButton() const { return pictureButton_; }
    // The popover on screen, if any.
    PopoverFrame* popover() const { return popover_; }
    // The picture popover asks this for files; the platform's open panel by default.
    void setFileChooser(BackgroundImagePopoverView::FileChooser chooser) { chooseFiles_ = std::move(chooser); }
    static std::vector<std::string> chooseFilesWithPanel(QWidget* parent);

private:
    void presentColorPopover();
    void presentPicturePopover();
    void present(BackgroundKindButtonView* button, QWidget* content);

    BackgroundChooser chooser_;
    BackgroundImageManager& manager_;
    // A lambda rather than the function itself: a function pointer's type would
    // leave the library among its exported names.
    BackgroundImagePopoverView::FileChooser chooseFiles_ = [](QWidget* parent) { return chooseFilesWithPanel(parent); };
    BackgroundKindButtonView* colorButton_;
    BackgroundKindButtonView* pictureButton_;
    QPointer<PopoverFrame> popover_;
};

} // namespace facetry
