#pragma once

// The GLSL modules of the Vulkan device's programs: each constant is the text of the file of
// this folder of its name (name.glsl), byte for byte, built into the library by
// cmake/EmbedGlsl.cmake. A module is declared here by hand, so that its users name it; the
// build refuses a file without its declaration, and a declaration without its file does
// not link.

#include <string_view>

namespace QX::Vulkan::Glsl {

// The prelude and the modules several programs share.
extern const std::string_view prelude;
extern const std::string_view curve_encodings;
extern const std::string_view color_conversion;
extern const std::string_view oklab_to_linear;
extern const std::string_view gradients;
extern const std::string_view paint_outputs;
extern const std::string_view blend_modes;
extern const std::string_view blend_plus_lighter;
extern const std::string_view blend_plus_darker;

// Path coverage.
extern const std::string_view path_prelude;
extern const std::string_view path_edges_vertex;
extern const std::string_view path_interior_vertex;
extern const std::string_view path_interior_fragment;
extern const std::string_view path_exterior_vertex;
extern const std::string_view path_exterior_fragment;
extern const std::string_view path_distance_vertex;
extern const std::string_view path_distance_fragment;

// Primitives.
extern const std::string_view primitive_vertex;
extern const std::string_view primitive_coverage;
extern const std::string_view primitive_paint;

// Paints over planes and the path's coverage.
extern const std::string_view plane_vertex;
extern const std::string_view coverage_paint;
extern const std::string_view coverage_paint_main;
extern const std::string_view coverage_output;
extern const std::string_view color_paint;
extern const std::string_view gradient_paint;
extern const std::string_view image_paint;
extern const std::string_view mesh_triangles_vertex;
extern const std::string_view mesh_paint;
extern const std::string_view color_copy;
extern const std::string_view oklab_copy;
extern const std::string_view spill;

// Masks.
extern const std::string_view mask_vertex;
extern const std::string_view mask_fragment;
extern const std::string_view mask_accumulate;
extern const std::string_view mask_coverage;
extern const std::string_view mask_color;

// Strokes.
extern const std::string_view stroke_prelude;
extern const std::string_view stroke_end_kinds;
extern const std::string_view stroke_lines_vertex;
extern const std::string_view stroke_lines_fragment;
extern const std::string_view stroke_joins_vertex;
extern const std::string_view stroke_joins_fragment;
extern const std::string_view stroke_particles_vertex;
extern const std::string_view stroke_particles_fragment;

// Alpha effects.
extern const std::string_view alpha_effect_vertex;
extern const std::string_view alpha_threshold;
extern const std::string_view alpha_effect_common;
extern const std::string_view gradient_map;
extern const std::string_view glass_common;
extern const std::string_view glass_highlight;
extern const std::string_view glass_displacement;

// Custom functions.
extern const std::string_view custom_effect_vertex;
extern const std::string_view custom_main;
extern const std::string_view custom_filter_main;
extern const std::string_view stitching_prelude;
extern const std::string_view system_functions;

// Filters and the texture cache's copy.
extern const std::string_view filter_prelude;
extern const std::string_view filter_quad_vertex;
extern const std::string_view variable_blur;
extern const std::string_view blur_opaque_result;
extern const std::string_view layer_upsample;
extern const std::string_view distance_common;
extern const std::string_view distance_prepare;
extern const std::string_view distance_seed;
extern const std::string_view distance_jump;
extern const std::string_view distance_value;
extern const std::string_view distance_normalise;
extern const std::string_view distance_to_values;
extern const std::string_view distance_final;
extern const std::string_view color_filter_common;
extern const std::string_view color_filter_luminance;
extern const std::string_view color_filter_curves;
extern const std::string_view color_filter_matrix;
extern const std::string_view texture_color_copy;

} // namespace QX::Vulkan::Glsl
