#pragma once

// Pipelines made ahead of the first frame that needs them: the built-in programs, blending
// over what is there, for the colour target a GPU frame of a pixel format is drawn into.

#include "color/PixelFormat.h"
#include "gpu/vulkan/VulkanDevice.h"

#include <cstddef>
#include <functional>

namespace QX::Vulkan {

// The colour target the GPU draws frames of the pixel format in: half floats for formats
// deeper than eight bits a channel, else four 8-bit channels; VK_FORMAT_UNDEFINED for a
// number that names no format.
VkFormat preload_target_format(PixelFormat format);

// Makes the pipelines of the filter passes (and the passes that draw a layer back up and
// copy cached images) over the layers of frames drawn into the colour target, here and now;
// how many it made.
size_t preload_filter_programs(Device& device, VkFormat color_target);

// Makes those pipelines on the process's shader-compilation queue, for passes of the colour
// target alone and, with_coverage, also for passes with a coverage target, then the
// programs of the filter passes over such frames' layers. done (optional) runs on that
// queue afterwards with how many pipelines the device's store made (the filter programs are
// not counted there). Nothing is made for a format without a target, and done gets 0.
void preload_color_format(Device& device, PixelFormat format, bool with_coverage,
                          std::function<void(size_t made)> done = {});

} // namespace QX::Vulkan
