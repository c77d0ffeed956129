#pragma once

// What a drag carries, item by item: each provider offers its content in one or
// more representations, named by MIME type, and hands a representation over as
// bytes or as a file. Folders and files are offered where they lie; images and
// SVG text as bytes, written to a temporary file when a file is asked for.
//
// A drop arrives whole, so every load completes before it returns; callers
// written for loads that complete later on another thread work unchanged.

#include <DKInterface/DKInterfaceExport.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKPasteboard.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* DKItemTypeFolder = "inode/directory";
inline constexpr const char* DKItemTypeFileURL = DKPasteboardTypeFileURL;
// Any image; concrete image types ("image/png") conform to it.
inline constexpr const char* DKItemTypeImage = "image/*";
inline constexpr const char* DKItemTypeSVG = "image/svg+xml";

// Whether content of `type` is also content of `conformingTo`: the same type,
// or any image type for DKItemTypeImage.
DK_INTERFACE_EXPORT bool DKItemTypeConforms(const std::string& type, const std::string& conformingTo);

class DK_INTERFACE_EXPORT DKItemProvider {
public:
    using Data = std::vector<std::uint8_t>;
    using DataCompletion = std::function<void(std::optional<Data>, std::optional<DKError>)>;
    // The file's path, whether it is the original in place (else a temporary
    // copy removed once the completion returns), or why there is none.
    using FileCompletion = std::function<void(std::optional<std::string> path, bool inPlace, std::optional<DKError>)>;

    // A folder on disk: offered as a folder and as its file URL.
    static DKItemProvider folder(const std::string& path);
    // A file on disk: offered as its file URL.
    static DKItemProvider file(const std::string& path);
    // Encoded image bytes of a concrete image type such as "image/png".
    static DKItemProvider image(Data bytes, const std::string& type);
    // An SVG document's text: offered as SVG and as plain text.
    static DKItemProvider svgText(const std::string& text);
    // Bytes of each type an item offers, as they are (our own types included).
    // An item with a file URL refers to that file, and to a folder when it also
    // offers DKItemTypeFolder; pasteboardItem() gives such an item back.
    static DKItemProvider item(const DKPasteboardItem& item);
    DKPasteboardItem pasteboardItem() const;

    // In the order of preference.
    std::vector<std::string> registeredTypeIdentifiers() const;
    bool hasRepresentationConforming(const std::string& type) const;
    // The folder or file's path for providers of things on disk.
    const std::optional<std::string>& fileLocation() const { return location_; }

    // The bytes of the first representation conforming to the type: a file
    // URL's text for DKItemTypeFileURL; an error for a folder, which is no bytes.
    void loadData(const std::string& type, const DataCompletion& completion) const;
    // The representation as a file: the folder or file itself in place for
    // DKItemTypeFolder and DKItemTypeFileURL, else the bytes in a temporary file
    // named with the type's extension.
    void loadFile(const std::string& type, const FileCompletion& completion) const;

private:
    struct Representation {
        std::string type;
        Data bytes;
    };
    std::optional<std::string> location_;
    std::vector<Representation> representations_;

    const Representation* representationConforming(const std::string& type) const;
};

// Whether some provider offers content conforming to one of the types (what a
// drop target that accepts those types asks of a drag).
DK_INTERFACE_EXPORT bool DKItemProvidersOffer(const std::vector<DKItemProvider>& providers,
                                              const std::vector<std::string>& types);
