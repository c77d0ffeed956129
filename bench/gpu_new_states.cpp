// The first frame of states a device has not drawn before: with the generic pipelines
// (made ahead by preloading the colour format, as a process does for the formats it draws)
// against every state's own pipeline built where it is drawn (QX_UBER_SHADER 0). Two
// frames: fill states alone (a frame of the path coverage program they are painted through
// drawn ahead), and a display list mixing the families (primitives, paths, strokes, glyph
// masks, a layer) drawn by the GPU renderer. Each measurement opens a device of its own, so
// that no state is one it drew; opening and preloading are not in the frame's time (the
// preload's CPU time is told apart, with the filter programs' that preloading the format adds;
// the scenes draw no filter); the frame is, from its recording to its pixels. The compiled
// programs are kept on disk for both sides alike (a warm process): what differs is the
// pipelines made in the frame. Rounds alternate the order of the two sides; min / median /
// max of the CPU time (every thread counted, the software GPU's too), of the wall time and
// of the ratios generic / own. Optional argument: rounds.

#include "gpu/vulkan/VulkanDevice.h"
#include "shaders/PipelinePreload.h"
#include "shaders/VulkanPipelines.h"

#include "MixedStateScene.h"
#include "NewFillStates.h"
#include "interleaved_ratio.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Timing {
    double cpu = 0, wall = 0;
    // Preloading the format (the generic side only): its CPU time and the pipelines it held.
    double preload_cpu = 0;
    size_t preloaded = 0;
    double filter_preload_cpu = 0;
    size_t filters_preloaded = 0;
};

enum class Scene { fills, mixed };

// One first frame of the scene on a new device at the level; none when it could not be drawn.
std::optional<Timing> first_frame(Scene scene, int uber_level) {
    std::string reason;
    std::unique_ptr<QX::Vulkan::Device> device = QX::Vulkan::Device::make(reason);
    if (!device) {
        std::fprintf(stderr, "no Vulkan device: %s\n", reason.c_str());
        return std::nullopt;
    }
    QX::Vulkan::use_pipeline_descriptions(*device);
    device->set_uber_level(uber_level);
    auto target = QX::Vulkan::Target::make(*device, qxtest::fill_state_columns * qxtest::fill_state_tile,
                                           qxtest::fill_state_rows * qxtest::fill_state_tile, QX::ColorSpace(0x11));
    if (!target) return std::nullopt;
    Timing timing;
    if (uber_level != QX::Vulkan::UberLevel::none) {
        const double start = bench::cpuSeconds();
        timing.preloaded = device->preload_uber_shader(target->image().vk_format());
        timing.preload_cpu = bench::cpuSeconds() - start;
        const double filters = bench::cpuSeconds();
        timing.filters_preloaded = QX::Vulkan::preload_filter_programs(*device, target->image().vk_format());
        timing.filter_preload_cpu = bench::cpuSeconds() - filters;
    }
    qxtest::ShapeRecording recording;
    if (scene == Scene::fills) {
        if (!qxtest::warm_path_coverage(*device, *target)) return std::nullopt;
    } else {
        qxtest::record_mixed_states(recording);
        recording.finish();
    }
    const double cpu = bench::cpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    const bool drawn =
        scene == Scene::fills
            ? !qxtest::draw_fill_states(*device, *target).empty()
            : QX::GPURender::render(device.get(), recording.contents(), qxtest::mixed_states_request).on_gpu;
    timing.cpu = bench::cpuSeconds() - cpu;
    timing.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    if (!drawn || !device->reports().empty()) {
        std::fprintf(stderr, "the frame failed\n");
        return std::nullopt;
    }
    return timing;
}

// Rounds of the scene's first frame both ways, alternating which goes first; false when a
// frame failed.
bool measure(Scene scene, int rounds, const char* title) {
    // Warm-up: both sides' programs compiled once and kept.
    if (!first_frame(scene, QX::Vulkan::UberLevel::standard) || !first_frame(scene, QX::Vulkan::UberLevel::none))
        return false;
    std::vector<double> generic_cpu, own_cpu, generic_wall, own_wall, cpu_ratio, wall_ratio, preload_cpu,
        filter_preload_cpu;
    size_t preloaded = 0, filters_preloaded = 0;
    for (int round = 0; round < rounds; ++round) {
        std::optional<Timing> generic, own;
        if (round % 2 == 0) {
            generic = first_frame(scene, QX::Vulkan::UberLevel::standard);
            own = first_frame(scene, QX::Vulkan::UberLevel::none);
        } else {
            own = first_frame(scene, QX::Vulkan::UberLevel::none);
            generic = first_frame(scene, QX::Vulkan::UberLevel::standard);
        }
        if (!generic || !own) return false;
        generic_cpu.push_back(generic->cpu * 1e3);
        preload_cpu.push_back(generic->preload_cpu * 1e3);
        preloaded = generic->preloaded;
        filter_preload_cpu.push_back(generic->filter_preload_cpu * 1e3);
        filters_preloaded = generic->filters_preloaded;
        own_cpu.push_back(own->cpu * 1e3);
        generic_wall.push_back(generic->wall * 1e3);
        own_wall.push_back(own->wall * 1e3);
        cpu_ratio.push_back(generic->cpu / own->cpu);
        wall_ratio.push_back(generic->wall / own->wall);
    }
    std::printf("%s, %d rounds (ms)\n", title, rounds);
    bench::printValues("generic CPU", generic_cpu);
    bench::printValues("own pipelines CPU", own_cpu);
    bench::printValues("generic wall", generic_wall);
    bench::printValues("own pipelines wall", own_wall);
    bench::printValues("CPU ratio", cpu_ratio);
    bench::printValues("wall ratio", wall_ratio);
    std::printf("preloading (%zu generic pipelines, not in the frame):\n", preloaded);
    bench::printValues("preload CPU", preload_cpu);
    std::printf("and the filter programs (%zu pipelines):\n", filters_preloaded);
    bench::printValues("filter preload CPU", filter_preload_cpu);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 9;
    const std::string fills = "first frame of " + std::to_string(qxtest::fill_state_count()) + " new fill states";
    if (!measure(Scene::fills, rounds, fills.c_str())) return 1;
    return measure(Scene::mixed, rounds, "first frame of a display list mixing new states of every family") ? 0 : 1;
}
