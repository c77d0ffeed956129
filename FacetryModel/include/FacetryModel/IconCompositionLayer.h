#pragma once

// One layer of an icon: the image asset it shows, named per slot, and its look.
// It lies in at most one group, which it refers to weakly, as it does to its
// document.

#include <FacetryModel/FacetryModelExport.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/MemberPropertyLists.h>
#include <FacetryModel/SharedGroupAndLayerProperties.h>
#include <FacetryModel/UndoableModelObject.h>

namespace facetry {

struct RenderingConfiguration;

class FACETRY_MODEL_EXPORT IconComposition::Layer final : public UndoableModelObject<IconComposition::Layer>,
                                                          public FacetryDocumentMember,
                                                          public SharedGroupAndLayerProperties,
                                                          public dk::ReferenceIdentityHashable<IconComposition::Layer> {
    struct MakeKey {
        explicit MakeKey() = default;
    };

public:
    static inline const std::string nameKey = "name";
    static inline const std::string groupKey = "group";

    static std::shared_ptr<Layer> make(std::optional<std::string> name = std::nullopt);

    // The plain value of this layer and a new, unattached one built from it
    // (ElementSnapshots.h).
    using Snapshot = IconLayerSnapshot;
    Snapshot snapshot() const;
    static std::shared_ptr<Layer> create(const Snapshot& snapshot);
    std::shared_ptr<Layer> clone() const;
    explicit Layer(MakeKey);

    static std::string localizedDefaultName();

    std::optional<std::string> name() const { return name_; }
    void setName(std::optional<std::string> value);
    void modifyName(const std::function<void(std::optional<std::string>&)>& edit);
    std::string inspectedName() const;
    void setInspectedName(const std::string& value);

    // The specialisable properties (MemberPropertyLists.h); opacity, isHidden,
    // position and assetMirroring also serve SharedGroupAndLayerProperties.
    FACETRY_LAYER_PROPERTIES(FACETRY_DECLARE_MEMBER_PROPERTY)

    // Back reference to the group; set and cleared by the group.
    std::shared_ptr<Group> group() const { return group_.lock(); }
    void setGroup(const std::shared_ptr<Group>& group);
    // The composition of the layer's group.
    std::shared_ptr<IconComposition> iconComposition() const;
    std::optional<size_t> positionInGroup() const;
    // Takes the layer out of its group, undoably; nothing without a group.
    void removeFromGroup();

    // Only the specialisations name assets; the default value is never visited.
    void collectAssetReferences(AssetNameSet& names) const;
    void updateAssetReferences(const AssetRenameMap& renames);

    // Whether the renderer may adapt the layer to the slot's appearance: an
    // automatic fill always may, a none fill never; otherwise its fill, blend
    // mode and opacity were all authored for another appearance.
    bool shouldAutoAdaptAppearance(const SpecializationSlot& slot) const;
    // The fill as drawn in the dark slot; an automatic dark fill takes the
    // light slot's fill. None when the layer shows no fill there.
    std::optional<ResolvedFill> resolvedDarkFill(const SpecializationSlot& lightSlot,
                                                 const SpecializationSlot& darkSlot) const;

    // Rendering queries for a slot.
    bool isHiddenOrHasHiddenGroup(const SpecializationSlot& slot) const;
    bool shouldParticipateInRendering(const SpecializationSlot& slot) const;
    bool effectiveIsMirrorable(const SpecializationSlot& slot) const;

    // The asset the layer shows in a slot, reached through its group's composition
    // and not copied: the reference keeps the composition alive, and stays valid
    // until the composition's asset store is next written.
    struct NamedAssetReference {
        AssetName name;
        const AssetFile& assetFile;
        std::shared_ptr<const IconComposition> composition;
    };
    std::optional<NamedAssetReference> namedAsset(const SpecializationSlot& slot) const;
    // The same file alone; null without one. Valid while the composition lives,
    // until its asset store is next written.
    const AssetFile* asset(const SpecializationSlot& slot) const;
    AssetFile::ResolutionContext assetResolutionContext(const SpecializationSlot& slot,
                                                        const Localization& localization) const;
    AssetFile::ResolutionContext assetResolutionContext(const RenderingConfiguration& configuration) const;
    AssetFile::ResolutionContext assetResolutionContext(const GeometryResolutionContext& geometryContext) const;

    // The content's size in its own units, for the base localisation. Measured once
    // and kept with what it depends on (the image name, the store's generation
    // and the assumed SVG colour space); any of them changing measures anew.
    std::optional<GXSize> contentSize(const SpecializationSlot& slot) const;
    std::optional<GXRect> contentBounds(const SpecializationSlot& slot) const;

    // Frame space: points about the layer's placed centre, scaled by the layer
    // but not by the group. Chiclet space: the platform's extended canvas.
    GXAffineTransform transformFromFrameToChicletSpace(const GeometryResolutionContext& geometryContext) const;
    GXAffineTransform transformFromChicletSpaceToFrame(const GeometryResolutionContext& geometryContext) const;
    std::optional<GXAffineTransform> transformFromBoundToChicletSpace(
        const GeometryResolutionContext& geometryContext) const;
    std::optional<GXAffineTransform> transformFromChicletSpaceToBounds(
        const GeometryResolutionContext& geometryContext) const;
    std::optional<GXRect> frame(const GeometryResolutionContext& geometryContext) const;
    // The content's covered pixels placed in chiclet space, for the context's
    // localisation (a language variant or a mirrored image is what is measured).
    std::optional<GXRect> visualFrame(const GeometryResolutionContext& geometryContext) const;
    std::optional<GXRect> alignmentFrame(const GeometryResolutionContext& geometryContext) const;
    // From the logical canvas into the asset's pixel space, where its hit mask lives.
    std::optional<GXAffineTransform> transformFromLogicalToAssetSpace(
        const GeometryResolutionContext& geometryContext) const;
    std::optional<GXAffineTransform> transformFromAssetToLogicalSpace(
        const GeometryResolutionContext& geometryContext) const;
    std::optional<GXPoint> chicletPoint(GXPoint boundsPoint, const GeometryResolutionContext& geometryContext) const;
    std::optional<GXPoint> boundsPoint(GXPoint chicletPoint, const GeometryResolutionContext& geometryContext) const;

    // Property enumeration: the eight settings.
    void enumerateProperties(IconCompositionPropertyVisitor& visitor, bool shouldEnumerateChildren);
    static void enumeratePropertiesOf(const std::vector<std::shared_ptr<Layer>>& members,
                                      IconCompositionMultiMemberPropertyVisitor& visitor);

    std::string description() const;

    // Document membership: a plain weak store.
    std::shared_ptr<FacetryDocument> document() const override { return document_.lock(); }
    void setDocument(const std::shared_ptr<FacetryDocument>& document) override { document_ = document; }
    std::vector<std::shared_ptr<FacetryDocumentMember>> children() const override { return {}; }
    SelectableIconMember asSelectableIconMember() override;
    bool hitTest(GXPoint logicalPoint, const GeometryResolutionContext& geometryContext) const override;
    std::shared_ptr<FacetryDocumentMember> sharedMember() override { return self(); }

    std::shared_ptr<Layer> self() { return std::static_pointer_cast<Layer>(shared_from_this()); }

private:
    std::optional<std::string> name_;
    std::weak_ptr<FacetryDocument> document_;
    std::weak_ptr<Group> group_;
    FACETRY_LAYER_PROPERTIES(FACETRY_STORE_MEMBER_PROPERTY)

    // The last content size measured and what it was measured from. Drawing reads
    // it from worker threads too, hence the lock; a copied layer starts empty.
    struct ContentSizeMemo {
        std::uint64_t assetStoreGeneration = 0;
        std::optional<AssetName> imageName;
        std::optional<AssumedSVGColorSpace> assumedSVGColorSpace;
        std::optional<GXSize> size;
    };
    struct GuardedContentSizeMemo {
        GuardedContentSizeMemo() = default;
        GuardedContentSizeMemo(const GuardedContentSizeMemo&) {}
        GuardedContentSizeMemo& operator=(const GuardedContentSizeMemo&) { return *this; }
        std::mutex lock;
        ContentSizeMemo memo;
    };
    std::optional<GXSize> contentSize(const IconComposition& composition, const AssetName& name) const;
    mutable GuardedContentSizeMemo contentSizeMemo_;
};

} // namespace facetry

template <>
struct std::hash<facetry::IconComposition::Layer> {
    size_t operator()(const facetry::IconComposition::Layer& value) const noexcept { return value.identityHash(); }
};
