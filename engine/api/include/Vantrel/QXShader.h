#pragma once

// Custom shaders: a library of functions (shading-language source, compiled data, or the
// engine's system library) and a shader, one function of a library with its argument
// values. Fills take shaders through QXFillSetShader.
//
// Argument kinds: 0 raw bytes, 1-4 float vectors of that many components, 5 colours (four
// floats: red, green, blue, straight alpha), 6 the draw's bounds (no data), 7 an image,
// 8 a mipmapped image (the bytes are one QXImage), 9 32-bit integers. Argument flags: bit 0
// passed by reference (as an array), bit 1 with its element count.

#include <Vantrel/QXArchive.h>
#include <Vantrel/QXColor.h>
#include <Vantrel/QXFill.h>
#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXGeometry.h>

#include <DKFoundation/DKError.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

extern "C" {

typedef struct QXShaderLibraryObject* QXShaderLibraryRef;
typedef struct QXShaderObject* QXShaderRef;
// 0 colour (fills), 1 colour filter, 2 layer effect, 3 distortion effect, 4 two-layer
// effect; anything else is no kind.
typedef uint32_t QXShaderType;

// The domain of the errors of compiling a shader: "com.tessaly.Vantrel.QXShaderError".
VANTREL_EXPORT extern const char* const QXShaderErrorDomain;

// The system library's functions.
VANTREL_EXPORT extern const char* const QXSystemShaderDistanceGradient;
VANTREL_EXPORT extern const char* const QXSystemShaderOvalizeGradient;
VANTREL_EXPORT extern const char* const QXSystemShaderDisplacementMap;

// The shared system library; never released.
VANTREL_EXPORT QXShaderLibraryRef QXShaderLibraryGetSystem(void);
// The default library of the bundle at that path, made once per bundle and never released;
// for a null path the null library (empty compiled data).
VANTREL_EXPORT QXShaderLibraryRef QXShaderLibraryGetDefaultWithBundle(const char* bundlePath);
VANTREL_EXPORT QXShaderLibraryRef QXShaderLibraryCreateWithURL(const char* path);
VANTREL_EXPORT QXShaderLibraryRef QXShaderLibraryCreateWithSource(const char* source);
VANTREL_EXPORT QXShaderLibraryRef QXShaderLibraryCreateWithData(const void* bytes, size_t length);
VANTREL_EXPORT QXShaderLibraryRef QXShaderLibraryRetain(QXShaderLibraryRef library);
VANTREL_EXPORT void QXShaderLibraryRelease(QXShaderLibraryRef library);
// 0 a bundle's default library, 1 a library file, 2 compiled data, 4 source text, 5 the system
// library.
VANTREL_EXPORT int32_t QXShaderLibraryGetKind(QXShaderLibraryRef library);
VANTREL_EXPORT int32_t QXShaderLibraryGetABIVersion(QXShaderLibraryRef library);
// May be set once; setting it again stops the process.
VANTREL_EXPORT void QXShaderLibrarySetABIVersion(QXShaderLibraryRef library, int32_t version);

// A shader of the library's function of that name (which the library need not have);
// null for a null library or name. Its type starts as no kind.
VANTREL_EXPORT QXShaderRef QXShaderCreate(QXShaderLibraryRef library, const char* function);
VANTREL_EXPORT QXShaderRef QXShaderCreateWithSystemShader(const char* name);
// The same library, function, arguments and type.
VANTREL_EXPORT QXShaderRef QXShaderCreateCopy(QXShaderRef shader);
VANTREL_EXPORT void QXShaderRelease(QXShaderRef shader);
VANTREL_EXPORT const char* QXShaderGetFunction(QXShaderRef shader);
VANTREL_EXPORT QXShaderType QXShaderGetType(QXShaderRef shader);
VANTREL_EXPORT void QXShaderSetType(QXShaderRef shader, QXShaderType type);
VANTREL_EXPORT size_t QXShaderGetNumberOfArguments(QXShaderRef shader);
VANTREL_EXPORT void QXShaderRemoveAllArguments(QXShaderRef shader);
// Setting an argument past the end adds empty arguments up to it.
VANTREL_EXPORT void QXShaderSetArgumentBytes(QXShaderRef shader, const void* bytes, size_t index, uint32_t type,
                                             size_t count, uint32_t flags);
VANTREL_EXPORT void QXShaderSetArgumentData(QXShaderRef shader, const void* bytes, size_t length, size_t index,
                                            uint32_t type, uint32_t flags);
VANTREL_EXPORT void QXShaderSetArgumentColorSpace(QXShaderRef shader, QXColorSpace space, size_t index);
VANTREL_EXPORT void QXShaderSetArgumentHeadroom(QXShaderRef shader, float headroom, size_t index);
// 0 past the end.
VANTREL_EXPORT float QXShaderGetArgumentHeadroom(QXShaderRef shader, size_t index);
// The same type, library and function with equal arguments.
VANTREL_EXPORT bool QXShaderEqual(QXShaderRef a, QXShaderRef b);

// Fills with the shader's function over the bounds (none: no region). Flags: bit 0 dither,
// bit 1 the shader works on linear colour.
VANTREL_EXPORT void QXFillSetShader(QXFillRef fill, QXShaderRef shader, const GXRect* bounds, uint32_t flags);

} // extern "C"

// Hears the library's errors (a function it cannot make, a text that does not load or is out
// of bounds), on the main run loop; without a handler they go to the error log. Returns the
// handler's id for QXShaderLibraryRemoveErrorHandler.
VANTREL_EXPORT uint32_t QXShaderLibraryAddErrorHandler(QXShaderLibraryRef library,
                                                       std::function<void(const DKError& error)> handler);
VANTREL_EXPORT void QXShaderLibraryRemoveErrorHandler(QXShaderLibraryRef library, uint32_t handler);

// The shader's archive: the shared entries of its library and images, then its closure.
// None, with the error "QXCodableError" -1 (when error is given and still empty), when a
// library other than the system library has no delegate to give its bytes.
VANTREL_EXPORT std::optional<std::vector<uint8_t>> QXShaderCopyEncodedData(QXShaderRef shader,
                                                                           QXArchiveDelegateRef delegate,
                                                                           std::optional<DKError>* error = nullptr);
// A new shader, without a library object of its own, read from an archive; null, with the
// same error, when the bytes are not a whole, valid archive or there is no delegate.
VANTREL_EXPORT QXShaderRef QXShaderCreateWithEncodedData(std::span<const uint8_t> bytes, QXArchiveDelegateRef delegate,
                                                         std::optional<DKError>* error = nullptr);
