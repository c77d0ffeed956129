// Custom shader libraries and shaders: thin calls into the engine's custom-shader model.

#include <Vantrel/QXShader.h>

#include "QXArchiveDelegateObject.h"
#include "QXFillObject.h"
#include "QXShaderClosure.h"
#include "QXShaderLibraryObject.h"
#include "archive/Archive.h"
#include "base/Heap.h"
#include "base/Refcount.h"
#include "color/EnumConverters.h"
#include "shaders/CustomShader.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

using QX::CustomShader::Library;

// Pairs an engine shader library with a closure, which is a function and its arguments, and offers
// both to callers as handles. A library handle is counted, while a shader is a plain heap object
// with one owner. A shader is made from a library and a function name, its arguments are set by
// index, and it is then placed in a fill or encoded. Each shader holds its own reference to the
// engine library, so the library handle may be released first. Decoding builds a shader from bytes
// without naming a library handle.
struct QXShaderObject {
    QX::refcounted_ptr<Library> library;
    QX::CustomShader::Closure closure;
    QXShaderType type = 0xFFFFFFFF;
};

// The same domain is put on errors handed to library error handlers, so callers can match against
// it.
const char* const QXShaderErrorDomain = QX::shader_error_domain;
const char* const QXSystemShaderDistanceGradient = QX::CustomShader::distance_gradient_name;
const char* const QXSystemShaderOvalizeGradient = QX::CustomShader::ovalize_gradient_name;
const char* const QXSystemShaderDisplacementMap = QX::CustomShader::displacement_map_name;

// The handle is created once, on the first call, and marked shared, so releasing it has no effect.
QXShaderLibraryRef QXShaderLibraryGetSystem(void) {
    static QXShaderLibraryRef const shared = QX::adopt_shader_library(&Library::system_library(), true);
    return shared;
}

// Returns one shared handle per distinct path string, so asking twice for the same bundle gives
// the same library. A null path gives a single library with empty data.
QXShaderLibraryRef QXShaderLibraryGetDefaultWithBundle(const char* bundle_path) {
    static QXShaderLibraryRef const null_library =
        QX::adopt_shader_library(new Library(Library::data, std::string()), true);
    if (!bundle_path) return null_library;
    static std::mutex lock;
    // The map is allocated and never deleted, so handles stay usable even while other static
    // objects are being destroyed at exit.
    static auto* const libraries = new std::map<std::string, QXShaderLibraryRef>;
    std::lock_guard<std::mutex> hold(lock);
    // Indexing inserts a null handle for a path not seen before, and the next line fills it in.
    // The reference writes straight into the map, so the lock must be held until the function
    // returns.
    QXShaderLibraryRef& library = (*libraries)[bundle_path];
    if (!library) library = QX::adopt_shader_library(new Library(Library::bundle, bundle_path), true);
    return library;
}

QXShaderLibraryRef QXShaderLibraryCreateWithURL(const char* path) {
    return QX::adopt_shader_library(new Library(Library::url, path ? path : ""));
}

QXShaderLibraryRef QXShaderLibraryCreateWithSource(const char* source) {
    return QX::adopt_shader_library(new Library(Library::source_text, source ? source : ""));
}

QXShaderLibraryRef QXShaderLibraryCreateWithData(const void* bytes, size_t length) {
    const auto* start = static_cast<const char*>(bytes);
    // The bytes are copied into a string by length, so zero bytes inside the data are kept; null
    // gives empty data.
    return QX::adopt_shader_library(
        new Library(Library::data, start ? std::string(start, start + length) : std::string()));
}

QXShaderLibraryRef QXShaderLibraryRetain(QXShaderLibraryRef library) {
    if (library) ++library->count;
    return library;
}

void QXShaderLibraryRelease(QXShaderLibraryRef library) {
    // The atomic subtraction returns the count before it, so exactly one caller sees 1 and
    // deletes. From a count of 2, the first release sees 2 and the second sees 1. Shared handles
    // skip the subtraction altogether.
    if (library && !library->shared && library->count.fetch_sub(1) == 1) delete library;
}

int32_t QXShaderLibraryGetKind(QXShaderLibraryRef library) {
    // A null handle answers -1, which keeps it apart from a kind numbered 0.
    return library ? static_cast<int32_t>(library->library->kind()) : -1;
}

int32_t QXShaderLibraryGetABIVersion(QXShaderLibraryRef library) {
    return library ? library->library->abi_version() : 0;
}

void QXShaderLibrarySetABIVersion(QXShaderLibraryRef library, int32_t version) {
    if (library) library->library->set_abi_version(version);
}

// Wraps the caller's handler in one that turns the engine's error into a DKError with the same
// code and description. The returned number is what QXShaderLibraryRemoveErrorHandler takes; 0
// means nothing was registered because the library or the handler was empty.
uint32_t QXShaderLibraryAddErrorHandler(QXShaderLibraryRef library, std::function<void(const DKError& error)> handler) {
    if (!library || !handler) return 0;
    return library->library->add_error_handler([handler = std::move(handler)](const QX::ShaderError& error) {
        handler(DKError(QX::shader_error_domain, error.code, {{DKLocalizedDescriptionKey, error.description}}));
    });
}

void QXShaderLibraryRemoveErrorHandler(QXShaderLibraryRef library, uint32_t handler) {
    if (library) library->library->remove_error_handler(handler);
}

QXShaderRef QXShaderCreate(QXShaderLibraryRef library, const char* function) {
    if (!library || !function) return nullptr;
    auto* shader = new QXShaderObject;
    // Copies the counted pointer to the engine library, not the handle, so the handle's own count
    // is unchanged.
    shader->library = library->library;
    // The library turns the name into its interned function object, and the closure stores that
    // instead of the text.
    shader->closure.function = library->library->intern_function(function);
    return shader;
}

QXShaderRef QXShaderCreateWithSystemShader(const char* name) {
    return QXShaderCreate(QXShaderLibraryGetSystem(), name);
}

// Copies the object member by member; the copy shares the engine library and needs its own
// release.
QXShaderRef QXShaderCreateCopy(QXShaderRef shader) { return shader ? new QXShaderObject(*shader) : nullptr; }

void QXShaderRelease(QXShaderRef shader) { delete shader; }

// The reference points into the shader itself, so it must not be used after the shader is
// released. The null case refers to a static closure that outlives all callers.
const QX::CustomShader::Closure& QX::shader_closure(QXShaderRef shader) {
    static const QX::CustomShader::Closure empty{};
    return shader ? shader->closure : empty;
}

const char* QXShaderGetFunction(QXShaderRef shader) {
    return shader && shader->closure.function ? shader->closure.function->name().c_str() : nullptr;
}

QXShaderType QXShaderGetType(QXShaderRef shader) { return shader ? shader->type : 0xFFFFFFFF; }

void QXShaderSetType(QXShaderRef shader, QXShaderType type) {
    if (shader) shader->type = type;
}

size_t QXShaderGetNumberOfArguments(QXShaderRef shader) { return shader ? shader->closure.args.size() : 0; }

void QXShaderRemoveAllArguments(QXShaderRef shader) {
    if (shader) shader->closure.args.clear();
}

namespace {

// Finds the argument slot for a setter, asking the closure to make sure it exists before indexing.
// The pointer refers into the argument list, so use it at once and do not keep it across another
// call that may change the list.
QX::CustomShader::Value* argument(QXShaderRef shader, size_t index) {
    if (!shader) return nullptr;
    shader->closure.ensure_arg(index);
    return &shader->closure.args[static_cast<uint32_t>(index)];
}

// Bit 0 selects by_reference and bit 1 with_count, so a value of 3 turns both on; higher bits are
// ignored.
void set_flags(QX::CustomShader::Value& value, uint32_t flags) {
    value.set_flag(QX::CustomShader::Value::by_reference, flags & 1);
    value.set_flag(QX::CustomShader::Value::with_count, flags & 2);
}

} // namespace

void QXShaderSetArgumentBytes(QXShaderRef shader, const void* bytes, size_t index, uint32_t type, size_t count,
                              uint32_t flags) {
    QX::CustomShader::Value* value = argument(shader, index);
    if (!value) return;
    // Only the low eight bits of the type are kept: 258 becomes 2.
    value->set_bytes(static_cast<uint8_t>(type % 256), count, bytes);
    set_flags(*value, flags);
}

void QXShaderSetArgumentData(QXShaderRef shader, const void* bytes, size_t length, size_t index, uint32_t type,
                             uint32_t flags) {
    QX::CustomShader::Value* value = argument(shader, index);
    if (!value) return;
    // A null pointer forces the length to 0, so a stray length cannot cause a read.
    value->set_data(static_cast<uint8_t>(type % 256), static_cast<const uint8_t*>(bytes), bytes ? length : 0);
    set_flags(*value, flags);
}

void QXShaderSetArgumentColorSpace(QXShaderRef shader, QXColorSpace space, size_t index) {
    QX::CustomShader::Value* value = argument(shader, index);
    if (!value) return;
    const auto byte = qx_color_space(space);
    // A color space the converter does not recognise is stored as no color space, and the argument
    // slot still exists.
    value->set_color_space(byte ? std::optional<QX::ColorSpace>(QX::ColorSpace(*byte)) : std::nullopt);
}

void QXShaderSetArgumentHeadroom(QXShaderRef shader, float headroom, size_t index) {
    if (QX::CustomShader::Value* value = argument(shader, index)) value->set_headroom(QX::half(headroom));
}

float QXShaderGetArgumentHeadroom(QXShaderRef shader, size_t index) {
    // Reading does not grow the argument list as the setters do; an index past the end gives 0.
    if (!shader || index >= shader->closure.args.size()) return 0;
    return float(shader->closure.args[static_cast<uint32_t>(index)].headroom());
}

bool QXShaderEqual(QXShaderRef a, QXShaderRef b) {
    if (!a || !b) return a == b;
    // Libraries are compared by identity, so two shaders made from separately created libraries
    // differ even if the source text is the same.
    return a->type == b->type && a->library.get() == b->library.get() && a->closure == b->closure;
}

void QXFillSetShader(QXFillRef fill, QXShaderRef shader, const GXRect* bounds, uint32_t flags) {
    if (!fill || !shader) return;
    const QX::Rect region = bounds ? QX::Rect(float(bounds->origin.x), float(bounds->origin.y),
                                              float(bounds->size.width), float(bounds->size.height))
                                   : QX::Rect(0, 0, 0, 0);
    // Resetting comes first so that nothing from the fill's earlier content remains beside the new
    // shader data.
    fill->reset();
    // Only the two low flag bits pass through: 7 arrives as 3.
    fill->data.data = QX::Fill::Custom(shader->closure, region, flags & 3);
    fill->headroom = 0;
}

namespace {

void set_codable_error(std::optional<DKError>* error) {
    // An error already present is kept, so the first failure is the one the caller sees.
    if (error && !*error) *error = DKError("QXCodableError", -1);
}

} // namespace

std::optional<std::vector<uint8_t>> QXShaderCopyEncodedData(QXShaderRef shader, QXArchiveDelegateRef delegate,
                                                            std::optional<DKError>* error) {
    if (!shader) {
        set_codable_error(error);
        return std::nullopt;
    }
    QX::Encoder encoder(delegate ? &delegate->encoder() : nullptr);
    // The closure's preparation and then the font preparation run before the message is written,
    // and the encoder's error is checked once after all three.
    shader->closure.prepare_encode(encoder);
    encoder.prepare_fonts();
    encoder.message_field(1, [&] { shader->closure.encode(encoder); });
    if (encoder.error()) {
        set_codable_error(error);
        return std::nullopt;
    }
    return std::vector<uint8_t>(encoder.data(), encoder.data() + encoder.size());
}

QXShaderRef QXShaderCreateWithEncodedData(std::span<const uint8_t> bytes, QXArchiveDelegateRef delegate,
                                          std::optional<DKError>* error) {
    auto* shader = new QXShaderObject;
    // A decoded shader starts with type 0, not the 0xFFFFFFFF of a newly created one, and no field
    // read below changes it.
    shader->type = 0;
    // What the decoder keeps alive (libraries, images) lives as long as the shader's
    // closure holds it; the arena only holds the first references.
    QX::Heap heap(nullptr, 0, 0);
    // The heap is declared before the decoder, so it is destroyed after it and outlives every use
    // the decoder makes of it.
    QX::Decoder decoder(bytes.data(), bytes.data() + bytes.size(), heap, delegate ? &delegate->decoder() : nullptr);
    while (const auto field = decoder.next_field()) {
        switch (QX::ProtobufDecoder::field_number(field)) {
        case 15: decoder.push_shared(field); break;
        case 1: decoder.message_field(field, [&] { shader->closure.decode(decoder); }); break;
        // Unknown fields are skipped, so data with extra fields can still be read.
        default: decoder.skip_field(field); break;
        }
    }
    // A cursor beyond the end counts as failure as well as a recorded error; the half-built shader
    // is deleted before returning null.
    if (decoder.error() || decoder.cursor() > decoder.end()) {
        delete shader;
        set_codable_error(error);
        return nullptr;
    }
    return shader;
}
