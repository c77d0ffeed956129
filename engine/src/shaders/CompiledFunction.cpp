/*
 * Turns custom shader functions and their argument values into the device's functions.
 * FunctionLibrary::function lays out the parameter block through make_params and caches the
 * result; load_source later finds or stitches the function's text and keeps it. check_function
 * runs the same steps on a temporary library to report whether a closure can be made, while
 * use_function adds a function to a frame and makes the frame hold what the function depends on.
 * Functions point to their library without owning it, so the library has to be held elsewhere for
 * as long as they are used.
 */
#include "shaders/CompiledFunction.h"

#include "gpu/Frame.h"
#include "shaders/FunctionStitching.h"
#include "shaders/SourceBounds.h"

#include <algorithm>

namespace QX {

namespace {

struct ParamTypeInfo {
    const char* name;
    uint32_t size;
};
// Indexed by the parameter type number, so the order must match the type constants of
// Function::Param. A texture has size 0 because it takes a texture slot and no room in the block.
constexpr ParamTypeInfo param_types[] = {
    {"void", 1},  {"int", 4},    {"half4", 8},   {"Layer", 40},  {"texture2d<half>", 0},
    {"float", 4}, {"float2", 8}, {"float3", 16}, {"float4", 16},
};

// The parameter type a value kind feeds.
uint8_t param_type_of(uint8_t kind) {
    using P = Function::Param;
    switch (kind) {
    case CustomShader::float_value_type: return P::float_type;
    case CustomShader::float2_value_type: return P::float2_type;
    case CustomShader::float3_value_type: return P::float3_type;
    case CustomShader::float4_value_type:
    case CustomShader::bounds_value: return P::float4_type;
    case CustomShader::color_value: return P::half4_type;
    case CustomShader::image_value:
    case CustomShader::mipmapped_image_value: return P::texture_type;
    case CustomShader::int_value: return P::int_type;
    // A kind with no case becomes void, which still takes one byte, so the parameter after it
    // starts at the next word.
    default: return P::void_type;
    }
}

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
uint32_t round4(uint32_t n) { return (n + 3) & ~3u; }

// Layer records of the effect kinds sit after the parameters; slot 0 (and 1) hold the
// layers' textures.
constexpr int32_t reserved_slot = 0x7fffffff;

} // namespace

// A type past the end of the table counts as size 0.
uint32_t Function::Param::size(uint8_t type) { return type < std::size(param_types) ? param_types[type].size : 0; }

std::string Function::Param::description() const {
    std::string text = type() < std::size(param_types) ? param_types[type()].name : "unknown";
    if (by_reference()) text += " pointer";
    return text;
}

// Packs each parameter into one word: the type in the low bits, 64 for by reference, 128 for a
// count beside it, and the offset in words from bit 8 up. Offsets are aligned to four bytes only,
// even for float3. A float, a float3 and a reference with a count start at 0, 4 and 20, and the
// block ends at 28; the float3's offset is stored as 1 << 8.
bool Function::Info::make_params(const CustomShader::Value* values, size_t count, ShaderError* error) {
    using CustomShader::Type;
    // Cleared first, so that a repeated call does not add to an earlier layout.
    block_size = 0;
    std::fill(std::begin(texture_slots), std::end(texture_slots), -1);
    params.clear();
    if (kind == Type::layer || kind == Type::distortion || kind == Type::two_layer) texture_slots[0] = reserved_slot;
    if (kind == Type::two_layer) texture_slots[1] = reserved_slot;
    for (size_t i = 0; i < count; ++i) {
        const CustomShader::Value& value = values[i];
        const uint8_t type = param_type_of(value.kind());
        const uint32_t offset = round4(block_size);
        const bool by_reference = value.flags() & CustomShader::Value::by_reference;
        const bool with_count = by_reference && (value.flags() & CustomShader::Value::with_count);
        Param param{type | (by_reference ? 64u : 0u) | (with_count ? 128u : 0u) | ((offset / 4) << 8)};
        // A reference takes one word, or two with its count, whatever the size of the type it
        // refers to.
        if (by_reference) {
            block_size = offset + (with_count ? 8 : 4);
        } else {
            block_size = offset + Param::size(type);
        }
        if (type == Param::texture_type) {
            // Textures take the first free slot, which then stores the parameter's index. Slots
            // reserved for layers are not -1, so the search passes over them.
            auto* free = std::find(std::begin(texture_slots), std::end(texture_slots), -1);
            if (free == std::end(texture_slots)) {
                if (error) *error = {ShaderError::invalid_argument, "Too many texture arguments: " + name};
                return false;
            }
            *free = static_cast<int32_t>(i);
        }
        params.push_back(param);
    }
    if (kind == Type::layer || kind == Type::distortion || kind == Type::two_layer) {
        // The layer offsets are in words, not bytes. Parameters ending at byte 5 are rounded to 8,
        // so the first layer is at word 2 and the block grows to 48; a second layer is then at
        // word 12 and the block ends at 88.
        block_size = round4(block_size);
        layer_offsets[0] = block_size / 4;
        block_size += 40;
        if (kind == Type::two_layer) {
            layer_offsets[1] = block_size / 4;
            block_size += 40;
        }
    }
    return true;
}

// Gives -1 for a parameter that holds no slot.
int Function::Info::texture_index(uint32_t param) const {
    for (int slot = 0; slot < 3; ++slot)
        if (texture_slots[slot] == static_cast<int32_t>(param)) return slot;
    return -1;
}

uint32_t Function::Info::texture_count() const {
    // Slots are filled from the front without gaps, so the first -1 ends the count; the layers'
    // reserved slots are counted too.
    uint32_t n = 0;
    while (n < 3 && texture_slots[n] != -1) ++n;
    return n;
}

// The initializer of versioned_names_ reads system_, so system_ must be declared before it in the
// class.
FunctionLibrary::FunctionLibrary(const CustomShader::Library& library)
    : library_id_(library.id()), system_(library.kind() == CustomShader::Library::system),
      versioned_names_(system_ || library.abi_version() == 1) {}

Function* FunctionLibrary::function(const CustomShader::Function& function, CustomShader::Type type,
                                    const CustomShader::Value* values, size_t count) {
    // The type has the low three bits and the function's id the rest, so type values must stay
    // below 8. The argument values are not in the key: they are read when the entry is made, and
    // later calls get that entry back.
    const uint32_t key = static_cast<uint32_t>(type) | (function.id() << 3);
    std::optional<ShaderError> failed;
    Function* result = nullptr;
    {
        // Held from the lookup to the insertion, so two threads cannot both make the same
        // function.
        const std::lock_guard guard(lock_);
        if (const auto found = cache_.find(key); found != cache_.end()) return found->second.get();
        // The system library has only its built-in functions; a failure is remembered.
        std::unique_ptr<Function> made;
        if (!system_ || function.system_kind() != CustomShader::Function::not_system) {
            Function::Info info;
            info.name = function.name();
            info.kind = type;
            ShaderError error;
            if (info.make_params(values, count, &error)) {
                // An empty ready name sends load_source past the search for a ready function.
                made = std::make_unique<Function>(function.id(), function.system_kind(), std::move(info),
                                                  versioned_names_ ? function.name() + "_v1" : std::string());
                made->library = &function.library();
            } else {
                failed = std::move(error);
            }
        }
        // Taken before the move empties made. The cache owns the function, and callers get a plain
        // pointer, null for a remembered failure.
        result = made.get();
        cache_.emplace(key, std::move(made));
    }
    // The library's handlers hear of it outside the lock: they may ask for functions again.
    if (failed) function.library().log_error(*failed);
    return result;
}

// Text once found is returned by later calls without another search. A failure is not kept, so the
// next call searches and logs again. A library that is neither the system's nor source text
// matches no branch and ends in the error.
std::optional<std::string> Function::load_source(CustomShader::Library& library, ShaderError* failure) {
    const std::lock_guard guard(lock_);
    if (source_) return source_;
    using CustomShader::Library;
    ShaderError error{ShaderError::load_failed, "No source for function: " + info_.name};
    if (library.kind() == Library::system) {
        // System functions come from ready text alone; nothing is stitched for them.
        if (!ready_name_.empty() && Stitching::find_signature(Stitching::system_library_source(), ready_name_))
            source_ = Stitching::ready_source(Stitching::system_library_source(), ready_name_);
    } else if (library.kind() == Library::source_text) {
        // The bounds are checked before the text is searched or stitched, and the refusal replaces
        // the general message.
        if (std::optional<std::string> refused = Stitching::source_bounds_error(library.source())) {
            error.description = std::move(*refused);
        } else if (!ready_name_.empty() && Stitching::find_signature(library.source(), ready_name_)) {
            source_ = Stitching::ready_source(library.source(), ready_name_);
        } else {
            // A ready function the library lacks is stitched from the plain name instead.
            source_ = Stitching::stitched_source(info_, library.source(), &error);
        }
    }
    if (!source_) {
        library.log_error(error);
        if (failure) *failure = error;
    }
    return source_;
}

bool check_function(const CustomShader::Closure& closure, CustomShader::Type type, ShaderError* error) {
    ShaderError failure{ShaderError::load_failed, "No function to compile."};
    bool made = false;
    if (closure.function) {
        CustomShader::Library& library = closure.function->library();
        // Local to this check, so the device's kept functions are untouched, and the function
        // pointer is valid only inside this block.
        FunctionLibrary functions(library);
        Function* function = functions.function(*closure.function, type, closure.args.data(), closure.args.size());
        // Set before load_source runs, so it stands when no function was made, while a failure to
        // load the source overwrites it with the more exact error.
        failure.description = "The device cannot make function: " + closure.function->name();
        made = function &&
               (library.kind() != CustomShader::Library::source_text || function->load_source(library, &failure));
    }
    if (!made && error) *error = failure;
    return made;
}

namespace {

// The device's compiled functions of the library, made at first request; none for a
// library the device cannot compile.
std::shared_ptr<FunctionLibrary> kept_function_library(Device& device, const CustomShader::Library& library) {
    using CustomShader::Library;
    if (library.kind() != Library::system && !(device.compiles_source && library.kind() == Library::source_text) &&
        !(device.compiles_spirv && library.kind() == Library::data))
        return nullptr;
    return device.function_library(library, library.id(),
                                   [](const Library& made) { return std::make_shared<FunctionLibrary>(made); });
}

// What a frame drawing with a library's functions keeps: the library, which its
// functions read their text from, and the device's functions made of it.
struct LibraryInUse {
    // Declared first so that it is released last: members are destroyed in reverse order, and the
    // functions point into the library.
    refcounted_ptr<CustomShader::Library> library;
    std::shared_ptr<FunctionLibrary> functions;
};

} // namespace

uint32_t use_function(RenderFrame& frame, Function& function) {
    function.last_tick = frame.tick();
    // Counted before the addition, since growth of the list is what tells a new function from one
    // the frame already has.
    const size_t known = frame.functions().size();
    const uint32_t index = frame.add_function(function);
    // Held once per function the frame adds; the caller holds the library meanwhile.
    if (frame.functions().size() > known && function.library) {
        auto in_use = std::make_shared<LibraryInUse>();
        in_use->library = refcounted_ptr<CustomShader::Library>(function.library);
        in_use->functions = kept_function_library(frame.device(), *function.library);
        frame.hold(std::move(in_use));
    }
    return index;
}

FunctionLibrary* function_library(Device& device, const CustomShader::Library& library) {
    // The device keeps them while the caller holds the library.
    return kept_function_library(device, library).get();
}

} // namespace QX
