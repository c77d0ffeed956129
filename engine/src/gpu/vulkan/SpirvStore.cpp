/*
 * Packs compiled words into a file that describes itself and unpacks them again. keep encodes a
 * header and the words, makes room in the folder and writes; find reads the file named for the
 * text and hands its bytes to decode, which works the header's values out anew from the caller's
 * text and stage and returns words only when all agree. Both directions take their hashes from
 * text_hashes, which mixes in compiler_, so a changed compiler text turns earlier files into
 * misses. A miss or a failed write is reported by the return value, with DKError caught here.
 */
#include "gpu/vulkan/SpirvStore.h"

#include "gpu/vulkan/VulkanResults.h"

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileManager.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace QX::Vulkan {

namespace fs = std::filesystem;

namespace {

// Eight characters with no terminating zero, so they are compared with memcmp. A change to the
// layout of FileHeader needs other characters here, or older files would be read by the new
// layout.
constexpr char magic[8] = {'Q', 'X', 'S', 'P', 'I', 'R', 'V', '1'};
constexpr uint32_t spirv_magic = 0x07230203;

// What a program file begins with; the words follow.
struct FileHeader {
    char magic[8];
    uint64_t text_hash, second_hash, text_length;
    uint64_t words_checksum;
    uint32_t stage, word_count;
};
// 8 + 3 * 8 + 8 + 2 * 4 = 48 leaves no padding, so the struct can be copied to and from the file
// as plain bytes.
static_assert(sizeof(FileHeader) == 48);

// Takes the running hash and returns the new one, so calls chain over several pieces; a size of
// zero returns the hash unchanged.
uint64_t fnv1a(uint64_t hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Two independent hashes of the compiler, the stage and the text.
std::pair<uint64_t, uint64_t> text_hashes(const std::string& compiler, std::string_view source, ShaderStage stage) {
    const uint8_t kind = uint8_t(stage);
    uint64_t first = fnv1a(0xcbf29ce484222325ull, compiler.data(), compiler.size());
    first = fnv1a(first, &kind, 1);
    first = fnv1a(first, source.data(), source.size());
    // The second runs over the same bytes from another start, backwards.
    uint64_t second = 0x84222325cbf29ce4ull ^ source.size();
    // The index counts down from size - 1 to 0 without wrapping, and an empty text skips the loop.
    for (size_t i = source.size(); i-- > 0;) second = (second ^ uint8_t(source[i])) * 0x100000001b3ull;
    second = fnv1a(second, &kind, 1);
    second = fnv1a(second, compiler.data(), compiler.size());
    return {first, second};
}

uint64_t words_checksum(std::span<const uint32_t> words) {
    return fnv1a(0x9e3779b97f4a7c15ull, words.data(), words.size_bytes());
}

} // namespace

std::string SpirvStore::file_name(std::string_view source, ShaderStage stage) const {
    const auto [first, second] = text_hashes(compiler_, source, stage);
    (void)second;
    std::string name = hex(first);
    // Pads to 16 digits, so 14 digits of hex get two zeros in front. Only the first hash names the
    // file: two texts that shared it would share the file, and decode tells them apart by the
    // second hash and the length.
    return std::string(16 - name.size(), '0') + name + ".spv";
}

std::vector<char> SpirvStore::encode(std::string_view source, ShaderStage stage,
                                     std::span<const uint32_t> words) const {
    FileHeader header{};
    std::memcpy(header.magic, magic, sizeof magic);
    const auto [first, second] = text_hashes(compiler_, source, stage);
    header.text_hash = first;
    header.second_hash = second;
    header.text_length = source.size();
    header.words_checksum = words_checksum(words);
    header.stage = uint32_t(stage);
    header.word_count = uint32_t(words.size());
    std::vector<char> bytes(sizeof header + words.size_bytes());
    std::memcpy(bytes.data(), &header, sizeof header);
    // An empty span may have a null pointer, which memcpy must not be given.
    if (!words.empty()) std::memcpy(bytes.data() + sizeof header, words.data(), words.size_bytes());
    return bytes;
}

std::optional<std::vector<uint32_t>> SpirvStore::decode(std::span<const char> bytes, std::string_view source,
                                                        ShaderStage stage) const {
    FileHeader header;
    // The lower bound comes first because both the header copy and the later subtraction of its
    // size rely on it.
    if (bytes.size() < sizeof header || bytes.size() > max_file_bytes) return std::nullopt;
    std::memcpy(&header, bytes.data(), sizeof header);
    const auto [first, second] = text_hashes(compiler_, source, stage);
    // A SPIR-V module holds at least its five header words.
    if (std::memcmp(header.magic, magic, sizeof magic) != 0 || header.text_hash != first ||
        header.second_hash != second || header.text_length != source.size() || header.stage != uint32_t(stage) ||
        header.word_count < 5 || (bytes.size() - sizeof header) != uint64_t(header.word_count) * 4)
        return std::nullopt;
    // The count was matched to the file's real size, so a damaged header cannot ask for a huge
    // allocation. The smallest file accepted is 48 + 5 * 4 = 68 bytes.
    std::vector<uint32_t> words(header.word_count);
    std::memcpy(words.data(), bytes.data() + sizeof header, words.size() * 4);
    if (words[0] != spirv_magic || words_checksum(words) != header.words_checksum) return std::nullopt;
    return words;
}

std::optional<std::vector<uint32_t>> SpirvStore::find(std::string_view source, ShaderStage stage) const {
    if (folder_.empty()) return std::nullopt;
    std::vector<uint8_t> bytes;
    try {
        bytes =
            DKFileManager::contentsOfOwnFile((fs::path(folder_) / file_name(source, stage)).string(), max_file_bytes);
    } catch (const DKError&) {
        // Missing, or something the store did not write: the text is compiled again and
        // its file replaced.
        return std::nullopt;
    }
    return decode(std::span(reinterpret_cast<const char*>(bytes.data()), bytes.size()), source, stage);
}

bool SpirvStore::keep(std::string_view source, ShaderStage stage, std::span<const uint32_t> words) const {
    if (folder_.empty()) return false;
    const std::vector<char> bytes = encode(source, stage, words);
    // The same limit as in find and decode: a larger file would be written and then refused at
    // each reading.
    if (bytes.size() > max_file_bytes) return false;
    try {
        DKFileManager::createDirectory(folder_, true);
        // Runs after the folder exists and before the write, so the new file is not among those
        // that may be removed.
        make_room();
        DKFileManager::writeFile((fs::path(folder_) / file_name(source, stage)).string(),
                                 std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                                 {.atomic = true});
    } catch (const DKError&) {
        return false;
    }
    return true;
}

void SpirvStore::make_room() const {
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::error_code error;
    for (fs::directory_iterator entry(folder_, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().extension() != ".spv") continue;
        std::error_code ignored;
        // A time that cannot be read comes back as the earliest one, which puts that file first in
        // line for removal.
        files.emplace_back(fs::last_write_time(entry->path(), ignored), entry->path());
    }
    if (files.size() < max_files) return;
    std::sort(files.begin(), files.end());
    // At 1024 files this removes 1024 - 768 = 256, the first in order of writing time, then path.
    // The return above keeps the subtraction from wrapping. Reading through find does not renew a
    // file's time, so age counts from the last write.
    for (size_t i = 0; i < files.size() - max_files * 3 / 4; ++i) {
        std::error_code ignored;
        fs::remove(files[i].second, ignored);
    }
}

} // namespace QX::Vulkan
