/*
 * Names and combines slots, each a pair of an idiom and an appearance, and lists the platform and
 * rendition pairs that can be exported. Base on an axis means that the slot is not specific there,
 * and the display name leaves such an axis out.
 */
#include <FacetryModel/SpecializationSlot.h>

#include <FacetryModel/Platform.h>

namespace facetry {

std::string_view SpecializationSlot::Component::singularDisplayName() const {
    return value_ == idiom ? "Platform" : "Appearance";
}

std::string_view SpecializationSlot::Component::pluralDisplayName() const {
    return value_ == idiom ? "Platforms" : "Appearances";
}

// Pocketa with dark gives "Pocketa Dark", and base with tinted gives just "Mono". The early return
// keeps the name from being empty when both axes are base.
std::string SpecializationSlot::displayName() const {
    if (isBaseSlot()) return "Base";
    std::string name;
    if (idiom != Idiom::base) name += idiom.displayName();
    if (appearance != Appearance::base) {
        if (!name.empty()) name += " ";
        name += appearance.displayName();
    }
    return name;
}

std::string SpecializationSlot::displayName(Component component) const {
    return component == Component::appearance ? appearance.displayName() : std::string(idiom.displayName());
}

std::string SpecializationSlot::description() const {
    return "(" + idiom.description() + ", " + appearance.description() + ")";
}

// Replaces one axis with the other slot's value and keeps this slot's value on the other axis.
SpecializationSlot SpecializationSlot::taking(Component component, const SpecializationSlot& other) const {
    return component == Component::idiom ? setting(other.idiom) : setting(other.appearance);
}

const std::vector<std::pair<Platform, Rendition>>& SpecializationSlot::exportableVariants() {
    static const std::vector<std::pair<Platform, Rendition>> variants = [] {
        std::vector<std::pair<Platform, Rendition>> list;
        for (Platform platform : Platform::allCases()) {
            for (Rendition rendition : Rendition::allCases()) {
                // Pairs are grouped by platform, and a rendition is left out where the platform
                // does not support its source appearance.
                if (platform.isValidAppearance(rendition.sourceAppearance())) list.emplace_back(platform, rendition);
            }
        }
        return list;
    }();
    return variants;
}

} // namespace facetry
