#pragma once

// The records that the "Contents.json" manifests of an asset catalog hold. Each record
// writes itself field by field under its key; an absent optional field leaves its key out,
// so the only null a catalog ever holds is the value of an entry whose value type is itself
// optional. The tool writes catalogs and never reads them back, except the fill and image
// references, which travel through specialisable properties and must read back like every
// value the model specialises.

#include <FacetryModel/IconBlendMode.h>
#include <FacetryModel/IconFill.h>
#include <FacetryModel/IconShadow.h>
#include <FacetryModel/IconSmallValues.h>
#include <FacetryModel/SpecializationSlot.h>

#include <DKFoundation/DKJSONCoding.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace facetry::AssetCatalog {

// Opens every manifest.
struct Info {
    std::string author = "anvilry";
    int version = 1;
    void encode(dk::Encoder& encoder) const;
};

// A reference to a set of the namespace folder by its fully qualified name: the namespace
// folder's name, "/" and the set's folder name without its extension.
struct SetReference {
    std::string matchingStyle = "fully-qualified-name";
    std::string type;
    std::string name;
    void encode(dk::Encoder& encoder) const;
    static SetReference decode(const dk::Decoder& decoder);
    bool operator==(const SetReference&) const = default;
};
struct IconComponentColorName : SetReference {
    static IconComponentColorName named(std::string name) {
        return {{"fully-qualified-name", "color-set", std::move(name)}};
    }
    static IconComponentColorName decode(const dk::Decoder& decoder) { return {SetReference::decode(decoder)}; }
};
struct IconComponentGradientName : SetReference {
    static IconComponentGradientName named(std::string name) {
        return {{"fully-qualified-name", "icon-stack-gradient", std::move(name)}};
    }
    static IconComponentGradientName decode(const dk::Decoder& decoder) { return {SetReference::decode(decoder)}; }
};
struct IconComponentImageName : SetReference {
    static IconComponentImageName named(std::string name) {
        return {{"fully-qualified-name", "image-set", std::move(name)}};
    }
    static IconComponentImageName decode(const dk::Decoder& decoder) { return {SetReference::decode(decoder)}; }
};

// A fill as the icon stack names it: a bare kind, or a reference to a colour or gradient set.
struct IconComponentFill {
    std::optional<IconComponentColorName> color;
    std::optional<IconComponentGradientName> gradient;
    std::string type;
    void encode(dk::Encoder& encoder) const;
    static IconComponentFill decode(const dk::Decoder& decoder);
    bool operator==(const IconComponentFill&) const = default;
};

// The content of a colour set. Components are decimal strings keyed by component name.
struct IconComponentColor {
    std::optional<std::string> platform;
    std::optional<std::string> reference;
    std::optional<std::string> colorSpace;
    std::optional<std::map<std::string, std::string>> components;
    void encode(dk::Encoder& encoder) const;
    bool operator==(const IconComponentColor&) const = default;
};

struct IconComponentSize {
    double width = 0;
    double height = 0;
    void encode(dk::Encoder& encoder) const;
    bool operator==(const IconComponentSize&) const = default;
};

// A layer frame in canvas points, as four flat members.
struct IconComponentFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    void encode(dk::Encoder& encoder) const;
    bool operator==(const IconComponentFrame&) const = default;
};

// The names a catalog gives the components of a slot: "unspecified" for base, otherwise
// the idiom's or appearance's own name.
std::string slotIdiomName(Idiom idiom);
std::string slotAppearanceName(Appearance appearance);

// The value of a property in one slot.
template <typename T>
struct SerializedSpecializedProperty {
    std::optional<std::string> idiom;
    std::optional<std::string> appearance;
    std::optional<std::string> localization;
    T value;

    // Localisation is always "unspecified": language variants travel inside the image sets.
    SerializedSpecializedProperty(T value_, const SpecializationSlot& slot)
        : idiom(slotIdiomName(slot.idiom)), appearance(slotAppearanceName(slot.appearance)),
          localization("unspecified"), value(std::move(value_)) {}

    void encode(dk::Encoder& encoder) const {
        dk::KeyedEncoder object = encoder.keyedContainer();
        object.encodeIfPresent(idiom, "prismary-idiom");
        object.encodeIfPresent(appearance, "prismary-appearance");
        object.encodeIfPresent(localization, "prismary-localization");
        object.encode(value, "value");
    }
    bool operator==(const SerializedSpecializedProperty&) const = default;
};

template <typename T>
using PropertyArray = std::vector<SerializedSpecializedProperty<T>>;

// One folder child of a list: a group folder in the icon stack, a layer folder in a group.
struct Child {
    std::string filename;
    void encode(dk::Encoder& encoder) const;
};

// ---- Top-level records: one per kind of folder --------------------------------------

// The catalog root (no properties) and the namespace folder (provides-namespace true).
struct CatalogJSON {
    Info info;
    std::optional<bool> providesNamespace;
    void encode(dk::Encoder& encoder) const;
};

struct ImageSetJSON {
    struct ImageRepEntry {
        std::string filename;
        std::string idiom = "universal";
        std::optional<std::string> languageDirection;
        std::optional<std::string> locale;
        void encode(dk::Encoder& encoder) const;
    };
    Info info;
    std::optional<std::string> colorSpaceForUntaggedSVGColors;
    std::optional<bool> localizable;
    std::vector<ImageRepEntry> images;
    void encode(dk::Encoder& encoder) const;
};

struct ColorSetJSON {
    struct Child {
        IconComponentColor color;
        std::string idiom = "universal";
        void encode(dk::Encoder& encoder) const;
    };
    Info info;
    std::vector<Child> colors;
    void encode(dk::Encoder& encoder) const;
};

struct GradientSetJSON {
    Info info;
    std::string type; // "linear-gradient" or "automatic-gradient"
    IconComponentColorName primaryColor;
    std::optional<IconComponentColorName> secondaryColor;
    std::optional<IconFill::Orientation> orientation;
    void encode(dk::Encoder& encoder) const;
};

struct IconStackJSON {
    Info info;
    PropertyArray<IconComponentSize> canvasSize;
    PropertyArray<IconComponentFill> background;
    std::vector<Child> groups;
    void encode(dk::Encoder& encoder) const;
};

struct GroupJSON {
    Info info;
    PropertyArray<double> opacity;
    PropertyArray<IconBlendMode> blendMode;
    PropertyArray<IconLighting> lighting;
    PropertyArray<double> materialStrength;
    PropertyArray<IconShadow> shadow;
    PropertyArray<std::optional<double>> translucency;
    PropertyArray<bool> specular;
    std::vector<Child> layers;
    void encode(dk::Encoder& encoder) const;
};

struct LayerJSON {
    Info info;
    PropertyArray<IconComponentFill> fill;
    PropertyArray<std::optional<IconComponentImageName>> image;
    PropertyArray<bool> isGlass;
    PropertyArray<double> opacity;
    PropertyArray<IconBlendMode> blendMode;
    PropertyArray<IconComponentFrame> frame;
    void encode(dk::Encoder& encoder) const;
};

} // namespace facetry::AssetCatalog
