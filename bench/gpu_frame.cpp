// The sample icon's frame time on the Vulkan device beside the CPU renderer's: the icon is
// recorded once through the 2-D context, then each round draws one frame on the GPU and
// one on the CPU, in alternating order, and reads the pixels back. Wall time and process
// CPU time (which counts a software GPU's threads too) per frame, min / median / max, and
// the ratio GPU / CPU of each round. Optional arguments: rounds, then the picture's side.

#include "displaylist/Contents.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "render/gpu/DisplayListGPU.h"
#include "shaders/VulkanFunctions.h"

#include "SampleIconShapes.h"
#include "interleaved_ratio.h"

#include <Vantrel/QXDisplayList.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Sample {
    double wall = 0, cpu = 0;
};

template <typename Body>
Sample measure(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = bench::cpuSeconds();
    body();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), bench::cpuSeconds() - cpu};
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 21;
    const uint32_t side = argc > 2 && std::atoi(argv[2]) > 0 ? uint32_t(std::atoi(argv[2])) : 256;
    QX::Vulkan::Device* device = QX::Vulkan::shared_device_with_shaders();
    if (!device) {
        std::printf("no Vulkan device: %s\n", QX::Vulkan::Device::unavailable_reason().c_str());
        return 0;
    }
    QXDisplayListContentsRef recorded = qxtest::record_sample_icon();
    const auto& contents = *reinterpret_cast<const QX::DisplayList::Contents*>(recorded);
    const QX::GPURender::FrameRequest request{side, side, float(side) / 1024};

    auto gpu_frame = [&] {
        const QX::GPURender::FrameResult result = QX::GPURender::render(device, contents, request);
        if (!result.on_gpu) {
            std::printf("the GPU frame fell back to the CPU: %s\n", result.fallback_reason.c_str());
            std::exit(1);
        }
    };
    auto cpu_frame = [&] { QX::GPURender::render_on_cpu(contents, request, {}); };
    // Warm-up: pipelines compiled, pools and caches filled.
    for (int i = 0; i < 3; ++i) {
        gpu_frame();
        cpu_frame();
    }
    std::vector<double> gpu_wall, cpu_wall, gpu_cpu, cpu_cpu, wall_ratio;
    for (int round = 0; round < rounds; ++round) {
        Sample g, c;
        if (round % 2 == 0) {
            g = measure(gpu_frame);
            c = measure(cpu_frame);
        } else {
            c = measure(cpu_frame);
            g = measure(gpu_frame);
        }
        gpu_wall.push_back(g.wall * 1e3);
        cpu_wall.push_back(c.wall * 1e3);
        gpu_cpu.push_back(g.cpu * 1e3);
        cpu_cpu.push_back(c.cpu * 1e3);
        wall_ratio.push_back(g.wall / c.wall);
    }
    std::printf("sample icon %ux%u, %d rounds, device %s (ms per frame)\n", side, side, rounds, device->name().c_str());
    bench::printValues("GPU wall", gpu_wall);
    bench::printValues("CPU renderer wall", cpu_wall);
    bench::printValues("GPU process CPU", gpu_cpu);
    bench::printValues("CPU renderer CPU", cpu_cpu);
    bench::printValues("ratio GPU/CPU (wall)", wall_ratio);
    QXDisplayListContentsRelease(recorded);
    return 0;
}
