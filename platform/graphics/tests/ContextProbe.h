#pragma once

// Pixel probes for context tests: read one pixel of an RGBA bitmap context in
// the context's own y-up coordinates, premultiplied, as fractions of 1.

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>

// Kept in a namespace of their own so no other test's helpers can clash with them.
namespace context_probe {

struct Pixel {
    double r = 0, g = 0, b = 0, a = 0;
};

// The plain colours the context tests draw with.
inline const Pixel red{1, 0, 0, 1};
inline const Pixel blue{0, 0, 1, 1};
inline const Pixel clear{0, 0, 0, 0};

inline std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

// The pixel whose square spans (x, y)...(x + 1, y + 1) in y-up coordinates.
inline Pixel probe(GXContext& context, int x, int y) {
    EXPECT_TRUE(x >= 0 && y >= 0 && size_t(x) < context.width() && size_t(y) < context.height())
        << "probe outside the bitmap at " << x << ", " << y;
    if (x < 0 || y < 0 || size_t(x) >= context.width() || size_t(y) >= context.height()) return {-1, -1, -1, -1};
    const uint8_t* data = context.data();
    const size_t row = context.height() - 1 - static_cast<size_t>(y);
    uint32_t word;
    std::memcpy(&word, data + row * context.bytesPerRow() + static_cast<size_t>(x) * 4, 4);
    return {((word >> 16) & 0xFF) / 255.0, ((word >> 8) & 0xFF) / 255.0, (word & 0xFF) / 255.0, (word >> 24) / 255.0};
}

inline ::testing::AssertionResult near(const Pixel& actual, const Pixel& expected, double tolerance = 2.5 / 255) {
    if (std::fabs(actual.r - expected.r) <= tolerance && std::fabs(actual.g - expected.g) <= tolerance &&
        std::fabs(actual.b - expected.b) <= tolerance && std::fabs(actual.a - expected.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << actual << " expected " << expected;
}

// How many bytes of two colour bitmap contexts of one size differ by more than `levels`.
inline size_t bytesDifferingBeyond(GXContext& a, GXContext& b, int levels) {
    size_t count = 0;
    for (size_t y = 0; y < a.height(); ++y)
        for (size_t x = 0; x < a.width() * 4; ++x) {
            const int d = int(a.data()[y * a.bytesPerRow() + x]) - int(b.data()[y * b.bytesPerRow() + x]);
            if (d > levels || -d > levels) ++count;
        }
    return count;
}

inline std::unique_ptr<GXContext> makeSRGBContext(size_t width, size_t height) {
    auto context = GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
    EXPECT_TRUE(context);
    return context;
}

} // namespace context_probe

using namespace context_probe;
