/*
 * Edits paths purely as text, without touching the disk or interpreting "." and "..". Most
 * functions standardize their input first, so they can search for the last slash without meeting
 * doubled or trailing ones. An empty result from deletingLastComponent means a relative path had
 * no folder part, and callers must handle that case.
 */
#include "files/PathString.h"

namespace dk::pathstring {

bool isAbsolute(std::string_view path) { return !path.empty() && (path.front() == '/' || path.front() == '~'); }

std::string standardized(std::string_view path) {
    std::string result;
    result.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !result.empty() && result.back() == '/') continue;
        result.push_back(c);
    }
    // The size test keeps the root: "//" collapses to "/" and stays.
    if (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

std::string lastComponent(std::string_view path) {
    std::string p = standardized(path);
    if (p == "/") return p;
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Position of the dot that starts the extension in the last component, if any.
static std::optional<size_t> extensionDot(const std::string& standardizedPath) {
    auto slash = standardizedPath.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = standardizedPath.rfind('.');
    // Rejects a dot that starts the name and one that belongs to an earlier folder: in "/a.b/c"
    // the dot is at 2 but the name starts at 5.
    if (dot == std::string::npos || dot <= nameStart) return std::nullopt;
    return dot;
}

std::string extension(std::string_view path) {
    std::string p = standardized(path);
    auto dot = extensionDot(p);
    return dot ? p.substr(*dot + 1) : std::string();
}

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> result;
    // The root is a component of its own, so "/a//b/" gives "/", "a", "b" while "a/b" gives just
    // its two names.
    if (!path.empty() && path.front() == '/') result.emplace_back("/");
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) result.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::string deletingLastComponent(std::string_view path) {
    std::string p = standardized(path);
    if (p == "/") return p;
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return {};
    // Without this case the substring would be empty and "/a" would lose its root.
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string deletingExtension(std::string_view path) {
    std::string p = standardized(path);
    auto dot = extensionDot(p);
    return dot ? p.substr(0, *dot) : p;
}

std::string appendingComponent(std::string_view path, std::string_view component) {
    // Joining to an empty path would put a slash in front and turn a relative component into an
    // absolute one.
    if (path.empty()) return standardized(component);
    if (component.empty()) return standardized(path);
    std::string joined(path);
    joined.push_back('/');
    joined.append(component);
    // Absorbs the extra slash when the path is the root or the component starts with one: "/" and
    // "b" join as "//b" and become "/b".
    return standardized(joined);
}

std::optional<std::string> appendingExtension(std::string_view path, std::string_view ext) {
    if (ext.find('/') != std::string_view::npos) return std::nullopt;
    std::string p = standardized(path);
    // After standardizing, only the root still ends in a slash.
    if (p.empty() || p.back() == '/') return std::nullopt;
    p.push_back('.');
    p.append(ext);
    return p;
}

bool isPlainEntryName(std::string_view name) {
    // A NUL would cut the name short in calls that take C strings.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace dk::pathstring
