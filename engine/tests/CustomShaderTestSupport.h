#pragma once

// What the custom-shader tests share: argument values, closures of the system library and
// a recording pass of 100 x 100 pixels in sRGB.

#include "gpu/Recording.h"
#include "shaders/CustomShader.h"

#include <GXGraphics/GXContext.h>
#include <gtest/gtest.h>

#include <cstdint>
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

inline QX::CustomShader::Value float1(float x) { return shader_value({x}); }
inline QX::CustomShader::Value float2(float x, float y) {
    return shader_value({x, y}, QX::CustomShader::float2_value_type);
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

// Checks a 64-pixel bitmap holding the distance gradient of a disc in (12, 12, 40, 40):
// nothing outside it; inside, red carries the coverage, green the x direction to the rim
// (0.5 + 0.5 n.x) and blue the y direction (0.5 - 0.5 n.y, rows counted downwards).
inline void expect_distance_gradient_of_disc(::GXContext& bitmap) {
    const uint8_t* data = bitmap.data();
    const size_t stride = bitmap.bytesPerRow();
    // Memory is B, G, R, A by row from the top.
    const auto pixel = [&](int x, int row) { return data + size_t(row) * stride + size_t(x) * 4; };
    for (const auto& [x, row] : {std::pair{2, 2}, std::pair{60, 60}}) {
        const uint8_t* p = pixel(x, row);
        EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << row;
    }
    const uint8_t* centre = pixel(32, 32);
    EXPECT_EQ(centre[2], 255);
    EXPECT_EQ(centre[3], 255);
    EXPECT_NEAR(centre[1], 128, 3);
    EXPECT_NEAR(centre[0], 128, 3);
    struct Probe {
        int x, row;
        int green, blue;
    };
    for (const Probe probe :
         {Probe{14, 32, 255, 128}, Probe{49, 32, 0, 128}, Probe{32, 14, 128, 0}, Probe{32, 49, 128, 255}}) {
        const uint8_t* p = pixel(probe.x, probe.row);
        EXPECT_EQ(p[3], 255) << probe.x << "," << probe.row;
        EXPECT_NEAR(p[1], probe.green, 40) << probe.x << "," << probe.row;
        EXPECT_NEAR(p[0], probe.blue, 40) << probe.x << "," << probe.row;
    }
}

} // namespace qxtest
