/*
 * Turns the in-memory manifest records into keyed output and reads back the set references and
 * fills. Each record's encode opens one keyed container and hands its nested records to it, so a
 * manifest is written from the outside in. Manifests keep info at the top level; settings, where
 * there are some, go under a nested properties object, and lists of entries or child folders stay
 * beside it. The key strings are the file format: a renamed key changes the written catalog and,
 * for the decoders, what they can read back.
 */
#include "catalog/CatalogRecords.h"

namespace facetry::AssetCatalog {

std::string slotIdiomName(Idiom idiom) {
    switch (idiom) {
    case Idiom::base: return "unspecified";
    case Idiom::square: return "square";
    case Idiom::Pocketa: return "Pocketa";
    case Idiom::Deskara: return "Deskara";
    case Idiom::Wristal: return "Wristal";
    }
    // The switch has no default, so a compiler can warn when a new idiom lacks a case. A value
    // outside the listed ones stops here instead of running off the end without a result.
    DK_FATAL("Unreachable code has been reached");
}

// These strings end up in the appearance field of each per-slot entry, so changing one changes
// every manifest that has property arrays.
std::string slotAppearanceName(Appearance appearance) {
    switch (appearance) {
    case Appearance::base: return "unspecified";
    case Appearance::light: return "light";
    case Appearance::dark: return "dark";
    case Appearance::tinted: return "tinted";
    }
    DK_FATAL("Unreachable code has been reached");
}

void Info::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(author, "author");
    object.encode(version, "version");
}

void SetReference::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(matchingStyle, "matching-style");
    object.encode(type, "type");
    object.encode(name, "name");
}

SetReference SetReference::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    // The braces fill the members by position, so the order must match the declaration:
    // matchingStyle, type, name. All three are strings, and a swap would still compile.
    return {object.decode<std::string>("matching-style"), object.decode<std::string>("type"),
            object.decode<std::string>("name")};
}

void IconComponentFill::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    // A bare kind has neither reference and writes only its type; the type is written in all
    // cases.
    object.encodeIfPresent(color, "color");
    object.encodeIfPresent(gradient, "gradient");
    object.encode(type, "type");
}

IconComponentFill IconComponentFill::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    // Must use the same three keys as encode, with the two references optional, or a bare kind
    // could not make the round trip.
    return {object.decodeIfPresent<IconComponentColorName>("color"),
            object.decodeIfPresent<IconComponentGradientName>("gradient"), object.decode<std::string>("type")};
}

void IconComponentColor::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    // All four fields are optional, so a colour with none of them set still writes an object, only
    // an empty one.
    object.encodeIfPresent(platform, "platform");
    object.encodeIfPresent(reference, "reference");
    object.encodeIfPresent(colorSpace, "color-space");
    object.encodeIfPresent(components, "components");
}

void IconComponentSize::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(width, "width");
    object.encode(height, "height");
}

void IconComponentFrame::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    // The dots are part of the key text. No nested origin or size object is opened, so a frame at
    // 10, 20 writes origin.x as 10 and origin.y as 20 side by side.
    object.encode(x, "origin.x");
    object.encode(y, "origin.y");
    object.encode(width, "size.width");
    object.encode(height, "size.height");
}

void Child::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(filename, "filename");
}

void CatalogJSON::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(info, "info");
    // Tests whether a value is present, not whether it is true: an explicit false still writes the
    // properties object, while an absent value leaves out the whole object.
    if (providesNamespace) {
        dk::KeyedEncoder properties = object.nestedKeyedContainer("properties");
        properties.encode(*providesNamespace, "provides-namespace");
    }
}

void ImageSetJSON::ImageRepEntry::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(filename, "filename");
    object.encode(idiom, "idiom");
    // An image that is not tied to a language leaves out both keys, while filename and idiom are
    // written for each entry.
    object.encodeIfPresent(languageDirection, "language-direction");
    object.encodeIfPresent(locale, "locale");
}

void ImageSetJSON::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(info, "info");
    // Always present, as an empty object when neither property is set.
    dk::KeyedEncoder properties = object.nestedKeyedContainer("properties");
    // An explicit false for localizable is written as false; only an unset value drops the key.
    properties.encodeIfPresent(colorSpaceForUntaggedSVGColors, "color-space-for-untagged-svg-colors");
    properties.encodeIfPresent(localizable, "localizable");
    object.encode(images, "images");
}

void ColorSetJSON::Child::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    // The colour is a record of its own, so its platform, reference or components sit one level
    // down, under color, and not beside idiom.
    object.encode(color, "color");
    object.encode(idiom, "idiom");
}

void ColorSetJSON::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(info, "info");
    object.encode(colors, "colors");
}

void GradientSetJSON::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(info, "info");
    dk::KeyedEncoder properties = object.nestedKeyedContainer("properties");
    // The gradient's kind lives inside properties here, whereas a fill writes its type beside its
    // references.
    properties.encode(type, "type");
    properties.encode(primaryColor, "primary-color");
    properties.encodeIfPresent(secondaryColor, "secondary-color");
    properties.encodeIfPresent(orientation, "orientation");
}

void IconStackJSON::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(info, "info");
    dk::KeyedEncoder properties = object.nestedKeyedContainer("properties");
    properties.encode(canvasSize, "canvas-size");
    properties.encode(background, "background");
    // Lists the group folders by name in vector order, outside properties, because the list is not
    // specialised per slot.
    object.encode(groups, "groups");
}

void GroupJSON::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(info, "info");
    dk::KeyedEncoder properties = object.nestedKeyedContainer("properties");
    properties.encode(opacity, "opacity");
    properties.encode(blendMode, "blend-mode");
    properties.encode(lighting, "lighting");
    properties.encode(materialStrength, "material-strength");
    properties.encode(shadow, "shadow");
    // The element type is optional, so an entry without a value keeps its slot and writes a null
    // instead of dropping out of the array.
    properties.encode(translucency, "translucency");
    properties.encode(specular, "specular");
    object.encode(layers, "layers");
}

void LayerJSON::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(info, "info");
    dk::KeyedEncoder properties = object.nestedKeyedContainer("properties");
    properties.encode(fill, "fill");
    // The default image name yields an entry without a reference, which is written as a null value
    // for the base slot.
    properties.encode(image, "image");
    properties.encode(isGlass, "is-glass");
    properties.encode(opacity, "opacity");
    properties.encode(blendMode, "blend-mode");
    properties.encode(frame, "frame");
}

} // namespace facetry::AssetCatalog
