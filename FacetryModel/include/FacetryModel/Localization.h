#pragma once

// The localisation an icon is shown in: the base localisation every language
// falls back to, one of the two abstract writing directions, or one language.

#include <FacetryModel/FacetryModelExport.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace facetry {

// The writing direction of a language, as the locale data states it.
enum class LocaleLanguageDirection { unknown, leftToRight, rightToLeft, topToBottom, bottomToTop };

class FACETRY_MODEL_EXPORT Localization {
public:
    // A language, identified by a locale identifier kept exactly as given.
    struct LanguageID {
        std::string localeID;

        LanguageID() = default;
        explicit LanguageID(std::string identifier) : localeID(std::move(identifier)) {}
        // "fr.lproj" gives fr; any other extension (case-sensitive) gives none.
        static std::optional<LanguageID> fromLprojDirectoryName(std::string_view directoryName);
        static LanguageID fromCodableString(std::string_view text) { return LanguageID(std::string(text)); }

        static constexpr std::string_view lprojExtension = "lproj";

        // The folder of the language in a document package.
        std::string lprojName() const { return localeID + "." + std::string(lprojExtension); }
        // The identifier's name in the user's current locale, or the identifier
        // itself when the locale data has none.
        std::string displayName() const;
        LocaleLanguageDirection characterDirection() const;
        const std::string& codableString() const { return localeID; }
        // JSON form: the identifier as a string, read back unchanged.
        const std::string& encodedString() const { return localeID; }
        static LanguageID fromEncodedString(std::string_view text) { return LanguageID(std::string(text)); }

        // The languages a document may be localised into: the canonical forms of
        // every available locale, computed once. Writers may replace the set.
        static std::unordered_set<LanguageID> allowedLanguageIDs();
        static void setAllowedLanguageIDs(std::unordered_set<LanguageID> languageIDs);

        bool operator==(const LanguageID&) const = default;
    };

    enum class Kind { language, base, leftToRight, rightToLeft };

    static Localization language(LanguageID languageID) { return Localization(std::move(languageID)); }
    static Localization base() { return Localization(Kind::base); }
    static Localization leftToRight() { return Localization(Kind::leftToRight); }
    static Localization rightToLeft() { return Localization(Kind::rightToLeft); }

    static const std::vector<Localization>& abstractLocalizations();
    static std::string_view slotName() { return "Localization"; }

    Kind kind() const { return kind_; }
    const Localization& id() const { return *this; }
    // None for the abstract cases.
    const std::optional<LanguageID>& languageID() const { return languageID_; }

    // "base", "left-to-right" and "right-to-left" name the abstract cases; every
    // other string, the empty one included, names a language.
    static Localization fromCodableString(std::string_view text);
    std::string codableString() const;
    // JSON form: the codable string; any string reads back.
    std::string encodedString() const { return codableString(); }
    static Localization fromEncodedString(std::string_view text) { return fromCodableString(text); }
    std::string fileNameComponent() const;
    std::optional<std::string> fileNameComponentIfNotBase() const;
    std::string displayName() const;
    std::string semiQualifiedDisplayName() const;
    std::string description() const;
    // Base lowest, the directions above it, a language highest.
    int precedent() const;

    bool operator==(const Localization&) const = default;

private:
    explicit Localization(Kind kind) : kind_(kind) {}
    explicit Localization(LanguageID languageID) : kind_(Kind::language), languageID_(std::move(languageID)) {}

    Kind kind_;
    std::optional<LanguageID> languageID_;
};

} // namespace facetry

template <>
struct std::hash<facetry::Localization::LanguageID> {
    size_t operator()(const facetry::Localization::LanguageID& id) const noexcept {
        return std::hash<std::string>()(id.localeID);
    }
};

template <>
struct std::hash<facetry::Localization> {
    size_t operator()(const facetry::Localization& value) const noexcept {
        using Kind = facetry::Localization::Kind;
        switch (value.kind()) {
        case Kind::base: return 0;
        case Kind::leftToRight: return 1;
        case Kind::rightToLeft: return 2;
        case Kind::language: return 3 ^ (std::hash<std::string>()(value.languageID()->localeID) << 2);
        }
        return 0;
    }
};
