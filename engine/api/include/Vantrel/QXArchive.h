#pragma once

// The binary display-list archive (".qxar"): finished contents written to bytes and read
// back, with a delegate that turns images and fonts into bytes. The engine's own delegate
// writes images as PNG (flag 0x1: placeholders of their size only) and fonts by name
// (flag 0x2: a subset of the font file holding the glyphs used).

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/VantrelExport.h>

#include <DKFoundation/DKError.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

extern "C" {

typedef struct QXArchiveDelegateObject* QXArchiveDelegateRef;
typedef struct QXEncoderSetObject* QXEncoderSetRef;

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

// The archive of the contents (null: the empty list); none, with the error "QXCodableError"
// -1, when something in them cannot be archived. A null delegate is the shared one.
VANTREL_EXPORT std::optional<std::vector<uint8_t>> QXDisplayListContentsCopyArchive(
    QXDisplayListContentsRef contents, QXArchiveDelegateRef delegate, std::optional<DKError>* error = nullptr);
// Contents read from an archive, owned by the caller; null, with the same error, when the
// bytes are not a whole, valid archive.
VANTREL_EXPORT QXDisplayListContentsRef QXDisplayListContentsCreateWithArchive(std::span<const uint8_t> bytes,
                                                                               QXArchiveDelegateRef delegate,
                                                                               std::optional<DKError>* error = nullptr);
