/*
 * Turns a custom shader library into plain bytes for storage and builds a library back from such
 * bytes. On the way out, the library's kind decides whether the bytes come from disk or from the
 * string it already holds. On the way back nothing records the kind, so the leading magic word and
 * then a UTF-8 check decide it.
 */
#include "shaders/LibraryBytes.h"

#include <cstring>
#include <fstream>
#include <string>

namespace QX::CustomShader {

namespace {

std::optional<Bytes> file_bytes(const std::string& path) {
    // Opening at the end lets tellg give the size, so the limit is checked before memory is taken;
    // the seek back to 0 must then come before the read.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    const std::streamoff size = file.tellg();
    if (size < 0 || uint64_t(size) > max_library_file_bytes) return std::nullopt;
    Bytes bytes(static_cast<size_t>(size));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

bool is_utf8(const uint8_t* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        const uint8_t c = s[i];
        size_t extra;
        uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point are not UTF-8.
        static constexpr uint32_t smallest[4] = {0, 0x80, 0x800, 0x10000};
        // For example, the bytes C0 80 decode to 0, below the 0x80 a two-byte form must reach, so
        // they are refused.
        if (code < smallest[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

std::optional<Bytes> library_archive_bytes(const Library& library) {
    const std::string& source = library.source();
    switch (library.kind()) {
    case Library::bundle: return file_bytes(source + "/" + default_library_file);
    case Library::url: return file_bytes(source);
    case Library::data:
    case Library::source_text: return Bytes(source.begin(), source.end());
    default: return std::nullopt;
    }
}

Library* library_from_archive_bytes(DataRange bytes) {
    const auto* start = bytes.bytes;
    const std::string text(reinterpret_cast<const char*>(start), bytes.length);
    // The magic is tested first because its four bytes are all below 0x80 and would pass as text.
    if (bytes.length >= 5 && std::memcmp(start, compiled_library_magic, 4) == 0)
        return new Library(Library::data, text);
    if (!is_utf8(start, bytes.length)) return nullptr;
    return new Library(Library::source_text, text);
}

} // namespace QX::CustomShader
