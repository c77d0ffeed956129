#pragma once

// The thumbnail of an icon document for a file manager: the document rendered
// in its light colour rendition at the size a new window shows it, drawn inset
// by 7.5 % of the thumbnail's size on each side. Every failure answers with a
// reply that draws nothing.

#include <ThumbnailHost.h>

#include <GXGraphics/GXImage.h>

#include <memory>
#include <optional>

namespace facetry {

class ThumbnailProvider : public host::ThumbnailProviderBase {
public:
    void provideThumbnailForFileRequest(const host::ThumbnailRequest& request,
                                        CompletionHandler completionHandler) override;

    // Where the icon goes in a thumbnail of `maximumSize`: inset on each side by
    // 7.5 % of that side, rounded up.
    static GXRect drawingRect(GXSize maximumSize);
    // The reply over a rendered image, or over none for the failure reply.
    static host::ThumbnailReply reply(std::shared_ptr<const GXImage> image, GXSize maximumSize);
};

} // namespace facetry
