/*
 * Reports a composition that shows too many groups at once. It counts the groups not hidden in
 * each slot, a pairing of platform idiom and appearance, and stops at the first slot over the
 * limit.
 */
#include <FacetryModel/Diagnostic.h>

#include <FacetryModel/IconCompositionGroup.h>

#include <algorithm>

namespace facetry {

namespace {
// The platforms draw at most this many groups.
constexpr size_t maximumVisibleGroups = 4;
} // namespace

size_t countVisibleGroups(const IconComposition& composition, const SpecializationSlot& slot) {
    const auto groups = composition.groups();
    return static_cast<size_t>(std::count_if(groups.begin(), groups.end(), [&](const auto& group) {
        // Visibility is judged for this slot alone, so a group hidden in one appearance still
        // counts in another.
        return !group->isHidden().effectiveValue(slot);
    }));
}

std::vector<Diagnostic> tooManyGroupsDiagnostics(const IconComposition& composition) {
    const SupportedPlatforms supported = composition.supportedPlatforms();
    for (const Platform platform : supported.selectablePlatforms()) {
        // Four visible groups pass; a fifth in a single slot is enough for the error.
        for (const Appearance appearance : platform.concreteValidAppearances()) {
            // One diagnostic for the document, however many slots exceed the limit.
            if (countVisibleGroups(composition, SpecializationSlot(platform.idiom(supported), appearance)) >
                maximumVisibleGroups) {
                return {{"too-many-visible-groups", Diagnostic::Severity::error, "Too many visible groups.",
                         "This icon exceeds the maximum group limit of four."}};
            }
        }
    }
    return {};
}

} // namespace facetry
