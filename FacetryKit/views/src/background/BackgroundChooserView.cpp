/*
 * Offers a background as a colour or a picture through two buttons, each with its own popover. A
 * button's current state decides whether a click selects its kind, opens its popover or both. The
 * popovers write through bindings that pass the value to the chooser first and repaint the button
 * faces afterwards, because the faces read the chooser while painting. Swatches, thumbnails and
 * buttons likewise ask for the selection at paint time, so a change becomes visible only after an
 * update(). The picture cells are also rebuilt when the image manager reports a change of its
 * list.
 */
#include <FacetryKitViews/BackgroundChooserView.h>

#include <FacetryKitViews/ColorControlViews.h>
#include <FacetryKitViews/IconColorViews.h>
#include <FacetryKitViews/ShowingAlertOnThrow.h>

#include <DKInterface/DKSymbolImages.h>

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace facetry {

namespace {

using Background = RenderingConfiguration::Background;

// A rectangle whose given corners are rounded and the others square.
QPainterPath roundedAt(const QRectF& r, double radius, const std::set<Corner>& corners) {
    // A corner missing from the set gets radius 0, so the straight edges meet there and its arc is
    // skipped.
    const auto radiusAt = [&](Extreme x, Extreme y) { return corners.contains(Corner{x, y}) ? radius : 0.0; };
    const double tl = radiusAt(Extreme::min, Extreme::min), tr = radiusAt(Extreme::max, Extreme::min);
    const double br = radiusAt(Extreme::max, Extreme::max), bl = radiusAt(Extreme::min, Extreme::max);
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    // Qt measures angles counterclockwise from three o'clock, so starting at 90 and sweeping by
    // -90 runs from the top to the right side. The arc's box is the full circle, two radii wide,
    // and the path continues clockwise through the other corners.
    if (tr > 0) path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0) path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0) path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

// Both corners of a side share one radius, so the two ends of the button can be rounded
// differently.
QPainterPath kindButtonShape(const QRectF& r, BackgroundKindPickerButton::Radii radii) {
    QPainterPath path;
    // A radius above half the height would make the two arcs of a side overlap. At a height of 20,
    // a radius of 14 becomes 10 and that end is a half circle.
    const double left = std::min(radii.left, r.height() / 2), right = std::min(radii.right, r.height() / 2);
    path.moveTo(r.left() + left, r.top());
    path.lineTo(r.right() - right, r.top());
    path.arcTo(QRectF(r.right() - 2 * right, r.top(), 2 * right, 2 * right), 90, -90);
    path.lineTo(r.right(), r.bottom() - right);
    path.arcTo(QRectF(r.right() - 2 * right, r.bottom() - 2 * right, 2 * right, 2 * right), 0, -90);
    path.lineTo(r.left() + left, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * left, 2 * left, 2 * left), 270, -90);
    path.lineTo(r.left(), r.top() + left);
    path.arcTo(QRectF(r.left(), r.top(), 2 * left, 2 * left), 180, -90);
    path.closeSubpath();
    return path;
}

// Width of the band between the widget's edge and the face, which the accent colour fills while
// the button is selected.
constexpr double kindButtonPadding = 3.0;
// Margin around the picture inside its cell; the grid's column spacing is reduced to make up for
// it.
constexpr double thumbnailPadding = 4.0;

// An image drawn to fill `target`, its aspect ratio kept and the rest cut off.
void drawFilling(QPainter& painter, const QRectF& target, const QImage& image) {
    // An image without a size would make the divisions below divide by zero.
    const QSizeF size = image.deviceIndependentSize();
    if (size.isEmpty()) return;
    // The larger ratio covers the target in both directions. A 100 by 100 image in a 40 by 20
    // target gets max(0.4, 0.2) = 0.4 and is drawn 40 by 40, reaching 10 beyond the top and the
    // bottom. The caller has to set a clip to cut that off.
    const double scale = std::max(target.width() / size.width(), target.height() / size.height());
    const QSizeF drawn = size * scale;
    painter.drawImage(QRectF(target.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), image);
}

// One picture of the popover: its thumbnail, ringed in the accent while chosen.
class ThumbnailCell : public QAbstractButton {
public:
    // The cell keeps no selection of its own: isSelected is asked at each paint, so whoever
    // changes the choice must repaint the cells.
    ThumbnailCell(BackgroundBitmap bitmap, std::function<bool()> isSelected, QWidget* parent)
        : QAbstractButton(parent), bitmap_(std::move(bitmap)), isSelected_(std::move(isSelected)) {
        const double side = RenderingConfiguration::Background::Bitmap::thumbnailSize().width + 2 * thumbnailPadding;
        setFixedSize(int(side), int(side));
        setFocusPolicy(Qt::NoFocus);
        setToolTip(QString::fromStdString(bitmap_.namedImageAsset.name.displayName()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame =
            QRectF(rect()).adjusted(thumbnailPadding, thumbnailPadding, -thumbnailPadding, -thumbnailPadding);
        // Without a thumbnail the picture area stays empty, but the selection ring below is still
        // drawn.
        if (const auto image = viewThumbnail(bitmap_, devicePixelRatioF())) {
            QPainterPath clip;
            const double radius = BackgroundImagePopoverContent::thumbnailCornerRadius;
            clip.addRoundedRect(frame, radius, radius);
            painter.save();
            // The clip rounds the picture's corners; restore() removes it before the ring is
            // drawn.
            painter.setClipPath(clip);
            painter.drawImage(frame, *image);
            painter.restore();
        }
        if (isSelected_()) {
            const double width = BackgroundImagePopoverContent::selectionBorderWidth;
            const double radius = BackgroundImagePopoverContent::selectionCornerRadius;
            painter.setPen(QPen(accentColor(), width));
            painter.setBrush(Qt::NoBrush);
            // A pen is centred on its path, so insetting by half the width puts the ring's outer
            // edge exactly on the frame. The radius shrinks by the same half, which leaves the
            // outer edge with the full selection radius.
            painter.drawRoundedRect(frame.adjusted(width / 2, width / 2, -width / 2, -width / 2), radius - width / 2,
                                    radius - width / 2);
        }
    }

private:
    BackgroundBitmap bitmap_;
    std::function<bool()> isSelected_;
};

} // namespace

// ---- Swatch grid ---------------------------------------------------------------

ColorPickerGridView::ColorPickerGridView(std::vector<IconColor> colors, dk::Binding<std::optional<int>> selection,
                                         int columnCount, double spacing, QWidget* parent)
    : QWidget(parent), colors_(std::move(colors)),
      selection_(std::move(selection)), layout_{int(colors_.size()), columnCount, spacing} {
    setFixedSize(sizeHint());
}

QSize ColorPickerGridView::sizeHint() const {
    const GXSize size = layout_.size();
    // Room for the selection ring beyond the outer cells.
    const int ring = int(std::ceil(ColorPickerGridLayout::selectionBorderOutset));
    // The ring's room is added on both sides, and each part is rounded up so that a fractional
    // size is not cut off.
    return {int(std::ceil(size.width)) + 2 * ring, int(std::ceil(size.height)) + 2 * ring};
}

void ColorPickerGridView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double ring = std::ceil(ColorPickerGridLayout::selectionBorderOutset);
    // Moves the layout's origin inside the room kept for the ring. pointerAt() subtracts the same
    // rounded amount, so the two must change together.
    painter.translate(ring, ring);
    const auto selected = selection_.value();
    // The frames are collected afresh in each paint, and pointerAt() tests against those of the
    // latest one.
    knownFrames_.clear();
    const double radius = ColorPickerGridLayout::swatchCornerRadius;
    // Back to front: the selected swatch last, so its ring lies over its neighbours.
    std::vector<int> order;
    // With no selection the comparison is true for each index, so all swatches are drawn in order.
    for (int i = 0; i < layout_.count; ++i)
        if (i != selected) order.push_back(i);
    // A selection outside the range, such as -1, is left out, which keeps the index into colors_
    // below valid.
    if (selected && *selected >= 0 && *selected < layout_.count) order.push_back(*selected);
    for (const int i : order) {
        const auto corners = layout_.outerCorners(i);
        const GXRect cell = layout_.cellFrame(i);
        const QRectF cellRect(cell.origin.x, cell.origin.y, cell.size.width, cell.size.height);
        if (i == selected) {
            const double plate = ColorPickerGridLayout::selectionPlateOutset;
            // The radius grows by the same amount as the outset, so the plate's rounded corners
            // stay concentric with the swatch's.
            painter.fillPath(roundedAt(cellRect.adjusted(-plate, -plate, plate, plate), radius + plate, corners),
                             Qt::white);
            const double border = ColorPickerGridLayout::selectionBorderOutset;
            QColor primary = palette().color(QPalette::WindowText);
            primary.setAlphaF(float(ColorPickerGridLayout::selectionBorderOpacity));
            painter.setPen(QPen(primary, 1));
            painter.setBrush(Qt::NoBrush);
            // The half point keeps the 1-point line inside the outset. With an outset of 3 the
            // path lies at 2.5 and the line covers 2 to 3, within the room sizeHint() reserves.
            painter.drawPath(roundedAt(cellRect.adjusted(-border + 0.5, -border + 0.5, border - 0.5, border - 0.5),
                                       radius + border - 0.5, corners));
        }
        // The frame depends on the selection as well as the index, so it is asked for again
        // whenever the grid is painted.
        const GXRect swatch = layout_.swatchFrame(i, selected);
        knownFrames_[i] = swatch;
        const QRectF swatchRect(swatch.origin.x, swatch.origin.y, swatch.size.width, swatch.size.height);
        painter.fillPath(roundedAt(swatchRect, radius, corners), viewColor(colors_[size_t(i)]));
    }
}

// Selects the swatch under a point given in widget coordinates. Presses and drags both come here.
void ColorPickerGridView::pointerAt(QPointF point) {
    const double ring = std::ceil(ColorPickerGridLayout::selectionBorderOutset);
    // Undoes the shift made in paintEvent(): with a ring of 3, the widget point (10, 10) becomes
    // (7, 7) in the layout.
    const auto index = swatchIndexAt({point.x() - ring, point.y() - ring}, knownFrames_, layout_.count);
    // A drag that stays on the selected swatch ends here, so the binding is written once per
    // change and not once per mouse move.
    if (!index || *index == selection_.value()) return;
    selection_.setValue(index);
    update();
}

void ColorPickerGridView::mousePressEvent(QMouseEvent* event) { pointerAt(event->position()); }

void ColorPickerGridView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) pointerAt(event->position());
}

// ---- Kind buttons --------------------------------------------------------------

BackgroundKindButtonView::BackgroundKindButtonView(std::function<BackgroundKindPickerButton()> state, Face face,
                                                   std::function<void()> action, std::function<void()> presentPopover,
                                                   QWidget* parent)
    : QWidget(parent), state_(std::move(state)), face_(std::move(face)), action_(std::move(action)),
      presentPopover_(std::move(presentPopover)) {
    setAttribute(Qt::WA_Hover);
    setFixedSize(sizeHint());
}

QSize BackgroundKindButtonView::sizeHint() const {
    const GXSize face = BackgroundKindPickerButton::faceSize();
    return {int(std::ceil(face.width + 2 * kindButtonPadding)), int(std::ceil(face.height + 2 * kindButtonPadding))};
}

void BackgroundKindButtonView::setPopoverPresented(bool presented) {
    popoverPresented_ = presented;
    update();
}

// Uses the same state, hover and popover flags as paintEvent(), so the answer matches what the
// next paint draws.
bool BackgroundKindButtonView::showsIndicator() const { return state_().showsIndicator(hovered_, popoverPresented_); }

void BackgroundKindButtonView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The state is fetched once, so the accent band, outline and indicator of one paint agree with
    // each other.
    const BackgroundKindPickerButton button = state_();
    const QRectF bounds(rect());
    if (button.isSelected)
        painter.fillPath(kindButtonShape(bounds, button.shapeRadii(kindButtonPadding)), accentColor());
    // The face is inset from the accent shape filled above, which leaves that shape visible as a
    // band around it.
    const QRectF face = bounds.adjusted(kindButtonPadding, kindButtonPadding, -kindButtonPadding, -kindButtonPadding);
    const QPainterPath shape = kindButtonShape(face, button.shapeRadii(0));
    // The face may draw past its rectangle, as drawFilling() does, so it is clipped to the shape.
    // The clip has to be gone before the outline is stroked, or the outer half of that line would
    // be cut.
    painter.save();
    painter.setClipPath(shape);
    face_(painter, face);
    painter.restore();
    if (button.isSelected) {
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    if (button.showsIndicator(hovered_, popoverPresented_)) {
        const double side = 14;
        DKSymbolConfiguration look{side, devicePixelRatioF(), GXColor::white(), GXColor::genericGray(0.55)};
        if (const auto pixmap = DKSymbolImages::pixmap("chevron.down.circle.fill", look)) {
            const QPointF centre = face.center() + QPointF(button.indicatorOffset(), 0);
            // The pixmap is requested for the screen's pixel ratio, so its whole pixel area is
            // mapped onto the 14-point square.
            painter.drawPixmap(QRectF(centre - QPointF(side / 2, side / 2), QSizeF(side, side)), *pixmap,
                               QRectF(pixmap->rect()));
        }
    }
}

void BackgroundKindButtonView::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the button cancels the click.
    if (!rect().contains(event->position().toPoint())) return;
    // Both answers are taken before the action runs. The action may change the selection, and
    // asking again afterwards could open a popover that this click was not meant to open.
    const auto click = state_().click();
    if (click.runsAction) action_();
    if (click.presentsPopover) presentPopover_();
    update();
}

void BackgroundKindButtonView::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void BackgroundKindButtonView::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// ---- Picture popover -----------------------------------------------------------

BackgroundImagePopoverView::BackgroundImagePopoverView(dk::Binding<std::optional<BackgroundBitmap>> selectedChoice,
                                                       BackgroundImageManager& manager, FileChooser chooseFiles,
                                                       QWidget* parent)
    : QWidget(parent), content_(selectedChoice, manager,
                                [&manager](const BackgroundBitmap& b) { return deleteUserBackground(manager, b); }),
      chooseFiles_(std::move(chooseFiles)), alerts_(std::make_unique<ShowingAlertOnThrow>(this)) {
    // The popover itself takes the keyboard so that keyPressEvent() receives Delete and Backspace.
    // The scroll area, the add button and the cells refuse focus, so clicking them does not take
    // it away.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    grid_ = new QWidget(scroll);
    new QGridLayout(grid_);
    scroll->setWidget(grid_);
    scroll->setWidgetResizable(true);
    column->addWidget(scroll);
    addButton_ = new QPushButton(QString::fromUtf8(BackgroundImagePopoverContent::addButtonTitle), this);
    addButton_->setObjectName(QStringLiteral("addBackground"));
    addButton_->setFocusPolicy(Qt::NoFocus);
    connect(addButton_, &QPushButton::clicked, this, [this] { addPictures(); });
    column->addWidget(addButton_);
    // The choices are refreshed first because rebuildCells() reads them from content_.
    observation_ = manager.observe(BackgroundImageManager::backgroundsKey, [this] {
        content_.refreshChoices();
        rebuildCells();
    });
    rebuildCells();
}

BackgroundImagePopoverView::~BackgroundImagePopoverView() {
    // The observer's callback captures this, so it must not stay registered once the view is gone.
    if (observation_) observation_->cancel();
}

// Null for an index past the last cell. The pointer is good only until the next rebuildCells(),
// which deletes the cells.
QAbstractButton* BackgroundImagePopoverView::cell(size_t index) const {
    return index < cells_.size() ? cells_[index] : nullptr;
}

// Replaces all cells with one per current choice, then fits the scroll area to the number of rows.
void BackgroundImagePopoverView::rebuildCells() {
    auto* layout = static_cast<QGridLayout*>(grid_->layout());
    // Deleting a widget also takes it out of its layout, so the grid layout can be filled again
    // from row 0.
    for (QAbstractButton* cell : cells_) delete cell;
    cells_.clear();
    layout->setContentsMargins(2, 2, 2, 2);
    // Neighbouring cells already contribute a padding of 4 each between their pictures. For a
    // spacing of 12 the layout would add only 4.
    layout->setHorizontalSpacing(int(BackgroundImagePopoverContent::columnSpacing - 2 * thumbnailPadding));
    layout->setVerticalSpacing(0);
    const auto& choices = content_.choices();
    for (size_t i = 0; i < choices.size(); ++i) {
        // The lambdas below keep their own copy, because the list of choices can be replaced while
        // a cell exists.
        const BackgroundBitmap choice = choices[i];
        auto* cell = new ThumbnailCell(
            choice, [this, choice] { return content_.isSelected(choice); }, grid_);
        // All cells are repainted, not just the clicked one, because the cell chosen before has to
        // lose its ring.
        connect(cell, &QAbstractButton::clicked, this, [this, choice] {
            content_.choose(choice);
            grid_->update();
            for (QAbstractButton* other : cells_) other->update();
        });
        // Fills row by row: with 3 columns, index 4 goes to row 1, column 1.
        layout->addWidget(cell, int(i) / BackgroundImagePopoverContent::columnCount,
                          int(i) % BackgroundImagePopoverContent::columnCount);
        cells_.push_back(cell);
    }
    grid_->adjustSize();
    // Division rounded up, so a partly filled last row counts. With 3 columns, 7 choices give (7 +
    // 2) / 3 = 3 rows, and no choices give 0.
    const int rows = int(choices.size() + BackgroundImagePopoverContent::columnCount - 1) /
                     BackgroundImagePopoverContent::columnCount;
    const int cellSide = int(RenderingConfiguration::Background::Bitmap::thumbnailSize().height + 2 * thumbnailPadding);
    // setWidget() made the grid a child of the scroll area's viewport, so the scroll area is two
    // parents up. Wrapping the grid in another widget would break this cast.
    auto* scroll = static_cast<QScrollArea*>(grid_->parentWidget()->parentWidget());
    // The 4 extra points are the layout's top and bottom margins of 2. Beyond the maximum height
    // the grid scrolls.
    scroll->setFixedHeight(std::min(int(BackgroundImagePopoverContent::maximumScrollHeight), rows * cellSide + 4));
    scroll->setMinimumWidth(grid_->sizeHint().width() + 16);
}

void BackgroundImagePopoverView::addPictures() {
    const auto paths = chooseFiles_(this);
    // An empty list means nothing was picked, as when the file panel is cancelled.
    if (paths.empty()) return;
    // An error thrown by the import is shown as an alert over this view and does not reach the
    // click handler.
    alerts_->perform([&] { content_.importFiles(paths); });
    // The repaint also follows a failed import, so the rings match whatever selection is left.
    for (QAbstractButton* cell : cells_) cell->update();
}

void BackgroundImagePopoverView::deleteSelection() {
    // A failing save leaves the picture gone from the list; the folder catches up at the next save.
    alerts_->perform([&] { content_.deleteSelection(); });
    for (QAbstractButton* cell : cells_) cell->update();
}

// Both delete keys remove the chosen picture and stop here; other keys go on to the base class.
void BackgroundImagePopoverView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        deleteSelection();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- The chooser ---------------------------------------------------------------

BackgroundChooserView::BackgroundChooserView(dk::Binding<Background> background, BackgroundImageManager& manager,
                                             QWidget* parent)
    : QWidget(parent), chooser_(std::move(background)), manager_(manager) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(BackgroundChooser::horizontalPadding), 0, int(BackgroundChooser::horizontalPadding), 0);
    row->setSpacing(int(BackgroundChooser::buttonSpacing));
    setToolTip(QStringLiteral("Choose background"));

    // The buttons receive functions and not values, so each paint and click reads the chooser as
    // it stands at that moment.
    colorButton_ = new BackgroundKindButtonView([this] { return chooser_.colorButton(); },
                                                [this](QPainter& painter, const QRectF& face) {
                                                    painter.fillRect(face, viewColor(chooser_.color().value()));
                                                },
                                                [this] {
                                                    chooser_.chooseColorKind();
                                                    // Updates the whole chooser, because choosing one
                                                    // kind also changes how the other button looks.
                                                    update();
                                                },
                                                [this] { presentColorPopover(); }, this);
    colorButton_->setObjectName(QStringLiteral("backgroundColorButton"));
    row->addWidget(colorButton_);

    pictureButton_ = new BackgroundKindButtonView(
        [this] { return chooser_.pictureButton(); },
        [this](QPainter& painter, const QRectF& face) {
            // The colour goes down first, so it shows through transparent parts of a picture and
            // serves as the ground for the symbol.
            painter.fillRect(face, viewColor(chooser_.color().value()));
            const auto bitmap = chooser_.bitmap().value();
            // Falls through to the symbol both when no picture is chosen and when its thumbnail
            // cannot be had.
            if (const auto image = bitmap ? viewThumbnail(*bitmap, devicePixelRatioF()) : std::nullopt) {
                drawFilling(painter, face, *image);
                return;
            }
            // Leaves 2 points above and below the symbol.
            const double side = face.height() - 4;
            // The symbol stands out from the colour behind it, light or dark.
            const bool darkBehind = viewColor(chooser_.color().value()).lightnessF() < 0.5;
            const GXColor mark = darkBehind ? GXColor::white() : GXColor::genericGray(0.45);
            DKSymbolConfiguration look{side, devicePixelRatioF(), mark, GXColor::genericGray(0.55)};
            if (const auto symbol = DKSymbolImages::pixmap("photo", look))
                painter.drawPixmap(QRectF(face.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), *symbol,
                                   QRectF(symbol->rect()));
        },
        [this] {
            chooser_.choosePictureKind();
            update();
        },
        [this] { presentPicturePopover(); }, this);
    pictureButton_->setObjectName(QStringLiteral("backgroundPictureButton"));
    row->addWidget(pictureButton_);
}

// Asks for picture files with the system's open panel and returns their paths, or an empty list
// when it is cancelled.
std::vector<std::string> BackgroundChooserView::chooseFilesWithPanel(QWidget* parent) {
    QStringList patterns;
    // The patterns are joined by spaces as Qt's filter syntax expects; for png and jpg the filter
    // would read "Images (*.png *.jpg)".
    for (const auto& extension : BackgroundImagePopoverContent::importableExtensions())
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    const QStringList files =
        QFileDialog::getOpenFileNames(parent, QString::fromUtf8(BackgroundImagePopoverContent::addButtonTitle),
                                      QString(), QStringLiteral("Images (%1)").arg(patterns.join(' ')));
    std::vector<std::string> paths;
    for (const QString& file : files) paths.push_back(file.toStdString());
    return paths;
}

void BackgroundChooserView::present(BackgroundKindButtonView* button, QWidget* content) {
    // Closing first matters when the same button opened both popovers: the old one's callback
    // unmarks that button, and would undo the mark set below if it ran later.
    if (popover_) popover_->close();
    button->setPopoverPresented(true);
    // The pointer turns null if the button is destroyed, which the closing callback checks before
    // using it.
    QPointer<BackgroundKindButtonView> presenter = button;
    popover_ = new PopoverFrame(button, content, [presenter, this] {
        if (presenter) presenter->setPopoverPresented(false);
        update();
    });
    popover_->present(PopoverFrame::Edge::bottom);
}

void BackgroundChooserView::presentColorPopover() {
    const auto colors = BackgroundColorPopoverContent::swatchColors();
    const auto color = chooser_.color();
    // Each choice repaints the colour face at once.
    const dk::Binding<IconColor> repainting([color] { return color.value(); },
                                            [color, this](IconColor value) {
                                                // The value has to be in the chooser before the
                                                // repaints, since both faces read it there. The
                                                // picture button is included because its face is
                                                // painted over the same colour.
                                                color.setValue(std::move(value));
                                                colorButton_->update();
                                                pictureButton_->update();
                                            });
    // The grid works with an index, and this binding translates it to and from the colour. Both
    // sides must get the same list, or an index would stand for different swatches.
    auto* grid = new ColorPickerGridView(colors, BackgroundColorPopoverContent::selectedColorIndex(repainting, colors),
                                         BackgroundColorPopoverContent::columnCount,
                                         BackgroundColorPopoverContent::spacing);
    grid->setObjectName(QStringLiteral("backgroundColorGrid"));
    present(colorButton_, grid);
}

void BackgroundChooserView::presentPicturePopover() {
    const auto bitmap = chooser_.bitmap();
    const dk::Binding<std::optional<BackgroundBitmap>> repainting([bitmap] { return bitmap.value(); },
                                                                  [bitmap,
                                                                   this](std::optional<BackgroundBitmap> value) {
                                                                      bitmap.setValue(std::move(value));
                                                                      // Only the picture face shows the bitmap, so the
                                                                      // colour button is not repainted here.
                                                                      pictureButton_->update();
                                                                  });
    // The view holds on to the manager by reference, so the manager must outlive the popover.
    auto* pictures = new BackgroundImagePopoverView(repainting, manager_, chooseFiles_);
    pictures->setObjectName(QStringLiteral("backgroundPictures"));
    present(pictureButton_, pictures);
    // Gives the pictures the keyboard at once, so Delete works without a click into the popover
    // first.
    pictures->setFocus();
}

} // namespace facetry
