#include <FacetryModel/IconComposition.h>

#include <algorithm>

#include <DKFoundation/DKError.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/SelectableIconMember.h>

#include "PropertyUndo.h"

namespace facetry {

SpecializableProperty<IconComposition::Fill> IconComposition::initialFill() {
    return SpecializableProperty<Fill>(
        Fill(Fill::Kind::solid, Color::white(), Fill::defaultSecondaryColor(), Fill::Orientation::defaultOrientation()));
}

IconComposition::IconComposition(MakeKey) : fill_(initialFill()) {}

std::shared_ptr<IconComposition> IconComposition::make(GroupList groups, AssetStore assetStore) {
    auto composition = std::make_shared<IconComposition>(MakeKey());
    composition->setAssetStore(std::move(assetStore));
    composition->storeGroups({});
    for (auto& group : groups) composition->appendGroup(group);
    return composition;
}

template <typename T>
void IconComposition::writeSetting(const std::string& key, T& storage, T value, T (IconComposition::*getter)() const,
                                   void (IconComposition::*setter)(T)) {
    storeObserved<T>(key, storage, std::move(value), [&](const T& previous) {
        detail::registerPropertyUndo(*this, true, getter, setter, previous);
    });
}

template <typename T>
void IconComposition::modifySetting(const std::string& key, T& storage, const std::function<void(T&)>& edit,
                                    T (IconComposition::*getter)() const, void (IconComposition::*setter)(T)) {
    modifyObserved<T>(key, storage, edit, [&](const T& previous) {
        detail::registerPropertyUndo(*this, true, getter, setter, previous);
    });
}

void IconComposition::setSupportedPlatforms(SupportedPlatforms value) {
    writeSetting(supportedPlatformsKey, supportedPlatforms_, value, &IconComposition::supportedPlatforms,
                 &IconComposition::setSupportedPlatforms);
}
void IconComposition::modifySupportedPlatforms(const std::function<void(SupportedPlatforms&)>& edit) {
    modifySetting(supportedPlatformsKey, supportedPlatforms_, edit, &IconComposition::supportedPlatforms,
                  &IconComposition::setSupportedPlatforms);
}

void IconComposition::setAssumedSVGColorSpace(std::optional<AssumedSVGColorSpace> value) {
    writeSetting(assumedSVGColorSpaceKey, assumedSVGColorSpace_, value, &IconComposition::assumedSVGColorSpace,
                 &IconComposition::setAssumedSVGColorSpace);
}
void IconComposition::modifyAssumedSVGColorSpace(const std::function<void(std::optional<AssumedSVGColorSpace>&)>& edit) {
    modifySetting(assumedSVGColorSpaceKey, assumedSVGColorSpace_, edit, &IconComposition::assumedSVGColorSpace,
                  &IconComposition::setAssumedSVGColorSpace);
}

void IconComposition::setImplicitAssetMirroring(bool value) {
    writeSetting(implicitAssetMirroringKey, implicitAssetMirroring_, value, &IconComposition::implicitAssetMirroring,
                 &IconComposition::setImplicitAssetMirroring);
}
void IconComposition::modifyImplicitAssetMirroring(const std::function<void(bool&)>& edit) {
    modifySetting(implicitAssetMirroringKey, implicitAssetMirroring_, edit, &IconComposition::implicitAssetMirroring,
                  &IconComposition::setImplicitAssetMirroring);
}

void IconComposition::setFill(SpecializableProperty<Fill> value) {
    writeSetting(fillKey, fill_, std::move(value), &IconComposition::fill, &IconComposition::setFill);
}
void IconComposition::modifyFill(const std::function<void(SpecializableProperty<Fill>&)>& edit) {
    modifySetting(fillKey, fill_, edit, &IconComposition::fill, &IconComposition::setFill);
}

void IconComposition::registerAssetStoreUndo(const AssetStore& previous) {
    detail::registerPropertyUndo(*this, false, &IconComposition::assetStore, &IconComposition::setAssetStore, previous);
}

void IconComposition::setAssetStore(AssetStore value) {
    // Asset stores are not compared: every write is announced.
    storeObserved<AssetStore>(
        assetStoreKey, assetStore_, std::move(value),
        [&](const AssetStore& previous) { registerAssetStoreUndo(previous); },
        [](const AssetStore&, const AssetStore&) { return false; });
}
void IconComposition::modifyAssetStore(const std::function<void(AssetStore&)>& edit) {
    modifyObserved<AssetStore>(assetStoreKey, assetStore_, edit,
                               [&](const AssetStore& previous) { registerAssetStoreUndo(previous); });
}

void IconComposition::setDelegate(std::shared_ptr<IconCompositionDelegate> delegate) {
    announceChange(delegateKey, [&] { delegate_ = std::move(delegate); });
}

void IconComposition::setSpecializableLanguageIDsStorage(LanguageIDSet languageIDs) {
    writeSetting(specializableLanguageIDsKey, specializableLanguageIDs_, std::move(languageIDs),
                 &IconComposition::specializableLanguageIDs, &IconComposition::setSpecializableLanguageIDsStorage);
}

// ---- Group list -------------------------------------------------------------------

IconComposition::LayerList IconComposition::flattenedLayers() const {
    LayerList layers;
    for (const auto& group : groups_) {
        const auto groupLayers = group->layers();
        layers.insert(layers.end(), groupLayers.begin(), groupLayers.end());
    }
    return layers;
}

IconComposition::LayerList IconComposition::deprecatedFlattenedLayersBackToFront() const {
    LayerList layers = flattenedLayers();
    std::reverse(layers.begin(), layers.end());
    return layers;
}

void IconComposition::storeGroups(GroupList groups) {
    storeObserved<GroupList>(groupsKey, groups_, std::move(groups));
}

void IconComposition::insertGroup(std::shared_ptr<Group> group, size_t index) {
    detail::requireInsertionIndex(index, groups_.size());
    // A group listed twice could never be removed again.
    if (std::find(groups_.begin(), groups_.end(), group) != groups_.end()) DK_FATAL("Group is already in this composition");
    reinsertGroupForUndo(group, index);
    if (delegate_) delegate_->didInsert(group);
}

void IconComposition::insertGroups(const GroupList& groups, size_t index) {
    for (size_t k = 0; k < groups.size(); ++k) insertGroup(groups[k], index + k);
}

void IconComposition::removeGroupForUndo(const std::shared_ptr<Group>& group, size_t index) {
    if (index >= groups_.size()) DK_FATAL("Index out of range");
    GroupList list = groups_;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    storeGroups(std::move(list));
    group->setIconComposition(nullptr);
    group->disassociateWithDocument();
    if (auto owningDocument = document()) {
        owningDocument->registerUndo(group, [composition = self(), group, index] {
            composition->reinsertGroupForUndo(group, index);
        });
    }
}

void IconComposition::reinsertGroupForUndo(const std::shared_ptr<Group>& group, size_t index) {
    detail::requireInsertionIndex(index, groups_.size());
    GroupList list = groups_;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), group);
    storeGroups(std::move(list));
    group->setIconComposition(self());
    if (auto owningDocument = document()) {
        group->associateWithDocument(owningDocument);
        owningDocument->registerUndo(nullptr, [composition = self(), group, index] {
            composition->removeGroupForUndo(group, index);
        });
    }
}

void IconComposition::removeGroup(const std::shared_ptr<Group>& group) {
    const auto count = std::count(groups_.begin(), groups_.end(), group);
    if (count != 1) DK_UNREACHABLE();
    const auto index = static_cast<size_t>(std::find(groups_.begin(), groups_.end(), group) - groups_.begin());
    removeGroupForUndo(group, index);
}

void IconComposition::removeGroups(const GroupSet& groups) {
    for (const auto& group : groups) removeGroup(group);
}

void IconComposition::setGroups(const GroupList& groups) {
    std::vector<std::pair<std::shared_ptr<IconComposition>, GroupSet>> formerOwners;
    for (const auto& group : groups) {
        auto owner = group->iconComposition();
        if (!owner || owner.get() == this) continue;
        auto entry = std::find_if(formerOwners.begin(), formerOwners.end(),
                                  [&](const auto& candidate) { return candidate.first == owner; });
        if (entry == formerOwners.end()) {
            formerOwners.push_back({owner, {}});
            entry = formerOwners.end() - 1;
        }
        entry->second.insert(group);
    }
    for (const auto& [owner, ownedGroups] : formerOwners) owner->removeGroups(ownedGroups);
    removeGroups(GroupSet(groups_.begin(), groups_.end()));
    for (const auto& group : groups) appendGroup(group);
}

MemberLense<IconComposition::GroupList> IconComposition::groupsLenseForUndo() {
    return MemberLense<GroupList>([composition = self()] { return composition->groups(); },
                                  [composition = self()](GroupList list) { composition->storeGroups(std::move(list)); });
}

// ---- Membership ---------------------------------------------------------------------

std::vector<std::shared_ptr<FacetryDocumentMember>> IconComposition::children() const {
    return {groups_.begin(), groups_.end()};
}

SelectableIconMember IconComposition::asSelectableIconMember() { return SelectableIconMember::icon(self()); }

} // namespace facetry
