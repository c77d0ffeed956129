#include "catalog/CatalogFileNames.h"

#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace facetry::AssetCatalog {

namespace {

bool isKeptCharacter(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == ' ';
}

struct BreakIteratorClose {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

std::u16string utf16(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // Damaged bytes become U+FFFD, which is then replaced like any other character.
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                         &status);
    std::u16string result(static_cast<size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(result.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                         nullptr, &status);
    if (U_FAILURE(status)) return std::u16string(text.size(), u'_');
    return result;
}

} // namespace

std::string sanitizedFileNameStem(std::string_view displayName) {
    const std::u16string text = utf16(displayName);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, BreakIteratorClose> characters(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.data()),
                  static_cast<int32_t>(text.size()), &status));
    std::string result;
    if (U_FAILURE(status)) {
        // Without character boundaries every code unit counts as one character.
        for (char16_t unit : text) result.push_back(isKeptCharacter(unit) ? static_cast<char>(unit) : '_');
        return result;
    }
    int32_t start = ubrk_first(characters.get());
    for (int32_t end = ubrk_next(characters.get()); end != UBRK_DONE; start = end, end = ubrk_next(characters.get())) {
        const bool single = end - start == 1 && isKeptCharacter(text[static_cast<size_t>(start)]);
        result.push_back(single ? static_cast<char>(text[static_cast<size_t>(start)]) : '_');
    }
    return result;
}

std::string uniqueSanitizedFileName(std::string_view displayName, std::string_view pathExtension,
                                    UsedFileNames& used, std::string_view fallbackStem) {
    std::string stem = sanitizedFileNameStem(displayName);
    if (stem.empty()) stem = sanitizedFileNameStem(fallbackStem);
    const std::string extension = "." + std::string(pathExtension);
    std::string candidate = stem + extension;
    if (used.contains(candidate)) {
        int& counter = used.nextCounter(stem, pathExtension);
        do {
            candidate = stem + " " + std::to_string(counter++) + extension;
        } while (used.contains(candidate));
    }
    used.insert(candidate);
    return candidate;
}

} // namespace facetry::AssetCatalog
