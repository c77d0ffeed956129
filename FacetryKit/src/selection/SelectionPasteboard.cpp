// A selection and the pasteboard: its payload, copy, cut, paste and duplicate,
// and the tests that enable Paste, Duplicate and Paste Style.

#include <DKFoundation/DKJSONValueCoding.h>
#include <FacetryKit/IconMemberSelection.h>

#include <algorithm>

#include <DKFoundation/DKError.h>
#include <FacetryKit/PasteboardMembers.h>
#include <FacetryKit/PasteboardObserver.h>
#include <FacetryKit/PasteboardPropertySet.h>
#include <FacetryKit/PropertiesPasteboardCommandHandler.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include "../pasteboard/PasteboardPayloads.h"

namespace facetry {

namespace {

// Empties a private pasteboard and gives up its name however the work ends.
class ReleasedWhenDone {
public:
    explicit ReleasedWhenDone(std::shared_ptr<DKPasteboard> pasteboard) : pasteboard_(std::move(pasteboard)) {}
    ~ReleasedWhenDone() {
        pasteboard_->clearContents();
        pasteboard_->releaseGlobally();
    }
    ReleasedWhenDone(const ReleasedWhenDone&) = delete;
    ReleasedWhenDone& operator=(const ReleasedWhenDone&) = delete;

private:
    std::shared_ptr<DKPasteboard> pasteboard_;
};

template <typename Member>
std::vector<PasteboardMemberItem<Member>> itemsOf(const std::vector<std::shared_ptr<Member>>& members) {
    std::vector<PasteboardMemberItem<Member>> items;
    for (const auto& member : members) items.push_back({member, std::nullopt});
    return items;
}

} // namespace

std::optional<PasteboardMembers> IconMemberSelection::pasteboardMembers() const {
    // Copy writes whole groups or whole layers, never a mix: canDuplicate() says which.
    if (!canDuplicate()) return std::nullopt;
    PasteboardMembers payload;
    const auto groups = orderedGroupsIgnoringLayers();
    if (!groups.empty() && groups.size() == members_.size()) {
        payload.members = itemsOf(groups);
    } else {
        payload.members = itemsOf(orderedLayersIgnoringGroups());
    }
    AssetNameSet names;
    payload.collectAssetReferences(names);
    payload.assetStore = detail::assetsNamed(names, composition_->assetStore());
    return payload;
}

bool IconMemberSelection::canDuplicate() const {
    // The test pasteboardMembers() makes, without gathering the members and their assets:
    // the menus and views ask it on every edit.
    std::size_t groups = 0, layers = 0;
    for (const auto& group : composition_->groups()) {
        if (contains(SelectableIconMember::group(group))) ++groups;
        for (const auto& layer : group->layers()) {
            if (contains(SelectableIconMember::layer(layer))) ++layers;
        }
    }
    return (groups != 0 && groups == members_.size()) || layers == members_.size();
}

bool IconMemberSelection::copySelection(DKPasteboard& pasteboard) const {
    pasteboard.clearContents();
    const auto payload = pasteboardMembers();
    if (!payload) return false;
    payload->write(pasteboard, composition_->assetStore());
    return true;
}

bool IconMemberSelection::cutSelection(DKPasteboard& pasteboard, bool selectAdjascentItemAfterRemoval) {
    if (!copySelection(pasteboard)) return false;
    return removeSelectedGroupsAndLayers(selectAdjascentItemAfterRemoval);
}

bool IconMemberSelection::paste(const DKPasteboard& pasteboard) {
    // Images win over members.
    const auto items = pasteboard.pasteboardItems().value_or(std::vector<DKPasteboardItem>{});
    std::optional<DKError> refusal;
    const auto images = IncomingImageAsset::extractAssetsFromPasteboardItems(items, &refusal);
    if (!images.empty()) {
        insertImportedAssets(images);
        return true;
    }
    auto payload = PasteboardMembers::read(pasteboard);
    // With nothing else to paste, an image that was refused (text too large to be read as
    // SVG, bytes that give no image) says why.
    if (!payload && refusal) throw *refusal;
    if (!payload) return false;
    // Members are only pasted next to a selected member.
    const auto ordered = orderedMembers();
    if (ordered.empty()) return false;
    const bool layers = std::holds_alternative<PasteboardMembers::LayerItems>(payload->members);
    const auto destination = pasteInsertionIndex(layers, ordered.front());
    if (!destination) return false;
    moveOrInsert(std::move(*payload), *destination);
    return true;
}

bool IconMemberSelection::duplicateSelection() {
    const auto pasteboard = DKPasteboard::withUniqueName();
    const ReleasedWhenDone release(pasteboard);
    if (!copySelection(*pasteboard)) return false;
    return paste(*pasteboard);
}

bool IconMemberSelection::canPaste(const DKPasteboard& pasteboard) const {
    // Read so that whatever shows the answer depends on the pasteboard's changes.
    (void)PasteboardObserver::shared().changeCount();
    const auto types = pasteboard.types().value_or(std::vector<std::string>{});
    const auto& memberTypes = memberPasteboardTypes();
    if (std::any_of(types.begin(), types.end(), [&](const auto& type) { return memberTypes.count(type); })) return true;
    return IncomingImageAsset::canImportFromPasteboard(pasteboard);
}

bool IconMemberSelection::canPasteProperties() const {
    (void)PasteboardObserver::shared().changeCount();
    std::optional<PasteboardPropertySet> set;
    try {
        set = PasteboardPropertySet::read(*PasteboardPropertySet::propertiesPasteboard());
    } catch (const DKError&) {
        return false;
    }
    const auto content = homogeneousContent();
    return set && content && requiredTargetKindAccepts(set->requiredTargetKind, *content);
}

std::optional<GroupAndLayerIndex> IconMemberSelection::pasteInsertionIndex(bool forLayers,
                                                                           const SelectableIconMember& anchor) const {
    if (anchor.kind() == SelectableIconMember::Kind::icon) return GroupAndLayerIndex{0, std::nullopt};
    if (const auto layer = anchor.layer(); layer && !layer->group()) return std::nullopt;
    const auto place = DK_UNWRAP(groupAndLayerIndexOfMember(*composition_, *anchor.facetryDocumentMember()));
    if (!forLayers) return GroupAndLayerIndex{place.groupIndex + 1, std::nullopt};
    if (place.layerIndex) return GroupAndLayerIndex{place.groupIndex, *place.layerIndex + 1};
    const auto group = anchor.group();
    return GroupAndLayerIndex{place.groupIndex, static_cast<std::int64_t>(group->layers().size())};
}

} // namespace facetry
