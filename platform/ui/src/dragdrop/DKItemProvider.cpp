/*
 * Holds one dragged item as a list of typed representations, with a file location when the item
 * stands for a file or folder. The factory functions fill that list in order of preference, and
 * lookups take the first entry that conforms to the requested type. loadData hands over bytes and
 * loadFile a path, writing a temporary copy when the item has no file of its own. Both call their
 * completion before they return.
 */
#include <DKInterface/DKItemProvider.h>

#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/DKURL.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

DKItemProvider::Data bytesOf(const std::string& text) { return DKItemProvider::Data(text.begin(), text.end()); }

DKError missingRepresentation(const std::string& type) {
    return DKError::make("The dragged item can't be read as " + type + ".", "The item offers no content of that type.");
}

// A file-name extension for the type's contents: its subtype up to any "+"
// suffix ("image/svg+xml" gives "svg"), or "data" when that is not a plain word.
std::string extensionForType(const std::string& type) {
    const auto slash = type.find('/');
    std::string subtype = slash == std::string::npos ? std::string() : type.substr(slash + 1);
    subtype = subtype.substr(0, subtype.find_first_of("+;"));
    // The subtype becomes part of a path, so only letters, digits and hyphens pass.
    // "text/plain;charset=utf-8" gives "plain", while a subtype with dots or a type without a
    // slash gives "data".
    const bool plain =
        !subtype.empty() && subtype.size() <= 16 &&
        std::all_of(subtype.begin(), subtype.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
    return plain ? subtype : "data";
}

} // namespace

// Works one way: "image/png" conforms to the general image type, but a request for "image/png" is
// not met by the general type.
bool DKItemTypeConforms(const std::string& type, const std::string& conformingTo) {
    if (type == conformingTo) return true;
    return conformingTo == DKItemTypeImage && type.starts_with("image/") && type != DKItemTypeImage;
}

DKItemProvider DKItemProvider::folder(const std::string& path) {
    DKItemProvider provider;
    provider.location_ = path;
    // The folder entry has no bytes and serves as a mark; the path is in location_ and in the URL.
    provider.representations_ = {{DKItemTypeFolder, {}},
                                 {DKItemTypeFileURL, bytesOf(DKURL::fileURL(path, true).absoluteString())}};
    return provider;
}

DKItemProvider DKItemProvider::file(const std::string& path) {
    DKItemProvider provider;
    provider.location_ = path;
    provider.representations_ = {{DKItemTypeFileURL, bytesOf(DKURL::fileURL(path, false).absoluteString())}};
    return provider;
}

DKItemProvider DKItemProvider::image(Data bytes, const std::string& type) {
    DKItemProvider provider;
    provider.representations_ = {{type, std::move(bytes)}};
    return provider;
}

DKItemProvider DKItemProvider::svgText(const std::string& text) {
    DKItemProvider provider;
    // SVG comes first as the richer type; the same text as a plain string serves targets that know
    // nothing of SVG.
    provider.representations_ = {{DKItemTypeSVG, bytesOf(text)}, {DKPasteboardTypeString, bytesOf(text)}};
    return provider;
}

DKItemProvider DKItemProvider::item(const DKPasteboardItem& item) {
    DKItemProvider provider;
    for (const auto& [type, data] : item.entries()) provider.representations_.push_back({type, data.copy()});
    // A file reference names its file on its first line; lines starting "#" are comments.
    if (auto list = item.stringForType(DKItemTypeFileURL)) {
        size_t start = 0;
        while (start < list->size()) {
            // Without a final line break find gives npos, and min brings it back to the end of the
            // text.
            const size_t end = std::min(list->find('\n', start), list->size());
            std::string line = list->substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            start = end + 1;
            if (line.empty() || line.front() == '#') continue;
            if (auto url = DKURL::fromString(line)) provider.location_ = url->path();
            break;
        }
    }
    return provider;
}

std::vector<std::string> DKItemProvider::registeredTypeIdentifiers() const {
    std::vector<std::string> types;
    for (const auto& representation : representations_) types.push_back(representation.type);
    return types;
}

// The pointer leads into representations_, so it is good only while this provider lives and its
// list is unchanged.
const DKItemProvider::Representation* DKItemProvider::representationConforming(const std::string& type) const {
    for (const auto& representation : representations_) {
        if (DKItemTypeConforms(representation.type, type)) return &representation;
    }
    return nullptr;
}

bool DKItemProvider::hasRepresentationConforming(const std::string& type) const {
    return representationConforming(type) != nullptr;
}

DKPasteboardItem DKItemProvider::pasteboardItem() const {
    DKPasteboardItem item;
    for (const auto& representation : representations_) item.setData(representation.bytes, representation.type);
    return item;
}

bool DKItemProvidersOffer(const std::vector<DKItemProvider>& providers, const std::vector<std::string>& types) {
    return std::any_of(providers.begin(), providers.end(), [&](const DKItemProvider& provider) {
        return std::any_of(types.begin(), types.end(),
                           [&](const std::string& type) { return provider.hasRepresentationConforming(type); });
    });
}

void DKItemProvider::loadData(const std::string& type, const DataCompletion& completion) const {
    const auto* representation = representationConforming(type);
    // A folder has no bytes to give; its contents are reached by path through loadFile.
    if (!representation || representation->type == DKItemTypeFolder) {
        completion(std::nullopt, missingRepresentation(type));
        return;
    }
    completion(representation->bytes, std::nullopt);
}

// The flag passed to the completion tells the two kinds of path apart: true for the item's own
// file or folder, false for a temporary copy.
void DKItemProvider::loadFile(const std::string& type, const FileCompletion& completion) const {
    const auto* representation = representationConforming(type);
    if (!representation) {
        completion(std::nullopt, false, missingRepresentation(type));
        return;
    }
    if (representation->type == DKItemTypeFolder || representation->type == DKItemTypeFileURL) {
        if (!location_) {
            completion(std::nullopt, false, missingRepresentation(type));
            return;
        }
        completion(*location_, true, std::nullopt);
        return;
    }
    // A folder of its own keeps the copy's name predictable and out of others' way.
    std::string folder = DKFileManager::temporaryDirectory() + "/dkitem-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so from here on folder names the directory that
    // was made.
    if (!::mkdtemp(folder.data())) {
        completion(std::nullopt, false, DKError::fromErrno(errno, folder, true));
        return;
    }
    const std::string path = folder + "/item." + extensionForType(representation->type);
    // Kept until after the try block, so that an error thrown by the completion is not mistaken
    // for a failed write and the completion called twice.
    std::optional<DKError> failure;
    try {
        DKFileManager::writeFile(path, representation->bytes);
    } catch (const DKError& error) {
        failure = error;
    }
    if (failure) completion(std::nullopt, false, failure);
    else completion(path, false, std::nullopt);
    try {
        DKFileManager::removeItemIfPresent(folder);
    } catch (const DKError&) {
        // A leftover temporary copy is harmless.
    }
}
