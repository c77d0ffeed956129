// The CPU renderer against the Vulkan device on the display lists where the processor does
// the most work per pixel: wide blurs, a shadow, a blur under a clip and a luminosity layer,
// a conic gradient, colour filters. Each list is drawn at 1024 x 1024; every round draws it
// once on each side, in alternating order, and times the process CPU (a software device's
// threads count as well). Printed per list: the median ms of each side and min / median /
// max of the ratio CPU renderer / device. Then the blur alone: a 1024 x 1024 colour layer
// blurred at sigmas from narrow to wide, process CPU ms per blur (min / median / max).
// Then a reduced layer drawn back up (cpu/LinearResample): colour and alpha layers of
// 448 and 128 pixels a side drawn onto 1024 x 1024, process CPU ms per drawing.
// Optional arguments: rounds, then the side, then a word: only the lists whose names hold
// it, and nothing alone, or "alone": only the blur alone (for a profiler), or "resample":
// only the drawing back up.

#include "cpu/Context.h"
#include "cpu/LinearResample.h"
#include "displaylist/Contents.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "render/gpu/DisplayListGPU.h"
#include "shaders/VulkanFunctions.h"

#include "ShapeRecording.h"
#include "interleaved_ratio.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXFill.h>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXPath.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using Recording = qxtest::ShapeRecording;

// Recordings span 64 units; the side given maps them onto the whole picture, and a radius
// in pixels of the 1024 picture becomes units by this.
constexpr double units_per_pixel = 64.0 / 1024;

GXPath star_path() {
    GXMutablePath p;
    for (int k = 0; k <= 5; ++k) {
        const double angle = -M_PI / 2 + (k % 5) * 4 * M_PI / 5;
        const GXPoint point(32 + 28 * std::cos(angle), 33 + 28 * std::sin(angle));
        if (k == 0) p.moveTo(point);
        else p.lineTo(point);
    }
    p.closeSubpath();
    return p.copy();
}

const QXColor stops[3] = {QXColorMake(0.9f, 0.2f, 0.1f, 1), QXColorMake(0.2f, 0.8f, 0.3f, 1),
                          QXColorMake(0.1f, 0.2f, 0.9f, 1)};

// A pale backdrop, then two shapes drawn through the state once the filters are added.
void filtered_shapes(Recording& r, const std::function<void(QXDrawingStateRef)>& add_filters) {
    r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
    add_filters(r.state);
    r.draw(r.state, r.ellipse({{12, 10}, {30, 28}}), r.color(0.9f, 0.3f, 0.1f));
    r.draw(r.state, r.rect({{30, 28}, {22, 24}}), r.color(0.1f, 0.5f, 0.9f, 0.7f));
}

void blur_by(QXDrawingStateRef s, double pixels) {
    QXDrawingStateAddBlurFilter(s, pixels * units_per_pixel, GXRect::null(), 0);
}

struct Case {
    const char* name;
    std::function<void(Recording&)> record;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"layer blurred at radius 42",
         [](Recording& r) { filtered_shapes(r, [](QXDrawingStateRef s) { blur_by(s, 42); }); }},
        {"clipped layer blurred at radius 150",
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.ellipse({{8, 8}, {48, 40}}), 0);
             filtered_shapes(r, [](QXDrawingStateRef s) { blur_by(s, 150); });
         }},
        {"shadow style",
         [](Recording& r) {
             filtered_shapes(r, [](QXDrawingStateRef s) {
                 QXDrawingStateAddShadowStyle(s, 24 * units_per_pixel, GXSize(3, -2),
                                              QXColorMake(0.1f, 0.1f, 0.3f, 0.6f), 0, 0);
             });
         }},
        {"blur, luminosity layer, star clip",
         [](Recording& r) {
             QXDrawingStateClipShape(r.state, r.path(star_path(), false), 0);
             for (int k = 0; k < 4; ++k)
                 r.draw(r.state, r.rect({{0, 16.0 * k}, {64, 16}}),
                        r.color(0.2f + 0.2f * float(k), 0.9f - 0.2f * float(k), 0.5f));
             QXDrawingStateRef group = QXDrawingStateBeginLayer(r.state, 0);
             r.draw(group, r.ellipse({{12, 10}, {30, 28}}), r.color(0.9f, 0.3f, 0.1f));
             r.draw(group, r.rect({{30, 28}, {22, 24}}), r.color(0.1f, 0.5f, 0.9f, 0.7f));
             blur_by(r.state, 42);
             QXDrawingStateDrawLayer(r.state, group, 0.8f, 15);
         }},
        {"conic gradient in a rounded rectangle",
         [](Recording& r) {
             QXFillRef fill = r.fill();
             const double locations[3] = {0, 0.4, 1};
             QXFillSetConicGradient(fill, GXPoint(30, 34), 0.5, 3, stops, 1, locations, 0);
             r.draw(r.state, r.rect({{4, 6}, {56, 50}}, 6), fill);
         }},
        // Over a gradient, which cannot take the filters into its colours as a plain colour
        // would: the filters are drawn as a layer's pixels.
        {"hue and saturation filters",
         [](Recording& r) {
             r.draw(r.state, r.rect({{0, 0}, {64, 64}}), r.color(0.95f, 0.9f, 0.8f));
             QXDrawingStateAddHueRotationFilter(r.state, 1.2, 0);
             QXDrawingStateAddSaturationFilter(r.state, 0.3f, 0);
             QXFillRef fill = r.fill();
             QXFillSetAxialGradient(fill, GXPoint(4, 4), GXPoint(60, 60), 3, stops, 1, nullptr, 0);
             r.draw(r.state, r.ellipse({{2, 2}, {60, 60}}), fill);
         }},
    };
    return all;
}

// Reduced layers drawn back up onto 1024 x 1024 pixels, as the processor draws a layer
// rasterised for a wide blur: every round draws each once.
int resample_layers(int rounds) {
    std::printf("\nreduced layer drawn back up to 1024 x 1024, process CPU ms per drawing (min / median / max)\n");
    struct Layer {
        const char* name;
        std::unique_ptr<::GXContext> from, to;
        unsigned channels;
    };
    std::vector<Layer> layers;
    for (const uint32_t side : {448u, 128u})
        for (const unsigned channels : {4u, 1u}) {
            auto make = [channels](uint32_t n) {
                return channels == 1 ? ::GXContext::makeAlphaBitmap(n, n)
                                     : ::GXContext::makeBitmap(n, n, GXColorSpace::sRGB());
            };
            Layer layer{side == 448 ? (channels == 4 ? "colour 448" : "alpha 448")
                                    : (channels == 4 ? "colour 128" : "alpha 128"),
                        make(side), make(1024), channels};
            if (!layer.from || !layer.to) return 1;
            layer.from->setFillColor(GXColor(GXColorSpace::sRGB(), {0.9, 0.3, 0.1, 0.8}));
            layer.from->fillEllipseInRect(GXRect(side * 0.1, side * 0.15, side * 0.7, side * 0.6));
            layers.push_back(std::move(layer));
        }
    std::vector<std::vector<double>> ms(layers.size());
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < layers.size(); ++k)
            ms[k].push_back(1e3 * bench::timed(
                                      [&] {
                                          QX::draw_resampled_linearly(*layers[k].from, *layers[k].to,
                                                                      GXRect(0.5, 0.25, 1023, 1023),
                                                                      layers[k].channels);
                                      },
                                      1));
    for (size_t k = 0; k < layers.size(); ++k) {
        std::sort(ms[k].begin(), ms[k].end());
        std::printf("%-12s %8.2f / %8.2f / %8.2f\n", layers[k].name, ms[k].front(), bench::medianOf(ms[k]),
                    ms[k].back());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 5;
    const uint32_t side = argc > 2 && std::atoi(argv[2]) > 0 ? uint32_t(std::atoi(argv[2])) : 1024;
    const char* only = argc > 3 ? argv[3] : nullptr;
    const bool blur_alone = only && std::strcmp(only, "alone") == 0;
    const bool resample_alone = only && std::strcmp(only, "resample") == 0;
    if (resample_alone) return resample_layers(rounds);
    QX::Vulkan::Device* device = QX::Vulkan::shared_device_with_shaders();
    if (!device) {
        std::printf("no Vulkan device: %s\n", QX::Vulkan::Device::unavailable_reason().c_str());
        return 0;
    }
    std::printf("%ux%u, %d rounds, device %s; process CPU ms per frame\n", side, side, rounds, device->name().c_str());
    std::printf("%-40s %10s %10s   %s\n", "list", "CPU", "device", "ratio CPU/device min / median / max");
    const QX::GPURender::FrameRequest request{side, side, float(side) / 64};
    for (const Case& c : cases()) {
        if (blur_alone || (only && !std::strstr(c.name, only))) continue;
        Recording r(true);
        c.record(r);
        r.finish();
        const QX::DisplayList::Contents& contents = r.contents();
        bool fell_back = false;
        auto on_device = [&](int repeat) {
            return bench::timed(
                [&] {
                    if (!QX::GPURender::render(device, contents, request).on_gpu) fell_back = true;
                },
                repeat);
        };
        auto on_cpu = [&](int repeat) {
            return bench::timed([&] { QX::GPURender::render_on_cpu(contents, request, {}); }, repeat);
        };
        const bench::RatioSpread spread = bench::compareMeasurements(on_cpu, on_device, {.rounds = rounds});
        std::printf("%-40s %10.1f %10.1f   %.2f / %.2f / %.2f%s\n", c.name, spread.oursMedian * 1e3,
                    spread.theirsMedian * 1e3, spread.min, spread.median, spread.max,
                    fell_back ? "  (the device fell back to the CPU)" : "");
    }
    if (only && !blur_alone) return 0;
    std::printf("\nblur of a 1024 x 1024 colour layer, process CPU ms per blur (min / median / max)\n");
    std::unique_ptr<::GXContext> layer = ::GXContext::makeBitmap(1024, 1024, GXColorSpace::sRGB());
    if (!layer) return 1;
    layer->setFillColor(GXColor(GXColorSpace::sRGB(), {0.9, 0.3, 0.1, 1}));
    layer->fillEllipseInRect(GXRect(200, 150, 500, 450));
    layer->setFillColor(GXColor(GXColorSpace::sRGB(), {0.1, 0.5, 0.9, 0.7}));
    layer->fillRect(GXRect(480, 450, 350, 380));
    QX::GXContext context(*layer, QX::ColorSpace(0x11), 1);
    // 5.19: the widest blur the processor still convolves at the full resolution; 5.25 and
    // 6 the narrowest it reduces by 2, 8 by 3. Every round blurs at each sigma once, so that
    // the machine's load weighs on all of them alike.
    const float sigmas[] = {0.5f, 2.0f, 5.19f, 5.25f, 6.0f, 8.0f, 12.0f, 24.0f, 42.0f, 150.0f, 600.0f};
    std::vector<std::vector<double>> ms(std::size(sigmas));
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < std::size(sigmas); ++k)
            ms[k].push_back(1e3 * bench::timed([&] { context.apply_blur(sigmas[k], 0); }, 1));
    for (size_t k = 0; k < std::size(sigmas); ++k) {
        std::sort(ms[k].begin(), ms[k].end());
        std::printf("sigma %-6g %8.1f / %8.1f / %8.1f\n", sigmas[k], ms[k].front(), bench::medianOf(ms[k]),
                    ms[k].back());
    }
    return blur_alone ? 0 : resample_layers(rounds);
}
