#pragma once

// The bytes the engine's own archive delegate stores for a custom shader library, and the
// library those bytes make again: compiled libraries as they are, source as UTF-8 text.

#include "archive/Archive.h"
#include "shaders/CustomShader.h"

#include <optional>

namespace QX::CustomShader {

// The compiled form of the engine's GPU API starts with this word (little-endian).
inline constexpr uint8_t compiled_library_magic[4] = {0x03, 0x02, 0x23, 0x07};
// What a bundle's default library file is named inside the bundle.
inline constexpr const char* default_library_file = "default.spv";
// Library files larger than this are not read into an archive.
inline constexpr uint64_t max_library_file_bytes = uint64_t(64) << 20;

// The bundle's default library file, the file's contents, the compiled data or the source
// text; none for the system library or a file that cannot be read.
std::optional<Bytes> library_archive_bytes(const Library& library);
// A new library (one reference) of compiled data or source text; null for text that is
// not UTF-8.
Library* library_from_archive_bytes(DataRange bytes);

} // namespace QX::CustomShader
