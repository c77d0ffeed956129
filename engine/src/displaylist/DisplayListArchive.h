#pragma once

// A whole recording as one archive message and back: the contents, their layers, items,
// clips, clip-node chains and metadata, with the shared entries written first.

#include "archive/Archive.h"
#include "base/Refcount.h"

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
// Archives whose drawing unfolds to more items than this are refused: shared layers,
// clip chains and style chains are stored once but drawn wherever they are referred to.
constexpr uint64_t max_unfolded_items = uint64_t(1) << 20;
// A reader refuses an archive that unfolds to more items than its own size can account for as
// well: sharing lets a few bytes stand for many items, but a file of a few hundred bytes must
// not cost seconds to draw (drawn on the processor, an item costs some ten microseconds). The
// recordings of the tests unfold to less than one item a byte; a floor keeps small drawings
// that share a layer a few hundred times readable.
constexpr uint64_t unfolded_items_per_archive_byte = 64;
constexpr uint64_t min_unfolded_item_bound = uint64_t(1) << 12;
constexpr uint64_t max_unfolded_items_for_archive(size_t bytes) {
    const uint64_t by_size = min_unfolded_item_bound + unfolded_items_per_archive_byte * uint64_t(bytes);
    return by_size < max_unfolded_items ? by_size : max_unfolded_items;
}

// What contents unfold to, counted as the archive counts them: every item once per path
// that reaches it, and the levels of layers below the root layer (through layers, clips,
// styles and effects; max_layer_nesting + 1 for anything deeper, whose items are not all
// counted).
struct Unfolded {
    uint64_t items;
    uint32_t depth;
};
Unfolded unfolded(const Contents& contents);
inline uint32_t nesting_depth(const Contents& contents) { return unfolded(contents).depth; }
// New contents read from the archive; none, with nothing kept, when the bytes are not a
// whole, valid archive.
refcounted_ptr<Contents> decode_contents(const uint8_t* bytes, size_t length, Decoder::Delegate* delegate);

} // namespace QX::DisplayList
