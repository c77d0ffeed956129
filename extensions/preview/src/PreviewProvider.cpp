/*
 * Answers a preview request with an image of the icon composition rendered up front. A background
 * task sends loading and rendering to the main thread, waits for the image, and hands the
 * completion handler either a reply that merely copies that image or an error. The main run loop
 * must be running meanwhile, or the task would wait forever.
 */
#include "PreviewProvider.h"

#include <ExtensionHost.h>

#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/LumaformContext.h>

#include <FacetryModel/IconCompositionSnapshot.h>

namespace facetry {

RenderingConfiguration PreviewProvider::previewConfiguration(const SupportedPlatforms& platforms) {
    // The platform comes from those the composition supports; with none there is nothing to
    // render, and the error travels to the completion handler.
    const auto platform = platforms.platformForWorkspacePreviews();
    if (!platform) throw DKError::make("No valid platforms");
    RenderingConfiguration configuration = initialViewerState();
    configuration.unvalidatedPlatform = *platform;
    configuration.previewSize = RasterSize::square(previewSide, previewScale);
    configuration.setInspectedValidatedAppearance(Appearance::light);
    return configuration;
}

void PreviewProvider::Preview::draw(GXContext& context, GXSize size) const {
    const auto image = LumaformContext(iconComposition_, renderingConfiguration_).render();
    // An icon the renderer cannot draw shows as an empty image of the same size.
    if (!image) return;
    context.setInterpolationQuality(GXInterpolationQuality::high);
    context.drawImage(GXRect(0, 0, size.width, size.height), *image);
}

void PreviewProvider::providePreviewForFileRequest(const host::PreviewFileRequest& request,
                                                   CompletionHandler completionHandler) {
    // The URL and handler are captured by value because this method returns at once, while the
    // task may outlive the request it was given.
    host::Tasks::shared().start([url = request.fileURL, completionHandler] {
        // Refused access is not the end: the package may still be readable.
        host::SecurityScopedAccess access(url);
        std::shared_ptr<const GXImage> image;
        try {
            // The task blocks here until the main thread has finished; an exception thrown there
            // is rethrown on this thread, where the handlers below turn it into an answer.
            image = host::onMainThread([&url]() -> std::shared_ptr<const GXImage> {
                const DKURL package = host::requestedItemURL(url);
                // The order matters: file sizes are checked before the package is loaded, and the
                // layer count, known only after loading, before the costly rendering.
                host::declineLargeAssets(package);
                const std::shared_ptr<IconComposition> composition = createFromFileURL<IconComposition>(package);
                host::declineManyLayers(composition->flattenedLayers().size());
                const RenderingConfiguration configuration = previewConfiguration(composition->supportedPlatforms());
                const auto bitmap = host::renderOffscreen(Preview(composition, configuration), configuration.size(),
                                                          static_cast<double>(configuration.scale()));
                if (!bitmap) throw DKError::make("Failed to render image");
                return std::make_shared<const GXImage>(*bitmap);
            });
        } catch (const DKError& failure) {
            access.stop();
            return completionHandler(std::nullopt, failure);
        } catch (const std::exception& failure) {
            // Whatever else a damaged package provokes is still the package's fault.
            access.stop();
            return completionHandler(std::nullopt,
                                     DKError::make("The package could not be read.", std::string(failure.what())));
        }
        const GXSize pixels = image->size();
        // The reply is drawn after this task has ended, so its closure shares ownership of the
        // image. The context has the image's pixel size, so it is drawn one to one.
        host::PreviewReply reply{pixels, [image, pixels](GXContext& context) {
                                     context.drawImage(GXRect(0, 0, pixels.width, pixels.height), *image);
                                 }};
        access.stop();
        completionHandler(std::move(reply), std::nullopt);
    });
}

} // namespace facetry
