// The archive interface: thin calls into the engine's archive writer and reader.

#include <Vantrel/QXArchive.h>

#include "QXArchiveDelegateObject.h"
#include "archive/FontSubset.h"
#include "archive/FontSubsetMessage.h"
#include "base/Fonts.h"
#include "base/Logs.h"
#include "base/Precondition.h"
#include "displaylist/Contents.h"
#include "displaylist/DefaultDelegate.h"
#include "displaylist/DisplayListArchive.h"

#include <DKFoundation/DKFileManager.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <string>

using QX::DisplayList::Contents;

// Fonts gathered from several contents for use by later archives. Once committed is set nothing
// here clears it, and adding more contents is a precondition failure.
struct QXEncoderSetObject {
    // adopt takes over the new object's first reference instead of adding another.
    QX::refcounted_ptr<QX::Encoder::FontSet> fonts =
        QX::refcounted_ptr<QX::Encoder::FontSet>::adopt(new QX::Encoder::FontSet);
    bool committed = false;
};

namespace {

// Made on first use and never deleted, so it stays usable for the whole life of the process,
// static destruction included.
QXArchiveDelegateObject& shared_delegate() {
    static auto* shared = new QXArchiveDelegateObject(0);
    return *shared;
}

QXArchiveDelegateObject& delegate_or_shared(QXArchiveDelegateRef delegate) {
    return delegate ? *delegate : shared_delegate();
}

// A public contents handle is the Contents pointer itself under another type. Null reads as empty
// contents, so archiving null still writes an archive.
const Contents& contents_or_empty(QXDisplayListContentsRef contents) {
    return contents ? *reinterpret_cast<const Contents*>(contents) : Contents::empty_contents();
}

// Writing and reading fail with this same error, so a caller cannot learn the cause from it.
DKError codable_error() { return DKError("QXCodableError", -1); }

} // namespace

extern "C" {

// Flags of 0 return the shared delegate rather than a new one. Metadata or an encoder set put on
// it is therefore seen by every other user of flags 0 and by calls that pass a null delegate.
QXArchiveDelegateRef QXArchiveDelegateCreate(uint32_t flags) {
    return flags == 0 ? &shared_delegate() : new QXArchiveDelegateObject(flags);
}

void QXArchiveDelegateRelease(QXArchiveDelegateRef delegate) {
    // The shared delegate may be passed here like any other and survives; deleting null does
    // nothing.
    if (delegate != &shared_delegate()) delete delegate;
}

void QXArchiveDelegateSetMetadata(QXArchiveDelegateRef delegate, const uint8_t* bytes, size_t length) {
    // Null bytes clear the metadata, while non-null bytes of length 0 set metadata that is present
    // but empty.
    delegate_or_shared(delegate).delegate.set_metadata(bytes ? std::optional(QX::Bytes(bytes, bytes + length))
                                                             : std::nullopt);
}

void QXArchiveDelegateSetEncoderSet(QXArchiveDelegateRef delegate, QXEncoderSetRef set) {
    delegate_or_shared(delegate).encoder_set = set;
}

QXEncoderSetRef QXEncoderSetCreate(void) { return new QXEncoderSetObject; }

// Deletes the set at once, without counting references, so it must not be released while an
// archive is still being written with it.
void QXEncoderSetRelease(QXEncoderSetRef set) { delete set; }

void QXEncoderSetAddDisplayList(QXEncoderSetRef set, QXDisplayListContentsRef contents) {
    // Checked before the contents, so a committed set fails even when null is being added.
    if (set->committed) QX::precondition_failure("can't add to committed QXEncoderSet");
    if (!contents) return;
    QX::DisplayList::collect_fonts(contents_or_empty(contents), *set->fonts);
}

void QXEncoderSetCommit(QXEncoderSetRef set) { set->committed = true; }

void QXArchiveToFileWithMetadata(QXDisplayListContentsRef contents, const uint8_t* metadata, size_t length,
                                 const char* path, uint32_t flags) {
    if (!path) return;
    std::filesystem::path target(path);
    // A relative path lands in the temporary directory, not the working directory: with /tmp as
    // that directory, "a/b" becomes /tmp/a/b.
    if (target.is_relative()) target = std::filesystem::temp_directory_path() / target;
    // A delegate of its own, even for flags 0, keeps this call's metadata off the shared one.
    QXArchiveDelegateObject delegate(flags);
    if (metadata) delegate.delegate.set_metadata(QX::Bytes(metadata, metadata + length));
    const auto bytes = QXDisplayListContentsCopyArchive(contents, &delegate);
    // No error is asked for above, so a failed encoding ends here without a file or a log line.
    if (!bytes) return;
    try {
        DKFileManager::writeFile(target.string(),
                                 std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                 DKDataWritingOptions{.atomic = true});
    } catch (const DKError&) {
        // A failed write is dropped as well; the message below appears only after the file has
        // been written.
        return;
    }
    char message[512];
    // snprintf cuts the message to fit, so a very long path is shortened in the log but not on
    // disk.
    std::snprintf(message, sizeof message, "serialized QXDisplayListContents:%p to %s",
                  static_cast<const void*>(contents), target.c_str());
    QX::misc_log().log(DKLogLevel::standard, message);
}

void QXArchiveToFile(QXDisplayListContentsRef contents, const char* path, uint32_t flags) {
    QXArchiveToFileWithMetadata(contents, nullptr, 0, path, flags);
}

} // extern "C"

std::optional<std::vector<uint8_t>> QXArchiveDelegateCopyMetadata(QXArchiveDelegateRef delegate) {
    return delegate_or_shared(delegate).delegate.metadata();
}

std::optional<std::vector<uint8_t>> QXDisplayListContentsCopyArchive(QXDisplayListContentsRef contents,
                                                                     QXArchiveDelegateRef delegate,
                                                                     std::optional<DKError>* error) {
    QXArchiveDelegateObject& used = delegate_or_shared(delegate);
    QX::Encoder::FontSet* fonts = nullptr;
    if (QXEncoderSetRef set = used.used_encoder_set()) {
        // Using a set commits it, so its fonts cannot change between archives that share it. A
        // client need not have called QXEncoderSetCommit first.
        set->committed = true;
        fonts = set->fonts.get();
    }
    std::optional<QX::OwnedBytes> bytes;
    try {
        bytes = QX::DisplayList::encode_contents(contents_or_empty(contents), &used.encoder(), fonts);
    } catch (const std::bad_alloc&) {
        // Running out of memory while encoding is reported as an ordinary failure; other
        // exceptions pass through to the caller.
        bytes.reset();
    }
    if (!bytes) {
        if (error) *error = codable_error();
        return std::nullopt;
    }
    return std::vector<uint8_t>(bytes->bytes.get(), bytes->bytes.get() + bytes->size);
}

QXDisplayListContentsRef QXDisplayListContentsCreateWithArchive(std::span<const uint8_t> bytes,
                                                                QXArchiveDelegateRef delegate,
                                                                std::optional<DKError>* error) {
    // An archive too large for memory is refused like any other that cannot be read.
    QX::refcounted_ptr<Contents> contents;
    try {
        contents =
            QX::DisplayList::decode_contents(bytes.data(), bytes.size(), &delegate_or_shared(delegate).decoder());
    } catch (const std::bad_alloc&) {
        contents = {};
    }
    if (!contents) {
        if (error) *error = codable_error();
        return nullptr;
    }
    Contents* handed = contents.get();
    // The local pointer gives up its reference on return, so one more is taken for the caller, who
    // must release it.
    handed->retain();
    return reinterpret_cast<QXDisplayListContentsRef>(handed);
}

QXArchiveDelegateRef QXArchiveDelegateCreateWithClient(QXArchiveClientDelegate client) {
    // Always a new delegate, which the caller releases with QXArchiveDelegateRelease.
    return new QXArchiveDelegateObject(std::move(client));
}

std::vector<uint8_t> QXEncoderCreateFontData(const GXFont& font, std::span<const uint8_t> subsetData,
                                             const std::set<uint16_t>& glyphs,
                                             const std::map<uint16_t, uint16_t>* glyphMap) {
    return QX::encode_font_subset_message(font, subsetData.data(), subsetData.size(), glyphs, glyphMap);
}

std::optional<QXDecodedFont> QXDecoderCreateGXFontWithData(std::span<const uint8_t> data) {
    const std::optional<QX::FontSubsetMessage> message = QX::decode_font_subset_message(data.data(), data.size());
    if (!message) return std::nullopt;
    // A subset keeps the glyph numbers of its face, so the installed face it was cut from
    // draws it.
    std::optional<GXFont> font = QX::installed_face_of_sfnt(message->font_bytes.bytes, message->font_bytes.length);
    // Without a matching installed face there is no font to return, even though the message itself
    // could be read.
    if (!font) return std::nullopt;
    QXDecodedFont decoded{std::move(*font), std::nullopt};
    // An empty name counts as no name. With an empty glyph map too, the metadata is left out
    // altogether; with entries in the map, it is returned without a name.
    const bool named = message->unique_name && !message->unique_name->empty();
    if (named || !message->glyph_map.empty())
        decoded.metadata = QXDecodedFontMetadata{named ? message->unique_name : std::nullopt, message->glyph_map};
    return decoded;
}
