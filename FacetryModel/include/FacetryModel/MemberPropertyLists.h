#pragma once

// The specialisable properties of each member kind, each declared once, in the
// order in which they are visited. One entry gives:
//   value type, name (also the observed key and the copyable type's case),
//   capitalised name (for set/modify), stored JSON key, initial default value.
// The members' storage, accessors and setters, the element snapshots with their
// JSON keys, property enumeration and the document-wide passes are all made from
// these lists. Adding a property means adding one line here; its name must also
// be a case of CopyablePropertyType, and a (member, value type) pair not yet
// enumerated needs its line in PropertyEnumeration.h.

#define FACETRY_COMPOSITION_PROPERTIES(X) X(IconFill, fill, Fill, "fill", IconComposition::initialFill().defaultValue())

#define FACETRY_GROUP_PROPERTIES(X)                                                                \
    X(bool, isHidden, IsHidden, "hidden", false)                                                   \
    X(IconLighting, lighting, Lighting, "lighting", IconLighting::individual)                      \
    X(IconAssetMirroring, assetMirroring, AssetMirroring, "asset-mirroring", IconAssetMirroring{}) \
    X(IconBlendMode, blendMode, BlendMode, "blend-mode", IconBlendMode::normal)                    \
    X(IconBlurMaterial, blurMaterial, BlurMaterial, "blur-material", IconBlurMaterial::initial())  \
    X(IconShadow, shadow, Shadow, "shadow", IconShadow::initial())                                 \
    X(IconTranslucency, translucency, Translucency, "translucency", IconTranslucency::initial())   \
    X(bool, specular, Specular, "specular", true)                                                  \
    X(double, opacity, Opacity, "opacity", 1.0)                                                    \
    X(IconPosition, position, Position, "position", IconPosition::zero())

#define FACETRY_LAYER_PROPERTIES(X)                                                                \
    X(std::optional<AssetName>, imageName, ImageName, "image-name", std::nullopt)                  \
    X(IconPosition, position, Position, "position", IconPosition::zero())                          \
    X(IconFill, fill, Fill, "fill", IconFill::automatic())                                         \
    X(double, opacity, Opacity, "opacity", 1.0)                                                    \
    X(IconBlendMode, blendMode, BlendMode, "blend-mode", IconBlendMode::normal)                    \
    X(bool, isGlass, IsGlass, "glass", true)                                                       \
    X(IconAssetMirroring, assetMirroring, AssetMirroring, "asset-mirroring", IconAssetMirroring{}) \
    X(bool, isHidden, IsHidden, "hidden", false)

// The properties SharedGroupAndLayerProperties declares: in groups and layers
// their accessors override it, so FACETRY_PROPERTY_OVERRIDE(name) gives
// `override` for these names and nothing for every other name (a name without a
// definition here stays one token, and the second argument is then the empty one).
#define FACETRY_SHARED_PROPERTY_opacity ~, override
#define FACETRY_SHARED_PROPERTY_isHidden ~, override
#define FACETRY_SHARED_PROPERTY_position ~, override
#define FACETRY_SHARED_PROPERTY_assetMirroring ~, override
#define FACETRY_SECOND_ARGUMENT_(first, second, ...) second
#define FACETRY_SECOND_ARGUMENT(...) FACETRY_SECOND_ARGUMENT_(__VA_ARGS__)
#define FACETRY_PROPERTY_OVERRIDE(name) FACETRY_SECOND_ARGUMENT(FACETRY_SHARED_PROPERTY_##name, , )

// Inside a member class: the observed key, the getter, the undoable setter and
// the in-place edit of one property.
#define FACETRY_DECLARE_MEMBER_PROPERTY(Type, name, Name, storedKey, initial)                    \
    static inline const std::string name##Key = #name;                                           \
    SpecializableProperty<Type> name() const FACETRY_PROPERTY_OVERRIDE(name) { return name##_; } \
    void set##Name(SpecializableProperty<Type> value) FACETRY_PROPERTY_OVERRIDE(name);           \
    void modify##Name(const std::function<void(SpecializableProperty<Type>&)>& edit) FACETRY_PROPERTY_OVERRIDE(name);

// Inside a member class: the storage of one property with its initial default.
#define FACETRY_STORE_MEMBER_PROPERTY(Type, name, Name, storedKey, initial) \
    SpecializableProperty<Type> name##_{initial};

// In a member's source file (Owner names the class there): the setter and the
// in-place edit of a setting stored as `Stored`, both observed and undoable with
// the member as the modified one.
#define FACETRY_DEFINE_SETTING(Owner, Stored, name, Name)                                    \
    void Owner::set##Name(Stored value) {                                                    \
        writeSetting(name##Key, name##_, std::move(value), &Owner::name, &Owner::set##Name); \
    }                                                                                        \
    void Owner::modify##Name(const std::function<void(Stored&)>& edit) {                     \
        modifySetting(name##Key, name##_, edit, &Owner::name, &Owner::set##Name);            \
    }

#define FACETRY_DEFINE_MEMBER_PROPERTY(Owner, Type, name, Name) \
    FACETRY_DEFINE_SETTING(Owner, SpecializableProperty<Type>, name, Name)
