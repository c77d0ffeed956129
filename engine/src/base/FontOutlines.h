#pragma once

// Glyph outlines made ready for the engine: the tiny deterministic jitter that keeps
// coincident points of overlapping contours apart, and the rewrite of an outline into
// one whose parts do not overlap, so that it fills the same under either fill rule.

#include <GXGraphics/GXPath.h>

#include <cstdint>

namespace QX {

// Moves every point (moves, line ends, curve controls and ends; x before y, in element
// order) by (r - 0.5) * a, with a = 0.0625 / units_per_em and r the next value of a
// 48-bit generator seeded the same way for every call, so one outline always jitters
// alike. The path is in em units; close elements are kept.
GXPath jitter_glyph_path(const GXPath& path, uint32_t units_per_em);

// The area the path fills under the non-zero rule, as closed polygons that do not
// overlap: curves are flattened to within a quarter of a font unit (coarser for
// outlines far larger than an em, so memory stays bounded) and the contours are
// united. The path is in em units.
GXPath normalize_nonzero_outline(const GXPath& path, uint32_t units_per_em);

} // namespace QX
