#pragma once

// Custom functions on the Vulkan device: the device compiles the text of a function's
// custom_fn (stitched from its library's source, or the library's ready function) behind
// the program that paints a plane with it, so libraries given as GLSL draw too.

#include "gpu/vulkan/VulkanDevice.h"

#include "shaders/CustomShader.h"

#include <functional>
#include <optional>
#include <string>

namespace QX {

class BackgroundQueue;
class Function;

namespace Vulkan {

// The text of the function's custom_fn (of any kind) with the device's bindings, which
// the programs that call it end with their own main; none when the function has no text.
std::optional<std::string> custom_function_text(Function& function, ShaderError* failure = nullptr);

// The fragment program of the custom paint for a function of the colour kind: its
// custom_fn, called with the position the pass's custom globals map each pixel to and
// scaled by their alpha. None for the other kinds, or when the function has no text.
std::optional<std::string> custom_paint_fragment(Function& function, ShaderError* failure = nullptr);

// Lets the device make the functions of source libraries and compile their programs.
void enable_source_functions(Device& device);

// Compiles the closure's function for the device ahead of drawing, as a paint of the kind
// draws it: true when its program exists afterwards; otherwise false with the error.
bool compile_shader(Device& device, const CustomShader::Closure& closure, CustomShader::Type type, ShaderError* error);
// The same on the process's one shader-compilation queue, made at first use, which
// compiles for every device in turn; the function is looked up on the calling thread, and
// the handler runs on the queue with the error (none when the program was made).
void compile_shader_async(Device& device, const CustomShader::Closure& closure, CustomShader::Type type,
                          std::function<void(std::optional<ShaderError>)> handler);

// The process's one queue for compiling programs ahead of drawing, for every device in turn.
BackgroundQueue& shader_compilation_queue();

// The process's Vulkan device (Device::shared) with source functions enabled and its
// pipelines made from the pipeline descriptions; null where there is none.
Device* shared_device_with_shaders();

} // namespace Vulkan
} // namespace QX
