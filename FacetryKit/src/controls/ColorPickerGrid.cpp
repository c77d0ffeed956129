/*
 * Lays out color swatches row by row from a cell count and finds the swatch under a pointer.
 * Indices run along a row first, and the frame, corner and stacking calculations all split an
 * index by the same column count. Hit testing works on frames supplied by the caller instead of
 * this layout.
 */
#include <FacetryKit/ColorPickerGrid.h>

namespace facetry {

int ColorPickerGridLayout::rows() const {
    if (count <= 0) return 0;
    // Rounds up so a partly filled row counts: 10 cells in 4 columns give 13 / 4 = 3 rows.
    return (count + columns() - 1) / columns();
}

GXSize ColorPickerGridLayout::size() const {
    const int r = rows();
    if (r == 0) return {0, 0};
    // Spacing lies only between cells, hence one gap fewer than cells on each axis.
    return {columns() * cellWidth + (columns() - 1) * spacing, r * rowHeight + (r - 1) * spacing};
}

GXRect ColorPickerGridLayout::cellFrame(int index) const {
    const int row = index / columns(), column = index % columns();
    return {column * (cellWidth + spacing), row * (rowHeight + spacing), cellWidth, rowHeight};
}

std::set<Corner> ColorPickerGridLayout::outerCorners(int index) const {
    const int row = index / columns(), column = index % columns();
    const int lastRow = rows() - 1, lastColumn = columns() - 1;
    std::set<Corner> corners;
    // The tests are independent because one cell can own several corners; in a single column the
    // first cell owns both corners of its row.
    if (row == 0 && column == 0) corners.insert({Extreme::min, Extreme::min});
    if (row == 0 && column == lastColumn) corners.insert({Extreme::max, Extreme::min});
    if (row == lastRow && column == 0) corners.insert({Extreme::min, Extreme::max});
    if (row == lastRow && column == lastColumn) corners.insert({Extreme::max, Extreme::max});
    return corners;
}

GXRect ColorPickerGridLayout::swatchFrame(int index, std::optional<int> selected) const {
    const GXRect cell = cellFrame(index);
    // An empty selection compares unequal to any index.
    if (selected != index) return cell;
    const double inset = selectedSwatchInset;
    return {cell.origin.x + inset, cell.origin.y + inset, cell.size.width - 2 * inset, cell.size.height - 2 * inset};
}

int ColorPickerGridLayout::rowZIndex(int row, std::optional<int> selected) const {
    return selected && *selected / columns() == row ? selectedZIndex : 0;
}

std::optional<int> swatchIndexAt(GXPoint point, const std::map<int, GXRect>& knownFrames, int count) {
    for (int i = 0; i < count; ++i) {
        const auto frame = knownFrames.find(i);
        // Indices without a known frame are skipped, and where frames overlap the lowest index
        // wins.
        if (frame != knownFrames.end() && frame->second.contains(point)) return i;
    }
    return std::nullopt;
}

} // namespace facetry
