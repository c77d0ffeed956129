/*
 * Finds localized images whose size differs from their base image, and languages used by a
 * composition that are not among the allowed ones. The size check yields one diagnostic per
 * differing variant, while the language check gathers its findings into a single diagnostic. The
 * language check runs only when internal features are available.
 */
#include <FacetryModel/Diagnostic.h>

#include <algorithm>

#include <DKFoundation/BuildingBlocks.h>
#include <DKFoundation/Bundle.h>

#include "ShortestDecimal.h"

namespace facetry {

namespace {

const std::string openQuote = "\u201C", closeQuote = "\u201D";

std::string quoted(const std::string& text) { return openQuote + text + closeQuote; }

// A size of 1024 by 512.5 reads "1024.0 × 512.5".
std::string sizeText(const GXSize& size) {
    return shortestDecimalWithFraction(size.width) + " \u00D7 " + shortestDecimalWithFraction(size.height);
}

} // namespace

std::vector<Diagnostic> localizedAssetSizeMismatchDiagnostics(const IconComposition& composition) {
    std::vector<Diagnostic> result;
    for (const auto& [name, file] : composition.assetStore().assets) {
        // Only a localized asset can mismatch; sizing the others would read every image of a
        // large document as it opens.
        if (file.localizedVariants().empty()) continue;
        auto context =
            AssetFile::ResolutionContext::forAssetName(name, composition.assumedSVGColorSpace(), false, std::nullopt);
        // The base is measured before the loop below, because that loop reuses the context and
        // overwrites its language.
        const auto baseSize = file.imageSize(context);
        // Without a base size there is nothing to compare against, so the asset is passed over.
        if (!baseSize) continue;
        for (const auto& [languageID, variant] : file.localizedVariants()) {
            context.languageID = languageID;
            const auto size = file.imageSize(context);
            // A variant whose size can't be had is skipped and the remaining ones are still
            // checked.
            if (!size) continue;
            // Negated so that a NaN side counts as different.
            if (!(size->width == baseSize->width) || !(size->height == baseSize->height)) {
                result.push_back(
                    {"localized-asset-size-mis-match", Diagnostic::Severity::error, "Localized resource size mismatch.",
                     "The " + quoted(languageID.displayName()) + " localization of " + quoted(name.fileName) +
                         " and the base resource have different sizes: " + quoted(sizeText(*size)) + " and " +
                         quoted(sizeText(*baseSize)) +
                         ". Localized images must have the same size as their base representation."});
            }
        }
    }
    return result;
}

std::unordered_set<Localization::LanguageID> unknownSpecializableLanguageIDs(const IconComposition& composition) {
    auto languages = composition.specializableLanguageIDs();
    // Languages come both from specializations and from asset variants; the set keeps one entry
    // for a language found in both.
    for (const auto& language : composition.assetStore().languagesWithAssetVariants()) languages.insert(language);
    const auto allowed = Localization::LanguageID::allowedLanguageIDs();
    std::erase_if(languages, [&](const auto& language) { return allowed.contains(language); });
    return languages;
}

// Expects at least one language; unknownLocaleIDDiagnostics returns early on an empty set.
std::string incorrectLocaleCodeDiagnosticDescription(const std::unordered_set<Localization::LanguageID>& languageIDs) {
    std::vector<Localization::LanguageID> ordered(languageIDs.begin(), languageIDs.end());
    // An unordered set has no dependable order, so sorting keeps the message the same between
    // runs. The locale ID breaks ties between languages with equal display names.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        const auto nameA = a.displayName(), nameB = b.displayName();
        return nameA != nameB ? nameA < nameB : a.localeID < b.localeID;
    });
    std::vector<std::string> identifiers, names;
    // Both lists grow in the same pass, so the identifier and the name at one position belong to
    // the same language.
    for (const auto& languageID : ordered) {
        identifiers.push_back(quoted(languageID.localeID));
        // A name the locale data gives; the identifier coming back means it has none.
        const auto name = languageID.displayName();
        // If "xx" has the display name "xx", the identifier list shows “xx” and the name list
        // “Unknown”.
        names.push_back(quoted(name == languageID.localeID ? "Unknown" : name));
    }
    const std::string identifierList = dk::joined(identifiers, ", ", " and ");
    const std::string nameList = dk::joined(names, ", ", " and ");
    // Two or more languages take the plural wording, a single one the singular wording below.
    if (ordered.size() > 1) {
        return "The localizations " + identifierList + ", possibly intended to represent " + nameList +
               ", are unrecognized.\n\nUse the document settings inspector to remap these localizations' assets to "
               "the correct locale specifications.";
    }
    return "The localization " + identifierList + ", possibly intended to represent " + nameList +
           ", is unrecognized.\n\nUse the document settings inspector to remap this localization's assets to the "
           "correct locale specification.";
}

std::vector<Diagnostic> unknownLocaleIDDiagnostics(const IconComposition& composition, bool internalFeaturesAvailable) {
    // Checked first, so that no languages are collected when the result would be dropped anyway.
    if (!internalFeaturesAvailable) return {};
    const auto unknown = unknownSpecializableLanguageIDs(composition);
    if (unknown.empty()) return {};
    return {{"unknown-locale-id", Diagnostic::Severity::error,
             unknown.size() == 1 ? "Unknown Locale ID (Internal Only)" : "Unknown Locale IDs (Internal Only)",
             "Previous versions of Facetry incorrectly specified localizations with language codes instead of "
             "locale IDs. " +
                 incorrectLocaleCodeDiagnosticDescription(unknown)}};
}

// Takes the flag from the running environment; the two-argument overload lets the caller decide
// it.
std::vector<Diagnostic> unknownLocaleIDDiagnostics(const IconComposition& composition) {
    return unknownLocaleIDDiagnostics(composition, dk::internalFeaturesAvailable());
}

} // namespace facetry
