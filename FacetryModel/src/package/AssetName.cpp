#include <FacetryModel/AssetName.h>

#include <algorithm>
#include <cctype>

namespace facetry {

namespace {
// The position of the dot that starts the last path extension, if any. A name
// that starts with its only dot (".svg") or ends with one has no extension.
std::optional<size_t> extensionDot(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == fileName.size()) return std::nullopt;
    if (fileName.find('/', dot) != std::string::npos) return std::nullopt;
    return dot;
}
} // namespace

std::string AssetName::pathExtension() const {
    if (auto dot = extensionDot(fileName)) return fileName.substr(*dot + 1);
    return {};
}

std::string AssetName::displayName() const {
    if (auto dot = extensionDot(fileName)) return fileName.substr(0, *dot);
    return fileName;
}

std::optional<AssetFileType> AssetName::presumedFileType() const {
    std::string extension = pathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "svg") return AssetFileType::svg;
    if (extension == "png") return AssetFileType::png;
    if (extension == "jpg" || extension == "jpeg") return AssetFileType::jpeg;
    if (extension == "heic" || extension == "heif") return AssetFileType::heic;
    return std::nullopt;
}

} // namespace facetry
