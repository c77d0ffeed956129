#include "parsers/SVGParser.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <strings.h>

namespace scalvex {

bool SVGParser::StringBeginsWith(const char* text, const char* prefix) {
    if (!text || !prefix) return false;
    // Most texts asked about (every attribute, for a variable) differ at the
    // first character, which is told without measuring the prefix.
    if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
        return *prefix == '\0';
    // A shorter text differs at its end: the comparison stops there, so the
    // text (a path's data may be long) is not measured first.
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

const char* SVGParser::FirstSpace(const char* text, const char* end) {
    // Eight characters at a time while none lies at or below the space, where
    // all white space does: a data: URL is kilobytes of characters above it.
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighBits = 0x8080808080808080ULL;
    while (text < end) {
        if (end - text >= 8) {
            uint64_t word;
            std::memcpy(&word, text, sizeof word);
            if (((word - kOnes * 0x21) & ~word & kHighBits) == 0) {
                text += 8;
                continue;
            }
        }
        if (IsSpace(*text)) return text;
        ++text;
    }
    return end;
}

std::string SVGParser::WithoutWhitespace(std::string_view text) {
    // Copied a run at a time: a data: URL is kilobytes long with a line break
    // every few dozen characters, or none.
    std::string out;
    out.reserve(text.size());
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
        const char* run = at;
        at = FirstSpace(at, end);
        out.append(run, at);
        while (at < end && IsSpace(*at)) ++at;
    }
    return out;
}

void SVGParser::GetSeparatedWhitespaceComponents(const char* text, std::vector<std::pair<int32_t, int32_t>>& out,
                                                 bool whitespaceOnly) {
    if (!text) return;
    auto isSeparator = [whitespaceOnly](char c) { return IsSpace(c) || (!whitespaceOnly && c == ','); };
    int32_t i = 0;
    while (text[i]) {
        while (text[i] && isSeparator(text[i])) ++i;
        if (!text[i]) break;
        int32_t start = i;
        while (text[i] && !isSeparator(text[i])) ++i;
        out.emplace_back(start, i - start);
    }
}

bool SVGParser::GetParentheticalComponent(const char* text, std::string& out) {
    out.clear();
    if (!text) return true;
    const char* open = std::strchr(text, '(');
    if (!open) return true;
    const char* close = std::strchr(open + 1, ')');
    // Taken apart in place: the one string made is the answer.
    std::string_view inside = close ? std::string_view(open + 1, static_cast<size_t>(close - open - 1))
                                    : std::string_view(open + 1);
    inside = TrimmedWhitespace(inside);
    // A quoted reference, url('#a') or url("#a"), names what the quotes hold.
    if (inside.size() >= 2 && (inside.front() == '\'' || inside.front() == '"') && inside.back() == inside.front())
        inside = inside.substr(1, inside.size() - 2);
    out.assign(inside);
    return true;
}

void SVGParser::GetComponentsSeparatedByDelimiters(const char* text, const char* delimiters,
                                                   std::vector<std::string>& out) {
    if (!text || !delimiters) return;
    auto isDelimiter = [delimiters](char c) { return c != '\0' && std::strchr(delimiters, c) != nullptr; };
    const char* p = text;
    auto skipSeparators = [&] {
        while (*p && (isDelimiter(*p) || IsSpace(*p))) ++p;
    };
    skipSeparators();
    std::string current;
    while (*p) {
        char c = *p;
        if (c == '"' || c == '\'') {
            const char* close = std::strchr(p + 1, c);
            std::string quoted = close ? std::string(p + 1, close) : std::string(p + 1);
            std::string trimmed = StripLeadingTrailingWhitespace(quoted);
            if (!trimmed.empty()) out.push_back(trimmed);
            current.clear();
            p = close ? close + 1 : p + 1 + quoted.size();
            skipSeparators();
            continue;
        }
        if (isDelimiter(c)) {
            std::string trimmed = StripLeadingTrailingWhitespace(current);
            if (!trimmed.empty()) out.push_back(trimmed);
            current.clear();
            skipSeparators();
            continue;
        }
        current.push_back(c);
        ++p;
    }
    std::string trimmed = StripLeadingTrailingWhitespace(current);
    if (!trimmed.empty()) out.push_back(trimmed);
}

std::vector<std::string> SVGParser::ParseClassPropertyValue(const char* text) {
    std::vector<std::string> selectors;
    std::vector<std::pair<int32_t, int32_t>> components;
    GetSeparatedWhitespaceComponents(text, components, false);
    for (auto [start, length] : components) selectors.push_back("." + std::string(text + start, length));
    return selectors;
}

} // namespace scalvex
