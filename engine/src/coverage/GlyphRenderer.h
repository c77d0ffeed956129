#pragma once

// Glyph runs on the GPU from their outlines: every glyph's flattened outline comes from the
// device's glyph path cache (made once per glyph, font and scale bucket), is laid into the
// frame's line buffers under the transform that places it, and all glyphs of the run go
// through one path renderer, so that overlapping glyphs cover once and the fill paints the
// run with one quad.

#include "coverage/PathRenderer.h"

namespace QX::Coverage {
class Glyphs;
}

namespace QX {

// Draws the run under the transform with the paint, in the blend mode the paint draws with;
// false when no glyph has an outline (spaces, a run without a font).
bool render_glyph_paths(RenderPass& pass, const AffineTransform& transform, const Coverage::Glyphs& run,
                        Path::Renderer::Paint& paint, uint8_t blend);

} // namespace QX
