/*
 * Declares an abstract interface without state of its own: a getter, a setter and a callback-based
 * modifier per setting. Values travel as whole properties, default and per-slot entries together,
 * not as one resolved value.
 */
#pragma once

// The four settings that groups and layers share, so a mixed selection can be
// read and edited through one face.

#include <FacetryModel/FacetryModelExport.h>

#include <functional>

#include <FacetryModel/IconPosition.h>
#include <FacetryModel/IconSmallValues.h>
#include <FacetryModel/SpecializableProperty.h>

namespace facetry {

class FACETRY_MODEL_EXPORT SharedGroupAndLayerProperties {
public:
    // Virtual so that deleting an implementer through this interface runs its own destructor.
    virtual ~SharedGroupAndLayerProperties() = default;

    // Returned by value, so editing the result changes nothing here until it goes back through the
    // setter.
    virtual SpecializableProperty<double> opacity() const = 0;
    virtual void setOpacity(SpecializableProperty<double> value) = 0;
    // The callback takes a mutable reference, so it can edit one slot's entry, for instance with
    // setExplicitValue.
    virtual void modifyOpacity(const std::function<void(SpecializableProperty<double>&)>& edit) = 0;
    virtual SpecializableProperty<bool> isHidden() const = 0;
    virtual void setIsHidden(SpecializableProperty<bool> value) = 0;
    virtual void modifyIsHidden(const std::function<void(SpecializableProperty<bool>&)>& edit) = 0;
    virtual SpecializableProperty<IconPosition> position() const = 0;
    virtual void setPosition(SpecializableProperty<IconPosition> value) = 0;
    virtual void modifyPosition(const std::function<void(SpecializableProperty<IconPosition>&)>& edit) = 0;
    virtual SpecializableProperty<IconAssetMirroring> assetMirroring() const = 0;
    virtual void setAssetMirroring(SpecializableProperty<IconAssetMirroring> value) = 0;
    virtual void modifyAssetMirroring(const std::function<void(SpecializableProperty<IconAssetMirroring>&)>& edit) = 0;
};

} // namespace facetry
