#pragma once

// Routines over SVG documents of the SVG framework that the asset code is built
// on: the viewBox, one outline path of every shape, mirroring in place and the
// document's bytes. None of them keeps state or throws.

#include <FacetryModel/FacetryModelExport.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>
#include <GXGraphics/GXPath.h>
#include <Scalvex/SCXBase.h>

namespace facetry {

// The root's viewBox when it is exactly four numbers separated by spaces; commas,
// tabs and line breaks do not separate values here.
FACETRY_MODEL_EXPORT std::optional<GXRect> svgDocumentViewBox(SCXDocumentRef document);

// One path of every shape under the root. When the viewBox is smaller than the
// canvas in either direction the path is scaled into canvas units; otherwise it
// stays in viewBox units.
FACETRY_MODEL_EXPORT std::optional<GXPath> svgDocumentCompoundPath(SCXDocumentRef document);

// Moves the root's children into a new group that flips them about the canvas's
// vertical centre line; the root keeps its own attributes. Nothing without a root.
FACETRY_MODEL_EXPORT void mirrorSVGDocument(SCXDocumentRef document);

// The transform text of that group for a canvas width: the width in its shortest
// decimal form, with ".0" for whole numbers.
FACETRY_MODEL_EXPORT std::string svgMirroringTransform(double canvasWidth);

// The canvas size the framework gives the document.
FACETRY_MODEL_EXPORT GXSize svgDocumentCanvasSize(SCXDocumentRef document);

// The document drawn at one pixel per canvas unit, its canvas size truncated,
// in the suite's bitmap context; none when no such raster can be made.
FACETRY_MODEL_EXPORT std::optional<GXImage> rasterisedSVGDocument(SCXDocumentRef document);

// The document written without options; empty when nothing was written.
FACETRY_MODEL_EXPORT std::vector<std::uint8_t> svgDocumentData(SCXDocumentRef document);

} // namespace facetry
