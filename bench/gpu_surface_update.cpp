// A surface of the sample icon kept on the Vulkan device, 1024 pixels a side: an update after
// a change of a small area (64 by 64 pixels, drawn straight into the surface's texture)
// against one after a change of everything, interleaved round by round. Process CPU time
// (which counts a software GPU's threads too), min / median / max of the ratio. Optional
// argument: rounds.

#include "QXDeviceAccess.h"
#include "QXSurfaceState.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "render/gpu/DisplayListGPU.h"

#include "SampleIconShapes.h"
#include "interleaved_ratio.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXSurface.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const bench::Comparison settings = bench::comparisonFromArguments(argc, argv);
    QXDevice* device = QXDevice::sharedDevice(0);
    if (!device || !QXDeviceAccess::vulkan(*device)) {
        std::printf("no Vulkan device: %s\n", QX::Vulkan::Device::unavailable_reason().c_str());
        return 0;
    }
    QXDisplayListContentsRef icon = qxtest::record_sample_icon();
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXDrawingStateDrawDisplayList(QXDisplayListGetState(list), icon);
    QXSurface surface;
    surface.setSize({1024, 1024});
    surface.setDisplayList(list);
    if (!surface.updateUsingDevice(device)) {
        std::printf("the surface could not be drawn on the GPU\n");
        return 1;
    }
    const auto update = [&](GXRect changed) {
        surface.invalidateInRect(changed);
        if (!surface.updateUsingDevice(device)) {
            std::printf("an update failed\n");
            std::exit(1);
        }
    };
    const uint64_t before = surface.state().texture_drawn_pixels;
    update(GXRect{480, 480, 64, 64});
    std::printf("pixels drawn into the texture by a small update: %llu, uploaded in all: %llu\n",
                static_cast<unsigned long long>(surface.state().texture_drawn_pixels - before),
                static_cast<unsigned long long>(surface.state().uploaded_pixels));
    const bench::RatioSpread spread = bench::compare(
        [&] {
            update(GXRect{480, 480, 64, 64});
        },
        [&] {
            update(GXRect{0, 0, 1024, 1024});
        },
        settings);
    bench::printSpread("64x64 area / whole picture", spread);
    QXDisplayListRelease(list);
    QXDisplayListContentsRelease(icon);
    return 0;
}
