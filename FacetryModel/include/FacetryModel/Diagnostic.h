#pragma once

// What can make a document that is valid on disk unusable for an icon build,
// reported as self-contained values: a stable identifier, a severity, a one-line
// title and a description for the user. Computed afresh on every request;
// nothing is stored in the document.

#include <FacetryModel/FacetryModelExport.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <DKFoundation/DKJSONCoding.h>
#include <FacetryModel/IconColor.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/SpecializationSlot.h>

namespace facetry {

struct FACETRY_MODEL_EXPORT Diagnostic {
    enum class Severity : std::uint8_t { notice = 0, warning = 1, error = 2 };

    std::string id;
    Severity severity = Severity::notice;
    std::string title;
    std::string description;

    // "notice", "warning", "error".
    static std::string_view codableString(Severity severity);
    // Lists show ascending order: errors first.
    static int order(Severity severity) { return 2 - static_cast<int>(severity); }
    // The symbol and colour that mark the severity in lists.
    static std::string_view imageName(Severity severity);
    static const IconColor& color(Severity severity);

    bool operator==(const Diagnostic&) const = default;
};

// Every diagnostic of the composition, errors before warnings before notices,
// each severity in the order of the producers: visible groups, localized asset
// sizes, unknown locale identifiers.
FACETRY_MODEL_EXPORT std::vector<Diagnostic> diagnostics(const IconComposition& composition);
// One diagnostic when some platform and appearance shows more than four groups.
FACETRY_MODEL_EXPORT std::vector<Diagnostic> tooManyGroupsDiagnostics(const IconComposition& composition);
FACETRY_MODEL_EXPORT size_t countVisibleGroups(const IconComposition& composition, const SpecializationSlot& slot);
// One per language variant that decodes to another size than its base.
FACETRY_MODEL_EXPORT std::vector<Diagnostic> localizedAssetSizeMismatchDiagnostics(const IconComposition& composition);
// Only with the internal features available: one diagnostic naming the document's
// languages that are no allowed locale identifiers.
FACETRY_MODEL_EXPORT std::vector<Diagnostic> unknownLocaleIDDiagnostics(const IconComposition& composition);
FACETRY_MODEL_EXPORT std::vector<Diagnostic> unknownLocaleIDDiagnostics(const IconComposition& composition,
                                                                        bool internalFeaturesAvailable);
FACETRY_MODEL_EXPORT std::unordered_set<Localization::LanguageID> unknownSpecializableLanguageIDs(
    const IconComposition& composition);
FACETRY_MODEL_EXPORT std::string incorrectLocaleCodeDiagnosticDescription(
    const std::unordered_set<Localization::LanguageID>& languageIDs);

} // namespace facetry

// Written only, never read: {"id", "severity", "title", "description"} in that order.
template <>
struct FACETRY_MODEL_EXPORT dk::JSONCoding<facetry::Diagnostic> {
    static void encode(const facetry::Diagnostic& diagnostic, dk::Encoder& encoder);
};
