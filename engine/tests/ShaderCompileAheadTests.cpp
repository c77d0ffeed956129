// Compiling a client's shader ahead of drawing through the device object, at once and in the
// background: a good library compiles, a broken one reports why (to the caller, or to the
// completion handler on its queue), a shader without a kind is refused, and a fill of a
// broken library draws nothing while the rest of the picture draws.

#include <Vantrel/QXDevice.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/QXShader.h>
#include <Vantrel/QXShape.h>

#include <DKFoundation/RunLoop.h>
#include <DKFoundation/RunLoopThread.h>

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <string>
#include <vector>

namespace {

constexpr const char* tint_source = "float4 tint(float2 p, float4 c) { return c; }\n";
// missing_value is declared nowhere, and the tests look for that name in the error to see that the
// compiler's own message reaches the client.
constexpr const char* broken_source = "float4 broken(float2 p, float4 c) { return missing_value; }\n";

// A colour shader of the library's function with one four-float argument.
QXShaderRef colour_shader(QXShaderLibraryRef library, const char* function, bool typed = true) {
    QXShaderRef shader = QXShaderCreate(library, function);
    const float colour[4] = {1, 0, 0, 1};
    QXShaderSetArgumentBytes(shader, colour, 0, 4, 1, 0);
    // Without this call the shader has no kind, which is the case refused with code 5.
    if (typed) QXShaderSetType(shader, 0);
    return shader;
}

// The devices compiles run on: the processor's, and the GPU's when there is one.
std::vector<std::pair<std::string, QXDevice*>> devices() {
    std::vector<std::pair<std::string, QXDevice*>> all = {{"null device", QXNullDevice::sharedDevice()}};
    // Without a GPU this gives null and the tests run on the null device alone.
    if (QXDevice* gpu = QXDevice::sharedDevice(0)) all.emplace_back("GPU device", gpu);
    return all;
}

// Enough to tell them apart, because devices() lists only the shared null device and the GPU's.
bool on_gpu(QXDevice* device) { return device != QXNullDevice::sharedDevice(); }

} // namespace

// Four shaders go through the compile that returns at once: a good one, one with a fault in its
// text, one naming a function its library lacks, and one without a kind. The last two must fail on
// the null device too, so those refusals cannot depend on a GPU compiler.
TEST(ShaderCompileAhead, AGoodLibraryCompilesAndABrokenOneSaysWhy) {
    QXShaderLibraryRef good = QXShaderLibraryCreateWithSource(tint_source);
    QXShaderLibraryRef broken = QXShaderLibraryCreateWithSource(broken_source);
    QXShaderRef tint = colour_shader(good, "tint");
    QXShaderRef bad = colour_shader(broken, "broken");
    QXShaderRef absent = colour_shader(good, "not_in_the_library");
    QXShaderRef untyped = colour_shader(good, "tint", false);
    for (const auto& [name, device] : devices()) {
        std::optional<DKError> error;
        EXPECT_TRUE(device->compileShader(tint, &error)) << name << ": " << error->localizedDescription();
        EXPECT_FALSE(error) << name;

        // Only a compiler finds the text's own faults; the processor has none.
        if (on_gpu(device)) {
            EXPECT_FALSE(device->compileShader(bad, &error)) << name;
            // An assertion rather than an expectation, because the next lines read the error.
            ASSERT_TRUE(error) << name;
            EXPECT_EQ(error->domain(), QXShaderErrorDomain);
            EXPECT_NE(error->localizedDescription().find("missing_value"), std::string::npos) << name;
        }
        // Emptied so that the error found below must come from this call and not from the one
        // before.
        error.reset();
        EXPECT_FALSE(device->compileShader(absent, &error)) << name;
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->domain(), QXShaderErrorDomain);

        error.reset();
        EXPECT_FALSE(device->compileShader(untyped, &error)) << name;
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->code(), 5) << name;
        EXPECT_EQ(error->localizedDescription(), "Missing shader type.") << name;
    }
    for (QXShaderRef shader : {tint, bad, absent, untyped}) QXShaderRelease(shader);
    QXShaderLibraryRelease(good);
    QXShaderLibraryRelease(broken);
}

// Runs the compile that takes a queue and a handler, and turns each call back into a plain result
// by waiting for the handler.
TEST(ShaderCompileAhead, TheHandlerHearsTheResultOnItsQueue) {
    dk::RunLoopThread completions;
    QXShaderLibraryRef good = QXShaderLibraryCreateWithSource(tint_source);
    QXShaderLibraryRef broken = QXShaderLibraryCreateWithSource(broken_source);
    QXShaderRef tint = colour_shader(good, "tint");
    QXShaderRef bad = colour_shader(broken, "broken");
    QXShaderRef untyped = colour_shader(good, "tint", false);
    for (const auto& [name, device] : devices()) {
        // Carries the handler's answer back to the waiting test.
        struct Heard {
            std::promise<std::optional<DKError>> result;
            bool on_queue = false;
        };
        auto compile = [&, device = device, name = name](QXShaderRef shader) {
            // A promise cannot be copied, so the handler holds it through a shared pointer, which
            // also keeps it alive until both sides are done.
            auto heard = std::make_shared<Heard>();
            device->compileShader(shader, &completions.runLoop(), [&, heard](std::optional<DKError> error) {
                // Written before set_value: the waiting thread reads the flag only after get()
                // returns, so the two accesses are ordered without a lock.
                heard->on_queue = completions.runLoop().isCurrent();
                heard->result.set_value(std::move(error));
            });
            // Blocks until the handler has run, so the completion queue must be served by another
            // thread than this one.
            std::optional<DKError> error = heard->result.get_future().get();
            EXPECT_TRUE(heard->on_queue) << name;
            return error;
        };
        // The helper returns the error, so an empty result means the compile succeeded.
        EXPECT_FALSE(compile(tint)) << name;
        const std::optional<DKError> missing = compile(untyped);
        ASSERT_TRUE(missing) << name;
        EXPECT_EQ(missing->code(), 5) << name;
        if (on_gpu(device)) {
            const std::optional<DKError> failed = compile(bad);
            ASSERT_TRUE(failed) << name;
            EXPECT_NE(failed->localizedDescription().find("missing_value"), std::string::npos) << name;
        }
    }
    for (QXShaderRef shader : {tint, bad, untyped}) QXShaderRelease(shader);
    QXShaderLibraryRelease(good);
    QXShaderLibraryRelease(broken);
}

// Draws a green left half, then a fill with the broken shader over the whole 8 by 8 picture.
// Nothing of the second fill may show, neither over the green nor on the empty right half.
TEST(ShaderCompileAhead, AFillOfABrokenLibraryDrawsNothing) {
    QXShaderLibraryRef broken = QXShaderLibraryCreateWithSource(broken_source);
    QXShaderRef bad = colour_shader(broken, "broken");
    DKMutableDictionaryRef options = DKDictionaryCreateMutable();
    DKStringRef synchronous = DKStringCreateWithCString(QXImageRendererSynchronousRendering);
    DKDictionarySetValue(options, synchronous, kDKBooleanTrue);
    for (QXImageRenderer* renderer : {static_cast<QXImageRenderer*>(QXNullDevice::sharedDevice()),
                                      static_cast<QXImageRenderer*>(QXDevice::sharedDefaultDevice()),
                                      static_cast<QXImageRenderer*>(QXDevice::sharedDevice(0))}) {
        // A machine may lack some of these devices; the null ones are passed over.
        if (!renderer) continue;
        const auto rendered = renderer->renderImageInRect(GXRect(0, 0, 8, 8), options, [&](QXDisplayListRef list) {
            QXDrawingStateRef state = QXDisplayListGetState(list);
            QXShapeRef left = QXShapeCreateRect(GXRect(0, 0, 4, 8), 0);
            QXFillRef green = QXFillCreateColor(QXColorMake(0, 1, 0, 1), 1);
            QXDrawingStateDrawShape(state, left, green, 1, 0);
            QXShapeRef whole = QXShapeCreateRect(GXRect(0, 0, 8, 8), 0);
            // The fill's own colour is opaque black, so falling back to it when the shader fails
            // would show up in both pixels checked below.
            QXFillRef custom = QXFillCreateColor(QXColorMake(0, 0, 0, 1), 1);
            const GXRect bounds(0, 0, 8, 8);
            QXFillSetShader(custom, bad, &bounds, 0);
            QXDrawingStateDrawShape(state, whole, custom, 1, 0);
            for (QXShapeRef shape : {left, whole}) QXShapeRelease(shape);
            for (QXFillRef fill : {green, custom}) QXFillRelease(fill);
        });
        ASSERT_TRUE(rendered);
        const std::optional<GXImage> image = rendered->image();
        ASSERT_TRUE(image);
        const std::vector<uint8_t> rgba = image->premultipliedRGBA8();
        // The green half stands; the shader's fill left the other half clear.
        EXPECT_EQ((std::array<uint8_t, 4>{rgba[0], rgba[1], rgba[2], rgba[3]}),
                  (std::array<uint8_t, 4>{0, 255, 0, 255}));
        // Row 4, column 6 of rows 8 pixels wide, 4 bytes each: (32 + 6) * 4 = 152, well inside the
        // right half.
        const size_t right = (4 * 8 + 6) * 4;
        EXPECT_EQ((std::array<uint8_t, 4>{rgba[right], rgba[right + 1], rgba[right + 2], rgba[right + 3]}),
                  (std::array<uint8_t, 4>{0, 0, 0, 0}));
    }
    DKRelease(synchronous);
    DKRelease(options);
    QXShaderRelease(bad);
    QXShaderLibraryRelease(broken);
}
