/*
 * Wraps ICU's locale services: it reads and sets the default locale, names a locale, gives its
 * writing direction and lists the known locales as language tags. The default locale is ICU's own
 * process-wide state, so a change made through the setter also decides the language of later
 * display names. ICU reports failure through a status code, and each query here turns that into an
 * empty optional, an unknown direction or a skipped entry.
 */
#include "DKFoundation/Locale.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

namespace dk {

std::string Locale::currentIdentifier() { return icu::Locale::getDefault().getName(); }

void Locale::setCurrentIdentifier(const std::string& identifier) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(identifier.c_str()), status);
}

std::optional<std::string> Locale::displayName(const std::string& identifier) {
    const icu::Locale& current = icu::Locale::getDefault();
    const icu::Locale locale(identifier.c_str());
    // Names made up from raw codes ("xx (YY)", "Unknown language") are no names.
    UErrorCode status = U_ZERO_ERROR;
    UChar languageName[ULOC_FULLNAME_CAPACITY];
    uloc_getDisplayLanguage(identifier.c_str(), current.getName(), languageName, ULOC_FULLNAME_CAPACITY, &status);
    // ICU reports success with U_USING_DEFAULT_WARNING when it has no name for the language and
    // hands back the code itself, so testing for failure alone would let "xx" through as a name.
    if (locale.isBogus() || U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || *locale.getLanguage() == 0) {
        return std::nullopt;
    }
    icu::UnicodeString name;
    locale.getDisplayName(current, name);
    std::string text;
    name.toUTF8String(text);
    if (text.empty()) return std::nullopt;
    return text;
}

Locale::LanguageDirection Locale::characterDirection(const std::string& identifier) {
    const icu::Locale locale(identifier.c_str());
    // Only the language code is looked up: "ar_EG" is asked about as "ar".
    const char* language = locale.isBogus() ? "" : locale.getLanguage();
    UErrorCode status = U_ZERO_ERROR;
    const ULayoutType layout = uloc_getCharacterOrientation(language, &status);
    if (U_FAILURE(status)) return LanguageDirection::unknown;
    switch (layout) {
    case ULOC_LAYOUT_LTR: return LanguageDirection::leftToRight;
    case ULOC_LAYOUT_RTL: return LanguageDirection::rightToLeft;
    case ULOC_LAYOUT_TTB: return LanguageDirection::topToBottom;
    case ULOC_LAYOUT_BTT: return LanguageDirection::bottomToTop;
    default: return LanguageDirection::unknown;
    }
}

std::vector<std::string> Locale::availableLanguageTags() {
    std::vector<std::string> tags;
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    tags.reserve(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i) {
        char tag[ULOC_FULLNAME_CAPACITY];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = uloc_toLanguageTag(locales[i].getName(), tag, sizeof tag, true, &status);
        // The not-terminated warning counts as success in ICU, so it needs its own test. A tag
        // that passes has hyphens, as in "en-US" for "en_US".
        if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) continue;
        tags.emplace_back(tag, static_cast<size_t>(length));
    }
    return tags;
}

} // namespace dk
