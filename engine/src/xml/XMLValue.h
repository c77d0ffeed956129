#pragma once

// The typed attribute values of the engine's XML description and their text forms. Each
// value is immutable and shared; values holding platform objects keep them alive.
//
// Print flags, passed to every to_string: bit 0 redacts identifiers, bit 1 rounds every
// number to a multiple of 1/32, bit 2 prints numbers as hexadecimal floating point, bit 31
// says colours without a colour space are linear (they print gamma-encoded).

#include <Vantrel/QXColor.h>
#include <Vantrel/QXPath.h>

#include <GXGraphics/GXFont.h>
#include <GXGraphics/GXImage.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QXStroke;

namespace QX::Fill {
struct Color;
}

namespace QX::XML {

enum PrintFlag : uint32_t {
    print_redact_identifiers = 1u << 0,
    print_round = 1u << 1,
    print_hexadecimal = 1u << 2,
    print_untagged_linear = 1u << 31,
};

// Whether a public colour space has a linear transfer ("linear-srgb" and the like).
bool public_color_space_is_linear(QXColorSpace space);

// A number as the flags print it.
std::string format_number(double value, uint32_t flags);

namespace Value {

class Base {
public:
    virtual ~Base() = default;
    virtual void to_string(std::string& out, uint32_t flags) const = 0;
};

using Ref = std::shared_ptr<const Base>;

#define QX_XML_SCALAR_VALUE(Name, Type)                                  \
    class Name final : public Base {                                     \
    public:                                                              \
        explicit Name(Type value) : value(value) {}                      \
        void to_string(std::string& out, uint32_t flags) const override; \
        Type value;                                                      \
    };
QX_XML_SCALAR_VALUE(Bool, bool)
QX_XML_SCALAR_VALUE(Int, int64_t)
QX_XML_SCALAR_VALUE(Float, double)
QX_XML_SCALAR_VALUE(ConstantString, const char*)
QX_XML_SCALAR_VALUE(StateID, uint64_t)
QX_XML_SCALAR_VALUE(DisplayListID, uint64_t)
QX_XML_SCALAR_VALUE(Angle, double)
QX_XML_SCALAR_VALUE(BlendMode, int32_t)
QX_XML_SCALAR_VALUE(AlphaBlendMode, int32_t)
QX_XML_SCALAR_VALUE(ClipMode, int32_t)
QX_XML_SCALAR_VALUE(InterpolationMode, int32_t)
QX_XML_SCALAR_VALUE(LineCap, uint8_t)
QX_XML_SCALAR_VALUE(LineJoin, uint8_t)
QX_XML_SCALAR_VALUE(ColorSpace, QXColorSpace)
QX_XML_SCALAR_VALUE(StrokeType, int32_t)
#undef QX_XML_SCALAR_VALUE

// Numbers separated by single spaces: Vec2, Vec3, Vec4 and AffineMatrix.
class Numbers final : public Base {
public:
    explicit Numbers(std::vector<double> values) : values(std::move(values)) {}
    void to_string(std::string& out, uint32_t flags) const override;
    std::vector<double> values;
};
inline std::shared_ptr<Numbers> Vec2(double x, double y) { return std::make_shared<Numbers>(std::vector{x, y}); }
inline std::shared_ptr<Numbers> Vec3(double x, double y, double z) {
    return std::make_shared<Numbers>(std::vector{x, y, z});
}
inline std::shared_ptr<Numbers> Vec4(double x, double y, double z, double w) {
    return std::make_shared<Numbers>(std::vector{x, y, z, w});
}
inline std::shared_ptr<Numbers> AffineMatrix(const std::array<double, 6>& m) {
    return std::make_shared<Numbers>(std::vector<double>(m.begin(), m.end()));
}
using FloatArray = Numbers;

class Transform final : public Base {
public:
    Transform(double a, double b, double c, double d, double tx, double ty) : m{a, b, c, d, tx, ty} {}
    void to_string(std::string& out, uint32_t flags) const override;
    std::array<double, 6> m;
};

class IntArray final : public Base {
public:
    explicit IntArray(std::vector<int64_t> values) : values(std::move(values)) {}
    void to_string(std::string& out, uint32_t flags) const override;
    std::vector<int64_t> values;
};

class Color final : public Base {
public:
    Color(std::array<float, 4> rgba, QXColorSpace space) : rgba(rgba), space(space) {}
    explicit Color(const Fill::Color& color);
    void to_string(std::string& out, uint32_t flags) const override;
    std::array<float, 4> rgba;
    QXColorSpace space;
};

class ColorMatrix final : public Base {
public:
    explicit ColorMatrix(const std::array<float, 20>& m) : m(m) {}
    void to_string(std::string& out, uint32_t flags) const override;
    std::array<float, 20> m;
};

class ColorArray final : public Base {
public:
    ColorArray(std::vector<std::array<float, 4>> colors, QXColorSpace space)
        : colors(std::move(colors)), space(space) {}
    void to_string(std::string& out, uint32_t flags) const override;
    std::vector<std::array<float, 4>> colors;
    QXColorSpace space;
};

class Path final : public Base {
public:
    explicit Path(QXPath path);
    ~Path() override;
    void to_string(std::string& out, uint32_t flags) const override;
    QXPath path;
};

// An image: the platform's (kind 0) or one of the engine's descriptions, printed as a
// placeholder naming its identifier and size.
class Image final : public Base {
public:
    Image(uint32_t kind, std::optional<GXImage> image, uint64_t identifier, uint64_t width, uint64_t height,
          bool has_alpha)
        : kind(kind), image(std::move(image)), identifier(identifier), width(width), height(height),
          has_alpha(has_alpha) {}
    void to_string(std::string& out, uint32_t flags) const override;
    uint32_t kind;
    std::optional<GXImage> image;
    uint64_t identifier, width, height;
    bool has_alpha;
};

class Font final : public Base {
public:
    explicit Font(GXFont font) : font(std::move(font)) {}
    void to_string(std::string& out, uint32_t flags) const override;
    GXFont font;
};

class GlyphArray final : public Base {
public:
    GlyphArray(std::optional<GXFont> font, std::vector<uint16_t> glyphs)
        : font(std::move(font)), glyphs(std::move(glyphs)) {}
    void to_string(std::string& out, uint32_t flags) const override;
    std::optional<GXFont> font;
    std::vector<uint16_t> glyphs;
};

// A custom stroke's elements, each as its operands and its letter.
class Stroke final : public Base {
public:
    explicit Stroke(const QXStroke& stroke);
    void to_string(std::string& out, uint32_t flags) const override;
    std::vector<uint8_t> kinds;
    std::vector<float> arguments;
};

// A gradient's stops with the gradient's flags word (interpolation in bits 6-7, stop
// locations shown when bit 16 is set, the transition between stops in bits 8-11).
class Gradient final : public Base {
public:
    struct Stop {
        float location;
        std::array<float, 4> rgba;
        std::array<uint8_t, 4> control; // cubic-bezier transition, bytes of 1/255
        float midpoint;                 // midpoint transition, fraction of the way to the next stop
    };
    static constexpr uint32_t interpolation_shift = 6, interpolation_mask = 3;
    static constexpr uint32_t transition_shift = 8, transition_mask = 15;
    static constexpr uint32_t midpoint_transition = 1, cubic_bezier_transition = 2;
    static constexpr uint32_t shows_locations = 1u << 16;
    Gradient(std::vector<Stop> stops, uint32_t flags) : stops(std::move(stops)), gradient_flags(flags) {}
    void to_string(std::string& out, uint32_t flags) const override;
    std::vector<Stop> stops;
    uint32_t gradient_flags;
};

// A custom shader call: the function's name and its arguments.
class Shader final : public Base {
public:
    struct Argument {
        // Marked "*", and with it "#" for a count.
        enum Flag : uint32_t { marked = 1, marked_with_count = 2 };
        // Vectors of one to four floats (the type is the vector's size), colours, the
        // bounds, an image, a mipmapped image, integers.
        enum Type : uint32_t {
            float_values = 1,
            float4_values = 4,
            color_values = 5,
            bounds_value = 6,
            image_value = 7,
            mipmapped_image_value = 8,
            int_values = 9,
        };
        uint32_t flags = 0;
        uint32_t type = 0;
        std::vector<float> floats;
        std::vector<int32_t> integers;
        std::vector<std::array<float, 4>> colors;
        QXColorSpace color_space = 0;
        std::shared_ptr<const Image> image;
    };
    Shader(std::string function, std::vector<Argument> arguments)
        : function(std::move(function)), arguments(std::move(arguments)) {}
    void to_string(std::string& out, uint32_t flags) const override;
    std::string function;
    std::vector<Argument> arguments;
};

class UUID final : public Base {
public:
    explicit UUID(const std::array<uint8_t, 16>& bytes) : bytes(bytes) {}
    void to_string(std::string& out, uint32_t flags) const override;
    std::array<uint8_t, 16> bytes;
};

} // namespace Value
} // namespace QX::XML
