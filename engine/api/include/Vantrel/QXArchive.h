#pragma once

// The binary display-list archive (".qxar"): finished contents written to bytes and read
// back, with a delegate that turns images and fonts into bytes. The engine's own delegate
// writes images as PNG (flag 0x1: placeholders of their size only) and fonts by name
// (flag 0x2: a subset of the font file holding the glyphs used).

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXImage.h>
#include <Vantrel/VantrelExport.h>

#include <DKFoundation/DKError.h>
#include <GXGraphics/GXFont.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

extern "C" {

typedef struct QXArchiveDelegateObject* QXArchiveDelegateRef;
typedef struct QXEncoderSetObject* QXEncoderSetRef;
typedef struct QXShaderLibraryObject* QXShaderLibraryRef; // Vantrel/QXShader.h

// Flags 0 give one shared delegate that release leaves alone.
VANTREL_EXPORT QXArchiveDelegateRef QXArchiveDelegateCreate(uint32_t flags);
VANTREL_EXPORT void QXArchiveDelegateRelease(QXArchiveDelegateRef delegate);
// Client metadata stored in the archives the delegate writes, and the metadata of the
// archive it read last.
VANTREL_EXPORT void QXArchiveDelegateSetMetadata(QXArchiveDelegateRef delegate, const uint8_t* bytes, size_t length);
// Archives written with the delegate share the set's font subsets; the first commits it.
VANTREL_EXPORT void QXArchiveDelegateSetEncoderSet(QXArchiveDelegateRef delegate, QXEncoderSetRef set);

VANTREL_EXPORT QXEncoderSetRef QXEncoderSetCreate(void);
VANTREL_EXPORT void QXEncoderSetRelease(QXEncoderSetRef set);
// Adds the glyphs the contents use; a committed set stops the process.
VANTREL_EXPORT void QXEncoderSetAddDisplayList(QXEncoderSetRef set, QXDisplayListContentsRef contents);
VANTREL_EXPORT void QXEncoderSetCommit(QXEncoderSetRef set);

// Writes the archive of the contents (null: the empty list) with the engine's delegate of
// those flags; a relative path is taken inside the temporary folder. The file is replaced
// whole or not at all; failures are not reported.
VANTREL_EXPORT void QXArchiveToFile(QXDisplayListContentsRef contents, const char* path, uint32_t flags);
VANTREL_EXPORT void QXArchiveToFileWithMetadata(QXDisplayListContentsRef contents, const uint8_t* metadata,
                                                size_t length, const char* path, uint32_t flags);
}

VANTREL_EXPORT std::optional<std::vector<uint8_t>> QXArchiveDelegateCopyMetadata(QXArchiveDelegateRef delegate);

using QXArchiveBytes = std::optional<std::vector<uint8_t>>;

// What a font-subset message says beyond the font: the unique name of the font the subset
// was cut from and the glyph map back to it (subset glyph -> font glyph).
struct QXDecodedFontMetadata {
    std::optional<std::string> fontUID;
    std::map<uint16_t, uint16_t> glyphMap;
};
struct QXDecodedFont {
    GXFont font;
    std::optional<QXDecodedFontMetadata> metadata; // only with a name or a glyph map
};

// A client's own archive delegate. Every request it leaves empty is one it does not
// answer; what a missing answer means is the archive's rule: no image, font or shader
// library bytes fail the archive, no metadata leaves it out, no subset answer falls back to
// the whole font.
// Answers are outside input: an image of an unknown kind or without an object, and an
// exception thrown by a request, count as no answer.
struct QXArchiveClientDelegate {
    std::function<QXArchiveBytes()> encodedMetadata;
    std::function<QXArchiveBytes(QXImage image)> encodedImageData;
    std::function<QXArchiveBytes(const GXFont& font)> encodedGXFontData;
    std::function<bool(const GXFont& font)> shouldEncodeFontSubset;
    // Asked first for a subset, with the font-subset message of QXEncoderCreateFontData.
    std::function<QXArchiveBytes(std::span<const uint8_t> fontData, const GXFont& font)> encodedFontData;
    // Asked otherwise, with the subset's own font bytes.
    std::function<QXArchiveBytes(std::span<const uint8_t> subsetData, const GXFont& font)> encodedFontSubsetData;
    // A set whose font subsets the archive shares; it is committed by the archive.
    std::function<QXEncoderSetRef()> encoderSet;
    // The bytes that stand for a custom shader library (never the system library, which
    // archives by itself); the library is lent for the call.
    std::function<QXArchiveBytes(QXShaderLibraryRef library)> encodedShaderLibraryData;

    std::function<void(std::span<const uint8_t> metadata)> decodedMetadata;
    // The image object (of kind 0: a QXGXImageRef whose reference the archive takes) with
    // its kind stored through `kind`, which starts at 0; null for none.
    std::function<const void*(std::span<const uint8_t> data, uint32_t& kind)> decodedImageContents;
    std::function<std::optional<GXFont>(std::span<const uint8_t> data)> decodedGXFont;
    // Asked before decodedGXFont: the font with what the bytes say of the font they were
    // cut from (QXDecoderCreateGXFontWithData reads a font-subset message so), which lets
    // interpolation match a subset's glyphs with the font's.
    std::function<std::optional<QXDecodedFont>(std::span<const uint8_t> data)> decodedFont;
    // The library those bytes stand for, whose reference the archive takes; null for none.
    std::function<QXShaderLibraryRef(std::span<const uint8_t> data)> decodedShaderLibrary;
};

// A delegate that asks the client; release it with QXArchiveDelegateRelease. Metadata set
// on it is ignored: the client answers for its metadata.
VANTREL_EXPORT QXArchiveDelegateRef QXArchiveDelegateCreateWithClient(QXArchiveClientDelegate client);

// The font-subset message: the subset's bytes, the font's unique name, and the glyphs of
// the set whose number in the subset differs from their number in the font (glyphMap:
// font glyph -> subset glyph; none when numbers are kept).
VANTREL_EXPORT std::vector<uint8_t> QXEncoderCreateFontData(const GXFont& font, std::span<const uint8_t> subsetData,
                                                            const std::set<uint16_t>& glyphs,
                                                            const std::map<uint16_t, uint16_t>* glyphMap);

// The font a font-subset message holds; none without font bytes or when no font can be
// made of them.
VANTREL_EXPORT std::optional<QXDecodedFont> QXDecoderCreateGXFontWithData(std::span<const uint8_t> data);

// The archive of the contents (null: the empty list); none, with the error "QXCodableError"
// -1, when something in them cannot be archived. A null delegate is the shared one.
VANTREL_EXPORT std::optional<std::vector<uint8_t>> QXDisplayListContentsCopyArchive(
    QXDisplayListContentsRef contents, QXArchiveDelegateRef delegate, std::optional<DKError>* error = nullptr);
// Contents read from an archive, owned by the caller; null, with the same error, when the
// bytes are not a whole, valid archive.
VANTREL_EXPORT QXDisplayListContentsRef QXDisplayListContentsCreateWithArchive(std::span<const uint8_t> bytes,
                                                                               QXArchiveDelegateRef delegate,
                                                                               std::optional<DKError>* error = nullptr);
