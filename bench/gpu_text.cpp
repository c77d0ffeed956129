// Small text on the Vulkan device from glyph masks beside the same text from its outlines:
// a page of 11-point lines is recorded twice, once in the quantised style the GPU draws
// from masks and once in a style it draws from outlines, and each round draws one frame of
// each, in alternating order, reading the pixels back. Process CPU time (which counts a
// software GPU's threads too) per frame, and the ratio masks / outlines of each round as
// min / median / max. Optional argument: rounds.

#include "coverage/GlyphRun.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "render/gpu/DisplayListGPU.h"
#include "shaders/VulkanFunctions.h"

#include "ShapeRecording.h"
#include "interleaved_ratio.h"

#include <Vantrel/QXShape.h>

#include <GXGraphics/GXFont.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const char* const lines[] = {
    "Sphinx of black quartz, judge my vow.",    "The five boxing wizards jump quickly.",
    "Pack my box with five dozen liquor jugs.", "How vexingly quick daft zebras jump!",
    "Jackdaws love my big sphinx of quartz.",   "Quick zephyrs blow, vexing daft Jim.",
};

// The page of lines at 11 points, in the rendering style, the baseline of the first line
// near the top of a 256-unit page.
void record_page(qxtest::ShapeRecording& r, uint32_t style) {
    constexpr double size = 11;
    const GXFont font = GXFont::named("DejaVu Sans", size);
    QXFillRef ink = r.color(0.1f, 0.1f, 0.2f);
    double baseline = 240;
    for (int copy = 0; copy < 3; ++copy) {
        for (const char* text : lines) {
            std::vector<uint16_t> glyphs;
            std::vector<GXPoint> em;
            for (const GXShapedGlyph& g : font.shape(text).glyphs) {
                glyphs.push_back(uint16_t(g.glyph));
                em.push_back(GXPoint(g.position.x / size, g.position.y / size));
            }
            const GXAffineTransform saved = QXDrawingStateGetCTM(r.state);
            QXDrawingStateTranslateCTM(r.state, 4, baseline);
            QXDrawingStateScaleCTM(r.state, size, size);
            QXShapeRef shape = r.shape(QXShapeCreate());
            QXShapeSetGlyphs(shape, glyphs.data(), em.data(), em.size(), font, style);
            r.draw(r.state, shape, ink);
            QXDrawingStateSetCTM(r.state, &saved);
            baseline -= 13;
        }
    }
    r.finish();
}

} // namespace

int main(int argc, char** argv) {
    QX::Vulkan::Device* device = QX::Vulkan::shared_device_with_shaders();
    if (!device) {
        std::printf("no Vulkan device: %s\n", QX::Vulkan::Device::unavailable_reason().c_str());
        return 0;
    }
    qxtest::ShapeRecording masks, outlines;
    record_page(masks, 1 | QX::Coverage::Glyphs::style_subpixel_quantization);
    record_page(outlines, 1);
    const QX::GPURender::FrameRequest request{512, 512, 2};
    auto frame = [&](qxtest::ShapeRecording& r) {
        return [&] {
            const QX::GPURender::FrameResult result = QX::GPURender::render(device, r.contents(), request);
            if (!result.on_gpu) {
                std::printf("the GPU frame fell back to the CPU: %s\n", result.fallback_reason.c_str());
                std::exit(1);
            }
        };
    };
    bench::Comparison settings = bench::comparisonFromArguments(argc, argv, {21, 0.2});
    const bench::RatioSpread spread = bench::compare(frame(masks), frame(outlines), settings);
    std::printf("18 lines of 11-point text, 512x512, device %s\n", device->name().c_str());
    bench::printSpread("masks / outlines", spread);
    return 0;
}
