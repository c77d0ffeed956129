#pragma once

// The content types that image import and the pasteboards deal in, named by
// their MIME types as the desktop names them, and judged from file-name
// extensions.

#include <optional>
#include <string>

#include <FacetryModel/AssetName.h>
#include <GXGraphics/GXImageCodecs.h>

namespace facetry {

inline const std::string pngTypeIdentifier = "image/png";
inline const std::string jpegTypeIdentifier = "image/jpeg";
inline const std::string heicTypeIdentifier = "image/heic";
inline const std::string heifTypeIdentifier = "image/heif";
inline const std::string svgTypeIdentifier = "image/svg+xml";
inline const std::string folderTypeIdentifier = "inode/directory";

// The content type of a path extension (compared without case); none for an
// empty or unknown extension.
std::optional<std::string> contentTypeForExtension(const std::string& extension);
// The extension files of the type are given; none for a type without one.
std::optional<std::string> preferredExtension(const std::string& contentType);
std::string imageTypeIdentifier(GXImageType type);
// Whether a folder of this extension is a package (one document) rather than a
// folder of files.
bool isPackageExtension(const std::string& extension);

} // namespace facetry
