#pragma once

// The renderer keeps the pixel memory of finished passes for the next rendering, which
// then costs no fresh pages. A process that draws one picture and ends (a command-line
// export) gives that memory back to the heap as soon as the picture is drawn, so that
// what follows (encoding the picture) reuses it instead of touching fresh pages.

#include <Lumaform/LumaformExport.h>

namespace lmf {

// Gives back to the heap all pixel memory kept for later renderings.
LUMAFORM_EXPORT void releaseKeptPixelMemory();

} // namespace lmf
