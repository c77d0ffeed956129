#include "symbols/SymbolLibrary.h"

#include <algorithm>
#include <filesystem>

namespace QX::Symbol {

SymbolLibrary::SymbolLibrary(std::string folder) : folder_(std::move(folder)) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() != ".svg") continue;
        // The entry's own type, not what a link leads to: only regular files are read (a pipe
        // or device would block or never end), so only they are named.
        std::error_code type_error;
        if (entry.symlink_status(type_error).type() != std::filesystem::file_type::regular) continue;
        names_.push_back(path.stem().string());
    }
    std::sort(names_.begin(), names_.end());
}

const VectorGlyph* SymbolLibrary::glyph(const std::string& name) {
    std::lock_guard guard(lock_);
    auto found = glyphs_.find(name);
    if (found == glyphs_.end()) {
        if (!std::binary_search(names_.begin(), names_.end(), name)) return nullptr;
        std::string error;
        found = glyphs_.emplace(name, VectorGlyph::read_file(folder_ + "/" + name + ".svg", error)).first;
    }
    return found->second.get();
}

} // namespace QX::Symbol
