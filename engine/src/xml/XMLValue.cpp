/*
 * Turns typed attribute values into the text that elements print. Each to_string appends to the
 * caller's string without clearing it, and leaves XML escaping to the element printer. Numbers go
 * through append_number and colours through append_color, so the flags for rounding, hexadecimal
 * output and untagged linear colours are applied in one place. Enumerations are looked up in name
 * tables whose order is their numbering. Composite values such as strokes, gradients and shaders
 * are written piece by piece with these same helpers.
 */
#include "xml/XMLValue.h"

#include "color/EnumConverters.h"
#include "color/FillColor.h"
#include "path/Callbacks.h"
#include "path/Encoding.h"
#include "path/Mapper.h"
#include "stroke/StrokeGeometry.h"
#include "xml/XMLDocument.h"

#include <Vantrel/QXStroke.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace QX::XML {

namespace {

// Indexed by the mode's number, 0 to 27, so a name's position matters: inserting one in the middle
// renames every mode after it.
const char* const blend_names[] = {"normal",      "multiply",   "screen",      "overlay",     "darken",     "lighten",
                                   "color-dodge", "color-burn", "soft-light",  "hard-light",  "difference", "exclusion",
                                   "hue",         "saturation", "color",       "luminosity",  "clear",      "copy",
                                   "source-in",   "source-out", "source-atop", "dest-over",   "dest-in",    "dest-out",
                                   "dest-atop",   "xor",        "plus-darker", "plus-lighter"};
// Entry i belongs to mode 1000 + i: 1000 is linear-dodge and 1019 is sdf-minimum-inverse.
const char* const extended_blend_names[] = {"linear-dodge",
                                            "linear-burn",
                                            "linear-light",
                                            "pin-light",
                                            "subtract",
                                            "divide",
                                            "maximum",
                                            "add",
                                            "subtract-source",
                                            "subtract-dest",
                                            "darken-source",
                                            "lighten-source",
                                            "minimum",
                                            "minimum-inverse",
                                            "plus-lighter-ignore-alpha",
                                            "plus-darker-ignore-alpha",
                                            "subtract-source-ignore-alpha",
                                            "sdf-maximum",
                                            "sdf-minimum",
                                            "sdf-minimum-inverse"};
const char* const alpha_blend_names[] = {"normal", "copy", "additive", "maximum"};
const char* const clip_mode_names[] = {"normal", "inverse"};
const char* const interpolation_names[] = {
    "none",        "linear",          "linear-mipmap",   "cubic",        "cubic-mipmap",
    "low-quality", "medium-quality",  "high-quality",    "linear-level", "cubic-level",
    "quadratic",   "quadratic-level", "quadratic-mipmap"};
const char* const cap_names[] = {
    "round", "square", "butt", "outwards-triangle", "inwards-triangle", "forwards-triangle", "backwards-triangle"};
const char* const join_names[] = {"miter", "round", "bevel"};
// Positions are colour space numbers. The linear entries at 2, 4, 8 and 17 must agree with
// public_color_space_is_linear.
const char* const color_space_names[] = {"device",
                                         "srgb",
                                         "linear-srgb",
                                         "display-p3",
                                         "linear-display-p3",
                                         "rec709",
                                         "rec2020",
                                         "rec2020-srgb-gamma",
                                         "rec2020-linear",
                                         "rec2100-pq",
                                         "rec2100-hlg",
                                         "display-p3-rec709",
                                         "adobe-rgb",
                                         "romm-rgb",
                                         "dci-p3",
                                         "core-media-rec709",
                                         "gray",
                                         "linear-gray"};
const char* const stroke_type_names[] = {"lines", "particles"};
template <size_t N>
void append_name(std::string& out, const char* const (&names)[N], int64_t value) {
    // A negative or too large value adds nothing, so the attribute prints as an empty string. The
    // bound comes from the array type and follows the table when a name is added.
    if (value >= 0 && static_cast<uint64_t>(value) < N) out += names[value];
}

// Round half away from zero of x × 32, then × 1/32.
double rounded(double value) { return std::round(value * 32) * (1.0 / 32); }

void append_number(std::string& out, double value, uint32_t flags) {
    // Rounding comes before the choice of format, so it affects hexadecimal output too. For
    // example 0.3 × 32 = 9.6 becomes 10, and 10 / 32 = 0.3125.
    if (flags & print_round) value = rounded(value);
    char buffer[64];
    if (flags & print_hexadecimal) {
        // Hexadecimal floating point keeps every bit of the double, where the general format below
        // keeps six significant digits.
        std::snprintf(buffer, sizeof buffer, "%a", value);
        out += buffer;
        return;
    }
    // "%g" as the C locale prints it, whatever the process's locale.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

void append_numbers(std::string& out, const double* values, size_t count, uint32_t flags, const char* separator) {
    for (size_t i = 0; i < count; ++i) {
        if (i) out += separator;
        append_number(out, values[i], flags);
    }
}

// Linear to the sRGB curve, keeping the sign.
float encode_srgb(float x) {
    // The curve is applied to the magnitude because a negative base with a fractional exponent
    // would give NaN. Components outside 0 to 1 are allowed: 0.5 gives about 0.735 and -0.5 about
    // -0.735.
    const float m = std::fabs(x);
    const float e = m <= 0.0031308f ? 12.92f * m : 1.055f * std::pow(m, 0.41667f) - 0.055f;
    return std::copysign(e, x);
}

void append_color(std::string& out, std::array<float, 4> c, QXColorSpace space, uint32_t flags) {
    // Space 2 is linear sRGB; space 0 is untagged and is treated as linear if the flag, which
    // Element::print derives from the nearest tagged element, says so. Other spaces print their
    // components as stored. Alpha is not encoded.
    if (space == 2 || (space == 0 && (flags & print_untagged_linear)))
        for (int i = 0; i < 3; ++i) c[i] = encode_srgb(c[i]);
    // Rounds after encoding, so the printed components are the ones that fall on multiples of
    // 1/32.
    if (flags & print_round)
        for (float& v : c) v = static_cast<float>(rounded(v));
    // Drops the rounding flag, since the components have been rounded already.
    const uint32_t number_flags = flags & print_hexadecimal;
    // Tested after rounding: an alpha of 0.99 rounds to 1 and the colour then prints as rgb( with
    // three components.
    const bool opaque = c[3] == 1;
    out += opaque ? "rgb(" : "rgba(";
    for (int i = 0; i < (opaque ? 3 : 4); ++i) {
        if (i) out += ", ";
        append_number(out, c[i], number_flags);
    }
    out += ')';
}

} // namespace

// These are linear-srgb, linear-display-p3, rec2020-linear and linear-gray in color_space_names.
bool public_color_space_is_linear(QXColorSpace space) { return space == 2 || space == 4 || space == 8 || space == 17; }

std::string format_number(double value, uint32_t flags) {
    std::string out;
    append_number(out, value, flags);
    return out;
}

namespace Value {

void Bool::to_string(std::string& out, uint32_t) const { out += value ? "true" : "false"; }
void Int::to_string(std::string& out, uint32_t) const { out += std::to_string(value); }
void Float::to_string(std::string& out, uint32_t flags) const { append_number(out, value, flags); }
void ConstantString::to_string(std::string& out, uint32_t) const {
    // A null string prints as an empty value.
    if (value) out += value;
}
// The # prefix marks a drawing state's number and the @ prefix below a display list's, so the two
// kinds of reference cannot be confused in the text.
void StateID::to_string(std::string& out, uint32_t) const { out += "#" + std::to_string(value); }
void DisplayListID::to_string(std::string& out, uint32_t) const { out += "@" + std::to_string(value); }

void Angle::to_string(std::string& out, uint32_t flags) const {
    // Stored in radians, printed in degrees: π/2 gives "90 deg". Rounding applies to the degrees,
    // so the step is 1/32 of a degree, and the flag is then dropped because the work is done.
    double degrees = value * (180 / M_PI);
    if (flags & print_round) degrees = rounded(degrees);
    append_number(out, degrees, flags & print_hexadecimal);
    out += " deg";
}

// Two separate ranges are named, 0 to 27 and 1000 to 1019; 1004, for instance, is subtract. Unlike
// the enumerations that use append_name, a number outside them prints as "unknown".
void BlendMode::to_string(std::string& out, uint32_t) const {
    if (value >= 0 && value < static_cast<int32_t>(std::size(blend_names))) out += blend_names[value];
    else if (value >= 1000 && value < 1000 + static_cast<int32_t>(std::size(extended_blend_names)))
        out += extended_blend_names[value - 1000];
    else out += "unknown";
}
void AlphaBlendMode::to_string(std::string& out, uint32_t) const { append_name(out, alpha_blend_names, value); }
void ClipMode::to_string(std::string& out, uint32_t) const { append_name(out, clip_mode_names, value); }
void InterpolationMode::to_string(std::string& out, uint32_t) const { append_name(out, interpolation_names, value); }
void LineCap::to_string(std::string& out, uint32_t) const { append_name(out, cap_names, value); }
void LineJoin::to_string(std::string& out, uint32_t) const { append_name(out, join_names, value); }
void ColorSpace::to_string(std::string& out, uint32_t) const { append_name(out, color_space_names, value); }
void StrokeType::to_string(std::string& out, uint32_t) const { append_name(out, stroke_type_names, value); }

void Numbers::to_string(std::string& out, uint32_t flags) const {
    append_numbers(out, values.data(), values.size(), flags, " ");
}

void IntArray::to_string(std::string& out, uint32_t) const {
    for (size_t i = 0; i < values.size(); ++i) out += (i ? " " : "") + std::to_string(values[i]);
}

// Picks the shortest form that describes the matrix, testing from the simplest. The comparisons
// are exact, so a matrix that is off by a rounding error falls through to the full form.
void Transform::to_string(std::string& out, uint32_t flags) const {
    const auto [a, b, c, d, tx, ty] = m;
    auto form = [&](const char* name, std::initializer_list<double> numbers) {
        out += name;
        out += '(';
        const char* separator = "";
        for (double v : numbers) {
            out += separator;
            append_number(out, v, flags);
            separator = ", ";
        }
        out += ')';
    };
    // The identity also lands here and prints as translate(0, 0).
    if (a == 1 && b == 0 && c == 0 && d == 1) {
        form("translate", {tx, ty});
    } else if (tx == 0 && ty == 0 && b == 0 && c == 0) {
        // Equal factors print once: a = d = 2 gives scale(2), while 2 and 3 give scale(2, 3). A
        // half turn with b and c exactly 0 is also caught here, as scale(-1).
        if (a == d) form("scale", {a});
        else form("scale", {a, d});
    } else if (tx == 0 && ty == 0 && a == d && b == -c && std::fabs(std::asin(b) - std::acos(a)) < 0.0001) {
        form("rotate", {std::acos(a)});
    } else {
        // "matrix(a, b; c, d; tx, ty)"
        out += "matrix(";
        const double values[6] = {a, b, c, d, tx, ty};
        for (int i = 0; i < 6; ++i) {
            if (i) out += i % 2 ? ", " : "; ";
            append_number(out, values[i], flags);
        }
        out += ')';
    }
}

Color::Color(const Fill::Color& color)
    : rgba{float(color.r), float(color.g), float(color.b), float(color.a)},
      space(color.space ? qx_color_space(std::optional<ColorSpaceByte>(color.space->value)) : 0) {}

void Color::to_string(std::string& out, uint32_t flags) const { append_color(out, rgba, space, flags); }

void ColorMatrix::to_string(std::string& out, uint32_t flags) const {
    for (int row = 0; row < 4; ++row) {
        if (row) out += "; ";
        for (int column = 0; column < 5; ++column) {
            if (column) out += ' ';
            // Stored row by row, five values to a row: row 2, column 3 is m[13].
            float v = m[row * 5 + column];
            // Rounded here and narrowed back to float, with the rounding flag then masked off, as
            // append_color does.
            if (flags & print_round) v = static_cast<float>(rounded(v));
            append_number(out, v, flags & print_hexadecimal);
        }
    }
}

// All the colours share one space, so each is encoded or left as stored by the same rule.
void ColorArray::to_string(std::string& out, uint32_t flags) const {
    for (size_t i = 0; i < colors.size(); ++i) {
        if (i) out += ' ';
        append_color(out, colors[i], space, flags);
    }
}

// Keeps the path that call_retain returns, and the destructor releases that same path, so the two
// calls must stay paired.
Path::Path(QXPath path) : path(QX::Path::call_retain(path)) {}
Path::~Path() { QX::Path::call_release(path); }
void Path::to_string(std::string& out, uint32_t flags) const { QXPathXMLDescription(path, out, flags); }

void Image::to_string(std::string& out, uint32_t) const {
    // The longest text is 80 characters, with three 20-digit numbers and the alpha mark, so it
    // fits together with its terminator.
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "placeholder(%llu, %llu, %llu%s)", (unsigned long long)identifier,
                  (unsigned long long)width, (unsigned long long)height, has_alpha ? ", 1" : "");
    out += buffer;
}

void Font::to_string(std::string& out, uint32_t) const {
    // The platform names fonts by their file: the file path identifies the face.
    out += font.filePath();
}

void GlyphArray::to_string(std::string& out, uint32_t) const {
    // Glyphs print by number: the font library here gives no glyph names.
    for (size_t i = 0; i < glyphs.size(); ++i) out += (i ? " " : "") + std::to_string(glyphs[i]);
}

// Flattens the stroke into two lists, one of element kinds and one of all their arguments in
// order. The callback captures nothing, so the object reaches it through the info pointer. Each
// call appends, so a stroke delivered in several batches ends up in the same lists.
Stroke::Stroke(const QXStroke& stroke) {
    stroke.applyFunction(
        [](uint64_t count, const QXStrokeElement* elements, const float* args, void* info) {
            auto& self = *static_cast<Stroke*>(info);
            for (uint64_t i = 0; i < count; ++i) {
                // The arguments carry no lengths of their own: the kind alone tells how many
                // belong to an element. to_string asks the same function, and that keeps the two
                // lists in step.
                const uint8_t n = QX::Stroke::argument_count(elements[i]);
                self.kinds.push_back(elements[i]);
                self.arguments.insert(self.arguments.end(), args, args + n);
                args += n;
            }
        },
        this);
}

void Stroke::to_string(std::string& out, uint32_t flags) const {
    // Built apart from out so that the separator test sees this stroke's text alone, not what the
    // caller had already written.
    std::string text;
    size_t a = 0;
    for (uint8_t kind : kinds) {
        const uint8_t n = QX::Stroke::argument_count(kind);
        const char letter = QX::Stroke::element_letter(kind);
        // Operands come before the letter: a kind with two arguments, 1 and 2, prints "1 2 " and
        // then its letter. A kind whose letter is zero is left out of the text.
        if (letter) {
            if (!text.empty()) text += ' ';
            for (uint8_t i = 0; i < n; ++i) {
                append_number(text, arguments[a + i], flags);
                text += ' ';
            }
            text += letter;
        }
        // Also done for a kind that was not printed; otherwise the next element would read its
        // arguments.
        a += n;
    }
    out += text;
}

void Gradient::to_string(std::string& out, uint32_t flags) const {
    static const char* const prefixes[] = {"", "[linear] ", "[non-linear] ", "[perceptual] "};
    // There are four prefixes, so the masked value has to stay below 4.
    out += prefixes[(gradient_flags >> interpolation_shift) & interpolation_mask];
    const uint32_t transition = (gradient_flags >> transition_shift) & transition_mask;
    for (size_t i = 0; i < stops.size(); ++i) {
        if (i) out += ' ';
        const Stop& stop = stops[i];
        if (gradient_flags & shows_locations) {
            append_number(out, stop.location, flags);
            out += ": ";
        }
        // Stops are passed as untagged with the linear flag cleared, so their components are not
        // put through the sRGB curve whatever space the surrounding element has.
        append_color(out, stop.rgba, 0, flags & ~print_untagged_linear);
        // A transition describes the span to the following stop, so the last stop has none.
        if (i + 1 == stops.size()) continue;
        if (transition == cubic_bezier_transition) {
            out += " cubic-bezier(";
            for (int k = 0; k < 4; ++k) {
                if (k) out += ", ";
                // Control values are stored in units of 1/255: 51 prints as 0.2.
                append_number(out, stop.control[k] / 255.0, flags);
            }
            out += ')';
        } else if (transition == midpoint_transition) {
            out += " midpoint(";
            // The midpoint is stored as a fraction of the span but printed as a location: between
            // stops at 0.2 and 0.6, a fraction of 0.25 prints 0.3.
            append_number(out, stop.location + (stops[i + 1].location - stop.location) * stop.midpoint, flags);
            out += ')';
        }
    }
}

void Shader::to_string(std::string& out, uint32_t flags) const {
    // Without a function name nothing is printed, not even the arguments.
    if (function.empty()) return;
    out += function;
    out += '(';
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i) out += ", ";
        const Argument& argument = arguments[i];
        if (argument.flags & Argument::marked) {
            out += '*';
            // The count mark is written only after the star; on its own that flag has no effect.
            if (argument.flags & Argument::marked_with_count) out += '#';
        }
        if (argument.type >= Argument::float_values && argument.type <= Argument::float4_values) {
            // The type's number doubles as the count of components, so the float types must be
            // numbered by their width, starting above zero, or this loop would not advance.
            const size_t n = argument.type;
            // Components are parted by spaces and vectors by semicolons: 1, 2, 3, 4 as pairs print
            // "1 2; 3 4". An incomplete last vector is dropped, so seven floats in threes print
            // two vectors.
            for (size_t e = 0; e + n <= argument.floats.size(); e += n) {
                if (e) out += "; ";
                for (size_t k = 0; k < n; ++k) {
                    if (k) out += ' ';
                    append_number(out, argument.floats[e + k], flags);
                }
            }
        } else if (argument.type == Argument::color_values) {
            for (size_t c = 0; c < argument.colors.size(); ++c) {
                if (c) out += ' ';
                append_color(out, argument.colors[c], argument.color_space, flags);
            }
        } else if (argument.type == Argument::bounds_value) {
            out += "bounds()";
        } else if ((argument.type == Argument::image_value || argument.type == Argument::mipmapped_image_value) &&
                   argument.image) {
            out += argument.type == Argument::image_value ? "image(" : "mipmapped-image(";
            argument.image->to_string(out, flags);
            out += ')';
        } else if (argument.type == Argument::int_values) {
            for (size_t k = 0; k < argument.integers.size(); ++k) {
                if (k) out += "; ";
                out += std::to_string(argument.integers[k]);
            }
        }
    }
    out += ')';
}

void UUID::to_string(std::string& out, uint32_t flags) const {
    // Every identifier prints as the same word under this flag, so redacted output cannot tell two
    // of them apart.
    if (flags & print_redact_identifiers) {
        out += "redacted";
        return;
    }
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 grouping. Each byte prints
        // its high digit first, so 0x3f becomes 3f.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
}

} // namespace Value
} // namespace QX::XML

// A fill colour's attributes in an element: the colour value and its content headroom.
void QX::Fill::Color::attributes(XML::Element& element) const {
    element.set("color", std::make_shared<XML::Value::Color>(*this));
    // A headroom of zero is left out, so a missing attribute means zero. The test is made on the
    // float value.
    if (float(headroom) != 0) element.set_float("headroom", float(headroom));
}
