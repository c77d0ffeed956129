#pragma once

// One target for which a property may carry its own value: an idiom and an
// appearance. The slot of base idiom and base appearance stands for every target.

#include <FacetryModel/FacetryModelExport.h>

#include <compare>
#include <concepts>
#include <string>
#include <utility>
#include <vector>

#include <DKFoundation/BuildingBlocks.h>
#include <FacetryModel/SpecializationAxes.h>

namespace facetry {

class Platform;

struct FACETRY_MODEL_EXPORT SpecializationSlot : dk::WithDerivedCopiable<SpecializationSlot> {
    // The order in which specialisations sit in a property's list: idiom ordinal
    // first, then appearance ordinal.
    struct Precedent {
        std::pair<int, int> components;
        auto operator<=>(const Precedent&) const = default;
    };

    // The name of one axis of a slot.
    class Component {
    public:
        enum Case : std::uint8_t { idiom, appearance };
        constexpr Component(Case value) : value_(value) {}
        constexpr operator Case() const { return value_; }
        int displayOrder() const { return value_; }
        std::string_view singularDisplayName() const;
        std::string_view pluralDisplayName() const;

    private:
        Case value_;
    };

    Idiom idiom = Idiom::base;
    Appearance appearance = Appearance::base;

    constexpr SpecializationSlot() = default;
    constexpr SpecializationSlot(Idiom idiom_, Appearance appearance_) : idiom(idiom_), appearance(appearance_) {}
    static constexpr SpecializationSlot slot(Idiom idiom, Appearance appearance) { return {idiom, appearance}; }

    static constexpr SpecializationSlot base() { return {}; }
    static constexpr SpecializationSlot baseSlot() { return {}; }
    static constexpr SpecializationSlot dark() { return {Idiom::base, Appearance::dark}; }
    static constexpr SpecializationSlot tinted() { return {Idiom::base, Appearance::tinted}; }

    bool isBaseSlot() const { return idiom == Idiom::base && appearance == Appearance::base; }
    Precedent precedent() const { return {{idiom.precedent(), appearance.precedent()}}; }
    Precedent displayOrder() const { return precedent(); }
    static bool compareDisplayOrder(const SpecializationSlot& a, const SpecializationSlot& b) {
        return a.displayOrder() < b.displayOrder();
    }

    std::string displayName() const;
    std::string displayName(Component component) const;
    std::string description() const;

    // A copy with one axis set to the given value.
    SpecializationSlot setting(Idiom value) const { return {value, appearance}; }
    SpecializationSlot setting(Appearance value) const { return {idiom, value}; }
    // A copy whose named axis takes the other slot's value on that axis.
    SpecializationSlot taking(Component component, const SpecializationSlot& other) const;

    // The (platform, rendition) pairs an export produces.
    static const std::vector<std::pair<Platform, Rendition>>& exportableVariants();

    bool operator==(const SpecializationSlot& other) const {
        return idiom == other.idiom && appearance == other.appearance;
    }
};

// The interface of a value of one axis of a slot; Idiom and Appearance are its
// only implementations.
template <typename C>
concept SpecializationSlotComponent = requires(C value, const SpecializationSlot& slot, SpecializationSlot& target) {
    { C::slotName() } -> std::convertible_to<std::string_view>;
    { C(C::base) } -> std::same_as<C>;
    value.fileNameComponent();
    value.displayName();
    { value.parent() } -> std::same_as<std::optional<C>>;
    value.semiQualifiedDisplayName();
    { C::slotKeyPath() } -> std::same_as<C SpecializationSlot::*>;
    { value.isSet(slot) } -> std::same_as<bool>;
    value.set(target);
    { C::value(slot) } -> std::same_as<C>;
};

inline Idiom SpecializationSlot::*Idiom::slotKeyPath() { return &SpecializationSlot::idiom; }
inline bool Idiom::isSet(const SpecializationSlot& slot) const { return slot.idiom == *this; }
inline void Idiom::set(SpecializationSlot& slot) const { slot.idiom = *this; }
inline Idiom Idiom::value(const SpecializationSlot& slot) { return slot.idiom; }

inline Appearance SpecializationSlot::*Appearance::slotKeyPath() { return &SpecializationSlot::appearance; }
inline bool Appearance::isSet(const SpecializationSlot& slot) const { return slot.appearance == *this; }
inline void Appearance::set(SpecializationSlot& slot) const { slot.appearance = *this; }
inline Appearance Appearance::value(const SpecializationSlot& slot) { return slot.appearance; }

} // namespace facetry

template <>
struct std::hash<facetry::SpecializationSlot> {
    size_t operator()(const facetry::SpecializationSlot& slot) const noexcept {
        size_t h = std::hash<facetry::Idiom>()(slot.idiom);
        return h ^ (std::hash<facetry::Appearance>()(slot.appearance) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
