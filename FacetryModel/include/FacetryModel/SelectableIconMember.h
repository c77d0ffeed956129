#pragma once

// One selectable thing of a document: a group, a layer or the whole icon. Two
// members are equal when they hold the very same object.

#include <FacetryModel/FacetryModelExport.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <DKFoundation/DKJSONCoding.h>
#include <FacetryModel/IconComposition.h>

namespace facetry {

class FACETRY_MODEL_EXPORT SelectableIconMember {
public:
    // Stored as "group", "layer" or "icon".
    enum class Kind : std::uint8_t { group, layer, icon };
    static std::string singularDescription(Kind kind);
    static std::string pluralDescription(Kind kind);

    static SelectableIconMember group(std::shared_ptr<IconComposition::Group> group) {
        return SelectableIconMember(std::move(group));
    }
    static SelectableIconMember layer(std::shared_ptr<IconComposition::Layer> layer) {
        return SelectableIconMember(std::move(layer));
    }
    static SelectableIconMember icon(std::shared_ptr<IconComposition> composition) {
        return SelectableIconMember(std::move(composition));
    }

    Kind kind() const { return static_cast<Kind>(object_.index()); }
    // None for the other cases.
    std::shared_ptr<IconComposition::Group> group() const;
    std::shared_ptr<IconComposition::Layer> layer() const;
    std::shared_ptr<IconComposition> icon() const;
    std::shared_ptr<FacetryDocumentMember> facetryDocumentMember() const;
    // The identity of the held object.
    const void* id() const;

    // A group's or layer's own name; "Icon" for the icon.
    std::optional<std::string> name() const;
    // The name shown in inspectors: the own name, else the localized default.
    std::string inspectedName() const;
    // A group's composition or a layer's group; none when detached, and for the icon.
    std::optional<SelectableIconMember> parent() const;
    // The icon's groups or a group's layers in order; none for a layer.
    std::optional<std::vector<SelectableIconMember>> children() const;
    // The held object's own property enumeration.
    void enumerateProperties(IconCompositionPropertyVisitor& visitor, bool shouldEnumerateChildren) const;

    // The held object's own hit tests (a group is never hit by a rectangle).
    bool hitTest(GXPoint logicalPoint, const GeometryResolutionContext& geometryContext) const;
    bool hitTest(const GXRect& logicalRect, const GeometryResolutionContext& geometryContext) const;

    bool operator==(const SelectableIconMember& other) const { return kind() == other.kind() && id() == other.id(); }

private:
    using Object = std::variant<std::shared_ptr<IconComposition::Group>, std::shared_ptr<IconComposition::Layer>,
                                std::shared_ptr<IconComposition>>;
    explicit SelectableIconMember(Object object) : object_(std::move(object)) {}
    Object object_;
};

} // namespace facetry

template <>
struct std::hash<facetry::SelectableIconMember> {
    size_t operator()(const facetry::SelectableIconMember& member) const noexcept {
        const size_t h = std::hash<int>()(static_cast<int>(member.kind()));
        return h ^ (std::hash<const void*>()(member.id()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

template <>
struct FACETRY_MODEL_EXPORT dk::JSONCoding<facetry::SelectableIconMember::Kind> {
    // Anything but the three exact texts is a type mismatch.
    static facetry::SelectableIconMember::Kind decode(const dk::Decoder& decoder);
    static void encode(facetry::SelectableIconMember::Kind kind, dk::Encoder& encoder);
};
