/*
 * Turns icon groups and layers into pasteboard items and builds them back. On the way out a
 * member's snapshot, the assets it names and, if known, its drag source become separate payloads
 * of one item. On the way in payloads are measured before they are parsed, the assets of the items
 * are merged into one store, and each member is renamed to match what that merge did. Reading for
 * a document goes a step further: when the drag sources all point to that document, its own live
 * members stand in for the decoded copies.
 */
#include <FacetryKit/PasteboardMembers.h>

#include <set>
#include <type_traits>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKJSONValueCoding.h>
#include <FacetryKit/IconDocument.h>
#include <FacetryModel/AssetPasteboards.h>
#include <FacetryModel/ElementSnapshots.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include "PasteboardPayloads.h"

namespace facetry {

namespace {

using Group = IconComposition::Group;
using Layer = IconComposition::Layer;
using detail::PasteboardReadBudget;

// How many members a member payload makes: a group makes itself and its layers.
// Counted on the parsed text, before anything is built from it.
template <typename Member>
std::size_t memberCount(const nlohmann::json& json) {
    // A group whose JSON holds a "layers" array of 3 counts as 4. A missing key or another shape
    // counts as 1, as a layer does.
    if constexpr (std::is_same_v<Member, Group>) {
        if (json.is_object()) {
            if (const auto layers = json.find("layers"); layers != json.end() && layers->is_array()) {
                return 1 + layers->size();
            }
        }
    }
    return 1;
}

// Gives nullopt only when the item has no payload of this member's type; a payload over the budget
// throws instead, so an oversized paste is not mistaken for a foreign one. Bytes are charged
// before parsing and members before decoding, which keeps each costly step behind its limit.
template <typename Member>
std::optional<PasteboardMemberItem<Member>> readItem(const DKPasteboardItem& item, PasteboardReadBudget& budget) {
    const auto* data = item.bytesForType(PasteboardMemberItem<Member>::pasteboardType());
    if (!data) return std::nullopt;
    budget.takeBytes(data->size(), detail::maximumMemberPayloadBytes);
    const nlohmann::json json = detail::parsedPayload(*data);
    budget.takeMembers(memberCount<Member>(json));
    auto snapshot = dk::decodeJSONValue<typename Member::Snapshot>(json);
    return PasteboardMemberItem<Member>{Member::create(snapshot), PasteboardMemberItemDragSource::from(item)};
}

// The assets of the item's payload that its member names.
template <typename Item>
IconAssetStore readAssets(const DKPasteboardItem::Bytes& data, const Item& item, PasteboardReadBudget& budget) {
    AssetNameSet names;
    item.collectAssetReferences(names);
    return detail::readAssetsPayload(data, budget, &names);
}

// One item without a drag source is enough to give nullopt, as are two different documents:
// sources A, A, B give none, A, A give A.
template <typename Item>
std::optional<DKUUID> commonDocumentID(const std::vector<Item>& items) {
    if (items.empty()) return std::nullopt;
    std::optional<DKUUID> common;
    for (const auto& item : items) {
        if (!item.dragSource) return std::nullopt;
        if (common && *common != item.dragSource->documentID) return std::nullopt;
        common = item.dragSource->documentID;
    }
    return common;
}

// The element at a recorded place, when the place still exists.
template <typename T>
std::optional<T> elementAt(const std::vector<T>& list, std::optional<std::int64_t> index) {
    // For a list of 3, index 2 gives the last element; 3, -1 and an absent index give nullopt. The
    // sign is tested before the cast to an unsigned size.
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= list.size()) return std::nullopt;
    return list[static_cast<std::size_t>(*index)];
}

// Dereferences dragSource unchecked, so callers must have tested it, as resolvedItems does before
// each call.
std::optional<std::shared_ptr<Group>> resolved(const PasteboardGroup& item, const IconComposition& composition) {
    return elementAt(composition.groups(), item.dragSource->groupAndLayerIndex.groupIndex);
}

std::optional<std::shared_ptr<Layer>> resolved(const PasteboardLayer& item, const IconComposition& composition) {
    const auto group = elementAt(composition.groups(), item.dragSource->groupAndLayerIndex.groupIndex);
    if (!group) return std::nullopt;
    return elementAt((*group)->layers(), item.dragSource->groupAndLayerIndex.layerIndex);
}

// The document's own members at the items' recorded places; none as soon as one
// place is gone, or named twice: a member moved twice would stand twice in its group.
template <typename Item>
std::optional<std::vector<Item>> resolvedItems(const std::vector<Item>& items, const IconComposition& composition) {
    std::vector<Item> result;
    std::set<const void*> seen;
    for (const auto& item : items) {
        if (!item.dragSource) return std::nullopt;
        auto member = resolved(item, composition);
        // Identity is the object's address, so two equal but separate layers pass, while the same
        // layer named by two items refuses the list.
        if (!member || !seen.insert(member->get()).second) return std::nullopt;
        result.push_back(Item{std::move(*member), std::nullopt});
    }
    return result;
}

template <typename Member>
std::optional<GroupAndLayerIndex> placeInComposition(const std::shared_ptr<Member>& member) {
    const auto composition = member->iconComposition();
    if (!composition) return std::nullopt;
    return groupAndLayerIndexOfMember(*composition, *member);
}

template <typename Member>
PasteboardMemberItem<Member> itemOf(const std::shared_ptr<Member>& member,
                                    const std::optional<DKUUID>& dragSourceDocumentID) {
    PasteboardMemberItem<Member> item{member, std::nullopt};
    if (!dragSourceDocumentID) return item;
    // Without a place the document's identifier is dropped as well, since a drag source needs both
    // parts to be resolved later.
    if (const auto place = placeInComposition(member)) item.dragSource = {*dragSourceDocumentID, *place};
    return item;
}

} // namespace

const std::set<std::string>& memberPasteboardTypes() {
    static const std::set<std::string> types{groupPasteboardType, layerPasteboardType};
    return types;
}

PasteboardMemberItemDragSource PasteboardMemberItemDragSource::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    const auto identifier = DKUUID::fromString(object.decode<std::string>("documentID"));
    if (!identifier) throw object.dataCorruptedError("documentID", "Not a document identifier.");
    return {*identifier, object.decode<GroupAndLayerIndex>("groupAndLayerIndex")};
}

void PasteboardMemberItemDragSource::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(documentID.uuidString(), "documentID");
    object.encode(groupAndLayerIndex, "groupAndLayerIndex");
}

std::optional<PasteboardMemberItemDragSource> PasteboardMemberItemDragSource::from(const DKPasteboardItem& item) {
    const auto* data = item.bytesForType(pasteboardMemberItemDragSourceType);
    // A payload above 4,096 bytes is passed over before parsing. This read is not charged to the
    // budget, so the size limit is what bounds it.
    if (!data || data->size() > detail::maximumDragSourcePayloadBytes) return std::nullopt;
    try {
        return dk::decodeJSONValue<PasteboardMemberItemDragSource>(detail::parsedPayload(*data));
    } catch (const DKError&) {
        // A drag source that cannot be read leaves a plain item.
        return std::nullopt;
    }
}

template <typename Member>
DKPasteboardItem PasteboardMemberItem<Member>::asPasteboardItem(const IconAssetStore* fallbackAssets) const {
    DKPasteboardItem item;
    item.setData(detail::encodedPayload(member->snapshot()), pasteboardType());
    const auto composition = member->iconComposition();
    // The composition's own store wins; the fallback serves members that stand in no composition.
    const std::optional<IconAssetStore> store = composition
                                                    ? std::optional(composition->assetStore())
                                                    : (fallbackAssets ? std::optional(*fallbackAssets) : std::nullopt);
    // With a store the assets payload is written even when the member names no asset, because
    // PasteboardMembers::read refuses items that lack it. With neither store the item goes out
    // without one.
    if (store) {
        AssetNameSet names;
        member->collectAssetReferences(names);
        item.setData(detail::encodedPayload(detail::assetsNamed(names, *store).pasteboardRepresentation()),
                     assetsPasteboardType);
    }
    if (dragSource) item.setData(detail::encodedPayload(*dragSource), pasteboardMemberItemDragSourceType);
    return item;
}

template <typename Member>
std::optional<PasteboardMemberItem<Member>> PasteboardMemberItem<Member>::from(const DKPasteboardItem& item) {
    // A budget for this one item. The assets payload is not read here, so the caller gets the
    // member with its asset names as they were written.
    PasteboardReadBudget budget;
    return readItem<Member>(item, budget);
}

// The member functions are defined in this file, so other files link against these two
// instantiations; a further member type needs its own line.
template struct PasteboardMemberItem<Group>;
template struct PasteboardMemberItem<Layer>;

PasteboardGroup asPasteboardMemberItem(const std::shared_ptr<Group>& group,
                                       const std::optional<DKUUID>& dragSourceDocumentID) {
    return itemOf(group, dragSourceDocumentID);
}

PasteboardLayer asPasteboardMemberItem(const std::shared_ptr<Layer>& layer,
                                       const std::optional<DKUUID>& dragSourceDocumentID) {
    return itemOf(layer, dragSourceDocumentID);
}

std::vector<std::shared_ptr<Group>> PasteboardMembers::groups() const {
    std::vector<std::shared_ptr<Group>> result;
    if (const auto* items = std::get_if<GroupItems>(&members)) {
        for (const auto& item : *items) result.push_back(item.member);
    }
    return result;
}

std::vector<std::shared_ptr<FacetryDocumentMember>> PasteboardMembers::documentMembers() const {
    std::vector<std::shared_ptr<FacetryDocumentMember>> result;
    std::visit(
        [&](const auto& items) {
            for (const auto& item : items) result.push_back(item.member);
        },
        members);
    return result;
}

std::optional<DKUUID> PasteboardMembers::uniformDragSourceDocumentID() const {
    return std::visit([](const auto& items) { return commonDocumentID(items); }, members);
}

void PasteboardMembers::collectAssetReferences(AssetNameSet& names) const {
    std::visit(
        [&](const auto& items) {
            for (const auto& item : items) item.collectAssetReferences(names);
        },
        members);
}

void PasteboardMembers::updateAssetReferences(const AssetRenameMap& renames) {
    std::visit(
        [&](auto& items) {
            for (auto& item : items) item.updateAssetReferences(renames);
        },
        members);
}

// The given store is only the fallback: members that stand in a composition take their assets from
// that composition. All items go out in one writeItems call.
void PasteboardMembers::write(DKPasteboard& pasteboard, const IconAssetStore& store) const {
    std::vector<DKPasteboardItem> items;
    std::visit(
        [&](const auto& list) {
            for (const auto& item : list) items.push_back(item.asPasteboardItem(&store));
        },
        members);
    pasteboard.writeItems(items);
}

// Gives nullopt when the pasteboard holds something else, and throws when the content is too
// large. A list without items gives an empty set of layers rather than nullopt.
std::optional<PasteboardMembers> PasteboardMembers::read(const DKPasteboard& pasteboard) {
    const auto items = pasteboard.pasteboardItems();
    if (!items) return std::nullopt;
    // Shared by the whole loop, so many small items are bounded like one large one: four assets
    // payloads of 64 MiB would fill the 256 MiB alone.
    PasteboardReadBudget budget;
    IconAssetStore store;
    GroupItems groups;
    LayerItems layers;
    for (const auto& item : *items) {
        // Anything without our assets payload (an image, text) is no member.
        const auto* assets = item.bytesForType(assetsPasteboardType);
        if (!assets) return std::nullopt;
        // An item that offers both types is read as a group, since the layer type is tried only
        // after it.
        if (auto group = readItem<Group>(item, budget)) {
            // The rename map fits this item alone, so it is applied here and not once for the
            // whole list at the end: two items may use one name for different images.
            group->updateAssetReferences(store.addAssetRenamingIfNeeded(readAssets(*assets, *group, budget)));
            groups.push_back(std::move(*group));
        } else if (auto layer = readItem<Layer>(item, budget)) {
            layer->updateAssetReferences(store.addAssetRenamingIfNeeded(readAssets(*assets, *layer, budget)));
            layers.push_back(std::move(*layer));
        } else {
            return std::nullopt;
        }
    }
    // Mixed content is refused whole, never split.
    if (!groups.empty() && !layers.empty()) return std::nullopt;
    PasteboardMembers result;
    result.assetStore = std::move(store);
    if (groups.empty()) {
        result.members = std::move(layers);
    } else {
        result.members = std::move(groups);
    }
    return result;
}

std::optional<PasteboardMembers> PasteboardMembers::read(const DKPasteboard& pasteboard, const IconDocument& document) {
    auto decoded = read(pasteboard);
    if (!decoded || decoded->uniformDragSourceDocumentID() != document.id()) return decoded;
    const IconComposition& composition = *document.iconComposition();
    // The document's members keep using the document's assets, so the replacement set is given
    // none of the decoded store.
    std::optional<PasteboardMembers> own = std::visit(
        [&](const auto& items) -> std::optional<PasteboardMembers> {
            auto live = resolvedItems(items, composition);
            if (!live) return std::nullopt;
            PasteboardMembers members;
            members.members = std::move(*live);
            return members;
        },
        decoded->members);
    // One unresolved place drops the whole replacement and the decoded copies are returned, so a
    // result never mixes live members with copies.
    return own ? own : decoded;
}

} // namespace facetry
