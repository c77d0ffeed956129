#pragma once

// How an icon is to be shown: on which kind of platform (square plate or
// circle), in the light or dark system appearance, and in colour, tinted by one
// colour, or clear.

#include <Lumaform/LumaformExport.h>

#include <cstdint>
#include <optional>

#include <Lumaform/Icon.h>

namespace lmf {

enum class IconPlatform : std::uint8_t {
    // The square platforms: a continuous-corner rounded square.
    main,
    // The circular platform: the circle inscribed in the canvas.
    Wristal,
};

class LUMAFORM_EXPORT IconStyle {
public:
    enum class SystemAppearance : std::uint8_t { light, dark };

    class RenderingMode {
    public:
        enum class Kind : std::uint8_t { color, tinted, clear };

        static RenderingMode color() { return RenderingMode(Kind::color, std::nullopt); }
        static RenderingMode clear() { return RenderingMode(Kind::clear, std::nullopt); }
        static RenderingMode tinted(IconColor with) { return RenderingMode(Kind::tinted, std::move(with)); }

        Kind kind() const { return kind_; }
        // The tint colour of the tinted mode.
        const std::optional<IconColor>& tintColor() const { return tint_; }
        bool operator==(const RenderingMode&) const = default;

    private:
        RenderingMode(Kind kind, std::optional<IconColor> tint) : kind_(kind), tint_(std::move(tint)) {}
        Kind kind_;
        std::optional<IconColor> tint_;
    };

    IconStyle(IconPlatform platform, SystemAppearance appearance, RenderingMode renderingMode)
        : platform(platform), appearance(appearance), renderingMode(std::move(renderingMode)) {}

    IconPlatform platform;
    SystemAppearance appearance;
    RenderingMode renderingMode;

    bool operator==(const IconStyle&) const = default;
};

} // namespace lmf
