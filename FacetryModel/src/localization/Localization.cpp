/*
 * Models what an asset variant is localized for: the base, one of two writing directions, or a
 * specific language identified by a LanguageID. The first part parses and describes language
 * identifiers and keeps a process-wide set of allowed ones behind a mutex. The rest turns a
 * Localization into its several spellings, by switching on kind_, and reads one back from its
 * codable form.
 */
#include <FacetryModel/Localization.h>

#include <mutex>

#include <DKFoundation/Locale.h>

namespace facetry {

// MARK: LanguageID

std::optional<Localization::LanguageID> Localization::LanguageID::fromLprojDirectoryName(
    std::string_view directoryName) {
    // The extension is what follows the last dot of the last path component.
    std::string_view name = directoryName;
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    const auto slash = name.rfind('/');
    const std::string_view component = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const auto dot = component.rfind('.');
    // A leading dot does not start an extension, so a component that is nothing but a dot and a
    // suffix is refused rather than giving an empty identifier.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    if (component.substr(dot + 1) != lprojExtension) return std::nullopt;
    // Drops the dot and the extension. For "fr.lproj" the component has 8 characters with its dot
    // at 2, so 8 - (8 - 2) = 2 characters remain: "fr".
    const std::string_view stem = name.substr(0, name.size() - (component.size() - dot));
    return LanguageID(std::string(stem));
}

std::string Localization::LanguageID::displayName() const {
    // An identifier whose language the locale data cannot name shows as itself.
    return dk::Locale::displayName(localeID).value_or(localeID);
}

LocaleLanguageDirection Localization::LanguageID::characterDirection() const {
    switch (dk::Locale::characterDirection(localeID)) {
    case dk::Locale::LanguageDirection::leftToRight: return LocaleLanguageDirection::leftToRight;
    case dk::Locale::LanguageDirection::rightToLeft: return LocaleLanguageDirection::rightToLeft;
    case dk::Locale::LanguageDirection::topToBottom: return LocaleLanguageDirection::topToBottom;
    case dk::Locale::LanguageDirection::bottomToTop: return LocaleLanguageDirection::bottomToTop;
    case dk::Locale::LanguageDirection::unknown: break;
    }
    return LocaleLanguageDirection::unknown;
}

namespace {

// Documents name their languages by language tags (fr, pt-BR, zh-Hans), so the
// canonical form of an available locale is its language tag.
std::unordered_set<Localization::LanguageID> computeAllowedLanguageIDs() {
    std::unordered_set<Localization::LanguageID> ids;
    for (auto& tag : dk::Locale::availableLanguageTags()) ids.insert(Localization::LanguageID(std::move(tag)));
    return ids;
}

// The mutex guards ids; both accessors below take it for their whole access.
struct AllowedLanguages {
    std::mutex mutex;
    std::unordered_set<Localization::LanguageID> ids = computeAllowedLanguageIDs();
};

AllowedLanguages& allowedLanguages() {
    // Built on the first call from either accessor, and initialized once even when threads race.
    // If the first call is the setter, the default set is still computed and then replaced.
    static AllowedLanguages shared;
    return shared;
}

} // namespace

std::unordered_set<Localization::LanguageID> Localization::LanguageID::allowedLanguageIDs() {
    auto& shared = allowedLanguages();
    std::lock_guard lock(shared.mutex);
    // The copy is made while the lock is held, so callers get a snapshot that later calls to the
    // setter do not touch.
    return shared.ids;
}

void Localization::LanguageID::setAllowedLanguageIDs(std::unordered_set<LanguageID> languageIDs) {
    auto& shared = allowedLanguages();
    std::lock_guard lock(shared.mutex);
    shared.ids = std::move(languageIDs);
}

// MARK: Localization

const std::vector<Localization>& Localization::abstractLocalizations() {
    static const std::vector<Localization> list = {base(), leftToRight(), rightToLeft()};
    return list;
}

// Never fails: any text other than the three fixed words becomes a language identifier, without a
// check against the allowed set. Case counts, so "Base" is read as a language.
Localization Localization::fromCodableString(std::string_view text) {
    if (text == "base") return base();
    if (text == "left-to-right") return leftToRight();
    if (text == "right-to-left") return rightToLeft();
    return language(LanguageID(std::string(text)));
}

// The inverse of fromCodableString, whose three words must match these. A language whose
// identifier is itself "base" would read back as the base localization.
std::string Localization::codableString() const {
    switch (kind_) {
    case Kind::base: return "base";
    case Kind::leftToRight: return "left-to-right";
    case Kind::rightToLeft: return "right-to-left";
    // Relies on languageID_ being set whenever kind_ is language, as do the other switches here.
    case Kind::language: return languageID_->localeID;
    }
    return {};
}

// These spellings differ in case from the codable ones, so fromCodableString does not turn them
// back into the abstract kinds.
std::string Localization::fileNameComponent() const {
    switch (kind_) {
    case Kind::base: return "Base";
    case Kind::leftToRight: return "Left-to-Right";
    case Kind::rightToLeft: return "Right-to-Left";
    case Kind::language: return languageID_->localeID;
    }
    return {};
}

std::optional<std::string> Localization::fileNameComponentIfNotBase() const {
    if (kind_ == Kind::base) return std::nullopt;
    return fileNameComponent();
}

// The English texts are the keys of the string table; with no translations the key is the text.
std::string Localization::displayName() const {
    switch (kind_) {
    case Kind::base: return "Base";
    case Kind::leftToRight: return "Left to Right";
    case Kind::rightToLeft: return "Right to Left";
    case Kind::language: return languageID_->displayName();
    }
    return {};
}

std::string Localization::semiQualifiedDisplayName() const {
    return kind_ == Kind::base ? displayName() + " Localization" : displayName();
}

std::string Localization::description() const {
    switch (kind_) {
    case Kind::base: return ".base";
    case Kind::leftToRight: return ".leftToRight";
    case Kind::rightToLeft: return ".rightToLeft";
    case Kind::language: return ".locale(LanguageID(localeID: \"" + languageID_->localeID + "\"))";
    }
    return {};
}

// The two directions share rank 1, so ordering by this number alone leaves them tied, between base
// at 0 and languages at 2.
int Localization::precedent() const {
    switch (kind_) {
    case Kind::base: return 0;
    case Kind::leftToRight:
    case Kind::rightToLeft: return 1;
    case Kind::language: return 2;
    }
    return 0;
}

} // namespace facetry
