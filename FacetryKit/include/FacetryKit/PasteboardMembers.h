#pragma once

// Groups and layers on a pasteboard, between documents and processes. Each
// member is one pasteboard item holding, in this order, its snapshot's JSON
// under the group or layer type, the JSON of the image assets it names under the
// assets type, and, for a dragged row, where it was dragged from. Payloads are
// written as indented JSON with sorted keys, escaped slashes and a final line
// feed; any JSON layout is read.
//
// What comes off a pasteboard is untrusted: every payload is refused by its size
// before it is parsed, one read takes in a bounded number of bytes and members,
// and names and languages are checked as on opening a package.

#include <FacetryKit/FacetryKitExport.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <DKFoundation/DKJSONCoding.h>
#include <DKFoundation/DKPasteboard.h>
#include <DKFoundation/DKUUID.h>
#include <FacetryKit/MemberListPositions.h>
#include <FacetryModel/AssetStore.h>
#include <FacetryModel/IconComposition.h>

namespace facetry {

class IconDocument;

inline const std::string groupPasteboardType = "com.tessaly.Facetry.group";
inline const std::string layerPasteboardType = "com.tessaly.Facetry.layer";
inline const std::string assetsPasteboardType = "com.tessaly.Facetry.assets";
inline const std::string pasteboardMemberItemDragSourceType = "com.tessaly.Facetry.pasteboard-member-item-drag-source";

// The group and the layer type: a pasteboard offering either may hold members.
FACETRY_KIT_EXPORT const std::set<std::string>& memberPasteboardTypes();

// Where a dragged member stood when the drag began: the open document it came
// from (IconDocument::id(), which names one window's document, not a file) and
// its place in that document's layer list.
struct FACETRY_KIT_EXPORT PasteboardMemberItemDragSource {
    DKUUID documentID;
    GroupAndLayerIndex groupAndLayerIndex;

    // {"documentID": the identifier's 36-character text, "groupAndLayerIndex": {...}}.
    static PasteboardMemberItemDragSource decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;
    // The item's drag source; none when it has none or it does not decode.
    static std::optional<PasteboardMemberItemDragSource> from(const DKPasteboardItem& item);

    bool operator==(const PasteboardMemberItemDragSource&) const = default;
};

// One group or layer as one pasteboard item. The member is shared: an item read
// from a pasteboard holds a new member of no composition, one resolved from the
// same document holds the document's own.
template <typename Member>
struct FACETRY_KIT_EXPORT PasteboardMemberItem {
    std::shared_ptr<Member> member;
    std::optional<PasteboardMemberItemDragSource> dragSource;

    // The type of the member's own payload.
    static const std::string& pasteboardType() {
        if constexpr (std::is_same_v<Member, IconComposition::Group>) {
            return groupPasteboardType;
        } else {
            return layerPasteboardType;
        }
    }

    // A new item with the member's payloads. The assets come from the member's
    // composition; a member of none takes them from `fallbackAssets` when given,
    // so that what is written can be read back. Encoding errors are thrown.
    DKPasteboardItem asPasteboardItem(const IconAssetStore* fallbackAssets = nullptr) const;
    // None when the item holds no payload of the member's type; a payload that
    // does not decode, or a member that cannot be built from it, is thrown.
    static std::optional<PasteboardMemberItem> from(const DKPasteboardItem& item);

    void collectAssetReferences(AssetNameSet& names) const { member->collectAssetReferences(names); }
    void updateAssetReferences(const AssetRenameMap& renames) { member->updateAssetReferences(renames); }

    bool operator==(const PasteboardMemberItem&) const = default;
};

using PasteboardGroup = PasteboardMemberItem<IconComposition::Group>;
using PasteboardLayer = PasteboardMemberItem<IconComposition::Layer>;
extern template struct PasteboardMemberItem<IconComposition::Group>;
extern template struct PasteboardMemberItem<IconComposition::Layer>;

// The member as its item; with a document identifier, and when the member stands
// in a composition, the item records its place there as its drag source.
FACETRY_KIT_EXPORT PasteboardGroup asPasteboardMemberItem(const std::shared_ptr<IconComposition::Group>& group,
                                                          const std::optional<DKUUID>& dragSourceDocumentID);
FACETRY_KIT_EXPORT PasteboardLayer asPasteboardMemberItem(const std::shared_ptr<IconComposition::Layer>& layer,
                                                          const std::optional<DKUUID>& dragSourceDocumentID);

// What one pasteboard holds: groups or layers, never both, with the assets they need.
struct FACETRY_KIT_EXPORT PasteboardMembers {
    using GroupItems = std::vector<PasteboardGroup>;
    using LayerItems = std::vector<PasteboardLayer>;
    using Members = std::variant<GroupItems, LayerItems>;

    IconAssetStore assetStore;
    Members members = LayerItems{};

    bool hasContent() const { return !documentMembers().empty(); }
    // The groups in order; empty for layers.
    std::vector<std::shared_ptr<IconComposition::Group>> groups() const;
    std::vector<std::shared_ptr<FacetryDocumentMember>> documentMembers() const;
    // The document every item was dragged from; none when an item has no drag
    // source, the items disagree, or there are none.
    std::optional<DKUUID> uniformDragSourceDocumentID() const;

    void collectAssetReferences(AssetNameSet& names) const;
    void updateAssetReferences(const AssetRenameMap& renames);

    // Appends one item per member, in order, with one write; nothing is written
    // when an item cannot be encoded, and the error is thrown. `assetStore` is the
    // document's store, which members of no composition take their assets from.
    void write(DKPasteboard& pasteboard, const IconAssetStore& assetStore) const;

    // Every item decoded, assets merged (a name already holding other bytes
    // takes a new name, and the member that names it follows). None when the
    // pasteboard has no items, an item lacks the assets or a member payload, or
    // groups and layers are mixed; an empty item list reads as no layers. Data
    // that does not decode, or is too large, is thrown.
    static std::optional<PasteboardMembers> read(const DKPasteboard& pasteboard);
    // The same, except that a drag out of this very document, each item's
    // recorded place still naming a group or layer, reads as the document's own
    // members, without assets. Otherwise the decoded copies.
    static std::optional<PasteboardMembers> read(const DKPasteboard& pasteboard, const IconDocument& document);

    bool operator==(const PasteboardMembers&) const = default;
};

} // namespace facetry
