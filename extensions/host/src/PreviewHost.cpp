/*
 * Runs the preview command line and renders views off screen. runPreviewer checks the arguments,
 * sets the limits, waits for the provider's answer, then draws the reply into a fresh bitmap and
 * writes it, turning exceptions from those last steps into a message and a failure status.
 */
#include "PreviewHost.h"

#include "ExtensionHost.h"

#include <GXGraphics/GXColorSpace.h>

#include <cmath>

namespace facetry::host {

namespace {
constexpr unsigned requestTimeLimit = 60;
} // namespace

std::optional<GXImage> renderOffscreen(const OffscreenView& view, GXSize proposedSize, double scale) {
    const double width = std::ceil(proposedSize.width * scale);
    const double height = std::ceil(proposedSize.height * scale);
    // Written as a negated conjunction so that a NaN side is refused too. Sides are rounded up
    // first: 100.25 points at scale 1.5 is 150.375, hence 151 pixels.
    if (!(width >= 1 && height >= 1 && width <= GXContext::maximumSide && height <= GXContext::maximumSide))
        return std::nullopt;
    auto context = GXContext::makeBitmap(static_cast<size_t>(width), static_cast<size_t>(height), GXColorSpace::sRGB());
    if (!context) return std::nullopt;
    // With the context scaled, the view draws in points and need not know the pixel size.
    context->scaleCTM(scale, scale);
    view.draw(*context, proposedSize);
    return context->makeImage();
}

int runPreviewer(int argc, char** argv, PreviewProviderBase& provider) {
    setProgramName(argc > 0 ? argv[0] : "facetry-preview");
    if (argc != 3) {
        report("usage: " + programName() + " INPUT OUTPUT");
        return previewUsageStatus;
    }
    const auto url = reportedInputURL(argv[1]);
    if (!url) return previewUsageStatus;
    const std::string output = argv[2];

    limitRunningTime(requestTimeLimit, previewFailedStatus);
    limitMemory(memoryCeilingBytes);
    std::optional<PreviewReply> reply;
    std::optional<DKError> error;
    serveOneRequest([&](std::function<void()> stop) {
        // The answer is stored before stop() is called, and serveOneRequest joins the threads
        // before returning, so the locals captured by reference outlive the callback and are read
        // below without a lock.
        provider.providePreviewForFileRequest({*url}, [&reply, &error, stop](std::optional<PreviewReply> answer,
                                                                             std::optional<DKError> failure) {
            reply = std::move(answer);
            error = std::move(failure);
            stop();
        });
    });

    try {
        if (error) throw *error;
        if (!reply) throw DKError::make("The preview gave no image.");
        const auto context = replyContext(reply->contextSize);
        reply->draw(*context);
        // Drawing still counts against the time limit; the timer is cancelled just before writing
        // so that it cannot cut the output short.
        limitRunningTime(0, previewFailedStatus);
        writePNG(context->makeImage(), output);
    } catch (const std::exception& failure) {
        report(failure);
        return previewFailedStatus;
    }
    return 0;
}

} // namespace facetry::host
