#pragma once

// Clients colour, filter and distort content with their own GPU functions. A library is
// where the functions come from (source text, compiled data, a file, a bundle, or the
// engine's own system library); a function is one named entry of a library, interned
// once per name; a closure binds a function to an ordered list of argument values. Fills,
// filters and effects hold closures; at draw time a closure asks the device for the
// compiled function and packs its values into the draw's argument block and textures.

#include "archive/ImageTexture.h"
#include "base/Half.h"
#include "base/ProtobufDecoder.h"
#include "base/Refcount.h"
#include "base/Vector.h"
#include "color/ColorMode.h"
#include "color/ColorSpace.h"
#include "geometry/Geometry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QX {

class Buffer;
class Decoder;
class Encoder;
class Function;
class ImageFilter;
class RenderFrame;
class RenderPass;
struct Texture;
struct BufferRegion;
struct RenderParams;

// Errors of custom shaders, in the domain "com.tessaly.Vantrel.QXShaderError".
struct ShaderError {
    enum Code : int32_t {
        load_failed = 0,
        unknown_function = 1,
        stitching_failed = 2,
        invalid_argument = 3,
        invalid_argument_count = 4,
        missing_type = 5,
    };
    int32_t code = 0;
    std::string description;
};
inline constexpr const char* shader_error_domain = "com.tessaly.Vantrel.QXShaderError";

namespace CustomShader {

// Which built-in inputs a function takes before the closure's arguments.
enum class Type : uint8_t { color = 0, color_filter = 1, layer = 2, distortion = 3, two_layer = 4 };

enum ValueType : uint8_t {
    void_value = 0,
    float_value_type = 1,
    float2_value_type = 2,
    float3_value_type = 3,
    float4_value_type = 4,
    color_value = 5,
    bounds_value = 6,
    image_value = 7,
    mipmapped_image_value = 8,
    int_value = 9,
};

// Bytes per element of a value kind (0 for bounds, images and unknown kinds).
uint32_t bytes_per_element(uint8_t kind);

class Function;

class Library final : public Refcount<Library> {
public:
    enum Kind : uint32_t { bundle = 0, url = 1, data = 2, gpu_library = 3, source_text = 4, system = 5 };
    using Observer = void (*)(const Library& library, void* context);
    using ErrorHandler = std::function<void(const ShaderError&)>;

    // The source is what the kind names: the bundle path, the file path, the data bytes or
    // the source text; empty for the system library.
    Library(Kind kind, std::string source);
    // The process's system library, made once and never released.
    static Library& system_library();

    Kind kind() const { return kind_; }
    uint32_t id() const { return id_; }
    const std::string& source() const { return source_; }

    // Each may be set once; setting it again is a precondition failure.
    void set_abi_version(int32_t version);
    int32_t abi_version() const;
    void set_binary_archive_url(std::string url);
    std::optional<std::string> binary_archive_url() const;

    refcounted_ptr<Function> intern_function(std::string_view name);

    // Observers hear of the library's destruction (devices drop their compiled forms).
    void add_observer(void* context, Observer callback);
    void remove_observer(void* context);
    uint32_t add_error_handler(ErrorHandler handler);
    void remove_error_handler(uint32_t id);
    // Whether the handlers took the error (false when none is registered).
    bool call_error_handler(const ShaderError& error);
    // The handlers (on the main run loop), or the engine's error log.
    void log_error(const ShaderError& error);

    // Registers the library as a shared entry of kind 6.
    void prepare_encode(Encoder& encoder) const;
    // The library a reference field names (a new reference), or null with the error set.
    static Library* decode(Decoder& decoder, ProtobufDecoder::Field field);

private:
    friend class Function;
    ~Library() override;
    void function_released(Function& function);
    static refcounted_ptr<Library> decode_payload(Decoder& decoder);

    std::string source_;
    Kind kind_;
    uint32_t id_;
    int32_t abi_version_ = 0;
    std::optional<std::string> binary_archive_url_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, Function*> functions_;
    vector<std::pair<void*, Observer>, 1> observers_;
    std::vector<std::pair<uint32_t, ErrorHandler>> error_handlers_;
};

class Function final : public Refcount<Function> {
public:
    Library& library() const { return *library_; }
    const std::string& name() const { return name_; }
    uint32_t id() const { return id_; }
    // Which function of the system library this is; not_system for any other.
    enum SystemKind : uint8_t { not_system = 0, distance_gradient = 1, ovalize_gradient = 2, displacement_map = 3 };
    uint8_t system_kind() const { return system_kind_; }

    // The compiled GPU function for this kind and these values, or none when the frame's
    // device cannot make one.
    QX::Function* function(RenderFrame& frame, Type type, const class Value* values, size_t count) const;

    void encode(Encoder& encoder) const;
    static refcounted_ptr<Function> decode(Decoder& decoder, ProtobufDecoder::Field field);

private:
    friend class Library;
    Function(Library& library, std::string name, uint8_t system_kind);
    void finalize() override;

    Library* library_;
    std::string name_;
    uint32_t id_;
    uint8_t system_kind_;
    bool holds_library_ = true;
};

// Names of the system library's functions, and the system kind of a name there.
inline constexpr const char* distance_gradient_name = "distanceGradient";
inline constexpr const char* ovalize_gradient_name = "ovalizeGradient";
inline constexpr const char* displacement_map_name = "displacementMap";
uint8_t system_kind_of(std::string_view name);

// Conversion of a value's elements into the argument block or array region.
enum class Conversion : uint8_t { bytes = 0, floats = 1, integers = 2, colors = 3 };
struct ArrayPlan {
    Conversion conversion = Conversion::bytes;
    uint32_t count = 0, components = 0;
    uint64_t byte_size = 0;
};

class Value {
public:
    enum Flag : uint8_t { by_reference = 1, with_count = 2, inline_data = 4 };

    Value() = default;
    Value(const Value& other);
    // Moves copy: the payload is shared or inline, so a copy costs no more.
    Value(Value&& other) noexcept : Value(static_cast<const Value&>(other)) {}
    Value& operator=(const Value& other);
    ~Value() { reset_data(); }

    uint32_t count() const { return count_; }
    uint8_t kind() const { return kind_; }
    uint8_t flags() const { return flags_; }
    void set_flag(Flag flag, bool on) { flags_ = uint8_t(on ? flags_ | flag : flags_ & ~flag); }
    half headroom() const { return headroom_; }
    void set_headroom(half headroom) { headroom_ = headroom; }
    std::optional<ColorSpace> color_space() const { return color_space_; }
    void set_color_space(std::optional<ColorSpace> space) { color_space_ = space; }

    // For image kinds the bytes are one image reference (kind word, object).
    void set_bytes(uint8_t kind, uint64_t count, const void* bytes);
    void set_data(uint8_t kind, const uint8_t* bytes, uint64_t length);
    void set_image(uint8_t kind, uint32_t image_kind, const void* object);
    void reset_data();

    const uint8_t* data_ptr() const;
    uint8_t* mutable_data_ptr();
    // The bytes held (inline: count x element size; else the whole data).
    uint64_t data_size() const;
    const ImageTexture* image() const;

    float float_value() const;
    std::array<float, 2> float2_value() const;
    std::string description() const;

    // Writes the value as one parameter of that type; false when the pair does not convert.
    bool convert(uint8_t param_type, uint8_t* destination, ColorSpace target, float target_headroom) const;
    bool prepare_array(uint8_t param_type, ArrayPlan& plan) const;
    void convert(const ArrayPlan& plan, uint8_t* destination, ColorSpace target, float target_headroom) const;

    friend bool operator==(const Value& a, const Value& b);

    void encode(Encoder& encoder) const;
    void decode(Decoder& decoder);

private:
    void convert_colors(uint32_t count, uint8_t* destination, ColorSpace target, float target_headroom) const;

    uint32_t count_ = 0;
    half headroom_ = half(0.0f);
    uint8_t kind_ = 0;
    std::optional<ColorSpace> color_space_ = srgb_space;
    uint8_t flags_ = inline_data;
    uint8_t inline_[16] = {};
    std::shared_ptr<std::vector<uint8_t>> data_;
    std::optional<RetainedImageTexture> image_;
};

// Supplies a 2-D image filter drawing the closure over a region, for contexts without a
// GPU; the transform may be replaced by the provider.
class Closure;
using ImageFilterProvider = std::function<std::shared_ptr<ImageFilter>(const Closure& closure, Type type,
                                                                       const Rect* region, AffineTransform& transform)>;

class Closure {
public:
    refcounted_ptr<Function> function;
    vector<Value, 4> args;
    std::shared_ptr<ImageFilterProvider> imagefilter_provider;

    friend bool operator==(const Closure& a, const Closure& b);

    void ensure_arg(size_t index);
    void prepare(const RenderParams& params) const;

    // Packs the values for the compiled function into the argument block (block), their
    // arrays into a frame region (region) and images into three texture slots.
    bool marshal_args(RenderPass& pass, const QX::Function& compiled, ColorSpace target, const Rect* region,
                      uint8_t* block, BufferRegion& array_region, std::array<const Texture*, 3>& textures) const;
    // Writes one layer record: the sampling transform and the clamp box.
    bool marshal_layer_arg(RenderPass& pass, uint8_t* block, uint32_t word_offset, const AffineTransform& transform,
                           const Rect& rect) const;

    ColorInfo color_info() const;
    Mixable can_mix(const Closure& other) const;
    void mix(const Closure& other, float t);

    // An image filter drawing the closure over the region, or none.
    std::shared_ptr<ImageFilter> make_imagefilter(const Rect& region, AffineTransform& transform, Type type) const;

    void prepare_encode(Encoder& encoder) const;
    void encode(Encoder& encoder) const;
    void decode(Decoder& decoder);
};

} // namespace CustomShader
} // namespace QX
