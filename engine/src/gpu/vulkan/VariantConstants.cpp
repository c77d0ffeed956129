/*
 * Writes the GLSL declarations of a variant's values, as constants or as macros that read numbered
 * slots; the order of the calls fixes the slots.
 */
#include "gpu/vulkan/VariantConstants.h"

namespace QX::Vulkan {

std::string VariantConstants::read_of_next(uint32_t value) {
    // A seventeenth value, or one above 255, clears fits_ for good and takes no slot.
    if (next_ >= values_.size() || value > 255) {
        fits_ = false;
        return "0u";
    }
    values_[next_] = uint8_t(value);
    return "variant_value(" + std::to_string(next_++) + "u)";
}

std::string VariantConstants::flag(const char* name, bool value) {
    if (!generic_) return std::string("const bool ") + name + " = " + (value ? "true" : "false") + ";\n";
    return std::string("#define ") + name + " (" + read_of_next(value) + " != 0u)\n";
}

std::string VariantConstants::number(const char* name, uint32_t value) {
    if (!generic_) return std::string("const uint ") + name + " = " + std::to_string(value) + "u;\n";
    return std::string("#define ") + name + " " + read_of_next(value) + "\n";
}

} // namespace QX::Vulkan
