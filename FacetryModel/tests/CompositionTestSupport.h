#pragma once

// A document over a real undo manager, grouped by hand, that records which
// members its steps report; and a distinct sample value per property type.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <DKFoundation/NotificationCenter.h>
#include <DKFoundation/UndoManager.h>

#include <FacetryModel/GeometryResolutionContext.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry::testing {

// How the geometry of members is looked up on a platform, in a slot.
inline GeometryResolutionContext on(Platform platform, SpecializationSlot slot = SpecializationSlot::base()) {
    return GeometryResolutionContext::logicalGeometryLookup(slot, platform);
}

class TestDocument final : public FacetryDocument {
public:
    // Grouped by hand unless asked to group by run-loop pass, as the application does.
    explicit TestDocument(bool groupsByEvent = false) { undoManager.setGroupsByEvent(groupsByEvent); }

    void registerUndo(std::shared_ptr<FacetryDocumentMember> member, std::function<void()> action) override {
        registeredMembers.push_back(member);
        // A registration outside step() is a step of its own.
        const bool alone = !undoManager.groupsByEvent() && undoManager.groupingLevel() == 0;
        if (alone) undoManager.beginUndoGrouping();
        undoManager.registerUndo(this, [this, member, action] {
            reportedMembers.push_back(member);
            action();
        });
        if (alone) undoManager.endUndoGrouping();
    }

    // One undo step made of whatever `body` registers.
    void step(const std::function<void()>& body) {
        undoManager.beginUndoGrouping();
        body();
        undoManager.endUndoGrouping();
    }
    void undo() { undoManager.undo(); }
    void redo() { undoManager.redo(); }
    size_t registrations() const { return registeredMembers.size(); }

    dk::NotificationCenter center;
    dk::UndoManager undoManager{center};
    std::vector<std::shared_ptr<FacetryDocumentMember>> registeredMembers;
    std::vector<std::shared_ptr<FacetryDocumentMember>> reportedMembers;
};

// Counts the announcements of one key of an observable object.
class ChangeCounter {
public:
    ChangeCounter(const std::shared_ptr<DKObject>& object, const std::string& key)
        : token_(object->observe(key, [this] { ++count; })) {}
    ~ChangeCounter() { token_->cancel(); }
    int count = 0;

private:
    std::shared_ptr<DKObject::KVOToken> token_;
};

// A value unlike the property's initial default.
inline bool sampleValue(bool current) { return !current; }
inline double sampleValue(double) { return 0.25; }
inline IconFill sampleValue(const IconFill&) { return IconFill::solid(IconColor::black()); }
inline IconBlendMode sampleValue(IconBlendMode) { return IconBlendMode::multiply; }
inline IconPosition sampleValue(const IconPosition&) { return IconPosition({10, -4}, 2); }
inline IconAssetMirroring sampleValue(const IconAssetMirroring&) { return IconAssetMirroring{true}; }
inline IconLighting sampleValue(IconLighting) { return IconLighting::combined; }
inline IconBlurMaterial sampleValue(const IconBlurMaterial&) { return IconBlurMaterial(true, 0.8); }
inline IconShadow sampleValue(const IconShadow&) { return IconShadow(IconShadow::Kind::layerColor, 0.3); }
inline IconTranslucency sampleValue(const IconTranslucency&) { return IconTranslucency(false, 0.2); }
inline std::optional<AssetName> sampleValue(const std::optional<AssetName>&) { return AssetName("sample.svg"); }

// Groups and layers named g0, g1... and g0.l0, g0.l1...
inline std::shared_ptr<IconComposition> makeComposition(const std::vector<int>& layersPerGroup) {
    IconComposition::GroupList groups;
    for (size_t g = 0; g < layersPerGroup.size(); ++g) {
        IconComposition::LayerList layers;
        for (int l = 0; l < layersPerGroup[g]; ++l) {
            layers.push_back(IconComposition::Layer::make("g" + std::to_string(g) + ".l" + std::to_string(l)));
        }
        groups.push_back(IconComposition::Group::make("g" + std::to_string(g), layers));
    }
    return IconComposition::make(groups);
}

inline std::vector<std::string> groupNames(const IconComposition& composition) {
    std::vector<std::string> names;
    for (const auto& group : composition.groups()) names.push_back(group->inspectedName());
    return names;
}

inline std::vector<std::string> layerNames(const IconComposition::Group& group) {
    std::vector<std::string> names;
    for (const auto& layer : group.layers()) names.push_back(layer->inspectedName());
    return names;
}

} // namespace facetry::testing
