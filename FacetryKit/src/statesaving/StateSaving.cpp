/*
 * Turns a document path into one normalized text that names its saved-state domain, and lists the
 * keys of a document window's state. The path is handled as text, with only HOME read from
 * outside, so links are not resolved and a relative path stays relative.
 */
#include <FacetryKit/StateSaving.h>

#include <cstdlib>
#include <vector>

namespace facetry {

// Splits at the slashes and rebuilds the path from the components kept: "/a/./b//../c" becomes
// "/a/c". A missing or empty path has no domain.
std::optional<std::string> stateSavingDomainID(const std::optional<std::string>& documentPath) {
    if (!documentPath || documentPath->empty()) return std::nullopt;
    std::string path = *documentPath;
    if (path[0] == '~') {
        if (const char* home = std::getenv("HOME")) path = std::string(home) + path.substr(1);
    }
    const bool absolute = path[0] == '/';
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string component = path.substr(start, end - start);
        if (component == "..") {
            // At the root of an absolute path ".." is dropped, while a relative path keeps it:
            // "/../a" gives "/a", but "../../a" stays.
            if (!components.empty() && components.back() != "..") {
                components.pop_back();
            } else if (!absolute) {
                components.push_back(component);
            }
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < components.size(); ++i) result += (i ? "/" : "") + components[i];
    // Components that cancel out, as in "a/..", would leave an empty text; "." stands for that
    // folder.
    return result.empty() ? std::optional<std::string>(".") : result;
}

const std::vector<StateSavingKey>& StateSavingKey::documentWindowKeys() {
    static const std::vector<StateSavingKey> keys = {
        {"show-inspector", false},
        {"zoom-level", false},
        {"inspector-pane", false},
        {"show-grid", false},
        {"grid-style", false},
        {"navigator-visibility", false},
        {"rendition", false},
        {"platform", false},
        {"tint-spectrum-position", false},
        {"tint-strength", false},
        {"light-angle", false},
        {"effects-enabled", false},
        {"previous-explicit-preview-size.size", false},
        {"previous-explicit-preview-size.scale", false},
        {"size", false},
        {"scale", false},
        {"background.color", true},
        {"background.prefer-bitmap", true},
        {"background.bitmap", true},
        {"selection", false},
        {"localization", false},
    };
    return keys;
}

} // namespace facetry
