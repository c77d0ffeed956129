/*
 * Adapts the plain integer tile flow to Qt's layout protocol. Size hints of the items go into
 * `flowTiles`, and the result serves both the height asked for at a given width and the final
 * geometry. Both take the margins off the width first and use the same spacing, so the height
 * promised is the height the rows then fill.
 */
#include "AssetTileFlowLayout.h"

#include "AssetTileLayout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace facetry {

namespace {

std::vector<TileSize> tileSizes(const QList<QLayoutItem*>& items) {
    std::vector<TileSize> sizes;
    for (const QLayoutItem* item : items) {
        const QSize hint = item->sizeHint();
        sizes.push_back({hint.width(), hint.height()});
    }
    return sizes;
}

} // namespace

AssetTileFlowLayout::AssetTileFlowLayout(QWidget* parent) : QLayout(parent) {}

// The layout owns its items. `takeAt` gives null once the list is empty, which ends the loop.
AssetTileFlowLayout::~AssetTileFlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void AssetTileFlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

int AssetTileFlowLayout::count() const { return int(items_.size()); }

// `value` gives null for an index out of range, which is how Qt's walk over a layout's items finds
// the end.
QLayoutItem* AssetTileFlowLayout::itemAt(int index) const { return items_.value(index); }

QLayoutItem* AssetTileFlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations AssetTileFlowLayout::expandingDirections() const { return {}; }

bool AssetTileFlowLayout::hasHeightForWidth() const { return true; }

int AssetTileFlowLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int columnWidth = width - margins.left() - margins.right();
    return flowTiles(tileSizes(items_), columnWidth, tileSpacing()).height + margins.top() + margins.bottom();
}

// As narrow as the narrowest tile (wider tiles are narrowed to the column) and
// as low as one row: the height the rows take comes from `heightForWidth`.
QSize AssetTileFlowLayout::minimumSize() const {
    int width = 0, height = 0;
    for (const TileSize& size : tileSizes(items_)) {
        // A width of 0 stands for no tile seen yet; without that test the minimum would stay 0.
        width = width ? std::min(width, size.width) : size.width;
        height = std::max(height, size.height);
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

// Every tile in one row.
QSize AssetTileFlowLayout::sizeHint() const {
    const auto sizes = tileSizes(items_);
    int width = 0;
    for (const TileSize& size : sizes) width += size.width;
    // Gaps lie between tiles, so widths 100 and 80 with spacing 10 make 190. The lower bound keeps
    // an empty layout from subtracting a gap.
    width += tileSpacing() * std::max(0, int(sizes.size()) - 1);
    const QMargins margins = contentsMargins();
    const int outer = width + margins.left() + margins.right();
    return QSize(outer, heightForWidth(outer));
}

void AssetTileFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect column = rect.marginsRemoved(contentsMargins());
    const TileFlow flow = flowTiles(tileSizes(items_), column.width(), tileSpacing());
    for (qsizetype i = 0; i < items_.size(); ++i) {
        // The flow holds one placement per item in the same order, so the index serves both lists.
        // Placements count from the column's corner, hence the offsets.
        const TilePlacement& tile = flow.tiles[std::size_t(i)];
        items_[i]->setGeometry(QRect(column.x() + tile.x, column.y() + tile.y, tile.width, tile.height));
    }
}

// The spacing set on the layout, else the style's between widgets, as the row
// that came before used.
int AssetTileFlowLayout::tileSpacing() const {
    if (spacing() >= 0) return spacing();
    const QWidget* owner = parentWidget();
    if (!owner) return 0;
    int spacing = owner->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, owner);
    // A negative metric means the style has no single spacing and decides by the kinds of control
    // that meet, so it is asked for two labels side by side.
    if (spacing < 0) {
        spacing = owner->style()->layoutSpacing(QSizePolicy::Label, QSizePolicy::Label, Qt::Horizontal, nullptr, owner);
    }
    return std::max(spacing, 0);
}

} // namespace facetry
