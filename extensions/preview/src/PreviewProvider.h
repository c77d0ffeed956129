#pragma once

// The large preview of an icon document: the document rendered once at 512
// points and scale 2 in its light colour rendition, for the platform previews
// are drawn for. Failures answer with the error.

#include <PreviewHost.h>

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/RenderingConfiguration.h>

#include <memory>

namespace facetry {

class PreviewProvider : public host::PreviewProviderBase {
public:
    void providePreviewForFileRequest(const host::PreviewFileRequest& request,
                                      CompletionHandler completionHandler) override;

    // The configuration a preview is rendered with for a document's platforms;
    // throws "No valid platforms" when they include none.
    static RenderingConfiguration previewConfiguration(const SupportedPlatforms& platforms);

    // What the off-screen renderer draws: the rendered icon filling the
    // configuration's size, or nothing when the renderer gives no image.
    class Preview : public host::OffscreenView {
    public:
        Preview(std::shared_ptr<IconComposition> iconComposition, RenderingConfiguration renderingConfiguration)
            : iconComposition_(std::move(iconComposition)), renderingConfiguration_(std::move(renderingConfiguration)) {
        }
        void draw(GXContext& context, GXSize size) const override;

    private:
        std::shared_ptr<IconComposition> iconComposition_;
        RenderingConfiguration renderingConfiguration_;
    };

    static constexpr double previewSide = 512;
    static constexpr std::int64_t previewScale = 2;
};

} // namespace facetry
