#pragma once

// A custom function as a device has made it usable: its parameter list (where each
// closure value lands in the argument block, which texture slot each image takes, where
// the layer records go), the shading-language text a device compiles for it, and the
// device's cache of such functions per library. Only a device that compiles shading
// language makes functions of source libraries; every device makes the system library's.

#include "base/Vector.h"
#include "shaders/CustomShader.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace QX {

class Device;
class RenderFrame;

class Function {
public:
    // One parameter word: type (bits 0-5), by reference (6), with count (7), offset in
    // 32-bit words (8-31).
    struct Param {
        enum Type : uint8_t {
            void_type = 0,
            int_type = 1,
            half4_type = 2,
            layer_type = 3,
            texture_type = 4,
            float_type = 5,
            float2_type = 6,
            float3_type = 7,
            float4_type = 8,
        };
        uint32_t word = 0;

        uint8_t type() const { return word & 63; }
        bool by_reference() const { return word & 64; }
        bool with_count() const { return word & 128; }
        uint32_t offset_words() const { return word >> 8; }
        std::string description() const;
        static uint32_t size(uint8_t type);
    };

    struct Info {
        std::string name;
        CustomShader::Type kind = CustomShader::Type::color;
        vector<Param, 8> params;
        uint32_t block_size = 0;
        int32_t texture_slots[3] = {-1, -1, -1};
        uint32_t layer_offsets[2] = {0, 0}; // in 32-bit words

        // Lays out the parameters for the values; false (with the error) when they do not fit.
        bool make_params(const CustomShader::Value* values, size_t count, ShaderError* error);
        // The slot 0-2 holding the parameter, else -1.
        int texture_index(uint32_t param) const;
        // Leading slots in use (0-3).
        uint32_t texture_count() const;
    };

    // ready_name: the function of a library built for the engine's calling convention
    // (name_v1), which takes custom_fn's own inputs; empty for a function to stitch.
    Function(uint32_t id, uint8_t system_kind, Info info, std::string ready_name = {})
        : id_(id), system_kind_(system_kind), info_(std::move(info)), ready_name_(std::move(ready_name)) {}

    uint32_t id() const { return id_; }
    uint8_t system_kind() const { return system_kind_; }
    const Info& info() const { return info_; }
    const std::string& ready_name() const { return ready_name_; }
    // The shading-language text of custom_fn for the library's function, which a device
    // compiles with its pipeline's fragment program: the ready function where the library
    // defines it, else the function stitched with the helpers. Made at first success;
    // none, with the error given to the library's handlers (and to failure when given),
    // when it cannot be made (and tried again at the next call).
    std::optional<std::string> load_source(CustomShader::Library& library, ShaderError* failure = nullptr);
    // The frame that used the function last, for cache pruning.
    uint32_t last_frame = 0, last_tick = 0;
    // The library the function was made from, which its closures keep alive while frames
    // draw with it.
    CustomShader::Library* library = nullptr;

private:
    uint32_t id_;
    uint8_t system_kind_;
    Info info_;
    std::string ready_name_;
    std::mutex lock_;
    std::optional<std::string> source_;
};

// One device's compiled functions of one custom library, keyed by (function id, kind).
class FunctionLibrary {
public:
    explicit FunctionLibrary(const CustomShader::Library& library);

    // The compiled function, made at first request; none for a function the device cannot
    // make or whose values do not lay out (the error goes to the library's handlers).
    Function* function(const CustomShader::Function& function, CustomShader::Type type,
                       const CustomShader::Value* values, size_t count);

    uint32_t library_id() const { return library_id_; }
    uint32_t last_frame = 0, last_tick = 0;

private:
    uint32_t library_id_;
    bool system_;
    // The functions are ready ones named name_v1: the system library's, and those of a
    // library built for the engine's calling convention.
    bool versioned_names_;
    // Frames on several threads ask for functions of one device's library.
    std::mutex lock_;
    std::unordered_map<uint32_t, std::unique_ptr<Function>> cache_;
};

// The device's compiled functions of a custom library, made at first request; none for a
// library the device cannot compile. The device keeps them until the library goes.
FunctionLibrary* function_library(Device& device, const CustomShader::Library& library);
// What can be checked of compiling the closure's function for the kind without a device:
// that it can be made (its values lay out) and, for a library of source text, that its
// text can be made (within the library's bounds, stitched). False with the error otherwise.
bool check_function(const CustomShader::Closure& closure, CustomShader::Type type, ShaderError* error);
// Registers the function with the frame (RenderFrame::add_function), marked as used at the
// frame's tick; its index in the frame's list.
uint32_t use_function(RenderFrame& frame, Function& function);

} // namespace QX
