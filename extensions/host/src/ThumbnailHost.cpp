#include "ThumbnailHost.h"

#include "ExtensionHost.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace facetry::host {

namespace {

// Seconds after which a request is abandoned.
constexpr unsigned requestTimeLimit = 60;
// Memory per pixel of the thumbnail beyond the ceiling: its images at four bytes a pixel.
constexpr std::uint64_t thumbnailBytesPerPixel = 12;

void printUsage() { report("usage: " + programName() + " -s SIZE INPUT OUTPUT (SIZE from 1 to 10240 pixels)"); }

// A side in pixels written as plain decimal digits, within 1...10240.
std::optional<int> thumbnailSide(std::string_view text) {
    int side = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), side);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || text.front() == '-')
        return std::nullopt;
    if (side < 1 || side > maximumThumbnailSide) return std::nullopt;
    return side;
}

} // namespace

int runThumbnailer(int argc, char** argv, ThumbnailProviderBase& provider) {
    setProgramName(argc > 0 ? argv[0] : "facetry-thumbnailer");
    if (argc != 5 || std::string_view(argv[1]) != "-s") {
        printUsage();
        return thumbnailUsageStatus;
    }
    const auto side = thumbnailSide(argv[2]);
    if (!side) {
        report("the size must be a whole number of pixels from 1 to 10240, not \u201C" + std::string(argv[2]) +
               "\u201D");
        return thumbnailUsageStatus;
    }
    const auto url = reportedInputURL(argv[3]);
    if (!url) return thumbnailUsageStatus;
    const std::string output = argv[4];

    limitRunningTime(requestTimeLimit, thumbnailFailedStatus);
    // The icon rendered at the side, the reply's bitmap and its PNG grow with the side's
    // square: the largest thumbnails get room for them above the ceiling.
    limitMemory(memoryCeilingBytes + thumbnailBytesPerPixel * std::uint64_t(*side) * std::uint64_t(*side));
    const ThumbnailRequest request{*url, GXSize(*side, *side)};
    std::optional<ThumbnailReply> reply;
    serveOneRequest([&](std::function<void()> stop) {
        provider.provideThumbnailForFileRequest(request, [&reply, stop](std::optional<ThumbnailReply> answer,
                                                                        std::optional<DKError> error) {
            if (error) report(*error);
            reply = std::move(answer);
            stop();
        });
    });

    if (!reply) {
        report("no thumbnail for " + url->path());
        return thumbnailFailedStatus;
    }
    try {
        const auto context = replyContext(reply->contextSize);
        bool drawn = false;
        {
            CurrentGraphicsContext::Scope current(context.get());
            drawn = reply->drawingBlock();
        }
        if (!drawn) {
            report("no thumbnail for " + url->path());
            return thumbnailFailedStatus;
        }
        // Writing is short and leaves a whole file or none: nothing may stop it half-way.
        limitRunningTime(0, thumbnailFailedStatus);
        writePNG(context->makeImage(), output);
    } catch (const std::exception& failure) {
        report(failure);
        return thumbnailFailedStatus;
    }
    return 0;
}

} // namespace facetry::host
