#pragma once

// What the custom-shader tests share: argument values, closures of the system library and
// a recording pass of 100 x 100 pixels in sRGB.

#include "gpu/Recording.h"
#include "shaders/CustomShader.h"

#include <initializer_list>
#include <vector>

namespace qxtest {

// A value of the float kinds (the components' count over the kind's) or of colours.
inline QX::CustomShader::Value shader_value(std::initializer_list<float> components,
                                            uint8_t kind = QX::CustomShader::float_value_type) {
    QX::CustomShader::Value value;
    const std::vector<float> v(components);
    value.set_bytes(kind, v.size() / (kind == QX::CustomShader::color_value ? 4 : kind), v.data());
    return value;
}

inline QX::CustomShader::Closure system_closure(const char* name, std::vector<QX::CustomShader::Value> values) {
    QX::CustomShader::Closure closure;
    closure.function = QX::CustomShader::Library::system_library().intern_function(name);
    for (const auto& v : values) closure.args.push_back(v);
    return closure;
}

struct ShaderPass {
    QX::Device device;
    QX::RecordingFrame frame{device, 0, 4096};
    QX::RecordingPass pass{frame};
    ShaderPass() {
        pass.bounds = QX::Bounds(0, 0, 100, 100);
        pass.device_scale[0] = pass.device_scale[1] = 2.0f / 100;
        pass.color_space = QX::srgb_space;
    }
};

} // namespace qxtest
