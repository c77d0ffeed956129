// A client's shader library from arbitrary text, compiled ahead of drawing as a paint of
// its first function (the first name followed by "("): the text is bounded, stitched into
// the device's program and compiled by the driver's compiler, or refused with a reason.
// Where the process has no GPU, the compile checks what the processor can: the function's
// layout and the library's bounds.

#include <Vantrel/QXDevice.h>
#include <Vantrel/QXShader.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::string first_function_name(const std::string& source) {
    for (size_t open = source.find('('); open != std::string::npos; open = source.find('(', open + 1)) {
        size_t end = open;
        while (end > 0 && std::isspace(static_cast<unsigned char>(source[end - 1]))) --end;
        size_t start = end;
        while (start > 0 && (std::isalnum(static_cast<unsigned char>(source[start - 1])) || source[start - 1] == '_'))
            --start;
        if (start < end && !std::isdigit(static_cast<unsigned char>(source[start])))
            return source.substr(start, end - start);
    }
    return "paint";
}

QXDevice* device() {
    static QXDevice* const chosen = [] {
        QXDevice* gpu = QXDevice::sharedDevice(0);
        return gpu ? gpu : QXDevice::sharedDefaultDevice();
    }();
    return chosen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    QXShaderLibraryRef library = QXShaderLibraryCreateWithSource(source.c_str());
    QXShaderRef shader = QXShaderCreate(library, first_function_name(source).c_str());
    if (!shader) std::abort();
    // One four-float argument, as a tint takes its colour.
    const float color[4] = {1, 0.5f, 0.25f, 1};
    QXShaderSetArgumentBytes(shader, color, 0, 4, 1, 0);
    QXShaderSetType(shader, 0);
    std::optional<DKError> error;
    const bool compiled = device()->compileShader(shader, &error);
    // Either the program exists or the reason why not is given.
    if (!compiled && !error) std::abort();
    QXShaderRelease(shader);
    QXShaderLibraryRelease(library);
    return 0;
}
