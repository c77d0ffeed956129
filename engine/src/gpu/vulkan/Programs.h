#pragma once

// The GLSL text of the programs a Vulkan device draws with: the built-in library of the
// engine's draws, and the programs that call a client's custom function. The text lives in
// the modules of glsl/, built into the library (glsl/Modules.h); a program is the prelude,
// the lines of its variant's constants and switches, and its modules.

#include "gpu/vulkan/VariantConstants.h"
#include "gpu/vulkan/VulkanDevice.h"

#include <optional>
#include <string>

namespace QX::Vulkan {

// The #define line of a switch or number of a program's variant, which its modules (the
// files of glsl/) test with #if where the variant declares more or less.
std::string glsl_define(const char* name, uint32_t value);

// The declarations every program starts with: the pass constants, the descriptor set's
// buffers and textures, and readers of the parameter words.
const std::string& program_prelude();

// What follows a custom function's custom_fn (its text with the device's bindings) in a
// fragment program that calls it: the function at the position the custom globals map
// the pixel to (six words from map_word, from clip space into the function's, then the
// alpha as a half), scaled by that alpha; dithered by the noise texture (a step of an
// 8-bit target either way, kept within the alpha); times the clip mask in the coverage
// target's red; into the layer target instead of the colour target; and, for a paint in a
// pass with a coverage target, with the coverage's green (the path coverage added up) left
// at nothing as every paint leaves it; with linear, the function's colour taken from linear
// light to the sRGB curve before it is dithered. It declares what it reads; label names its
// lines in compile errors.
std::string custom_function_main(const char* label, uint32_t map_word, bool dither = false, bool clipped = false,
                                 bool layer = false, bool clears_coverage = false, bool linear = false);

// Where a paint of the state (its layer and clip bits) writes in a pass with the PassTarget
// bits, and how its main function ends (paint_outputs.glsl); where a coverage paint of the
// state's blend mode writes (coverage_output.glsl).
std::string paint_outputs_text(RenderState state, uint32_t targets);
std::string coverage_output_text(RenderState state);

// The fill globals of the colour-converting copy (Program::resolve_sample, which reads
// texture slot 0 at the pixel it writes), and the part of an image fill's that converts its
// texels (from ImageFlag::conversion_record_offset): the flags (the source's transfer type in bits
// 0-2, the destination's in bits 3-5, bit 6 with the first matrix, bit 7 with the second),
// the decoding and the encoding curves' exponent, slope and threshold, the two matrices as
// three columns each, and with bit 8 the tone curve between the matrices (the terms of
// ColorSpace::ToneMapParams, in the order of ToneTerm).
struct ColorConversionRecord {
    enum : uint32_t { destination_transfer_shift = 3, first_matrix = 64, second_matrix = 128, tone_map = 256 };
    enum ToneTerm : uint32_t {
        source_headroom,
        destination_headroom,
        knee,
        tail_intercept,
        tail_slope,
        exponent,
        denominator,
        bezier_constant,
        bezier_offset,
        start_value,
        bezier_b,
        bezier_a,
        tone_term_count
    };
    uint32_t flags = 0;
    float decode[3] = {1, 0, 0}, encode[3] = {1, 0, 0};
    float first[9] = {}, second[9] = {};
    float tone[tone_term_count] = {};
};
static_assert(sizeof(ColorConversionRecord) == 148);
// The fill bits of the copy's state word: the source holds no alpha, so its texels are
// drawn opaque whatever their fourth channel holds; with the forced-copy bit as well (a
// copy made on request, of any source) the alpha is kept as the source holds it. With the
// OKLab bit the source's colours are OKLab, premultiplied: each is brought into linear
// light (through the cube of the LMS cone responses, as the processor's conversion does)
// before the record converts it, the record's source being the linear space it lands in.
namespace CopyFill {
enum : uint32_t { no_source_alpha = 1u << 8, forced = 1u << 9, from_oklab = 1u << 10 };
}
// The record of the processor's conversion of colours in one space and headroom into
// another (ColorSpace::Conversion): tone-mapped when the source's headroom exceeds the
// destination's.
ColorConversionRecord color_conversion_record(ColorSpace from, float from_headroom, ColorSpace to, float to_headroom);

// The program of a state word drawn into a pass with the PassTarget bits (for custom
// programs, of the function the frame registered); none when this device has no program
// for it. A program without fragment text writes only the stencil.
std::optional<ProgramSource> program_source(RenderState state, const Function* function, Device& device,
                                            uint32_t targets = 0);
// The same with the custom functions' text from functions instead of a device's, which is
// all a program's text needs of one: the text of every program can be made without a GPU.
std::optional<ProgramSource> program_source(RenderState state, const Function* function,
                                            const Device::FunctionSource& functions, uint32_t targets = 0);

// The same with the values of the state's variant as the constants make them: folded into
// the text, or read from the draw's variant words (VariantConstants).
std::optional<ProgramSource> program_source(RenderState state, const Function* function,
                                            const Device::FunctionSource& functions, uint32_t targets,
                                            VariantConstants& constants);

// The family of a state and the values its draws push (see VariantConstants); none for a
// state of no family, or with a custom function.
std::optional<GenericVariant> generic_variant(RenderState state, uint32_t targets);
// The generic program of a family's state (GenericVariant::family); none when it has none.
std::optional<ProgramSource> generic_program_source(RenderState family, uint32_t targets);

} // namespace QX::Vulkan
