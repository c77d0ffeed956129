#pragma once

// The values a program's variant branches on. A specialised program has them as GLSL
// constants, which the compiler folds; the generic program of a family declares the same
// names as reads of the draw's variant words (the push constants after the pass's), so one
// pipeline draws every state of the family and each draw pushes its own values.

#include "gpu/Frame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace QX::Vulkan {

// One byte a value, in the order the program declares them.
using VariantValues = std::array<uint8_t, 16>;

// A state drawn by its family's generic program: the state that keys the family's generic
// pipeline, and the values the state's draws push for the program to read.
struct GenericVariant {
    RenderState family = 0;
    VariantValues values{};
    // How many values the program reads; with none the family's program is the state's own
    // text, and there is nothing to build for the state alone.
    uint8_t count = 0;
};

class VariantConstants {
public:
    // generic: the names become reads of the variant words, and the values are kept.
    explicit VariantConstants(bool generic = false) : generic_(generic) {}

    // "const bool name = value;" or the read of the next byte as a bool.
    std::string flag(const char* name, bool value);
    // "const uint name = valueu;" or the read of the next byte; a generic value must fit a
    // byte, and at most 16 values fit the words (fits() tells).
    std::string number(const char* name, uint32_t value);

    bool generic() const { return generic_; }
    bool fits() const { return fits_; }
    size_t count() const { return next_; }
    const VariantValues& values() const { return values_; }

private:
    bool generic_;
    bool fits_ = true;
    size_t next_ = 0;
    VariantValues values_{};

    std::string read_of_next(uint32_t value);
};

} // namespace QX::Vulkan
