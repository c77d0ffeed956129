#pragma once

// The window state of a document window kept per document in the window-state
// store: twenty keys in a fixed order (inspector, zoom, grid, sidebar, what the
// preview shows, background, selection) and, with internal features, the
// previewed localisation. The three background keys carry over between windows.
// Each key binds one piece of the window's state (one field of the rendering
// configuration at most), restored once when the window appears and saved on
// each change of that piece.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/BackgroundImageManager.h>
#include <FacetryKit/IconDocumentView.h>
#include <FacetryKit/LazyKeyValueStore.h>
#include <FacetryKit/StateSaving.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace facetry {

// The chosen picture as stored (none without one), and back: a picture its
// scope no longer holds restores as none. Nothing else of the background changes.
FACETRY_KIT_EXPORT std::optional<StateSavingBitmapRepresentation> stateSavingBitmapRepresentation(
    const RenderingConfiguration::Background& background, const BackgroundImageManager& manager);
FACETRY_KIT_EXPORT void setStateSavingBitmapRepresentation(RenderingConfiguration::Background& background,
                                                           const std::optional<StateSavingBitmapRepresentation>& stored,
                                                           const BackgroundImageManager& manager);

// A size's stored form: [width, height].
struct FACETRY_KIT_EXPORT StoredSize {
    double width = 0, height = 0;
    static StoredSize decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;
    bool operator==(const StoredSize&) const = default;
};

class FACETRY_KIT_EXPORT DocumentWindowStateBindings {
public:
    // One key bound to one piece of the window's state.
    class Binding {
    public:
        virtual ~Binding() = default;
        virtual const std::string& key() const = 0;
        virtual bool passthrough() const = 0;
        virtual void appear(const std::optional<std::string>& documentPath) = 0;
        virtual void valueChanged() = 0;
        virtual void documentURLChanged(const std::optional<std::string>& documentPath) = 0;
    };

    // The bindings over the view's state, in their order; "localization" last
    // and only with internal features. The view and the store must outlive them.
    DocumentWindowStateBindings(IconDocumentView& view, LazyKeyValueStore& store, bool internalFeatures,
                                const BackgroundImageManager& backgrounds = BackgroundImageManager::shared());

    // The window appeared for the document at `documentPath`: every key is read once.
    void appear(const std::optional<std::string>& documentPath);
    // Saves each key whose piece differs from what it saw last.
    void valueChanged();
    void documentURLChanged(const std::optional<std::string>& documentPath);

    const std::vector<std::unique_ptr<Binding>>& bindings() const { return bindings_; }

private:
    std::vector<std::unique_ptr<Binding>> bindings_;
    bool appeared_ = false;
};

} // namespace facetry

template <>
struct FACETRY_KIT_EXPORT dk::JSONCoding<facetry::InspectorPane> {
    static facetry::InspectorPane decode(const Decoder& decoder);
    static void encode(const facetry::InspectorPane& pane, Encoder& encoder);
};

template <>
struct FACETRY_KIT_EXPORT dk::JSONCoding<facetry::NavigationSplitViewVisibility> {
    static facetry::NavigationSplitViewVisibility decode(const Decoder& decoder);
    static void encode(const facetry::NavigationSplitViewVisibility& visibility, Encoder& encoder);
};
