/*
 * Walks the box structure of a HEIF file and throws when a grid or overlay item describes a canvas
 * wider or taller than the size declared for that item. boxesIn splits a span into boxes, and
 * FieldReader takes the fields inside them. From the meta box, derivedItems picks the items to
 * check, declaredSizes maps items to their declared sizes, and itemPrefix fetches the start of an
 * item's data for canvasSize to parse. The helpers pass spans into the caller's bytes, which must
 * outlive them. Data that runs short ends a search early or yields an empty optional, and only the
 * final comparison throws.
 */
#include "codecs/HEIFCanvas.h"

#include "codecs/CodecSupport.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kFormat = "HEIC";

// Reads big-endian fields from a span; a read past the end fails.
class FieldReader {
public:
    explicit FieldReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // A failed read leaves the offset where it was, so the offset never passes the end and the
    // subtraction cannot wrap. A size of 0 succeeds with the value 0 and consumes nothing, which
    // itemPrefix relies on for fields declared zero bytes wide. The bytes 01 02 read as 0x0102, or
    // 258.
    std::optional<uint64_t> read(size_t size) {
        if (size > 8 || bytes_.size() - offset_ < size) return std::nullopt;
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i) value = (value << 8) | bytes_[offset_ + i];
        offset_ += size;
        return value;
    }
    std::optional<std::string> type() {
        if (bytes_.size() - offset_ < 4) return std::nullopt;
        offset_ += 4;
        return std::string(bytes_.begin() + offset_ - 4, bytes_.begin() + offset_);
    }
    size_t offset() const { return offset_; }
    std::span<const uint8_t> rest() const { return bytes_.subspan(offset_); }

private:
    std::span<const uint8_t> bytes_;
    size_t offset_ = 0;
};

// The payload is a view into the parsed bytes, without the box's size and type fields.
struct Box {
    std::string type;
    std::span<const uint8_t> payload;
};

// The boxes laid out one after another, as far as they can be followed.
std::vector<Box> boxesIn(std::span<const uint8_t> bytes) {
    std::vector<Box> boxes;
    size_t offset = 0;
    // Eight bytes are the smallest header, a 32-bit size and a type, so the two reads below can be
    // dereferenced unchecked.
    while (bytes.size() - offset >= 8) {
        FieldReader header(bytes.subspan(offset));
        uint64_t size = *header.read(4);
        const std::string type = *header.type();
        // A size of 1 means that the real size follows the type in 64 bits; a size of 0 means that
        // the box runs to the end of its span.
        if (size == 1) {
            const auto large = header.read(8);
            if (!large) break;
            size = *large;
        } else if (size == 0) {
            size = bytes.size() - offset;
        }
        // The size counts the header too. Requiring at least the header's length makes every turn
        // advance, and comparing with what is left, still in 64 bits, keeps the narrowing to
        // size_t below from losing anything.
        if (size < header.offset() || size > bytes.size() - offset) break;
        boxes.push_back({type, bytes.subspan(offset + header.offset(), size_t(size) - header.offset())});
        offset += size_t(size);
    }
    return boxes;
}

// The payload of the first box of this type directly inside the span; nested boxes are not
// searched.
std::optional<std::span<const uint8_t>> child(std::span<const uint8_t> bytes, const char* type) {
    for (const Box& box : boxesIn(bytes)) {
        if (box.type == type) return box.payload;
    }
    return std::nullopt;
}

// A full box's payload after its version and flags.
std::optional<std::span<const uint8_t>> fullBoxBody(std::span<const uint8_t> payload) {
    if (payload.size() < 4) return std::nullopt;
    return payload.subspan(4);
}

struct Size {
    uint64_t width;
    uint64_t height;
};

// The grid and overlay items, by identifier, with their types.
std::map<uint64_t, std::string> derivedItems(std::span<const uint8_t> iinf) {
    std::map<uint64_t, std::string> items;
    FieldReader in(iinf);
    const auto version = in.read(1);
    // The entry count is read only to step over it: the entries are found by following their
    // boxes.
    if (!version || !in.read(3) || !in.read(*version == 0 ? 2 : 4)) return items;
    for (const Box& entry : boxesIn(in.rest())) {
        if (entry.type != "infe") continue;
        FieldReader fields(entry.payload);
        const auto entryVersion = fields.read(1);
        if (!entryVersion || *entryVersion < 2 || !fields.read(3)) continue;
        // Version 2 entries have 16-bit identifiers, later ones 32-bit. The protection field is
        // read because the type comes after it.
        const auto itemID = fields.read(*entryVersion == 2 ? 2 : 4);
        const auto protection = fields.read(2);
        const auto type = fields.type();
        if (itemID && protection && type && (*type == "grid" || *type == "iovl")) items[*itemID] = *type;
    }
    return items;
}

// The image size declared for each item: its associated image-spatial-extents property.
std::map<uint64_t, Size> declaredSizes(std::span<const uint8_t> iprp) {
    std::map<uint64_t, Size> sizes;
    const auto ipco = child(iprp, "ipco");
    const auto ipma = child(iprp, "ipma");
    if (!ipco || !ipma) return sizes;
    const std::vector<Box> properties = boxesIn(*ipco);
    FieldReader in(*ipma);
    const auto version = in.read(1), flags = in.read(3), entryCount = in.read(4);
    if (!version || !flags || !entryCount) return sizes;
    // The count comes from the file, but a false one costs little: each entry takes at least three
    // bytes, so the loop ends at the first read past the end, keeping the sizes found so far.
    for (uint64_t entry = 0; entry < *entryCount; ++entry) {
        const auto itemID = in.read(*version < 1 ? 2 : 4), count = in.read(1);
        if (!itemID || !count) return sizes;
        for (uint64_t association = 0; association < *count; ++association) {
            const auto value = in.read((*flags & 1) ? 2 : 1);
            if (!value) return sizes;
            // The top bit is a flag beside the index, not part of it: in one byte, 0x83 gives
            // index 3.
            const uint64_t index = *value & ((*flags & 1) ? 0x7FFF : 0x7F);
            // Indexes count from 1, and 0 stands for no property, so index 3 is properties[2].
            if (index == 0 || index > properties.size() || properties[index - 1].type != "ispe") continue;
            FieldReader extents(properties[index - 1].payload);
            // The comma drops the first four bytes, the version and flags, before the width is
            // read.
            const auto width = (extents.read(4), extents.read(4)), height = extents.read(4);
            if (width && height) sizes[*itemID] = {*width, *height};
        }
    }
    return sizes;
}

// The first bytes of an item's data, where grids and overlays keep their canvas size.
std::optional<std::vector<uint8_t>> itemPrefix(std::span<const uint8_t> iloc, uint64_t wantedID,
                                               std::span<const uint8_t> file, std::span<const uint8_t> itemData) {
    FieldReader in(iloc);
    const auto version = in.read(1), flags = in.read(3), sizes = in.read(1), moreSizes = in.read(1);
    if (!version || !flags || !sizes || !moreSizes) return std::nullopt;
    const bool versioned = *version == 1 || *version == 2;
    // Each half byte is a field width in bytes: sizes of 0x48 means 4-byte offsets and 8-byte
    // lengths. A width above 8 makes the reads below fail.
    const size_t offsetSize = *sizes >> 4, lengthSize = *sizes & 15, baseOffsetSize = *moreSizes >> 4;
    const size_t indexSize = versioned ? *moreSizes & 15 : 0;
    const auto itemCount = in.read(*version < 2 ? 2 : 4);
    if (!itemCount) return std::nullopt;
    for (uint64_t item = 0; item < *itemCount; ++item) {
        const auto itemID = in.read(*version < 2 ? 2 : 4);
        const auto method = versioned ? in.read(2) : std::optional<uint64_t>(0);
        const auto reference = in.read(2), base = in.read(baseOffsetSize), extentCount = in.read(2);
        if (!itemID || !method || !reference || !base || !extentCount) return std::nullopt;
        const uint64_t construction = *method & 15;
        std::vector<uint8_t> prefix;
        // The extents of other items are read as well, since the table can only be stepped through
        // field by field.
        for (uint64_t extent = 0; extent < *extentCount; ++extent) {
            if (indexSize && !in.read(indexSize)) return std::nullopt;
            const auto offset = in.read(offsetSize), length = in.read(lengthSize);
            if (!offset || !length) return std::nullopt;
            // Only data in this file is followed: construction 0 counts offsets from the start of
            // the file, 1 from the start of the idat payload.
            if (*itemID != wantedID || *reference != 0 || construction > 1) continue;
            const std::span<const uint8_t> source = construction == 0 ? file : itemData;
            // Testing the base first keeps the subtraction from wrapping, and together the tests
            // keep base + offset within the source.
            if (*base > source.size() || *offset > source.size() - *base) continue;
            const uint64_t start = *base + *offset;
            // A length of 0 means everything up to the end of the source.
            const uint64_t available =
                std::min<uint64_t>(*length ? *length : source.size() - start, source.size() - start);
            // The prefix stops at 20 bytes over all extents, as many as canvasSize can read: after
            // an extent of 12 bytes, the next adds at most 8.
            const size_t take = size_t(std::min<uint64_t>(available, 20 - std::min<size_t>(prefix.size(), 20)));
            prefix.insert(prefix.end(), source.begin() + start, source.begin() + start + take);
        }
        if (*itemID == wantedID) return prefix;
    }
    return std::nullopt;
}

// The canvas a grid or overlay describes: after the version and flags (and, for a
// grid, its rows and columns; for an overlay, its fill colour), a width and height
// of 16 bits, or 32 when the lowest flag bit is set.
std::optional<Size> canvasSize(const std::string& type, std::span<const uint8_t> description) {
    FieldReader in(description);
    const auto version = in.read(1);
    const auto flags = in.read(type == "grid" ? 1 : 3);
    if (!version || !flags || !in.read(type == "grid" ? 2 : 8)) return std::nullopt;
    const size_t fieldSize = (*flags & 1) ? 4 : 2;
    const auto width = in.read(fieldSize), height = in.read(fieldSize);
    if (!width || !height) return std::nullopt;
    return Size{*width, *height};
}

} // namespace

void GXCheckHEIFCanvases(std::span<const uint8_t> data) {
    const auto meta = child(data, "meta");
    const auto metaBody = meta ? fullBoxBody(*meta) : std::nullopt;
    if (!metaBody) return;
    const auto iinf = child(*metaBody, "iinf"), iloc = child(*metaBody, "iloc"), iprp = child(*metaBody, "iprp");
    if (!iinf || !iloc || !iprp) return;
    const auto idat = child(*metaBody, "idat");
    const auto declared = declaredSizes(*iprp);
    for (const auto& [itemID, type] : derivedItems(*iinf)) {
        // The whole file is passed, not the meta box, because extent offsets count from its start.
        // Without an idat box, an empty span stands in and yields no bytes.
        const auto description = itemPrefix(*iloc, itemID, data, idat.value_or(std::span<const uint8_t>()));
        const auto canvas = description ? canvasSize(type, *description) : std::nullopt;
        if (!canvas) continue;
        const auto size = declared.find(itemID);
        // An item with no declared size does not fit either and is refused. Equal sizes fit; a
        // canvas of 512 × 16 for an item declared 256 × 256 does not, as each side is compared on
        // its own.
        const bool fits = size != declared.end() && canvas->width <= size->second.width &&
                          canvas->height <= size->second.height;
        if (!fits) {
            throw GXImageDecodeError(kFormat, std::string(type == "grid" ? "A grid" : "An overlay") + " of " +
                                                  std::to_string(canvas->width) + " × " +
                                                  std::to_string(canvas->height) +
                                                  " pixels is larger than the image it makes.");
        }
    }
}
