/*
 * Answers a thumbnail request in stages. The package is checked, opened and configured before the
 * provider method returns; a started task then has the main thread render a PNG, decodes it and
 * passes a reply to the completion handler. The drawing itself waits until the host calls the
 * reply's block with a context set. Failures caught on the way are logged and answered with a
 * reply over no image, so the handler's error argument stays empty.
 */
#include "ThumbnailProvider.h"

#include <ExtensionHost.h>

#include <FacetryKit/ExportableImage.h>
#include <FacetryKit/LumaformConfiguration.h>

#include <FacetryModel/IconCompositionSnapshot.h>

#include <GXGraphics/GXImageCodecs.h>

#include <cmath>

namespace facetry {

namespace {
constexpr double insetFraction = 0.075;

// The opened package and the configuration to render it with; throws the
// package reader's error, or "No valid platforms".
ExportableImage exportRequest(const DKURL& url) {
    const DKURL package = host::requestedItemURL(url);
    // Has to come before the package is read, so that a large asset is declined before loading
    // begins. The layer count can only be judged afterwards, from the opened document.
    host::declineLargeAssets(package);
    const std::shared_ptr<IconComposition> composition = createFromFileURL<IconComposition>(package);
    host::declineManyLayers(composition->flattenedLayers().size());
    const auto platform = composition->supportedPlatforms().platformForWorkspacePreviews();
    if (!platform) throw DKError::make("No valid platforms");
    RenderingConfiguration configuration = initialViewerState();
    configuration.unvalidatedPlatform = *platform;
    configuration.setInspectedValidatedAppearance(Appearance::light);
    return ExportableImage(composition, std::move(configuration));
}
} // namespace

GXRect ThumbnailProvider::drawingRect(GXSize maximumSize) {
    // A whole pixel of margin on each side would leave a side of one or two pixels no
    // room at all: there the icon takes the whole square.
    const auto inset = [](double side) {
        const double margin = std::ceil(side * insetFraction);
        // A side of 256 has 216 left and keeps its margin of 20; a side of 2 would have 0 left and
        // gets none.
        return side - 2 * margin >= 1 ? margin : 0.0;
    };
    const double insetX = inset(maximumSize.width);
    const double insetY = inset(maximumSize.height);
    return GXRect(insetX, insetY, maximumSize.width - 2 * insetX, maximumSize.height - 2 * insetY);
}

host::ThumbnailReply ThumbnailProvider::reply(std::shared_ptr<const GXImage> image, GXSize maximumSize) {
    // The block runs after this function has returned, so it holds its own share of the image and
    // a copy of the size.
    return {maximumSize, [image, maximumSize] {
                if (!image) return false;
                if (GXContext* context = host::CurrentGraphicsContext::get()) {
                    context->setInterpolationQuality(GXInterpolationQuality::high);
                    context->drawImage(drawingRect(maximumSize), *image);
                }
                return true;
            }};
}

void ThumbnailProvider::provideThumbnailForFileRequest(const host::ThumbnailRequest& request,
                                                       CompletionHandler completionHandler) {
    const GXSize maximumSize = request.maximumSize;
    const auto fail = [&](const std::optional<std::string>& why) {
        // The file manager learns only that there is no thumbnail; the reason goes to the log.
        if (why) host::report(*why);
        completionHandler(reply(nullptr, maximumSize), std::nullopt);
    };

    host::SecurityScopedAccess access(request.fileURL);
    if (!access.granted()) return fail("\u201C" + request.fileURL.path() + "\u201D cannot be read.");
    std::optional<ExportableImage> image;
    try {
        image = exportRequest(request.fileURL);
    } catch (const std::exception& failure) {
        host::report(failure);
        return fail(std::nullopt);
    }

    // The task owns the image and a copy of the handler and does not refer to the provider or the
    // request.
    host::Tasks::shared().start([image = std::move(*image), maximumSize, completionHandler] {
        try {
            const std::vector<std::uint8_t> png = host::onMainThread([&image] { return image.pngRepresentation(); });
            std::shared_ptr<const GXImage> decoded;
            // A picture that cannot be decoded leaves the pointer null, which turns the reply
            // below into the failure reply.
            try {
                decoded = std::make_shared<const GXImage>(GXImageDecodePNG(png));
            } catch (const DKError& failure) {
                host::report(failure);
            }
            completionHandler(reply(std::move(decoded), maximumSize), std::nullopt);
        } catch (const std::exception& failure) {
            host::report(failure);
            completionHandler(reply(nullptr, maximumSize), std::nullopt);
        }
    });
    access.stop();
}

} // namespace facetry
