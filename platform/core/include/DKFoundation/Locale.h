#pragma once

// The locale services the suite needs (names and writing directions of languages,
// the list of locales the system knows), over the system's locale data. Nothing
// outside DKFoundation talks to the locale library itself.

#include <optional>
#include <string>
#include <vector>

namespace dk {

class Locale {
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

    // Makes a locale current for its own lifetime, then restores the one before.
    class Scoped {
    public:
        explicit Scoped(const std::string& identifier) : saved_(currentIdentifier()) { setCurrentIdentifier(identifier); }
        ~Scoped() { setCurrentIdentifier(saved_); }
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        std::string saved_;
    };
};

} // namespace dk
