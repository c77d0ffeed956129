#pragma once

// The renderer keeps the pixel memory of finished passes for the next rendering, which
// then costs no fresh pages. A process that draws one picture and ends (a command-line
// export) keeps none of it, so that later passes and what follows the drawing (encoding
// the picture) reuse it through the heap instead of touching fresh pages.

#include <Lumaform/LumaformExport.h>

namespace lmf {

// Whether freed pixel memory is kept for later renderings (the default). A process that
// draws one picture turns it off before drawing: then what a finished pass frees goes
// straight back to the heap, which joins neighbouring blocks and serves buffers of any
// size from them, where a kept block serves only buffers near its own size. Its peak is
// then what its passes hold at once rather than what they ever held. Turning it off
// gives back what is kept.
LUMAFORM_EXPORT void keepPixelMemoryForLaterRenderings(bool keep);

} // namespace lmf
