#include "SVGCanvasSize.h"

#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace facetry::detail {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Skips the prolog (declaration, comments, processing instructions, document
// type with its internal subset) and returns the position of the root start tag's
// name; npos when there is no element.
size_t rootElementStart(std::string_view text) {
    size_t i = 0;
    while (true) {
        i = text.find('<', i);
        if (i == std::string_view::npos || i + 1 >= text.size()) return std::string_view::npos;
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            const size_t end = text.find("-->", i + 4);
            if (end == std::string_view::npos) return std::string_view::npos;
            i = end + 3;
        } else if (rest.starts_with("<?")) {
            const size_t end = text.find("?>", i + 2);
            if (end == std::string_view::npos) return std::string_view::npos;
            i = end + 2;
        } else if (rest.starts_with("<!")) {
            // A document type may hold an internal subset in brackets, whose
            // declarations contain '>' of their own.
            int brackets = 0;
            size_t j = i + 2;
            for (; j < text.size(); ++j) {
                if (text[j] == '[') ++brackets;
                else if (text[j] == ']') --brackets;
                else if (text[j] == '>' && brackets <= 0) break;
            }
            if (j >= text.size()) return std::string_view::npos;
            i = j + 1;
        } else {
            return i + 1;
        }
    }
}

// The attributes of the start tag whose name begins at `start`; none when the tag
// is not well formed.
std::optional<std::map<std::string, std::string, std::less<>>> startTagAttributes(std::string_view text, size_t start,
                                                                                   std::string& elementName) {
    size_t i = start;
    auto nameEnd = [&](size_t from) {
        size_t j = from;
        while (j < text.size() && !isSpace(text[j]) && text[j] != '>' && text[j] != '/' && text[j] != '=') ++j;
        return j;
    };
    const size_t end = nameEnd(i);
    elementName = std::string(text.substr(i, end - i));
    i = end;
    std::map<std::string, std::string, std::less<>> attributes;
    while (true) {
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size()) return std::nullopt;
        if (text[i] == '>' || text[i] == '/') return attributes;
        const size_t keyEnd = nameEnd(i);
        if (keyEnd == i) return std::nullopt;
        std::string key(text.substr(i, keyEnd - i));
        i = keyEnd;
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') return std::nullopt;
        ++i;
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return std::nullopt;
        const char quote = text[i];
        const size_t close = text.find(quote, i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        attributes.emplace(std::move(key), std::string(text.substr(i + 1, close - i - 1)));
        i = close + 1;
    }
}

// A length in user units; units relative to something unknown here (percent,
// font sizes) and unreadable text give 0.
double lengthInUserUnits(std::string_view text) {
    text = trimmed(text);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || !std::isfinite(number)) return 0;
    const std::string_view unit = trimmed(std::string_view(end, text.data() + text.size() - end));
    static const std::map<std::string_view, double> factors = {
        {"", 1.0}, {"px", 1.0}, {"pt", 96.0 / 72.0}, {"pc", 16.0}, {"in", 96.0}, {"cm", 96.0 / 2.54}, {"mm", 96.0 / 25.4},
    };
    const auto factor = factors.find(unit);
    return factor == factors.end() ? 0 : number * factor->second;
}

// The four numbers of a view box, separated by white space and/or commas.
std::optional<std::vector<double>> viewBoxNumbers(std::string_view text) {
    std::vector<double> numbers;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end) {
        while (p < end && (isSpace(*p) || *p == ',')) ++p;
        if (p >= end) break;
        double number = 0;
        const auto [next, error] = std::from_chars(p, end, number);
        if (error != std::errc() || !std::isfinite(number)) return std::nullopt;
        numbers.push_back(number);
        p = next;
    }
    if (numbers.size() != 4) return std::nullopt;
    return numbers;
}

} // namespace

std::optional<GXSize> svgCanvasSize(std::span<const std::uint8_t> data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    const size_t start = rootElementStart(text);
    if (start == std::string_view::npos) return std::nullopt;
    std::string elementName;
    const auto attributes = startTagAttributes(text, start, elementName);
    if (!attributes) return std::nullopt;
    const size_t colon = elementName.find(':');
    if ((colon == std::string::npos ? elementName : elementName.substr(colon + 1)) != "svg") return std::nullopt;

    auto attribute = [&](std::string_view key) -> std::string_view {
        const auto found = attributes->find(key);
        return found == attributes->end() ? std::string_view() : std::string_view(found->second);
    };
    double width = lengthInUserUnits(attribute("width"));
    double height = lengthInUserUnits(attribute("height"));
    if (const auto viewBox = viewBoxNumbers(attribute("viewBox"))) {
        if (width < 1 && (*viewBox)[2] > 1) width = (*viewBox)[2];
        if (height < 1 && (*viewBox)[3] > 1) height = (*viewBox)[3];
    }
    return GXSize(width, height);
}

} // namespace facetry::detail
