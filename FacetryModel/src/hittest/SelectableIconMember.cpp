/*
 * Presents a group, a layer or a whole icon as one selectable value. The variant object_ holds a
 * shared pointer to exactly one of them, and the methods either probe it through group(), layer()
 * and icon() or visit it to forward the call to the held object. Walking up with parent() and down
 * with children() builds new values around neighbouring objects. The JSON coding at the end stores
 * only the kind, as a word.
 */
#include <FacetryModel/SelectableIconMember.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/MemberHitTesting.h>

namespace facetry {

namespace {
const std::string iconName = "Icon";
}

std::string SelectableIconMember::singularDescription(Kind kind) {
    switch (kind) {
    case Kind::group: return "group";
    case Kind::layer: return "layer";
    case Kind::icon: return "icon";
    }
    DK_UNREACHABLE();
}

std::string SelectableIconMember::pluralDescription(Kind kind) { return singularDescription(kind) + "s"; }

std::shared_ptr<IconComposition::Group> SelectableIconMember::group() const {
    // get_if gives null when another alternative is held, so a null result from group(), layer()
    // or icon() means "a different kind", and the callers below use it as their kind test.
    const auto* held = std::get_if<std::shared_ptr<IconComposition::Group>>(&object_);
    return held ? *held : nullptr;
}

std::shared_ptr<IconComposition::Layer> SelectableIconMember::layer() const {
    const auto* held = std::get_if<std::shared_ptr<IconComposition::Layer>>(&object_);
    return held ? *held : nullptr;
}

std::shared_ptr<IconComposition> SelectableIconMember::icon() const {
    const auto* held = std::get_if<std::shared_ptr<IconComposition>>(&object_);
    return held ? *held : nullptr;
}

std::shared_ptr<FacetryDocumentMember> SelectableIconMember::facetryDocumentMember() const {
    return std::visit([](const auto& object) -> std::shared_ptr<FacetryDocumentMember> { return object; }, object_);
}

// Identity is the address of the held object, so two values wrapping the same object share an id
// whatever path led to them. The pointer does not keep the object alive.
const void* SelectableIconMember::id() const {
    return std::visit([](const auto& object) -> const void* { return object.get(); }, object_);
}

std::optional<std::string> SelectableIconMember::name() const {
    if (auto held = group()) return held->name();
    if (auto held = layer()) return held->name();
    return iconName;
}

std::string SelectableIconMember::inspectedName() const {
    if (auto held = group()) return held->inspectedName();
    if (auto held = layer()) return held->inspectedName();
    return iconName;
}

// A layer leads to its group and a group to its composition. The result is empty for an icon, and
// also for a group or layer whose owner comes back null.
std::optional<SelectableIconMember> SelectableIconMember::parent() const {
    if (auto held = group()) {
        if (auto composition = held->iconComposition()) return icon(composition);
    } else if (auto held = layer()) {
        if (auto owner = held->group()) return group(owner);
    }
    return std::nullopt;
}

std::optional<std::vector<SelectableIconMember>> SelectableIconMember::children() const {
    std::vector<SelectableIconMember> members;
    if (auto held = icon()) {
        for (const auto& child : held->groups()) members.push_back(group(child));
    } else if (auto held = group()) {
        for (const auto& child : held->layers()) members.push_back(layer(child));
    } else {
        // A layer cannot have children and gives no list at all, whereas an icon without groups or
        // a group without layers gives an empty one.
        return std::nullopt;
    }
    return members;
}

void SelectableIconMember::enumerateProperties(IconCompositionPropertyVisitor& visitor,
                                               bool shouldEnumerateChildren) const {
    std::visit([&](const auto& object) { object->enumerateProperties(visitor, shouldEnumerateChildren); }, object_);
}

bool SelectableIconMember::hitTest(GXPoint logicalPoint, const GeometryResolutionContext& geometryContext) const {
    return facetryDocumentMember()->hitTest(logicalPoint, geometryContext);
}

bool SelectableIconMember::hitTest(const GXRect& logicalRect, const GeometryResolutionContext& geometryContext) const {
    // The facetry:: qualifier is needed: inside this class a plain hitTest would find the member
    // functions first. Visiting keeps the concrete type, so the overload is chosen for each kind
    // at compile time.
    return std::visit([&](const auto& object) { return facetry::hitTest(*object, logicalRect, geometryContext); },
                      object_);
}

} // namespace facetry

facetry::SelectableIconMember::Kind dk::JSONCoding<facetry::SelectableIconMember::Kind>::decode(
    const dk::Decoder& decoder) {
    using Kind = facetry::SelectableIconMember::Kind;
    const auto text = decoder.decode<std::string>();
    // The match is exact, so "Icon" is refused. These words must stay in step with
    // singularDescription, which encode writes.
    if (text == "icon") return Kind::icon;
    if (text == "group") return Kind::group;
    if (text == "layer") return Kind::layer;
    throw decoder.typeMismatchError("Expected icon, group, or layer");
}

void dk::JSONCoding<facetry::SelectableIconMember::Kind>::encode(facetry::SelectableIconMember::Kind kind,
                                                                 dk::Encoder& encoder) {
    encoder.encode(facetry::SelectableIconMember::singularDescription(kind));
}
