/*
 * Renders an icon composition under one configuration and turns the picture into PNG bytes,
 * throwing a DKError when either stage gives no result. The transfer representation runs the same
 * chain from the main run loop and reports through a completion. The default file name is derived
 * from the same configuration.
 */
#include <FacetryKit/ExportableImage.h>

#include <cstdio>

#include <DKFoundation/DKError.h>
#include <DKFoundation/RunLoop.h>
#include <FacetryKit/LumaformContext.h>
#include <FacetryKit/PNGData.h>

namespace facetry {

GXImage ExportableImage::render() const {
    auto image = LumaformContext(iconComposition, renderingConfiguration).render();
    if (!image) throw DKError::make(renderFailedMessage);
    return std::move(*image);
}

std::vector<std::uint8_t> ExportableImage::pngRepresentation() const { return pngRepresentation(render()); }

std::vector<std::uint8_t> ExportableImage::pngRepresentation(GXImage picture) {
    auto data = pngData(std::move(picture));
    if (!data) throw DKError::make(encodingFailedMessage);
    return std::move(*data);
}

ExportableImageTransferRepresentation ExportableImage::transferRepresentation() {
    return {"image/png",
            [](const ExportableImage& image, ExportableImageTransferRepresentation::Completion completion) {
                // Image and completion are captured by value because the block runs later, when
                // the caller's reference may be gone. The completion gets either the data or the
                // error, with the other left empty.
                dk::RunLoop::main().perform(0, {dk::RunLoop::defaultMode}, [image, completion = std::move(completion)] {
                    try {
                        completion(image.pngRepresentation(), std::nullopt);
                    } catch (const DKError& error) {
                        completion(std::nullopt, error);
                    }
                });
            }};
}

std::string ExportableImage::defaultFileName(const std::string& iconName) const {
    const RenderingConfiguration& c = renderingConfiguration;
    // An unsupported platform is replaced by the nearest valid one, and Pocketa stands in when
    // there is none.
    const Platform platform =
        c.supportedPlatforms.nearestValidPlatform(c.unvalidatedPlatform).value_or(Platform::Pocketa);
    std::vector<std::string> components = {iconName, std::string(platform.fileNameComponent()),
                                           std::string(c.validatedRendition().fileNameComponent())};
    if (auto localization = c.localization.fileNameComponentIfNotBase()) components.push_back(*localization);
    char size[96];
    // A 64 by 64 size at scale 2 gives "64x64@2x"; %g drops trailing zeros but keeps 12.5 as it
    // is. The ".png" ending is not part of the name.
    std::snprintf(size, sizeof size, "%gx%g@%ldx", c.size().width, c.size().height, static_cast<long>(c.scale()));
    components.emplace_back(size);

    std::string name;
    for (std::size_t i = 0; i < components.size(); ++i) name += (i ? "-" : "") + components[i];
    return name;
}

} // namespace facetry
