/*
 * Turns the bytes of a SPIR-V module into a fragment program, or refuses them with a reason. The
 * bytes are copied into words and put in host byte order, then pass the validator, a search for
 * the entry point, a check of the bindings and a bound on memory per invocation. Each of these
 * walks the same instruction stream by word counts, and the later ones count on the order and
 * shape of a validated module. The first check that fails ends the load.
 */
#include "gpu/vulkan/VulkanSpirv.h"

#include "gpu/vulkan/VulkanDevice.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace QX::Vulkan {

namespace {

// The first word of a module. Read in the opposite byte order it appears as 0x03022307, which is
// how a swapped module is recognised.
constexpr uint32_t magic = 0x07230203;
constexpr uint32_t op_name_entry_point = 15, op_decorate = 71, op_member_decorate = 72, op_variable = 59,
                   op_type_pointer = 32;
constexpr uint32_t execution_fragment = 4;
constexpr uint32_t decoration_binding = 33, decoration_set = 34, decoration_offset = 35;
constexpr uint32_t storage_uniform_constant = 0, storage_uniform = 2, storage_push_constant = 9,
                   storage_storage_buffer = 12;
// The pass constants every program sees: the pass size, the frame tick and the colour space.
constexpr uint32_t pass_constants_bytes = 16;

// A literal string of the instruction's words from the index, and how many words it took.
std::string literal(const uint32_t* words, size_t count, size_t& used) {
    // SPIR-V packs four characters to a word and ends the string with a zero byte. "main" fills
    // one word, so its terminator takes a second and used becomes 2. With no terminator the text
    // of all count words is returned.
    std::string text;
    for (used = 0; used < count; ++used) {
        char chunk[4];
        std::memcpy(chunk, &words[used], 4);
        for (char c : chunk) {
            if (c == '\0') {
                ++used;
                return text;
            }
            text += c;
        }
    }
    return text;
}

// The bindings that must be combined image samplers; layout_mismatch expects a storage buffer at
// the device's other bindings.
bool image_slot(uint32_t binding) {
    return binding == DescriptorBinding::textures || binding == DescriptorBinding::noise ||
           binding == DescriptorBinding::distance || binding == DescriptorBinding::coverage ||
           binding == DescriptorBinding::target_copy;
}

// What the module binds, checked against the device's layout; empty when it fits.
std::string layout_mismatch(const std::vector<uint32_t>& words) {
    struct Variable {
        uint32_t storage = 0;
        std::optional<uint32_t> set, binding;
        uint32_t pointee = 0;
    };
    // Keyed by the id of the pointer type. A variable names only its pointer type, so this leads
    // from it to the struct whose member offsets matter.
    std::unordered_map<uint32_t, uint32_t> pointer_pointee;
    std::unordered_map<uint32_t, Variable> variables;
    std::unordered_map<uint32_t, uint32_t> set_of, binding_of, last_offset;
    // Five header words come first. Each instruction then starts with a word holding its length in
    // the high half and its opcode in the low half: 0x00040047 is four words of opcode 71, a
    // decoration.
    for (size_t i = 5; i < words.size();) {
        const uint32_t count = words[i] >> 16, op = words[i] & 0xffff;
        // A zero length would never advance the walk, and one past the end would read outside the
        // words.
        if (count == 0 || i + count > words.size()) break;
        const uint32_t* w = &words[i];
        if (op == op_decorate && count >= 4) {
            if (w[2] == decoration_set) set_of[w[1]] = w[3];
            if (w[2] == decoration_binding) binding_of[w[1]] = w[3];
        } else if (op == op_member_decorate && count >= 5 && w[3] == decoration_offset) {
            // Members may be decorated in any order, so the largest offset is kept rather than the
            // latest.
            last_offset[w[1]] = std::max(last_offset[w[1]], w[4]);
        } else if (op == op_type_pointer && count >= 4) {
            pointer_pointee[w[1]] = w[3];
        } else if (op == op_variable && count >= 4) {
            // The pointer type is already in the map, because SPIR-V declares a type before the
            // variable that uses it.
            variables[w[2]].storage = w[3];
            variables[w[2]].pointee = pointer_pointee[w[1]];
        }
        i += count;
    }
    // Judged after the walk, once the decorations and variables have all been collected and can be
    // joined by id.
    for (auto& [id, variable] : variables) {
        if (variable.storage == storage_push_constant) {
            const auto offset = last_offset.find(variable.pointee);
            // Offsets 0 to 15 start inside the 16 bytes; a member at 16 starts past them and is
            // refused.
            if (offset != last_offset.end() && offset->second >= pass_constants_bytes)
                return "reads pass constants past their " + std::to_string(pass_constants_bytes) + " bytes";
            continue;
        }
        // Uniform blocks count as resources although no slot takes them, so the kind check below
        // refuses them instead of passing them over. Inputs, outputs and private variables need no
        // descriptor and are skipped.
        const bool resource = variable.storage == storage_uniform_constant || variable.storage == storage_uniform ||
                              variable.storage == storage_storage_buffer;
        if (!resource) continue;
        const auto set = set_of.find(id);
        const auto binding = binding_of.find(id);
        if (set == set_of.end() || binding == binding_of.end()) return "binds a resource without a set and binding";
        if (set->second != 0) return "binds set " + std::to_string(set->second) + ", the device has only set 0";
        const uint32_t slot = binding->second;
        if (slot >= DescriptorBinding::count || inside_texture_array(slot))
            return "binds binding " + std::to_string(slot) + ", which the device's set lacks";
        // The device binds textures as combined image samplers and everything else as
        // storage buffers.
        if (image_slot(slot) ? variable.storage != storage_uniform_constant
                             : variable.storage != storage_storage_buffer)
            return "binds binding " + std::to_string(slot) + " as another kind of resource than the device's";
    }
    return {};
}

} // namespace

// One pass builds a table of type sizes from the bottom up and adds the pointee's size for each
// private or function variable. It works because SPIR-V declares scalars, constants and element
// types before the types built from them.
uint64_t invocation_bytes(std::span<const uint32_t> words) {
    constexpr uint32_t op_type_bool = 20, op_type_int = 21, op_type_float = 22, op_type_vector = 23,
                       op_type_matrix = 24, op_type_array = 28, op_type_struct = 30, op_constant = 43;
    constexpr uint32_t storage_private = 6, storage_function = 7;
    constexpr uint64_t unreadable = UINT64_MAX;
    // UINT64_MAX is above any limit, so a caller that compares against max_invocation_bytes
    // refuses an unreadable module without a separate check.
    if (words.size() < 5 || words[0] != magic) return unreadable;
    // Sizes saturate at the bound's double, so no product overflows.
    constexpr uint64_t cap = max_invocation_bytes * 2;
    std::unordered_map<uint32_t, uint64_t> type_bytes, constants, pointer_bytes;
    // Types the walk does not size count as 0 bytes.
    auto size_of = [&](uint32_t type) {
        const auto found = type_bytes.find(type);
        return found == type_bytes.end() ? uint64_t(0) : found->second;
    };
    // Divides before multiplying so the product cannot wrap. With the cap at 131072, 4 bytes times
    // 40000 elements gives the cap, since 4 exceeds 131072 / 40000 = 3. The cap is twice the
    // limit, so a saturated size is still refused.
    auto times = [&](uint64_t a, uint64_t b) { return b != 0 && a > cap / b ? cap : std::min(cap, a * b); };
    uint64_t total = 0;
    for (size_t i = 5; i < words.size();) {
        const uint32_t count = words[i] >> 16, op = words[i] & 0xffff;
        if (count == 0 || i + count > words.size()) return unreadable;
        const uint32_t* w = &words[i];
        // Sizes build on each other: a 32-bit float is 4 bytes, a vector of four 16, and an array
        // of 4096 such vectors 65536, which is exactly the limit and still accepted.
        if (op == op_type_bool && count >= 2) type_bytes[w[1]] = 4;
        else if ((op == op_type_int || op == op_type_float) && count >= 3) type_bytes[w[1]] = std::max(1u, w[2] / 8);
        else if ((op == op_type_vector || op == op_type_matrix) && count >= 4)
            type_bytes[w[1]] = times(size_of(w[2]), w[3]);
        else if (op == op_constant && count >= 4) constants[w[2]] = w[3];
        else if (op == op_type_array && count >= 4) {
            // A length that is no plain constant, such as a specialization constant, is unknown
            // here and counts as the cap, so any element with a size makes the array too large.
            const auto length = constants.find(w[3]);
            type_bytes[w[1]] = times(size_of(w[2]), length == constants.end() ? cap : length->second);
        } else if (op == op_type_struct && count >= 2) {
            // Members are summed without padding between them.
            uint64_t sum = 0;
            for (uint32_t m = 2; m < count; ++m) sum = std::min(cap, sum + size_of(w[m]));
            type_bytes[w[1]] = sum;
        } else if (op == op_type_pointer && count >= 4 && (w[2] == storage_private || w[2] == storage_function)) {
            pointer_bytes[w[1]] = size_of(w[3]);
        } else if (op == op_variable && count >= 4 && (w[3] == storage_private || w[3] == storage_function)) {
            const auto pointee = pointer_bytes.find(w[1]);
            total = std::min(cap, total + (pointee == pointer_bytes.end() ? 0 : pointee->second));
        }
        i += count;
    }
    return total;
}

std::optional<SpirvProgram> load_spirv_fragment(std::string_view bytes, const std::string& entry,
                                                ShaderCompiler& validator, DeviceError& error) {
    // Fills in the error and returns none, so every failed check can leave through one return
    // statement.
    auto refuse = [&](const std::string& why) -> std::optional<SpirvProgram> {
        error = {DeviceError::shader_compile, "SPIR-V library refused for " + entry + ": " + why};
        return std::nullopt;
    };
    // 20 bytes are the five header words; without them the reads of words[0] and the walks from
    // word 5 would have nothing to stand on.
    if (bytes.size() < 20 || bytes.size() % 4 != 0) return refuse("not a whole SPIR-V module");
    SpirvProgram program;
    program.entry = entry;
    program.words.resize(bytes.size() / 4);
    // Copied rather than cast, because the bytes of a string_view need not be aligned for 32-bit
    // reads.
    std::memcpy(program.words.data(), bytes.data(), bytes.size());
    if (program.words[0] != magic) {
        if (__builtin_bswap32(program.words[0]) != magic) return refuse("no SPIR-V magic number");
        // All words are swapped, not just the first, since the validator and the walks below read
        // them in host order.
        for (uint32_t& word : program.words) word = __builtin_bswap32(word);
    }
    // The validator checks the whole module for the environment the device compiles for.
    std::string message;
    // Has to come before the entry point search, which steps by each instruction's length without
    // comparing it with the end of the module.
    if (!validator.validate(program.words, message)) return refuse(message);

    bool found = false;
    for (size_t i = 5; i < program.words.size();) {
        const uint32_t count = program.words[i] >> 16, op = program.words[i] & 0xffff;
        if (count == 0) break;
        if (op == op_name_entry_point && count >= 4) {
            size_t used = 0;
            // The operands are the execution model, the function's id and then the name, so the
            // name starts at the fourth word and has count - 3 words at most.
            const std::string name = literal(&program.words[i + 3], count - 3, used);
            // Both must match: a module may use the same name for an entry point of another stage.
            if (name == entry && program.words[i + 1] == execution_fragment) found = true;
        }
        i += count;
    }
    if (!found) return refuse("no fragment entry point named " + entry);
    if (std::string mismatch = layout_mismatch(program.words); !mismatch.empty()) return refuse(mismatch);
    if (invocation_bytes(program.words) > max_invocation_bytes)
        return refuse("keeps more than " + std::to_string(max_invocation_bytes) + " bytes for each invocation");
    return program;
}

} // namespace QX::Vulkan
