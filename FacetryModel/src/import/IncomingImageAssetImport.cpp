#include <FacetryModel/AssetFile.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include <DKFoundation/DKBase.h>
#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileManager.h>
#include <FacetryModel/GraphicsRoutines.h>
#include <GXGraphics/GXImageCodecs.h>
#include <Scalvex/SCXDocument.h>

#include "ContentTypes.h"

namespace facetry {

namespace {

namespace fs = std::filesystem;

// Image files are read whole; nothing larger is taken in.
constexpr std::uintmax_t maximumImportFileSize = std::uintmax_t(1) << 30;

std::string extensionOf(const std::string& fileName) {
    const auto dot = fileName.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : fileName.substr(dot + 1);
}

std::string stemOf(const std::string& fileName) {
    const auto dot = fileName.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

// Only regular files of bounded size are read: a FIFO or a device would block or
// never end.
AssetFile::Data readImageFile(const DKURL& url) {
    std::error_code error;
    const auto status = fs::status(url.path(), error);
    if (!error && fs::exists(status) && !fs::is_regular_file(status)) {
        throw DKError::make("Could not load image from " + dk::quotedName(url.lastPathComponent()));
    }
    if (!error && fs::is_regular_file(status) && fs::file_size(url.path(), error) > maximumImportFileSize) {
        throw DKError::make("Could not load image from " + dk::quotedName(url.lastPathComponent()));
    }
    return DKFileManager::contentsOfFile(url.path());
}

// Decodes bytes of a type that is not kept as it comes and encodes them as PNG;
// the messages name where they came from.
AssetFile::Data convertedToPNG(const AssetFile::Data& bytes, const std::string& source) {
    std::optional<GXImage> image;
    try {
        image = GXImageDecode(bytes);
    } catch (const DKError&) {
        throw DKError::make("Could not load image from " + source);
    }
    auto png = pngData(*image);
    if (!png) throw DKError::make("Could not load PNG data from " + source);
    return std::move(*png);
}

// Whether pasted text may be an SVG document is judged on its first bytes only: the root
// element and its viewBox open any document an editor writes, and the judgement runs
// whenever the clipboard holds text, from any program, of any size.
constexpr std::size_t svgSniffedPrefixBytes = std::size_t(256) << 10;
// Pasted SVG text is parsed whole, at tens of bytes of memory for each byte of text:
// beyond this the reader would pass a quarter of a gigabyte, so larger text is refused.
constexpr std::size_t maximumPastedSVGTextBytes = std::size_t(4) << 20;

char lowercasedASCII(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Where the lowercase ASCII needle first occurs in the text, ignoring case; npos when nowhere.
std::size_t findIgnoringCase(std::string_view text, std::string_view lowercaseNeedle, std::size_t from = 0) {
    if (lowercaseNeedle.size() > text.size()) return std::string_view::npos;
    for (std::size_t at = from; at + lowercaseNeedle.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < lowercaseNeedle.size() && lowercasedASCII(text[at + i]) == lowercaseNeedle[i]) ++i;
        if (i == lowercaseNeedle.size()) return at;
    }
    return std::string_view::npos;
}

// "viewBox", any white space, then "=", in any case; scanned by hand so that
// pasted text of any length costs linear time and no stack.
bool containsViewBoxAssignment(std::string_view text) {
    for (size_t at = findIgnoringCase(text, "viewbox"); at != std::string_view::npos;
         at = findIgnoringCase(text, "viewbox", at + 1)) {
        size_t next = at + 7;
        while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next]))) ++next;
        if (next < text.size() && text[next] == '=') return true;
    }
    return false;
}

bool isHidden(const fs::path& path) { return path.filename().string().starts_with("."); }

// Pre-order, entries of each folder in name order, so imports come out the same
// on every file system. Links are not followed: one leading back into the folder
// would never end, and one leading elsewhere (a home folder) would take in files
// the user never chose.
void collectImageFiles(const fs::path& folder, std::vector<fs::path>& found) {
    std::vector<fs::directory_entry> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    const auto& wanted = IncomingImageAsset::importableOrDirectlySupportedTypes();
    for (const auto& entry : entries) {
        const auto status = entry.symlink_status();
        if (isHidden(entry.path()) || fs::is_symlink(status)) continue;
        const std::string extension = extensionOf(entry.path().filename().string());
        if (fs::is_directory(status)) {
            // A package is one document, not a folder of images.
            if (!isPackageExtension(extension)) collectImageFiles(entry.path(), found);
            continue;
        }
        const auto type = contentTypeForExtension(extension);
        if (type && wanted.contains(*type)) found.push_back(entry.path());
    }
}

std::set<std::string> setDifference(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> result;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(result, result.end()));
    return result;
}

// Whether pasted text may be an SVG document, judged on its first bytes. Extraction asks this
// before its full parse, as the check whether a pasteboard can be imported does, so the two
// never disagree.
bool looksLikeSVGText(std::string_view text) {
    const std::string_view prefix = text.substr(0, svgSniffedPrefixBytes);
    return findIgnoringCase(prefix, "<svg") != std::string_view::npos && containsViewBoxAssignment(prefix);
}

// Bytes kept as they came must still give an image: undecodable ones are refused, whether they
// come from a file or from the pasteboard.
AssetFile checkedAsset(AssetFile::Data bytes, const std::string& fileName, const std::string& source) {
    AssetFile file(std::move(bytes));
    if (!file.image(AssetFile::ResolutionContext::unqualifiedFileName(fileName))) {
        throw DKError::make("Could not reference image from " + source);
    }
    return file;
}

// Pasted bytes are held to the size of an image file before anything decodes them.
void checkPastedSize(std::size_t size) {
    if (size > maximumImportFileSize) throw DKError::make("Could not load image from pasteboard item");
}

// What a pasteboard item can be imported from, in the order extraction tries it: file URLs,
// data kept as it comes, data converted to PNG. Pasted text comes last, through looksLikeSVGText.
enum class PasteboardSource { fileURL, keptData, convertedData };
struct PasteboardImportRule {
    PasteboardSource source;
    std::vector<std::string> types;
};

const std::vector<PasteboardImportRule>& pasteboardImportRules() {
    static const std::vector<PasteboardImportRule> rules = [] {
        const auto& kept = IncomingImageAsset::directlySupportedTypes();
        const auto converted = setDifference(IncomingImageAsset::importableTypes(), kept);
        return std::vector<PasteboardImportRule>{
            {PasteboardSource::fileURL, {DKPasteboardTypeFileURL}},
            {PasteboardSource::keptData, std::vector<std::string>(kept.begin(), kept.end())},
            {PasteboardSource::convertedData, std::vector<std::string>(converted.begin(), converted.end())},
        };
    }();
    return rules;
}

} // namespace

const std::set<std::string>& IncomingImageAsset::importableTypes() {
    // What the image decoders read.
    static const std::set<std::string> types{pngTypeIdentifier, jpegTypeIdentifier, heicTypeIdentifier,
                                             heifTypeIdentifier};
    return types;
}

const std::set<std::string>& IncomingImageAsset::directlySupportedTypes() {
    static const std::set<std::string> types{pngTypeIdentifier, jpegTypeIdentifier, heicTypeIdentifier,
                                             heifTypeIdentifier, svgTypeIdentifier};
    return types;
}

const std::set<std::string>& IncomingImageAsset::importableOrDirectlySupportedTypes() {
    static const std::set<std::string> types = [] {
        auto all = importableTypes();
        all.insert(directlySupportedTypes().begin(), directlySupportedTypes().end());
        return all;
    }();
    return types;
}

const std::vector<std::string>& IncomingImageAsset::assetDropTypes() {
    static const std::vector<std::string> types = [] {
        std::vector<std::string> all(importableTypes().begin(), importableTypes().end());
        all.push_back(DKPasteboardTypeFileURL);
        all.push_back(folderTypeIdentifier);
        return all;
    }();
    return types;
}

const std::vector<std::string>& IncomingImageAsset::assetDropPasteboardTypes() { return assetDropTypes(); }

IncomingImageAsset IncomingImageAsset::fromData(AssetFile::Data data, std::string sourceFilename,
                                                std::optional<std::string> suggestedGroupName) {
    return {std::move(sourceFilename), AssetFile(std::move(data)), std::move(suggestedGroupName)};
}

IncomingImageAsset IncomingImageAsset::fromFile(const DKURL& url, std::optional<std::string> suggestedGroupName) {
    const std::string name = url.lastPathComponent();
    const auto type = contentTypeForExtension(url.pathExtension());
    if (!type) throw DKError::make("Unknown image type for " + dk::quotedName(name));

    AssetFile::Data bytes;
    std::string fileName;
    if (directlySupportedTypes().contains(*type)) {
        bytes = readImageFile(url);
        fileName = name;
    } else {
        const auto original = readImageFile(url);
        bytes = convertedToPNG(original, dk::quotedName(name));
        fileName = stemOf(name) + ".png";
    }
    AssetFile file = checkedAsset(std::move(bytes), fileName, dk::quotedName(name));
    return {fileName, std::move(file), std::move(suggestedGroupName)};
}

std::vector<IncomingImageAsset> IncomingImageAsset::assets(const DKURL& url) {
    std::error_code error;
    const auto status = fs::status(url.path(), error);
    if (error && error != std::errc::no_such_file_or_directory) {
        throw DKError::make("Could not load image from " + dk::quotedName(url.lastPathComponent()));
    }
    if (!error && fs::is_directory(status) && !isPackageExtension(url.pathExtension())) {
        std::vector<fs::path> files;
        try {
            collectImageFiles(url.path(), files);
        } catch (const fs::filesystem_error&) {
            throw DKError::make("Could not load image from " + dk::quotedName(url.lastPathComponent()));
        }
        std::vector<IncomingImageAsset> result;
        for (const auto& file : files) {
            result.push_back(fromFile(DKURL::fileURL(file.string()), file.parent_path().filename().string()));
        }
        return result;
    }
    return {fromFile(url)};
}

std::vector<IncomingImageAsset> IncomingImageAsset::extractAssetsFromPasteboardItem(const DKPasteboardItem& item) {
    for (const auto& rule : pasteboardImportRules()) {
        const auto type = item.availableType(rule.types);
        if (!type) continue;
        switch (rule.source) {
        case PasteboardSource::fileURL: {
            const auto text = item.stringForType(*type);
            if (!text) return {};
            // A URI list may end its line; one item holds one URL.
            std::string line = text->substr(0, text->find_first_of("\r\n"));
            const auto url = DKURL::fromString(line);
            if (!url) return {};
            return assets(*url);
        }
        case PasteboardSource::keptData: {
            const auto* data = item.bytesForType(*type);
            const auto extension = preferredExtension(*type);
            if (!data || !extension) return {};
            checkPastedSize(data->size());
            const std::string fileName = "Image." + *extension;
            return {{fileName, checkedAsset(data->copy(), fileName, "pasteboard item"), std::nullopt}};
        }
        case PasteboardSource::convertedData: {
            const auto* data = item.bytesForType(*type);
            if (!data) return {};
            checkPastedSize(data->size());
            return {fromData(convertedToPNG(data->copy(), "pasteboard item"), "Image.png")};
        }
        }
    }
    const auto* text = item.bytesForType(DKPasteboardTypeString);
    if (!text || !looksLikeSVGText(text->text())) return {};
    if (text->size() > maximumPastedSVGTextBytes) throw DKError::make("Could not load image from pasteboard item");
    auto bytes = DKRef<DKDataRef>::adopt(DKDataCreate(text->data(), static_cast<DKIndex>(text->size())));
    if (!DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromData(bytes.get(), nullptr))) return {};
    return {fromData(text->copy(), "SVG Image.svg")};
}

std::vector<IncomingImageAsset> IncomingImageAsset::extractAssetsFromPasteboardItems(
    const std::vector<DKPasteboardItem>& items, std::optional<DKError>* firstFailure) {
    std::vector<IncomingImageAsset> result;
    for (const auto& item : items) {
        try {
            auto assets = extractAssetsFromPasteboardItem(item);
            result.insert(result.end(), std::make_move_iterator(assets.begin()), std::make_move_iterator(assets.end()));
        } catch (const DKError& error) {
            // One item that fails does not spoil the others.
            if (firstFailure && !*firstFailure) *firstFailure = error;
        }
    }
    return result;
}

std::vector<IncomingImageAsset> IncomingImageAsset::extractAssetsFromPasteboard(const DKPasteboard& pasteboard) {
    return extractAssetsFromPasteboardItems(pasteboard.pasteboardItems().value_or(std::vector<DKPasteboardItem>{}));
}

bool IncomingImageAsset::canImportFromPasteboard(const DKPasteboard& pasteboard) {
    // The items are taken once and their bytes read in place.
    const auto items = pasteboard.pasteboardItems();
    if (!items) return false;
    const auto offered = [&](const std::vector<std::string>& wanted) {
        return std::any_of(items->begin(), items->end(), [&](const DKPasteboardItem& item) {
            return std::any_of(wanted.begin(), wanted.end(),
                               [&](const std::string& type) { return item.hasType(type); });
        });
    };
    if (offered(assetDropPasteboardTypes())) return true;
    for (const auto& rule : pasteboardImportRules()) {
        if (offered(rule.types)) return true;
    }
    // The first text on the pasteboard, and only its first bytes.
    for (const auto& item : *items) {
        if (const auto* text = item.bytesForType(DKPasteboardTypeString)) return looksLikeSVGText(text->text());
    }
    return false;
}

} // namespace facetry
