#pragma once

// The desktop's colour object, without Qt: a fixed graphics colour, or one of
// the desktop's dynamic colours, which take their components from the
// appearance they are drawn in. The dynamic ones are the system colours, named
// as the desktop's catalog names them ("systemRedColor"), and the interface
// toolkit's standard hues ("red"). It lives beside GXColor so that code below
// the desktop layer (the model) can make, compare and resolve desktop colours;
// DKInterface meets Qt's colours with the resolved graphics colour.

#include <GXGraphics/GXGraphicsExport.h>

#include <GXGraphics/GXColor.h>

#include <cstdint>
#include <optional>
#include <string_view>

// The desktop's two standard appearances.
enum class DKAppearance { light, dark };

class GX_GRAPHICS_EXPORT DKColor {
public:
    // The same colour in every appearance.
    explicit DKColor(const GXColor& color) : fixed_(color) {}

    // The system colour of a catalog name; none for a name the desktop does not offer.
    static std::optional<DKColor> systemColor(std::string_view catalogName);
    // The toolkit's standard hue of a name; none for a name it does not define.
    static std::optional<DKColor> standardHue(std::string_view name);

    // The concrete colour in the appearance: a fixed colour is itself, a system
    // colour is an sRGB colour, and a standard hue an extended-range sRGB one,
    // the range the toolkit resolves its colours in.
    GXColor resolved(DKAppearance appearance) const;

    bool isDynamic() const { return !fixed_; }

    // Fixed colours are equal when their graphics colours are; a dynamic colour
    // equals only the same dynamic colour, never a fixed one, whatever its
    // components: the standard red and the system red draw alike yet stay two.
    friend bool operator==(const DKColor& a, const DKColor& b);

private:
    enum class Family : std::uint8_t { system, standardHue };
    DKColor(Family family, std::uint8_t index) : family_(family), index_(index) {}

    std::optional<GXColor> fixed_;
    Family family_ = Family::system;
    // The row of the desktop's palette.
    std::uint8_t index_ = 0;
};
