#pragma once

// The thumbnail side of the host: what a thumbnail provider is asked and how it
// answers, and the command line a file manager's thumbnailer entry runs:
//
//   facetry-thumbnailer -s SIZE INPUT OUTPUT
//
// SIZE is the thumbnail's side in pixels (1 to 10240), INPUT a path or file URL,
// OUTPUT the PNG file to write. A thumbnail that cannot be made writes nothing
// and ends with status 1; a wrong command line ends with status 2.

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKURL.h>

#include <GXGraphics/GXGeometry.h>

#include <functional>
#include <optional>

namespace facetry::host {

struct ThumbnailRequest {
    DKURL fileURL;
    // The largest size the thumbnail may take, in points.
    GXSize maximumSize;
};

struct ThumbnailReply {
    GXSize contextSize;
    // Draws into the current graphics context; whether a thumbnail was drawn.
    std::function<bool()> drawingBlock;
};

class ThumbnailProviderBase {
public:
    using CompletionHandler = std::function<void(std::optional<ThumbnailReply>, std::optional<DKError>)>;

    virtual ~ThumbnailProviderBase() = default;
    // Answers by calling `completionHandler` exactly once, on any thread.
    virtual void provideThumbnailForFileRequest(const ThumbnailRequest& request,
                                                CompletionHandler completionHandler) = 0;
};

// Exit statuses of the thumbnailer.
inline constexpr int thumbnailFailedStatus = 1;
inline constexpr int thumbnailUsageStatus = 2;
// The largest side a thumbnail may be asked for.
inline constexpr int maximumThumbnailSide = 10240;

// Runs the command line above with the provider; the process's exit status.
int runThumbnailer(int argc, char** argv, ThumbnailProviderBase& provider);

} // namespace facetry::host
