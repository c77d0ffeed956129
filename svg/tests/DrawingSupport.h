#pragma once

// Drawing a document into a small bitmap and reading its pixels back.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <GXGraphics/GXContext.h>

#include "Scalvex/SCXDraw.h"
#include "TestSupport.h"

namespace scalvex::test {

using RGBA = std::array<int, 4>; // straight 0...255

struct Canvas {
    size_t width = 0;
    size_t height = 0;
    std::vector<uint8_t> rgba; // premultiplied, rows top first

    // Straight colour of the pixel whose top-left corner is (x, y), y down.
    RGBA at(size_t x, size_t y) const {
        const uint8_t* p = rgba.data() + (y * width + x) * 4;
        int a = p[3];
        if (a == 0) return {0, 0, 0, 0};
        return {p[0] * 255 / a, p[1] * 255 / a, p[2] * 255 / a, a};
    }
    int alpha(size_t x, size_t y) const { return rgba[(y * width + x) * 4 + 3]; }
};

inline Canvas draw(const DKRef<SCXDocumentRef>& document, size_t width, size_t height) {
    std::unique_ptr<GXContext> context = GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
    GXContextDrawSVGDocument(context.get(), document.get());
    return Canvas{width, height, context->makeImage().premultipliedRGBA8()};
}

inline Canvas draw(const std::string& text, size_t width = 100, size_t height = 100,
                   DKDictionaryRef options = nullptr) {
    DKRef<SCXDocumentRef> document = readDocument(text, options);
    EXPECT_TRUE(document.get()) << text;
    return draw(document, width, height);
}

inline void expectNear(const RGBA& actual, const RGBA& expected, int tolerance = 3) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c;
}

inline const RGBA kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kBlack{0, 0, 0, 255},
    kClear{0, 0, 0, 0};

// The process locale for the span of a test; the one before is put back.
class LocaleOverride {
public:
    explicit LocaleOverride(const char* value) {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(name);
        }
        setenv("LC_ALL", value, 1);
    }
    ~LocaleOverride() {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
            else unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

} // namespace scalvex::test
