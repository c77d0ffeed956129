/*
 * Reads font files, cuts them down to chosen glyphs, and reads names and style out of sfnt bytes.
 * Cutting and name lookup go through HarfBuzz, while the weight and slant are parsed by hand from
 * the table directory. Finding the installed face for a subset combines both: the family name is
 * required, the style optional. Failures are reported as none, and the HarfBuzz objects are held
 * by owning pointers, so early returns release them.
 */
#include "archive/FontSubset.h"

#include "base/Fonts.h"

#include <DKFoundation/DKError.h>
#include <GXGraphicsInternal/HarfBuzz.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

namespace QX {

namespace {

using BlobPtr = gxinternal::HBBlobPtr;
using FacePtr = gxinternal::HBFacePtr;
using InputPtr = gxinternal::HBSubsetInputPtr;

// Font files larger than this are not archived.
constexpr std::streamoff max_font_file = std::streamoff(64) << 20;

} // namespace

// Opening at the end makes tellg give the size, which is checked before the buffer is allocated; a
// failed tellg gives -1 and is caught by the same test.
std::optional<std::vector<uint8_t>> font_file_bytes(const GXFont& font) {
    if (font.filePath().empty()) return std::nullopt;
    std::ifstream file(font.filePath(), std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    const std::streamoff size = file.tellg();
    if (size <= 0 || size > max_font_file) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

// Loads the font's file, marks the glyphs to keep in a subset input, and copies out the bytes of
// the face HarfBuzz cuts from it.
std::optional<std::vector<uint8_t>> subset_font(const GXFont& font, const std::set<uint16_t>& glyphs) {
    const gxinternal::HarfBuzzSubset* cutter = gxinternal::harfBuzzSubset();
    if (!cutter) return std::nullopt;
    const gxinternal::HarfBuzz* hb = gxinternal::harfBuzz();
    const std::optional<std::vector<uint8_t>> file = font_file_bytes(font);
    if (!file) return std::nullopt;
    // The blob points at the vector's bytes without copying them. The vector is declared before
    // the blob and the faces so that it is destroyed after them.
    BlobPtr blob(hb->blob_create(reinterpret_cast<const char*>(file->data()), unsigned(file->size()),
                                 HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    FacePtr face(hb->face_create(blob.get(), 0));
    // HarfBuzz returns an empty face, not null, for data it can't parse, so a zero glyph count is
    // the test for a bad font.
    if (hb->face_get_glyph_count(face.get()) == 0) return std::nullopt;
    InputPtr input(cutter->subset_input_create_or_fail());
    if (!input) return std::nullopt;
    // The set belongs to the input, so it is filled in place and not released here.
    hb_set_t* kept = cutter->subset_input_glyph_set(input.get());
    for (uint16_t glyph : glyphs) hb->set_add(kept, glyph);
    // Without this flag the kept glyphs would be packed into low numbers, and glyph runs holding
    // the old numbers would draw other shapes.
    cutter->subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS);
    FacePtr cut(cutter->subset_or_fail(face.get(), input.get()));
    if (!cut) return std::nullopt;
    BlobPtr result(hb->face_reference_blob(cut.get()));
    unsigned length = 0;
    const char* data = hb->blob_get_data(result.get(), &length);
    // The data pointer is owned by the result blob, so the bytes are copied before it is released.
    if (!data || length == 0) return std::nullopt;
    return std::vector<uint8_t>(data, data + length);
}

namespace {

// The first non-empty name of the ids, in that order, from an sfnt's naming table.
std::optional<std::string> sfnt_name(const uint8_t* bytes, size_t length, std::initializer_list<hb_ot_name_id_t> ids) {
    const gxinternal::HarfBuzz* hb = gxinternal::harfBuzz();
    // The size limit also keeps the narrowing to unsigned below from losing bits.
    if (!hb || !bytes || length == 0 || length > size_t(max_font_file)) return std::nullopt;
    BlobPtr blob(hb->blob_create(reinterpret_cast<const char*>(bytes), unsigned(length), HB_MEMORY_MODE_READONLY,
                                 nullptr, nullptr));
    FacePtr face(hb->face_create(blob.get(), 0));
    if (hb->face_get_glyph_count(face.get()) == 0) return std::nullopt;
    for (const hb_ot_name_id_t id : ids) {
        unsigned size = 0;
        // The first call only measures, and its count leaves out the terminator. For a five-byte
        // name the buffer is 6 bytes, and the second call sets capacity to the 5 written, which
        // trims the string.
        const unsigned total = hb->ot_name_get_utf8(face.get(), id, HB_LANGUAGE_INVALID, &size, nullptr);
        if (total == 0) continue;
        std::string name(total + 1, '\0');
        unsigned capacity = total + 1;
        hb->ot_name_get_utf8(face.get(), id, HB_LANGUAGE_INVALID, &capacity, name.data());
        name.resize(capacity);
        if (!name.empty()) return name;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> sfnt_family_name(const uint8_t* bytes, size_t length) {
    // The typographic family comes first because the older family name may carry a style word,
    // which would spoil a lookup by family.
    return sfnt_name(bytes, length, {HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY, HB_OT_NAME_ID_FONT_FAMILY});
}

std::optional<SfntStyle> sfnt_style(const uint8_t* bytes, size_t length) {
    // Sfnt numbers are big-endian. These readers check no bounds, so each use must follow a length
    // check.
    const auto u16 = [&](size_t at) { return uint16_t(bytes[at] << 8 | bytes[at + 1]); };
    const auto u32 = [&](size_t at) { return uint32_t(u16(at)) << 16 | u16(at + 2); };
    if (!bytes || length < 12) return std::nullopt;
    const size_t tables = u16(4);
    // The whole directory must fit before any record is read: 10 tables need 12 + 160 = 172 bytes.
    if (12 + 16 * tables > length) return std::nullopt;
    for (size_t i = 0; i < tables; ++i) {
        const size_t record = 12 + 16 * i;
        if (u32(record) != 0x4F532F32) continue; // 'OS/2'
        // Kept in 64 bits so that the sum of two 32-bit values can't wrap past the length check.
        const uint64_t offset = u32(record + 8), size = u32(record + 12);
        // usWeightClass at 4, fsSelection at 62 (bit 0: italic).
        if (size < 64 || offset + size > length) return std::nullopt;
        const uint16_t weight_class = std::clamp<uint16_t>(u16(size_t(offset) + 4), 1, 1000);
        const bool italic = u16(size_t(offset) + 62) & 1;
        // Maps class 400 to 0 and 700 to 0.75; 1000 would give 1.5 and is clamped to 1.
        return SfntStyle{std::clamp(float(weight_class) / 400 - 1, -1.0f, 1.0f), italic};
    }
    return std::nullopt;
}

std::optional<GXFont> installed_face_of_sfnt(const uint8_t* bytes, size_t length) {
    const std::optional<std::string> family = sfnt_family_name(bytes, length);
    if (!family) return std::nullopt;
    // Bytes with a family name but no usable style table fall back to regular and upright.
    const SfntStyle style = sfnt_style(bytes, length).value_or(SfntStyle{});
    try {
        return GXFont::named(ui_font_lookup_name(*family), 1, style.weight, style.italic);
    } catch (const DKError&) {
        // No scalable font is installed at all.
        return std::nullopt;
    }
}

// Reads the whole font file on each call, as nothing is cached here.
std::optional<std::string> font_unique_name(const GXFont& font) {
    const std::optional<std::vector<uint8_t>> file = font_file_bytes(font);
    if (!file) return std::nullopt;
    return sfnt_name(file->data(), file->size(), {HB_OT_NAME_ID_UNIQUE_ID});
}

} // namespace QX
