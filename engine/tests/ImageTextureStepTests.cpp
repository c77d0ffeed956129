// What an image fill hands the GPU, against values worked out by hand: the texture it asks
// the frame's caches for, the sampler its filter binds, the image globals (clip-to-image
// map, clamp bounds, tiles and nine-part terms, tint and flag bits, colour conversion
// groups) and the length of the globals the render state asks for.

#include "color/EnumConverters.h"
#include "displaylist/fills/Image.h"
#include "displaylist/fills/ImageRendering.h"
#include "gpu/Recording.h"

#include <Vantrel/QXImage.h>

#include <GXGraphics/GXColorSpace.h>

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

using namespace QX;
using Fill::ImageData;
using Shader::ImageGlobals;

namespace {

constexpr PixelFormat rgba8 = 70, rgba32_float = 125; // filtered by every device; never filtered

struct StepFixture {
    Device device;
    RecordingFrame frame{device, 0, 4096};
    RecordingPass pass{frame};
    int client_image = 0; // an object the recording caches know by address

    StepFixture() {
        pass.bounds = Bounds(0, 0, 100, 100);
        pass.device_scale[0] = pass.device_scale[1] = 2.0f / 100;
        pass.color_space = srgb_space;
        pass.headroom = 1;
    }
};

// The unit square of the image onto (10, 30, 40, 20).
ImageData placed(uint8_t kind) {
    ImageData data;
    data.matrix = ProjectionMatrix{{40, 0, 0, 0, 20, 0, 10, 30, 1}};
    data.word = uint16_t((data.word & ~0xFF) | kind);
    return data;
}

void expect_floats(const float* actual, std::initializer_list<float> expected, const char* what) {
    int i = 0;
    for (float e : expected) {
        EXPECT_NEAR(actual[i], e, 1e-5f) << what << "[" << i << "]";
        ++i;
    }
}

} // namespace

TEST(ImageTextureSteps, AffineMapAndClampBounds) {
    StepFixture f;
    const Texture texture{4, 2, rgba8, std::nullopt};
    ImageGlobals globals;
    Fill::set_image(globals, f.pass, &texture, AffineTransform(), placed(ImageData::clamped), 1);
    // Clip (cx, cy) is pixel (50 cx + 50, 50 - 50 cy); the image's unit square spans pixels
    // 10..50 and 30..50, so u = (50 cx + 40) / 40 and v = (20 - 50 cy) / 20.
    expect_floats(globals.geometry, {1.25f, 0, 0, -2.5f, 1, 1}, "map");
    expect_floats(globals.geometry + 6, {0, 0, 1, 1}, "bounds");
    // Kind 1, untinted; texels without a space onto a pass of encoded sRGB: fixed curves.
    EXPECT_EQ(globals.flags, 0x1u | 0x10u);
    // Magnified tenfold with the linear mode: linear filtering.
    EXPECT_EQ(f.pass.textures[0], (RenderPass::TextureSlot{&texture, 2}));
}

TEST(ImageTextureSteps, KindsAndTheirTerms) {
    struct Case {
        const char* name;
        uint8_t kind;
        bool projective;
        Rect rect;
        float insets[4]; // left, right, top, bottom
        uint32_t drawn_kind;
        std::vector<float> terms; // from geometry[6] (affine) or [9] (projected)
    };
    const Case cases[] = {
        {"plain", ImageData::plain, false, {0, 0, 1, 1}, {}, 0, {0, 0, 0, 0}},
        {"tiled", ImageData::tiled, false, {0.25f, 0.5f, 0.5f, 0.25f}, {}, 2, {0.25f, 0.5f, 0.5f, 0.25f}},
        // A projected kind whose matrix is affine draws clamped.
        {"projected, affine", ImageData::projected, false, {0, 0, 1, 1}, {}, 1, {0, 0, 1, 1}},
        {"projected", ImageData::projected, true, {0.125f, 0, 0.75f, 1}, {}, 4, {0.125f, 0, 0.875f, 1}},
        // Rect (0, 0, 2, 1), insets 0.25 across and 0.125 down: source middle spans 0.5 and
        // 0.75, destination middle spans 1.5 and 0.75; scale (1/3, 1), offset
        // ((2 x 0.25 - 0.25) / 1.5, (0.125 - 0.125) / 0.75).
        {"nine-part",
         ImageData::nine_part,
         false,
         {0, 0, 2, 1},
         {0.25f, 0.25f, 0.125f, 0.125f},
         5,
         {0, 0, 0.25f, 0.125f, -1, 0, 1.75f, 0.875f, 1.0f / 3, 1, 1.0f / 6, 0}},
        {"nine-part repeated",
         ImageData::nine_part_repeated,
         false,
         {0, 0, 2, 1},
         {0.25f, 0.25f, 0.125f, 0.125f},
         6,
         {0, 0, 0.25f, 0.125f, -1, 0, 1.75f, 0.875f, -0.5f, -0.75f, 2, 4.0f / 3}},
        // No source middle: stretched whatever the kind says. Rect (0, 0, 2, 2) with insets
        // of 0.5 all round: destination middle spans 1, offsets (2 x 0.5 - 0.5) / 1.
        {"nine-part repeated without a middle",
         ImageData::nine_part_repeated,
         false,
         {0, 0, 2, 2},
         {0.5f, 0.5f, 0.5f, 0.5f},
         5,
         {0, 0, 0.5f, 0.5f, -1, -1, 1.5f, 1.5f, 0, 0, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepFixture f;
        const Texture texture{4, 2, rgba8, std::nullopt};
        ImageData data = placed(c.kind);
        data.rect = c.rect;
        std::memcpy(data.insets, c.insets, sizeof data.insets);
        if (c.projective) data.matrix.m[2] = 0.001f;
        ImageGlobals globals;
        Fill::set_image(globals, f.pass, &texture, AffineTransform(), data, 1);
        EXPECT_EQ(globals.flags & ImageFlag::kind_mask, c.drawn_kind);
        const float* terms = globals.geometry + (c.drawn_kind == 4 ? 9 : 6);
        for (size_t i = 0; i < c.terms.size(); ++i) EXPECT_NEAR(terms[i], c.terms[i], 1e-5f) << "term " << i;
    }
}

TEST(ImageTextureSteps, ProjectedMapInvertsTheMatrix) {
    StepFixture f;
    const Texture texture{4, 2, rgba8, std::nullopt};
    ImageData data = placed(ImageData::projected);
    data.matrix.m[2] = 0.01f; // w = 0.01 x + 1 before the divide
    ImageGlobals globals;
    Fill::set_image(globals, f.pass, &texture, AffineTransform(), data, 1);
    // The map takes a clip point back to the image point the matrix projects there.
    const float u = 0.5f, v = 0.25f;
    const float w = data.matrix.m[2] * u + 1;
    const float px = (40 * u + 10) / w, py = (20 * v + 30) / w;
    const float cx = (px - 50) / 50, cy = (50 - py) / 50;
    const float* m = globals.geometry;
    const float X = cx * m[0] + cy * m[3] + m[6], Y = cx * m[1] + cy * m[4] + m[7], W = cx * m[2] + cy * m[5] + m[8];
    EXPECT_NEAR(X / W, u, 1e-4f);
    EXPECT_NEAR(Y / W, v, 1e-4f);
}

TEST(ImageTextureSteps, TintAndFlagBits) {
    struct Case {
        const char* name;
        Fill::Color tint;
        uint16_t flags;
        float alpha;
        uint32_t expected; // flag bits above the kind and conversion
        float tint_alpha;
    };
    const Fill::Color white{half(1.0f), half(1.0f), half(1.0f), half(1.0f)};
    const Fill::Color reddish{half(1.0f), half(0.5f), half(0.5f), half(1.0f)};
    const Case cases[] = {
        {"white", white, 0, 1, 0, 1},
        {"white at half alpha is a tint", white, 0, 0.5f, ImageFlag::tinted, 0.5f},
        {"coloured", reddish, 0, 1, ImageFlag::tinted, 1},
        {"splat alpha", reddish, ImageData::splat_alpha, 1, ImageFlag::tinted | ImageFlag::splat_alpha, 1},
        {"dither", white, ImageData::dither, 1, ImageFlag::dither, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepFixture f;
        const Texture texture{4, 2, rgba8, srgb_space};
        ImageData data = placed(ImageData::plain);
        data.tint = c.tint;
        data.word |= c.flags;
        ImageGlobals globals;
        Fill::set_image(globals, f.pass, &texture, AffineTransform(), data, c.alpha);
        EXPECT_EQ(globals.flags & ~uint32_t(0x3ff), c.expected);
        EXPECT_NEAR(float(globals.tint[3]), c.tint_alpha, 1e-3f);
    }
}

TEST(ImageTextureSteps, WithoutATextureTheInvalidOneIsBound) {
    StepFixture f;
    ImageGlobals globals;
    Fill::set_image(globals, f.pass, nullptr, AffineTransform(), placed(ImageData::tiled), 1);
    EXPECT_EQ(globals.flags, 0u);
    EXPECT_EQ(f.pass.textures[0], (RenderPass::TextureSlot{&f.device.invalid_texture(), 1}));
}

TEST(ImageTextureSteps, ConversionGroupsAndGlobalsLength) {
    struct Case {
        const char* name;
        std::optional<ColorSpace> texels;
        float tint_headroom;
        uint32_t conversion; // bits 4-9
        size_t length;
        uint32_t record_flags; // the record's groups: a matrix in bit 6, tone mapping in bit 8
    };
    const Case cases[] = {
        {"same space", srgb_space, 0, 0, 84, 0},
        // Texels without a space are drawn as they are: the record converts nothing.
        {"no space onto encoded sRGB", std::nullopt, 0, 0x10, 232, 0},
        // Transfer function 4 is a power curve.
        {"a power curve alone", ColorSpace::make(ColorSpace::srgb, 4), 0, 0x20, 232, 0},
        {"other primaries", display_p3_space, 0, 0x10 | ImageFlag::first_matrix, 232,
         Vulkan::ColorConversionRecord::first_matrix},
        // Headroom above the pass's is tone-mapped in the wide working space and back.
        {"tone-mapped", srgb_linear_space, 2,
         0x10 | ImageFlag::first_matrix | ImageFlag::second_matrix | ImageFlag::tone_map, 232,
         Vulkan::ColorConversionRecord::first_matrix | Vulkan::ColorConversionRecord::second_matrix |
             Vulkan::ColorConversionRecord::tone_map},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepFixture f;
        const Texture texture{4, 2, rgba8, c.texels};
        ImageData data = placed(ImageData::plain);
        data.tint.headroom = half(c.tint_headroom);
        ImageGlobals globals;
        Fill::set_image(globals, f.pass, &texture, AffineTransform(), data, 1);
        EXPECT_EQ(globals.flags & 0x3f0u, c.conversion);
        EXPECT_EQ(globals.conversion.flags & ~uint32_t(Vulkan::ColorConversionRecord::first_matrix - 1),
                  c.record_flags);
        // The fill's own bits of the render state are its flags word.
        const RenderState state = RenderState(globals.flags) << 18;
        EXPECT_EQ(Fill::image_globals_length(state), c.length);

        // A fill's globals: 28 bytes of its own, then the image part, copied as far as used.
        struct {
            char coverage[28];
            ImageGlobals image;
        } block{};
        block.image = globals;
        ASSERT_TRUE(Fill::set_image_globals(f.pass, &block, sizeof block, 4, state));
        EXPECT_EQ(f.pass.fill_globals.size, 28 + c.length);
        const Buffer* buffer = f.frame.buffer(f.pass.fill_globals.buffer);
        ASSERT_TRUE(buffer);
    }
    // A frame out of room binds nothing.
    StepFixture f;
    f.frame.fail_allocations();
    ImageGlobals globals;
    EXPECT_FALSE(Fill::set_image_globals(f.pass, &globals, sizeof globals, 4, 0));
    EXPECT_EQ(f.pass.fill_globals, Binding{});
}

TEST(ImageTextureSteps, FilterAndSampler) {
    struct Case {
        const char* name;
        QXInterpolationMode mode;
        PixelFormat format;
        double scale; // of the draw, around the image placed at 40 x 20 pixels
        uint8_t sampler;
        bool quadratic;
        bool pixel_bounds;
    };
    const Case cases[] = {
        {"linear, magnified", 1, rgba8, 1, 2, false, false},
        {"nearest", 0, rgba8, 1, 1, false, false},
        // 4 x 2 texels over exactly 4 x 2 pixels on whole pixels: sampled as they are.
        {"one to one", 1, rgba8, 0.1, 1, false, false},
        {"cubic", 3, rgba8, 1, pixel_coordinate_sampler, false, true},
        {"cubic on a format the device cannot filter", 3, rgba32_float, 1, 2, false, false},
        {"quadratic", 10, rgba8, 1, pixel_coordinate_sampler, true, true},
        // Minified from 40 x 20 pixels to 4 x 2 x 0.05: between mipmap levels.
        {"mipmapped, minified", 2, rgba8, 0.005, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepFixture f;
        const Texture texture{4, 2, c.format, std::nullopt};
        ImageData data = placed(ImageData::clamped);
        data.matrix = ProjectionMatrix{{40, 0, 0, 0, 20, 0, 0, 0, 1}};
        data.set_mode(InterpolationMode(qx_interpolation_mode(c.mode)));
        const AffineTransform m{c.scale, 0, 0, c.scale, 0, 0};
        ImageGlobals globals;
        Fill::set_image(globals, f.pass, &texture, m, data, 1);
        EXPECT_EQ(f.pass.textures[0].sampler, c.sampler);
        EXPECT_EQ((globals.flags & ImageFlag::quadratic) != 0, c.quadratic);
        // Texels fetched by pixel coordinates clamp in texels.
        if (c.pixel_bounds) expect_floats(globals.geometry + 6, {0, 0, 4, 2}, "bounds");
        else expect_floats(globals.geometry + 6, {0, 0, 1, 1}, "bounds");
    }
}

TEST(ImageTextureSteps, TextureRequestsByKind) {
    int surface = 0, client = 0, engine = 0, odd = 0;
    struct Case {
        const char* name;
        uint32_t kind_word;
        const void* object;
        uint32_t flags;
        std::optional<TextureRequest> request;
    };
    const Case cases[] = {
        {"shared surface", 1, &surface, 4, TextureRequest{1, &surface, 4, std::nullopt, false}},
        {"shared surface with its extra flag", 0x10001, &surface, 4,
         TextureRequest{1, &surface, 6, std::nullopt, false}},
        {"engine surface", 2, &engine, 0, TextureRequest{2, &engine, 0, std::nullopt, false}},
        {"client texture", 4, &client, 0, TextureRequest{4, &client, 0, std::nullopt, false}},
        // Public space 2 in bits 8-15, valid by bit 16.
        {"client texture with a space", 0x10004 | (2u << 8), &client, 0,
         TextureRequest{4, &client, 0, ColorSpace(*qx_color_space(2)), false}},
        {"kind 3 is never a texture", 3, &odd, 0, std::nullopt},
        {"no object", 1, nullptr, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepFixture f;
        const Texture made{8, 8, rgba8, std::nullopt};
        f.frame.add_texture(c.object, made);
        const ImageTexture image(c.kind_word, c.object);
        const ImageData data = placed(ImageData::plain);
        Fill::prepare_texture(image, f.frame, data, AffineTransform(), c.flags);
        const Texture* found = Fill::texture(image, f.frame, data, AffineTransform(), c.flags);
        if (!c.request) {
            EXPECT_TRUE(f.frame.texture_calls().empty());
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_EQ(f.frame.texture_calls().size(), 2u);
        EXPECT_EQ(f.frame.texture_calls()[0].request, *c.request);
        EXPECT_TRUE(f.frame.texture_calls()[0].prepare);
        EXPECT_FALSE(f.frame.texture_calls()[1].prepare);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->width, 8u);
    }
}

TEST(ImageTextureSteps, OpaqueImagesAtFullAlphaAreMarked) {
    QXGXImageRef picture =
        QXGXImageCreate(GXImage::makeWithBitmap(2, 2, 8, 8, GXColorSpace::sRGB(),
                                                {GXImageAlphaInfo::noneSkipLast, GXImageByteOrder::defaultOrder},
                                                std::vector<uint8_t>(16, 200)));
    const Fill::Image image(ImageTexture(0, picture), placed(ImageData::plain));
    ASSERT_EQ(image.texture.opaque, 1);
    for (float alpha : {1.0f, 0.5f}) {
        StepFixture f;
        f.frame.add_texture(picture, Texture{2, 2, rgba8, srgb_space});
        ImageGlobals globals;
        Fill::set_image(globals, alpha, f.pass, AffineTransform(), image);
        EXPECT_EQ((globals.flags & ImageFlag::opaque) != 0, alpha == 1);
        // The lookup found the prepared texture and bound it.
        EXPECT_EQ(f.pass.textures[0].texture->width, 2u);
    }
    // A platform image asks for mipmaps when its mode has them and the draw minifies it
    // between levels: 2 x 2 pixels placed at 40 x 20, drawn at a hundredth.
    for (const auto& [mode, scale, mipmapped] :
         {std::tuple{QXInterpolationMode(2), 0.01, true}, std::tuple{QXInterpolationMode(2), 1.0, false},
          std::tuple{QXInterpolationMode(1), 0.01, false}}) {
        ImageData data = placed(ImageData::plain);
        data.set_mode(InterpolationMode(qx_interpolation_mode(mode)));
        const std::optional<TextureRequest> request =
            Fill::texture_request(image.texture, data, AffineTransform{scale, 0, 0, scale, 0, 0}, 0);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->kind, 0);
        EXPECT_EQ(request->mipmapped, mipmapped) << mode << " at " << scale;
    }
    QXGXImageRelease(picture);
}
