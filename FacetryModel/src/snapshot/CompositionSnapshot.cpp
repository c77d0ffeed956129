/*
 * Converts a whole icon document to a plain snapshot value and back, which also gives the template
 * document and cloning. Taking a snapshot walks the groups, and each group takes its layers, while
 * the asset names they refer to are gathered for the asset store. Building goes the other way:
 * groups first, then the composition around them, then its own properties and settings. Supported
 * platforms come last, because when the snapshot lacks them they are inferred from the properties
 * already in place.
 */
#include <FacetryModel/IconCompositionSnapshot.h>

#include <algorithm>
#include <set>

#include <DKFoundation/DKError.h>
#include <FacetryModel/HasSlotComponentVisitor.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include "PropertySnapshotCoding.h"

namespace facetry {

namespace {

// One walk over every property of the document, whichever idiom it finds.
bool hasSpecializationForAny(IconComposition& composition, std::initializer_list<Idiom> idioms) {
    HasSlotComponentVisitor<Idiom> finder(idioms);
    composition.enumerateProperties(finder, true);
    return finder.foundMatch;
}

} // namespace

// An unordered set has no dependable iteration order. Sorting by identifier gives the same list
// for the same languages, so snapshots of equal documents do not differ by chance.
std::vector<Localization::LanguageID> languageIDsInIdentifierOrder(
    const std::unordered_set<Localization::LanguageID>& languageIDs) {
    std::vector<Localization::LanguageID> list(languageIDs.begin(), languageIDs.end());
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.localeID < b.localeID; });
    return list;
}

std::vector<Localization::LanguageID> languageIDsInDisplayOrder(
    const std::unordered_set<Localization::LanguageID>& languageIDs) {
    // Each display name is worked out once and kept beside its ID, instead of twice per comparison
    // during the sort. Names compare as plain strings, without language-specific collation.
    std::vector<std::pair<std::string, Localization::LanguageID>> keyed;
    keyed.reserve(languageIDs.size());
    for (const auto& languageID : languageIDs) keyed.emplace_back(languageID.displayName(), languageID);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Localization::LanguageID> list;
    list.reserve(keyed.size());
    for (auto& [key, languageID] : keyed) list.push_back(std::move(languageID));
    return list;
}

IconCompositionSnapshot IconCompositionSnapshot::templateSnapshot() {
    IconCompositionSnapshot snapshot;
    snapshot.fill = IconComposition::templateFill().snapshot();
    // Stated explicitly so that makeComposition() does not infer the platforms from the template's
    // properties.
    snapshot.supportedPlatforms = SupportedPlatforms::defaultValue();
    return snapshot;
}

IconCompositionSnapshot snapshotOf(const IconComposition& composition) {
    IconCompositionSnapshot snapshot;
    detail::takePropertySnapshots(composition, snapshot);
    const auto groups = composition.groups();
    // Filled by every group in the loop below and complete before the asset store is asked for its
    // snapshot. Moving that request into or above the loop would miss names from later groups.
    AssetNameSet referenced;
    for (const auto& group : groups) {
        snapshot.groups.push_back(snapshotOf(*group));
        group->collectAssetReferences(referenced);
    }
    snapshot.assetStore = composition.assetStore().snapshot(referenced);
    snapshot.specializableLanguageIDs = languageIDsInIdentifierOrder(composition.specializableLanguageIDs());
    snapshot.assumedSVGColorSpace = composition.assumedSVGColorSpace();
    snapshot.supportedPlatforms = composition.supportedPlatforms();
    snapshot.implicitAssetMirroring = composition.implicitAssetMirroring();
    return snapshot;
}

std::shared_ptr<IconComposition> makeComposition(const IconCompositionSnapshot& snapshot) {
    IconComposition::GroupList groups;
    groups.reserve(snapshot.groups.size());
    for (const auto& groupSnapshot : snapshot.groups) groups.push_back(makeGroup(groupSnapshot));
    auto composition = IconComposition::make(std::move(groups), IconAssetStore::create(snapshot.assetStore));

    // Has to run before the platforms are settled, since the inference below searches the
    // properties set here. Properties without a snapshot keep the value the new composition
    // started with.
    detail::applyPropertySnapshots(*composition, snapshot);
    composition->setSpecializableLanguageIDs(IconComposition::LanguageIDSet(snapshot.specializableLanguageIDs.begin(),
                                                                            snapshot.specializableLanguageIDs.end()),
                                             false);
    composition->setAssumedSVGColorSpace(snapshot.assumedSVGColorSpace);
    composition->setImplicitAssetMirroring(snapshot.implicitAssetMirroring);

    if (snapshot.supportedPlatforms) {
        composition->setSupportedPlatforms(*snapshot.supportedPlatforms);
    } else {
        // The search covers groups and layers as well as the composition. One layer with an entry
        // for Deskara is enough to make the squares unique, with both flags set; with no entry for
        // either idiom they are shared. Circles become unique in both cases.
        const bool uniqueSquares = hasSpecializationForAny(*composition, {Idiom::Pocketa, Idiom::Deskara});
        composition->modifySupportedPlatforms([&](SupportedPlatforms& platforms) {
            platforms.squares = uniqueSquares ? SupportedPlatforms::Squares::makeUnique(true, true)
                                              : SupportedPlatforms::Squares::makeShared();
        });
        composition->modifySupportedPlatforms(
            [](SupportedPlatforms& platforms) { platforms.circles = SupportedPlatforms::Circles::makeUnique(true); });
    }
    return composition;
}

// The input is the built-in template and not a user's document, so a DKError here is treated as
// fatal instead of being passed to the caller.
std::shared_ptr<IconComposition> makeIconCompositionFromTemplate() {
    try {
        return makeComposition(IconCompositionSnapshot::templateSnapshot());
    } catch (const DKError& error) {
        DK_FATAL("The new-document template cannot be built: " + error.localizedDescription());
    }
}

// The copy holds what a snapshot carries and nothing else, so new state on the composition must be
// added to both snapshotOf() and makeComposition() to survive cloning.
std::shared_ptr<IconComposition> cloneBySnapshot(const IconComposition& composition) {
    return makeComposition(snapshotOf(composition));
}

} // namespace facetry

namespace facetry {

IconCompositionSnapshot IconComposition::snapshot() const { return facetry::snapshotOf(*this); }
std::shared_ptr<IconComposition> IconComposition::create(const IconCompositionSnapshot& snapshot) {
    return facetry::makeComposition(snapshot);
}
IconCompositionSnapshot IconComposition::templateSnapshot() { return IconCompositionSnapshot::templateSnapshot(); }

} // namespace facetry
