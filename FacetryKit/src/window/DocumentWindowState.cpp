/*
 * Ties the settings of a document window to a key-value store, each under its own key. The
 * constructor pairs a two-way binding on the view with a StateSavingView that does the saving, and
 * wraps both in a KeyBinding so that settings of different types fit in one list. The three calls
 * appear, valueChanged and documentURLChanged are then passed to the bindings in the order they
 * were added; valueChanged does nothing until appear has been called. Values without a direct
 * stored form are converted on the way: sizes to number arrays, the selection to row indexes, and
 * panes and sidebar visibility to strings.
 */
#include <FacetryKit/DocumentWindowState.h>

#include <FacetryKit/AppIconGridToolbarItem.h>

namespace facetry {

namespace {

// V is the type the window works with and S the type that is stored; they are the same except
// where a setting needs its own conversion, as the selection does. The key and the passthrough
// flag are held here too, so they can be asked for without going through the saving view.
template <typename V, typename S = V>
class KeyBinding final : public DocumentWindowStateBindings::Binding {
public:
    explicit KeyBinding(StateSavingView<V, S> saving, std::string key, bool passthrough)
        : saving_(std::move(saving)), key_(std::move(key)), passthrough_(passthrough) {}
    const std::string& key() const override { return key_; }
    bool passthrough() const override { return passthrough_; }
    void appear(const std::optional<std::string>& documentPath) override { saving_.appear(documentPath); }
    void valueChanged() override { saving_.valueChanged(); }
    void documentURLChanged(const std::optional<std::string>& documentPath) override {
        saving_.documentURLChanged(documentPath);
    }

private:
    StateSavingView<V, S> saving_;
    std::string key_;
    bool passthrough_;
};

// A binding to one field of the window's configuration: a restore writes that
// field alone, and only a change of that field is saved.
template <typename V>
dk::Binding<V> configurationField(IconDocumentView& view, std::function<V(const RenderingConfiguration&)> get,
                                  std::function<void(RenderingConfiguration&, V)> set) {
    auto whole = view.renderingConfigurationBinding();
    return dk::Binding<V>([whole, get] { return get(whole.value()); },
                          [whole, set](V value) {
                              // The configuration is read at the moment of writing, not when the
                              // binding is made. Restoring platform and then light-angle therefore
                              // keeps both, since the second write starts from the result of the
                              // first.
                              RenderingConfiguration configuration = whole.value();
                              set(configuration, std::move(value));
                              // This ends in the view's setRenderingConfiguration, which announces
                              // nothing if the field already had that value.
                              whole.setValue(std::move(configuration));
                          });
}

} // namespace

// The stored form is an array with the width first, so 128 by 64 is [128, 64]. encode must keep
// the same order, or saved sizes come back turned.
StoredSize StoredSize::decode(const dk::Decoder& decoder) {
    dk::UnkeyedDecoder array = decoder.unkeyedContainer();
    const double width = array.decode<double>();
    const double height = array.decode<double>();
    return {width, height};
}

void StoredSize::encode(dk::Encoder& encoder) const { encoder.encode(std::vector<double>{width, height}); }

std::optional<StateSavingBitmapRepresentation> stateSavingBitmapRepresentation(
    const RenderingConfiguration::Background& background, const BackgroundImageManager& manager) {
    if (!background.bitmap) return std::nullopt;
    return StateSavingBitmapRepresentation::of(*background.bitmap, manager);
}

void setStateSavingBitmapRepresentation(RenderingConfiguration::Background& background,
                                        const std::optional<StateSavingBitmapRepresentation>& stored,
                                        const BackgroundImageManager& manager) {
    // The bitmap is overwritten in either case: no stored form clears it, and so does one that
    // resolves to nothing.
    background.bitmap = stored ? stored->resolved(manager) : std::nullopt;
}

// The key strings are the stored format, so renaming one loses what was saved under it. The view
// and the background manager are both kept as raw pointers by some of the closures below and must
// outlive this object.
DocumentWindowStateBindings::DocumentWindowStateBindings(IconDocumentView& view, LazyKeyValueStore& store,
                                                         bool internalFeatures,
                                                         const BackgroundImageManager& backgrounds) {
    const auto add = [&]<typename V>(const char* key, dk::Binding<V> value, bool passthrough = false,
                                     typename StateSavingView<V>::Validator validator = {}) {
        bindings_.push_back(std::make_unique<KeyBinding<V>>(StateSavingView<V>(store, std::move(value), key,
                                                                               passthrough, std::move(validator)),
                                                            key, passthrough));
    };
    using C = RenderingConfiguration;
    add("show-inspector", view.showInspectorBinding());
    // The validator holds the level between 0.01 and 64, so 100 becomes 64.
    add("zoom-level", view.zoomLevelBinding(), false, std::function<double(const double&)>([](const double& level) {
            return IconDocumentView::zoomLevelValidator(level);
        }));
    add("inspector-pane", view.inspectorPaneBinding());
    add("show-grid", view.showGridBinding());
    add("grid-style", view.gridStyleBinding());
    add("navigator-visibility", view.navigationSplitViewVisibilityBinding());
    add("rendition", configurationField<Rendition>(
                         view, [](const C& c) { return c.unvalidatedRendition; },
                         [](C& c, Rendition r) { c.unvalidatedRendition = r; }));
    // The unvalidated choice is what gets saved, as for rendition above; the view asks for its
    // constrained platform separately.
    add("platform", configurationField<Platform>(
                        view, [](const C& c) { return c.unvalidatedPlatform; },
                        [](C& c, Platform p) { c.unvalidatedPlatform = p; }));
    add("tint-spectrum-position", configurationField<double>(
                                      view, [](const C& c) { return c.tintSpectrumPosition; },
                                      [](C& c, double v) { c.tintSpectrumPosition = v; }));
    add("tint-strength",
        configurationField<double>(
            view, [](const C& c) { return c.tintStrength(); }, [](C& c, double v) { c.setTintStrength(v); }));
    add("light-angle", configurationField<double>(
                           view, [](const C& c) { return c.lightAngle; }, [](C& c, double v) { c.lightAngle = v; }));
    add("effects-enabled",
        configurationField<bool>(
            view, [](const C& c) { return c.globalEffectsEnabled; }, [](C& c, bool v) { c.globalEffectsEnabled = v; }));
    // One RasterSize is spread over two keys. Each writer reads the current value and replaces
    // only its own half, so the halves can be restored in either order: from 128 by 128 at scale
    // 2, a stored size of 512 by 512 gives 512 by 512 at scale 2 until the scale follows.
    auto previous = view.previousExplicitPreviewSizeBinding();
    add("previous-explicit-preview-size.size", dk::Binding<StoredSize>(
                                                   [previous] {
                                                       const GXSize size = previous.value().size;
                                                       return StoredSize{size.width, size.height};
                                                   },
                                                   [previous](StoredSize size) {
                                                       RasterSize value = previous.value();
                                                       value.size = GXSize(size.width, size.height);
                                                       previous.setValue(value);
                                                   }));
    add("previous-explicit-preview-size.scale", dk::Binding<std::int64_t>([previous] { return previous.value().scale; },
                                                                          [previous](std::int64_t scale) {
                                                                              RasterSize value = previous.value();
                                                                              value.scale = scale;
                                                                              previous.setValue(value);
                                                                          }));
    // Writes the configuration's preview size directly and not through iconPreviewSizeBinding, so
    // restoring it leaves the previous explicit size, which has its own keys, untouched.
    add("size", configurationField<StoredSize>(
                    view,
                    [](const C& c) {
                        return StoredSize{c.previewSize.size.width, c.previewSize.size.height};
                    },
                    [](C& c, StoredSize s) { c.previewSize.size = GXSize(s.width, s.height); }));
    add("scale", configurationField<std::int64_t>(
                     view, [](const C& c) { return c.previewSize.scale; },
                     [](C& c, std::int64_t s) { c.previewSize.scale = s; }));
    // The background keys are the ones marked passthrough. The flag reaches both the saving view
    // and the KeyBinding, so passthrough() reports what the saving view was given.
    add("background.color",
        configurationField<IconColor>(
            view, [](const C& c) { return c.background.color; },
            [](C& c, IconColor color) { c.background.color = std::move(color); }),
        true);
    add("background.prefer-bitmap",
        configurationField<bool>(
            view, [](const C& c) { return c.background.preferBitmap; },
            [](C& c, bool v) { c.background.preferBitmap = v; }),
        true);
    // Captured as a pointer because the closures stay in use after this constructor returns.
    const BackgroundImageManager* manager = &backgrounds;
    add("background.bitmap",
        configurationField<std::optional<StateSavingBitmapRepresentation>>(
            view, [manager](const C& c) { return stateSavingBitmapRepresentation(c.background, *manager); },
            [manager](C& c, std::optional<StateSavingBitmapRepresentation> stored) {
                setStateSavingBitmapRepresentation(c.background, stored, *manager);
            }),
        true);
    // The selection is kept as flat indexes, the icon as row 0.
    IconDocumentView* owner = &view;
    // Built without add, which handles only settings whose stored type is their own type; here a
    // pair of conversions goes along.
    bindings_.push_back(std::make_unique<KeyBinding<IconMemberSelection, std::vector<std::int64_t>>>(
        StateSavingView<IconMemberSelection, std::vector<std::int64_t>>(
            store, view.selectionBinding(), "selection", false,
            [](const IconMemberSelection& selection) {
                const FlatIndexSet indexes = IconDocumentView::selectionSerializer(selection);
                return std::vector<std::int64_t>(indexes.begin(), indexes.end());
            },
            [owner](const std::vector<std::int64_t>& stored) {
                FlatIndexSet indexes;
                for (std::int64_t index : stored) {
                    // A negative index would turn into a huge row number in the cast, so it is
                    // dropped first. Rows past the end are dropped by selectionDeserializer: in a
                    // document with two rows, a stored [-1, 0, 3] becomes {0, 3} here and {0}
                    // there.
                    if (index >= 0) indexes.insert(static_cast<std::size_t>(index));
                }
                return owner->selectionDeserializer(indexes);
            }),
        "selection", false));
    // Without internal features the key has no binding, so a stored localization is neither
    // applied nor changed from here.
    if (internalFeatures) {
        add("localization", configurationField<Localization>(
                                view, [](const C& c) { return c.localization; },
                                [](C& c, Localization l) { c.localization = std::move(l); }));
    }
}

void DocumentWindowStateBindings::appear(const std::optional<std::string>& documentPath) {
    // Set before the loop, so that a valueChanged call caused by a restore inside it is not
    // ignored.
    appeared_ = true;
    for (const auto& binding : bindings_) binding->appear(documentPath);
}

void DocumentWindowStateBindings::valueChanged() {
    // Until appear the view holds its initial values, and passing those on could save them over
    // the stored ones.
    if (!appeared_) return;
    for (const auto& binding : bindings_) binding->valueChanged();
}

void DocumentWindowStateBindings::documentURLChanged(const std::optional<std::string>& documentPath) {
    for (const auto& binding : bindings_) binding->documentURLChanged(documentPath);
}

} // namespace facetry

facetry::InspectorPane dk::JSONCoding<facetry::InspectorPane>::decode(const Decoder& decoder) {
    const auto text = decoder.decode<std::string>();
    // Only the exact strings produced by rawValue are accepted; other text raises a decoding error
    // that names it.
    if (auto pane = facetry::inspectorPane(text)) return *pane;
    throw decoder.dataCorruptedError("Cannot initialize InspectorPane from invalid String value " + text);
}

void dk::JSONCoding<facetry::InspectorPane>::encode(const facetry::InspectorPane& pane, Encoder& encoder) {
    encoder.encode(std::string(facetry::rawValue(pane)));
}

facetry::NavigationSplitViewVisibility dk::JSONCoding<facetry::NavigationSplitViewVisibility>::decode(
    const Decoder& decoder) {
    const auto text = decoder.decode<std::string>();
    // These strings must stay the same as those in encode below, or saved visibility no longer
    // loads.
    if (text == "all") return facetry::NavigationSplitViewVisibility::all;
    if (text == "detailOnly") return facetry::NavigationSplitViewVisibility::detailOnly;
    throw decoder.dataCorruptedError("Cannot initialize NavigationSplitViewVisibility from invalid String value " +
                                     text);
}

void dk::JSONCoding<facetry::NavigationSplitViewVisibility>::encode(
    const facetry::NavigationSplitViewVisibility& visibility, Encoder& encoder) {
    encoder.encode(std::string(visibility == facetry::NavigationSplitViewVisibility::all ? "all" : "detailOnly"));
}
