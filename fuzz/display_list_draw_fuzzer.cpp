// A display list read from arbitrary archive bytes, drawn twice into a small picture: on
// the processor (rasterised into a bitmap context) and on the GPU device through a public
// layer whose drawing holds the contents. Both must finish, the layer with a frame; where
// the process has no GPU only the processor draws.

#include <Vantrel/QXArchive.h>
#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDevice.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListContents.h>
#include <Vantrel/QXLayer.h>

#include <GXGraphics/GXContext.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace {

constexpr double kSide = 32;

class Host final : public QXLayer::Host {
public:
    void frameInserted() override {}
    void setNeedsDisplay() override {}
};

void drawOnProcessor(QXDisplayListContentsRef contents) {
    std::unique_ptr<GXContext> bitmap = GXContext::makeBitmap(size_t(kSide), size_t(kSide), GXColorSpace::sRGB());
    if (!bitmap) std::abort();
    QXDisplayListContentsRenderInContext(contents, *QXContext2D::makeWithGXContext(*bitmap), nullptr);
}

void drawOnDevice(QXDevice* device, QXDisplayListContentsRef contents) {
    Host host;
    auto layer = QXLayer::make();
    layer->setHost(&host);
    layer->setBounds(GXRect(0, 0, kSide, kSide));
    layer->setContentsScale(1);
    layer->setOpaque(false);
    layer->setDraw([contents](QXLayer&, QXDisplayListRef list) {
        QXDrawingStateDrawLayerByReference(QXDisplayListGetState(list), contents, 1, 0, 0);
    });
    layer->setDevice(device);
    layer->didBecomeVisible(true);
    layer->display();
    QXLayer::commitTransaction();
    // A frame the GPU cannot draw still comes back, with the processor's pixels.
    if (!layer->takeFrame()) std::abort();
    layer->setHost(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QXDisplayListContentsRef contents = QXDisplayListContentsCreateWithArchive(std::span(data, size), nullptr);
    if (!contents) return 0;
    drawOnProcessor(contents);
    if (QXDevice* device = QXDevice::sharedDevice(0)) drawOnDevice(device, contents);
    QXDisplayListContentsRelease(contents);
    return 0;
}
