#include "DKFoundation/DKURL.h"

#include "files/PathString.h"

#include <cctype>
#include <cstring>

namespace dk {

std::string percentEncodedPath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    static constexpr const char* kept = "-._~!$&'()*+,;=:@/";
    std::string result;
    result.reserve(path.size());
    // Unsigned, so a byte above 127 gives a hex index of 8 to 15 rather than a negative one: C3
    // becomes %C3.
    for (unsigned char c : path) {
        // NUL is ruled out before strchr, which would otherwise match the terminator of the kept
        // set.
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     (c != 0 && std::strchr(kept, c) != nullptr);
        if (plain) {
            result.push_back(char(c));
        } else {
            result.push_back('%');
            result.push_back(hex[c >> 4]);
            result.push_back(hex[c & 15]);
        }
    }
    return result;
}

static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result.push_back(text[i]);
            continue;
        }
        // Both digits must be there: "%4" has size 2 and is refused, while "%41" gives 4 * 16 + 1
        // = 65, the letter A.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        result.push_back(char(high * 16 + low));
        i += 2;
    }
    return result;
}

} // namespace dk

DKURL DKURL::fileURL(std::string_view path) {
    bool directory = !path.empty() && path.back() == '/';
    return fileURL(path, directory);
}

DKURL DKURL::fileURL(std::string_view path, bool isDirectory) {
    return DKURL(dk::pathstring::standardized(path), isDirectory);
}

std::optional<DKURL> DKURL::fromString(std::string_view text) {
    constexpr std::string_view scheme = "file://";
    if (text.size() < scheme.size()) return std::nullopt;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return std::nullopt;
    text.remove_prefix(scheme.size());
    // Any other host leaves text without a leading slash, which the next check refuses.
    if (text.substr(0, 9) == "localhost") text.remove_prefix(9);
    if (text.empty() || text.front() != '/') return std::nullopt;
    // Tested before decoding, so an encoded %3F or %23 can still stand for a literal character in
    // the path.
    if (text.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    auto decoded = dk::percentDecoded(text);
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    return fileURL(*decoded);
}

std::string DKURL::absoluteString() const {
    std::string result = "file://" + dk::percentEncodedPath(path_);
    // The root path already ends in a slash and gets no second one.
    if (isDirectory_ && (result.empty() || result.back() != '/')) result.push_back('/');
    return result;
}

std::string DKURL::lastPathComponent() const { return dk::pathstring::lastComponent(path_); }
std::string DKURL::pathExtension() const { return dk::pathstring::extension(path_); }

DKURL DKURL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    return DKURL(dk::pathstring::appendingComponent(path_, component), isDirectory);
}

DKURL DKURL::deletingLastPathComponent() const { return DKURL(dk::pathstring::deletingLastComponent(path_), true); }
