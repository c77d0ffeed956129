/*
 * Maps a severity to its coded string, symbol name and color, collects the diagnostics of a
 * composition, and encodes a diagnostic as a keyed object. The collection runs three producers in
 * a fixed order and then sorts their joined results by severity.
 */
#include <FacetryModel/Diagnostic.h>

#include <algorithm>

#include <DKFoundation/DKError.h>

namespace facetry {

std::string_view Diagnostic::codableString(Severity severity) {
    // Each enumerator returns from its own case, so the line after the switch is reached only by a
    // value outside the enumeration. A new severity needs a case in all three switches.
    switch (severity) {
    case Severity::notice: return "notice";
    case Severity::warning: return "warning";
    case Severity::error: return "error";
    }
    DK_UNREACHABLE();
}

std::string_view Diagnostic::imageName(Severity severity) {
    switch (severity) {
    case Severity::notice: return "exclamationmark.circle.fill";
    case Severity::warning: return "exclamationmark.triangle.fill";
    case Severity::error: return "exclamationmark.octagon.fill";
    }
    DK_UNREACHABLE();
}

const IconColor& Diagnostic::color(Severity severity) {
    switch (severity) {
    case Severity::notice: return IconColor::systemGray();
    case Severity::warning: return IconColor::systemYellow();
    case Severity::error: return IconColor::systemRed();
    }
    DK_UNREACHABLE();
}

std::vector<Diagnostic> diagnostics(const IconComposition& composition) {
    std::vector<Diagnostic> result = tooManyGroupsDiagnostics(composition);
    // The cast picks the one-argument overload, as the bare name would be ambiguous here.
    for (auto producer :
         {localizedAssetSizeMismatchDiagnostics,
          static_cast<std::vector<Diagnostic> (*)(const IconComposition&)>(unknownLocaleIDDiagnostics)}) {
        auto more = producer(composition);
        result.insert(result.end(), more.begin(), more.end());
    }
    // Stability keeps the producers' order among diagnostics of equal severity.
    std::stable_sort(result.begin(), result.end(), [](const Diagnostic& a, const Diagnostic& b) {
        return Diagnostic::order(a.severity) < Diagnostic::order(b.severity);
    });
    return result;
}

} // namespace facetry

void dk::JSONCoding<facetry::Diagnostic>::encode(const facetry::Diagnostic& diagnostic, dk::Encoder& encoder) {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(diagnostic.id, "id");
    // The severity is written as its text, so changing those strings changes the encoded form.
    object.encode(std::string(facetry::Diagnostic::codableString(diagnostic.severity)), "severity");
    object.encode(diagnostic.title, "title");
    object.encode(diagnostic.description, "description");
}
