#pragma once

// A group of layers: its name, the settings that apply to the group as a whole
// and the ordered layers it owns (the first is the front-most). Every change of
// a setting or of the list registers undo with the group's document.

#include <FacetryModel/FacetryModelExport.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/MemberPropertyLists.h>
#include <FacetryModel/SharedGroupAndLayerProperties.h>
#include <FacetryModel/UndoableModelObject.h>

namespace facetry {

class FACETRY_MODEL_EXPORT IconComposition::Group final : public UndoableModelObject<IconComposition::Group>,
                                                          public FacetryDocumentMember,
                                                          public SharedGroupAndLayerProperties,
                                                          public dk::ReferenceIdentityHashable<IconComposition::Group> {
    struct MakeKey {
        explicit MakeKey() = default;
    };

public:
    using LayerSet = std::unordered_set<std::shared_ptr<Layer>>;

    static inline const std::string nameKey = "name";
    static inline const std::string documentKey = "document";
    static inline const std::string iconCompositionKey = "iconComposition";
    static inline const std::string layersKey = "layers";

    // The given layers, in order, become the group's; a layer that already
    // belongs to a group is a programming error.
    static std::shared_ptr<Group> make(std::optional<std::string> name = std::nullopt, const LayerList& layers = {});

    // The plain value of this group and a new, unattached one built from it
    // (ElementSnapshots.h).
    using Snapshot = IconGroupSnapshot;
    Snapshot snapshot() const;
    static std::shared_ptr<Group> create(const Snapshot& snapshot);
    std::shared_ptr<Group> clone() const;
    explicit Group(MakeKey);

    static std::string localizedDefaultName();

    std::optional<std::string> name() const { return name_; }
    void setName(std::optional<std::string> value);
    void modifyName(const std::function<void(std::optional<std::string>&)>& edit);
    // The name, or the default name when there is none; writing "" clears it.
    std::string inspectedName() const;
    void setInspectedName(const std::string& value);

    // The specialisable properties (MemberPropertyLists.h); opacity, isHidden,
    // position and assetMirroring also serve SharedGroupAndLayerProperties.
    FACETRY_GROUP_PROPERTIES(FACETRY_DECLARE_MEMBER_PROPERTY)

    // Back reference to the composition; set and cleared by the composition.
    std::shared_ptr<IconComposition> iconComposition() const { return iconComposition_.lock(); }
    void setIconComposition(const std::shared_ptr<IconComposition>& composition);

    // The layer list.
    LayerList layers() const { return layers_; }
    void insertLayer(std::shared_ptr<Layer> layer, size_t index);
    void insertLayers(const LayerList& layers, size_t index);
    void appendLayer(std::shared_ptr<Layer> layer) { insertLayer(std::move(layer), layers_.size()); }
    void appendLayers(const LayerList& layers) { insertLayers(layers, layers_.size()); }
    void removeLayer(const std::shared_ptr<Layer>& layer);
    void removeLayers(const LayerSet& layers);
    // Takes the layers out of their former groups first.
    void setLayers(const LayerList& layers);
    // Stores a list and nothing else: for reordering through change().
    MemberLense<LayerList> layersLenseForUndo();

    void collectAssetReferences(AssetNameSet& names) const;
    void updateAssetReferences(const AssetRenameMap& renames);

    // Whether the renderer may adapt the group to the slot's appearance: its
    // blend mode and its opacity were both authored for another appearance.
    bool shouldAutoAdaptAppearance(const SpecializationSlot& slot) const;

    // Own mirroring for the slot, else the composition's implicit mirroring.
    bool effectiveIsMirrorable(const SpecializationSlot& slot) const;
    // The union of the layers' frames (visible or not); none when no layer has one.
    std::optional<GXRect> boundingFrame(const GeometryResolutionContext& geometryContext) const;
    std::optional<GXRect> boundingVisualFrame(const GeometryResolutionContext& geometryContext) const;

    // Property enumeration: the ten settings, then, when asked, every layer.
    void enumerateProperties(IconCompositionPropertyVisitor& visitor, bool shouldEnumerateChildren);
    static void enumeratePropertiesOf(const std::vector<std::shared_ptr<Group>>& members,
                                      IconCompositionMultiMemberPropertyVisitor& visitor);

    std::string description() const;

    // Document membership. The reference does not keep the document alive.
    std::shared_ptr<FacetryDocument> document() const override { return document_.lock(); }
    // Always announced; never undoable.
    void setDocument(const std::shared_ptr<FacetryDocument>& document) override;
    std::vector<std::shared_ptr<FacetryDocumentMember>> children() const override;
    SelectableIconMember asSelectableIconMember() override;
    bool hitTest(GXPoint logicalPoint, const GeometryResolutionContext& geometryContext) const override;
    std::shared_ptr<FacetryDocumentMember> sharedMember() override { return self(); }

    std::shared_ptr<Group> self() { return std::static_pointer_cast<Group>(shared_from_this()); }

private:
    friend class detail::OrderedChildList<Group, Layer>;

    // The layer list as the shared child-list operations see it.
    const LayerList& childList() const { return layers_; }
    void storeChildList(LayerList layers);
    void attachChild(const std::shared_ptr<Layer>& layer);
    void detachChild(const std::shared_ptr<Layer>& layer);

    std::optional<std::string> name_;
    std::weak_ptr<FacetryDocument> document_;
    std::weak_ptr<IconComposition> iconComposition_;
    FACETRY_GROUP_PROPERTIES(FACETRY_STORE_MEMBER_PROPERTY)
    LayerList layers_;
};

} // namespace facetry

template <>
struct std::hash<facetry::IconComposition::Group> {
    size_t operator()(const facetry::IconComposition::Group& value) const noexcept { return value.identityHash(); }
};
