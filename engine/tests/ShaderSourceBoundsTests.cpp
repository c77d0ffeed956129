// What a client's shader source may ask of the compiler: text past the size limit, and
// arrays declared with absurd sizes (literals, their products, or constants that name them),
// are refused before any compiler sees them, with the reason through the library's error
// path and the compile's error; reasonable libraries pass.

#include "shaders/CompiledFunction.h"
#include "shaders/CustomShader.h"
#include "shaders/SourceBounds.h"

#include <Vantrel/QXDevice.h>
#include <Vantrel/QXShader.h>

#include <DKFoundation/RunLoop.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QX::Stitching::source_bounds_error;

// Runs the bounds check on bare text, with no library or device, so the snippets need not be whole
// shaders.
TEST(ShaderSourceBounds, RefusesAbsurdArraysAndPassesReasonableOnes) {
    struct Case {
        const char* name;
        std::string source;
        bool refused;
    };
    // The refused sizes are written out or can be worked out from named constants: N = 50000 gives
    // M = 200000, and 1000 by 1000 multiplies to a million. 65536 elements still pass. A size the
    // check does not work out, such as N + 1, is let through, as are comments, unsized arrays and
    // an unclosed bracket.
    const std::vector<Case> cases = {
        {"the hundred-million array", "float a[100000000];", true},
        {"a product of literals", "float a[10000 * 10000];", true},
        {"dimensions multiply", "float a[1000][1000];", true},
        {"hexadecimal", "float a[0x10000000u];", true},
        {"a defined size", "#define N 100000000\nfloat a[N];", true},
        {"a constant size", "const int N = 50000;\nconst int M = N * 4;\nfloat a[M];", true},
        {"an array constructor", "float b = float[100000000](0.0)[0];", true},
        {"a small array", "float a[16];", false},
        {"a matrix table",
         "const float m[4][4] = float[4][4](float[4](0,0,0,0), float[4](0,0,0,0), "
         "float[4](0,0,0,0), float[4](0,0,0,0));",
         false},
        {"at the limit", "float a[65536];", false},
        {"indexing with expressions", "float a[8]; float f(int i) { return a[i * 2] + a[7]; }", false},
        {"a size in a comment", "// float a[100000000];\n/* float b[100000000]; */ float c[4];", false},
        {"a size computed otherwise", "float a[N + 1];", false},
        {"unsized", "float f(float a[]) { return a[0]; }", false},
        {"an unclosed bracket", "float a[100000000", false},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> error = source_bounds_error(c.source);
        // The case's name and any reason given are printed on a mismatch, since the rows share
        // this one line.
        EXPECT_EQ(error.has_value(), c.refused) << c.name << (error ? ": " + *error : std::string());
    }
}

TEST(ShaderSourceBounds, RefusesTextPastTheLimit) {
    const std::string line = "// padding of a generated library\n";
    // Filled with whole lines until one more would go past the limit, so this text must pass and
    // the same text plus one line must not.
    std::string source;
    while (source.size() + line.size() <= QX::Stitching::max_library_source_bytes) source += line;
    EXPECT_FALSE(source_bounds_error(source));
    source += line;
    const std::optional<std::string> error = source_bounds_error(source);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("too large"), std::string::npos) << *error;
}

TEST(ShaderSourceBounds, ARefusedLibraryReportsThroughItsErrorPath) {
    const std::string huge = "float a[100000000];\nfloat4 tint(float2 p, float4 c) { return c * a[0]; }\n";
    // The padding alone uses up the limit, so the function after it takes the text over.
    const std::string long_text =
        std::string(QX::Stitching::max_library_source_bytes, ' ') + "float4 tint(float2 p, float4 c) { return c; }\n";
    for (const std::string& source : {huge, long_text}) {
        QXShaderLibraryRef library = QXShaderLibraryCreateWithSource(source.c_str());
        std::vector<DKError> heard;
        // The handler writes into heard by reference, so it is removed below before that vector
        // goes out of scope.
        const uint32_t handler = QXShaderLibraryAddErrorHandler(library, [&](const DKError& e) { heard.push_back(e); });
        QXShaderRef shader = QXShaderCreate(library, "tint");
        const float colour[4] = {1, 0, 0, 1};
        QXShaderSetArgumentBytes(shader, colour, 0, 4, 1, 0);
        // With its kind set, the shader cannot be refused for lacking one, which leaves the
        // library as the reason.
        QXShaderSetType(shader, 0);
        // Refused on every device: the processor checks the bounds as the GPU's compile does.
        std::vector<QXDevice*> devices = {QXNullDevice::sharedDevice()};
        if (QXDevice* gpu = QXDevice::sharedDevice(0)) devices.push_back(gpu);
        for (QXDevice* device : devices) {
            std::optional<DKError> error;
            EXPECT_FALSE(device->compileShader(shader, &error));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain(), QXShaderErrorDomain);
            // Both kinds of refusal, by array size and by length, give the same code on every
            // device.
            EXPECT_EQ(error->code(), QX::ShaderError::load_failed);
            EXPECT_NE(error->localizedDescription().find("Shader library"), std::string::npos)
                << error->localizedDescription();
        }
        // The main run loop gets to run its pending work before the handler's reports are checked.
        // At least one is expected; how many is left open.
        dk::RunLoop::main().runPending();
        ASSERT_FALSE(heard.empty());
        EXPECT_NE(heard.front().localizedDescription().find("Shader library"), std::string::npos);
        QXShaderLibraryRemoveErrorHandler(library, handler);
        QXShaderRelease(shader);
        QXShaderLibraryRelease(library);
    }
}
