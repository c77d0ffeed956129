/*
 * Manages the languages a composition can be specialized for, and the links between its layers and
 * stored image assets. Changes to the language set end in the setSpecializableLanguageIDs overload
 * that takes a current localization; it stores the new set and then deals with the languages that
 * dropped out. Asset names are collected and renamed by passing the request to each group.
 */
#include <FacetryModel/IconComposition.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry {

// The new set contains the old one, so no language is removed and the cull flag has no effect.
void IconComposition::addSpecializableLanguageIDs(const LanguageIDSet& languageIDs) {
    LanguageIDSet languages = specializableLanguageIDs_;
    languages.insert(languageIDs.begin(), languageIDs.end());
    setSpecializableLanguageIDs(languages, false);
}

void IconComposition::setSpecializableLanguageIDs(const LanguageIDSet& languageIDs, bool cullAssetLocalizations) {
    // Receives the corrected localization that this caller has no use for.
    Localization scratch = Localization::base();
    setSpecializableLanguageIDs(languageIDs, cullAssetLocalizations, scratch);
}

void IconComposition::setSpecializableLanguageIDs(const LanguageIDSet& languageIDs, bool cullAssetLocalizations,
                                                  Localization& currentLocalization) {
    std::vector<Localization::LanguageID> removed;
    // Compared before the new set is stored, while the old one is still there: going from en and
    // fr to en and de leaves fr in removed.
    for (const auto& languageID : specializableLanguageIDs_) {
        if (!languageIDs.contains(languageID)) removed.push_back(languageID);
    }
    setSpecializableLanguageIDsStorage(languageIDs);
    // A pure addition ends here, with the current localization and the assets untouched.
    if (removed.empty()) return;

    // Has to follow the store above, because validateLocalization checks against the composition's
    // present set.
    currentLocalization = validateLocalization(currentLocalization);
    if (cullAssetLocalizations) {
        modifyAssetStore([&](AssetStore& store) { store.remove(removed); });
    }
}

void IconComposition::removeSpecializableLanguageIDs(const LanguageIDSet& languageIDs, bool cullAssetLocalizations) {
    Localization scratch = Localization::base();
    removeSpecializableLanguageIDs(std::vector<Localization::LanguageID>(languageIDs.begin(), languageIDs.end()),
                                   cullAssetLocalizations, scratch);
}

void IconComposition::removeSpecializableLanguageIDs(const std::vector<Localization::LanguageID>& languageIDs,
                                                     bool cullAssetLocalizations, Localization& currentLocalization) {
    LanguageIDSet languages = specializableLanguageIDs_;
    // Erasing a language that is not in the set does nothing, so unknown IDs are harmless.
    for (const auto& languageID : languageIDs) languages.erase(languageID);
    setSpecializableLanguageIDs(languages, cullAssetLocalizations, currentLocalization);
}

// A localization that is not a language, or whose language is still in the set, is returned
// unchanged. Otherwise the writing direction of the lost language remains: Arabic falls back to
// right-to-left, French to left-to-right.
Localization IconComposition::validateLocalization(const Localization& localization) const {
    if (localization.kind() != Localization::Kind::language) return localization;
    const auto& languageID = *localization.languageID();
    if (specializableLanguageIDs_.contains(languageID)) return localization;
    return languageID.characterDirection() == LocaleLanguageDirection::rightToLeft ? Localization::rightToLeft()
                                                                                   : Localization::leftToRight();
}

// Stores the image and returns a layer that shows it. The layer is not put into a group here; that
// is left to the caller.
std::shared_ptr<IconComposition::Layer> IconComposition::makeLayer(const IncomingImageAsset& incoming) {
    AssetNameSet taken;
    for (const auto& [name, file] : assetStore_.assets) taken.insert(name);
    // The name is made unique among the stored assets, since the store is written by name and a
    // clash would affect an image that other layers may use.
    const AssetName name = AssetFile::uniqueFilenameIn(AssetName(incoming.sourceFilename), taken);
    modifyAssetStore([&](AssetStore& store) { store.set(name, incoming.assetFile); });

    auto layer = Layer::make();
    layer->setName(name.displayName());
    layer->modifyImageName([&](SpecializableProperty<std::optional<AssetName>>& imageName) {
        imageName.add({SpecializationSlot::base(), name});
    });
    return layer;
}

void IconComposition::collectAssetReferences(AssetNameSet& names) const {
    for (const auto& group : groups_) group->collectAssetReferences(names);
}

void IconComposition::updateAssetReferences(const AssetRenameMap& renames) {
    // The loop runs inside one announceChange, so the renames in all groups are announced as a
    // single change of groupsKey.
    announceChange(groupsKey, [&] {
        for (const auto& group : groups_) group->updateAssetReferences(renames);
    });
}

} // namespace facetry
