#pragma once

// The platform colour-space objects the engine shares: the twelve gray, sRGB and Display P3
// spaces (plain, extended, linear), made once and never released, and the BT.2100 HLG and
// PQ spaces; and the engine colour space a platform space stands for.

#include "color/ColorSpace.h"

#include <GXGraphics/GXColorSpace.h>

#include <optional>
#include <string_view>

namespace QX {

const GXColorSpace& srgb_colorspace();
const GXColorSpace& extended_srgb_colorspace();
const GXColorSpace& linear_srgb_colorspace();
const GXColorSpace& extended_linear_srgb_colorspace();
const GXColorSpace& display_p3_colorspace();
const GXColorSpace& extended_display_p3_colorspace();
const GXColorSpace& extended_linear_display_p3_colorspace();
const GXColorSpace& linear_display_p3_colorspace();
const GXColorSpace& gray_colorspace();
const GXColorSpace& extended_gray_colorspace();
const GXColorSpace& linear_gray_colorspace();
const GXColorSpace& extended_linear_gray_colorspace();
const GXColorSpace& bt2100_pq_colorspace();
const GXColorSpace& bt2100_hlg_colorspace();

// The names the engine's own platform spaces carry (the others use GXColorSpaceName's).
namespace SharedColorSpaceName {
inline constexpr std::string_view linearSRGB = "Linear sRGB";
inline constexpr std::string_view extendedDisplayP3 = "Extended Display P3";
inline constexpr std::string_view linearDisplayP3 = "Linear Display P3";
inline constexpr std::string_view extendedLinearDisplayP3 = "Extended Linear Display P3";
inline constexpr std::string_view gray = "sRGB Gray";
inline constexpr std::string_view extendedGray = "Extended sRGB Gray";
inline constexpr std::string_view extendedLinearGray = "Extended Linear Gray";
inline constexpr std::string_view bt2100PQ = "ITU-R BT.2100 PQ";
inline constexpr std::string_view bt2100HLG = "ITU-R BT.2100 HLG";
} // namespace SharedColorSpaceName

// The platform space of an engine space, none where the list has none.
const GXColorSpace* gx_color_space(ColorSpace space, bool extended);
std::optional<ColorSpace> color_space_from_gx_name(std::optional<std::string_view> name);
std::optional<ColorSpace> color_space_from_gx(const GXColorSpace* space);

} // namespace QX
