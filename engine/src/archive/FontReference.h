#pragma once

// An installed face named in an archive that carries no font bytes: what the platform needs
// to find the same face again (its family, the weight and slant it was chosen with, the
// position on each variation axis) and what tells that it was found (its file and the
// unique name of its naming table).

#include "base/ProtobufDecoder.h"

#include <GXGraphics/GXFont.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace QX {

// The face as a small JSON object. The family is kept under "postscriptName" as well, the
// only key archives held before, so that their readers still find the family.
std::vector<uint8_t> encode_font_reference(const GXFont& font);
// The installed face the reference names, at size 1; none when the bytes are no reference or
// no font can be had. A reference holding only a family gives that family's regular face.
std::optional<GXFont> decode_font_reference(DataRange bytes);

} // namespace QX
