#include <FacetryKit/LumaformContext.h>

#include <DKFoundation/DKError.h>
#include <FacetryKit/IconDocument.h>
#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <Lumaform/FinalizedIcon.h>
#include <Vantrel/QXDevice.h>

#include "rendering/SharedDocuments.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace facetry {

namespace {

lmf::IconColor rendererColor(const IconColor& color) { return lmf::IconColor(color.gxColor()); }

lmf::Icon::BlendMode rendererBlendMode(IconBlendMode mode) {
    switch (mode) {
    case IconBlendMode::normal: return lmf::Icon::BlendMode::normal;
    case IconBlendMode::plusLighter: return lmf::Icon::BlendMode::plusLighter;
    case IconBlendMode::plusDarker: return lmf::Icon::BlendMode::plusDarker;
    case IconBlendMode::overlay: return lmf::Icon::BlendMode::overlay;
    case IconBlendMode::multiply: return lmf::Icon::BlendMode::multiply;
    case IconBlendMode::softLight: return lmf::Icon::BlendMode::softLight;
    case IconBlendMode::hardLight: return lmf::Icon::BlendMode::hardLight;
    case IconBlendMode::darken: return lmf::Icon::BlendMode::darken;
    case IconBlendMode::lighten: return lmf::Icon::BlendMode::lighten;
    case IconBlendMode::screen: return lmf::Icon::BlendMode::screen;
    }
    DK_UNREACHABLE();
}

lmf::Icon::GlassMaterial::ShadowStyle rendererShadowStyle(IconShadow::Kind kind) {
    switch (kind) {
    case IconShadow::Kind::automatic: return lmf::Icon::GlassMaterial::ShadowStyle::automatic;
    case IconShadow::Kind::neutral: return lmf::Icon::GlassMaterial::ShadowStyle::neutral;
    case IconShadow::Kind::layerColor: return lmf::Icon::GlassMaterial::ShadowStyle::vibrant;
    case IconShadow::Kind::none: return lmf::Icon::GlassMaterial::ShadowStyle::none;
    }
    DK_UNREACHABLE();
}

// The background of the plate. It never carries a placement: the fill's
// orientation plays no part in the background.
lmf::Icon::Fill backgroundFill(const IconFill& fill, Appearance source) {
    using Fill = lmf::Icon::Fill;
    switch (fill.kind) {
    case IconFill::Kind::none:
    case IconFill::Kind::automatic:
        if (source == Appearance::dark) return Fill::systemDarkChicletGradient();
        if (source == Appearance::tinted) return Fill::solid(lmf::IconColor::clear());
        return Fill::systemLightChicletGradient();
    case IconFill::Kind::solid: return Fill::solid(rendererColor(fill.primaryColor));
    case IconFill::Kind::automaticGradient:
        return Fill::automaticGradient(rendererColor(fill.primaryColor), std::nullopt);
    case IconFill::Kind::linearGradient:
        return Fill::gradient(rendererColor(fill.primaryColor), rendererColor(fill.secondaryColor), std::nullopt);
    case IconFill::Kind::systemLight: return Fill::systemLightChicletGradient();
    case IconFill::Kind::systemDark: return Fill::systemDarkChicletGradient();
    }
    DK_UNREACHABLE();
}

// The fill of an element. An automatic fill shows nothing of its own in the light
// appearance and repeats the fallback (the light fill) in the others.
std::optional<lmf::Icon::Fill> elementFill(const IconFill& fill, Appearance source,
                                           const std::optional<lmf::Icon::Fill>& fallback) {
    using Fill = lmf::Icon::Fill;
    switch (fill.kind) {
    case IconFill::Kind::none: return std::nullopt;
    case IconFill::Kind::automatic:
        if (source == Appearance::base || source == Appearance::light) return std::nullopt;
        return fallback;
    case IconFill::Kind::solid: return Fill::solid(rendererColor(fill.primaryColor));
    case IconFill::Kind::automaticGradient:
        return Fill::automaticGradient(rendererColor(fill.primaryColor), std::nullopt);
    case IconFill::Kind::linearGradient:
        return Fill::gradient(rendererColor(fill.primaryColor), rendererColor(fill.secondaryColor),
                              lmf::Icon::GradientPlacement{fill.orientation.start, fill.orientation.stop});
    case IconFill::Kind::systemLight: return Fill::systemLightChicletGradient();
    case IconFill::Kind::systemDark: return Fill::systemDarkChicletGradient();
    }
    DK_UNREACHABLE();
}

lmf::Icon::GlassMaterial material(const IconComposition::Group& group, const SpecializationSlot& slot) {
    const IconShadow shadow = group.shadow().effectiveValue(slot);
    const IconBlurMaterial blur = group.blurMaterial().effectiveValue(slot);
    const IconTranslucency translucency = group.translucency().effectiveValue(slot);
    return {group.specular().effectiveValue(slot), rendererShadowStyle(shadow.kind), shadow.opacity,
            translucency.enabled ? translucency.value : 0.0, blur.enabled ? blur.explicitStrength : 0.0};
}

// What one variant of an asset gives the renderer under one reading: the element's
// contents, or none when its bytes give no image. A variant's bytes never change, so
// the answer is kept across readings of the composition: a reading after an edit
// looks up each layer's contents once instead of decoding-cache and document-registry
// look-ups per layer and picture. The variant is held so its address is not reused
// while it is known; entries nothing else holds go when the memo has doubled.
class ContentsMemo {
public:
    using Contents = lmf::Icon::Element::Contents;

    std::optional<Contents> contents(const AssetFile& asset, const AssetFile::ResolutionContext& context) {
        auto [variant, reading] = asset.resolvedVariant(context);
        std::lock_guard lock(mutex_);
        const Key key{variant.get(), reading};
        if (const auto found = entries_.find(key); found != entries_.end()) return found->second.contents;
        sweepIfGrown();
        auto contents = read(asset, context, *variant, reading);
        entries_.emplace(key, Entry{std::move(variant), contents});
        return contents;
    }

private:
    using Key = std::pair<const AssetFile::Variant*, AssetFile::VariantResolvedContext>;
    struct Entry {
        std::shared_ptr<const AssetFile::Variant> variant;
        std::optional<Contents> contents;
    };

    static std::optional<Contents> read(const AssetFile& asset, const AssetFile::ResolutionContext& context,
                                        const AssetFile::Variant& variant,
                                        const AssetFile::VariantResolvedContext& reading) {
        const auto image = asset.image(context);
        if (!image) return std::nullopt;
        if (const GXImage* bitmap = image->bitmap()) return Contents::image(*bitmap);
        // A mirrored document comes mirrored already, so it goes as a document too and
        // is drawn at the picture's scale like any other; the reading (mirrored or not)
        // keeps it apart from the same bytes read unmirrored.
        return Contents::svg(sharedDocument(image->svgDocument(), variant.sharedData(), reading));
    }

    void sweepIfGrown() {
        if (entries_.size() < std::max<std::size_t>(64, 2 * swept_)) return;
        std::erase_if(entries_, [](const auto& entry) { return entry.second.variant.use_count() == 1; });
        swept_ = entries_.size();
    }

    std::mutex mutex_;
    std::map<Key, Entry> entries_;
    std::size_t swept_ = 0;
};

std::optional<lmf::Icon::Element::Contents> readContents(const AssetFile& asset,
                                                         const AssetFile::ResolutionContext& context) {
    static auto* const memo = new ContentsMemo(); // never destroyed: readings may run until exit
    return memo->contents(asset, context);
}

class LayerReadings;

// Reads one drawing of the composition; every member that cannot be drawn is left out.
// With kept readings, a group or a layer read before under the same reading is taken
// from them.
class Translation {
public:
    explicit Translation(const RenderingConfiguration& configuration, LayerReadings* kept = nullptr)
        : kept_(kept), configuration_(configuration), slot_(configuration.validatedSpecializationSlot()),
          codes_(rendererCodes(configuration.validatedRendition())),
          platform_(configuration.supportedPlatforms.nearestValidPlatform(configuration.unvalidatedPlatform)
                        .value_or(Platform::Pocketa)) {}

    lmf::Icon icon(const IconComposition& composition) const {
        std::vector<lmf::Icon::Layer> layers;
        const auto groups = composition.groups();
        // The model keeps groups front to back; the renderer takes them back to front.
        for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
            if (auto layer = keptOrRead(*it, key())) layers.push_back(std::move(*layer));
        }
        return lmf::Icon(std::nullopt,
                         backgroundFill(composition.fill().effectiveValue(slot_), codes_.sourceAppearance),
                         std::move(layers), platform_.extendedCanvasSize(),
                         appearance(composition.shouldAutoAdaptAppearance(slot_)));
    }

    Platform platform() const { return platform_; }

    // What of the configuration the reading depends on.
    struct Key {
        SpecializationSlot slot;
        Rendition rendition;
        Platform platform;
        Localization localization;

        bool operator==(const Key& other) const {
            return slot == other.slot && rendition == other.rendition && platform == other.platform &&
                   localization == other.localization;
        }
    };
    Key key() const { return {slot_, configuration_.validatedRendition(), platform_, configuration_.localization}; }

private:
    std::optional<lmf::Icon::Element> keptOrRead(const std::shared_ptr<IconComposition::Layer>& layer,
                                                 const Key& readAs) const;
    std::optional<lmf::Icon::Layer> keptOrRead(const std::shared_ptr<IconComposition::Group>& group,
                                               const Key& readAs) const;

private:
    lmf::Appearance appearance(bool adaptsAutomatically) const {
        return adaptsAutomatically ? lmf::Appearance(0) : codes_.rendererAppearance;
    }

    std::optional<lmf::Icon::Layer> group(const IconComposition::Group& group) const {
        if (group.isHidden().effectiveValue(slot_)) return std::nullopt;
        std::vector<lmf::Icon::Element> elements;
        const auto layers = group.layers();
        const Key readAs = key();
        for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
            if (auto element = keptOrRead(*it, readAs)) elements.push_back(std::move(*element));
        }
        // The renderer never receives a layer without elements.
        if (elements.empty()) return std::nullopt;
        return lmf::Icon::Layer{std::move(elements),
                                group.opacity().effectiveValue(slot_),
                                rendererBlendMode(group.blendMode().effectiveValue(slot_)),
                                material(group, slot_),
                                group.lighting().effectiveValue(slot_) == IconLighting::individual,
                                appearance(group.shouldAutoAdaptAppearance(slot_))};
    }

    std::optional<lmf::Icon::Element> layer(const IconComposition::Layer& layer) const {
        if (layer.isHidden().effectiveValue(slot_)) return std::nullopt;
        const auto named = layer.namedAsset(slot_);
        if (!named) return std::nullopt;
        auto contents =
            readContents(named->assetFile, layer.assetResolutionContext(slot_, configuration_.localization));
        if (!contents) return std::nullopt;
        const auto bounds = layer.frame(GeometryResolutionContext(slot_, platform_, configuration_.localization));
        if (!bounds) return std::nullopt;
        return lmf::Icon::Element{std::move(*contents),
                                  *bounds,
                                  fill(layer),
                                  layer.opacity().effectiveValue(slot_),
                                  rendererBlendMode(layer.blendMode().effectiveValue(slot_)),
                                  layer.isGlass().effectiveValue(slot_),
                                  appearance(layer.shouldAutoAdaptAppearance(slot_))};
    }

    std::optional<lmf::Icon::Fill> fill(const IconComposition::Layer& layer) const {
        const auto property = layer.fill();
        const SpecializationSlot lightSlot(slot_.idiom, Appearance::light);
        const auto light = elementFill(property.effectiveValue(lightSlot), Appearance::light, std::nullopt);
        return elementFill(property.effectiveValue(slot_), codes_.sourceAppearance, light);
    }

    LayerReadings* kept_;
    const RenderingConfiguration& configuration_;
    SpecializationSlot slot_;
    RenditionRendererCodes codes_;
    Platform platform_;
};

// What each member of a shared composition gave under each reading, kept while the
// member is unchanged, so that reading the composition again after an edit to one
// layer of a thousand reads that one alone, and takes the nine groups of a hundred
// that hold none of its changes whole. The document tells what changed: a change it
// cannot name to a member (the structure, the assets), or one to the icon itself, lets
// every reading go; one to a group, the group's and its layers'; one to a layer, the
// layer's and its group's.
class LayerReadings {
public:
    using Element = std::optional<lmf::Icon::Element>;
    using Group = std::optional<lmf::Icon::Layer>;

    // A composition in no document cannot tell what changed: nothing of it is kept.
    enum class Followed { untracked, unchanged, changed };

    // Lets go of what the document changed since it was last asked.
    Followed followChanges(const IconComposition& composition) {
        const auto document = std::dynamic_pointer_cast<const IconDocument>(composition.document());
        if (!document) return Followed::untracked;
        std::lock_guard lock(mutex_);
        const std::uint64_t changes = document->registeredChangeCount();
        const std::uint64_t assets = composition.assetStoreGeneration();
        const bool sameDocument = document_.lock() == document;
        if (sameDocument && changes == changes_ && assets == assets_) return Followed::unchanged;
        const auto changed = sameDocument && assets == assets_ ? document->membersChangedSince(changes_) : std::nullopt;
        document_ = document;
        changes_ = changes;
        assets_ = assets;
        const auto forgetAll = [this] {
            layers_.clear();
            groups_.clear();
            return Followed::changed;
        };
        if (!changed) return forgetAll();
        for (const SelectableIconMember& member : *changed) {
            switch (member.kind()) {
            case SelectableIconMember::Kind::icon: return forgetAll();
            case SelectableIconMember::Kind::group:
                if (const auto group = member.group()) {
                    groups_.forget(group.get());
                    for (const auto& layer : group->layers()) layers_.forget(layer.get());
                }
                break;
            case SelectableIconMember::Kind::layer:
                if (const auto layer = member.layer()) {
                    layers_.forget(layer.get());
                    if (const auto group = layer->group()) groups_.forget(group.get());
                }
                break;
            }
        }
        return Followed::changed;
    }

    template <typename Read>
    Element element(const std::shared_ptr<IconComposition::Layer>& layer, const Translation::Key& key,
                    const Read& read) {
        return layers_.reading(layer, key, mutex_, read);
    }
    template <typename Read>
    Group group(const std::shared_ptr<IconComposition::Group>& group, const Translation::Key& key, const Read& read) {
        return groups_.reading(group, key, mutex_, read);
    }

private:
    // What each member of one kind gave, by member and reading.
    template <typename Member, typename Value>
    class Kept {
    public:
        // Taken under `mutex`, which is not held while `read` runs: a group reads its layers.
        template <typename Read>
        Value reading(const std::shared_ptr<Member>& member, const Translation::Key& key, std::mutex& mutex,
                      const Read& read) {
            {
                std::lock_guard lock(mutex);
                const auto found = entries_.find(member.get());
                // Only the same member: one made where a removed one lived is another.
                if (found != entries_.end() && found->second.member.lock() == member) {
                    for (const auto& [readAs, value] : found->second.readings) {
                        if (readAs == key) return value;
                    }
                }
            }
            Value value = read();
            std::lock_guard lock(mutex);
            Entry& entry = entries_[member.get()];
            if (entry.member.lock() != member) entry = Entry{member, {}};
            entry.readings.emplace_back(key, value);
            return value;
        }
        void forget(const Member* member) { entries_.erase(member); }
        void clear() { entries_.clear(); }

    private:
        struct Entry {
            std::weak_ptr<Member> member;
            std::vector<std::pair<Translation::Key, Value>> readings;
        };
        std::unordered_map<const Member*, Entry> entries_;
    };

    std::mutex mutex_;
    std::weak_ptr<const IconDocument> document_;
    std::uint64_t changes_ = 0;
    std::uint64_t assets_ = 0;
    Kept<IconComposition::Layer, Element> layers_;
    Kept<IconComposition::Group, Group> groups_;
};

std::optional<lmf::Icon::Element> Translation::keptOrRead(const std::shared_ptr<IconComposition::Layer>& layer,
                                                          const Key& readAs) const {
    if (!kept_) return this->layer(*layer);
    return kept_->element(layer, readAs, [&] { return this->layer(*layer); });
}

std::optional<lmf::Icon::Layer> Translation::keptOrRead(const std::shared_ptr<IconComposition::Group>& group,
                                                        const Key& readAs) const {
    if (!kept_) return this->group(*group);
    return kept_->group(group, readAs, [&] { return this->group(*group); });
}

struct SharedModels {
    std::weak_ptr<IconComposition> composition;
    std::weak_ptr<bool> owner;
    std::vector<std::pair<Translation::Key, lmf::Icon>> models;
    std::shared_ptr<LayerReadings> layers = std::make_shared<LayerReadings>();
};

// Exports may draw on workers: the shared models are looked up under a lock.
struct SharedModelRegistry {
    std::mutex mutex;
    std::vector<SharedModels> shared;

    SharedModels* of(const IconComposition* composition) {
        const auto found = std::find_if(shared.begin(), shared.end(), [&](const SharedModels& entry) {
            return !entry.owner.expired() && entry.composition.lock().get() == composition;
        });
        return found == shared.end() ? nullptr : &*found;
    }
};

SharedModelRegistry& sharedModels() {
    static auto* const registry = new SharedModelRegistry(); // never destroyed: drawings may run until exit
    return *registry;
}

} // namespace

void SharedRenderModels::share(const std::shared_ptr<IconComposition>& composition,
                               const std::shared_ptr<bool>& owner) {
    SharedModelRegistry& registry = sharedModels();
    std::lock_guard lock(registry.mutex);
    // The same composition shown again keeps what its layers gave: its document tells
    // what changed meanwhile.
    std::shared_ptr<LayerReadings> kept;
    for (const SharedModels& entry : registry.shared) {
        if (entry.owner.lock() == owner && entry.composition.lock() == composition) kept = entry.layers;
    }
    std::erase_if(registry.shared, [&](const SharedModels& entry) {
        return entry.owner.expired() || entry.composition.expired() || entry.owner.lock() == owner;
    });
    if (!composition || !owner) return;
    registry.shared.push_back({composition, owner, {}});
    if (kept) registry.shared.back().layers = std::move(kept);
}

void SharedRenderModels::compositionDidChange(const IconComposition* composition) {
    SharedModelRegistry& registry = sharedModels();
    std::lock_guard lock(registry.mutex);
    if (SharedModels* entry = registry.of(composition)) entry->models.clear();
}

lmf::Icon LumaformContext::icon() const {
    SharedModelRegistry& registry = sharedModels();
    const Translation::Key key = Translation(renderingConfiguration).key();
    std::shared_ptr<LayerReadings> layers;
    {
        std::lock_guard lock(registry.mutex);
        SharedModels* shared = registry.of(composition.get());
        if (!shared) return Translation(renderingConfiguration).icon(*composition);
        // A change the document registered is never drawn from an older model.
        const auto followed = shared->layers->followChanges(*composition);
        if (followed == LayerReadings::Followed::changed) shared->models.clear();
        for (const auto& [readAs, model] : shared->models) {
            if (readAs == key) return model;
        }
        if (followed != LayerReadings::Followed::untracked) layers = shared->layers;
    }
    lmf::Icon model = Translation(renderingConfiguration, layers.get()).icon(*composition);
    std::lock_guard lock(registry.mutex);
    if (SharedModels* shared = registry.of(composition.get())) shared->models.emplace_back(key, model);
    return model;
}

std::optional<GXImage> LumaformContext::render() const {
    QXDevice* device = QXDevice::sharedDefaultDevice();
    if (!device) DK_UNREACHABLE();
    const lmf::FinalizedIcon::ScaledSize size{renderingConfiguration.size(), renderingConfiguration.scale()};
    lmf::FinalizedIcon finalized(lmf::FinalizedIcon::Configuration{icon(), iconStyle(renderingConfiguration),
                                                                   std::nullopt},
                                 size, device);
    return finalized.renderedIcon(globalConfiguration(renderingConfiguration));
}

} // namespace facetry
