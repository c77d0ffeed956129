/*
 * URL references are checked, split into components and resolved against an optional base. The
 * creators go through makeURL, which resolves the new reference against the base's already
 * resolved components. An object keeps both its original string with the base and the absolute
 * components: equality and hash use the first, while the description and the scheme and path
 * functions use the second. Derived URLs are built by writing components back to text and passing
 * that through makeURL again.
 */
#include "DKFoundation/DKURL.h"
#include "runtime/RuntimeInternal.h"

#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>
#include <unistd.h>

using namespace dk::runtime;

namespace {

// A URL reference split as the generic syntax does: scheme ":" "//" authority path
// "?" query "#" fragment, each part possibly absent.
struct Components {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string text() const {
        std::string result;
        if (scheme) result += *scheme + ":";
        if (authority) result += "//" + *authority;
        result += path;
        if (query) result += "?" + *query;
        if (fragment) result += "#" + *fragment;
        return result;
    }
};

constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// By byte: a data: URL is kilobytes of text, each character checked.
constexpr std::array<bool, 256> kURLCharacters = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = isAlpha(char(c)) || isDigit(char(c));
    // "%" is left out of the table because isURLText must also check the two digits after it.
    for (const char* c = "-._~:/?#[]@!$&'()*+,;="; *c; ++c) table[static_cast<unsigned char>(*c)] = true;
    return table;
}();

// The cast keeps bytes above 0x7F from becoming negative indexes where char is signed.
bool isURLCharacter(char c) { return kURLCharacters[static_cast<unsigned char>(c)]; }

// Only the characters URLs allow, with every "%" starting an escape.
bool isURLText(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isURLCharacter(c)) continue;
        if (c != '%' || i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
        i += 2;
    }
    return true;
}

Components split(std::string_view text) {
    Components c;
    if (size_t hash = text.find('#'); hash != std::string_view::npos) {
        c.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (size_t question = text.find('?'); question != std::string_view::npos) {
        c.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    // A scheme is letters, digits, "+", "-" and "." before the first ":", starting
    // with a letter, and only when no "/" comes first.
    size_t colon = text.find(':');
    if (colon != std::string_view::npos && colon > 0 && isAlpha(text[0])) {
        std::string_view scheme = text.substr(0, colon);
        bool valid = true;
        // A "/" fails this test, so "a/b:c" has no scheme and stays a path as a whole.
        for (char ch : scheme) valid = valid && (isAlpha(ch) || isDigit(ch) || ch == '+' || ch == '-' || ch == '.');
        if (valid) {
            c.scheme = std::string(scheme);
            text = text.substr(colon + 1);
        }
    }
    if (text.starts_with("//")) {
        text = text.substr(2);
        size_t slash = text.find('/');
        // Without a slash, substr takes all that is left: "//host" has authority "host" and an
        // empty path.
        c.authority = std::string(text.substr(0, slash));
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    c.path = std::string(text);
    return c;
}

// Resolves "." and ".." segments, taking the input from its front without
// moving what is left of it: a reference may hold a great many segments.
std::string removeDotSegments(std::string_view input) {
    // Segments move from input to output with their leading slash. For "/a/b/../c" the output
    // grows to "/a/b", ".." cuts it back to "/a", and "/c" makes it "/a/c".
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            // The slash after ".." stays in the input to start the next segment. When the output
            // has no slash left it is emptied, so surplus ".." segments at the root vanish:
            // "/../a" becomes "/a".
            input = input == "/.." ? std::string_view("/") : input.substr(3);
            size_t last = output.rfind('/');
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search skips a leading slash, so at least one character is taken in each round
            // and the loop ends.
            size_t next = input.find('/', input[0] == '/' ? 1 : 0);
            if (next == std::string_view::npos) next = input.size();
            output.append(input.substr(0, next));
            input.remove_prefix(next);
        }
    }
    return output;
}

Components resolve(const Components& reference, const Components& base) {
    Components target;
    if (reference.scheme) {
        target = reference;
        target.path = removeDotSegments(reference.path);
        return target;
    }
    target.scheme = base.scheme;
    if (reference.authority) {
        target.authority = reference.authority;
        target.path = removeDotSegments(reference.path);
        target.query = reference.query;
    } else {
        target.authority = base.authority;
        if (reference.path.empty()) {
            target.path = base.path;
            target.query = reference.query ? reference.query : base.query;
        } else {
            if (reference.path[0] == '/') {
                target.path = removeDotSegments(reference.path);
            } else {
                std::string merged;
                if (base.authority && base.path.empty()) {
                    merged = "/" + reference.path;
                } else {
                    // The base's last segment is replaced, so only its path up to and including
                    // the last slash is kept.
                    size_t slash = base.path.rfind('/');
                    merged =
                        (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + reference.path;
                }
                target.path = removeDotSegments(merged);
            }
            target.query = reference.query;
        }
    }
    // A fragment comes from the reference alone; the base's is not inherited.
    target.fragment = reference.fragment;
    return target;
}

// Lives on the heap, with only a pointer to it in the instance's extra bytes. It holds a reference
// to the string and to the base, which urlFinalize gives back before deleting it.
struct URLStorage {
    DKStringRef string;
    DKURLRef base;
    Components absolute; // resolved against the base
};

URLStorage* contents(DKTypeRef url) { return *storage<URLStorage*>(url); }

void urlFinalize(DKTypeRef object) {
    URLStorage* u = contents(object);
    DKRelease(u->string);
    DKRelease(u->base);
    delete u;
}

bool urlEqual(DKTypeRef a, DKTypeRef b) {
    const URLStorage* x = contents(a);
    const URLStorage* y = contents(b);
    return DKEqual(x->string, y->string) && DKEqual(x->base, y->base);
}

// Leaving out the base is consistent with urlEqual: equal URLs have equal strings, and URLs
// differing only in base merely share a hash.
DKHashCode urlHash(DKTypeRef object) { return DKHash(contents(object)->string); }

DKStringRef urlDescription(DKTypeRef object) {
    std::string text = contents(object)->absolute.text();
    return makeString(text);
}

// Null passes through as null, so callers can test the result; any other object has its type
// checked before its storage is read.
const URLStorage* urlOf(DKURLRef url, const char* function) {
    if (!url) return nullptr;
    requireType(url, kURLTypeID, function);
    return contents(url);
}

// Text is refused before anything is allocated. What isURLText accepts is plain ASCII, which meets
// makeString's need for valid UTF-8.
DKURLRef makeURL(std::string_view text, DKURLRef base) {
    if (text.empty() || !isURLText(text)) return nullptr;
    Components reference = split(text);
    auto* u = new URLStorage{makeString(text), static_cast<DKURLRef>(DKRetain(base)), {}};
    // Without a base the components stay as split, dot segments included, and the reference may
    // lack a scheme.
    u->absolute = base ? resolve(reference, contents(base)->absolute) : std::move(reference);
    DKTypeRef object = DKRuntimeCreateInstance(kURLTypeID, sizeof(URLStorage*));
    *storage<URLStorage*>(object) = u;
    return static_cast<DKURLRef>(object);
}

// The size test comes first, so that "filex" does not match on its first four characters.
bool isFileScheme(const std::optional<std::string>& scheme) {
    return scheme && scheme->size() == 4 && strncasecmp(scheme->c_str(), "file", 4) == 0;
}

// Text was checked for well-formed escapes when the URL was made; a path holding NUL is none.
std::optional<std::string> percentDecodedPath(std::string_view text) {
    auto result = dk::percentDecoded(text);
    // An escape such as "%00" would otherwise end the path early once it is used as a C string.
    if (!result || result->find('\0') != std::string::npos) return std::nullopt;
    return result;
}

} // namespace

namespace dk::runtime {
const DKRuntimeClass kURLClass = {0, "DKURL", urlFinalize, urlEqual, urlHash, urlDescription};
}

extern "C" {

DKTypeID DKURLGetTypeID(void) { return kURLTypeID; }

DKURLRef DKURLCreateWithString(DKStringRef string, DKURLRef baseURL) {
    if (!string) return nullptr;
    // Called only for its type check, since makeURL reads the base's storage directly.
    urlOf(baseURL, __func__);
    return makeURL(std::string_view(DKStringGetCStringPtr(string), size_t(DKStringGetByteLength(string))), baseURL);
}

DKURLRef DKURLCreateWithCString(const char* string, DKURLRef baseURL) {
    if (!string) return nullptr;
    urlOf(baseURL, __func__);
    return makeURL(string, baseURL);
}

DKURLRef DKURLCreateWithFileSystemPath(const char* path, bool isDirectory) {
    if (!path || !*path) return nullptr;
    std::string absolute = path;
    if (absolute[0] != '/') {
        // With a null buffer getcwd allocates the result itself, so it has to be freed here.
        char* cwd = getcwd(nullptr, 0);
        if (!cwd) return nullptr;
        std::string folder = cwd;
        std::free(cwd);
        // At the root the folder is already "/", and a second slash would be wrong.
        if (folder.back() != '/') folder += '/';
        absolute = folder + absolute;
    }
    if (isDirectory && absolute.back() != '/') absolute += '/';
    std::string text = "file://" + dk::percentEncodedPath(absolute);
    return makeURL(text, nullptr);
}

// The string is not retained for the caller; it is held by the URL.
DKStringRef DKURLGetString(DKURLRef url) {
    const URLStorage* u = urlOf(url, __func__);
    return u ? u->string : nullptr;
}

DKURLRef DKURLGetBaseURL(DKURLRef url) {
    const URLStorage* u = urlOf(url, __func__);
    return u ? u->base : nullptr;
}

DKURLRef DKURLCopyAbsoluteURL(DKURLRef url) {
    const URLStorage* u = urlOf(url, __func__);
    if (!u) return nullptr;
    // Without a base the URL's own components are already its absolute ones, so the same object is
    // returned with one more reference.
    if (!u->base) return static_cast<DKURLRef>(DKRetain(url));
    return makeURL(u->absolute.text(), nullptr);
}

DKStringRef DKURLCopyScheme(DKURLRef url) {
    const URLStorage* u = urlOf(url, __func__);
    if (!u || !u->absolute.scheme) return nullptr;
    std::string scheme = *u->absolute.scheme;
    // Schemes ignore case, so callers get "http" for "HTTP"; the URL's own text keeps its
    // spelling.
    for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    return makeString(scheme);
}

bool DKURLIsFileURL(DKURLRef url) {
    const URLStorage* u = urlOf(url, __func__);
    return u && isFileScheme(u->absolute.scheme);
}

DKStringRef DKURLCopyFileSystemPath(DKURLRef url) {
    const URLStorage* u = urlOf(url, __func__);
    if (!u || !isFileScheme(u->absolute.scheme)) return nullptr;
    const auto& authority = u->absolute.authority;
    if (authority && !authority->empty() && strcasecmp(authority->c_str(), "localhost") != 0) return nullptr;
    std::optional<std::string> path = percentDecodedPath(u->absolute.path);
    if (!path || path->empty()) return nullptr;
    if (path->size() > 1 && path->back() == '/') path->pop_back();
    // Escapes can decode to bytes that are not UTF-8, such as "%FF"; this creator checks them and
    // returns null.
    return DKStringCreateWithBytes(path->data(), DKIndex(path->size()));
}

bool DKURLHasDirectoryPath(DKURLRef url) {
    const URLStorage* u = urlOf(url, __func__);
    return u && !u->absolute.path.empty() && u->absolute.path.back() == '/';
}

DKURLRef DKURLCreateCopyDeletingLastPathComponent(DKURLRef url) {
    const URLStorage* u = urlOf(url, __func__);
    if (!u) return nullptr;
    Components c = u->absolute;
    c.query.reset();
    c.fragment.reset();
    std::string path = c.path;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    // For a lone relative segment such as "a", "./" stands for its folder; an empty text would be
    // refused by makeURL.
    c.path = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    return makeURL(c.text(), nullptr);
}

} // extern "C"
