// Rewrites a live composition so that it describes exactly one platform: every
// property holds one value per concrete appearance of the platform's idiom and a
// base entry equal to the light value; automatic looks are written out; layers
// that can never be seen go, with the groups they leave empty; and an asset
// shown both mirrored and unmirrored is split into two assets.

#include <algorithm>
#include <map>

#include <DKFoundation/DKError.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/PropertyEnumeration.h>

namespace facetry {

namespace {

// Every pass of fullySpecialize takes its idiom and appearances from one instance of this, so all
// of them work on the same set of slots.
struct PlatformSlots {
    Idiom idiom;
    std::vector<Appearance> appearances;

    explicit PlatformSlots(Platform platform)
        : idiom(platform.idiomIgnoringSupportedPlatforms()), appearances(platform.concreteValidAppearances()) {}
    SpecializationSlot slot(Appearance appearance) const { return {idiom, appearance}; }
};

struct PropertySpecializer : GenericIconCompositionPropertyVisitor<PropertySpecializer> {
    explicit PropertySpecializer(const PlatformSlots& slots_) : slots(slots_) {}

    // The value arrives as a const reference, so a copy is specialized and then written back
    // through the accessor. The same routine serves each copyable property type, whatever its
    // member and value types are.
    template <typename M, typename T>
    void visitProperty(const std::shared_ptr<M>& member, const SpecializableProperty<T>& value,
                       const PropertyAccessor<M, T>& accessor, CopyablePropertyType) {
        SpecializableProperty<T> specialized = value;
        specialized.fullySpecialize(slots.idiom, slots.appearances);
        accessor.write(*member, std::move(specialized));
    }

    // Held by reference, so the PlatformSlots must outlive the specializer; fullySpecialize
    // declares it first for that reason.
    const PlatformSlots& slots;
};

// Which kinds of use an asset has, and what its mirrored uses are to show.
struct AssetMirroring {
    bool hasFixedReference = false;
    bool hasMirroringReference = false;
    // Starts out as the asset's own name and changes only when both flags are set and a clone is
    // made. Redirecting a use of an unsplit asset therefore writes back the name it already had.
    AssetName mirrorableAssetName;
};
using MirroringTable = std::map<AssetName, AssetMirroring>;

// try_emplace leaves an existing entry alone, so the flags gather over all uses. An asset that one
// layer mirrors in light and does not mirror in dark ends with both flags set.
void recordMirroringUse(const IconComposition::Layer& layer, const SpecializationSlot& slot, const AssetName& assetName,
                        MirroringTable& table) {
    const bool mirrored = layer.effectiveIsMirrorable(slot);
    auto [entry, inserted] = table.try_emplace(assetName, AssetMirroring{false, false, assetName});
    entry->second.hasFixedReference = entry->second.hasFixedReference || !mirrored;
    entry->second.hasMirroringReference = entry->second.hasMirroringReference || mirrored;
}

// Needs a table already filled by recordMirroringUse over the same slots and completed with the
// clone names. A name missing from it means the two passes saw different uses, which is treated as
// impossible.
void redirectMirroredUse(IconComposition::Layer& layer, const SpecializationSlot& slot, const AssetName& assetName,
                         const MirroringTable& table) {
    const bool mirrored = layer.effectiveIsMirrorable(slot);
    const auto record = table.find(assetName);
    if (record == table.end()) DK_UNREACHABLE();
    // Unmirrored uses keep the original asset, so only mirrored ones are rewritten.
    if (!mirrored) return;
    layer.modifyImageName([&](SpecializableProperty<std::optional<AssetName>>& imageName) {
        imageName.setExplicitValue(record->second.mirrorableAssetName, slot);
    });
}

// "glyph.svg" gives "glyph.mirrorable.svg".
AssetName mirrorableCloneName(const AssetName& name) {
    // The dot is added back only when there is an extension, so a plain "glyph" gives
    // "glyph.mirrorable".
    const std::string extension = name.pathExtension();
    return AssetName(name.displayName() + ".mirrorable" + (extension.empty() ? "" : "." + extension));
}

// A hidden group hides its layers whatever they say themselves. Zero opacity alone does not make a
// layer invisible: with opacity 0 and glass on it still counts as seen, while with opacity 0 and
// glass off it does not.
bool canBeSeen(const IconComposition::Layer& layer, const SpecializationSlot& slot) {
    const auto group = layer.group();
    if (group && group->isHidden().effectiveValue(slot)) return false;
    if (layer.isHidden().effectiveValue(slot)) return false;
    return layer.opacity().effectiveValue(slot) != 0 || layer.isGlass().effectiveValue(slot);
}

} // namespace

// Works slot by slot on effective values, so a fill inherited from a less specific entry is judged
// as well, and the replacement is stored only in the slot being looked at.
void IconComposition::makeAutomaticFillsConcrete(Platform platform) {
    const PlatformSlots slots(platform);
    for (const Appearance appearance : slots.appearances) {
        const SpecializationSlot slot = slots.slot(appearance);
        const Fill background = fill().effectiveValue(slot);
        // For the background, none is replaced just like automatic. Only dark gets the dark system
        // fill; light and tinted both get the light one.
        if (background.kind == Fill::Kind::none || background.kind == Fill::Kind::automatic) {
            auto property = fill();
            property.setExplicitValue(appearance == Appearance::dark ? Fill::systemDark() : Fill::systemLight(), slot);
            setFill(std::move(property));
        }
        for (const auto& group : groups()) {
            for (const auto& layer : group->layers()) {
                auto property = layer->fill();
                // Unlike the background, a layer whose fill is none keeps it; only automatic is
                // replaced.
                if (property.effectiveValue(slot).kind != Fill::Kind::automatic) continue;
                const Fill light = property.effectiveValue(slots.slot(Appearance::light));
                // A layer borrows its own light fill. With red in light and automatic in dark,
                // dark becomes red; if light is itself none or automatic there is nothing to
                // borrow and the slot stays automatic. The light slot is thus never written here,
                // so the order of the appearances does not matter.
                if (light.kind == Fill::Kind::none || light.kind == Fill::Kind::automatic) continue;
                property.setExplicitValue(light, slot);
                layer->setFill(std::move(property));
            }
        }
    }
}

// Calls visit once for each layer and appearance whose effective image name is in the store, so
// one asset can be reported many times. Names without a stored asset are skipped silently.
void IconComposition::forEachReferencedAsset(Idiom idiom, const std::vector<Appearance>& appearances,
                                             const ReferencedAssetVisitor& visit) const {
    const AssetStore store = assetStore();
    for (const auto& group : groups()) {
        for (const auto& layer : group->layers()) {
            // A copy taken before the visits, so a visitor that changes this layer's image name in
            // one slot does not affect the names read for the slots after it.
            const auto imageNames = layer->imageName();
            for (const Appearance appearance : appearances) {
                const SpecializationSlot slot(idiom, appearance);
                const auto name = imageNames.effectiveValue(slot);
                if (name && store.assets.contains(*name)) visit(layer, slot, *name);
            }
        }
    }
}

// Keeps the order of the given names and drops those the store does not know. A name given twice
// yields two entries.
std::vector<NamedAssetFile> IconComposition::compactNamedAssets(const std::vector<AssetName>& names) const {
    const AssetStore store = assetStore();
    std::vector<NamedAssetFile> named;
    for (const auto& name : names) {
        if (auto file = store[name]) named.push_back({name, std::move(*file)});
    }
    return named;
}

// The asset is wrapped in a store of its own so that the store's merge can settle name clashes.
// Callers must go on with the returned name, which differs from the requested one when the merge
// renamed the asset.
AssetName IconComposition::addAssetRenamingIfNeeded(const AssetFile& asset, const AssetName& name) {
    AssetName stored = name;
    modifyAssetStore([&](AssetStore& store) {
        AssetStore incoming;
        incoming.set(name, asset);
        const auto renames = store.addAssetRenamingIfNeeded(incoming);
        if (auto renamed = renames.find(name); renamed != renames.end()) stored = renamed->second;
    });
    return stored;
}

IconComposition::SpecializationResults IconComposition::fullySpecialize(Platform platform) {
    const PlatformSlots slots(platform);

    bakeAutoAdaptedDarkAppearance(platform);
    makeAutomaticFillsConcrete(platform);
    PropertySpecializer specializer(slots);
    // Runs after the fills are made concrete, so the values spread over the slots already include
    // them. From here on each slot is expected to hold explicit values, which the glass pass below
    // depends on.
    enumerateProperties(specializer, true);
    setSupportedPlatforms(SupportedPlatforms::only(platform));

    // Layers that no appearance shows go, and so do the groups left empty.
    GroupSet emptiedGroups;
    for (const auto& group : groups()) {
        const auto layers = group->layers();
        Group::LayerSet unseen;
        for (const auto& layer : layers) {
            const bool seen =
                std::any_of(slots.appearances.begin(), slots.appearances.end(),
                            [&](Appearance appearance) { return canBeSeen(*layer, slots.slot(appearance)); });
            // One appearance is enough to keep a layer: hidden in light and dark but visible in
            // tinted, it stays.
            if (!seen) unseen.insert(layer);
        }
        // Removal waits until all layers of the group have been judged. A group that had no layers
        // to begin with is also caught by the check that follows.
        group->removeLayers(unseen);
        if (group->layers().empty()) emptiedGroups.insert(group);
    }
    removeGroups(emptiedGroups);

    // A hidden layer shows no glass either.
    for (const auto& group : groups()) {
        for (const auto& layer : group->layers()) {
            for (const Appearance appearance : slots.appearances) {
                const SpecializationSlot slot = slots.slot(appearance);
                const auto groupHidden = group->isHidden().explicitValue(slot);
                const auto layerHidden = layer->isHidden().explicitValue(slot);
                // Full specialization gave both properties an explicit value in this slot, so a
                // missing one is a broken invariant and not a case to handle.
                if (!groupHidden || !layerHidden) DK_UNREACHABLE();
                // Reached by layers that survived because another appearance shows them. One
                // visible in light and hidden in dark loses its glass in dark only.
                if (!*groupHidden && !*layerHidden) continue;
                layer->modifyIsGlass(
                    [&](SpecializableProperty<bool>& isGlass) { isGlass.setExplicitValue(false, slot); });
            }
        }
    }

    // Split assets shown both mirrored and unmirrored; point mirrored uses at
    // the asset they are to show.
    MirroringTable table;
    forEachReferencedAsset(slots.idiom, slots.appearances,
                           [&](const std::shared_ptr<Layer>& layer, const SpecializationSlot& slot,
                               const AssetName& name) { recordMirroringUse(*layer, slot, name, table); });
    SpecializationResults results;
    // The record is taken by reference because the clone's name stored in it is what the
    // redirecting pass reads later.
    for (auto& [name, record] : table) {
        if (record.hasFixedReference && record.hasMirroringReference) {
            // Only names found in the store were recorded, so the lookup has to succeed.
            const auto asset = assetStore()[name];
            if (!asset) DK_UNREACHABLE();
            record.mirrorableAssetName = addAssetRenamingIfNeeded(asset->clone(), mirrorableCloneName(name));
        }
        // For an unsplit asset both insertions give the same name. For a split one the original
        // and the clone are both listed, and only the clone counts as mirrorable.
        results.referencedAssetNames.insert(name);
        results.referencedAssetNames.insert(record.mirrorableAssetName);
        if (record.hasMirroringReference) results.mirrorableAssetNames.insert(record.mirrorableAssetName);
    }
    // Must come after the loop above, since until then the records still hold the original names.
    forEachReferencedAsset(slots.idiom, slots.appearances,
                           [&](const std::shared_ptr<Layer>& layer, const SpecializationSlot& slot,
                               const AssetName& name) { redirectMirroredUse(*layer, slot, name, table); });
    return results;
}

} // namespace facetry
