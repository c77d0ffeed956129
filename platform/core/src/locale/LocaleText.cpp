/*
 * Splits, compares and folds text by Unicode rules, and sorts names and reads or writes decimals
 * by the current locale's rules. Callers pass UTF-8, which is converted to UTF-16 where the ICU
 * call needs it. Collation and number calls go through a table of functions bound at run time,
 * while the other ICU calls are made directly. The collator and the number format are cached per
 * thread and checked against the default locale's name on each use. Without the table, comparison
 * falls back to bytes and the number functions return nothing.
 */
#include "DKFoundation/LoadedLibrary.h"
#include "DKFoundation/Locale.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unistr.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <unicode/uvernum.h>

#include <memory>
#include <optional>

namespace dk {

namespace {

// Collation and number formats come from the locale library's second half, which nothing
// else a one-shot export does needs: loading and binding it cost a tenth of a small
// export's time, so it is loaded with the first sort or number. Its functions carry the
// library's version in their names, as its headers spell them.
#define DK_ICU_TEXT(x) DK_ICU_TEXT_EXPANDED(x)
// Two steps are needed because # takes its argument unexpanded. ICU's headers define ucol_open as
// a macro for the versioned name, so the outer macro expands it first and this one quotes the
// result; a single step would give plain "ucol_open", without the version suffix.
#define DK_ICU_TEXT_EXPANDED(x) #x
constexpr const char* kFormattingLibrary = "libicui18n.so." DK_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM);

// The types are taken from ICU's own declarations, so a signature cannot drift from the headers.
// Naming a function inside decltype does not use it, so this adds no link-time need for the
// library.
struct FormattingFunctions {
    decltype(&::ucol_open) openCollator;
    decltype(&::ucol_close) closeCollator;
    decltype(&::ucol_setAttribute) setCollatorAttribute;
    decltype(&::ucol_strcollUTF8) collateUTF8;
    decltype(&::unum_open) openNumberFormat;
    decltype(&::unum_close) closeNumberFormat;
    decltype(&::unum_setAttribute) setNumberFormatAttribute;
    decltype(&::unum_formatDouble) formatDouble;
    decltype(&::unum_parseDouble) parseDouble;
};

// None when the library cannot be loaded: then names compare by their bytes and numbers
// are neither formatted nor read, as without locale data.
const FormattingFunctions* formatting() {
    // Initialised once, even when several threads arrive together. A failed load is remembered too
    // and not tried again.
    static const std::optional<FormattingFunctions> functions = []() -> std::optional<FormattingFunctions> {
        void* library = loadLibrary(kFormattingLibrary);
        if (!library) return std::nullopt;
        FormattingFunctions api{};
        // The chain stops at the first function that cannot be bound, and an incomplete table is
        // dropped whole, so users of the table need not test single entries.
        const bool complete = bindFunction(library, DK_ICU_TEXT(ucol_open), api.openCollator) &&
                              bindFunction(library, DK_ICU_TEXT(ucol_close), api.closeCollator) &&
                              bindFunction(library, DK_ICU_TEXT(ucol_setAttribute), api.setCollatorAttribute) &&
                              bindFunction(library, DK_ICU_TEXT(ucol_strcollUTF8), api.collateUTF8) &&
                              bindFunction(library, DK_ICU_TEXT(unum_open), api.openNumberFormat) &&
                              bindFunction(library, DK_ICU_TEXT(unum_close), api.closeNumberFormat) &&
                              bindFunction(library, DK_ICU_TEXT(unum_setAttribute), api.setNumberFormatAttribute) &&
                              bindFunction(library, DK_ICU_TEXT(unum_formatDouble), api.formatDouble) &&
                              bindFunction(library, DK_ICU_TEXT(unum_parseDouble), api.parseDouble);
        if (!complete) return std::nullopt;
        return api;
    }();
    return functions ? &*functions : nullptr;
}

// A format can only have been opened through the table, and unique_ptr does not call its deleter
// for null, so formatting() is not null here.
struct NumberFormatCloser {
    void operator()(UNumberFormat* format) const { formatting()->closeNumberFormat(format); }
};
using NumberFormat = std::unique_ptr<UNumberFormat, NumberFormatCloser>;

NumberFormat makeDecimalFormat(const FormattingFunctions& api, int maximumFractionDigits) {
    UErrorCode status = U_ZERO_ERROR;
    // The null locale stands for ICU's default, the same one whose name decimalFormat compares to
    // decide whether its cached format is still current.
    NumberFormat format(api.openNumberFormat(UNUM_DECIMAL, nullptr, 0, nullptr, nullptr, &status));
    if (U_FAILURE(status)) return nullptr;
    // With no grouping and no minimum of fraction digits, 1234.50 at two digits comes out as
    // "1234.5" in English, not "1,234.50".
    api.setNumberFormatAttribute(format.get(), UNUM_GROUPING_USED, 0);
    api.setNumberFormatAttribute(format.get(), UNUM_MIN_FRACTION_DIGITS, 0);
    api.setNumberFormatAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, maximumFractionDigits);
    api.setNumberFormatAttribute(format.get(), UNUM_LENIENT_PARSE, 1);
    return format;
}

// A plain decimal format of the current locale, kept per thread and made again only when
// the current locale or the fraction digits change (fields format on every redraw).
UNumberFormat* decimalFormat(int maximumFractionDigits) {
    const FormattingFunctions* api = formatting();
    if (!api) return nullptr;
    thread_local NumberFormat format;
    thread_local std::string locale;
    thread_local int digits = -1;
    const std::string current = Locale::currentIdentifier();
    // There is one slot per thread, so a call with another digit count replaces the format and
    // frees the old one. Use the returned pointer before this thread calls again, and do not keep
    // or close it. A format that could not be made leaves the slot null and is tried again next
    // time.
    if (!format || current != locale || digits != maximumFractionDigits) {
        format = makeDecimalFormat(*api, maximumFractionDigits);
        locale = current;
        digits = maximumFractionDigits;
    }
    return format.get();
}

struct CollatorCloser {
    void operator()(UCollator* collator) const { formatting()->closeCollator(collator); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

// The current locale's collator with digits compared by value and case ignored,
// kept per thread and made again only when the current locale changes (sorting
// compares many pairs).
UCollator* standardCollator() {
    const FormattingFunctions* api = formatting();
    if (!api) return nullptr;
    thread_local Collator collator;
    thread_local std::string locale;
    const std::string current = Locale::currentIdentifier();
    if (!collator || current != locale) {
        UErrorCode status = U_ZERO_ERROR;
        collator.reset(api->openCollator(current.c_str(), &status));
        if (U_FAILURE(status)) collator.reset();
        if (collator) {
            // Numeric collation puts "Layer 2" before "Layer 10". Secondary strength ignores case
            // but still tells accents apart: "a" equals "A" and differs from "á".
            api->setCollatorAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
            api->setCollatorAttribute(collator.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);
        }
        locale = current;
    }
    return collator.get();
}

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// Converts in two passes, the first only to learn the length. Ill-formed UTF-8 becomes U+FFFD
// instead of failing the whole text.
std::u16string utf16(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    std::u16string result(static_cast<std::size_t>(length), u'\0');
    // Measuring without a buffer leaves an overflow error in the status for non-empty text, and
    // ICU functions do nothing when they are entered with a failed status, so it must be cleared
    // before the second pass.
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(result.data()), length, nullptr, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::u16string(text.size(), u'\uFFFD');
    return result;
}

// Most characters fit the stack buffer. For a longer one the first pass fails but still reports
// the size needed, which the second pass uses. A lone surrogate has no UTF-8 form, fails both
// passes and becomes U+FFFD.
std::string utf8(const char16_t* units, int32_t length) {
    UErrorCode status = U_ZERO_ERROR;
    char buffer[64];
    int32_t needed = 0;
    u_strToUTF8(buffer, sizeof buffer, &needed, reinterpret_cast<const UChar*>(units), length, &status);
    if (U_SUCCESS(status)) return std::string(buffer, static_cast<std::size_t>(needed));
    std::string result(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(result.data(), needed, nullptr, reinterpret_cast<const UChar*>(units), length, &status);
    return U_SUCCESS(status) ? result : std::string("\xEF\xBF\xBD");
}

} // namespace

std::vector<std::string> Locale::userPerceivedCharacters(std::string_view text) {
    const std::u16string units = utf16(text);
    std::vector<std::string> characters;
    UErrorCode status = U_ZERO_ERROR;
    // The iterator refers to the UTF-16 text without copying it, so the string must outlive it and
    // stay unchanged; being declared earlier, it is destroyed later.
    std::unique_ptr<UBreakIterator, BreakIteratorCloser> breaks(ubrk_open(UBRK_CHARACTER, "",
                                                                          reinterpret_cast<const UChar*>(units.data()),
                                                                          static_cast<int32_t>(units.size()), &status));
    if (U_FAILURE(status)) {
        // Without character boundaries every code unit counts as one character.
        for (std::size_t i = 0; i < units.size(); ++i) characters.push_back(utf8(&units[i], 1));
        return characters;
    }
    int32_t start = ubrk_first(breaks.get());
    // Each pair of neighbouring boundaries encloses one character. For "e", a combining acute
    // accent and "x" the boundaries are 0, 2 and 3, giving two characters. Empty text has no
    // second boundary and gives none.
    for (int32_t end = ubrk_next(breaks.get()); end != UBRK_DONE; start = end, end = ubrk_next(breaks.get())) {
        characters.push_back(utf8(&units[static_cast<std::size_t>(start)], end - start));
    }
    return characters;
}

// The result counts bytes, not characters: a space followed by a no-break space (two bytes in
// UTF-8) gives 3. The end moves only past a whole accepted code point, so cutting there cannot
// split a sequence.
std::size_t Locale::whiteSpacePrefixLength(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size()) {
        int32_t next = static_cast<int32_t>(end);
        UChar32 codePoint = 0;
        U8_NEXT(text.data(), next, static_cast<int32_t>(text.size()), codePoint);
        // U8_NEXT yields a negative value for ill-formed bytes, which end the prefix.
        if (codePoint < 0 || !u_isUWhiteSpace(codePoint)) break;
        end = static_cast<std::size_t>(next);
    }
    return end;
}

bool Locale::equalIgnoringCase(std::string_view a, std::string_view b) {
    const auto ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
    const auto ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
    // Full case folding, independent of the current locale, makes "Straße" equal "STRASSE".
    // Nothing is normalised, so a precomposed "é" differs from "e" with a combining accent.
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

int Locale::localizedStandardCompare(std::string_view a, std::string_view b) {
    if (UCollator* collator = standardCollator()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = formatting()->collateUTF8(collator, a.data(), static_cast<int32_t>(a.size()),
                                                                  b.data(), static_cast<int32_t>(b.size()), &status);
        if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
    }
    // Without collation data the bytes decide.
    const int bytes = a.compare(b);
    // Here digits compare as characters and case counts, so "Layer 10" comes before "Layer 2". The
    // sign is reduced to -1, 0 or 1 to match the collated result.
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

std::optional<std::string> Locale::formattedDecimal(double value, int maximumFractionDigits) {
    UNumberFormat* format = decimalFormat(maximumFractionDigits);
    if (!format) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[128];
    const int32_t length = formatting()->formatDouble(format, value, buffer, 128, nullptr, &status);
    if (U_FAILURE(status) || length > 128) return std::nullopt;
    // 128 UTF-16 units take at most 3 bytes each, 384 in all, so this always has room.
    char utf8[512];
    int32_t utf8Length = 0;
    u_strToUTF8(utf8, sizeof utf8, &utf8Length, buffer, length, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::string(utf8, static_cast<std::size_t>(utf8Length));
}

std::optional<double> Locale::parsedDecimal(std::string_view text) {
    // Longer text is no number a field holds; it would only cost conversion.
    if (text.size() > 256) return std::nullopt;
    UNumberFormat* format = decimalFormat(1);
    if (!format) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // 256 bytes of UTF-8 make at most 256 UTF-16 units, so the conversion cannot overflow this.
    UChar buffer[512];
    int32_t length = 0;
    // Unlike utf16 above, this conversion fails on ill-formed input, so such text is no number.
    u_strFromUTF8(buffer, 512, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    // Receives the place where parsing stopped. It is not compared with the length, so "12px"
    // reads as 12.
    int32_t position = 0;
    const double value = formatting()->parseDouble(format, buffer, length, &position, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return value;
}

} // namespace dk
