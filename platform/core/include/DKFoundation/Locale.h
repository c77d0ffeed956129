#pragma once

// The locale services the suite needs (names and writing directions of languages,
// the list of locales the system knows), over the system's locale data. Nothing
// outside DKFoundation talks to the locale library itself.

#include <DKFoundation/DKFoundationExport.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dk {

class DK_FOUNDATION_EXPORT Locale {
public:
    enum class LanguageDirection { unknown, leftToRight, rightToLeft, topToBottom, bottomToTop };

    // The process's current locale ("en_US"), whose language names are shown.
    static std::string currentIdentifier();
    static void setCurrentIdentifier(const std::string& identifier);

    // The name of a locale identifier ("pt-BR", "fr_CA") in the current locale's language,
    // or none when the locale data cannot name its language (raw codes are no name).
    static std::optional<std::string> displayName(const std::string& identifier);
    // The direction in which the identifier's language is written.
    static LanguageDirection characterDirection(const std::string& identifier);
    // The language tags ("fr", "pt-BR", "zh-Hans") of every locale the locale data knows.
    static std::vector<std::string> availableLanguageTags();

    // Text in UTF-8 as the locale data sees it. Invalid UTF-8 is neither white space nor
    // equal to anything but itself.
    // The length in bytes of the run of white-space characters at the start of text.
    static std::size_t whiteSpacePrefixLength(std::string_view text);
    // The user-perceived characters of text, each as its UTF-8 bytes ("e" with a combining
    // accent is one); damaged bytes become U+FFFD characters.
    static std::vector<std::string> userPerceivedCharacters(std::string_view text);
    // Whether the two texts are equal once their case is folded ("Deskara", "DESKARA").
    static bool equalIgnoringCase(std::string_view a, std::string_view b);
    // Orders names as a file browser lists them: by the current locale's collation,
    // case ignored, runs of digits by their value ("img2" before "img10"). Negative,
    // zero or positive.
    static int localizedStandardCompare(std::string_view a, std::string_view b);

    // Decimal numbers in the current locale: no grouping, at most maximumFractionDigits
    // digits after the separator, rounded; none when the locale data cannot format.
    static std::optional<std::string> formattedDecimal(double value, int maximumFractionDigits);
    // Reads a decimal number written in the current locale, leniently (a comma where the
    // locale uses one); none when text does not start with a number.
    static std::optional<double> parsedDecimal(std::string_view text);

    // Makes a locale current for its own lifetime, then restores the one before.
    class Scoped {
    public:
        explicit Scoped(const std::string& identifier) : saved_(currentIdentifier()) {
            setCurrentIdentifier(identifier);
        }
        ~Scoped() { setCurrentIdentifier(saved_); }
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        std::string saved_;
    };
};

} // namespace dk
