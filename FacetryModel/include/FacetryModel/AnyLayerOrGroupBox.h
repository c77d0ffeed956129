/*
 * Wraps either kind of icon member behind a set of stored functions, so callers read and write the
 * shared settings without testing which kind they hold. The public getters and setters only
 * forward to those functions, and the private template bind takes the concrete object type. The
 * hash and equality structs at the end carry comparison by content over to shared pointers, which
 * lets BoxSet treat separate boxes as one entry.
 */
#pragma once

// One face for a group or a layer: the four settings they share, with equality
// and hashing by the wrapped member. The box holds its member strongly.

#include <FacetryModel/FacetryModelExport.h>

#include <functional>
#include <memory>
#include <unordered_set>
#include <variant>
#include <vector>

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/SharedGroupAndLayerProperties.h>

namespace facetry {

class IconCompositionPropertyVisitor;
class IconCompositionMultiMemberPropertyVisitor;
// Declared ahead because BoxSet names both structs as template arguments, while their inline
// bodies need the complete box class.
struct AnyLayerOrGroupBoxHash;
struct AnyLayerOrGroupBoxEqual;

class FACETRY_MODEL_EXPORT AnyLayerOrGroupBox final : public SharedGroupAndLayerProperties,
                                                      public std::enable_shared_from_this<AnyLayerOrGroupBox> {
public:
    using Member = std::variant<std::shared_ptr<IconComposition::Group>, std::shared_ptr<IconComposition::Layer>>;
    using BoxSet =
        std::unordered_set<std::shared_ptr<AnyLayerOrGroupBox>, AnyLayerOrGroupBoxHash, AnyLayerOrGroupBoxEqual>;

    explicit AnyLayerOrGroupBox(std::shared_ptr<IconComposition::Group> group);
    explicit AnyLayerOrGroupBox(std::shared_ptr<IconComposition::Layer> layer);

    // One box per layer and per group.
    static BoxSet setFrom(const std::unordered_set<std::shared_ptr<IconComposition::Layer>>& layers,
                          const std::unordered_set<std::shared_ptr<IconComposition::Group>>& groups);

    // The variant is returned by value with its own shared pointer, so the group or layer stays
    // alive for the caller even after the box is gone.
    Member member() const { return getMember(); }

    SpecializableProperty<double> opacity() const override { return getOpacity(); }
    void setOpacity(SpecializableProperty<double> value) override { setOpacityFunction(std::move(value)); }
    void modifyOpacity(const std::function<void(SpecializableProperty<double>&)>& edit) override;
    SpecializableProperty<bool> isHidden() const override { return getIsHidden(); }
    void setIsHidden(SpecializableProperty<bool> value) override { setIsHiddenFunction(std::move(value)); }
    void modifyIsHidden(const std::function<void(SpecializableProperty<bool>&)>& edit) override;
    SpecializableProperty<IconPosition> position() const override { return getPosition(); }
    void setPosition(SpecializableProperty<IconPosition> value) override { setPositionFunction(std::move(value)); }
    void modifyPosition(const std::function<void(SpecializableProperty<IconPosition>&)>& edit) override;
    SpecializableProperty<IconAssetMirroring> assetMirroring() const override { return getAssetMirroring(); }
    void setAssetMirroring(SpecializableProperty<IconAssetMirroring> value) override {
        setAssetMirroringFunction(std::move(value));
    }
    void modifyAssetMirroring(const std::function<void(SpecializableProperty<IconAssetMirroring>&)>& edit) override;

    // Property enumeration: the four shared settings. The box must be held by a
    // shared pointer, which the visitor receives.
    void enumerateProperties(IconCompositionPropertyVisitor& visitor, bool shouldEnumerateChildren);
    static void enumeratePropertiesOf(const std::vector<std::shared_ptr<AnyLayerOrGroupBox>>& members,
                                      IconCompositionMultiMemberPropertyVisitor& visitor);

    // Takes the whole other box, since that one may wrap the other kind of member.
    bool operator==(const AnyLayerOrGroupBox& other) const { return equals(other); }
    // Boxes that compare equal must give equal hashes, otherwise BoxSet could keep two entries for
    // one layer.
    size_t hashValue() const;

private:
    // Only declared here, so it can be instantiated only where its body is visible.
    template <typename Object>
    void bind(std::shared_ptr<Object> object);

    // Each of these functions must be set before use: calling an empty std::function throws
    // std::bad_function_call.
    std::function<Member()> getMember;
    std::function<bool(const AnyLayerOrGroupBox&)> equals;
    std::function<SpecializableProperty<double>()> getOpacity;
    std::function<void(SpecializableProperty<double>)> setOpacityFunction;
    std::function<SpecializableProperty<bool>()> getIsHidden;
    std::function<void(SpecializableProperty<bool>)> setIsHiddenFunction;
    std::function<SpecializableProperty<IconPosition>()> getPosition;
    std::function<void(SpecializableProperty<IconPosition>)> setPositionFunction;
    std::function<SpecializableProperty<IconAssetMirroring>()> getAssetMirroring;
    std::function<void(SpecializableProperty<IconAssetMirroring>)> setAssetMirroringFunction;
};

// Both structs dereference their pointers, so a null box must never enter a BoxSet. As the call is
// noexcept, an exception from hashValue would end the process.
struct FACETRY_MODEL_EXPORT AnyLayerOrGroupBoxHash {
    size_t operator()(const std::shared_ptr<AnyLayerOrGroupBox>& box) const noexcept { return box->hashValue(); }
};
struct FACETRY_MODEL_EXPORT AnyLayerOrGroupBoxEqual {
    bool operator()(const std::shared_ptr<AnyLayerOrGroupBox>& a, const std::shared_ptr<AnyLayerOrGroupBox>& b) const {
        // Compares the boxes and not their addresses: two boxes made separately for one layer have
        // different pointers but count as one entry.
        return *a == *b;
    }
};

} // namespace facetry

// Serves containers keyed by the box itself. The standard hash of a shared pointer uses its
// address, so sets of pointers still have to name AnyLayerOrGroupBoxHash.
template <>
struct std::hash<facetry::AnyLayerOrGroupBox> {
    size_t operator()(const facetry::AnyLayerOrGroupBox& box) const noexcept { return box.hashValue(); }
};
