#pragma once

// One export request: a composition and the configuration to draw it with. It
// renders itself, encodes the picture as PNG and proposes a file name.

#include <FacetryKit/FacetryKitExport.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <DKFoundation/BuildingBlocks.h>
#include <DKFoundation/DKError.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/RenderingConfiguration.h>
#include <GXGraphics/GXImage.h>

namespace facetry {

struct ExportableImage;

// How an image goes onto a drag or the pasteboard: one representation, PNG bytes
// made when the receiver asks for them.
struct FACETRY_KIT_EXPORT ExportableImageTransferRepresentation {
    using Completion = std::function<void(std::optional<std::vector<std::uint8_t>> data, std::optional<DKError> error)>;

    std::string exportedContentType;
    // Moves to the main thread, which owns the model, then renders and encodes as
    // pngRepresentation() does; the completion gets the bytes or its error there.
    // Any thread.
    std::function<void(const ExportableImage& image, Completion completion)> exporting;
};

struct FACETRY_KIT_EXPORT ExportableImage : dk::WithDerivedCopiable<ExportableImage> {
    std::shared_ptr<IconComposition> iconComposition;
    RenderingConfiguration renderingConfiguration;

    ExportableImage(std::shared_ptr<IconComposition> iconComposition_, RenderingConfiguration renderingConfiguration_)
        : iconComposition(std::move(iconComposition_)), renderingConfiguration(std::move(renderingConfiguration_)) {}

    // Throws "Could not render icon." when the renderer gives no picture.
    GXImage render() const;
    // Throws the rendering error, or "Could not create PNG representation of icon
    // rendition." when encoding fails.
    std::vector<std::uint8_t> pngRepresentation() const;
    // A picture already rendered, encoded the same way (in its own memory when this is
    // its last handle).
    static std::vector<std::uint8_t> pngRepresentation(GXImage picture);

    // The icon name, the platform word, the rendition word, the localisation (not
    // for base) and the size, joined with "-": "Icon-Deskara-Default-1024x1024@1x".
    std::string defaultFileName(const std::string& iconName) const;

    static ExportableImageTransferRepresentation transferRepresentation();

    static constexpr const char* renderFailedMessage = "Could not render icon.";
    static constexpr const char* encodingFailedMessage = "Could not create PNG representation of icon rendition.";
};

} // namespace facetry
