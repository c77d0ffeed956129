#pragma once

// The root of one icon document: the ordered groups (each owning its layers),
// the background fill, the asset store and the document-wide settings. Groups
// are owned here and refer back weakly; the document is referred to weakly.

#include <FacetryModel/FacetryModelExport.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <DKFoundation/BuildingBlocks.h>
#include <FacetryModel/AssetStore.h>
#include <FacetryModel/FacetryDocument.h>
#include <FacetryModel/IconBlendMode.h>
#include <FacetryModel/IconColor.h>
#include <FacetryModel/IconFill.h>
#include <FacetryModel/IconPosition.h>
#include <FacetryModel/IconShadow.h>
#include <FacetryModel/IconSmallValues.h>
#include <FacetryModel/Localization.h>
#include <FacetryModel/MemberPropertyLists.h>
#include <FacetryModel/ResolvedFill.h>
#include <FacetryModel/SpecializableProperty.h>
#include <FacetryModel/SupportedPlatforms.h>
#include <FacetryModel/UndoableModelObject.h>

namespace facetry {

class IconCompositionDelegate;
struct IconCompositionSnapshot;
struct IconGroupSnapshot;
struct IconLayerSnapshot;
class IconCompositionPropertyVisitor;
class IconCompositionMultiMemberPropertyVisitor;
namespace detail {
template <typename Owner, typename Child>
class OrderedChildList;
}

class FACETRY_MODEL_EXPORT IconComposition final : public UndoableModelObject<IconComposition>,
                                                   public FacetryDocumentMember,
                                                   public dk::ReferenceIdentityHashable<IconComposition> {
    struct MakeKey {
        explicit MakeKey() = default;
    };

public:
    class Group;
    class Layer;

    using Color = IconColor;
    using Fill = IconFill;
    using BlendMode = IconBlendMode;
    using Position = IconPosition;
    using Shadow = IconShadow;
    using Translucency = IconTranslucency;
    using BlurMaterial = IconBlurMaterial;
    using Lighting = IconLighting;
    using AssetMirroring = IconAssetMirroring;
    using AssetStore = IconAssetStore;

    using GroupList = std::vector<std::shared_ptr<Group>>;
    using GroupSet = std::unordered_set<std::shared_ptr<Group>>;
    using LayerList = std::vector<std::shared_ptr<Layer>>;
    using LanguageIDSet = std::unordered_set<Localization::LanguageID>;

    // Observed keys.
    static inline const std::string supportedPlatformsKey = "supportedPlatforms";
    static inline const std::string groupsKey = "groups";
    static inline const std::string delegateKey = "delegate";
    static inline const std::string assumedSVGColorSpaceKey = "assumedSVGColorSpace";
    static inline const std::string implicitAssetMirroringKey = "implicitAssetMirroring";
    static inline const std::string assetStoreKey = "assetStore";
    static inline const std::string specializableLanguageIDsKey = "specializableLanguageIDs";

    // The given groups in order and the given store; everything else initial.
    static std::shared_ptr<IconComposition> make(GroupList groups = {}, AssetStore assetStore = {});

    // The document as one plain value, and a new composition built from one
    // (IconCompositionSnapshot.h).
    using Snapshot = IconCompositionSnapshot;
    Snapshot snapshot() const;
    static std::shared_ptr<IconComposition> create(const Snapshot& snapshot);
    static Snapshot templateSnapshot();
    explicit IconComposition(MakeKey);

    static SpecializableProperty<Fill> initialFill();

    // Settings: undoable with the composition as the modified member.
    SupportedPlatforms supportedPlatforms() const { return supportedPlatforms_; }
    void setSupportedPlatforms(SupportedPlatforms value);
    void modifySupportedPlatforms(const std::function<void(SupportedPlatforms&)>& edit);
    std::optional<AssumedSVGColorSpace> assumedSVGColorSpace() const { return assumedSVGColorSpace_; }
    void setAssumedSVGColorSpace(std::optional<AssumedSVGColorSpace> value);
    void modifyAssumedSVGColorSpace(const std::function<void(std::optional<AssumedSVGColorSpace>&)>& edit);
    bool implicitAssetMirroring() const { return implicitAssetMirroring_; }
    void setImplicitAssetMirroring(bool value);
    void modifyImplicitAssetMirroring(const std::function<void(bool&)>& edit);
    // The specialisable properties (MemberPropertyLists.h): the background fill.
    FACETRY_COMPOSITION_PROPERTIES(FACETRY_DECLARE_MEMBER_PROPERTY)
    // Always announced; undoable with no modified member.
    AssetStore assetStore() const { return assetStore_; }
    // One asset of the store, looked up without copying it: null when absent, and
    // valid while the composition lives until its store is next written.
    const AssetFile* asset(const AssetName& name) const { return assetStore_.find(name); }
    // Rises on every write to the asset store, and no two compositions share a
    // value: whatever is derived from the store and kept with this value is
    // stale exactly when the value differs.
    std::uint64_t assetStoreGeneration() const { return assetStoreGeneration_; }
    void setAssetStore(AssetStore value);
    void modifyAssetStore(const std::function<void(AssetStore&)>& edit);
    // Held strongly; always announced, never undoable.
    std::shared_ptr<IconCompositionDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<IconCompositionDelegate> delegate);
    LanguageIDSet specializableLanguageIDs() const { return specializableLanguageIDs_; }

    // The group list: the first group is the front-most.
    GroupList groups() const { return groups_; }
    LayerList flattenedLayers() const;
    LayerList deprecatedFlattenedLayersBackToFront() const;

    // Inserting sets the group's composition, associates it with the document,
    // registers its removal and tells the delegate. An index above the count is
    // a programming error.
    void insertGroup(std::shared_ptr<Group> group, size_t index);
    void insertGroups(const GroupList& groups, size_t index);
    void prependGroup(std::shared_ptr<Group> group) { insertGroup(std::move(group), 0); }
    void appendGroup(std::shared_ptr<Group> group) { insertGroup(std::move(group), groups_.size()); }
    void appendGroups(const GroupList& groups) { insertGroups(groups, groups_.size()); }
    // Each group must be in the list exactly once.
    void removeGroup(const std::shared_ptr<Group>& group);
    void removeGroups(const GroupSet& groups);
    // Takes the groups out of their former compositions first.
    void setGroups(const GroupList& groups);
    // Stores a list and nothing else: for reordering through change().
    MemberLense<GroupList> groupsLenseForUndo();

    // Languages and assets.
    void addSpecializableLanguageIDs(const LanguageIDSet& languageIDs);
    void setSpecializableLanguageIDs(const LanguageIDSet& languageIDs, bool cullAssetLocalizations);
    void setSpecializableLanguageIDs(const LanguageIDSet& languageIDs, bool cullAssetLocalizations,
                                     Localization& currentLocalization);
    void removeSpecializableLanguageIDs(const LanguageIDSet& languageIDs, bool cullAssetLocalizations);
    void removeSpecializableLanguageIDs(const std::vector<Localization::LanguageID>& languageIDs,
                                        bool cullAssetLocalizations, Localization& currentLocalization);
    // A language the document no longer has becomes that language's direction.
    Localization validateLocalization(const Localization& localization) const;
    // Stores the asset under a free name and returns a new layer showing it; the
    // caller inserts the layer.
    std::shared_ptr<Layer> makeLayer(const IncomingImageAsset& incoming);
    void collectAssetReferences(AssetNameSet& names) const;
    void updateAssetReferences(const AssetRenameMap& renames);

    // ---- Specialisation ----------------------------------------------------------
    // The names a document specialised for one platform refers to, and those of
    // them that are shown mirrored.
    struct SpecializationResults {
        AssetNameSet referencedAssetNames;
        AssetNameSet mirrorableAssetNames;
        bool operator==(const SpecializationResults&) const = default;
    };
    using ReferencedAssetVisitor =
        std::function<void(const std::shared_ptr<Layer>& layer, const SpecializationSlot& slot, const AssetName& name)>;

    // The new-document background: the blue automatic gradient in every slot
    // over a solid white default.
    static SpecializableProperty<Fill> templateFill();

    // Whether the background may be adapted to the slot's appearance by the renderer.
    bool shouldAutoAdaptAppearance(const SpecializationSlot& slot) const;
    // The background as drawn in the slot.
    ResolvedFill resolvedFill(const SpecializationSlot& slot) const;

    // Document-wide passes. Each writes through the members' setters, so inside a
    // document every change is undoable and the pass undoes as one group.
    // Entries on the abstract square idiom become Pocketa and Deskara entries.
    void makeAbstractIdiomsConcrete(bool includingChildren = true);
    // Every layer fill that is none in some slot gets that idiom's light, dark
    // and tinted values as entries of their own.
    void promoteNoneFillsToEachAppearance();
    // Writes the dark look a renderer would derive into the fills of the platform's slots.
    void bakeAutoAdaptedDarkAppearance(Platform platform);
    // Automatic and none backgrounds, and automatic layer fills with an explicit
    // light fill, become explicit in the platform's slots.
    void makeAutomaticFillsConcrete(Platform platform);
    // Rewrites the document to describe the platform alone; see FullSpecialization.cpp.
    SpecializationResults fullySpecialize(Platform platform);

    // The named assets the store holds, in the given order, repeats kept.
    std::vector<NamedAssetFile> compactNamedAssets(const std::vector<AssetName>& names) const;
    // Each layer's image name in each (idiom, appearance) slot that names a stored asset.
    void forEachReferencedAsset(Idiom idiom, const std::vector<Appearance>& appearances,
                                const ReferencedAssetVisitor& visit) const;
    // Stores the asset under the name, or under the first free "<stem> N" name
    // when the name is taken; returns the name used. Undoable.
    AssetName addAssetRenamingIfNeeded(const AssetFile& asset, const AssetName& name);

    // The manifest text of the composition's snapshot: what "icon.json" receives.
    std::string description() const;
    // Replaces what the general pasteboard holds by that text, as plain text.
    void copyManifestDescription() const;

    // Property enumeration: the fill, then, when asked, every group.
    void enumerateProperties(IconCompositionPropertyVisitor& visitor, bool shouldEnumerateChildren);
    static void enumeratePropertiesOf(const std::vector<std::shared_ptr<IconComposition>>& members,
                                      IconCompositionMultiMemberPropertyVisitor& visitor);

    // Document membership.
    std::shared_ptr<FacetryDocument> document() const override { return document_.lock(); }
    void setDocument(const std::shared_ptr<FacetryDocument>& document) override { document_ = document; }
    std::vector<std::shared_ptr<FacetryDocumentMember>> children() const override;
    SelectableIconMember asSelectableIconMember() override;
    // Inside the platform's icon outline.
    bool hitTest(GXPoint logicalPoint, const GeometryResolutionContext& geometryContext) const override;
    std::shared_ptr<FacetryDocumentMember> sharedMember() override { return self(); }

    std::shared_ptr<IconComposition> self() { return std::static_pointer_cast<IconComposition>(shared_from_this()); }

private:
    friend class detail::OrderedChildList<IconComposition, Group>;

    void registerAssetStoreUndo(const AssetStore& previous);
    static std::uint64_t freshAssetStoreGeneration();
    // Undoable with the composition as the modified member.
    void setSpecializableLanguageIDsStorage(LanguageIDSet languageIDs);
    // The group list as the shared child-list operations see it; storing
    // announces only when the list differs by identity.
    const GroupList& childList() const { return groups_; }
    void storeChildList(GroupList groups);
    void attachChild(const std::shared_ptr<Group>& group);
    void detachChild(const std::shared_ptr<Group>& group);

    SupportedPlatforms supportedPlatforms_ = SupportedPlatforms::defaultValue();
    GroupList groups_;
    std::shared_ptr<IconCompositionDelegate> delegate_;
    std::optional<AssumedSVGColorSpace> assumedSVGColorSpace_;
    std::weak_ptr<FacetryDocument> document_;
    bool implicitAssetMirroring_ = false;
    FACETRY_COMPOSITION_PROPERTIES(FACETRY_STORE_MEMBER_PROPERTY)
    AssetStore assetStore_;
    std::uint64_t assetStoreGeneration_ = freshAssetStoreGeneration();
    LanguageIDSet specializableLanguageIDs_;
};

class FACETRY_MODEL_EXPORT IconCompositionDelegate {
public:
    virtual ~IconCompositionDelegate() = default;
    virtual void didInsert(const std::shared_ptr<IconComposition::Group>& group) = 0;
};

} // namespace facetry

template <>
struct std::hash<facetry::IconComposition> {
    size_t operator()(const facetry::IconComposition& value) const noexcept { return value.identityHash(); }
};
