#pragma once

// A folder of symbol files, by name: "<name>.svg" gives the symbol "<name>". Each file is
// read on first use and kept; one that is refused stays unknown.

#include "symbols/VectorGlyph.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace QX::Symbol {

class SymbolLibrary {
public:
    explicit SymbolLibrary(std::string folder);
    // The names of the folder's symbol files, sorted.
    const std::vector<std::string>& names() const { return names_; }
    // The glyph of a name, or null when there is no such file or it is refused.
    const VectorGlyph* glyph(const std::string& name);

private:
    std::string folder_;
    std::vector<std::string> names_;
    std::mutex lock_;
    std::map<std::string, refcounted_ptr<VectorGlyph>, std::less<>> glyphs_;
};

} // namespace QX::Symbol
