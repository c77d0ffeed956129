#include "shaders/CustomShader.h"

#include "archive/Archive.h"
#include "base/Logs.h"
#include "base/ObjectTable.h"
#include "base/Precondition.h"
#include "color/EnumConverters.h"
#include "color/FillColor.h"
#include "gpu/Frame.h"
#include "shaders/CompiledFunction.h"
#include "shaders/ImageFilter.h"

#include <DKFoundation/RunLoop.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace QX::CustomShader {

namespace {

// Libraries, functions and error handlers share one counter, so ids are unique across
// libraries and never 0.
uint32_t next_id() {
    static std::atomic<uint32_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The public colour-space numbers the archive stores.
constexpr uint8_t public_space_count = 18;

std::optional<ColorSpace> space_of_public(uint64_t number);
uint32_t public_of_space(ColorSpace space);

} // namespace

uint32_t bytes_per_element(uint8_t kind) {
    switch (kind) {
    case void_value: return 1;
    case float_value_type:
    case int_value: return 4;
    case float2_value_type: return 8;
    case float3_value_type: return 12;
    case float4_value_type:
    case color_value: return 16;
    default: return 0;
    }
}

uint8_t system_kind_of(std::string_view name) {
    if (name == distance_gradient_name) return Function::distance_gradient;
    if (name == ovalize_gradient_name) return Function::ovalize_gradient;
    if (name == displacement_map_name) return Function::displacement_map;
    return Function::not_system;
}

// ---- Library

Library::Library(Kind kind, std::string source) : source_(std::move(source)), kind_(kind), id_(next_id()) {}

Library& Library::system_library() {
    static Library* const shared = new Library(system, {});
    return *shared;
}

Library::~Library() {
    // Nothing draws with the library any more (frames hold it while they do), so every
    // device's compiled functions of it go now rather than piling up for good.
    Device::drop_function_library(id_);
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [context, callback] : observers_) callback(*this, context);
    for (auto& [name, function] : functions_) delete function;
}

void Library::set_abi_version(int32_t version) {
    std::lock_guard<std::mutex> hold(lock_);
    if (abi_version_ != 0) precondition_failure("shader library ABI version has already been set");
    abi_version_ = version;
}

int32_t Library::abi_version() const {
    std::lock_guard<std::mutex> hold(lock_);
    return abi_version_;
}

void Library::set_binary_archive_url(std::string url) {
    std::lock_guard<std::mutex> hold(lock_);
    if (binary_archive_url_) precondition_failure("binary archive URL has already been set");
    binary_archive_url_ = std::move(url);
}

std::optional<std::string> Library::binary_archive_url() const {
    std::lock_guard<std::mutex> hold(lock_);
    return binary_archive_url_;
}

refcounted_ptr<Function> Library::intern_function(std::string_view name) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = functions_.find(std::string(name));
    if (found != functions_.end()) {
        Function* function = found->second;
        // A function whose outside references all went gives its hold on the library
        // back; it takes it again when it is revived.
        if (!function->holds_library_) {
            retain();
            function->holds_library_ = true;
        }
        return refcounted_ptr<Function>(function);
    }
    retain();
    auto* function =
        new Function(*this, std::string(name), kind_ == system ? system_kind_of(name) : Function::not_system);
    functions_.emplace(function->name_, function);
    return refcounted_ptr<Function>::adopt(function);
}

void Library::function_released(Function& function) {
    bool held;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A function revived since its count reached 0 keeps its hold.
        if (function.retain_count() != 0) return;
        held = function.holds_library_;
        function.holds_library_ = false;
    }
    if (held) release();
}

void Library::add_observer(void* context, Observer callback) {
    std::lock_guard<std::mutex> hold(lock_);
    observers_.emplace_back(context, callback);
}

void Library::remove_observer(void* context) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& entry : observers_) {
        if (entry.first != context) continue;
        entry = observers_.back();
        observers_.pop_back();
        return;
    }
}

uint32_t Library::add_error_handler(ErrorHandler handler) {
    std::lock_guard<std::mutex> hold(lock_);
    const uint32_t id = next_id();
    error_handlers_.emplace_back(id, std::move(handler));
    return id;
}

void Library::remove_error_handler(uint32_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& entry : error_handlers_) {
        if (entry.first != id) continue;
        entry = std::move(error_handlers_.back());
        error_handlers_.pop_back();
        return;
    }
}

bool Library::call_error_handler(const ShaderError& error) {
    std::vector<ErrorHandler> handlers;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& entry : error_handlers_) handlers.push_back(entry.second);
    }
    if (handlers.empty()) return false;
    // Handlers run on the main run loop, never on the thread that drew.
    dk::RunLoop::main().perform(0, {dk::RunLoop::commonModes}, [handlers = std::move(handlers), error] {
        for (const auto& handler : handlers) handler(error);
    });
    return true;
}

void Library::log_error(const ShaderError& error) {
    if (call_error_handler(error)) return;
    if (error_log().isEnabled(DKLogLevel::error))
        error_log().log(DKLogLevel::error, "Custom shader error: " + error.description);
}

void Library::prepare_encode(Encoder& encoder) const {
    if (kind_ != system && !encoder.delegate()) {
        encoder.set_error();
        return;
    }
    encoder.prepare_shared(Encoder::shared_library, this, nullptr, [&] {
        if (kind_ == system) {
            encoder.key(2, wire_varint);
            encoder.encode_varint(1);
            return;
        }
        const std::optional<Bytes> bytes = encoder.delegate()->encode_shader_library(*this);
        if (!bytes) {
            encoder.set_error();
            return;
        }
        if (!bytes->empty()) {
            encoder.key(1, wire_length_delimited);
            encoder.encode_data(bytes->data(), bytes->size());
        }
    });
}

refcounted_ptr<Library> Library::decode_payload(Decoder& decoder) {
    refcounted_ptr<Library> library;
    Decoder::Delegate* delegate = decoder.delegate();
    if (delegate && !delegate->is_client()) delegate = nullptr;
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: {
            const DataRange bytes = decoder.data_field(field);
            if (delegate && !decoder.error())
                library = refcounted_ptr<Library>::adopt(delegate->decode_shader_library(bytes));
            break;
        }
        case 2:
            if (decoder.bool_field(field)) library = refcounted_ptr<Library>(&system_library());
            break;
        default: decoder.skip_field(field); break;
        }
    }
    // Without a delegate nothing is decoded, whatever the payload says.
    if (!delegate) return {};
    return library;
}

Library* Library::decode(Decoder& decoder, ProtobufDecoder::Field field) {
    const void* read = decoder.shared_field(field, Encoder::shared_library, [&]() -> const void* {
        refcounted_ptr<Library> library = decode_payload(decoder);
        if (!library) return nullptr;
        // The decoder's arena keeps the library alive as long as what it decodes.
        Library* kept = library.get();
        kept->retain();
        decoder.heap().make_object_table().adopt(kept);
        return kept;
    });
    if (!read) {
        decoder.fail();
        return nullptr;
    }
    auto* library = const_cast<Library*>(static_cast<const Library*>(read));
    library->retain();
    return library;
}

// ---- Function

Function::Function(Library& library, std::string name, uint8_t system_kind)
    : library_(&library), name_(std::move(name)), id_(next_id()), system_kind_(system_kind) {}

void Function::finalize() {
    // The function stays in its library's table at count 0; only the hold on the
    // library goes.
    library_->function_released(*this);
}

QX::Function* Function::function(RenderFrame& frame, Type type, const Value* values, size_t count) const {
    FunctionLibrary* functions = function_library(frame.device(), *library_);
    if (!functions) return nullptr;
    functions->last_tick = frame.tick();
    return functions->function(*this, type, values, count);
}

void Function::encode(Encoder& encoder) const {
    encoder.shared_field(1, library_);
    if (!name_.empty()) {
        encoder.key(2, wire_length_delimited);
        encoder.encode_data(name_.data(), name_.size());
    }
}

refcounted_ptr<Function> Function::decode(Decoder& decoder, ProtobufDecoder::Field field) {
    if (ProtobufDecoder::wire_type(field) != wire_length_delimited) {
        decoder.skip_field(field);
        decoder.fail();
        return {};
    }
    refcounted_ptr<Library> library;
    std::string name;
    decoder.begin_message();
    while (const auto inner = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(inner)) {
        case 1: library = refcounted_ptr<Library>::adopt(Library::decode(decoder, inner)); break;
        case 2: {
            const DataRange bytes = decoder.data_field(inner);
            if (!decoder.error()) name.assign(reinterpret_cast<const char*>(bytes.bytes), bytes.length);
            break;
        }
        default: decoder.skip_field(inner); break;
        }
    }
    decoder.end_message();
    if (!library || name.empty()) return {};
    return library->intern_function(name);
}

// ---- Value

Value::Value(const Value& other)
    : count_(other.count_), headroom_(other.headroom_), kind_(other.kind_), color_space_(other.color_space_),
      flags_(other.flags_), data_(other.data_), image_(other.image_) {
    std::memcpy(inline_, other.inline_, sizeof inline_);
}

Value& Value::operator=(const Value& other) {
    if (this == &other) return *this;
    count_ = other.count_;
    headroom_ = other.headroom_;
    kind_ = other.kind_;
    color_space_ = other.color_space_;
    flags_ = other.flags_;
    std::memcpy(inline_, other.inline_, sizeof inline_);
    data_ = other.data_;
    image_ = other.image_;
    return *this;
}

void Value::reset_data() {
    data_.reset();
    image_.reset();
    std::memset(inline_, 0, sizeof inline_);
    flags_ = uint8_t((flags_ & (by_reference | with_count)) | inline_data);
    count_ = 0;
    kind_ = 0;
}

void Value::set_bytes(uint8_t kind, uint64_t count, const void* bytes) {
    reset_data();
    if (count > std::numeric_limits<uint32_t>::max()) return;
    // Without bytes only the kinds that carry none can be set.
    const uint64_t size = count * bytes_per_element(kind);
    const bool image = kind == image_value || kind == mipmapped_image_value;
    if (!bytes && (size || image)) return;
    if (image) {
        uint32_t image_kind = 0;
        const void* object = nullptr;
        std::memcpy(&image_kind, bytes, sizeof image_kind);
        std::memcpy(&object, static_cast<const uint8_t*>(bytes) + sizeof(uint64_t), sizeof object);
        set_image(kind, image_kind, object);
        return;
    }
    count_ = static_cast<uint32_t>(count);
    kind_ = kind;
    if (size <= sizeof inline_) {
        if (size) std::memcpy(inline_, bytes, size);
    } else {
        const auto* start = static_cast<const uint8_t*>(bytes);
        data_ = std::make_shared<std::vector<uint8_t>>(start, start + size);
        flags_ &= uint8_t(~inline_data);
    }
}

void Value::set_data(uint8_t kind, const uint8_t* bytes, uint64_t length) {
    reset_data();
    if (length > std::numeric_limits<uint32_t>::max()) return;
    if (kind == image_value || kind == mipmapped_image_value) return;
    const uint32_t element = bytes_per_element(kind);
    count_ = element && kind != bounds_value ? static_cast<uint32_t>(length / element) : 0;
    if (kind == void_value) count_ = static_cast<uint32_t>(length);
    kind_ = kind;
    // Trailing bytes beyond the last whole element are kept too.
    if (length <= sizeof inline_) {
        if (length) std::memcpy(inline_, bytes, length);
    } else {
        data_ = std::make_shared<std::vector<uint8_t>>(bytes, bytes + length);
        flags_ &= uint8_t(~inline_data);
    }
}

void Value::set_image(uint8_t kind, uint32_t image_kind, const void* object) {
    reset_data();
    if (!object) return;
    kind_ = kind;
    count_ = 1;
    image_.emplace(image_kind, object);
}

const uint8_t* Value::data_ptr() const {
    static const uint8_t empty_image[16] = {};
    if (kind_ == image_value || kind_ == mipmapped_image_value) return empty_image;
    return data_ ? data_->data() : inline_;
}

uint8_t* Value::mutable_data_ptr() {
    if (kind_ == image_value || kind_ == mipmapped_image_value) return nullptr;
    if (!data_) return inline_;
    // Copies share their data until one writes.
    if (data_.use_count() > 1) data_ = std::make_shared<std::vector<uint8_t>>(*data_);
    return data_->data();
}

uint64_t Value::data_size() const {
    if (data_) return data_->size();
    return std::min<uint64_t>(uint64_t(count_) * bytes_per_element(kind_), sizeof inline_);
}

const ImageTexture* Value::image() const { return image_ ? &*image_ : nullptr; }

float Value::float_value() const {
    if (kind_ != float_value_type || count_ != 1 || (flags_ & by_reference)) return 0;
    float v;
    std::memcpy(&v, data_ptr(), sizeof v);
    return v;
}

std::array<float, 2> Value::float2_value() const {
    if (kind_ != float2_value_type || count_ != 1 || (flags_ & by_reference)) return {0, 0};
    std::array<float, 2> v;
    std::memcpy(v.data(), data_ptr(), sizeof v);
    return v;
}

std::string Value::description() const {
    static const char* const words[] = {"void",  "float", "float2", "float3",         "float4",
                                        "Color", nullptr, "Image",  "MipmappedImage", nullptr};
    const char* word = kind_ <= int_value && words[kind_] ? words[kind_] : "Unknown";
    if (count_ == 1) return word;
    return std::string(word) + "[" + std::to_string(count_) + "]";
}

void Value::convert_colors(uint32_t count, uint8_t* destination, ColorSpace target, float target_headroom) const {
    const ColorSpace source = color_space_.value_or(target);
    const ColorSpace::Conversion conversion(source, float(headroom_), target, target_headroom);
    const uint8_t* bytes = data_ptr();
    for (uint32_t i = 0; i < count; ++i) {
        float c[4];
        std::memcpy(c, bytes + i * 16, sizeof c);
        const half3 rgb = conversion(half3{half(c[0]), half(c[1]), half(c[2])});
        const float alpha = float(half(c[3]));
        const half4 out{half(float(rgb.r) * alpha), half(float(rgb.g) * alpha), half(float(rgb.b) * alpha),
                        half(alpha)};
        std::memcpy(destination + i * 8, &out, sizeof out);
    }
}

bool Value::convert(uint8_t param_type, uint8_t* destination, ColorSpace target, float target_headroom) const {
    using P = QX::Function::Param;
    if (count_ != 1) return false;
    const auto copy = [&](size_t n) {
        std::memcpy(destination, data_ptr(), n);
        return true;
    };
    switch (kind_) {
    case float_value_type: return param_type == P::float_type && copy(4);
    case float2_value_type: return param_type == P::float2_type && copy(8);
    case float3_value_type: return param_type == P::float3_type && copy(12);
    case float4_value_type: return param_type == P::float4_type && copy(16);
    case int_value: return param_type == P::int_type && copy(4);
    case color_value:
        if (param_type != P::half4_type) return false;
        convert_colors(1, destination, target, target_headroom);
        return true;
    default: return false;
    }
}

bool Value::prepare_array(uint8_t param_type, ArrayPlan& plan) const {
    using P = QX::Function::Param;
    plan.count = count_;
    switch (kind_) {
    case void_value:
        if (param_type != P::void_type) return false;
        plan = {Conversion::bytes, count_, 1, count_};
        return true;
    case float_value_type:
    case float2_value_type:
    case float3_value_type:
    case float4_value_type: {
        const uint8_t expected = uint8_t(P::float_type + (kind_ - float_value_type));
        if (param_type != expected) return false;
        plan = {Conversion::floats, count_, kind_, uint64_t(count_) * kind_ * 4};
        return true;
    }
    case int_value:
        if (param_type != P::int_type) return false;
        plan = {Conversion::integers, count_, 1, uint64_t(count_) * 4};
        return true;
    case color_value:
        if (param_type != P::half4_type) return false;
        plan = {Conversion::colors, count_, 4, uint64_t(count_) * 8};
        return true;
    default: return false;
    }
}

void Value::convert(const ArrayPlan& plan, uint8_t* destination, ColorSpace target, float target_headroom) const {
    if (plan.conversion == Conversion::colors) {
        convert_colors(plan.count, destination, target, target_headroom);
        return;
    }
    // Never read past what the value holds (a short data object).
    std::memcpy(destination, data_ptr(), std::min<uint64_t>(plan.byte_size, data_size()));
}

bool operator==(const Value& a, const Value& b) {
    if (a.kind_ != b.kind_ || a.count_ != b.count_) return false;
    if (a.color_space_.has_value() != b.color_space_.has_value()) return false;
    if (a.color_space_ && a.color_space_->value != b.color_space_->value) return false;
    // Whether the data is held by reference, and counted, make part of the value; where it
    // is kept does not.
    constexpr uint8_t shape = Value::by_reference | Value::with_count;
    if ((a.flags_ & shape) != (b.flags_ & shape) || a.headroom_.bits != b.headroom_.bits) return false;
    if (a.kind_ == image_value || a.kind_ == mipmapped_image_value) {
        const ImageTexture* x = a.image();
        const ImageTexture* y = b.image();
        if (!x || !y) return x == y;
        return x->object == y->object && x->kind_word == y->kind_word;
    }
    const uint64_t size = uint64_t(a.count_) * bytes_per_element(a.kind_);
    if (a.data_size() < size || b.data_size() < size) return a.data_size() == b.data_size();
    return std::memcmp(a.data_ptr(), b.data_ptr(), size) == 0;
}

void Value::encode(Encoder& encoder) const {
    if (count_ != 1) {
        encoder.key(1, wire_varint);
        encoder.encode_varint(count_);
    }
    if (kind_ != float_value_type) {
        encoder.key(2, wire_varint);
        encoder.encode_varint(kind_);
    }
    if (kind_ == image_value || kind_ == mipmapped_image_value) {
        if (image_) encoder.image_field(6, image_->object);
    } else if (const uint64_t size = data_size()) {
        encoder.key(3, wire_length_delimited);
        encoder.encode_data(data_ptr(), size);
    }
    if (kind_ == color_value && color_space_) {
        encoder.key(4, wire_varint);
        encoder.encode_varint(public_of_space(*color_space_));
    }
    if (flags_ & by_reference) {
        encoder.key(5, wire_varint);
        encoder.encode_varint(flags_ & with_count ? 2 : 1);
    }
    if (float(headroom_) != 0) encoder.float_field(7, float(headroom_));
}

void Value::decode(Decoder& decoder) {
    uint64_t count = 1;
    uint8_t kind = float_value_type;
    DataRange data;
    std::optional<Decoder::Image> image;
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: count = decoder.uint_field(field); break;
        case 2: {
            const uint64_t read = decoder.uint_field(field);
            if (read > int_value) {
                decoder.fail();
            } else {
                kind = uint8_t(read);
            }
            break;
        }
        case 3: data = decoder.data_field(field); break;
        case 4: color_space_ = space_of_public(decoder.uint_field(field)); break;
        case 5: {
            const uint64_t read = decoder.uint_field(field);
            set_flag(by_reference, read != 0);
            set_flag(with_count, read == 2);
            break;
        }
        case 6: image = decoder.image_field(field); break;
        case 7: headroom_ = half(decoder.float_field(field)); break;
        default: decoder.skip_field(field); break;
        }
    }
    if (decoder.error()) return;
    if (kind == image_value || kind == mipmapped_image_value) {
        if (!image) {
            decoder.fail();
            return;
        }
        set_image(kind, image->kind_word, image->object);
        return;
    }
    const uint64_t element = bytes_per_element(kind);
    const uint64_t size = data.length;
    if (count > std::numeric_limits<uint32_t>::max() || (element && count > size / element) ||
        count * element != size) {
        decoder.fail();
        return;
    }
    set_bytes(kind, count, data.bytes);
}

// ---- Closure

bool operator==(const Closure& a, const Closure& b) {
    const Function* f = a.function.get();
    const Function* g = b.function.get();
    if (f != g && !(f && g && f->id() == g->id())) return false;
    if (a.args.size() != b.args.size()) return false;
    for (size_t i = 0; i < a.args.size(); ++i)
        if (!(a.args[i] == b.args[i])) return false;
    return true;
}

void Closure::ensure_arg(size_t index) {
    while (args.size() < index + 1) args.emplace_back();
}

void Closure::prepare(const RenderParams&) const {
    // Image values have no GPU texture of their own here: the device's invalid texture
    // stands in for them when they are bound, so nothing needs preparing before a frame.
}

bool Closure::marshal_args(RenderPass& pass, const QX::Function& compiled, ColorSpace target, const Rect* region,
                           uint8_t* block, BufferRegion& array_region, std::array<const Texture*, 3>& textures) const {
    if (!function) return false;
    const QX::Function::Info& info = compiled.info();
    Library& library = function->library();
    if (args.size() != info.params.size()) {
        library.log_error({ShaderError::invalid_argument_count, "Invalid number of shader arguments: " + info.name +
                                                                    ": " + std::to_string(args.size()) + ", expected " +
                                                                    std::to_string(info.params.size())});
        return false;
    }
    Value bounds;
    if (region) {
        const float rect[4] = {region->origin.x, region->origin.y, region->size.x, region->size.y};
        bounds.set_bytes(float4_value_type, 1, rect);
    }
    struct Planned {
        const Value* value;
        ArrayPlan plan;
        uint64_t offset;
    };
    vector<Planned, 4> planned;
    uint64_t array_size = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const QX::Function::Param param = info.params[i];
        const Value& value = args[i].kind() == bounds_value ? bounds : args[i];
        const auto argument_error = [&] {
            library.log_error({ShaderError::invalid_argument, "Invalid shader argument: " + info.name + ", #" +
                                                                  std::to_string(i) + ": " + value.description() +
                                                                  ", expected " + param.description()});
            return false;
        };
        uint8_t* at = block + param.offset_words() * 4;
        if (param.type() == QX::Function::Param::texture_type) {
            if (value.kind() != image_value && value.kind() != mipmapped_image_value) return argument_error();
            const int slot = info.texture_index(static_cast<uint32_t>(i));
            if (slot < 0) continue;
            // No texture cache on this device: the invalid texture marks the image.
            textures[slot] = &pass.device().invalid_texture();
        } else if (!param.by_reference()) {
            if (!value.convert(param.type(), at, target, pass.headroom)) return argument_error();
        } else {
            ArrayPlan plan;
            if (!value.prepare_array(param.type(), plan)) return argument_error();
            const uint64_t offset = (array_size + 15) & ~uint64_t(15);
            if (offset >= (uint64_t(1) << 31) || plan.byte_size > std::numeric_limits<uint64_t>::max() - offset)
                return false;
            const uint32_t offset32 = static_cast<uint32_t>(offset);
            std::memcpy(at, &offset32, 4);
            if (param.with_count()) {
                if (plan.count >= (uint32_t(1) << 31)) return argument_error();
                std::memcpy(at + 4, &plan.count, 4);
            }
            planned.push_back({&value, plan, offset});
            array_size = offset + plan.byte_size;
        }
    }
    array_region = pass.frame().alloc_buffer_region(array_size, 4, 0);
    if (!array_region.buffer) return false;
    for (const Planned& p : planned) p.value->convert(p.plan, array_region.data() + p.offset, target, pass.headroom);
    return true;
}

bool Closure::marshal_layer_arg(RenderPass&, uint8_t* block, uint32_t word_offset, const AffineTransform& m,
                                const Rect& rect) const {
    const float record[10] = {float(m.a),
                              float(m.b),
                              float(m.c),
                              float(m.d),
                              float(m.tx),
                              float(m.ty),
                              rect.origin.x,
                              rect.origin.y,
                              rect.origin.x + rect.size.x,
                              rect.origin.y + rect.size.y};
    std::memcpy(block + word_offset * 4, record, sizeof record);
    return true;
}

ColorInfo Closure::color_info() const {
    float headroom = 0;
    for (const Value& value : args) headroom = std::max(headroom, float(value.headroom()));
    ColorInfo info;
    info.headroom = half(headroom);
    info.limited_headroom = half(headroom);
    info.depth = headroom > 1 ? 4 : 0;
    return info;
}

Mixable Closure::can_mix(const Closure& other) const {
    const uint32_t a = function ? function->id() : 0;
    const uint32_t b = other.function ? other.function->id() : 0;
    return a == b ? Mixable::mixable : Mixable::none;
}

void Closure::mix(const Closure& other, float t) {
    const size_t n = std::min<size_t>(args.size(), other.args.size());
    for (size_t i = 0; i < n; ++i) {
        Value& d = args[i];
        const Value& s = other.args[i];
        if (d.kind() != s.kind() || d.kind() == void_value || d.count() != s.count()) continue;
        if (d.kind() >= float_value_type && d.kind() <= float4_value_type) {
            const uint64_t components = uint64_t(d.count()) * d.kind();
            uint8_t* to = d.mutable_data_ptr();
            const uint8_t* from = s.data_ptr();
            for (uint64_t c = 0; c < components; ++c) {
                float x, y;
                std::memcpy(&x, to + c * 4, 4);
                std::memcpy(&y, from + c * 4, 4);
                x = std::fma(y - x, t, x);
                std::memcpy(to + c * 4, &x, 4);
            }
        } else if (d.kind() == color_value) {
            uint8_t* to = d.mutable_data_ptr();
            const uint8_t* from = s.data_ptr();
            std::optional<ColorSpace> space;
            half headroom = d.headroom();
            for (uint32_t c = 0; c < d.count(); ++c) {
                float x[4], y[4];
                std::memcpy(x, to + c * 16, 16);
                std::memcpy(y, from + c * 16, 16);
                Fill::Color a{half(x[0]),   half(x[1]), half(x[2]),     half(x[3]),
                              d.headroom(), half(0.0f), d.color_space()};
                const Fill::Color b{half(y[0]),   half(y[1]), half(y[2]),     half(y[3]),
                                    s.headroom(), half(0.0f), s.color_space()};
                a.mix(b, 1 - t, t, ColorInterpolation::oklab);
                const float out[4] = {float(a.r), float(a.g), float(a.b), float(a.a)};
                std::memcpy(to + c * 16, out, 16);
                if (c == 0) {
                    space = a.space;
                    headroom = a.headroom;
                }
            }
            d.set_color_space(space);
            d.set_headroom(headroom);
        }
    }
}

std::shared_ptr<ImageFilter> Closure::make_imagefilter(const Rect& region, AffineTransform& transform,
                                                       Type type) const {
    const Rect* given = region.is_empty() ? nullptr : &region;
    if (imagefilter_provider && *imagefilter_provider) return (*imagefilter_provider)(*this, type, given, transform);
    // Without a client provider the system functions still draw: their 2-D forms are
    // built in.
    return make_system_imagefilter(*this, type, transform);
}

void Closure::prepare_encode(Encoder& encoder) const {
    if (function) function->library().prepare_encode(encoder);
    for (const Value& value : args)
        if (const ImageTexture* image = value.image()) encoder.prepare_image(image->kind_word, image->object);
}

void Closure::encode(Encoder& encoder) const {
    if (function) encoder.message_field(1, [&] { function->encode(encoder); });
    for (const Value& value : args) encoder.message_field(2, [&] { value.encode(encoder); });
}

void Closure::decode(Decoder& decoder) {
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: function = Function::decode(decoder, field); break;
        case 2: {
            args.emplace_back();
            Value& value = args.back();
            decoder.message_field(field, [&] { value.decode(decoder); });
            break;
        }
        default: decoder.skip_field(field); break;
        }
    }
    if (!function) decoder.fail();
}

namespace {

// The public numbering: 1 sRGB, 2 Display P3, 3 sRGB linear, 4 Display P3 linear, ...
// as the colour interface converts it.
std::optional<ColorSpace> space_of_public(uint64_t number) {
    if (number == 0 || number >= public_space_count) return std::nullopt;
    const std::optional<ColorSpaceByte> byte = qx_color_space(static_cast<QXColorSpace>(number));
    if (!byte) return std::nullopt;
    return ColorSpace(*byte);
}

uint32_t public_of_space(ColorSpace space) {
    return static_cast<uint32_t>(qx_color_space(std::optional<ColorSpaceByte>(space.value)));
}

} // namespace

} // namespace QX::CustomShader
