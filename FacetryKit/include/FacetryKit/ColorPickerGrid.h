#pragma once

// A grid of colour swatches, row by row, one of which may be selected: the
// background chooser's 35 colours and the colour picker's swatch groups. The
// rules without widgets: where each swatch sits, which corners of the grid it
// rounds, how the selected one is ringed and which swatch a pointer is over.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/InterfaceHelpers.h>

#include <GXGraphics/GXGeometry.h>

#include <map>
#include <optional>
#include <set>

namespace facetry {

struct FACETRY_KIT_EXPORT ColorPickerGridLayout {
    static constexpr double cellWidth = 44.0;
    static constexpr double rowHeight = 30.0;
    static constexpr double swatchCornerRadius = 8.0;
    // The selected swatch shrinks by this much on every side...
    static constexpr double selectedSwatchInset = 1.5;
    // ...inside a white plate reaching this far beyond its cell...
    static constexpr double selectionPlateOutset = 1.5;
    // ...and a 1-point border in the primary colour at a quarter opacity this far beyond it.
    static constexpr double selectionBorderOutset = 2.5;
    static constexpr double selectionBorderOpacity = 0.25;
    // Rows and cells holding the selection are stacked over the others.
    static constexpr int selectedZIndex = 1000;

    int count = 0;
    int columnCount = 1;
    double spacing = 0;

    int rows() const;
    // The whole grid, and one swatch's cell, in the grid's own coordinates.
    GXSize size() const;
    GXRect cellFrame(int index) const;
    // The corners of the grid the swatch touches: only those are rounded.
    std::set<Corner> outerCorners(int index) const;
    // The frame the swatch reports: its cell, inset when it is the selected one.
    GXRect swatchFrame(int index, std::optional<int> selected) const;
    int rowZIndex(int row, std::optional<int> selected) const;

private:
    // A grid set to no columns lays its swatches out in one, rather than dividing by zero.
    int columns() const { return columnCount > 0 ? columnCount : 1; }
};

// The swatch under a pointer: the first index whose reported frame holds the
// point; none between swatches or outside them.
FACETRY_KIT_EXPORT std::optional<int> swatchIndexAt(GXPoint point, const std::map<int, GXRect>& knownFrames, int count);

} // namespace facetry
