#pragma once

// A whole recording as one archive message and back: the contents, their layers, items,
// clips, clip-node chains and metadata, with the shared entries written first.

#include "archive/Archive.h"
#include "base/Refcount.h"
#include "displaylist/Unfolding.h"

#include <optional>

namespace QX::DisplayList {

class Contents;

// The archive of the contents; none when something in them cannot be archived (an
// image or font the delegate gives no bytes for, styles of a kind without an archive
// form, filters, animation sequencers).
std::optional<OwnedBytes> encode_contents(const Contents& contents, Encoder::Delegate* delegate,
                                          Encoder::FontSet* fonts = nullptr);
// Runs the prepare pass only, adding the glyphs the contents use to the font set.
void collect_fonts(const Contents& contents, Encoder::FontSet& fonts);
// Archives whose drawing unfolds to more than max_unfolded_items (Unfolding.h) are refused.
// New contents read from the archive; none, with nothing kept, when the bytes are not a
// whole, valid archive.
refcounted_ptr<Contents> decode_contents(const uint8_t* bytes, size_t length, Decoder::Delegate* delegate);

} // namespace QX::DisplayList
