#pragma once

// Public enumerations of the engine's interface to the engine's own, and back. Every
// converter is total: values out of range map to a fixed fallback.

#include "base/BlendMode.h"
#include "base/Sampling.h"

#include <GXGraphics/GXPath.h>
#include <Vantrel/QXColor.h>
#include <Vantrel/QXPath.h>

#include <cstdint>
#include <optional>

namespace QX {

enum class LineCap : uint8_t {
    round,
    square,
    butt,
    outwards_triangle,
    inwards_triangle,
    forwards_triangle,
    backwards_triangle,
};
enum class LineJoin : uint8_t { miter, round, bevel };
enum class ClipMode : uint8_t { normal, inverse };

using ColorSpaceByte = uint8_t;
using ColorDepthValue = uint8_t;

namespace CustomShader {
enum class Type : uint8_t;
}

} // namespace QX

// Public numbering (the engine's interface); the public headers declare the rest.
using QXBlendMode = int32_t;
using QXAlphaBlendMode = int32_t;
using QXClipMode = int32_t;
using QXDisplayListProfile = int32_t;
using QXInterpolationMode = int32_t;
using QXShaderType = uint32_t;

// The public modes a drawing has unless it says otherwise (normal and screen); stored
// forms leave them out.
inline constexpr QXBlendMode default_blend_public = 0;
inline constexpr QXAlphaBlendMode default_alpha_blend_public = 0;
inline constexpr QXClipMode default_clip_public = 0;
inline constexpr QXInterpolationMode default_interpolation_public = 1; // linear

QX::BlendMode qx_blend_mode(QXBlendMode mode);
QXBlendMode qx_blend_mode(QX::BlendMode mode);
QX::BlendMode qx_alpha_blend_mode(QXAlphaBlendMode mode);
QXAlphaBlendMode qx_alpha_blend_mode(QX::BlendMode mode);
bool qx_profile_supports_porter_duff_blending(QXDisplayListProfile profile);

QX::ClipMode qx_clip_mode(QXClipMode mode);
QX::LineCap qx_line_cap(QXLineCap cap);
QXLineCap qx_line_cap(QX::LineCap cap);
GXLineCap gx_line_cap(QX::LineCap cap);
QX::LineJoin qx_line_join(QXLineJoin join);

QX::InterpolationMode qx_interpolation_mode(QXInterpolationMode mode);
QXInterpolationMode qx_interpolation_mode(QX::InterpolationMode mode);

std::optional<QX::ColorSpaceByte> qx_color_space(QXColorSpace space);
QXColorSpace qx_color_space(std::optional<QX::ColorSpaceByte> space);
std::optional<QX::ColorDepthValue> qx_color_component(QXColorComponent component);

std::optional<QX::CustomShader::Type> qx_shader_type(QXShaderType type);
QXShaderType qx_shader_type(std::optional<QX::CustomShader::Type> type);
