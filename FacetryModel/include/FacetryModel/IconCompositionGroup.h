#pragma once

// A group of layers: its name, the settings that apply to the group as a whole
// and the ordered layers it owns (the first is the front-most). Every change of
// a setting or of the list registers undo with the group's document.

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/SharedGroupAndLayerProperties.h>

namespace facetry {

class IconComposition::Group final : public ObservableModelObject,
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
    static inline const std::string isHiddenKey = "isHidden";
    static inline const std::string lightingKey = "lighting";
    static inline const std::string assetMirroringKey = "assetMirroring";
    static inline const std::string blendModeKey = "blendMode";
    static inline const std::string blurMaterialKey = "blurMaterial";
    static inline const std::string shadowKey = "shadow";
    static inline const std::string translucencyKey = "translucency";
    static inline const std::string specularKey = "specular";
    static inline const std::string opacityKey = "opacity";
    static inline const std::string positionKey = "position";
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

    SpecializableProperty<bool> isHidden() const override { return isHidden_; }
    void setIsHidden(SpecializableProperty<bool> value) override;
    void modifyIsHidden(const std::function<void(SpecializableProperty<bool>&)>& edit) override;
    SpecializableProperty<Lighting> lighting() const { return lighting_; }
    void setLighting(SpecializableProperty<Lighting> value);
    void modifyLighting(const std::function<void(SpecializableProperty<Lighting>&)>& edit);
    SpecializableProperty<AssetMirroring> assetMirroring() const override { return assetMirroring_; }
    void setAssetMirroring(SpecializableProperty<AssetMirroring> value) override;
    void modifyAssetMirroring(const std::function<void(SpecializableProperty<AssetMirroring>&)>& edit) override;
    SpecializableProperty<BlendMode> blendMode() const { return blendMode_; }
    void setBlendMode(SpecializableProperty<BlendMode> value);
    void modifyBlendMode(const std::function<void(SpecializableProperty<BlendMode>&)>& edit);
    SpecializableProperty<BlurMaterial> blurMaterial() const { return blurMaterial_; }
    void setBlurMaterial(SpecializableProperty<BlurMaterial> value);
    void modifyBlurMaterial(const std::function<void(SpecializableProperty<BlurMaterial>&)>& edit);
    SpecializableProperty<Shadow> shadow() const { return shadow_; }
    void setShadow(SpecializableProperty<Shadow> value);
    void modifyShadow(const std::function<void(SpecializableProperty<Shadow>&)>& edit);
    SpecializableProperty<Translucency> translucency() const { return translucency_; }
    void setTranslucency(SpecializableProperty<Translucency> value);
    void modifyTranslucency(const std::function<void(SpecializableProperty<Translucency>&)>& edit);
    SpecializableProperty<bool> specular() const { return specular_; }
    void setSpecular(SpecializableProperty<bool> value);
    void modifySpecular(const std::function<void(SpecializableProperty<bool>&)>& edit);
    SpecializableProperty<double> opacity() const override { return opacity_; }
    void setOpacity(SpecializableProperty<double> value) override;
    void modifyOpacity(const std::function<void(SpecializableProperty<double>&)>& edit) override;
    SpecializableProperty<Position> position() const override { return position_; }
    void setPosition(SpecializableProperty<Position> value) override;
    void modifyPosition(const std::function<void(SpecializableProperty<Position>&)>& edit) override;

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
    template <typename T>
    void writeSetting(const std::string& key, T& storage, T value, T (Group::*getter)() const,
                      void (Group::*setter)(T));
    template <typename T>
    void modifySetting(const std::string& key, T& storage, const std::function<void(T&)>& edit,
                       T (Group::*getter)() const, void (Group::*setter)(T));
    void setLayersStorage(LayerList layers);
    void reinsertLayerForUndo(const std::shared_ptr<Layer>& layer, size_t index);
    void removeLayerForUndo(const std::shared_ptr<Layer>& layer, size_t index);

    std::optional<std::string> name_;
    std::weak_ptr<FacetryDocument> document_;
    std::weak_ptr<IconComposition> iconComposition_;
    SpecializableProperty<bool> isHidden_{false};
    SpecializableProperty<Lighting> lighting_{Lighting::individual};
    SpecializableProperty<AssetMirroring> assetMirroring_{AssetMirroring{}};
    SpecializableProperty<BlendMode> blendMode_{BlendMode::normal};
    SpecializableProperty<BlurMaterial> blurMaterial_{BlurMaterial::initial()};
    SpecializableProperty<Shadow> shadow_{Shadow::initial()};
    SpecializableProperty<Translucency> translucency_{Translucency::initial()};
    SpecializableProperty<bool> specular_{true};
    SpecializableProperty<double> opacity_{1.0};
    SpecializableProperty<Position> position_{Position::zero()};
    LayerList layers_;
};

} // namespace facetry

template <>
struct std::hash<facetry::IconComposition::Group> {
    size_t operator()(const facetry::IconComposition::Group& value) const noexcept { return value.identityHash(); }
};
