#pragma once

// The two axes along which a property can hold different values: the idiom (the
// shape family or platform an icon is drawn for) and the appearance (the look it
// is drawn in). Each axis is a small tree rooted at `base`; a value stored for a
// node applies to all of its descendants.

#include <FacetryModel/FacetryModelExport.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <DKFoundation/DKJSONCoding.h>
#include <GXGraphics/GXGeometry.h>

namespace facetry {

struct SpecializationSlot;
class Rendition;

// Tree operations shared by both axes, written once over the axis type. The axis
// provides `parent()` and equality.
template <typename Axis>
class SpecializationSlotComponentTree {
public:
    // True when `other` is this value or one of its ancestors: a value can use what
    // was stored for itself or for anything above it.
    bool canUseValues(Axis other) const {
        for (std::optional<Axis> current = self(); current; current = current->parent()) {
            if (*current == other) return true;
        }
        return false;
    }

    bool isBase() const { return self() == Axis(Axis::base); }

    // The chain from `ancestor` down to `descendant`, both included; none when
    // `ancestor` is neither `descendant` nor above it.
    static std::optional<std::vector<Axis>> path(Axis ancestor, Axis descendant) {
        std::vector<Axis> chain;
        for (std::optional<Axis> current = descendant; current; current = current->parent()) {
            chain.push_back(*current);
            if (*current == ancestor) return std::vector<Axis>(chain.rbegin(), chain.rend());
        }
        return std::nullopt;
    }
    std::optional<std::vector<Axis>> pathFrom(Axis ancestor) const { return path(ancestor, self()); }
    std::optional<std::vector<Axis>> pathTo(Axis descendant) const { return path(self(), descendant); }

private:
    Axis self() const { return static_cast<const Axis&>(*this); }
};

class FACETRY_MODEL_EXPORT Idiom : public SpecializationSlotComponentTree<Idiom> {
public:
    enum Case : std::uint8_t { base, square, Pocketa, Deskara, Wristal };

    constexpr Idiom(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }
    Idiom id() const { return *this; }

    static const std::vector<Idiom>& allCases();
    // The leaves of the tree: the idioms of real platforms.
    static const std::vector<Idiom>& concreteCases();
    static std::string_view slotName() { return "Icon Shape"; }
    static Idiom SpecializationSlot::*slotKeyPath();
    // Every idiom lays its icon out on the same canvas, in points.
    static constexpr GXSize logicalCanvasSize() { return {1024, 1024}; }

    static std::optional<Idiom> fromRawValue(std::string_view rawValue);

    // JSON form: the stored name; any other string is data-corrupted.
    static Idiom decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;
    std::string_view rawValue() const;
    std::string_view fileNameComponent() const;
    std::string_view displayName() const;
    std::string_view semiQualifiedDisplayName() const;
    std::string description() const;
    int precedent() const { return value_; }
    std::optional<Idiom> parent() const;
    const std::vector<Idiom>& children() const;
    bool isConcrete() const { return value_ >= Pocketa; }

    // The slot's idiom equals this one / becomes this one / the slot's idiom.
    bool isSet(const SpecializationSlot& slot) const;
    void set(SpecializationSlot& slot) const;
    static Idiom value(const SpecializationSlot& slot);

    // Exact match on the file-name component; there are no aliases.
    static std::optional<Idiom> idiom(std::string_view fileNameComponent);
    // Throws "Unknown idiom name: ..." when nothing matches.
    static Idiom requiredIdiom(std::string_view fileNameComponent);

private:
    Case value_;
};

class FACETRY_MODEL_EXPORT Appearance : public SpecializationSlotComponentTree<Appearance> {
public:
    enum Case : std::uint8_t { base, light, dark, tinted };

    constexpr Appearance(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }
    Appearance id() const { return *this; }

    static const std::vector<Appearance>& allCases();
    // Every appearance but `base`.
    static const std::vector<Appearance>& concreteCases();
    static std::string_view slotName() { return "Appearance"; }
    static Appearance SpecializationSlot::*slotKeyPath();

    static std::optional<Appearance> fromRawValue(std::string_view rawValue);

    // JSON form: the stored name; any other string is data-corrupted.
    static Appearance decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;
    std::string_view rawValue() const;
    std::string_view fileNameComponent() const;
    std::string displayName() const;
    std::string semiQualifiedDisplayName() const;
    std::string description() const;
    int precedent() const { return value_; }
    std::optional<Appearance> parent() const;
    // The rendition that stands for this appearance where a rendition is wanted.
    Rendition defaultRendition() const;
    // The renditions drawn from this appearance.
    std::set<Rendition> renditions() const;

    bool isSet(const SpecializationSlot& slot) const;
    void set(SpecializationSlot& slot) const;
    static Appearance value(const SpecializationSlot& slot);

    // Exact match on the file-name component, then the alias "Light".
    static std::optional<Appearance> lookup(std::string_view fileNameComponent);
    static std::optional<Appearance> appearance(std::string_view fileNameComponent) {
        return lookup(fileNameComponent);
    }
    // Throws "Unknown appearance name: ..." when nothing matches.
    static Appearance requiredAppearance(std::string_view fileNameComponent);

private:
    Case value_;
};

} // namespace facetry

// A value hashes like its stored name.
template <>
struct std::hash<facetry::Idiom> {
    size_t operator()(facetry::Idiom v) const noexcept { return std::hash<std::string_view>()(v.rawValue()); }
};
template <>
struct std::hash<facetry::Appearance> {
    size_t operator()(facetry::Appearance v) const noexcept { return std::hash<std::string_view>()(v.rawValue()); }
};

#include <FacetryModel/Rendition.h>
