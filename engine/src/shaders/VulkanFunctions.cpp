/*
 * Builds the fragment program that paints with a custom function, from its library's text plus the
 * device's definitions and a closing main, and compiles it on the caller's thread or on one shared
 * queue. Both routes look the function up and make its text through paint_program first, so only
 * the compile itself moves to the queue. The same text makers are handed to the device as
 * callbacks, which shared_device_with_shaders installs once per process.
 */
#include "shaders/VulkanFunctions.h"

#include "base/BackgroundQueue.h"
#include "gpu/vulkan/Programs.h"
#include "shaders/CompiledFunction.h"
#include "shaders/VulkanPipelines.h"

#include <mutex>

namespace QX::Vulkan {

std::optional<std::string> custom_function_text(Function& function, ShaderError* failure) {
    if (!function.library) return std::nullopt;
    std::optional<std::string> text = function.load_source(*function.library, failure);
    if (!text) return std::nullopt;
    // The custom resources sit in the device's one set, from the argument block's binding
    // on; the definitions go right after the version line, which must stay first.
    const size_t first_line = text->find('\n') + 1;
    text->insert(first_line, "#define QX_CUSTOM_SET 0\n#define QX_CUSTOM_BINDING " +
                                 std::to_string(DescriptorBinding::custom_args) + "\n");
    return text;
}

// Other kinds return before load_source is called and leave failure untouched, so a caller that
// wants a message for them must fill it in beforehand, as paint_program does.
std::optional<std::string> custom_paint_fragment(Function& function, ShaderError* failure) {
    if (function.info().kind != CustomShader::Type::color) return std::nullopt;
    std::optional<std::string> text = custom_function_text(function, failure);
    if (!text) return std::nullopt;
    // The custom globals of a paint: the map, then the alpha.
    *text += custom_function_main("custom paint", 0);
    return text;
}

namespace {

// The function's paint program, or none with the error.
std::optional<std::string> paint_program(Device& device, const CustomShader::Closure& closure, CustomShader::Type type,
                                         Function*& made, ShaderError& error) {
    made = nullptr;
    if (!closure.function) {
        error = {ShaderError::load_failed, "No function to compile."};
        return std::nullopt;
    }
    const std::string& name = closure.function->name();
    FunctionLibrary* functions = function_library(device.engine(), closure.function->library());
    made = functions ? functions->function(*closure.function, type, closure.args.data(), closure.args.size()) : nullptr;
    if (!made) {
        error = {ShaderError::load_failed, "The device cannot make function: " + name};
        return std::nullopt;
    }
    // The library's own reason when its text could not be made.
    error = {ShaderError::load_failed, "No program for function: " + name};
    return custom_paint_fragment(*made, &error);
}

// The sense is inverted: an empty result means the device compiled the program, and a value is the
// reason it did not.
std::optional<ShaderError> compile_program(Device& device, const std::string& name, const std::string& fragment) {
    DeviceError failure;
    if (device.compile(fragment, ShaderStage::fragment, name + ".frag", &failure)) return std::nullopt;
    return ShaderError{ShaderError::load_failed, failure.description};
}

} // namespace

BackgroundQueue& shader_compilation_queue() {
    static BackgroundQueue queue;
    return queue;
}

bool compile_shader(Device& device, const CustomShader::Closure& closure, CustomShader::Type type, ShaderError* error) {
    ShaderError failure;
    Function* made = nullptr;
    const std::optional<std::string> fragment = paint_program(device, closure, type, made, failure);
    // made is set whenever there is a fragment, so its name is read only on that branch; without
    // one, failure already holds the reason.
    std::optional<ShaderError> compiled = fragment ? compile_program(device, made->info().name, *fragment) : failure;
    if (compiled && error) *error = *compiled;
    return !compiled;
}

void compile_shader_async(Device& device, const CustomShader::Closure& closure, CustomShader::Type type,
                          std::function<void(std::optional<ShaderError>)> handler) {
    ShaderError failure;
    Function* made = nullptr;
    std::optional<std::string> fragment = paint_program(device, closure, type, made, failure);
    const std::string name = made ? made->info().name : std::string();
    // The task owns copies of the name, text and error, so neither the closure nor made is touched
    // once this call returns. The device is captured by reference, with the hold kept beside it
    // for as long as the task exists. A failed lookup is posted too, so the handler hears of it in
    // the same way as of a compile error.
    shader_compilation_queue().post([&device, hold = device.hold_for_queued_work(), name,
                                     fragment = std::move(fragment), failure, handler = std::move(handler)] {
        std::optional<ShaderError> result = fragment ? compile_program(device, name, *fragment) : failure;
        if (handler) handler(std::move(result));
    });
}

void enable_source_functions(Device& device) {
    device.engine().compiles_source = true;
    device.engine().compiles_spirv = true;
    device.set_function_source({
        [](const Function& function) {
            // Functions of different libraries and kinds are different programs.
            const uint64_t library = function.library ? function.library->id() : 0;
            // Library id from bit 32, function id from bit 3, kind in the lowest three: library 2,
            // function 5 and kind 1 give (2 << 32) | 41. The parts stay apart only while the kind
            // is below 8 and the function id below 2^29.
            return (library << 32) | (uint64_t(function.id()) << 3) | uint64_t(function.info().kind);
        },
        [](const Function& function) { return custom_paint_fragment(const_cast<Function&>(function)); },
        [](const Function& function) { return custom_function_text(const_cast<Function&>(function)); },
        // A library given as SPIR-V data is its module; the device checks it before use.
        [](const Function& function) -> std::optional<SpirvFragment> {
            if (!function.library || function.library->kind() != CustomShader::Library::data) return std::nullopt;
            return SpirvFragment{function.library->source(),
                                 function.ready_name().empty() ? function.info().name : function.ready_name()};
        },
    });
}

Device* shared_device_with_shaders() {
    static std::once_flag once;
    Device* device = Device::shared();
    // The flag is spent only when there is a device, so a call that finds none leaves the setup
    // for a later one. Callers racing on the first use wait in call_once until both steps are
    // finished.
    if (device)
        std::call_once(once, [device] {
            enable_source_functions(*device);
            use_pipeline_descriptions(*device);
        });
    return device;
}

} // namespace QX::Vulkan
