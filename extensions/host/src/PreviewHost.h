#pragma once

// The preview side of the host: what a preview provider is asked and how it
// answers, the off-screen renderer that turns a drawn view into a bitmap, and
// the command line:
//
//   facetry-preview INPUT OUTPUT
//
// INPUT is a path or file URL, OUTPUT the PNG file to write. A preview that
// cannot be made writes nothing, prints the error and ends with status 1; a
// wrong command line ends with status 2.

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKURL.h>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>

#include <functional>
#include <optional>

namespace facetry::host {

struct PreviewFileRequest {
    DKURL fileURL;
};

// A bitmap reply: the size of the context in pixels, and the closure that
// draws into a context of that size.
struct PreviewReply {
    GXSize contextSize;
    std::function<void(GXContext&)> draw;
};

class PreviewProviderBase {
public:
    using CompletionHandler = std::function<void(std::optional<PreviewReply>, std::optional<DKError>)>;

    virtual ~PreviewProviderBase() = default;
    // Answers by calling `completionHandler` exactly once, on any thread.
    virtual void providePreviewForFileRequest(const PreviewFileRequest& request,
                                              CompletionHandler completionHandler) = 0;
};

// Something that draws itself into a context over a rectangle of points,
// origin at the bottom left.
class OffscreenView {
public:
    virtual ~OffscreenView() = default;
    virtual void draw(GXContext& context, GXSize size) const = 0;
};

// Draws a view into a bitmap of its proposed size at a scale: the image, or
// none when no bitmap of that size can be made.
std::optional<GXImage> renderOffscreen(const OffscreenView& view, GXSize proposedSize, double scale);

inline constexpr int previewFailedStatus = 1;
inline constexpr int previewUsageStatus = 2;

// Runs the command line above with the provider; the process's exit status.
int runPreviewer(int argc, char** argv, PreviewProviderBase& provider);

} // namespace facetry::host
